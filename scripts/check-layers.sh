#!/usr/bin/env bash
# Keeps the layers honest: a file of the model layer (kv5model) or of the MIDI backends
# (kv5platform) includes nothing of the window: no Qt header, and from kv5edit/ui/ and
# kv5edit/widgets/ only what is model itself there (the keyboard's model, the notice queue,
# the font choice). Which layer a file belongs to is read from the target_sources() blocks
# of its folder's CMakeLists.txt, where the build takes it from.
# Usage: scripts/check-layers.sh [source root, default: the repository]. Exit 1 on a breach.
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# Every model and backend file, as "folder/file" relative to kv5edit/.
model=$(for cmake in kv5edit/*/CMakeLists.txt; do
  folder=$(basename "$(dirname "$cmake")")
  awk -v folder="$folder" '
    /target_sources\((kv5model|kv5platform)[ \t]/ { inside = 1 }
    inside {
      line = $0
      sub(/#.*/, "", line)
      gsub(/target_sources\((kv5model|kv5platform)|PRIVATE|PUBLIC|\)/, " ", line)
      n = split(line, words, /[ \t]+/)
      for (i = 1; i <= n; i++) if (words[i] ~ /\.(h|cpp)$/) print folder "/" words[i]
      if ($0 ~ /\)/) inside = 0
    }' "$cmake"
done)

status=0
checked=0
for file in $model; do
  path="kv5edit/$file"
  [ -f "$path" ] || continue
  checked=$((checked + 1))
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    included=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"$hit")
    case "$included" in
      Q*) ;;
      ui/* | widgets/*)
        # A model header that happens to live beside the window is fine.
        if grep -qxF "$included" <<<"$model"; then
          continue
        fi
        ;;
    esac
    echo "$path:$hit: a model or backend file includes the window's layer" >&2
    status=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*(<Q|"ui/|"widgets/)' "$path" || true)
done

if [ "$checked" -eq 0 ]; then
  echo "check-layers: no model or backend file found under $root/kv5edit" >&2
  exit 1
fi
if [ "$status" -eq 0 ]; then
  echo "check-layers: $checked model and backend files include nothing of the window"
fi
exit $status
