#!/usr/bin/env bash
# Runs the high-DPI monitor tests in a Wine prefix of their own set to LogPixels 144: the value
# is read when a Wine server starts, so the shared prefix of the other tests stays at 96.
# Usage: run-high-dpi.sh <build dir> <test exe> [gtest args]
set -uo pipefail
build=$1
exe=$2
shift 2
export WINEPREFIX="$build/wineprefix-dpi144"
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=${DISPLAY:-:99}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

if [ ! -f "$WINEPREFIX/.dpi144" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 144 /f </dev/null >/dev/null 2>&1
  "$wineserver" -k
  "$wineserver" -w
  touch "$WINEPREFIX/.dpi144"
fi
"$wineserver" -p </dev/null >/dev/null 2>&1
trap '"$wineserver" -k >/dev/null 2>&1' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1
if [ -f "$build/bin/WaitForMonitors.exe" ]; then
  "$wine" "$build/bin/WaitForMonitors.exe" 2 60 </dev/null || echo "run-high-dpi: Wine does not report two monitors" >&2
fi
"$wine" "$exe" "$@" </dev/null
