#!/usr/bin/env bash
# make-fixtures.sh OUT_DIR X86_BINARY: builds the 7z archives the plug-in and
# client tests read, with the host's 7z, and the source trees they hold.
set -euo pipefail
out=$1 x86=$2
rm -rf "$out"
mkdir -p "$out/src"
cd "$out"
sz() { 7z a -bd -bso0 -bsp0 -mmt=1 "$@"; }
stamp=202001020304.05     # fixed times so the tests can name them

# tree: nested folders, an empty file, an empty folder, a read-only file.
t=src/tree
mkdir -p "$t/a/b" "$t/empty dir" "$t/中文目录"
printf 'deep file\n' >"$t/a/b/c.txt"
printf 'top\n' >"$t/top.txt"
: >"$t/a/empty.bin"
printf 'read only\n' >"$t/readonly.txt"
printf '名字\n' >"$t/中文目录/文件.txt"
seq 1 20000 >"$t/a/numbers.txt"
find "$t" -exec touch -h -t "$stamp" {} +
touch -t 201506070809.10 "$t/top.txt"
chmod 444 "$t/readonly.txt"
(cd "$t" && sz ../../tree.7z .)
(cd "$t" && sz -mhc=off ../../tree-plainheader.7z .)

# solid: several hundred files in one solid block, empty files among them.
s=src/solid
mkdir -p "$s/d1" "$s/d2"
for i in $(seq 1 300); do
  d=$s/d$((i % 2 + 1))
  if ((i % 50 == 0)); then : >"$d/f$i.txt"; else seq "$i" $((i * 3)) >"$d/f$i.txt"; fi
done
find "$s" -exec touch -h -t "$stamp" {} +
(cd "$s" && sz -ms=on ../../solid.7z .)

# large: one solid folder big enough to be decoded on a worker thread.
l=src/large
mkdir -p "$l"
seq 1 1500000 >"$l/a-numbers.txt"
head -c 3000000 /dev/urandom >"$l/b-random.bin"
seq 1 100 >"$l/c-small.txt"
find "$l" -exec touch -h -t "$stamp" {} +
(cd "$l" && sz -ms=on ../../large.7z .)

# methods: the same payload through each coder.
m=src/methods
mkdir -p "$m"
seq 1 50000 >"$m/text.txt"
head -c 300000 /dev/urandom >"$m/random.bin"
cp "$x86" "$m/prog.exe"
find "$m" -exec touch -h -t "$stamp" {} +
(cd "$m" && sz -m0=copy ../../copy.7z .)
(cd "$m" && sz -m0=lzma ../../lzma.7z .)
(cd "$m" && sz -m0=lzma2 -mf=off ../../lzma2.7z .)
(cd "$m" && sz -mf=BCJ ../../bcj-lzma2.7z .)
(cd "$m" && sz -m0=BCJ -m1=LZMA ../../bcj-lzma.7z .)
(cd "$m" && sz -m0=PPMd ../../ppmd.7z text.txt)
(cd "$m" && sz -m0=BZip2 ../../bzip2.7z text.txt)
(cd "$m" && sz -m0=Deflate ../../deflate.7z text.txt)
(cd "$m" && sz -mf=BCJ2 ../../bcj2.7z prog.exe)

# content: one item read from standard input carries no name.
printf 'from standard input\n' >src/content.txt
7z a -bd -bso0 -bsp0 -si content.7z <src/content.txt

# encrypted, with plain and with enciphered headers.
(cd "$m" && sz -pSECRET ../../encrypted.7z text.txt)
(cd "$m" && sz -pSECRET -mhe=on ../../encrypted-header.7z text.txt)

# escaping: item paths that climb out of the output folder or are absolute.
mkdir -p src/escape/inner
printf 'outside\n' >src/escape/escape.txt
(cd src/escape/inner && sz -spf ../../../escape-dotdot.7z ../escape.txt)
(cd src/escape && sz -spf ../../escape-absolute.7z "$PWD/escape.txt")

# damaged: one byte flipped in the middle of the packed data.
damage() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
data = bytearray(open(src, 'rb').read())
next_offset = struct.unpack_from('<Q', data, 12)[0]
data[32 + next_offset // 2] ^= 0x55
open(dst, 'wb').write(data)
PY
}
damage copy.7z damaged-copy.7z
damage lzma2.7z damaged-lzma2.7z
damage solid.7z damaged-solid.7z
damage large.7z damaged-large.7z
: >stamp
