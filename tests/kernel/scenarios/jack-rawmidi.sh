# An update over JACK through jack2's raw-MIDI slave driver (jackd -X alsarawmidi): kv5tool
# sends to the JACK port the driver made of the raw device midiC0D0; the driver writes it
# there, the virtual interface hands it to the sequencer as VirMIDI 0-0's input, a
# connection takes it to VirMIDI 0-1 and the wire is read at midiC0D1.
load_sound || exit 1
mkdir -p /dev/shm && mount -t tmpfs shm /dev/shm
export JACK_DEFAULT_SERVER=kv5-rig-machine
kv5tool syx /rig/image.bin -o /out/update.syx --mode normal 2>>/out/kv5tool.err || exit 1
kv5rig_seqconnect "$(client_number 'Virtual Raw MIDI 0-0'):0" "$(client_number 'Virtual Raw MIDI 0-1'):0" || exit 1
cap_start wire /dev/snd/midiC0D1
jackd -n kv5-rig-machine -X alsarawmidi -d dummy -r 48000 -p 1024 > /out/jackd.log 2>&1 &
jack=$!
jack_wait -w -t 30 > /dev/null || { cat /out/jackd.log; exit 1; }
sleep 1
kv5tool ports --midi-api jack > /out/ports.txt 2>>/out/kv5tool.err
port=$(awk '/^Outputs:/ { out = 1; next } out && /midiC0D0|playback_1$/ { sub(/^ +/, ""); print; exit }' /out/ports.txt)
note JACK_PORT "$port"
[ -n "$port" ] || { cat /out/ports.txt; exit 1; }
kv5tool flash /out/update.syx --port "$port" --mode normal --midi-api jack 2>>/out/kv5tool.err
note FLASH_EXIT $?
sleep 0.5
cap_stop wire
kill $jack
