#!/usr/bin/env bash
# Configures and builds one preset (default: debug), or only the named targets of it.
# Usage: scripts/build.sh [preset] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-debug}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DKV5_WERROR=ON); fi
cmake --preset "$preset" "${extra[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
