# Shell functions the scenarios share inside the rig's machine (busybox sh).
# /out is handed back to the host; every scenario writes its captures and notes there.

# The sound modules in the order they need each other (the package has no modules.dep).
# snd-hrtimer is the sequencer's default timer, which a desktop's kernel loads on request.
SOUND_MODULES="soundcore snd snd-timer snd-hrtimer snd-seq-device snd-seq snd-seq-dummy
snd-rawmidi snd-seq-midi-event snd-seq-virmidi snd-virmidi"

load_sound() {
  for m in $SOUND_MODULES; do
    insmod /rig/modules/$m.ko || { echo "insmod $m failed"; return 1; }
  done
  wait_for "the raw MIDI devices" test -c /dev/snd/midiC0D3
}

# wait_for WHAT COMMAND...: runs COMMAND every 50 ms until it succeeds (at most 30 s).
wait_for() {
  what=$1
  shift
  n=0
  while ! "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    if [ $n -ge 600 ]; then
      echo "TIMEOUT waiting for $what"
      return 1
    fi
    sleep 0.05
  done
}

# The sequencer's clients and ports as the kernel lists them.
seq_clients() { cat /proc/asound/seq/clients; }

# Whether client NAME's listing contains TEXT (e.g. "Connecting To: 20:0").
client_has() {
  awk -v name="\"$1\"" -v text="$2" '
    /^Client/ { inside = index($0, name) > 0 }
    inside && index($0, text) > 0 { found = 1 }
    END { exit found ? 0 : 1 }' /proc/asound/seq/clients
}

# The sequencer client number of the first client called NAME.
client_number() {
  awk -v name="\"$1\"" '/^Client/ && index($0, name) { sub(":", "", $2); print $2 + 0; exit }' \
    /proc/asound/seq/clients
}

# cap_start NAME DEVICE: reads DEVICE into /out/NAME.cap until cap_stop NAME.
cap_start() {
  kv5rig_rawcap "$2" "/out/$1.cap" 2>>/out/rawcap.log &
  eval "CAP_$1=$!"
  wait_for "capture $1" test -f "/out/$1.cap.ready"
}
cap_stop() {
  eval "pid=\$CAP_$1"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "/out/$1.cap.ready"
}

# The editor, offscreen, with its own settings: editor_start writes SETTINGS (the INI text
# of the settings store) and starts it; EDITOR_PID is its process.
editor_start() {
  mkdir -p "/tmp/editor/config/Ornvek GmbH" /tmp/editor/data && chmod 700 /tmp/editor
  printf '%b' "$1" > "/tmp/editor/config/Ornvek GmbH/KV5Edit.conf"
  HOME=/tmp/editor XDG_CONFIG_HOME=/tmp/editor/config XDG_DATA_HOME=/tmp/editor/data \
  XDG_RUNTIME_DIR=/tmp/editor QT_QPA_PLATFORM=offscreen \
    kv5edit --midi-api alsa >>/out/editor.log 2>&1 &
  EDITOR_PID=$!
  started=$(now)
  wait_for "the editor's sequencer client" client_has KV5-Editor "Client" &&
  echo "the editor's client came $(awk -v a="$started" -v b="$(now)" 'BEGIN { print b - a }') s after its start"
}

# editor_stop: SIGTERM, as a session's end; prints the exit code, or "hung".
editor_stop() {
  kill -TERM "$EDITOR_PID"
  n=0
  while kill -0 "$EDITOR_PID" 2>/dev/null; do
    n=$((n + 1))
    if [ $n -ge 300 ]; then
      kill -KILL "$EDITOR_PID"
      echo "EDITOR_EXIT hung"
      return 1
    fi
    sleep 0.1
  done
  wait "$EDITOR_PID"
  echo "EDITOR_EXIT $?"
}

# The time since boot in seconds, for the notes in scenario.log.
now() { cut -d' ' -f1 /proc/uptime; }

# note KEY VALUE: a figure or fact the host-side test reads from /out/notes.
note() { echo "$1 $2" >> /out/notes; }

# keys LABEL HEX...: a keyboard plays the bytes into the interface VirMIDI 0-1 (the editor's
# input); /out/sends gets "LABEL SENT <first ns> <last ns>".
keys() {
  label=$1
  shift
  kv5rig_rawsend /dev/snd/midiC0D1 "$@" | sed "s/^/$label /" >> /out/sends
}

# The settings of an editor whose output 1 is VirMIDI 0-0 (read at midiC0D0) and whose input
# 1 is VirMIDI 0-1 (played at midiC0D1), on channel 1; append more lines as needed.
WIRED="[LAST_IN_DEVICE1]\nNAME=Virtual Raw MIDI 0-1:VirMIDI 0-1\n[LAST_OUT_DEVICE]\nNAME=Virtual Raw MIDI 0-0:VirMIDI 0-0\n"

# Waits until the editor's ports are connected to the interface both ways.
editor_wired() {
  wait_for "the editor's output 1 on VirMIDI 0-0" client_has KV5-Editor "Connecting To: $(client_number 'Virtual Raw MIDI 0-0'):0" &&
  wait_for "the editor's input 1 from VirMIDI 0-1" client_has KV5-Editor "Connected From: $(client_number 'Virtual Raw MIDI 0-1'):0"
}
