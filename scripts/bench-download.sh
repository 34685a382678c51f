#!/usr/bin/env bash
# bench-download.sh [BUILD_DIR]: downloads 1 GiB from the loopback test server
# through the download engine (dlengine_bench.exe under Wine) and with the curl
# command line, alternating, into the same folder (tmpfs when there is one), and
# prints both throughputs (median of the runs), their ratio and the CPU seconds
# per GiB that the engine's process and the Wine server spent.
# Then, in the same runs, the engine downloads 2 MB that the server paces at
# 200,000 B/s in 20-byte writes, over plain HTTP and over TLS, and the script
# prints both times (median) and their ratio: a download that keeps the pace
# takes 10 s either way.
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
source "$repo/scripts/bench-lib.sh"

dest=$(bench_scratch dlbench)
cleanup() {
  bench_server_stop
  rm -rf "$dest"
  [ -n "${_wine_session_prefix:-}" ] && wine_session_stop
}
trap cleanup EXIT

bench_server_start
port=$(bench_server_fact http)
tls_port=$(bench_server_fact https)
ca=$(bench_server_fact ca)
[ -n "$port" ] && [ -n "$tls_port" ] || { echo "bench-download: the test server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/data/$size"
paced_size=2000000
paced_path="/data/$paced_size?rate=200000&write=20"
# The engine trusts the server's test CA through this variable.
export QUORVAN_DLENGINE_TEST_CAFILE="Z:${ca//\//\\}"

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix" >/dev/null 2>&1
wineserver_pid=""
for p in $(pgrep wineserver || true); do
  if tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "WINEPREFIX=$build/wineprefix"; then
    wineserver_pid=$p
  fi
done
ticks() { [ -n "$wineserver_pid" ] && awk '{print $14 + $15}' "/proc/$wineserver_pid/stat" || echo 0; }
hz=$(getconf CLK_TCK)

# The server must not be the limit: curl into nothing first.
null_bps=$(curl -s -o /dev/null -w '%{speed_download}' "$url")

curl_bps=() engine_bps=() engine_cpu=() server_cpu=()
paced_plain=() paced_tls=() paced_tls_first=()
windest="Z:${dest//\//\\}"

# Prints "SECONDS FIRST_BYTE_SECONDS" of one paced download by the engine.
paced_run() {
  local out bytes
  out=$(wine "$bench_exe" "$1" "$windest" paced.bin | tr -d '\r')
  rm -f "$dest/paced.bin"
  bytes=$(sed -n 's/^bytes=//p' <<<"$out")
  [ "$bytes" = "$paced_size" ] || { echo "bench-download: the paced download fetched ${bytes:-nothing}" >&2; return 1; }
  echo "$(sed -n 's/^seconds=//p' <<<"$out") $(sed -n 's/^first=//p' <<<"$out")"
}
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

  r=$(paced_run "http://127.0.0.1:$port$paced_path")
  read -r plain_s _ <<<"$r"
  r=$(paced_run "https://127.0.0.1:$tls_port$paced_path")
  read -r tls_s tls_first <<<"$r"
  paced_plain+=("$plain_s") paced_tls+=("$tls_s") paced_tls_first+=("$tls_first")
  awk -v i="$i" -v p="$plain_s" -v t="$tls_s" -v f="$tls_first" \
    'BEGIN {printf "run %d: paced 2 MB: plain HTTP %.2f s, TLS %.2f s (first byte after %.2f s)\n", i, p, t, f}'
done

c=$(bench_median "${curl_bps[@]}")
e=$(bench_median "${engine_bps[@]}")
ec=$(bench_median "${engine_cpu[@]}")
sc=$(bench_median "${server_cpu[@]}")
pp=$(bench_median "${paced_plain[@]}")
pt=$(bench_median "${paced_tls[@]}")
pf=$(bench_median "${paced_tls_first[@]}")
awk -v n="$null_bps" -v c="$c" -v e="$e" -v ec="$ec" -v sc="$sc" -v runs="$runs" -v dest="$dest" \
    -v pp="$pp" -v pt="$pt" -v pf="$pf" 'BEGIN {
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
  printf "2 MB paced at 200,000 B/s in 20-byte writes, engine, median of %d runs\n", runs
  printf "  plain HTTP:                          %8.2f s\n", pp
  printf "  TLS:                                 %8.2f s (first byte after %.2f s)\n", pt, pf
  printf "  ratio TLS / plain HTTP:              %8.2f\n", pt / pp
}'
