#!/usr/bin/env bash
# configure.sh BUILD_DIR DEPS_PREFIX: configures the cross build (once; later runs reuse it).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$1 deps=$2
if [ -f "$build/build.ninja" ] && grep -qx "QUORVAN_DEPS_PREFIX:PATH=$deps" "$build/CMakeCache.txt" 2>/dev/null; then
  exit 0
fi
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-i686-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVAN_DEPS_PREFIX="$deps"
