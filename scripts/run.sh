#!/usr/bin/env bash
# Sets the machine up, builds the program and starts it under Wine.
# Ends with the program's exit code (3: the machine model was refused).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${QUORVAN_BUILD_DIR:-$repo/build}")

source "$repo/scripts/wine-session.sh"
source "$repo/scripts/mirror-session.sh"
# Set before anything starts, so that whatever did start is stopped again,
# however the run ends.
session_up=""
cleanup() {
  local code=$?
  if [ -n "$session_up" ]; then
    wine "$build/simctl.exe" unbind-all >/dev/null 2>&1 || true
  fi
  mirror_stop
  wine_session_stop
  exit "$code"
}
trap cleanup EXIT

fail() { echo "run: $*" >&2; exit 1; }

deps=$("$repo/scripts/setup.sh" | tail -n 1) || fail "setting the machine up failed (scripts/setup.sh)"
"$repo/scripts/configure.sh" "$build" "$deps" || fail "configuring the build in $build failed"
cmake --build "$build" -j "$(nproc)" --target Quorvan simctl volcrypt || fail "building the program failed"

# The program runs on a simulated machine: a fixture machine copied afresh
# into the build tree, so the fixture itself never changes.
fixture="$repo/tests/fixtures/machines/${QUORVAN_RUN_MACHINE:-with-usb-stick}"
[ -f "$fixture/machine.json" ] || fail "no machine model $fixture/machine.json (QUORVAN_RUN_MACHINE)"
machine="$build/run-machine"
rm -rf "$machine"
cp -r "$fixture" "$machine"
export QUORVAN_MACHINE="$machine/machine.json"
# Usage reports go to loopback, not to the counting service.
export QUORVAN_REPORT_URL="${QUORVAN_REPORT_URL:-http://127.0.0.1:9/count}"

wine_session_start "$build/run-prefix" || fail "the Wine session for $build/run-prefix did not start"
session_up=1
# The drive-protection popup runs the system's volume-encryption tool from the
# Windows folder: the stand-in goes there.
"$repo/scripts/place-in-prefix" "$build/run-prefix" "$build/manage-bde.exe" system32/manage-bde.exe ||
  fail "the volume-encryption stand-in could not be placed into $build/run-prefix"
mirror_start "$build/mirror" || fail "the catalogue mirror did not start"
code=0
wine "$build/Quorvan.exe" "$@" || code=$?
if [ "$code" -ne 0 ]; then
  echo "run: the program ended with code $code" >&2
fi
exit "$code"
