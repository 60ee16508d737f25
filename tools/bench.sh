#!/usr/bin/env bash
# Builds the engine as the run command builds it (tools/run.sh, the same
# folder and build type) with the benchmarks beside it, and runs them
# (arguments pick cases by name). Every figure is a ratio against a baseline
# in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=OFF -DVELK_BENCH=ON >/dev/null
cmake --build "$build" --target velk_bench
exec "$build/bin/velk_bench" "$@"
