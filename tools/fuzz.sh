#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS]: builds the libFuzzer targets of tests/fuzz with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer) in their own build
# folder and runs every target for SECONDS (default 60), each input with a
# time-out and a memory limit. New crashes, hangs and sanitizer reports are
# kept as files under <build>/fuzz-findings/<target>/; the script prints the
# seconds fuzzed and the findings of each target and exits 1 when any
# target found something.
#
# FUZZ_BUILD_DIR   build folder (default build-fuzz)
# FUZZ_TARGETS     the targets to run, blank-separated (default: all)
# FUZZ_PARALLEL    how many targets run at once (default 2)
# FUZZ_BUILD_JOBS  compile jobs (default: the number of processors)
# FUZZ_TIMEOUT     seconds one input may take (default 10)
# FUZZ_RSS_MB      memory one target may use, in MB (default 2048)
#
# tools/fuzz.sh --capture records the device targets' seeds anew from the
# demo instruments into tests/fuzz/corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
case "$build" in /*) ;; *) build=$here/$build ;; esac
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_FUZZ=ON \
  -DKESTRIX_TESTS=OFF -DKESTRIX_BENCH=OFF -DKESTRIX_DESKTOP=OFF >/dev/null

if [ "${1:-}" = "--capture" ]; then
  cmake --build "$build" -j "$jobs" --target kestrix_fuzz_capture
  # The leaks of the job threads the capture aborts are no finding here.
  ASAN_OPTIONS=detect_leaks=0 "$build/tests/fuzz/kestrix_fuzz_capture" "$here/tests/fuzz/corpus" \
    "$here/tests/data/igc/plain_logbook.igc"
  exit 0
fi

seconds=${1:-60}
case "$seconds" in '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac
cmake --build "$build" -j "$jobs" --target kestrix_fuzzers

targets=${FUZZ_TARGETS:-}
if [ -z "$targets" ]; then
  targets=$(cd "$here/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||' | tr '\n' ' ')
fi
findings=$build/fuzz-findings
work=$build/fuzz-corpus
logs=$build/fuzz-logs
mkdir -p "$findings" "$work" "$logs"

# One target: its seeds stay untouched in tests/fuzz/corpus; what the run
# adds goes to its working corpus in the build folder.
run_target() {
  local t=$1 seeds=$here/tests/fuzz/corpus/$1
  mkdir -p "$findings/$t" "$work/$t" "$seeds"
  local start end status=0
  start=$(date +%s)
  "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -print_final_stats=1 -artifact_prefix="$findings/$t/" \
    "$work/$t" "$seeds" >"$logs/$t.log" 2>&1 || status=$?
  end=$(date +%s)
  local runs found
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  found=$(find "$findings/$t" -type f -newer "$logs/$t.start" 2>/dev/null | wc -l)
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  echo "$t: $((end - start)) s fuzzed, ${runs:-0} inputs, $found found$([ "$status" -ne 0 ] && echo " (exit $status, see $logs/$t.log)")"
  [ "$found" -eq 0 ]
}

failed=0
pids=()
names=()
summary=$logs/summary
: >"$summary"
parallel=${FUZZ_PARALLEL:-2}
for t in $targets; do
  if [ ! -x "$build/tests/fuzz/${t}_fuzz" ]; then
    echo "fuzz.sh: no target $t" >&2
    exit 2
  fi
  touch "$logs/$t.start"
  (run_target "$t" >>"$summary") &
  pids+=($!)
  names+=("$t")
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.5; done
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done
sort "$summary"
total=$(wc -l <"$summary")
bad=$(grep -vc ' 0 found$' "$summary" || true)
echo "fuzz.sh: $total targets, $seconds s each, $bad with findings (kept in $findings)"
exit "$failed"
