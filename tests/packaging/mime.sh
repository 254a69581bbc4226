#!/usr/bin/env bash
# The IGC file type is well-formed and, once in a MIME database, names .igc
# files and IGC files that lost their extension, but not other text. Every
# type the desktop entry opens is known, and the files the program itself
# writes (KML, GPX, IGC) are of the types the entry lists.
# usage: mime.sh PACKAGING_DIR KESTRIX_CLI SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/lib.sh"
dir=$1
cli=$2
source_dir=$3
need xmllint libxml2-utils
need update-mime-database shared-mime-info

mime=$dir/io.kestrix.Kestrix.mime.xml
entry=$dir/io.kestrix.Kestrix.desktop
system_mime=/usr/share/mime

xmllint --noout "$mime" || fail "$mime is not well-formed XML"
xmllint --noout "$dir/io.kestrix.Kestrix.svg" || fail "the icon is not well-formed XML"

# A database of our type alone, where a package's trigger would build it.
db=$scratch/share/mime
mkdir -p "$db/packages"
cp "$mime" "$db/packages/io.kestrix.Kestrix.xml"
# The database goes where XDG_DATA_DIRS points, so the tool has no notice
# to give; anything it says is a fault of the file.
report=$(XDG_DATA_DIRS=$scratch/share:/usr/share XDG_DATA_HOME=$scratch/home update-mime-database "$db" 2>&1)
status=$?
[ -n "$report" ] && printf '%s\n' "$report"
if [ "$status" -ne 0 ] || [ -n "$report" ]; then
  fail "update-mime-database does not take $mime cleanly"
fi
grep -qx '[0-9]*:application/x-igc:\*\.igc' "$db/globs2" || fail "the database built from $mime has no *.igc glob for application/x-igc"

# The types the entry opens: ours, or shared-mime-info's (KML and GPX).
[ -d "$system_mime" ] || fail "$system_mime is missing; install the Debian package shared-mime-info"
for type in $(desktop_value MimeType "$entry" | tr ';' ' '); do
  if [ -f "$db/$type.xml" ]; then
    [ -f "$system_mime/$type.xml" ] && echo "note: shared-mime-info defines $type now; our definition may go"
  elif [ ! -f "$system_mime/$type.xml" ]; then
    fail "MimeType $type is neither defined in $mime nor known to shared-mime-info"
  fi
done

# What a file manager decides for real files. gio (libglib2.0-bin) asks the
# database as desktops do; without it the checks above must do.
if ! command -v gio >/dev/null 2>&1; then
  echo "note: gio is missing (Debian package libglib2.0-bin): files are not typed against the database"
  finish
  exit
fi
content_type() {
  XDG_DATA_DIRS=$scratch/share:/usr/share XDG_DATA_HOME=$scratch/home \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
igc=$source_dir/tests/data/kml/small_flight.igc
cp "$igc" "$scratch/flight.igc"
cp "$igc" "$scratch/FLIGHT.IGC"
cp "$igc" "$scratch/flight-without-extension"
# The date header of older recorders, without DATE: and the flight number.
sed 's/^HFDTEDATE:\([0-9]*\),[0-9]*/HFDTE\1/' "$igc" > "$scratch/old-date-header"
head -c 300 "$igc" | tr -d '\r' | sed 's/^HFDTE/HFXXX/' > "$scratch/no-date-header"
printf 'A shopping list\nHFDTE is not a date\n' > "$scratch/shopping"
"$cli" --convert "$igc" "$scratch/flight.kml" >/dev/null || fail "kestrix-cli --convert cannot write KML"
"$cli" --convert "$igc" "$scratch/flight.gpx" >/dev/null || fail "kestrix-cli --convert cannot write GPX"
types=";$(desktop_value MimeType "$entry")"
while read -r file expected; do
  actual=$(content_type "$scratch/$file")
  if [ "$expected" = "entry" ]; then
    [[ "$types" == *";$actual;"* ]] || fail "$file is $actual, which the desktop entry does not open"
  else
    [ "$actual" = "$expected" ] || fail "$file is $actual, expected $expected"
  fi
done <<'CASES'
flight.igc application/x-igc
FLIGHT.IGC application/x-igc
flight-without-extension application/x-igc
old-date-header application/x-igc
no-date-header text/plain
shopping text/plain
flight.kml entry
flight.gpx entry
CASES

finish
