# The editor's input pool overflows: a keyboard floods the interface with real-time priority
# while the editor's thread cannot run (one processor). The editor ends the notes it may have
# lost the note-off of and goes on: a note played afterwards passes.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
editor_wired || exit 1
sleep 1
keys flood --note-flood 20000
sleep 3
grep -A12 KV5-Editor /proc/asound/seq/clients > /out/editor-client.txt
keys after 90 3c 64
sleep 0.5
keys after-off 80 3c 40
sleep 0.5
editor_stop >> /out/notes
cap_stop wire
