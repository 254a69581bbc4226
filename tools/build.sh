#!/usr/bin/env bash
# Configures and builds Kestrix. BUILD_DIR (default build) and BUILD_TYPE
# (default Release) may be set; SANITIZE=1 adds AddressSanitizer and
# UndefinedBehaviorSanitizer; KESTRIX_BENCH=OFF leaves the benchmarks out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$here/build}
build_type=${BUILD_TYPE:-Release}
sanitize=OFF
[ "${SANITIZE:-0}" = 1 ] && sanitize=ON
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DKESTRIX_SANITIZE="$sanitize" \
  -DKESTRIX_BENCH="${KESTRIX_BENCH:-ON}"
cmake --build "$build_dir" -j "$(nproc)"
