#!/usr/bin/env bash
# bench-usbcopy.sh BUILD_DIR [FOLDER]: copies one 2 GiB image onto a stick
# folder with the USB page's copy with progress under Wine (usb_copy_bench)
# and with cp, in the same run, and prints both times and their ratio. The
# files are made in FOLDER (default /tmp) and removed afterwards.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-usbcopy.sh BUILD_DIR [FOLDER]}")
folder=$(realpath "${2:-/tmp}")

exe="$build/bench/usb_copy_bench.exe"
if ! cmake --build "$build" --target usb_copy_bench >"$build/bench-usbcopy-build.log" 2>&1; then
  [ -f "$exe" ] || { cat "$build/bench-usbcopy-build.log" >&2; exit 1; }
  echo "bench-usbcopy: build failed (see $build/bench-usbcopy-build.log); timing the usb_copy_bench.exe already built" >&2
fi

work=$(mktemp -d "$folder/usbcopy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/stick"
head -c 2147483648 /dev/urandom >"$work/data/image.iso"

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
trap 'wine_session_stop; rm -rf "$work"' EXIT

win() { local p="$1"; echo "Z:${p//\//\\}"; }
# One unmeasured read puts the image in the page cache for both.
cat "$work/data/image.iso" >/dev/null
sync

ours=$(wine "$exe" "$(win "$work/data")" image.iso "$(win "$work/stick/ours/image.iso")" | tr -d '\r')
sync
start=$(date +%s.%N)
cp "$work/data/image.iso" "$work/stick/image.iso"
end=$(date +%s.%N)
theirs=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

cmp -s "$work/data/image.iso" "$work/stick/ours/image.iso" || { echo "bench-usbcopy: the copy differs" >&2; exit 1; }
awk -v f="$folder" -v o="$ours" -v t="$theirs" 'BEGIN {
  printf "image    2 GiB in %s, read from the page cache\n", f
  printf "ours     %.3f s (%.0f MiB/s)\n", o, 2048 / o
  printf "cp       %.3f s (%.0f MiB/s)\n", t, 2048 / t
  printf "ratio    %.2f (cp / ours: 1.0 is cp'"'"'s speed)\n", t / o
}'
