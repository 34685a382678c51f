#!/usr/bin/env bash
# Sets the machine up, builds the program and starts it under Wine.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${QUORVAN_BUILD_DIR:-$repo/build}")

deps=$("$repo/scripts/setup.sh" | tail -n 1)
"$repo/scripts/configure.sh" "$build" "$deps"
cmake --build "$build" -j "$(nproc)" --target Quorvan

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/run-prefix"
trap wine_session_stop EXIT
wine "$build/Quorvan.exe" "$@"
