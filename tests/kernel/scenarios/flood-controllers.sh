# 20,000 controller-73 messages as fast as the interface takes them, the last with value
# 85, while the editor's window is too busy to take its reports: the instrument must end
# at 85.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
editor_wired || exit 1
sleep 1
keys flood --starve "$EDITOR_PID" --cc-flood 73 20000 85
sleep 5
editor_stop >> /out/notes
cap_stop wire
