# The editor's MIDI clock (130 BPM, 19,230.77 us a tick) at VirMIDI 0-0 beside a reference
# client that schedules its ticks on a kernel queue of its own, at VirMIDI 0-2, for the same
# stretch of time.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
cap_start reference /dev/snd/midiC0D2
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=1\nMIDI_CLOCK_TEMPO=130\n" || exit 1
editor_wired || exit 1
sleep 1
kv5rig_refclock "$(client_number 'Virtual Raw MIDI 0-2'):0" 19230.769 600 || echo "reference clock failed"
editor_stop >> /out/notes
cap_stop wire
cap_stop reference
