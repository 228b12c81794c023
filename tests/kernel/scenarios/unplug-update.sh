# The interface goes in the middle of an update: kv5tool exits with 1 in good time and the
# editor, which drives the same interface, hangs nowhere; the interface comes back and the
# editor takes it again.
load_sound || exit 1
kv5tool syx /rig/image.bin -o /tmp/update.syx --mode safe 2>>/out/kv5tool.err || exit 1
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=1\n" || exit 1
editor_wired || exit 1
cap_start wire /dev/snd/midiC0D2
kv5tool flash /tmp/update.syx --port "VirMIDI 0-2" --mode safe --midi-api alsa 2>>/out/kv5tool.err &
flash=$!
sleep 4
device=$(ls /sys/bus/platform/drivers/snd_virmidi/ | grep snd_virmidi | head -n1)
echo "$device" > /sys/bus/platform/drivers/snd_virmidi/unbind
unplugged=$(now)
n=0
while kill -0 $flash 2>/dev/null && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
if kill -0 $flash 2>/dev/null; then
  note FLASH_EXIT hung
  kill -KILL $flash
else
  wait $flash
  note FLASH_EXIT $?
  note FLASH_ENDED_SECONDS "$(awk -v a="$unplugged" -v b="$(now)" 'BEGIN { print b - a }')"
fi
cap_stop wire
echo "$device" > /sys/bus/platform/drivers/snd_virmidi/bind
wait_for "the raw MIDI devices" test -c /dev/snd/midiC0D0
cap_start after /dev/snd/midiC0D0
editor_wired && note EDITOR_TOOK_BACK yes
sleep 1
keys after 90 3c 64
sleep 0.5
editor_stop >> /out/notes
cap_stop after
