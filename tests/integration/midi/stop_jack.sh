#!/bin/sh
# Stops the JACK server that start_jack.sh started. Usage: stop_jack.sh PID_FILE
set -u
pidfile="$1"
[ -f "$pidfile" ] || exit 0
pid="$(cat "$pidfile")"
rm -f "$pidfile"
kill "$pid" 2>/dev/null || exit 0
# jackd needs a moment to leave; then it is forced.
tries=0
while kill -0 "$pid" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 50 ]; then
    kill -9 "$pid" 2>/dev/null
    break
  fi
  sleep 0.1
done
exit 0
