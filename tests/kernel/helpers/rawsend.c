/* Writes bytes to a raw MIDI device, as a keyboard plays into an interface.
 *
 * Usage:
 *   kv5rig_rawsend DEVICE HEX...           the bytes given, in one write()
 *   kv5rig_rawsend DEVICE --cc-flood CONTROLLER COUNT LAST
 *                                          COUNT control changes on channel 1, values
 *                                          running 0..127 and the last one LAST
 *   kv5rig_rawsend DEVICE --note-flood COUNT
 *                                          COUNT notes on channel 1, each on then off,
 *                                          keys and velocities running
 *   kv5rig_rawsend DEVICE --starve TID ...  as above, while thread TID (a program's window
 *                                          thread: its process id) gets the processor only
 *                                          when nothing else wants it, until 200 ms after
 *                                          the last byte: a window too busy to keep up
 * The flood is written as fast as the device takes it, with real-time priority. Prints
 * "SENT <first> <last>": the CLOCK_MONOTONIC nanoseconds before the first write() and after
 * the last. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int writeAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t done = write(fd, bytes, length);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fprintf(stderr, "rawsend: write: %s\n", strerror(errno));
            return 1;
        }
        bytes += done;
        length -= (size_t)done;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s DEVICE HEX... | --cc-flood C N LAST | --note-flood N\n",
                argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_WRONLY);
    if (fd < 0) {
        fprintf(stderr, "rawsend: cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    int starved = 0;
    if (argc > 4 && strcmp(argv[2], "--starve") == 0) {
        starved = atoi(argv[3]);
        for (int i = 2; i + 2 < argc; ++i)
            argv[i] = argv[i + 2];
        argc -= 2;
        struct sched_param idle = {.sched_priority = 0};
        if (sched_setscheduler(starved, SCHED_IDLE, &idle) < 0)
            fprintf(stderr, "rawsend: cannot starve %d: %s\n", starved, strerror(errno));
    }
    uint8_t* bytes = NULL;
    size_t length = 0;
    if (strcmp(argv[2], "--cc-flood") == 0 && argc == 6) {
        const int controller = atoi(argv[3]);
        const long count = atol(argv[4]);
        const int last = atoi(argv[5]);
        bytes = malloc((size_t)count * 3);
        for (long i = 0; i < count; ++i) {
            bytes[length++] = 0xB0;
            bytes[length++] = (uint8_t)(controller & 0x7F);
            bytes[length++] = (uint8_t)(i == count - 1 ? last : (i % 128));
        }
    } else if (strcmp(argv[2], "--note-flood") == 0 && argc == 4) {
        const long count = atol(argv[3]);
        bytes = malloc((size_t)count * 6);
        for (long i = 0; i < count; ++i) {
            const uint8_t key = (uint8_t)(36 + i % 48);
            bytes[length++] = 0x90;
            bytes[length++] = key;
            bytes[length++] = (uint8_t)(1 + i % 126);
            bytes[length++] = 0x80;
            bytes[length++] = key;
            bytes[length++] = 0x40;
        }
    } else {
        bytes = malloc((size_t)argc);
        for (int i = 2; i < argc; ++i)
            bytes[length++] = (uint8_t)strtoul(argv[i], NULL, 16);
    }
    if (length > 3) {
        struct sched_param priority = {.sched_priority = 60};
        if (sched_setscheduler(0, SCHED_FIFO, &priority) < 0)
            fprintf(stderr, "rawsend: no real-time priority: %s\n", strerror(errno));
    }
    struct timespec first;
    struct timespec last;
    clock_gettime(CLOCK_MONOTONIC, &first);
    const int status = writeAll(fd, bytes, length);
    clock_gettime(CLOCK_MONOTONIC, &last);
    printf("SENT %lld %lld\n", (long long)first.tv_sec * 1000000000LL + first.tv_nsec,
           (long long)last.tv_sec * 1000000000LL + last.tv_nsec);
    free(bytes);
    close(fd);
    if (starved > 0) {
        usleep(200000);
        struct sched_param normal = {.sched_priority = 0};
        sched_setscheduler(starved, SCHED_OTHER, &normal);
    }
    return status;
}
