#!/usr/bin/env bash
# bench-home.sh BUILD_DIR [RUNS]: time from start to the painted home view of
# the program, against a minimal Win32 window program, in the same prefix and
# run (home_view_bench measures each start until the tiles' green shows on the
# screen); prints both medians and their ratio. Warm prefix: one unmeasured
# start of each first. Goal: within 1.5 x the minimal window, under 1 s.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-home.sh BUILD_DIR [RUNS]}")
runs=${2:-10}

cmake --build "$build" --target Quorvan home_view_bench minimal_window >"$build/bench-home-build.log" 2>&1 ||
  { cat "$build/bench-home-build.log" >&2; exit 1; }

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
trap wine_session_stop EXIT
# No catalogue mirror and no reports leave the machine.
export QUORVAN_MIRRORS="http://127.0.0.1:9/catalog.ini" QUORVAN_REPORT_URL="http://127.0.0.1:9/count"

probe="$build/bench/home_view_bench.exe"
program=$(winepath -w "$build/Quorvan.exe")
minimal=$(winepath -w "$build/bench/minimal_window.exe")
wine "$probe" "$program" 1 >/dev/null 2>&1
wine "$probe" "$minimal" 1 >/dev/null 2>&1

read -r ours ours_best < <(wine "$probe" "$program" "$runs" 2>/dev/null | tr -d '\r')
read -r ref ref_best < <(wine "$probe" "$minimal" "$runs" 2>/dev/null | tr -d '\r')
awk -v o="$ours" -v ob="$ours_best" -v r="$ref" -v rb="$ref_best" -v n="$runs" 'BEGIN {
  printf "runs            %d each, start to painted window\n", n
  printf "home view       median %7.1f ms, fastest %7.1f ms\n", o, ob
  printf "minimal window  median %7.1f ms, fastest %7.1f ms\n", r, rb
  printf "ratio           %.2f (goal: at most 1.5, and under 1000 ms)\n", o / r
}'
