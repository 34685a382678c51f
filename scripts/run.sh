#!/usr/bin/env bash
# Sets the machine up, builds the program and starts it under Wine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${QUORVAN_BUILD_DIR:-$repo/build}")

deps=$("$repo/scripts/setup.sh" | tail -n 1)
"$repo/scripts/configure.sh" "$build" "$deps"
cmake --build "$build" -j "$(nproc)" --target Quorvan simctl

# The program runs on a simulated machine: a fixture machine copied afresh
# into the build tree, so the fixture itself never changes.
machine="$build/run-machine"
rm -rf "$machine"
cp -r "$repo/tests/fixtures/machines/${QUORVAN_RUN_MACHINE:-with-usb-stick}" "$machine"
export QUORVAN_MACHINE="$machine/machine.json"
# Usage reports go to loopback, not to the counting service.
export QUORVAN_REPORT_URL="${QUORVAN_REPORT_URL:-http://127.0.0.1:9/count}"

source "$repo/scripts/wine-session.sh"
source "$repo/scripts/mirror-session.sh"
wine_session_start "$build/run-prefix"
trap 'wine "$build/simctl.exe" unbind-all || true; mirror_stop; wine_session_stop' EXIT
mirror_start "$build/mirror"
wine "$build/Quorvan.exe" "$@"
