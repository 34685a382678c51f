#!/usr/bin/env bash
# bench-backup.sh BUILD_DIR [FOLDER]: copies one tree of 2,000 small files
# (in nested folders: a flat folder would measure Wine's name lookup) and two
# 256 MiB files with the reboot page's user-folder backup under Wine
# (backup_bench) and with cp -r, in the same run, and prints both times and
# their ratio. The trees are made in FOLDER (default /tmp) and removed afterwards.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-backup.sh BUILD_DIR [FOLDER]}")
folder=$(realpath "${2:-/tmp}")

exe="$build/bench/backup_bench.exe"
source "$repo/scripts/bench-lib.sh"
bench_build "$build" backup "$exe" backup_bench

work=$(mktemp -d "$folder/backup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/source"
for d in $(seq 1 40); do
  mkdir -p "$src/folder$d/sub"
  for f in $(seq 1 25); do
    head -c $(( (f * 331 + d * 97) % 8192 + 64 )) /dev/urandom >"$src/folder$d/file$f.txt"
    head -c $(( (f * 173 + d * 59) % 4096 + 16 )) /dev/urandom >"$src/folder$d/sub/note$f.dat"
  done
done
head -c 268435456 /dev/urandom >"$src/big1.bin"
head -c 268435456 /dev/urandom >"$src/big2.bin"
files=$(find "$src" -type f | wc -l)

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
trap 'wine_session_stop; rm -rf "$work"' EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
# One unmeasured pass each puts the source in the page cache for both.
cat "$src"/big*.bin >/dev/null
wine "$exe" "$(winpath "$src")" "$(winpath "$work/warm")" >/dev/null
rm -rf "$work/warm"

read -r copied ours_s < <(wine "$exe" "$(winpath "$src")" "$(winpath "$work/ours")" | tr -d '\r')
sync
start=$(date +%s.%N)
cp -r "$src" "$work/theirs"
end=$(date +%s.%N)
theirs_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

if [ "$copied" != "$files" ] || ! diff -r "$src" "$work/ours" >/dev/null; then
  echo "bench-backup: the backup copied $copied of $files files or differs from the source" >&2
  exit 1
fi
awk -v f="$folder" -v n="$files" -v o="$ours_s" -v t="$theirs_s" 'BEGIN {
  printf "tree     %d files (2 x 256 MiB, the rest 16 B to 8 KiB in 80 folders) in %s\n", n, f
  printf "backup   %.3f s\n", o
  printf "cp -r    %.3f s\n", t
  printf "ratio    %.2f (backup / cp -r)\n", o / t
}'
