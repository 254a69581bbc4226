# Shared by the packaging checks: failing with a reason, the programs they
# need, and the USB ids the packaging serves.

# The USB serial adapters of the instruments' download cables (opened as
# tty ports) and the Garmin receivers the program talks to over USB itself.
# Lower-case hex, as udev shows idVendor and idProduct.
# shellcheck disable=SC2034  # read by the scripts that source this file
SERIAL_ADAPTER_IDS=(0403:6001 0403:6015 067b:2303 10c4:ea60 1a86:7523)
# shellcheck disable=SC2034
GARMIN_USB_IDS=(091e:0003)

failures=0

# Records a failed check and goes on, so one run shows every fault.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the script with the verdict of the checks recorded so far.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# Stops at once when a program a check relies on is missing: a check that
# cannot run must not pass.
need() {
  local program=$1 package=$2
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "FAIL: $program is missing; install the Debian package $package (tools/install-packages.sh does)" >&2
    exit 1
  fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrix-packaging-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Prints the value of KEY in the [Desktop Entry] group of a desktop file.
desktop_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$2"
}
