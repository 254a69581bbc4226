#!/usr/bin/env bash
# Installs the Debian packages Kestrix needs to build, run and test.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev libcurl4-openssl-dev
  # the desktop program, its tests on a virtual screen and the checks of its
  # desktop entry and metadata
  qt6-base-dev xvfb xauth desktop-file-utils appstream
  groff-base  # the manual page's check
  # independent referees of the tests
  libgeographiclib-dev gpsbabel libxml2-utils
  # a local FTP server (with TLS) and a plain TCP client for the network tests
  python3-pyftpdlib python3-openssl socat
  # the fuzzers: clang and libFuzzer's runtime (only a recommendation of clang)
  clang libclang-rt-14-dev
  # the side-by-side timing of bench/convert_bench.sh
  hyperfine
  # a decimal-comma locale, so the tests show number texts ignore the locale
  locales
)
if [ "$(id -u)" -ne 0 ]; then
  echo "install-packages.sh: run as root (it calls apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
# Node.js and npm for the airspace tests' referees (an OpenAir parser and a
# polyline decoder, installed with npm ci under the build tree). A machine
# that has them already (from another source, whose nodejs bundles npm and
# conflicts with Debian's npm) keeps them.
if ! command -v npm >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends nodejs npm
fi
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen
fi
