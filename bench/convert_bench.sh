#!/usr/bin/env bash
# Times kestrix-cli --convert against gpsbabel as whole processes, taking
# turns run by run so both meet the same machine state: IGC to GPX and GPX
# to IGC of one long flight. Prints both medians and the ratio; with
# hyperfine installed its report follows for the same commands.
#
#   bench/convert_bench.sh [FLIGHT.igc]     (RUNS=n, BUILD_DIR=dir)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cli=$build/src/app/kestrix-cli
flight=${1:-$here/../shared/testdata/igc/freeflight-xcontest-465.33.igc}
runs=${RUNS:-21}

fail() { echo "convert_bench.sh: $*" >&2; exit 2; }
[ -x "$cli" ] || fail "no $cli (build first: tools/build.sh)"
[ -r "$flight" ] || fail "cannot read $flight"
command -v gpsbabel >/dev/null || fail "gpsbabel is not installed (tools/install-packages.sh)"
"$cli" --formats | grep -q '^gpx ' || fail "kestrix-cli has no GPX format yet (kestrix-cli --formats)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# One GPX input for both programs' GPX to IGC run, written by neither of them
# in the timed loop.
gpsbabel -t -i igc -f "$flight" -o gpx -F "$tmp/input.gpx"

now_ns() { date +%s%N; }

# median of the numbers on standard input
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench NAME KESTRIX_COMMAND GPSBABEL_COMMAND
bench() {
  local name=$1 ours=$2 theirs=$3 i t0 t1
  : > "$tmp/ours.ns"
  : > "$tmp/theirs.ns"
  # A first run of each warms the page cache; it is not counted.
  eval "$ours" >/dev/null 2>&1 || fail "$name: kestrix-cli failed: $ours"
  eval "$theirs" >/dev/null 2>&1 || fail "$name: gpsbabel failed: $theirs"
  for ((i = 0; i < runs; i++)); do
    t0=$(now_ns); eval "$ours" >/dev/null 2>&1; t1=$(now_ns); echo $((t1 - t0)) >> "$tmp/ours.ns"
    t0=$(now_ns); eval "$theirs" >/dev/null 2>&1; t1=$(now_ns); echo $((t1 - t0)) >> "$tmp/theirs.ns"
  done
  local m_ours m_theirs
  m_ours=$(median < "$tmp/ours.ns")
  m_theirs=$(median < "$tmp/theirs.ns")
  awk -v n="$name" -v a="$m_ours" -v b="$m_theirs" -v r="$runs" 'BEGIN {
    printf "%-11s kestrix-cli median %8.2f ms   gpsbabel median %8.2f ms   ratio %6.1fx   (%d runs each, alternating)\n",
           n, a / 1e6, b / 1e6, b / a, r }'
  if command -v hyperfine >/dev/null; then
    hyperfine --warmup 2 --runs "$runs" -N "$ours" "$theirs" 2>/dev/null ||
      hyperfine --warmup 2 --runs "$runs" "$ours" "$theirs"
  fi
}

q() { printf '%q' "$1"; }
echo "flight: $flight ($(grep -c '^B' "$flight") fixes)"
bench "IGC to GPX" "$(q "$cli") --convert $(q "$flight") $(q "$tmp/ours.gpx") --overwrite" \
  "gpsbabel -t -i igc -f $(q "$flight") -o gpx -F $(q "$tmp/theirs.gpx")"
bench "GPX to IGC" "$(q "$cli") --convert $(q "$tmp/input.gpx") $(q "$tmp/ours.igc") --overwrite" \
  "gpsbabel -t -i gpx -f $(q "$tmp/input.gpx") -o igc -F $(q "$tmp/theirs.igc")"
