#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate, and the files that refer
# to one another agree: the entry's icon is the icon installed, the metadata
# launches this entry under the same id and offers the same file types.
# usage: desktop_entry.sh PACKAGING_DIR
set -uo pipefail
. "$(dirname "$0")/lib.sh"
dir=$1
need desktop-file-validate desktop-file-utils
need xmllint libxml2-utils

entry=$dir/io.kestrix.Kestrix.desktop
metainfo=$dir/io.kestrix.Kestrix.metainfo.xml

# Hints are advice; errors and warnings make menus drop or misfile the entry.
report=$(desktop-file-validate "$entry" 2>&1)
status=$?
[ -n "$report" ] && printf '%s\n' "$report"
if [ "$status" -ne 0 ] || grep -qiE ': (error|warning):' <<<"$report"; then
  fail "desktop-file-validate refuses $entry"
fi

# Menus file an entry under its main category; hints do not insist on one.
main_categories=" AudioVideo Audio Video Development Education Game Graphics Network Office Science Settings System Utility "
main=0
for category in $(desktop_value Categories "$entry" | tr ';' ' '); do
  [[ $main_categories == *" $category "* ]] && main=$((main + 1))
done
[ "$main" -ge 1 ] || fail "Categories holds no main category (AudioVideo, Development, Utility ...), so menus cannot file the entry"

icon=$(desktop_value Icon "$entry")
[ -f "$dir/$icon.svg" ] || fail "Icon=$icon names no icon file in $dir (expected $icon.svg)"

id=$(basename "$entry" .desktop)
[ "$(xmllint --xpath 'string(/component/id)' "$metainfo")" = "$id" ] ||
  fail "the metainfo's <id> is not the desktop entry's id $id"
[ "$(xmllint --xpath 'string(/component/launchable[@type="desktop-id"])' "$metainfo")" = "$id.desktop" ] ||
  fail "the metainfo does not launch $id.desktop"
[ "$(xmllint --xpath 'string(/component/icon[@type="stock"])' "$metainfo")" = "$icon" ] ||
  fail "the metainfo's stock icon is not the entry's Icon=$icon"

# A software centre reads the file types from the metadata, a file manager
# from the entry: the two lists must be one.
entry_types=$(desktop_value MimeType "$entry" | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_types=$(xmllint --xpath '/component/provides/mediatype/text()' "$metainfo" 2>/dev/null | sort)
[ -n "$entry_types" ] || fail "the entry lists no MimeType"
[ "$entry_types" = "$metainfo_types" ] ||
  fail "MimeType of the entry ($(tr '\n' ' ' <<<"$entry_types")) differs from the metainfo's mediatypes ($(tr '\n' ' ' <<<"$metainfo_types"))"

# The program opens the file it is given: the entry must pass one.
exec_line=$(desktop_value Exec "$entry")
grep -qE '(^| )%[fFuU]( |$)' <<<"$exec_line" ||
  fail "Exec=$exec_line passes no file, so opening a track from a file manager starts an empty window"
[ "$(desktop_value Terminal "$entry")" = "false" ] || fail "the desktop program must not start in a terminal"

finish
