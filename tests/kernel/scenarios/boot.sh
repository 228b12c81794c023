# The machine loads the sound modules and the sequencer lists the virtual interfaces' ports;
# kv5tool lists them by the names it takes.
load_sound || exit 1
seq_clients > /out/seq-clients.txt
ls -l /dev/snd > /out/dev-snd.txt
kv5tool ports --midi-api alsa > /out/ports.txt 2>/out/ports.err
note PORTS_EXIT $?
