#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test: the AddressSanitizer
# and UndefinedBehaviorSanitizer build with all tests (fuzz corpora included)
# under Xvfb; beside those tests, an optimised build of everything that must
# give no warning, the ThreadSanitizer build, whose tests (those labelled
# "tsan") run last, and the fuzz build (clang), which replays every stored
# fuzz input once more under its own sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Each phase's wall time, one line as it ends and all of them again at the
# run's end (beside the ten slowest tests), so that a slow machine's run shows
# where its minutes went.
start_all=$SECONDS
phase_start=$SECONDS
phases=()
phase() {
  echo "phase $1: $((SECONDS - phase_start)) s"
  phases+=("$(printf '%6d s  %s' $((SECONDS - phase_start)) "$1")")
  phase_start=$SECONDS
}
summary() {
  echo "test: the phases' wall times ($((SECONDS - start_all)) s in all, on ${jobs:-?} processor(s)):"
  [ "${#phases[@]}" -eq 0 ] || printf '  %s\n' "${phases[@]}"
  python3 "$root/tools/slowest_tests.py" "$asan/results.xml" "$tsan/results.xml" || true
}

"$root/tools/deps.sh"
phase install

# The floors first: an include that runs up the house fails before any build.
python3 "$root/tools/layers.py" --root "$root"
phase layers

jobs=${VELK_JOBS:-$(nproc)}
asan="$root/build-asan"
rel="$root/build-rel"
tsan="$root/build-tsan"
rm -f "$asan/results.xml" "$tsan/results.xml"
# The sanitizer builds keep only the debug information a report's stack
# needs (functions and their lines, -g1): a tenth less compile time than -g.
cc_opts=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELK_WERROR=ON -DVELK_BENCH=ON -DCMAKE_C_FLAGS_DEBUG=-g1
  -DCMAKE_CXX_FLAGS_DEBUG=-g1)

# A machine that keeps a compiler cache (ccache, in the user's own cache folder
# unless CCACHE_DIR names one) rebuilds a fresh clone from it: paths are taken
# relative to the clone, so a clone in another folder hits the same entries.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cc_opts+=("${launcher[@]}")
fi

# A private home and runtime folder: no test touches the user's own files.
scratch=$(mktemp -d /tmp/velk-ci-XXXXXX)
trap 'summary; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 0700 "$scratch/runtime"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_STATE_HOME="$scratch/home/.local/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
export SDL_AUDIODRIVER=dummy
# Tests that need a display fail, not skip, when none opens (the suite runs under Xvfb).
export VELK_TEST_DISPLAY=1
export SDL_VIDEODRIVER=x11
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
# tools/tsan.supp: the reports that come from inside the GPU drivers (the file
# says why each line is safe).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp"
export GTEST_COLOR=no

# -noreset: the X server otherwise resets whenever its last client leaves, and a
# test that connects during the reset finds no display.
xvfb=(xvfb-run -a -s "-screen 0 1280x720x24 -noreset")

# ctest in build folder $1 with the further arguments. LeakSanitizer's own
# tracer now and then crashes at a process's exit after its test passed (a
# fault of the sanitizer runtime, not a leak report; for some builds of a
# program it crashes every time, while reading the threads' thread-local
# storage), and its fast unwinder cannot follow a graphics driver's
# allocation through a library the driver loader has already closed, so the
# suppressions cannot name it: when those are the only kinds of failure,
# those tests run once more with the leak check taking no roots from
# thread-local storage, which can only find more leaks, not fewer, and with
# the slow unwinder, which attributes every frame; any other failure stands.
run_tests() {
  local dir=$1
  shift
  # The long tests first, from the committed table when the folder has no
  # times of its own (a fresh clone's).
  python3 "$root/tools/test_costs.py" seed "$dir"
  (cd "$dir" && "${xvfb[@]}" ctest --output-on-failure --output-junit "$dir/results.xml" "$@") && return 0
  if ! python3 "$root/tools/tracer_crashes.py" "$dir/results.xml"; then
    # The failed tests' output once more at the end, where a log read from
    # its tail shows it.
    python3 "$root/tools/failed_tests.py" "$dir/results.xml" || true
    return 1
  fi
  (cd "$dir" && LSAN_OPTIONS="$LSAN_OPTIONS:use_tls=0" ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" "${xvfb[@]}" ctest --output-on-failure --rerun-failed "$@")
}

cmake -S "$root" -B "$asan" "${cc_opts[@]}" -DVELK_SANITIZE=address,undefined
cmake --build "$asan" -j "$jobs"
phase "asan build"

# The run command's optimisation (tools/run.sh: RelWithDebInfo, -O2), with the
# tests compiled too but not run (the sanitizer build runs them): the warnings
# that only the optimiser finds, in the tests as in the engine, fail the test
# command too. Warnings come from the compiler, not from debug information or
# the linker, so this build leaves out both: every object file is compiled
# without debug information, and only the game itself is linked.
rel_build() {
  cmake -S "$root" -B "$rel" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=ON -DVELK_TESTS=ON -DVELK_BENCH=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" "${launcher[@]}"
  local objects
  mapfile -t objects < <(ninja -C "$rel" -t targets all | sed -n 's/^\([^:]*\.o\): [A-Z]*_COMPILER__.*/\1/p')
  [ "${#objects[@]}" -gt 0 ]
  ninja -C "$rel" -j "$jobs" rivombalatero "${objects[@]}"
}
tsan_build() {
  cmake -S "$root" -B "$tsan" "${cc_opts[@]}" -DVELK_SANITIZE=thread
  cmake --build "$tsan" -j "$jobs" --target velk_tsan_tests
}

# The fuzz targets as tools/fuzz.sh builds them (clang, libFuzzer, its
# AddressSanitizer and UndefinedBehaviorSanitizer), for the replay of every
# stored corpus after the tests: clang's sanitizers flag what GCC's miss.
fuzz_build() {
  VELK_JOBS=$jobs "$root/tools/fuzz.sh" --build
}

# Those three builds run while the sanitizer tests do, in the scheduler's idle
# class: they take only the processor time the tests leave unused (a test
# waiting on the X server or a frame, the last test running alone), never
# time a test wants. Their output goes to a log that is shown once the tests
# are over.
builds_log="$scratch/builds.log"
set -m # the builds in a process group of their own, which the trap stops whole
(
  chrt --idle -p 0 "$BASHPID" >/dev/null
  began=$SECONDS
  rel_build
  echo "rel build: done $((SECONDS - began)) s after it began"
  tsan_build
  echo "tsan build: done $((SECONDS - began)) s after the rel build began"
  fuzz_build
  echo "fuzz build: done $((SECONDS - began)) s after the rel build began"
) >"$builds_log" 2>&1 &
builds=$!
set +m
trap 'kill -- -"$builds" 2>/dev/null || true; wait "$builds" 2>/dev/null || true; summary; rm -rf "$scratch"' EXIT

run_tests "$asan" -j "$jobs" --timeout 600
phase "asan tests"

status=0
wait "$builds" || status=$?
cat "$builds_log"
[ "$status" -eq 0 ] || { echo "test: the rel, tsan or fuzz build failed (exit $status)"; exit 1; }
phase "rel, tsan and fuzz builds, the part left after the tests"

VELK_JOBS=$jobs "$root/tools/fuzz.sh" --replay
phase "fuzz corpora under clang's sanitizers"

run_tests "$tsan" -j "$jobs" -L tsan --no-tests=error --timeout 600
phase "tsan tests"
echo "test: all passed in $((SECONDS - start_all)) s"
