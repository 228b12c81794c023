#!/usr/bin/env bash
# Long fuzzing runs: every target (or the ones named) for SECONDS each (default 600).
# Usage: scripts/fuzz.sh [SECONDS] [target...]   Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
bash scripts/setup.sh
bash scripts/build.sh fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find build-fuzz/bin -maxdepth 1 -name 'fuzz_*' -type f -executable -printf '%f\n' | sort)
fi
mkdir -p build-fuzz/findings
for t in "${targets[@]}"; do
  corpus=$(find build-fuzz/tests -type d -name "$t-corpus" | head -n 1)
  echo "== $t for ${seconds}s (corpus: ${corpus:-none})"
  build-fuzz/bin/"$t" -max_total_time="$seconds" -artifact_prefix=build-fuzz/findings/"$t"- ${corpus:+"$corpus"}
done
