#!/usr/bin/env bash
# Cross-builds the third-party libraries (static, i686 Windows, MinGW-w64 posix)
# from Debian bookworm's source packages and installs them into a prefix that is
# keyed by the source versions and by this script's own contents.
#
# Run as root. Idempotent: when the prefix for the current key is complete it
# only prints it. The last line of stdout is always the prefix; everything else
# goes to stderr.
#
# Environment:
#   QUORVAN_DEPS_CACHE  cache root (default /var/cache/quorvan-deps)
#   QUORVAN_DEPS_JOBS   parallel jobs per build (default: nproc)
set -euo pipefail
export LC_ALL=C DEBIAN_FRONTEND=noninteractive

cache_root=${QUORVAN_DEPS_CACHE:-/var/cache/quorvan-deps}
jobs=${QUORVAN_DEPS_JOBS:-$(nproc)}
src_list=/etc/apt/sources.list.d/quorvan-src.sources
self=$(readlink -f "${BASH_SOURCE[0]}")
packages=(zlib openssl curl pcre2 libjsoncpp xz-utils googletest)
host=i686-w64-mingw32

log() { echo "build-deps: $*" >&2; }
die() { log "error: $*"; exit 1; }

[ "$(id -u)" = 0 ] || die "run as root"

# ---------------------------------------------------------------- deb-src entry
# Prints a deb822 stanza that mirrors the enabled "deb" entry for bookworm main
# as "deb-src", with the same URIs and Signed-By. Only the release suite itself
# (its point releases carry the fixes): the pools of bookworm-updates and
# bookworm-security need not be reachable through every mirror.
deb822_to_src() {
  awk '
    function flush(   n, i, s, suites, types, comps, ok) {
      if (!have) return
      have = 0
      if (tolower(f["enabled"]) == "no") { delete f; return }
      n = split(f["types"], types, /[ \t]+/); ok = 0
      for (i = 1; i <= n; i++) if (types[i] == "deb") ok = 1
      if (!ok) { delete f; return }
      n = split(f["components"], comps, /[ \t]+/); ok = 0
      for (i = 1; i <= n; i++) if (comps[i] == "main") ok = 1
      if (!ok) { delete f; return }
      n = split(f["suites"], suites, /[ \t]+/); s = ""
      for (i = 1; i <= n; i++)
        if (suites[i] == "bookworm") s = suites[i]
      if (s == "" || f["uris"] == "") { delete f; return }
      if (out++) print ""
      print "Types: deb-src"
      print "URIs: " f["uris"]
      print "Suites: " s
      print "Components: main"
      if (f["signed-by"] != "") print "Signed-By:" f["signed-by"]
      delete f
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); key = ""; next }
    /^[ \t]/ { if (key != "") f[key] = f[key] "\n" $0; next }
    {
      have = 1
      key = tolower(substr($0, 1, index($0, ":") - 1))
      val = substr($0, index($0, ":") + 1)
      if (key == "signed-by") f[key] = val
      else { sub(/^[ \t]+/, "", val); sub(/[ \t]+$/, "", val); f[key] = val }
    }
    END { flush() }
  ' "$@"
}

# Same for one-line "deb [opts] URI SUITE COMPONENTS" files.
oneline_to_src() {
  awk '
    /^[ \t]*deb[ \t]/ {
      line = $0; sub(/#.*/, "", line); sub(/^[ \t]*deb[ \t]+/, "", line)
      signed = ""
      if (line ~ /^\[/) {
        opts = substr(line, 2, index(line, "]") - 2)
        line = substr(line, index(line, "]") + 1)
        n = split(opts, o, /[ \t]+/)
        for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=/) signed = substr(o[i], 11)
      }
      n = split(line, w, /[ \t]+/); j = 0
      for (i = 1; i <= n; i++) if (w[i] != "") a[++j] = w[i]
      if (j < 3 || a[2] != "bookworm") next
      ok = 0; for (i = 3; i <= j; i++) if (a[i] == "main") ok = 1
      if (!ok) next
      if (out++) print ""
      print "Types: deb-src"; print "URIs: " a[1]; print "Suites: " a[2]
      print "Components: main"; if (signed != "") print "Signed-By: " signed
    }
  ' "$@"
}

ensure_src_list() {
  local want="" f
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    want=$(deb822_to_src /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$want" ]; then
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
      want=$(deb822_to_src "$f"); [ -z "$want" ] || break
    done
  fi
  if [ -z "$want" ]; then
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      want=$(oneline_to_src "$f"); [ -z "$want" ] || break
    done
  fi
  [ -n "$want" ] || die "no apt entry for Debian bookworm main found"
  want="# Written by build-deps.sh: source packages for the cross-built libraries.
$want"
  if [ -f "$src_list" ] && [ "$(cat "$src_list")" = "$want" ]; then
    return 1   # unchanged
  fi
  printf '%s\n' "$want" >"$src_list"
  log "wrote $src_list"
  return 0
}

# Refreshes only the lists of our deb-src entry.
apt_update_src() {
  log "apt-get update (source lists)"
  apt-get update -q -o Dir::Etc::sourcelist="$src_list" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=0 >&2
}

# Prints "pkg=version" lines for every package, the version being the one that
# 'apt-get source' would fetch (the highest available). Fails if one is missing.
source_versions() {
  local p v x best out
  out=$(apt-cache showsrc "${packages[@]}" 2>/dev/null) || return 1
  for p in "${packages[@]}"; do
    best=""
    for v in $(awk -v p="$p" '/^Package: / { cur = $2 } /^Version: / && cur == p { print $2 }' \
                 <<<"$out" | sort -u); do
      if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    [ -n "$best" ] || return 1
    echo "$p=$best"
  done
}

changed=0
ensure_src_list && changed=1
versions=""
if [ $changed = 0 ]; then versions=$(source_versions) || versions=""; fi
if [ -z "$versions" ]; then
  apt_update_src
  versions=$(source_versions) || die "source packages not found: ${packages[*]}"
fi

key=$( { printf '%s\n' "$versions"; sha256sum <"$self"; } | sha256sum | cut -c1-16)
prefix=$cache_root/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# ------------------------------------------------------------------ full build
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then   # built meanwhile by another run
  echo "$prefix"
  exit 0
fi

for t in gcc-posix g++-posix ar ranlib windres; do
  command -v "$host-$t" >/dev/null || die "missing $host-$t (install the MinGW-w64 posix toolchain)"
done
for t in cmake ninja make perl patch dpkg-source; do
  command -v "$t" >/dev/null || die "missing tool: $t"
done

log "building into $prefix"
log "versions: $(echo $versions)"
start=$(date +%s)
scratch=$cache_root/build-$key
# Drop what earlier failed or interrupted runs left (complete prefixes stay).
for d in "$cache_root"/*; do
  b=${d##*/}
  if [[ $b =~ ^build-[0-9a-f]{16}$ ]] ||
     { [[ $b =~ ^[0-9a-f]{16}$ ]] && [ ! -f "$d/.complete" ]; }; then
    rm -rf "$d"
  fi
done
rm -rf "$scratch" "$prefix"
mkdir -p "$scratch/src" "$scratch/logs" "$prefix"
printf '%s\n' "$versions" >"$prefix/versions.txt"

# apt drops privileges to _apt for downloads; give it a directory it may write.
if id _apt >/dev/null 2>&1; then chown _apt "$scratch/src"; fi

# --- download every source package in parallel
declare -A srcdir
pids=()
for pv in $versions; do
  p=${pv%%=*}
  mkdir -p "$scratch/src/$p"
  if id _apt >/dev/null 2>&1; then chown _apt "$scratch/src/$p"; fi
  ( cd "$scratch/src/$p" && apt-get source -q "$pv" ) >"$scratch/logs/fetch-$p.log" 2>&1 &
  pids+=("$!:$p")
done
fail=0
for e in "${pids[@]}"; do
  if ! wait "${e%%:*}"; then
    log "download of ${e#*:} failed:"; tail -n 20 "$scratch/logs/fetch-${e#*:}.log" >&2; fail=1
  fi
done
[ $fail = 0 ] || exit 1
for pv in $versions; do
  p=${pv%%=*}
  d=$(find "$scratch/src/$p" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$d" ] || die "no unpacked source for $p"
  srcdir[$p]=$d
done

# --- a self-contained CMake toolchain file
tc=$scratch/toolchain.cmake
cat >"$tc" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER   $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER  $host-windres)
set(CMAKE_AR           $host-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       $host-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH "$prefix;/usr/$host")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

cmake_dep() {   # cmake_dep NAME SRC [cmake args...]
  local name=$1 src=$2; shift 2
  cmake -S "$src" -B "$scratch/b-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  cmake --build "$scratch/b-$name" -j "$jobs"
  cmake --install "$scratch/b-$name"
}

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib \
  RC=$host-windres WINDRES=$host-windres

build_zlib() {
  local s=${srcdir[zlib]}
  cd "$s"
  CFLAGS="-O2" uname=GNU ./configure --static --prefix="$prefix" --libdir="$prefix/lib"
  make -j "$jobs" libz.a
  make install
  # minizip: no build system that cross-builds; compile the library directly.
  local m=$s/contrib/minizip o=$scratch/minizip
  mkdir -p "$o" "$prefix/include/minizip"
  local objs=() f
  for f in ioapi unzip zip iowin32 mztools; do
    [ -f "$m/$f.c" ] || { [ $f = mztools ] && continue; echo "missing $m/$f.c"; return 1; }
    $CC -O2 -I"$s" -I"$m" -c "$m/$f.c" -o "$o/$f.o"
    objs+=("$o/$f.o")
    cp "$m/$f.h" "$prefix/include/minizip/"
  done
  rm -f "$prefix/lib/libminizip.a"
  $AR rcs "$prefix/lib/libminizip.a" "${objs[@]}"
}

build_openssl() {
  local s=${srcdir[openssl]}
  cd "$s"
  # Debian's pic.patch breaks the x86 assembly for this target: undo it.
  if [ -f debian/patches/pic.patch ] &&
     patch -p1 -R --dry-run -s -f <debian/patches/pic.patch >/dev/null; then
    patch -p1 -R -s -f <debian/patches/pic.patch
  fi
  # cross-compile-prefix is prepended to CC/AR/RANLIB/RC: give the bare names.
  # no-pinshared: the library is linked into the engine DLL, and a pinned DLL
  # stays mapped after FreeLibrary, so the program could not delete its work
  # folder at exit.
  CC=gcc-posix CXX=g++-posix AR=ar RANLIB=ranlib RC=windres WINDRES= \
    ./Configure mingw --cross-compile-prefix=$host- no-shared no-module no-tests no-pinshared \
      --prefix="$prefix" --libdir=lib --openssldir="C:/quorvan/ssl"
  # The directories compiled into the library must be Windows paths.
  local dirs=(OPENSSLDIR="C:/quorvan/ssl" ENGINESDIR="C:/quorvan/ssl/engines"
              MODULESDIR="C:/quorvan/ssl/modules")
  make -j "$jobs" build_libs "${dirs[@]}"
  make install_dev "${dirs[@]}"
}

build_curl() {
  cmake_dep curl "${srcdir[curl]}" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DOPENSSL_INCLUDE_DIR="$prefix/include" \
    -DOPENSSL_CRYPTO_LIBRARY="$prefix/lib/libcrypto.a" \
    -DOPENSSL_SSL_LIBRARY="$prefix/lib/libssl.a" \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
}

build_pcre2() {
  cmake_dep pcre2 "${srcdir[pcre2]}" \
    -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=OFF -DPCRE2_BUILD_PCRE2_16=ON \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
}

build_jsoncpp() {
  cmake_dep jsoncpp "${srcdir[libjsoncpp]}" \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON
}

build_xz() {
  local s=${srcdir[xz-utils]} b=$scratch/b-xz
  mkdir -p "$b" && cd "$b"
  CFLAGS="-O2" "$s/configure" --host=$host --prefix="$prefix" --libdir="$prefix/lib" \
    --enable-static --disable-shared --enable-threads=win95 \
    --disable-nls --disable-doc --disable-xz --disable-xzdec --disable-lzmadec \
    --disable-lzmainfo --disable-scripts --disable-lzma-links
  make -j "$jobs" -C src/liblzma
  make -C src/liblzma install
}

build_googletest() {
  cmake_dep googletest "${srcdir[googletest]}" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON \
    -Dgtest_force_shared_crt=OFF
}

# run_build NAME: runs build_NAME in the background, output to its log.
declare -A bpid
run_build() {
  local n=$1
  log "start $n"
  ( set -euo pipefail; set -x; "build_$n" ) >"$scratch/logs/$n.log" 2>&1 &
  bpid[$n]=$!
}
failed=()
wait_build() {
  local n=$1
  if wait "${bpid[$n]}"; then
    log "done $n ($(( $(date +%s) - start )) s)"
  else
    log "FAILED $n; last lines of $scratch/logs/$n.log:"
    tail -n 40 "$scratch/logs/$n.log" >&2
    failed+=("$n")
  fi
}

for n in openssl zlib pcre2 jsoncpp xz googletest; do run_build "$n"; done
wait_build zlib
wait_build openssl
if [ ${#failed[@]} = 0 ]; then run_build curl; fi
for n in pcre2 jsoncpp xz googletest; do wait_build "$n"; done
if [ -n "${bpid[curl]:-}" ]; then wait_build curl; fi
[ ${#failed[@]} = 0 ] || die "failed: ${failed[*]} (logs in $scratch/logs)"

# Keep the logs with the prefix, drop the sources and build trees.
mv "$scratch/logs" "$prefix/build-logs"
rm -rf "$scratch"
touch "$prefix/.complete"
log "complete in $(( $(date +%s) - start )) s"
echo "$prefix"
