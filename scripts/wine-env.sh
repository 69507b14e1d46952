#!/usr/bin/env bash
# Runs a command inside the test environment: an X server with two monitors (started here unless
# DISPLAY already answers), a Wine prefix in the build folder and a persistent wineserver.
# Everything started here is stopped by process id when the command ends.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${VTL_BUILD_DIR:-$(cd "$here/.." && pwd)/build}
mkdir -p "$build"

export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX="$build/wineprefix"
# winedbg.exe off: a crashed test must fail, not leave a debugger holding the test run's pipes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

xpid=""
started_wineserver=""
cleanup() {
  if [ -n "$started_wineserver" ]; then "$wineserver" -k >/dev/null 2>&1 || true; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display_usable() { [ -n "${DISPLAY:-}" ] && xrandr -display "$DISPLAY" >/dev/null 2>&1; }

if ! display_usable; then
  if DISPLAY=:99 display_usable; then
    export DISPLAY=:99
  else
    n=100
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xorg ":$n" -config "$here/xorg-dummy.conf" -noreset -nolisten tcp \
      -logfile "$build/xorg.log" </dev/null >/dev/null 2>&1 &
    xpid=$!
    export DISPLAY=":$n"
    # A loaded machine can take several seconds to bring an X server up.
    for _ in $(seq 1 300); do display_usable && break; sleep 0.1; done
    display_usable || { echo "wine-env: X server did not start (see $build/xorg.log)" >&2; exit 1; }
    "$here/two-monitors.sh"
  fi
fi

if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  "$wineserver" -w
fi
"$wineserver" -p </dev/null >/dev/null 2>&1 && started_wineserver=1
"$wine" wineboot </dev/null >/dev/null 2>&1

if [ -f "$build/bin/WaitForMonitors.exe" ]; then
  if ! "$wine" "$build/bin/WaitForMonitors.exe" 2 30 </dev/null; then
    # Wine reads the monitor layout when its server starts: start it again once.
    if [ -n "$started_wineserver" ]; then
      "$wineserver" -k >/dev/null 2>&1; "$wineserver" -w >/dev/null 2>&1
      started_wineserver=""
      "$wineserver" -p </dev/null >/dev/null 2>&1 && started_wineserver=1
      "$wine" wineboot </dev/null >/dev/null 2>&1
    fi
    "$wine" "$build/bin/WaitForMonitors.exe" 2 60 </dev/null || echo "wine-env: Wine does not report two monitors" >&2
  fi
fi

"$@"
