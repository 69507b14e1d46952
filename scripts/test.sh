#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build"
# A test that fails runs once more, and one that fails twice fails the run. A test that passes
# only on its second try is a fault all the same: they are listed at the end.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
VTL_BUILD_DIR="$build" bash "$root/scripts/wine-env.sh" \
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 900 --repeat until-pass:2 \
  2>&1 | tee "$log" || status=${PIPESTATUS[0]}
# ctest's result lines: "Test #N: name ....***Failed ..." for a failed try, "... Passed ..." else.
retried=$(awk '
  /Test +#[0-9]+: / {
    line = $0; sub(/.*Test +#[0-9]+: /, "", line)
    name = line; sub(/ .*/, "", name)
    if (line ~ /\*\*\*/) failed[name] = 1
    else if (line ~ / Passed +[0-9]/ && (name in failed) && !(name in listed)) { print name; listed[name] = 1 }
  }' "$log")
if [ -n "$retried" ]; then
  echo
  echo "Tests that passed only on their second try:"
  printf '  %s\n' $retried
fi
exit "$status"
