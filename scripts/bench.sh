#!/usr/bin/env bash
# Builds the normal configuration and runs every benchmark; each prints its
# figures as ratios against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset normal >/dev/null
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
for bench in build/bench/*/*_bench; do
  printf '\n==== %s ====\n' "$(basename "$bench")"
  "$bench"
done
