# Two soft synths of one name. Output 1 is on the second ("Synth:Synth port #2") and holds a
# note when the first quits: the editor must keep its connection to the second.
load_sound || exit 1
kv5rig_seqsynth Synth "Synth port" /out/synth1.log &
first=$!
wait_for "synth 1" grep -q READY /out/synth1.log
kv5rig_seqsynth Synth "Synth port" /out/synth2.log &
wait_for "synth 2" grep -q READY /out/synth2.log
editor_start "[LAST_IN_DEVICE1]\nNAME=Virtual Raw MIDI 0-1:VirMIDI 0-1\n[LAST_OUT_DEVICE]\nNAME=Synth:Synth port #2\n[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
wait_for "the editor on synth 2" grep -q SUBSCRIBED /out/synth2.log
sleep 1
keys held 90 3c 64
sleep 0.5
kill -KILL $first
echo "$(now) first twin quit" >> /out/synth2.log
sleep 2
keys released 80 3c 40
sleep 0.5
keys again 90 3e 64
sleep 0.5
keys again-off 80 3e 40
sleep 0.5
seq_clients > /out/seq-clients.txt
echo "$(now) editor stops" >> /out/synth2.log
editor_stop >> /out/notes
