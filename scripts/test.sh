#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then checks what the package carries
# besides the programs. In CI (CI=true) the unit and window tests also run under
# AddressSanitizer and UndefinedBehaviorSanitizer. The Windows stage (the cross build's unit
# tests and kv5tool.exe under wine, scripts/windows-test.sh) runs unless KV5_WINDOWS=0; in CI
# it always runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

status=0
# JACK keeps the names of its servers in a registry in /dev/shm with room for only a few, and
# a server that was killed leaves its name there. With no JACK server running on the machine,
# what is there is stale: clear it, so that the test servers can start.
if ! pgrep -x jackd >/dev/null 2>&1 && ! pgrep -x jackdbus >/dev/null 2>&1; then
  rm -f /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_* 2>/dev/null || true
  rm -rf /dev/shm/jack_db-* 2>/dev/null || true
fi

echo "== Layers: model and backend files include nothing of the window"
bash scripts/check-layers.sh || status=1

if [ "${CI:-}" = "true" ] || [ "${KV5_SANITIZERS:-}" = "1" ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit and window tests"
  bash scripts/build.sh asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -L 'unit|gui' -j "$jobs" --timeout 300 || status=1
fi

if [ "${CI:-}" = "true" ] || [ "${KV5_FUZZ:-}" = "1" ]; then
  echo "== Fuzz targets: a short run of each (scripts/fuzz.sh runs them longer)"
  bash scripts/build.sh fuzz fuzz_all
  ctest --test-dir build-fuzz -L fuzz -j "$jobs" --timeout 600 || status=1
fi

if [ "${CI:-}" = "true" ] || [ "${KV5_SANITIZERS:-}" = "1" ]; then
  echo "== ThreadSanitizer: the MIDI transport's threads, in memory and over JACK"
  bash scripts/build.sh tsan unit_midi integration_midi kv5_midi_peer
  supp="$PWD/tests/integration/midi/tsan.supp"
  export TSAN_OPTIONS="halt_on_error=1 suppressions=$supp"
  build-tsan/bin/unit_midi --gtest_brief=1 || status=1
  ctest --test-dir build-tsan -R '^midi_jack' --timeout 300 || status=1
  unset TSAN_OPTIONS
fi

echo "== Every test"
bash scripts/build.sh debug
ctest --preset debug -j "$jobs" --timeout 300 -LE kernel || status=1

if [ "${CI:-}" = "true" ] || [ "${KV5_WINDOWS:-1}" != "0" ]; then
  # After the debug build: the kv5tool it compares kv5tool.exe with is built by then.
  echo "== Windows: the cross build's unit tests and kv5tool.exe under wine"
  bash scripts/windows-test.sh || status=1
fi

echo "== Real kernel: the debug build against Linux's ALSA sequencer in a QEMU machine"
# Fails, never skips, where QEMU cannot boot (scripts/kernel-rig.sh). Two machines at a time;
# the scenarios that judge timing run alone.
ctest --preset debug -L kernel -j 2 --timeout 300 || status=1

echo "== Package: desktop entry, metainfo, manual pages, completion, installed files"
bash scripts/check-package.sh build || status=1
exit $status
