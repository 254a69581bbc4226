#!/usr/bin/env bash
# Installs the build as a Debian package does (prefix /usr, staged under
# DESTDIR) and checks that exactly the expected files land where Debian
# looks for them, as the files of the source tree, with the right modes,
# and that the installed programs run from there.
# usage: install.sh CMAKE BUILD_DIR CONFIG PACKAGING_DIR with-desktop-program|without-desktop-program
set -uo pipefail
. "$(dirname "$0")/lib.sh"
cmake=$1
build=$2
config=$3
dir=$4
desktop=$5

stage=$scratch/stage
if ! DESTDIR=$stage "$cmake" --install "$build" --config "$config" --prefix /usr >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install fails"
  finish
fi

# Installed file, and the source it must be (empty for a program).
expected="usr/bin/kestrix-cli|
usr/bin/kestrix-sim|
usr/bin/kestrix-listen|
usr/share/applications/io.kestrix.Kestrix.desktop|io.kestrix.Kestrix.desktop
usr/share/metainfo/io.kestrix.Kestrix.metainfo.xml|io.kestrix.Kestrix.metainfo.xml
usr/share/icons/hicolor/scalable/apps/io.kestrix.Kestrix.svg|io.kestrix.Kestrix.svg
usr/share/mime/packages/io.kestrix.Kestrix.xml|io.kestrix.Kestrix.mime.xml
usr/lib/udev/rules.d/70-kestrix.rules|70-kestrix.rules
usr/share/man/man1/kestrix-cli.1|kestrix-cli.1"
if [ "$desktop" = with-desktop-program ]; then
  expected+=$'\n'"usr/bin/kestrix|"
fi

while IFS='|' read -r path source; do
  file=$stage/$path
  if [ ! -f "$file" ]; then
    fail "$path is not installed"
    continue
  fi
  mode=$(stat -c %a "$file")
  if [ -z "$source" ]; then
    [ "$mode" = 755 ] || fail "$path has mode $mode, expected 755"
  else
    [ "$mode" = 644 ] || fail "$path has mode $mode, expected 644"
    cmp -s "$file" "$dir/$source" || fail "$path is not $source of the source tree"
  fi
done <<<"$expected"

# Nothing else: a test program or a static library in the package is a
# fault too, and so is a file in a folder Debian does not read.
unexpected=$(comm -13 <(cut -d'|' -f1 <<<"$expected" | sort) <(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort))
[ -z "$unexpected" ] || fail "installed besides the expected files: $(tr '\n' ' ' <<<"$unexpected")"

# The programs run from where they are installed, away from the build tree.
version=$("$stage/usr/bin/kestrix-cli" --version 2>&1) || fail "the installed kestrix-cli --version fails: $version"
[[ "$version" == "kestrix-cli "* ]] || fail "the installed kestrix-cli --version prints '$version'"
for program in kestrix-sim kestrix-listen; do
  "$stage/usr/bin/$program" --help >/dev/null 2>&1 || fail "the installed $program --help fails"
done

finish
