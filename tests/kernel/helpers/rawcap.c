/* Reads a raw MIDI device as an interface's wire and keeps every read() with the
 * CLOCK_MONOTONIC time it returned at. The device's buffer is enlarged and the reader runs
 * with real-time priority, so that a flood does not overrun the kernel's 4 KiB buffer.
 *
 * Usage: kv5rig_rawcap DEVICE OUTFILE
 * Runs until SIGTERM or SIGINT, then writes OUTFILE: one record per read, a little-endian
 * 64-bit nanosecond stamp, a 32-bit length and the bytes. A file OUTFILE.ready appears once
 * the device is open. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <sound/asound.h>

static volatile sig_atomic_t stopping = 0;

static void onSignal(int number)
{
    (void)number;
    stopping = 1;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s DEVICE OUTFILE\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "rawcap: cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    struct snd_rawmidi_params params;
    memset(&params, 0, sizeof params);
    params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
    params.buffer_size = 1024 * 1024;
    params.avail_min = 1;
    if (ioctl(fd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) < 0)
        fprintf(stderr, "rawcap: %s keeps its buffer: %s\n", argv[1], strerror(errno));

    struct sched_param priority = {.sched_priority = 70};
    if (sched_setscheduler(0, SCHED_FIFO, &priority) < 0)
        fprintf(stderr, "rawcap: no real-time priority: %s\n", strerror(errno));

    /* Everything is kept in memory until the end: writing a file between reads would
     * delay the stamps. 64 MiB is far more than any scenario reads. */
    const size_t capacity = 64u * 1024u * 1024u;
    uint8_t* store = malloc(capacity);
    if (store == NULL)
        return 1;
    memset(store, 0, capacity);
    mlockall(MCL_CURRENT);
    size_t used = 0;

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal; /* no SA_RESTART: the signal ends a blocked read() */
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);

    char readyPath[4096];
    snprintf(readyPath, sizeof readyPath, "%s.ready", argv[2]);
    FILE* ready = fopen(readyPath, "w");
    if (ready != NULL)
        fclose(ready);

    uint8_t buffer[65536];
    int status = 0;
    while (!stopping) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            /* The device went (an unplugged interface): keep what was read. */
            fprintf(stderr, "rawcap: read from %s: %s\n", argv[1], strerror(errno));
            status = 3;
            break;
        }
        if (got == 0)
            break;
        if (used + 12 + (size_t)got > capacity) {
            fprintf(stderr, "rawcap: store full\n");
            status = 1;
            break;
        }
        const uint64_t stamp = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
        const uint32_t length = (uint32_t)got;
        memcpy(store + used, &stamp, 8);
        memcpy(store + used + 8, &length, 4);
        memcpy(store + used + 12, buffer, (size_t)got);
        used += 12 + (size_t)got;
    }
    close(fd);
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL || fwrite(store, 1, used, out) != used || fclose(out) != 0) {
        fprintf(stderr, "rawcap: cannot write %s\n", argv[2]);
        return 1;
    }
    return status;
}
