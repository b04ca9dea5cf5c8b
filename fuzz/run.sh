#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, the libraries instrumented for coverage) and
# runs every fuzz target for a set time, all at once, each in one process.
#
#   fuzz/run.sh [seconds per target, default 600] [target...]
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_WORK_DIR (default
# $FUZZ_BUILD_DIR/fuzz-work: the growing corpora, findings and logs).
# A finding (crash, failed check, leak, timeout) is saved as
# $FUZZ_WORK_DIR/<target>/finding-*; the script then exits with 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(text_scanner schema_file data_file number_from_text headline
           search_term table_file csv_file)
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
work=${FUZZ_WORK_DIR:-$build/fuzz-work}

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DGOPHERTAB_FUZZ=ON -DGOPHERTAB_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus"
  (
    "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -dict="fuzz/dict/$t.dict" -artifact_prefix="$work/$t/finding-" \
      "$work/$t/corpus" "fuzz/corpus/$t" >"$work/$t/log" 2>&1
  ) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FINDING; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" |
         grep -o '[0-9]*$' || echo '?')
  echo "$t: $result, $runs executions (log: $work/$t/log)"
done
exit $status
