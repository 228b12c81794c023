# 20,000 notes, each on and off, as fast as the interface takes them: no note may be left
# sounding at the instrument.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
editor_wired || exit 1
sleep 1
keys flood --note-flood 20000
sleep 5
cap_stop wire
editor_stop >> /out/notes
