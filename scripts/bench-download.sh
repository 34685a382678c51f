#!/usr/bin/env bash
# bench-download.sh [BUILD_DIR]: downloads 1 GiB from the loopback test server
# through the download engine (dlengine_bench.exe under Wine) and with the curl
# command line, alternating, into the same folder (tmpfs when there is one), and
# prints both throughputs (median of the runs), their ratio and the CPU seconds
# per GiB that the engine's process and the Wine server spent.
# Not a test: nothing is judged. QUORVAN_BENCH_RUNS sets the runs (3).
set -euo pipefail
trap 'echo "bench-download: failed at line $LINENO" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${QUORVAN_BUILD_DIR:-$repo/build}}")
runs=${QUORVAN_BENCH_RUNS:-3}
size=$((1 << 30))
bench_exe=$build/tests/dlengine_bench.exe

[ -f "$bench_exe" ] || cmake --build "$build" --target dlengine_bench >&2
command -v curl >/dev/null || { echo "bench-download: curl is not installed" >&2; exit 1; }

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  dest=$(mktemp -d /dev/shm/dlbench-XXXXXX)
else
  dest=$(mktemp -d)
fi
control=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    touch "$control/stop"
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$dest" "$control"
  [ -n "${_wine_session_prefix:-}" ] && wine_session_stop
}
trap cleanup EXIT

# The server ends on its own when the control folder's alive file goes stale.
touch "$control/alive"
( while [ -d "$control" ]; do touch "$control/alive" 2>/dev/null || exit 0; sleep 1; done ) &
python3 "$repo/tests/dlengine/dlserver.py" --no-tls --control-dir "$control" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -qx ready "$control/facts.txt" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^http=//p' "$control/facts.txt")
[ -n "$port" ] || { echo "bench-download: the test server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/data/$size"

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix" >/dev/null 2>&1
wineserver_pid=""
for p in $(pgrep wineserver || true); do
  if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$build/wineprefix"; then
    wineserver_pid=$p
  fi
done
ticks() { [ -n "$wineserver_pid" ] && awk '{print $14 + $15}' "/proc/$wineserver_pid/stat" || echo 0; }
hz=$(getconf CLK_TCK)

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The server must not be the limit: curl into nothing first.
null_bps=$(curl -s -o /dev/null -w '%{speed_download}' "$url")

curl_bps=() engine_bps=() engine_cpu=() server_cpu=()
windest="Z:${dest//\//\\}"
for i in $(seq "$runs"); do
  bps=$(curl -s -o "$dest/curl.bin" -w '%{speed_download}' "$url")
  rm -f "$dest/curl.bin"
  curl_bps+=("$bps")

  t0=$(ticks)
  out=$(wine "$bench_exe" "$url" "$windest" engine.bin | tr -d '\r')
  t1=$(ticks)
  rm -f "$dest/engine.bin"
  bytes=$(sed -n 's/^bytes=//p' <<<"$out")
  secs=$(sed -n 's/^seconds=//p' <<<"$out")
  cpu=$(sed -n 's/^cpu=//p' <<<"$out")
  [ "$bytes" = "$size" ] || { echo "bench-download: the engine fetched ${bytes:-nothing}" >&2; exit 1; }
  engine_bps+=("$(awk -v b="$bytes" -v s="$secs" 'BEGIN {printf "%.0f", b / s}')")
  engine_cpu+=("$cpu")
  server_cpu+=("$(awk -v t=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "%.2f", t / hz}')")
  echo "run $i: curl $(awk -v b="$bps" 'BEGIN {printf "%.0f", b / 1048576}') MiB/s," \
       "engine $(awk -v b="${engine_bps[-1]}" 'BEGIN {printf "%.0f", b / 1048576}') MiB/s" \
       "(CPU ${cpu} s, Wine server ${server_cpu[-1]} s)"
done

c=$(printf '%s\n' "${curl_bps[@]}" | median)
e=$(printf '%s\n' "${engine_bps[@]}" | median)
ec=$(printf '%s\n' "${engine_cpu[@]}" | median)
sc=$(printf '%s\n' "${server_cpu[@]}" | median)
awk -v n="$null_bps" -v c="$c" -v e="$e" -v ec="$ec" -v sc="$sc" -v runs="$runs" -v dest="$dest" 'BEGIN {
  m = 1048576
  printf "1 GiB over loopback into %s, median of %d runs\n", dest, runs
  printf "  server headroom (curl to /dev/null): %8.0f MiB/s\n", n / m
  printf "  curl command line:                   %8.0f MiB/s\n", c / m
  printf "  download engine under Wine:          %8.0f MiB/s\n", e / m
  printf "  ratio engine / curl:                 %8.2f\n", e / c
  printf "  engine process CPU per GiB:          %8.2f s\n", ec
  printf "  Wine server CPU per GiB:             %8.2f s\n", sc
  if (n < 1.5 * c || n < 1.5 * e)
    printf "  (little server headroom: the machine is busy, the figures are not reliable)\n"
}'
