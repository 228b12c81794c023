# Two soft synths of one name; output 1 is on the second and holds a note when the second
# quits. The editor lets go of it and does not take the first in its place; when a program
# of that name comes back, the editor connects to it again.
load_sound || exit 1
kv5rig_seqsynth Synth "Synth port" /out/synth1.log &
wait_for "synth 1" grep -q READY /out/synth1.log
kv5rig_seqsynth Synth "Synth port" /out/synth2.log &
second=$!
wait_for "synth 2" grep -q READY /out/synth2.log
editor_start "[LAST_IN_DEVICE1]\nNAME=Virtual Raw MIDI 0-1:VirMIDI 0-1\n[LAST_OUT_DEVICE]\nNAME=Synth:Synth port #2\n[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
wait_for "the editor on synth 2" grep -q SUBSCRIBED /out/synth2.log
sleep 1
keys held 90 3c 64
sleep 0.5
kill -KILL $second
sleep 2
kv5rig_seqsynth Synth "Synth port" /out/synth3.log &
wait_for "synth 3" grep -q READY /out/synth3.log
wait_for "the editor on the synth that came back" grep -q SUBSCRIBED /out/synth3.log &&
  note RECONNECTED yes
sleep 1
keys back 90 3e 64
sleep 0.5
keys back-off 80 3e 40
sleep 0.5
seq_clients > /out/seq-clients.txt
editor_stop >> /out/notes
