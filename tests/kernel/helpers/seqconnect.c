/* Connects one sequencer port to another, as a patchbay does, and exits; the connection
 * stays until one of the ports goes.
 *
 * Usage: kv5rig_seqconnect SENDER_CLIENT:PORT DEST_CLIENT:PORT */
#include <alsa/asoundlib.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s SENDER_CLIENT:PORT DEST_CLIENT:PORT\n", argv[0]);
        return 2;
    }
    snd_seq_t* seq = NULL;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        fprintf(stderr, "seqconnect: no sequencer\n");
        return 1;
    }
    snd_seq_addr_t sender;
    snd_seq_addr_t dest;
    if (snd_seq_parse_address(seq, &sender, argv[1]) < 0 ||
        snd_seq_parse_address(seq, &dest, argv[2]) < 0) {
        fprintf(stderr, "seqconnect: no such port\n");
        return 1;
    }
    snd_seq_port_subscribe_t* subscription;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &sender);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    const int result = snd_seq_subscribe_port(seq, subscription);
    if (result < 0) {
        fprintf(stderr, "seqconnect: %s\n", snd_strerror(result));
        return 1;
    }
    snd_seq_close(seq);
    return 0;
}
