#!/usr/bin/env bash
# The manual page formats without a groff warning, names the version being
# built, and documents every option, form and GPS type that
# kestrix-cli --help lists, so the two cannot drift apart unnoticed.
# usage: man_page.sh PACKAGING_DIR KESTRIX_CLI PROJECT_VERSION
set -uo pipefail
. "$(dirname "$0")/lib.sh"
dir=$1
cli=$2
version=$3
need groff groff-base

page=$dir/kestrix-cli.1

report=$(groff -man -ww -z "$page" 2>&1)
status=$?
[ -n "$report" ] && printf '%s\n' "$report"
if [ "$status" -ne 0 ] || [ -n "$report" ]; then
  fail "groff warns about $page"
fi

th=$(grep -m1 '^\.TH ' "$page")
[[ "$th" == *"\"Kestrix $version\""* ]] || fail "the page's title line names no 'Kestrix $version': $th"

if ! help=$("$cli" --help); then
  fail "kestrix-cli --help fails"
  finish
fi

# The page as a reader sees it: one paragraph a line (no wrapping; the page
# turns hyphenation off), plain ASCII, no bold or underline.
text=$(groff -man -Tascii -rLL=2000n -P-c -P-b -P-o -P-u "$page" 2>/dev/null)

# Slash options (/KML_LOG, /NOCHECK ...) and double-dash forms (--convert ...).
options=$(grep -oE '(^|[ [(])(/[A-Z][A-Z0-9_]*|--[a-z][a-z-]*)' <<<"$help" | sed 's/^[ [(]//' | sort -u)
count=$(wc -l <<<"$options")
[ "$count" -ge 40 ] || fail "found only $count options in kestrix-cli --help; has the help text changed its form?"
for option in $options; do
  # Whole: /COM must be there itself, not only inside /COMPID.
  grep -qE -- "(^|[^A-Za-z0-9_-])$option([^A-Za-z0-9_-]|\$)" <<<"$text" || fail "$option of kestrix-cli --help is not in $page"
done

# The GPS types: the first word of each line of that block of the help.
gps_types=$(sed -n '/^GPS types:/,/^$/{/^  [A-Z]/s/^  \([A-Z_0-9]*\).*/\1/p}' <<<"$help")
[ -n "$gps_types" ] || fail "no GPS types found in kestrix-cli --help"
for type in $gps_types; do
  grep -qE "^ +$type( |\$)" <<<"$text" || fail "GPS type $type of kestrix-cli --help is not in $page"
done

# The sections a reader looks for.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
  grep -qx "$section" <<<"$text" || fail "$page has no section $section"
done

finish
