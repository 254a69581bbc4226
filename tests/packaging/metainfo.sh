#!/usr/bin/env bash
# The AppStream metadata passes appstreamcli without errors or warnings,
# its newest release is the version being built, and its <provides> hold the
# programs and, in the form software centres match against a plugged-in
# device, every USB id the program serves.
# usage: metainfo.sh PACKAGING_DIR PROJECT_VERSION
set -uo pipefail
. "$(dirname "$0")/lib.sh"
dir=$1
version=$2
need appstreamcli appstream
need xmllint libxml2-utils

metainfo=$dir/io.kestrix.Kestrix.metainfo.xml

# No network: screenshots and URLs are not fetched. Pedantic notes are
# style advice (the id's capitals are the reverse-DNS convention).
report=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)
status=$?
printf '%s\n' "$report"
if [ "$status" -ne 0 ] || grep -qE '^[EW]: ' <<<"$report"; then
  fail "appstreamcli finds errors or warnings in $metainfo"
fi

# Software centres show an app without one as of unknown age rating; this
# appstreamcli does not insist on it, newer ones do.
[ "$(xmllint --xpath 'string(/component/content_rating/@type)' "$metainfo")" = oars-1.1 ] ||
  fail "the metainfo has no OARS 1.1 content rating"

# Releases are listed newest first; a version bump must bring its entry.
newest=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$metainfo")
[ "$newest" = "$version" ] ||
  fail "the newest release of the metainfo is '$newest', the project is version $version"

binaries=$(xmllint --xpath '/component/provides/binary/text()' "$metainfo" 2>/dev/null | sort | tr '\n' ' ')
[ "$binaries" = "kestrix kestrix-cli " ] || fail "<binary> entries are '$binaries', expected kestrix and kestrix-cli"

# The kernel writes a modalias in capitals (usb:v0403p6001d0600dc00...), and
# the match is a plain glob on it: a lower-case id never matches.
expected=$(for id in "${SERIAL_ADAPTER_IDS[@]}" "${GARMIN_USB_IDS[@]}"; do
  v=${id%:*} p=${id#*:}
  echo "usb:v${v^^}p${p^^}d*"
done | sort)
actual=$(xmllint --xpath '/component/provides/modalias/text()' "$metainfo" 2>/dev/null | sort)
[ "$actual" = "$expected" ] ||
  fail "the modaliases differ from the ids served:$(diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/\n  &/p' | tr -d '\n')"

finish
