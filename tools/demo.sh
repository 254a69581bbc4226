#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Kestrix and runs its main job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-packages.sh"
"$here/tools/build.sh"
"$here/build/src/app/kestrix-cli" --version
