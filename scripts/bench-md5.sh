#!/usr/bin/env bash
# bench-md5.sh BUILD_DIR [FOLDER]: hashes one 1 GiB file with FileMd5 under
# Wine (md5_bench) and with md5sum, in the same run, and prints both times and
# their ratio. The file is made in FOLDER (default /tmp) and removed afterwards.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-md5.sh BUILD_DIR [FOLDER]}")
folder=$(realpath "${2:-/tmp}")

exe="$build/bench/md5_bench.exe"
source "$repo/scripts/bench-lib.sh"
bench_build "$build" md5 "$exe" md5_bench

file=$(mktemp "$folder/md5-bench.XXXXXX")
trap 'rm -f "$file"' EXIT
head -c 1073741824 /dev/urandom >"$file"

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
trap 'wine_session_stop; rm -f "$file"' EXIT

winpath="Z:${file//\//\\}"
# One unmeasured pass each puts the file in the page cache for both.
md5sum "$file" >/dev/null
wine "$exe" "$winpath" >/dev/null

read -r ours ours_s < <(wine "$exe" "$winpath" | tr -d '\r')
start=$(date +%s.%N)
theirs=$(md5sum "$file" | cut -d' ' -f1)
end=$(date +%s.%N)
theirs_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

if [ "${ours,,}" != "$theirs" ]; then
  echo "bench-md5: digests differ: FileMd5 $ours, md5sum $theirs" >&2
  exit 1
fi
awk -v f="$folder" -v o="$ours_s" -v t="$theirs_s" 'BEGIN {
  printf "file     1 GiB in %s, read from the page cache\n", f
  printf "FileMd5  %.3f s (%.0f MiB/s)\n", o, 1024 / o
  printf "md5sum   %.3f s (%.0f MiB/s)\n", t, 1024 / t
  printf "ratio    %.2f (FileMd5 / md5sum)\n", o / t
}'
