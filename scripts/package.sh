#!/usr/bin/env bash
# Builds the release preset and the Debian package of it (build-release/package/*.deb).
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cpack --config build-release/CPackConfig.cmake -B build-release/package
ls -1 build-release/package/*.deb
