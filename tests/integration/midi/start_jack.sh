#!/bin/sh
# Starts a JACK server with the dummy driver under the server name of this test run and
# waits until it answers. Usage: start_jack.sh SERVER_NAME PID_FILE LOG_FILE [PERIOD]
set -u
server="$1"
pidfile="$2"
logfile="$3"
period="${4:-1024}"

# A server left over from an interrupted run of this build goes first.
if [ -f "$pidfile" ]; then
  kill "$(cat "$pidfile")" 2>/dev/null
  rm -f "$pidfile"
fi

# Clients get 5 s before the server drops them, so that sanitizer builds keep up.
# A JACK MIDI port carries about four bytes a frame per cycle; 1024 frames leave room for
# several 256-byte pieces of a system-exclusive stream in one cycle. Sanitizer builds pass
# a longer period: their clients cannot finish a cycle of 21 ms.
JACK_DEFAULT_SERVER="$server" jackd --no-realtime -t 5000 -d dummy -r 48000 -p "$period" \
  >"$logfile" 2>&1 </dev/null &
echo $! >"$pidfile"

if ! jack_wait -s "$server" -w -t 15 >/dev/null; then
  echo "jackd did not start; its output:" >&2
  cat "$logfile" >&2
  kill "$(cat "$pidfile")" 2>/dev/null
  rm -f "$pidfile"
  exit 1
fi
exit 0
