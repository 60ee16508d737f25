#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every target for SECONDS (default 600),
# VELK_JOBS targets at a time (default: one a processor). Arguments after the
# time pick targets by name (e.g. "tools/fuzz.sh 60 png zip").
#
# Of the new inputs that reach code no stored input reaches (edges, not hit
# counts), at most VELK_FUZZ_KEEP a target (default 10), most new edges a
# byte first, join the seed corpora (tests/fuzz/corpus/<name>/), so that they
# stay a few dozen small files CI replays in seconds. An input that
# crashes, leaks, times out or runs out of memory is copied there too, so that
# CI keeps failing on it until it is fixed, and its report is printed at the
# end. Inputs that are merely slow are listed, not kept.
#
# "tools/fuzz.sh --build" only builds the targets; "tools/fuzz.sh --replay"
# builds them and runs every stored input of every corpus once, under these
# same sanitizers, failing when one fails: the test command (tools/test.sh)
# does both, so that a seed clang's sanitizers flag fails CI even where the
# GCC build's replay (the fuzz.* tests) passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=fuzz
case "${1:-}" in
--build) mode=build; shift ;;
--replay) mode=replay; shift ;;
*)
  seconds=${1:-600}
  shift || true
  case "$seconds" in
  '' | *[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS | --build | --replay] [TARGET...]" >&2; exit 2 ;;
  esac
  ;;
esac
jobs=${VELK_JOBS:-$(nproc)}
build="$root/build-fuzz"
cc=${VELK_FUZZ_CC:-clang-14}
cxx=${VELK_FUZZ_CXX:-clang++-14}
# A compiler cache, when the machine keeps one (as tools/test.sh uses it).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

targets=()
if [ $# -gt 0 ]; then
  targets=("$@")
else
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" \
  -DVELK_LIBFUZZER=ON -DVELK_SANITIZE=address,undefined -DVELK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"
[ "$mode" = build ] && exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}

# The replay: each stored input run once (libFuzzer runs the files it is
# given and stops), a target's report shown when one fails.
if [ "$mode" = replay ]; then
  failed=0
  for name in "${targets[@]}"; do
    corpus="$root/tests/fuzz/corpus/$name"
    mapfile -t inputs < <(find "$corpus" -type f | sort)
    [ "${#inputs[@]}" -gt 0 ] || continue
    log="$build/replay-$name.log"
    if "$build/bin/${name}_fuzz" -timeout=60 -rss_limit_mb=3072 "${inputs[@]}" >"$log" 2>&1; then
      echo "ok   $name: ${#inputs[@]} inputs"
    else
      echo "FAIL $name: an input of tests/fuzz/corpus/$name fails (log: $log)"
      grep -m1 -B2 -A16 -E '^==[0-9]+==|runtime error|ERROR: libFuzzer' "$log" || tail -20 "$log"
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || { echo "fuzz: a stored input fails under the fuzz build's sanitizers" >&2; exit 1; }
  echo "fuzz: every stored input replays cleanly"
  exit 0
fi

runs="$build/runs"
mkdir -p "$runs"

# One target: fuzz into a scratch corpus seeded by the stored one, then pick
# what reached new code into the stored one. Writes its own status file.
fuzz_one() {
  local name=$1
  local corpus="$root/tests/fuzz/corpus/$name" work="$runs/$name"
  local bin="$build/bin/${name}_fuzz"
  rm -rf "$work"
  mkdir -p "$work/new" "$work/found" "$corpus"
  local status=0
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$work/found/" "$work/new" "$corpus" >"$work/log" 2>&1 || status=$?
  local before after
  before=$(find "$corpus" -type f | wc -l)
  python3 "$root/tools/fuzz_pick.py" "$bin" "$corpus" "$work/new" "${VELK_FUZZ_KEEP:-10}" \
    >"$work/merge.log" 2>&1 || true
  after=$(find "$corpus" -type f | wc -l)
  local found=0 slow=0
  for f in "$work/found"/*; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in
    slow-unit-*) slow=$((slow + 1)) ;;
    *) found=$((found + 1)); cp "$f" "$corpus/" ;;
    esac
  done
  local runs_done
  runs_done=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo '?')
  local note=""
  [ "$slow" -gt 0 ] && note=", $slow slow input(s) in $work/found"
  if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
    echo "FAIL $name: $found finding(s), exit $status, $runs_done runs; see $work/log" >"$work/status"
  else
    echo "ok   $name: $runs_done runs, corpus $before -> $after$note" >"$work/status"
  fi
}

running=0
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${targets[@]}"; do
  cat "$runs/$name/status"
  if grep -q '^FAIL' "$runs/$name/status"; then
    failed=1
    grep -m1 -A12 -E '^==[0-9]+==|runtime error|ERROR: libFuzzer' "$runs/$name/log" || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings copied into their corpora; fix them and run again" >&2
  exit 1
fi
echo "fuzz: nothing found"
