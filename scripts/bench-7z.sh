#!/usr/bin/env bash
# bench-7z.sh BUILD_DIR [FOLDER]: extracts one ~200 MB 7z archive of mixed
# files (text-like and random, several hundred) through the plug-in client
# under Wine (sevenzip_bench) and with `7z x -mmt=1`, in the same run, and
# prints both times and their ratio. The archive is made once with
# `7z a -mmt=1` in FOLDER/7z-bench (default /tmp) and reused by later runs.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench-7z.sh BUILD_DIR [FOLDER]}")
folder=$(realpath "${2:-/tmp}")/7z-bench
mkdir -p "$folder"

source "$repo/scripts/bench-lib.sh"
bench_build "$build" 7z "" sevenzip_bench sevenzip_plugin
exe="$build/bench/sevenzip_bench.exe"
plugin=$(find "$build/sevenzip" -maxdepth 1 -name 'sevenzip.dll' | head -n 1)

archive=$folder/mixed.7z
if [ ! -f "$archive" ]; then
  rm -rf "$folder/src"
  mkdir -p "$folder/src"
  # Text-like files (words, log lines, tables) and incompressible ones, in
  # nested folders, sizes from a few bytes to several MB; fixed seed.
  python3 - "$folder/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(rng.randint(2, 11)))
         for _ in range(5000)]
def text(size):
    out, n = [], 0
    while n < size:
        kind = rng.random()
        if kind < 0.6:
            line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 16))) + '.\n'
        elif kind < 0.9:
            line = '2024-%02d-%02d %02d:%02d:%02d [%s] %s=%d\n' % (rng.randint(1, 12), rng.randint(1, 28),
                   rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59), rng.choice(words),
                   rng.choice(words), rng.randint(0, 99999))
        else:
            line = ','.join(str(rng.randint(0, 10 ** rng.randint(1, 8))) for _ in range(8)) + '\n'
        out.append(line)
        n += len(line)
    return ''.join(out).encode()[:size]
total_random, total_text = 0, 0
for i in range(600):
    d = os.path.join(root, 'd%02d' % (i % 23), 's%d' % (i % 5))
    os.makedirs(d, exist_ok=True)
    size = int(rng.paretovariate(1.2) * 20000)
    size = min(size, 8 << 20)
    if i % 3 == 0 and total_random < (100 << 20):
        data = os.urandom(size * 10)
        total_random += len(data)
        name = 'blob%d.bin' % i
    else:
        data = text(size * 7)
        total_text += len(data)
        name = 'text%d.txt' % i
    open(os.path.join(d, name), 'wb').write(data)
print('random %d MB, text %d MB' % (total_random >> 20, total_text >> 20))
PY
  (cd "$folder/src" && 7z a -bd -bso0 -bsp0 -mmt=1 "$archive.part" . && mv "$archive.part" "$archive")
  rm -rf "$folder/src"
fi

source "$repo/scripts/wine-session.sh"
wine_session_start "$build/wineprefix"
ours_dir=$folder/out-ours theirs_dir=$folder/out-7z
trap 'wine_session_stop; rm -rf "$ours_dir" "$theirs_dir"' EXIT

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
cat "$archive" >/dev/null     # both read it from the page cache

best_ours="" best_theirs=""
for round in 1 2 3; do
  rm -rf "$ours_dir" "$theirs_dir"
  mkdir -p "$ours_dir" "$theirs_dir"
  read -r secs code < <(wine "$exe" "$(winpath "$plugin")" "$(winpath "$archive")" "$(winpath "$ours_dir")" | tr -d '\r')
  [ "$code" = 0 ] || { echo "bench-7z: the plug-in client failed with $code" >&2; exit 1; }
  start=$(date +%s.%N)
  7z x -bd -bso0 -bsp0 -mmt=1 -o"$theirs_dir" "$archive"
  end=$(date +%s.%N)
  theirs=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  best_ours=$(awk -v a="$best_ours" -v b="$secs" 'BEGIN { print (a == "" || b < a) ? b : a }')
  best_theirs=$(awk -v a="$best_theirs" -v b="$theirs" 'BEGIN { print (a == "" || b < a) ? b : a }')
done
diff -r "$ours_dir" "$theirs_dir" >/dev/null || { echo "bench-7z: the two extractions differ" >&2; exit 1; }

read -r files unpacked < <(7z l "$archive" | tail -n 1 | awk '{ print $5, $3 }')
awk -v a="$(stat -c %s "$archive")" -v u="$unpacked" -v n="$files" -v o="$best_ours" -v t="$best_theirs" 'BEGIN {
  printf "archive    %.0f MB, %d files, %.0f MB unpacked (LZMA2, solid, made with 7z -mmt=1)\n", a / 1e6, n, u / 1e6
  printf "plug-in    %.3f s (%.0f MB/s unpacked), best of 3, under Wine\n", o, u / 1e6 / o
  printf "7z x       %.3f s (%.0f MB/s unpacked), best of 3, -mmt=1\n", t, u / 1e6 / t
  printf "ratio      %.2f (plug-in / 7z)\n", o / t
}'
