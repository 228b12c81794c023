# The editor's input pool overflows: the editor is stopped (SIGSTOP, as a process the system
# does not schedule for a while) while a keyboard plays 10,000 notes, more than its pool of
# 2,000 holds, and goes on (SIGCONT). The editor ends the notes it may have lost the
# note-off of and goes on: a note played afterwards passes.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
editor_wired || exit 1
sleep 1
kill -STOP "$EDITOR_PID"
keys flood --note-flood 5000
kill -CONT "$EDITOR_PID"
note CONTINUED "$(now)"
sleep 3
keys after 90 3c 64
sleep 0.5
keys after-off 80 3c 40
sleep 0.5
editor_stop >> /out/notes
cap_stop wire
