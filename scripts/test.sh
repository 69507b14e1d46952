#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build"
# Under heavy parallel load Wine now and then fails to start a test process at all (it ends at
# once with no output); such a test runs once more, and one that fails twice fails the run.
VTL_BUILD_DIR="$build" bash "$root/scripts/wine-env.sh" \
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 900 --repeat until-pass:2
