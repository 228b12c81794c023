# An update over JACK through Debian's a2jmidid, which bridges the sequencer's ports to JACK
# and drops the middle pieces of a system-exclusive stream: kv5tool is asked to send to the
# JACK port a2jmidid made of VirMIDI 0-0, must refuse before it starts, and the wire is read
# at midiC0D0.
load_sound || exit 1
mkdir -p /dev/shm && mount -t tmpfs shm /dev/shm
export JACK_DEFAULT_SERVER=kv5-rig-machine
kv5tool syx /rig/image.bin -o /out/update.syx --mode normal 2>>/out/kv5tool.err || exit 1
cap_start wire /dev/snd/midiC0D0
jackd -n kv5-rig-machine -d dummy -r 48000 -p 1024 > /out/jackd.log 2>&1 &
jack=$!
jack_wait -w -t 30 > /dev/null || { cat /out/jackd.log; exit 1; }
HOME=/tmp a2jmidid -j kv5-rig-machine -e > /out/a2jmidid.log 2>&1 &
a2j=$!
wait_for "a2jmidid's ports" grep -q "port created: Virtual Raw MIDI 0-0 \[.*\] (playback)" /out/a2jmidid.log || exit 1
kv5tool ports --midi-api jack > /out/ports.txt 2>>/out/kv5tool.err
port=$(awk '/^Outputs:/ { out = 1; next } out && /VirMIDI 0-0/ { sub(/^ +/, ""); print; exit }' /out/ports.txt)
note JACK_PORT "$port"
[ -n "$port" ] || { cat /out/ports.txt; exit 1; }
kv5tool flash /out/update.syx --port "$port" --mode normal --midi-api jack 2>>/out/kv5tool.err
note FLASH_EXIT $?
sleep 0.5
cap_stop wire
kill $a2j $jack
