#!/usr/bin/env bash
# Sets up a fresh Debian machine (as root), builds Kestrix and runs its main
# job: a competition download from the demo instrument, as a competition's
# controlling program would start it, with the notify messages printed as
# they would reach that program and the competition files it leaves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -eq 0 ]; then
  "$here/tools/install-packages.sh"
else
  echo "demo.sh: not root, so the packages are not installed (tools/install-packages.sh)" >&2
fi
"$here/tools/build.sh"

bin=${BUILD_DIR:-$here/build}
sim=$bin/tools/sim/kestrix-sim
listen=$bin/tools/listen/kestrix-listen
cli=$bin/src/app/kestrix-cli
out=$bin/demo-competition   # the competition folder; made anew for each run
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrix-demo-XXXXXX")
sim_pid=
listen_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "$listen_pid" ] && kill "$listen_pid" 2>/dev/null && wait "$listen_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for the first line of a file a background program writes.
first_line() {
  for _ in $(seq 100); do
    if [ -s "$1" ] && line=$(head -n 1 "$1") && [ -n "$line" ]; then
      printf '%s\n' "$line"
      return 0
    fi
    sleep 0.1
  done
  echo "demo.sh: no answer in $1" >&2
  return 1
}

rm -rf "$out"
mkdir -p "$out"
# The demo keeps its settings to itself.
export XDG_CONFIG_HOME=$work/config

echo
echo "== The demo instrument: a Compeo+ with one flight and Anna Berg's identity waypoints"
"$sim" flytec --igc "$here/demo/flight.igc" --compid 12 --civlid 1234 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
device=$(first_line "$work/sim.out")
echo "   on $device"

echo "== The controlling program listens for notify messages"
"$listen" "$work/notify.sock" --wait 60 >"$work/notify.txt" 2>"$work/listen.err" &
listen_pid=$!
socket=$(first_line "$work/notify.txt")

command=("$cli" /GPS=IQCOMPEO "/PORT=$device" /COMP_LOG=KML "/COMP_DIR=$out"
         "/COMP_FS=$here/demo/pilots.fsdb" "/NOTIFY=$socket" /TRACK=0 /EXIT)
echo "== Competition download:"
echo "   ${command[*]#"$bin/src/app/"}"
set +e
"${command[@]}" </dev/null 2>"$work/cli.err"
code=$?
set -e
wait "$listen_pid" 2>/dev/null || true
listen_pid=

echo
echo "== Notify messages (identifier text):"
tail -n +2 "$work/notify.txt" | sed 's/^/   /'
echo
echo "== Exit code: $code"
echo "== Files in the competition folder $out:"
(cd "$out" && ls -l)
if [ "$code" -ne 0 ]; then
  echo "== What kestrix-cli said:" >&2
  cat "$work/cli.err" >&2
  exit "$code"
fi

for kml in "$out"/*.kml; do
  set +e
  "$cli" "/CHKKML=$kml" </dev/null 2>/dev/null
  check=$?
  set -e
  if [ "$check" -eq 1 ]; then
    echo "== /CHKKML: the hash of $(basename "$kml") is valid (exit code 1)"
  else
    echo "== /CHKKML: the hash of $(basename "$kml") is NOT valid (exit code $check)" >&2
    exit 1
  fi
done
