#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz preset's build for a fixed time each.
#
#   fuzz/run_fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 60; TARGETs are names such as mp4_reader_fuzzer (all of
# fuzz/*_fuzzer.cpp when none is given). Build first: cmake --preset fuzz &&
# cmake --build --preset fuzz.
#
# Each target runs in build/fuzz/runs/TARGET/ on a working corpus that starts as a copy
# of fuzz/corpus/TARGET/ (the committed seeds stay as they are) and, unless
# RR_FUZZ_FRESH=1, keeps what earlier runs found, so that long local runs build on each
# other. With RR_FUZZ_FROM_EMPTY=1 the working corpus starts empty instead, in
# build/fuzz/runs_empty/TARGET/, so that the run finds its own paths rather than the
# seeds' (as an outside fuzzer would). Any crash, leak, sanitizer finding, timeout (an
# input running over 10 s) or out-of-memory (over 2,048 MB resident, or one allocation
# over 512 MB) fails the target: the input is saved as crash-*, leak-*, timeout-* or
# oom-* in the run's artifacts/ folder and the script ends with status 1 after the
# others ran. RR_FUZZ_JOBS targets run at the same time (default 1). Extra libFuzzer options can
# be given in RR_FUZZ_OPTIONS.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
bin=build/fuzz/fuzz
from_empty=${RR_FUZZ_FROM_EMPTY:-0}
runs=build/fuzz/runs
if [ "$from_empty" = 1 ]; then
  runs=build/fuzz/runs_empty
fi
jobs=${RR_FUZZ_JOBS:-1}

run_one() {
  local target=$1
  local dir=$runs/$target
  if [ ! -x "$bin/$target" ]; then
    echo "$target: not built ($bin/$target)" >"$runs/$target.log"
    echo 1 >"$runs/$target.status"
    return
  fi
  if [ "${RR_FUZZ_FRESH:-0}" = 1 ]; then
    rm -rf "$dir"
  fi
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [ "$from_empty" != 1 ]; then
    cp -n fuzz/corpus/"$target"/* "$dir/corpus/" 2>/dev/null || true
  fi
  # shellcheck disable=SC2086
  if "$bin/$target" "$dir/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=512 -artifact_prefix="$dir/artifacts/" -print_final_stats=1 \
      ${RR_FUZZ_OPTIONS:-} >"$runs/$target.log" 2>&1; then
    echo 0 >"$runs/$target.status"
  else
    echo $? >"$runs/$target.status"
  fi
}

mkdir -p "$runs"
failed=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  if [ "$from_empty" = 1 ]; then
    echo "fuzzing $target for ${seconds} s from an empty corpus"
  else
    echo "fuzzing $target for ${seconds} s"
  fi
  rm -f "$runs/$target.status"
  run_one "$target" &
done
wait
for target in "${targets[@]}"; do
  if [ "$(cat "$runs/$target.status" 2>/dev/null)" = 0 ]; then
    runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$target.log")
    echo "$target: ${runs_done:-?} executions, no finding"
  else
    failed+=("$target")
    echo "$target: FAILED, the end of its log ($runs/$target.log):"
    tail -n 40 "$runs/$target.log"
    ls "$runs/$target/artifacts/" 2>/dev/null || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
