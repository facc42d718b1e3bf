#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer) and runs every one of them.
#   smoke     a few seconds per target, for CI
#   long      10^7 inputs per target, or FUZZ_SECONDS seconds per target
#             when that is set
#   coverage  source-based coverage (llvm-cov) of what the corpora reach
# Each target's corpus lives in build-fuzz/corpus/<target> and is kept from
# one run to the next, so a long run goes on where the last one stopped;
# delete the folder to start afresh. A target may also have seeds in
# fuzz/corpus/<target> (kept in the repository, only read): inputs that reach
# deep paths at once, which a short run would not find by itself. A crash
# leaves its input in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
case "$mode" in
  smoke) limits=(-runs=500000 -max_total_time=5) ;;
  long)
    if [[ -n ${FUZZ_SECONDS:-} ]]; then
      limits=(-max_total_time="$FUZZ_SECONDS")
    else
      limits=(-runs=10000000)
    fi
    ;;
  coverage) limits=(-runs=0) ;;
  *) echo "usage: fuzz/run.sh [smoke|long|coverage]" >&2; exit 2 ;;
esac

build=build-fuzz
cmake_flags=()
if [[ $mode == coverage ]]; then
  build=build-fuzz-coverage
  cmake_flags=(-DFUZZ_COVERAGE=ON)
fi
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${cmake_flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p build-fuzz/corpus build-fuzz/crashes

for target in "$build"/*_fuzz; do
  name=$(basename "$target")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  if [[ -d fuzz/corpus/$name ]]; then seeds=(fuzz/corpus/"$name"); fi
  log=$build/$name.log
  echo "fuzzing $name (${limits[*]})"
  if ! LLVM_PROFILE_FILE="$build/$name.profraw" \
    "$target" "${limits[@]}" -max_len=2048 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/crashes/"$name"- "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$name found a fault; its input is in build-fuzz/crashes/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done

if [[ $mode == coverage ]]; then
  for target in "$build"/*_fuzz; do
    name=$(basename "$target")
    llvm-profdata merge -sparse "$build/$name.profraw" -o "$build/$name.profdata"
    echo "==== $name: the functions it reaches"
    llvm-cov report -show-functions "$target" -instr-profile="$build/$name.profdata" \
      src/*/*.cpp tools/*/*.cpp |
      awk '/^Name/ && !shown { print; shown = 1 } NF == 10 && $1 != "TOTAL" && $2 ~ /^[0-9]+$/ && $2 != $3 { print }'
  done
fi
