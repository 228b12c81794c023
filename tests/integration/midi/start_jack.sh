#!/bin/sh
# Starts a JACK server with the dummy driver under the server name of this test run and
# waits until it answers. Usage: start_jack.sh SERVER_NAME PID_FILE LOG_FILE [PERIOD]
set -u
server="$1"
pidfile="$2"
logfile="$3"
period="${4:-64}"

# A server left over from an interrupted run of this build goes first.
if [ -f "$pidfile" ]; then
  old=$(cat "$pidfile")
  kill "$old" 2>/dev/null
  tries=0
  while kill -0 "$old" 2>/dev/null && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  rm -f "$pidfile"
fi

# Clients get 5 s before the server drops them, so that sanitizer builds keep up.
# Sanitizer builds pass a longer period: their clients cannot finish a short cycle.
# Real-time scheduling where the machine allows it (as root it does), so that a busy machine
# does not make the server skip cycles; otherwise the server runs without it.
start() {
  JACK_DEFAULT_SERVER="$server" jackd "$@" -t 5000 -d dummy -r 48000 -p "$period" \
    >"$logfile" 2>&1 </dev/null &
  echo $! >"$pidfile"
  if jack_wait -s "$server" -w -t 15 >/dev/null; then
    return 0
  fi
  # A server that did not answer in time is gone before the next try takes its name: one
  # still ending would hold the name ("server already active").
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$pidfile"
  return 1
}

if ! start -R; then
  if ! start --no-realtime; then
    echo "jackd did not start; its output:" >&2
    cat "$logfile" >&2
    exit 1
  fi
fi
exit 0
