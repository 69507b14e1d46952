#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example host under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target VistrelExampleHost
VTL_BUILD_DIR="$build" bash "$root/scripts/wine-env.sh" /usr/lib/wine/wine64 "$build/bin/VistrelExampleHost.exe"
