#!/usr/bin/env bash
# The competition soak: N unattended competition downloads (default 500)
# with kestrix-cli, STATIONS of them at a time (default 4), all saving into
# one competition folder. Each download picks a demo instrument
# (kestrix-sim on a pseudo-terminal, a family that does competition
# downloads), a piece of a real flight and a fault of the wire, or none.
#
# Afterwards every download is judged: saved (exit code 0, its IGC and KML
# files in the folder, kestrix-cli --verify finds both valid, every B record
# of the instrument's flight in the IGC file) or failed as a faulted
# transfer may (exit code 1, a message, no file of its pilot in the folder).
# No file may change once written, no two downloads may share a file unless
# they are the same pilot's same flight (the second is "already processed"),
# and no temporary file may be left. Prints the figures; exits 1 when a
# flight was lost or anything else is wrong.
#
#   tools/soak.sh [N] [STATIONS]
#   SOAK_SEED=n     replay a run (its seed is printed first); one download
#                   of it again: SOAK_ONLY=i (with the same N)
#   BUILD_DIR=dir   the build to use (default build/)
#   SOAK_KEEP=1     keep the work folder (a failed soak always keeps it)
#   SOAK_FAULTS=0   no faults (every download must be saved)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
downloads=${1:-500}
stations=${2:-4}
bin=${BUILD_DIR:-$here/build}
sim=$bin/tools/sim/kestrix-sim
cli=$bin/src/app/kestrix-cli
flights=${SOAK_FLIGHTS:-$here/../shared/testdata/igc}
seed=${SOAK_SEED:-$(( $(date +%s) % 100000 ))}
only=${SOAK_ONLY:-}

for program in "$sim" "$cli"; do
  if [ ! -x "$program" ]; then
    echo "soak.sh: $program is not built (tools/build.sh)" >&2
    exit 2
  fi
done
case "$downloads$stations" in
  *[!0-9]*) echo "usage: tools/soak.sh [N] [STATIONS]" >&2; exit 2 ;;
esac
[ "$stations" -ge 1 ] || stations=1

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrix-soak-XXXXXX")
comp=$work/competition
mkdir -p "$comp" "$work/flights" "$work/runs" "$work/config" "$work/data"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
station_pids=()
cleanup() {
  for pid in "${station_pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${SOAK_KEEP:-}" ] || [ -n "${keep_failed:-}" ]; then
    echo "soak.sh: the work folder is kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "soak: seed $seed (SOAK_SEED=$seed $0 $downloads $stations replays it), $downloads downloads, $stations stations"

# The instruments: kestrix-sim's name and options | the /GPS value and what
# the family's job needs besides | the columns of a B record the instrument
# keeps as the file has them (the validity is not kept: a saved fix is
# valid; some keep no pressure altitude or only to a metre or so, the
# Magellan's one altitude is the barometric one where the fix has no GNSS
# altitude, the XC Trainer's logs round positions) | what its protocol
# cannot tell, so that a flight saved short for that reason, and only with
# that fault, is counted as such and not as lost:
#   S  a silence is the only end of a track: a stall past the limit ends it
#      there (the flight is the part before the stall)
#   B  a block that fails its check is left out, and said so
#   U  a sentence that lost its "$" is not seen (one fix missing)
#   C  the data carries no check: a changed byte changes one fix
#   L  a last line that lost its end is not there (a transfer short of its
#      announced count ends at the silence)
families=(
  "flytec|/GPS=IQCOMPEO /TRACK=0|1-24,26-35|S"
  "garmin|/GPS=GARMIN|1-24,31-35|"
  "mlr|/GPS=MLR /TRACK=0|1-24,31-35|"
  "logit|/GPS=LOGIT /TRACK=0|1-24,31-35|"
  "graviter|/GPS=GRAVITER|1-24,31-35|"
  "magellan|/GPS=MAGELLAN|1-24|SU"
  "xctrainer --topnav --push-after 0.6|/GPS=TOPNAV /TRACK=0|1-7,31-35|B"
  "xctrainer --push-after 0.6|/GPS=XCTRAINER /TRACK=0|1-7,31-35|B"
  "xctrainer --mxp --push-after 0.6|/GPS=XCT_MXP /TRACK=0|1-7,26-35|SL"
  "flymaster|/GPS=FLYMASTER /TRACK=0|1-24,31-35|"
  "iqbasic|/GPS=IQBASIC /TRACK=0|1-24,26-35|S"
  "digifly|/GPS=DIGIFLYAIR /TRACK=0|1-24,26-35|"
  "digifly --leonardo|/GPS=LEONARDO /TRACK=0|1-24,26-35|"
  "dsx --first-number 0|/GPS=DSX /TRACK=0|1-24,26-35|"
  "mtk|/GPS=MTK|1-24,31-35|"
  "ascent|/GPS=ASCENT /TRACK=0|1-24,31-35|C"
)

# The choices' random numbers: a generator of our own, started from the
# seed and the download's number, so a replay makes the same choices
# whatever the stations' order.
rnd_state=1
rnd_start() { rnd_state=$(( (seed * 1000003 + $1 * 7919 + 12345) % 2147483648 )); rnd; rnd; }
rnd() {  # sets r to the next number in 0..32767
  rnd_state=$(( (rnd_state * 1103515245 + 12345) % 2147483648 ))
  r=$(( rnd_state / 65536 ))
}

choose() {  # choose I: sets family, flight, fault, pilot for download I
  local i=$1 r
  rnd_start "$i"
  rnd; family=${families[$(( r % ${#families[@]} ))]}
  rnd; flight=$(( r % flight_count ))
  local fixes=${flight_fixes[$flight]}
  local bytes=$(( fixes * 36 ))
  rnd; local kind=$(( r % 100 ))
  rnd; local pos=$(( r % (bytes + 200) + 1 ))
  rnd; local tpos=$(( r % (bytes + 1) + 1 ))
  rnd; local n=$r
  if [ "${SOAK_FAULTS:-1}" = 0 ] || [ $kind -lt 35 ]; then fault=""
  elif [ $kind -lt 47 ]; then fault="--drop-byte track:$tpos"
  elif [ $kind -lt 55 ]; then fault="--drop-byte $pos"
  elif [ $kind -lt 65 ]; then fault="--corrupt-byte track:$tpos"
  elif [ $kind -lt 70 ]; then fault="--corrupt-byte $pos"
  elif [ $kind -lt 78 ]; then fault="--bad-checksum $(( n % (fixes / 4 + 4) + 1 ))"
  elif [ $kind -lt 84 ]; then fault="--stall $(( n % 4 )).$(( n % 10 ))@track:$tpos"
  elif [ $kind -lt 92 ]; then fault="--hangup-after track:$tpos"
  else                        fault="--hangup-after $pos"
  fi
  # One download in twenty is another station's pilot again, with that
  # pilot's flight: its files must not replace the others'.
  pilot=$i
  rnd
  if [ $(( r % 20 )) -eq 0 ] && [ "$i" -ge "$stations" ]; then
    rnd
    pilot=$(( i - 1 - r % stations ))
    local keep_family=$family keep_fault=$fault
    rnd_start "$pilot"
    rnd
    rnd; flight=$(( r % flight_count ))
    family=$keep_family
    fault=$keep_fault
  fi
}

# The flights: pieces of the real ones (their headers, a run of B records
# from 60 to 400 fixes and the G records an instrument signs with), made
# once from the seed.
make_flights() {
  local n=0 src
  local r
  rnd_start 0
  for src in "$flights"/*.igc; do
    [ -r "$src" ] || continue
    for _ in 1 2 3; do
      local total len start out=$work/flights/$n.igc
      total=$(grep -c '^B' "$src")
      rnd; len=$(( 60 + r % 340 ))
      [ "$len" -lt "$total" ] || len=$total
      rnd; start=$(( r % (total - len + 1) ))
      awk -v s="$start" -v l="$len" '
        { sub(/\r$/, "") }
        /^B/ { b++; if (b > s && b <= s + l) print; next }
        /^G/ { g = g $0 "\n"; next }
        b == 0 && /^[AHI]/ { print }
        END { printf "%s", g }' "$src" >"$out"
      flight_fixes[$n]=$len
      n=$(( n + 1 ))
    done
  done
  flight_count=$n
}
declare -a flight_fixes
make_flights
if [ "$flight_count" -eq 0 ]; then
  echo "soak.sh: no flights in $flights" >&2
  exit 2
fi

# Waits up to 10 s for the device the instrument prints.
device_of() {
  for _ in $(seq 200); do
    if [ -s "$1" ]; then
      head -n 1 "$1"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# One download; its record is runs/I.rec: number, pilot, family, flight,
# fault, exit code, and after a save the files' names and hashes.
one_download() {
  local i=$1 dir=$work/runs/$1
  mkdir -p "$dir"
  choose "$i"
  local simspec=${family%%|*} rest=${family#*|}
  local job=${rest%%|*}
  # shellcheck disable=SC2086
  "$sim" $simspec --igc "$work/flights/$flight.igc" $fault >"$dir/sim.out" 2>"$dir/sim.err" &
  local sim_pid=$!
  local device code
  if ! device=$(device_of "$dir/sim.out"); then
    code=sim
  else
    # shellcheck disable=SC2086
    # NOCHECK: the speed filter would take out fixes the check looks for.
    timeout 600 "$cli" $job "/PORT=$device" /COMP_LOG=IGC "/COMP_DIR=$comp" "/PILOT=Pilot$pilot" \
      "/COMPID=$pilot" "/CIVLID=$(( 50000 + pilot ))" /NOCHECK /EXIT </dev/null >"$dir/cli.out" 2>"$dir/cli.err"
    code=$?
  fi
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  {
    printf 'download=%s\npilot=%s\nfamily=%s\nflight=%s\nfault=%s\ncode=%s\ncols=%s\n' \
      "$i" "$pilot" "$simspec" "$flight" "$fault" "$code" "$(cut -d'|' -f2 <<<"$rest")"
    printf 'limits=%s\n' "$(cut -d'|' -f3 <<<"$rest")"
    # The files it says it saved (the path, then "File saved"), as they
    # stood when it ended.
    local f
    # (Another thread's status line may come between the two.)
    awk -v comp="$comp/" 'index($0, comp) == 1 { path = $0; next }
                          /^File saved/ && path != "" { print substr(path, length(comp) + 1); path = "" }' \
      "$dir/cli.err" |
      while IFS= read -r f; do
        printf 'file=%s %s\n' "$( [ -e "$comp/$f" ] && sha256sum <"$comp/$f" | cut -c1-64 || echo missing)" "$f"
      done
  } >"$dir/rec.tmp"
  mv "$dir/rec.tmp" "$dir/rec"
}

station() {  # station S: downloads S, S+STATIONS, ...
  local i
  for (( i = $1; i < downloads; i += stations )); do
    if [ -n "$only" ] && [ "$i" != "$only" ]; then continue; fi
    one_download "$i"
  done
}

start=$(date +%s)
for (( s = 0; s < stations; ++s )); do
  station "$s" &
  station_pids+=($!)
done
wait "${station_pids[@]}"
station_pids=()
elapsed=$(( $(date +%s) - start ))

# The judgement.
saved=0 failed=0 lost=0 overwritten=0 wrong=0 faulted=0 again=0 survived=0 already=0 short=0 rescued=0
notes=$work/notes.txt
: >"$notes"
declare -A claimed_by
problems=$work/problems.txt
: >"$problems"
problem() { echo "$*" >>"$problems"; }

for rec in "$work"/runs/*/rec; do
  [ -e "$rec" ] || continue
  dir=${rec%/rec}
  download= pilot= family= flight= fault= code= cols= limits=
  files=()
  while IFS= read -r line; do
    case "$line" in
      file=*) files+=("${line#file=}") ;;
      *=*) printf -v "${line%%=*}" '%s' "${line#*=}" ;;
    esac
  done <"$rec"
  [ -n "$fault" ] && faulted=$(( faulted + 1 ))
  [ "$pilot" != "$download" ] && again=$(( again + 1 ))
  what="download $download ($family, flight $flight, ${fault:-no fault}; SOAK_SEED=$seed SOAK_ONLY=$download)"
  key=".$(( 50000 + pilot )).$pilot"
  igc= kml=
  for f in "${files[@]}"; do
    name=${f#* }
    case "$name" in
      *"$key.igc") igc=$comp/$name ;;
      *"$key.kml") kml=$comp/$name ;;
      *) problem "WRONG: $what: saved $name, which is not its pilot's"; wrong=$(( wrong + 1 )) ;;
    esac
    if [ -n "${claimed_by[$name]:-}" ]; then
      problem "OVERWRITTEN: $name was saved by download ${claimed_by[$name]} and again by $what"
      overwritten=$(( overwritten + 1 ))
    fi
    claimed_by[$name]=$download
    # A file is written once: at the end it holds what its save left.
    if [ ! -e "$comp/$name" ] || [ "$(sha256sum <"$comp/$name" | cut -c1-64)" != "${f%% *}" ]; then
      problem "OVERWRITTEN: $name changed after $what saved it"
      overwritten=$(( overwritten + 1 ))
    fi
  done
  case "$code" in
    0)
      if [ "${#files[@]}" -eq 0 ] && [ "$pilot" != "$download" ]; then
        # The same pilot's flight, saved by another station in the same
        # second under the same name: "already processed" (to the
        # controlling program), and the flight must be in that file.
        igc=$(find "$comp" -maxdepth 1 -name "*$key.igc" | head -n 1)
        if [ -n "$igc" ] && [ -z "$(comm -23 <(grep '^B' "$work/flights/$flight.igc" | cut -c"$cols" | sort -u) \
                                        <(tr -d '\r' <"$igc" | grep '^B' | cut -c"$cols" | sort -u))" ]; then
          already=$(( already + 1 ))
          saved=$(( saved + 1 ))
          continue
        fi
      fi
      if [ "${#files[@]}" -ne 2 ] || [ -z "$igc" ] || [ -z "$kml" ] || [ ! -e "$igc" ] || [ ! -e "$kml" ]; then
        problem "LOST: $what: exit code 0 but it did not save its IGC and KML files: $(tr '\n' ' ' <"$rec")"
        lost=$(( lost + 1 ))
        continue
      fi
      # Every B record of the instrument's flight, in the columns the
      # instrument keeps.
      tr -d '\r' <"$igc" | grep '^B' | cut -c"$cols" >"$dir/saved.keys"
      grep '^B' "$work/flights/$flight.igc" | cut -c"$cols" >"$dir/flight.keys"
      missing=$(comm -23 <(sort -u "$dir/flight.keys") <(sort -u "$dir/saved.keys") | wc -l)
      if [ "$missing" -ne 0 ]; then
        # Short for a reason its protocol cannot tell, and with that fault?
        kept=$(wc -l <"$dir/saved.keys")
        prefix=no
        head -n "$kept" "$dir/flight.keys" | cmp -s - "$dir/saved.keys" && prefix=yes
        why=
        case "$fault" in
          --stall*) [[ $limits == *S* && $prefix == yes ]] && why="a silence ended the track at the stall" ;;
          --drop-byte*|--corrupt-byte*)
            if [[ $limits == *B* ]] && grep -q "block(s) ignored" "$dir/cli.err"; then
              why="the spoilt block was left out, and said so"
            elif [[ $limits == *U* && $missing -eq 1 ]]; then
              why="a sentence that lost its start was not seen"
            elif [[ $limits == *C* && $missing -eq 1 && $fault == --corrupt-byte* ]]; then
              why="the changed byte changed one fix (the protocol has no check)"
            elif [[ $limits == *L* && $missing -eq 1 && $prefix == yes ]]; then
              why="the last line lost its end"
            fi ;;
        esac
        if [ -z "$why" ]; then
          problem "LOST: $what: $missing B records of the flight are not in ${igc##*/}"
          lost=$(( lost + 1 ))
          continue
        fi
        echo "SHORT: $what: $missing of $(wc -l <"$dir/flight.keys") fixes missing: $why" >>"$notes"
        short=$(( short + 1 ))
      fi
      if ! "$cli" --verify "$igc" "$kml" >"$dir/verify.out" 2>&1; then
        problem "LOST: $what: --verify: $(tr '\n' ' ' <"$dir/verify.out")"
        lost=$(( lost + 1 ))
        continue
      fi
      saved=$(( saved + 1 ))
      [ -n "$fault" ] && survived=$(( survived + 1 ))
      ;;
    1)
      if [ ! -s "$dir/cli.err" ]; then
        problem "WRONG: $what: exit code 1 without a message"
        wrong=$(( wrong + 1 ))
      elif [ -z "$fault" ]; then
        problem "WRONG: $what: failed without a fault: $(tail -n 3 "$dir/cli.err" | tr '\n' ' ')"
        wrong=$(( wrong + 1 ))
      elif [ "${#files[@]}" -ne 0 ]; then
        problem "WRONG: $what: failed, yet it says it saved ${files[*]}"
        wrong=$(( wrong + 1 ))
      else
        failed=$(( failed + 1 ))
        # A flight that had come down whole is kept where it says.
        kept=$(sed -n 's/^Flight kept in //p' "$dir/cli.err" | head -n 1)
        if [ -n "$kept" ]; then
          if [ -s "$kept" ]; then
            rescued=$(( rescued + 1 ))
          else
            problem "LOST: $what: says \"Flight kept in $kept\", which is not there"
            lost=$(( lost + 1 ))
          fi
        fi
      fi
      ;;
    sim)
      problem "WRONG: $what: the instrument did not start: $(head -c 300 "$dir/sim.err" | tr '\n' ' ')"
      wrong=$(( wrong + 1 ))
      ;;
    *)
      problem "LOST: $what: exit code $code: $(tail -n 3 "$dir/cli.err" | tr '\n' ' ')"
      lost=$(( lost + 1 ))
      ;;
  esac
done

judged=$(find "$work/runs" -name rec | wc -l)
expected=$downloads
[ -n "$only" ] && expected=1
if [ "$judged" -ne "$expected" ]; then
  problem "WRONG: $(( expected - judged )) downloads left no record"
  wrong=$(( wrong + expected - judged ))
fi
# Every file in the folder is a flight some download says it saved.
while IFS= read -r name; do
  case "$name" in .kestrix-*) continue ;; esac
  if [ -z "${claimed_by[$name]:-}" ]; then
    problem "WRONG: $name is in the competition folder, but no download says it saved it"
    wrong=$(( wrong + 1 ))
  fi
done < <(ls -A "$comp")
temporaries=$(find "$comp" -name '.kestrix-*' | wc -l)

echo "soak: $judged downloads in ${elapsed} s ($faulted with a fault, $again a flight downloaded again)"
echo "  saved:              $saved ($survived of them despite a fault, $already already there)"
echo "  saved short as its protocol allows: $short"
echo "  failed as expected: $failed ($rescued of them kept in the rescue folder)"
echo "  flights lost:       $lost"
echo "  files overwritten:  $overwritten"
echo "  temporaries left:   $temporaries"
echo "  other problems:     $wrong"
if [ -s "$notes" ]; then
  echo "saved short (what the protocol cannot tell):"
  sed 's/^/  /' "$notes"
fi
if [ -s "$problems" ]; then
  echo "problems:"
  sed 's/^/  /' "$problems"
fi
if [ "$lost" -ne 0 ] || [ "$overwritten" -ne 0 ] || [ "$temporaries" -ne 0 ] || [ "$wrong" -ne 0 ]; then
  echo "soak: FAILED (seed $seed)"
  keep_failed=1
  exit 1
fi
echo "soak: passed (seed $seed)"
