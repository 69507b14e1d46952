#!/usr/bin/env bash
# Builds the benchmark programs and runs each under the test environment (X server with two
# monitors, Wine). Every pair of a case runs interleaved in one process run, with several
# repetitions; each program ends with its table. Extra arguments go to both programs, e.g.
#   Bench/run.sh --benchmark_repetitions=3 --benchmark_filter=BGRA8_1920x1080
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VTL_BUILD_DIR:-$root/build}
cmake --build "$build" --target VistrelBenchDirectX VistrelBenchOpenGL WaitForMonitors VistrelShaders
for program in VistrelBenchDirectX VistrelBenchOpenGL; do
  VTL_BUILD_DIR="$build" bash "$root/scripts/wine-env.sh" \
    /usr/lib/wine/wine64 "$build/bin/$program.exe" --benchmark_repetitions=5 "$@" </dev/null
done
