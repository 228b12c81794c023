# The interface is unplugged (its driver lets go of the card, as when a USB interface is
# pulled, and the driver's module is unloaded) and plugged back (the module loaded again),
# then reset in an instant (the driver unbound and bound again at once): each time the
# editor takes it back by name, both ways, and sends the stored program again.
load_sound || exit 1
cap_start wire0 /dev/snd/midiC0D0
editor_start "${WIRED}[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n" || exit 1
editor_wired || exit 1
sleep 1
keys round0 90 3c 64
sleep 0.5
cap_stop wire0

device=$(ls /sys/bus/platform/drivers/snd_virmidi/ | grep snd_virmidi | head -n1)
echo "$device" > /sys/bus/platform/drivers/snd_virmidi/unbind
wait_for "the card to go" sh -c '! test -e /dev/snd/midiC0D0'
wait_for "the module to be free" rmmod snd_virmidi || exit 1
sleep 1
client_has KV5-Editor "Connecting To:" && echo "still connected after the unplug"
insmod /rig/modules/snd-virmidi.ko || exit 1
plugged=$(now)
wait_for "the raw MIDI devices" test -c /dev/snd/midiC0D0
cap_start wire1 /dev/snd/midiC0D0
editor_wired || exit 1
note REPLUG_SECONDS "$(awk -v a="$plugged" -v b="$(now)" 'BEGIN { print b - a }')"
# An output that came back by itself hears its notes-off and program once it has had 2 s
# to settle: the capture runs past that.
sleep 2.5
keys round1 90 3e 64
sleep 0.5

# An instant reset: the driver lets go of the card and takes it again at once.
device=$(ls /sys/bus/platform/drivers/snd_virmidi/ | grep snd_virmidi | head -n1)
echo "$device" > /sys/bus/platform/drivers/snd_virmidi/unbind
echo "$device" > /sys/bus/platform/drivers/snd_virmidi/bind
reset=$(now)
cap_stop wire1
wait_for "the raw MIDI devices" test -c /dev/snd/midiC0D0
cap_start wire2 /dev/snd/midiC0D0
editor_wired || exit 1
note RESET_SECONDS "$(awk -v a="$reset" -v b="$(now)" 'BEGIN { print b - a }')"
sleep 2.5
keys round2 90 40 64
sleep 0.5
editor_stop >> /out/notes
cap_stop wire2
