#!/usr/bin/env bash
# Prepares a Debian 12 machine (as root) to build and run the project:
# system packages, the 32-bit Wine, and the cross-built third-party libraries.
# Idempotent; when everything is present it only checks and prints.
# The last line of its output is the prefix of the third-party libraries.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake ninja-build make perl pkg-config autoconf automake libtool patch
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 xvfb xauth
  dpkg-dev p7zip-full
  fonts-wqy-microhei librsvg2-bin imagemagick xdotool x11-apps
  python3 curl openssl
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
  echo "setup: installing ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q >&2
  apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

"$here/build-deps.sh"
