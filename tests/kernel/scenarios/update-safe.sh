# An update in mode "safe" over the sequencer: kv5tool flash sends the stream that kv5tool syx
# packs, paced as the editor paces it; the wire is read at midiC0D0.
load_sound || exit 1
kv5tool syx /rig/image.bin -o /out/update.syx --mode safe 2>>/out/kv5tool.err || exit 1
cap_start wire /dev/snd/midiC0D0
kv5tool flash /out/update.syx --port "VirMIDI 0-0" --mode safe --midi-api alsa 2>>/out/kv5tool.err
note FLASH_EXIT $?
sleep 0.3
cap_stop wire
