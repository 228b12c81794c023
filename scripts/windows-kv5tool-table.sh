#!/usr/bin/env bash
# Runs a table of kv5tool commands twice, with the Linux build's kv5tool and with kv5tool.exe
# under wine, each in a folder of its own holding the same input files, and compares what they
# leave: the files they write byte for byte, the exit codes, and standard output (byte for byte
# where a file is written to it; else as text, where Windows ends lines with "\r\n"). Messages
# on standard error name the system's own errors and are not compared. Prints each row.
#   scripts/windows-kv5tool-table.sh LINUX_KV5TOOL WINDOWS_KV5TOOL_EXE
# WINEPREFIX must name a prefix that is ready; the caller owns it.
set -euo pipefail

linux_tool=$(realpath "$1")
windows_tool=$(realpath "$2")
wine=/usr/lib/wine/wine64
# Arguments outside ASCII reach the Windows program as the UTF-8 locale spells them.
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/kv5-tool-table.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"

# A 6144-byte image holding every byte value, "\n" and "\r\n" among them, so that a line-end
# translation anywhere on the way shows.
image="$work/image.bin"
for _ in $(seq 24); do
  for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done
done >"$image"
# The same image with a controller map of "unassigned" codes where a "Version 2.5" image
# keeps its map.
cp "$image" "$work/mapped.bin"
for _ in $(seq 128); do printf '\x24'; done |
  dd of="$work/mapped.bin" bs=1 seek=5504 conv=notrunc status=none
for side in linux windows; do cp "$image" "$work/mapped.bin" "$work/$side/"; done

rows=0
failed=0

# row TITLE STDOUT FILES... -- ARGS...
#   STDOUT: bytes (compared exactly), text (compared without "\r"), or none (not compared).
#   FILES: the files the command writes, compared byte for byte.
# A standard input file is given by the variable stdin (empty: none).
stdin=""
row() {
  local title=$1 kind=$2
  shift 2
  local files=()
  while [ "$1" != "--" ]; do
    files+=("$1")
    shift
  done
  shift
  local in=/dev/null
  local linux_code=0 windows_code=0
  if [ -n "$stdin" ]; then in=$stdin; fi
  (cd "$work/linux" && "$linux_tool" "$@" <"$in" >stdout 2>stderr) || linux_code=$?
  (cd "$work/windows" && "$wine" "$windows_tool" "$@" <"$in" >stdout 2>stderr) || windows_code=$?
  local problems=()
  if [ "$linux_code" != "$windows_code" ]; then
    problems+=("exit $linux_code on Linux, $windows_code on Windows")
  fi
  case $kind in
    bytes) cmp -s "$work/linux/stdout" "$work/windows/stdout" || problems+=("standard output differs") ;;
    text)
      tr -d '\r' <"$work/windows/stdout" >"$work/windows/stdout.lf"
      cmp -s "$work/linux/stdout" "$work/windows/stdout.lf" || problems+=("standard output differs")
      ;;
  esac
  local f
  for f in "${files[@]}"; do
    if [ ! -f "$work/linux/$f" ]; then
      problems+=("$f not written on Linux")
    elif [ ! -f "$work/windows/$f" ]; then
      problems+=("$f not written on Windows")
    elif ! cmp -s "$work/linux/$f" "$work/windows/$f"; then
      problems+=("$f differs")
    fi
  done
  rows=$((rows + 1))
  if [ ${#problems[@]} -eq 0 ]; then
    local what="exit $linux_code"
    if [ ${#files[@]} -gt 0 ]; then what+=", ${files[*]} identical"; fi
    printf '  same   %-34s %s\n' "$title" "$what"
  else
    failed=$((failed + 1))
    printf '  DIFFER %-34s %s\n' "$title" "$(IFS=';'; echo "${problems[*]}")"
    sed 's/^/           Linux stderr: /' "$work/linux/stderr"
    tr -d '\r' <"$work/windows/stderr" | sed 's/^/           Windows stderr: /'
  fi
}

echo "== kv5tool on Linux and kv5tool.exe under wine"
row "syx to a file" text v25.syx -- syx image.bin --type 3 --channel 2 --polyphony 0x63 -o v25.syx
row "syx safe mode" text safe.syx -- syx image.bin --type 4 --mode safe --modwheel 9 -o safe.syx
row "syx to standard output" bytes -- syx image.bin --type 2 --tempo-index 5 -o -
row "unsyx to a file" text back.bin -- unsyx v25.syx -o back.bin
stdin="$work/linux/v25.syx"
row "unsyx from standard input" bytes -- unsyx - -o -
stdin=""
row "preset random" text random.kv5 -- preset random --seed 7 -o random.kv5
row "preset factory" text factory.kv5 -- preset factory --type 4 --index 5 -o factory.kv5
row "preset show" text -- preset show factory.kv5
row "map from-image" text v25.kv5_map -- map from-image back.bin --type 3 -o v25.kv5_map
row "map show, unknown codes" text -- map show v25.kv5_map --type 3
row "map show of an image" text -- map show mapped.bin --type 3
row "map from-image, then show" text mapped.kv5_map -- map from-image mapped.bin --type 3 -o mapped.kv5_map
row "map show of a map file" text -- map show mapped.kv5_map --type 3
row "say, names and codes" text -- say hello world
row "say, decimal codes" text -- say --codes --decimal "good morning, 42 times"
row "say, text outside ASCII" text -- say "café crème"
row "file name outside ASCII" text "grün.kv5" -- preset random --seed 3 -o "grün.kv5"
row "--help" text -- --help
row "syx --help" text -- syx --help
row "no command" text -- 
row "unknown command" text -- bogus
row "syx without an output" text -- syx image.bin
row "preset factory, index too big" text -- preset factory --type 4 --index 32
row "missing input file" text -- unsyx missing.syx -o never.bin
row "missing rules file" text -- say --rules missing.txt hello
row "not a stream" text -- unsyx image.bin -o never.bin
row "ports, an unknown MIDI system" text -- ports --midi-api bogus
row "send without devices" text -- send factory.kv5 --port "KV5 MIDI 1"

# WinMM is always there on Windows, and wine gives it no devices here: "ports" says so and
# ends as on Linux when a MIDI system has no devices (exit 0). The Linux build has no MIDI
# system on this machine, so this row is the Windows program's alone.
rows=$((rows + 1))
ports_code=0
ports_out=$(cd "$work/windows" && "$wine" "$windows_tool" ports 2>/dev/null | tr -d '\r') ||
  ports_code=$?
ports_expected=$'MIDI API: winmm\nInputs: none\nOutputs: none'
if [ "$ports_code" = 0 ] && [ "$ports_out" = "$ports_expected" ]; then
  printf '  same   %-34s %s\n' "ports without devices" "Windows alone: exit 0, none listed"
else
  printf '  DIFFER %-34s %s\n' "ports without devices" "Windows alone: exit $ports_code, output:"
  printf '%s\n' "$ports_out" | sed 's/^/    /'
  failed=$((failed + 1))
fi

echo "== kv5tool rows: $rows, differing: $failed"
[ "$failed" -eq 0 ]
