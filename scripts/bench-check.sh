#!/usr/bin/env bash
# bench-check.sh BUILD_DIR [RUNS]: time from the install tile to the
# environment check's Next enabled, on the desktop fixture machine with the
# loopback catalogue mirror, against a probe that does the same WMI queries
# and catalogue GET with no window; prints both medians and their ratio.
# Each run is a fresh process on a fresh copy of the machine (a first check
# every time); program and probe runs alternate, so that the machine's load
# weighs on both alike. Not a test: nothing is judged.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-check.sh BUILD_DIR [RUNS]}")
runs=${2:-7}

source "$repo/scripts/bench-lib.sh"
bench_build "$build" check "" Quorvan check_bench check_probe

source "$repo/scripts/wine-session.sh"
source "$repo/scripts/mirror-session.sh"
cleanup() {
  mirror_stop
  wine_session_stop
}
trap cleanup EXIT
wine_session_start "$build/wineprefix"
unset QUORVAN_MIRRORS
mirror_start "$build/bench-check-mirror" >/dev/null
url="http://127.0.0.1:$(cat "$build/bench-check-mirror/port")/catalog.ini"
export QUORVAN_MIRRORS=$url QUORVAN_REPORT_URL="http://127.0.0.1:9/count"

fixture="$repo/tests/fixtures/machines/bios-mbr-desktop"
machine="$build/bench-check-machine"
program=$(winepath -w "$build/Quorvan.exe")
export QUORVAN_MACHINE="$machine/machine.json"

one_program_run() {
  rm -rf "$machine"
  cp -r "$fixture" "$machine"
  wine "$build/bench/check_bench.exe" "$program" 2>/dev/null | tr -d '\r'
}
one_probe_run() {
  wine "$build/bench/check_probe.exe" "$url" 2>/dev/null | tr -d '\r'
}

# Warm prefix: one unmeasured run of each.
one_program_run >/dev/null
one_probe_run >/dev/null
ours=() ref=()
for _ in $(seq "$runs"); do
  ours+=("$(one_program_run)")
  ref+=("$(one_probe_run)")
done
rm -rf "$machine"
for t in "${ours[@]}" "${ref[@]}"; do
  [ -n "$t" ] || { echo "bench-check: a run failed" >&2; exit 1; }
done
awk -v o="$(bench_median "${ours[@]}")" -v ob="$(bench_fastest "${ours[@]}")" -v r="$(bench_median "${ref[@]}")" \
  -v rb="$(bench_fastest "${ref[@]}")" -v n="$runs" 'BEGIN {
  printf "runs            %d each, alternating\n", n
  printf "install to Next median %7.1f ms, fastest %7.1f ms\n", o, ob
  printf "probe           median %7.1f ms, fastest %7.1f ms (WMI queries and catalogue GET)\n", r, rb
  printf "ratio           %.2f\n", o / r
}'
