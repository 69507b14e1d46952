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
  libgl1 libvulkan1
  pocl-opencl-icd ocl-icd-libopencl1 opencl-headers
  libboost-dev directx-headers-dev googletest
  fonts-liberation libfreetype-dev g++ dpkg-dev cmake ninja-build
)

# Mesa comes from the backports suite: Debian 12's own lavapipe lacks the descriptor indexing
# that Wine's Direct3D 12 needs to bind descriptor tables (textures would sample as zero).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
backports="$codename-backports"
mesa_packages=(mesa-vulkan-drivers libgl1-mesa-dri)

# Prints an apt entry for the backports suite made from the machine's own entry for the main
# suite (URIs, Components and Signed-By copied), so that no host name is written here. Reads the
# apt folder given (default /etc/apt); prints nothing when there is no such entry.
backports_entry() {
  local apt=${1:-/etc/apt} f
  for f in "$apt"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v main="$codename" -v suite="$backports" '
      function flush() {
        if (isdeb && hasmain && uris != "") {
          print "Types: deb"; print "URIs: " uris; print "Suites: " suite
          print "Components: " components
          if (signed != "") print signed
          found = 1; exit
        }
        isdeb = 0; hasmain = 0; uris = ""; components = ""; signed = ""; key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^[ \t]/ { if (key == "signed-by") signed = signed "\n" $0; next }
      {
        key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
        sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
        n = split(value, words, /[ \t]+/)
        if (key == "types") { for (i = 1; i <= n; i++) if (words[i] == "deb") isdeb = 1 }
        else if (key == "suites") { for (i = 1; i <= n; i++) if (words[i] == main) hasmain = 1 }
        else if (key == "uris") uris = value
        else if (key == "components") components = value
        else if (key == "signed-by") signed = "Signed-By:" (value != "" ? " " value : "")
      }
      END { if (!found) flush(); exit !found }' "$f" && return 0
  done
  # One-line entries: "deb [options] URI suite components".
  for f in "$apt"/sources.list "$apt"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v main="$codename" -v suite="$backports" '
      $1 == "deb" {
        options = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { options = options $i " "; i++ } options = options $i " "; i++ }
        if ($(i + 1) != main) next
        line = "deb " options $i " " suite
        for (j = i + 2; j <= NF; j++) line = line " " $j
        print line; found = 1; exit
      }
      END { exit !found }' "$f" && return 0
  done
  return 1
}

has_backports_entry() {
  grep -qsE "^(Suites:.*[[:space:]]$backports([[:space:]]|\$)|deb[[:space:]].*[[:space:]]$backports[[:space:]])" \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list
}

# The version apt would take from the backports suite (empty when its lists are not there).
backports_version() {
  apt-cache madison "$1" 2>/dev/null | awk -F'|' -v suite="$backports/" 'index($3, suite) { gsub(/ /, "", $2); print $2; exit }'
}

export DEBIAN_FRONTEND=noninteractive
updated=""
apt_update() { [ -n "$updated" ] || { apt-get update -qq; updated=1; }; }

if ! has_backports_entry; then
  entry=$(mktemp)
  if ! backports_entry > "$entry"; then
    echo "setup: no apt entry for $codename to derive a $backports entry from" >&2
    exit 1
  fi
  if head -n1 "$entry" | grep -q '^deb '; then target=/etc/apt/sources.list.d/vistrel-backports.list
  else target=/etc/apt/sources.list.d/vistrel-backports.sources; fi
  chmod 644 "$entry"
  mv "$entry" "$target"
  apt_update
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_update
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Backports has a low priority, so only what is asked for with -t (and what it needs) comes
# from there.
mesa_stale() {
  local p wanted
  for p in "${mesa_packages[@]}"; do
    wanted=$(backports_version "$p")
    [ -n "$wanted" ] || return 0
    [ "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)" = "$wanted" ] || return 0
  done
  return 1
}
if mesa_stale; then
  apt_update
  if mesa_stale; then
    apt-get install -y -qq --no-install-recommends -t "$backports" "${mesa_packages[@]}" >/dev/null
  fi
fi

# GLEW, Google Benchmark and libyuv are built for the target from Debian's source packages; a deb-src
# entry is derived from the machine's own deb entries, so no host name is written here.
deb_src_entry() {
  grep -rqs "^Types: *deb-src" /etc/apt/sources.list.d/ /etc/apt/sources.list && return 0
  local srcfile=/etc/apt/sources.list.d/vistrel-src.sources tmpsrc f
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
}

# Unpacks Debian's source package $1 into third_party/$2 unless third_party/$2/$3 is there.
debian_source() {
  local package=$1 folder=$2 marker=$3 tmp
  [ -f "$third/$folder/$marker" ] && return 0
  deb_src_entry
  tmp=$(mktemp -d)
  (cd "$tmp" && chmod 777 . && apt-get source --download-only -qq "$package" >/dev/null &&
    dpkg-source -x --no-check "${package}"_*.dsc "$folder" >/dev/null)
  mkdir -p "$third"
  rm -rf "${third:?}/$folder"
  mv "$tmp/$folder" "$third/$folder"
  rm -rf "$tmp"
}

debian_source glew glew src/glew.c
debian_source benchmark benchmark src/benchmark.cc
debian_source libyuv libyuv source/convert_argb.cc
echo "setup: done"
