# Start-up and routing: the editor starts with its stored ports, selects the stored program,
# passes a keyboard's note and turns controller 73 into the instrument's controller 17; at
# SIGTERM it ends the notes and exits.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nCHANNEL_OUT=0\nMIDI_CLOCK=0\n" || exit 1
editor_wired || exit 1
sleep 2
keys note-on 90 3c 64
sleep 0.5
keys note-off 80 3c 40
sleep 0.5
keys cc73 b0 49 2a
sleep 0.5
keys program c0 07
sleep 1
editor_stop >> /out/notes
sleep 0.3
cap_stop wire
