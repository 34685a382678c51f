#!/usr/bin/env bash
# bench-dlpage.sh [BUILD_DIR]: one 1 GiB image from the loopback test server
# through the download page's sequence under Wine (download_page_bench: the
# engine into the data folder, the move to the download folder, the size and
# MD5 checks, polled as the page polls, once a second), and the same file
# with curl followed by md5sum, in the same run. Prints both times and their
# ratio. Not a test: nothing is judged. The files go to tmpfs when there is one.
set -euo pipefail
trap 'echo "bench-dlpage: failed at line $LINENO" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${QUORVAN_BUILD_DIR:-$repo/build}}")
size=$((1 << 30))
exe=$build/bench/download_page_bench.exe
engine=$build/dlengine/xldl.dll

cmake --build "$build" --target download_page_bench >&2
command -v curl >/dev/null || { echo "bench-dlpage: curl is not installed" >&2; exit 1; }
source "$repo/scripts/bench-lib.sh"

dest=$(bench_scratch dlpage-bench)
cleanup() {
  bench_server_stop
  rm -rf "$dest"
  [ -n "${_wine_session_prefix:-}" ] && wine_session_stop
}
trap cleanup EXIT

bench_server_start
port=$(bench_server_fact http)
[ -n "$port" ] || { echo "bench-dlpage: the test server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/data/$size/image.iso"

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix" >/dev/null 2>&1

# The reference: curl into a file, then md5sum of it.
start=$(date +%s.%N)
curl -s -o "$dest/curl.iso" "$url"
digest=$(md5sum "$dest/curl.iso" | cut -d' ' -f1)
end=$(date +%s.%N)
rm -f "$dest/curl.iso"
ref_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

mkdir -p "$dest/data" "$dest/downloads"
win() { echo "Z:${1//\//\\}"; }
out=$(wine "$exe" "$(win "$engine")" "$url" "$(win "$dest/data")" "$(win "$dest/downloads")" "$digest" | tr -d '\r')
ours_s=$(sed -n 's/^seconds=//p' <<<"$out")
state=$(sed -n 's/^state=//p' <<<"$out")
[ "$state" = 3 ] || { echo "bench-dlpage: the page's run did not verify the file ($out)" >&2; exit 1; }
[ -f "$dest/downloads/bench.iso" ] || { echo "bench-dlpage: the file was not moved into place" >&2; exit 1; }

awk -v o="$ours_s" -v t="$ref_s" -v d="$dest" 'BEGIN {
  printf "1 GiB over loopback into %s\n", d
  printf "  download page (engine, move, MD5):  %7.2f s (%4.0f MiB/s)\n", o, 1024 / o
  printf "  curl then md5sum:                   %7.2f s (%4.0f MiB/s)\n", t, 1024 / t
  printf "  ratio page / reference:             %7.2f\n", o / t
  printf "  (the page polls its task once a second: up to 1 s of the figure is that wait)\n"
}'
