#!/usr/bin/env bash
# bench-home.sh BUILD_DIR [RUNS]: time from start to the painted home view of
# the program, against a minimal Win32 window program, in the same prefix and
# run (home_view_bench measures each start until the tiles' green shows on the
# screen); prints both medians and their ratio. Warm prefix: one unmeasured
# start of each first; then the two alternate, so that the machine's load
# weighs on both alike. Goal: within 1.5 x the minimal window, under 1 s.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-home.sh BUILD_DIR [RUNS]}")
runs=${2:-10}

source "$repo/scripts/bench-lib.sh"
bench_build "$build" home "" Quorvan home_view_bench minimal_window

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
trap wine_session_stop EXIT
# No catalogue mirror and no reports leave the machine.
export QUORVAN_MIRRORS="http://127.0.0.1:9/catalog.ini" QUORVAN_REPORT_URL="http://127.0.0.1:9/count"

probe="$build/bench/home_view_bench.exe"
program=$(winepath -w "$build/Quorvan.exe")
minimal=$(winepath -w "$build/bench/minimal_window.exe")
one_run() {
  local ms
  ms=$(wine "$probe" "$1" 1 2>/dev/null | tr -d '\r' | cut -d' ' -f1)
  [ -n "$ms" ] || { echo "bench-home: no painted window from $1" >&2; exit 1; }
  echo "$ms"
}
one_run "$program" >/dev/null
one_run "$minimal" >/dev/null

ours=() ref=()
for _ in $(seq "$runs"); do
  ours+=("$(one_run "$program")")
  ref+=("$(one_run "$minimal")")
done
awk -v o="$(bench_median "${ours[@]}")" -v ob="$(bench_fastest "${ours[@]}")" -v r="$(bench_median "${ref[@]}")" \
  -v rb="$(bench_fastest "${ref[@]}")" -v n="$runs" 'BEGIN {
  printf "runs            %d each, alternating, start to painted window\n", n
  printf "home view       median %7.1f ms, fastest %7.1f ms\n", o, ob
  printf "minimal window  median %7.1f ms, fastest %7.1f ms\n", r, rb
  printf "ratio           %.2f (goal: at most 1.5, and under 1000 ms)\n", o / r
}'
