# The editor starts before the interface exists; when its driver is loaded the editor takes
# the remembered ports by themselves, both ways.
for m in $SOUND_MODULES; do
  [ "$m" = snd-virmidi ] && continue
  insmod /rig/modules/$m.ko || exit 1
done
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
sleep 3
insmod /rig/modules/snd-virmidi.ko || exit 1
plugged=$(now)
wait_for "the raw MIDI devices" test -c /dev/snd/midiC0D0
cap_start wire /dev/snd/midiC0D0
editor_wired || exit 1
note TAKEN_SECONDS "$(awk -v a="$plugged" -v b="$(now)" 'BEGIN { print b - a }')"
sleep 1
keys late 90 3c 64
sleep 0.5
editor_stop >> /out/notes
cap_stop wire
