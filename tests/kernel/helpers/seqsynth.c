/* A sequencer port that plays a soft synth: it logs, one line each, what it receives and
 * the subscriptions made to or taken from its port, with the CLOCK_MONOTONIC time.
 *
 * Usage: kv5rig_seqsynth CLIENT_NAME PORT_NAME LOGFILE
 * Lines: "<seconds> NOTEON <channel> <key> <velocity>", "NOTEOFF ...", "CC <channel> <n>
 * <v>", "PGM <channel> <p>", "CLOCK", "SYSEX <length>", "SUBSCRIBED <client>:<port>",
 * "UNSUBSCRIBED <client>:<port>", "OTHER <type>"; "READY <client>:<port>" first.
 * It runs until it is killed, as a program that quits does. */
#include <alsa/asoundlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s CLIENT_NAME PORT_NAME LOGFILE\n", argv[0]);
        return 2;
    }
    FILE* log = fopen(argv[3], "a");
    if (log == NULL)
        return 1;
    snd_seq_t* seq = NULL;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        fprintf(stderr, "seqsynth: no sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, argv[1]);
    const int port = snd_seq_create_simple_port(seq, argv[2],
        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER |
            SND_SEQ_PORT_TYPE_SOFTWARE);
    const int listen = snd_seq_create_simple_port(seq, "announcements",
        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_connect_from(seq, listen, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    const int me = snd_seq_client_id(seq);

    fprintf(log, "0 READY %d:%d\n", me, port);
    fflush(log);
    for (;;) {
        snd_seq_event_t* ev = NULL;
        const int got = snd_seq_event_input(seq, &ev);
        if (got < 0 || ev == NULL) {
            if (got == -ENOSPC)
                fprintf(log, "0 OVERRUN\n");
            continue;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double t = (double)now.tv_sec + (double)now.tv_nsec / 1e9;
        switch (ev->type) {
        case SND_SEQ_EVENT_NOTEON:
            fprintf(log, "%.6f NOTEON %d %d %d\n", t, ev->data.note.channel,
                    ev->data.note.note, ev->data.note.velocity);
            break;
        case SND_SEQ_EVENT_NOTEOFF:
            fprintf(log, "%.6f NOTEOFF %d %d %d\n", t, ev->data.note.channel,
                    ev->data.note.note, ev->data.note.velocity);
            break;
        case SND_SEQ_EVENT_CONTROLLER:
            fprintf(log, "%.6f CC %d %u %d\n", t, ev->data.control.channel,
                    ev->data.control.param, ev->data.control.value);
            break;
        case SND_SEQ_EVENT_PGMCHANGE:
            fprintf(log, "%.6f PGM %d %d\n", t, ev->data.control.channel,
                    ev->data.control.value);
            break;
        case SND_SEQ_EVENT_CLOCK:
            fprintf(log, "%.6f CLOCK\n", t);
            break;
        case SND_SEQ_EVENT_SYSEX:
            fprintf(log, "%.6f SYSEX %u\n", t, ev->data.ext.len);
            break;
        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            if (ev->data.connect.dest.client == me && ev->data.connect.dest.port == port)
                fprintf(log, "%.6f %s %d:%d\n", t,
                        ev->type == SND_SEQ_EVENT_PORT_SUBSCRIBED ? "SUBSCRIBED" : "UNSUBSCRIBED",
                        ev->data.connect.sender.client, ev->data.connect.sender.port);
            break;
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            break;
        default:
            fprintf(log, "%.6f OTHER %d\n", t, ev->type);
            break;
        }
        fflush(log);
    }
}
