#!/usr/bin/env bash
# Configures and builds Kestrix. BUILD_DIR (default build) and BUILD_TYPE
# (default Release) may be set; SANITIZE=1 adds AddressSanitizer and
# UndefinedBehaviorSanitizer; KESTRIX_BENCH=OFF leaves the benchmarks out.
# SANITIZE=thread builds for ThreadSanitizer only what its run needs: the
# core, kestrix-cli and the test programs of the threaded parts
# (TSAN_TEST_FOLDERS, folders of tests/), without the desktop program and
# the benchmarks and the long tests; ctest in that folder runs them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$here/build}
build_type=${BUILD_TYPE:-Release}
sanitize=OFF
[ "${SANITIZE:-0}" = 1 ] && sanitize=ON
if [ "${SANITIZE:-0}" = thread ]; then
  folders=${TSAN_TEST_FOLDERS:-access;analysis;server}
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DKESTRIX_SANITIZE=thread \
    -DKESTRIX_BENCH=OFF -DKESTRIX_DESKTOP=OFF -DKESTRIX_TEST_FOLDERS="$folders" -DKESTRIX_LONG_TESTS=OFF
  targets=(kestrix-cli)
  IFS=';' read -ra names <<<"$folders"
  for f in "${names[@]}"; do targets+=("tests_$f"); done
  cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
  exit 0
fi
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DKESTRIX_SANITIZE="$sanitize" \
  -DKESTRIX_BENCH="${KESTRIX_BENCH:-ON}"
cmake --build "$build_dir" -j "$(nproc)"
