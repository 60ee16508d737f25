#!/usr/bin/env bash
# Builds the optimised engine and runs the benchmarks (arguments pick cases
# by name). Every figure is a ratio against a baseline in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_BENCH=ON >/dev/null
cmake --build "$build" --target velk_bench
exec "$build/bin/velk_bench" "$@"
