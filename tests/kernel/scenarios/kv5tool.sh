# kv5tool over ALSA: it lists the interface's ports by the names it takes, and sends a preset
# to one of them on the channel asked for.
load_sound || exit 1
kv5tool ports --midi-api alsa > /out/ports.txt 2>>/out/kv5tool.err
note PORTS_EXIT $?
kv5tool preset factory --type 3 --index 5 -o /tmp/preset.kv5 2>>/out/kv5tool.err || exit 1
cap_start wire /dev/snd/midiC0D0
kv5tool send /tmp/preset.kv5 --port "VirMIDI 0-0" --channel 3 --midi-api alsa 2>>/out/kv5tool.err
note SEND_EXIT $?
sleep 0.3
cap_stop wire
