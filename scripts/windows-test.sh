#!/usr/bin/env bash
# Cross-builds the engine, the model, kv5tool and their unit tests for Windows (the `windows`
# preset: mingw-w64, statically linked) and runs every unit-test program under wine64, in a
# wine prefix of its own that is removed afterwards. Prints the number of tests and their
# names. Then runs a table of kv5tool commands with kv5tool.exe and with the Linux build's
# kv5tool and compares their files, exit codes and output (scripts/windows-kv5tool-table.sh).
# Fails when a build fails, a program fails or crashes, no test ran or a row differs.
#   scripts/windows-test.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."

wine=/usr/lib/wine/wine64 # Debian puts wine64 outside PATH
packages=(g++-mingw-w64-x86-64-posix wine64 googletest cmake ninja-build ccache unicode-data)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

filter="${1:-*}"
prefix=$(mktemp -d /tmp/kv5-wine.XXXXXX)
cleanup() {
  # Only this prefix's wine server is stopped; the prefix goes with it.
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# The build runs its table generators under wine too, so the prefix is set for it as well.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

start=$(date +%s)
# The prefix is made before the build needs it, without its chatter.
"$wine" wineboot --init >/dev/null 2>&1 || true
echo "== Windows build (build-windows)"
bash scripts/build.sh windows # warnings are errors in CI, as for every preset
built=$(date +%s)

status=0
total=0
all_names=()
for exe in build-windows/bin/unit_*.exe; do
  name=$(basename "$exe" .exe)
  # The names first: what this program holds, as "Suite.Case" lines.
  mapfile -t names < <("$wine" "$exe" --gtest_list_tests --gtest_filter="$filter" | tr -d '\r' |
    awk '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print suite $1 }')
  log=$(mktemp /tmp/kv5-wine-log.XXXXXX)
  if "$wine" "$exe" --gtest_filter="$filter" >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  # Failures with their messages, and what was skipped (each test once).
  tr -d '\r' <"$log" | grep -E -B1 -A6 '(^|: )Failure$' || true
  tr -d '\r' <"$log" | grep -E '^\[  (FAILED|SKIPPED) \] .*\([0-9]+ ms\)$' || true
  # A program that dies before it reports counts as failed, whatever its exit code said.
  if ! tr -d '\r' <"$log" | grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.'; then
    echo "$name: no report (crashed?)"
    tr -d '\r' <"$log" | tail -n 20
    result=FAILED
    status=1
  fi
  rm -f "$log"
  echo "$name: ${#names[@]} tests $result"
  total=$((total + ${#names[@]}))
  all_names+=("${names[@]}")
done
tested=$(date +%s)

echo "== Tests run under wine: $total"
printf '  %s\n' "${all_names[@]}"

echo "== Linux kv5tool (build), to compare kv5tool.exe with"
bash scripts/setup.sh # the Linux build's packages, where they are missing
bash scripts/build.sh debug kv5tool
compared=$(date +%s)
bash scripts/windows-kv5tool-table.sh build/bin/kv5tool build-windows/bin/kv5tool.exe || status=1
end=$(date +%s)

echo "== Windows stage: build $((built - start)) s, tests $((tested - built)) s," \
  "Linux kv5tool $((compared - tested)) s, kv5tool table $((end - compared)) s"
if [ "$total" -eq 0 ]; then
  echo "No test ran" >&2
  status=1
fi
exit $status
