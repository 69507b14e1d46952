#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example host under Wine, first on
# DirectX and then on OpenGL. Arguments go on to the example (--seconds N, --screenshots DIR);
# the screenshots land in build/screenshots unless --screenshots names another folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target VistrelExampleHost WaitForMonitors

# The example takes Windows paths: a folder given here as a path of this machine is passed on
# through Wine's drive Z:, which is the machine's root.
shots=$build/screenshots
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--screenshots" ] && [ $# -ge 2 ]; then
    shots=$2
    shift 2
  else
    args+=("$1")
    shift
  fi
done
case "$shots" in
  [A-Za-z]:\\*) wshots=$shots ;;
  *) shots=$(realpath -m "$shots"); wshots="Z:${shots//\//\\}" ;;
esac

status=0
VTL_BUILD_DIR="$build" bash "$root/scripts/wine-env.sh" bash -c '
  exe=$1; shift
  status=0
  /usr/lib/wine/wine64 "$exe" "$@" || status=1
  /usr/lib/wine/wine64 "$exe" --opengl "$@" || status=1
  exit $status' run-example "$build/bin/VistrelExampleHost.exe" "${args[@]}" --screenshots "$wshots" || status=$?
echo "Screenshots (DirectX-monitorN.png, OpenGL-monitorN.png): $shots"
exit $status
