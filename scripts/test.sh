#!/usr/bin/env bash
# Sets the machine up, builds everything and runs the whole test suite under Wine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${QUORVAN_BUILD_DIR:-$repo/build}")

deps=$("$repo/scripts/setup.sh" | tail -n 1)
"$repo/scripts/configure.sh" "$build" "$deps"
cmake --build "$build" -j "$(nproc)"

source "$repo/scripts/wine-session.sh"
trap wine_session_stop EXIT
wine_session_start "$build/wineprefix"

cd "$build"
# Wine 8 now and then crashes a process while it exits, after its tests have
# passed; a failed test is run again before it counts.
ctest -j "$(nproc)" --output-on-failure --timeout 600 --repeat until-pass:3 "$@"
