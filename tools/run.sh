#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the engine and runs the game.
# Arguments go to the executable; with no disc given, the build's sample disc
# (build/sampledisc/rivombalatero-sample.cue) is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=OFF -DVELK_BENCH=OFF >/dev/null
cmake --build "$build" --target rivombalatero sampledisc

args=("$@")
sample="$build/sampledisc/rivombalatero-sample.cue"
if [ "${#args[@]}" -eq 0 ] && [ -z "${VELK_DISC:-}${VELK_PACK:-}" ] && [ -f "$sample" ]; then
  args=("$sample")
fi
exec "$build/bin/rivombalatero" "${args[@]}"
