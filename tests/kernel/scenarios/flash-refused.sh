# kv5tool flash to the port the running editor drives: refused with a message that names the
# editor, exit code not 0, nothing sent; with --force it goes ahead.
load_sound || exit 1
kv5tool syx /rig/image.bin -o /out/update.syx --mode fast 2>>/out/kv5tool.err || exit 1
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=1\n" || exit 1
editor_wired || exit 1
sleep 1
cap_start refused /dev/snd/midiC0D0
kv5tool flash /out/update.syx --port "VirMIDI 0-0" --mode fast --midi-api alsa 2>/out/refused.err
note REFUSED_EXIT $?
sleep 0.5
cap_stop refused
cap_start forced /dev/snd/midiC0D0
kv5tool flash /out/update.syx --port "VirMIDI 0-0" --mode fast --force --midi-api alsa 2>/out/forced.err
note FORCED_EXIT $?
sleep 0.3
cap_stop forced
editor_stop >> /out/notes
