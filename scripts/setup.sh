#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine. Idempotent:
# every step checks first, so it costs little once done.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
third="$here/third_party"

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine64 libwine
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils
  libgl1-mesa-dri libgl1 mesa-vulkan-drivers libvulkan1
  pocl-opencl-icd ocl-icd-libopencl1 opencl-headers
  libboost-dev directx-headers-dev googletest
  fonts-liberation libfreetype-dev g++ dpkg-dev cmake ninja-build
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# GLEW is built for the target from Debian's source package; a deb-src entry is
# derived from the machine's own deb entries, so no host name is written here.
if [ ! -f "$third/glew/src/glew.c" ]; then
  srcfile=/etc/apt/sources.list.d/vistrel-src.sources
  if ! grep -rqs "^Types: *deb-src" /etc/apt/sources.list.d/ /etc/apt/sources.list; then
    tmpsrc=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed 's/^Types: *deb$/Types: deb-src/' "$f"
      echo
    done > "$tmpsrc"
    mv "$tmpsrc" "$srcfile"
    chmod 644 "$srcfile"
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >> "$srcfile.list.tmp" || true
      [ -s "$srcfile.list.tmp" ] && mv "$srcfile.list.tmp" /etc/apt/sources.list.d/vistrel-src.list || rm -f "$srcfile.list.tmp"
    fi
    apt-get update -qq
  fi
  tmp=$(mktemp -d)
  (cd "$tmp" && chmod 777 . && apt-get source --download-only -qq glew >/dev/null && dpkg-source -x --no-check glew_*.dsc glew >/dev/null)
  mkdir -p "$third"
  rm -rf "$third/glew"
  mv "$tmp/glew" "$third/glew"
  rm -rf "$tmp"
fi
echo "setup: done"
