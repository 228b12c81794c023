# The editor's own update, started from its setup page in "safe" mode, loses its interface in
# the middle: the update button says it failed, and the window goes on.
load_sound || exit 1
cap_start wire /dev/snd/midiC0D0
mkdir -p /tmp/window && chmod 700 /tmp/window
HOME=/tmp/window XDG_CONFIG_HOME=/tmp/window XDG_DATA_HOME=/tmp/window XDG_RUNTIME_DIR=/tmp/window \
QT_QPA_PLATFORM=offscreen kv5rig_windowupdate "Virtual Raw MIDI 0-0:VirMIDI 0-0" 2 90 > /out/window.log 2>/out/window.err &
window=$!
wait_for "the update to run" sh -c '[ "$(grep -c CAPTION /out/window.log)" -ge 2 ]' || exit 1
sleep 4
device=$(ls /sys/bus/platform/drivers/snd_virmidi/ | grep snd_virmidi | head -n1)
echo "$device" > /sys/bus/platform/drivers/snd_virmidi/unbind
unplugged=$(now)
n=0
while kill -0 $window 2>/dev/null && [ $n -lt 400 ]; do sleep 0.1; n=$((n + 1)); done
if kill -0 $window 2>/dev/null; then
  note WINDOW_EXIT hung
  kill -KILL $window
else
  wait $window
  note WINDOW_EXIT $?
  note WINDOW_ENDED_SECONDS "$(awk -v a="$unplugged" -v b="$(now)" 'BEGIN { print b - a }')"
fi
cap_stop wire
