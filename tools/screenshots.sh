#!/usr/bin/env bash
# Photographs the desktop program on a virtual screen (Xvfb): the main
# window in each view with a real flight, its dialogs and a message box, as
# PNG files in the folder given (default build/screenshots). Run after
# tools/build.sh; needs xvfb-run (Debian's xvfb package).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$here/build}
out=$(realpath -m "${1:-$build_dir/screenshots}")
mkdir -p "$out"
KESTRIX_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x900x24" \
  "$build_dir/tests/tests_ui_qt" --gtest_filter='*Screenshots*'
ls "$out"
