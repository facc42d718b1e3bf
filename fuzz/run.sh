#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded number of
# inputs: "smoke" for a short check, "long" for a real session.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
case "$mode" in
  smoke) runs=20000 ;;
  long) runs=2000000 ;;
  *) echo "usage: fuzz/run.sh [smoke|long]" >&2; exit 2 ;;
esac

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)"
mkdir -p build-fuzz/corpus
for target in build-fuzz/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name"
  echo "fuzzing $name for $runs inputs"
  "$target" -runs="$runs" -max_len=2048 -print_final_stats=0 "build-fuzz/corpus/$name" 2>&1 | tail -n 2
done
