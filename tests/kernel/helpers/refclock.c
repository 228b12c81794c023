/* A reference MIDI clock: a sequencer client that schedules every timing clock on a queue
 * of its own, in real time, well ahead, and lets the kernel deliver them. What it sends is
 * what the kernel's timer can do; the editor's clock is measured beside it.
 *
 * Usage: kv5rig_refclock DEST_CLIENT:PORT PERIOD_US COUNT
 * The first tick falls 200 ms after the queue starts; the program waits until the last one
 * has been delivered. */
#include <alsa/asoundlib.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s DEST_CLIENT:PORT PERIOD_US COUNT\n", argv[0]);
        return 2;
    }
    const double periodUs = atof(argv[2]);
    const long count = atol(argv[3]);
    snd_seq_t* seq = NULL;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        fprintf(stderr, "refclock: no sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, "Reference Clock");
    snd_seq_set_client_pool_output(seq, 2000);
    const int port = snd_seq_create_simple_port(seq, "clock",
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t dest;
    if (snd_seq_parse_address(seq, &dest, argv[1]) < 0 ||
        snd_seq_connect_to(seq, port, dest.client, dest.port) < 0) {
        fprintf(stderr, "refclock: cannot connect to %s\n", argv[1]);
        return 1;
    }
    const int queue = snd_seq_alloc_named_queue(seq, "reference");
    snd_seq_start_queue(seq, queue, NULL);
    snd_seq_drain_output(seq);

    struct sched_param priority = {.sched_priority = 20};
    sched_setscheduler(0, SCHED_FIFO, &priority);

    for (long i = 0; i < count; ++i) {
        /* Exact positions from the start, never summed up. */
        const double at = 200000.0 + periodUs * (double)i;
        const long long ns = (long long)(at * 1000.0 + 0.5);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        ev.type = SND_SEQ_EVENT_CLOCK;
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_real_time_t when = {(unsigned int)(ns / 1000000000LL),
                                    (unsigned int)(ns % 1000000000LL)};
        snd_seq_ev_schedule_real(&ev, queue, 0, &when);
        /* Blocking output: waits while the pool is full of ticks still to come. */
        if (snd_seq_event_output(seq, &ev) < 0) {
            fprintf(stderr, "refclock: tick %ld refused\n", i);
            return 1;
        }
        snd_seq_drain_output(seq);
    }
    snd_seq_sync_output_queue(seq);
    /* The last tick is due at its time: stay until then. */
    for (;;) {
        snd_seq_queue_status_t* status;
        snd_seq_queue_status_alloca(&status);
        snd_seq_get_queue_status(seq, queue, status);
        const snd_seq_real_time_t* now = snd_seq_queue_status_get_real_time(status);
        const double nowUs = (double)now->tv_sec * 1e6 + (double)now->tv_nsec / 1e3;
        if (nowUs > 200000.0 + periodUs * (double)count + 50000.0)
            break;
        usleep(20000);
    }
    snd_seq_close(seq);
    return 0;
}
