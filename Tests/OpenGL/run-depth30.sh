#!/usr/bin/env bash
# Runs the 10-bit OpenGL tests on an X server of their own at depth 30, where the driver offers a
# window format of 10 bits per colour channel, in a Wine prefix of their own: a Wine server keeps
# the display it started with, so the shared prefix of the other tests stays on the 24-bit one.
# Everything started here is stopped by process id when the tests end.
# Usage: run-depth30.sh <build dir> <test exe> [gtest args]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
exe=$2
shift 2
export WINEPREFIX="$build/wineprefix-depth30"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

xpid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

n=200
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xorg ":$n" -config "$here/xorg-depth30.conf" -noreset -nolisten tcp \
  -logfile "$build/xorg-depth30.log" </dev/null >/dev/null 2>&1 &
xpid=$!
export DISPLAY=":$n"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "run-depth30: X server did not start (see $build/xorg-depth30.log)" >&2; exit 1; }

if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  "$wineserver" -w
fi
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
"$wine" "$exe" "$@" </dev/null
