#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the engine and runs the game.
# Arguments go to the executable; whenever they name no disc, whatever the
# options, the build's sample disc (build/sampledisc/rivombalatero-sample.cue)
# is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=OFF -DVELK_BENCH=OFF >/dev/null
cmake --build "$build" --target rivombalatero sampledisc

exe="$build/bin/rivombalatero"
# An option the game does not know is named by the game itself, in one line,
# before anything else is said or chosen here (its usage text lists the
# options; a tool's own options follow the tool's name).
# A tool (--version, --ui-dump, a mod tool) runs wherever it stands among
# the options, and is given the arguments as they are: no disc joins them
# and no renderer is chosen for it. An empty argument (a variable that was
# not set) goes to the game as given too, which names it by its place.
for a in "$@"; do
  case "$a" in
  "" | --version | --dump-api | --ui-dump | --check-mod | --check-model | --pack-mod | --install-mod) exec "$exe" "$@" ;;
  esac
done
usage=$("$exe" --help 2>/dev/null || true)
for a in "$@"; do
  case "$a" in
  --help | -h) ;;
  --*) grep -q -- "^  $a[ ]" <<<"$usage" || exec "$exe" "$a" ;;
  esac
done

# The sample disc joins the arguments whenever they name no disc.
mapfile -t args < <("$root/tools/run_args.sh" "$build/sampledisc/rivombalatero-sample.cue" "$@")
# Vulkan presents every frame through the X socket when the X server has no
# DRI3 (Xvfb and other virtual displays): there the OpenGL back end keeps the
# game at full speed where Vulkan would not. Unless the player chose a
# renderer (--gl, VELK_RENDERER, or a renderer other than the default in the
# settings), such a display runs the game under OpenGL.
chosen=0
[ -n "${VELK_RENDERER:-}" ] && chosen=1
settings="${XDG_CONFIG_HOME:-$HOME/.config}/rivombalatero/settings.txt"
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[$i]}" = "--gl" ] && chosen=1
  if [ "${args[$i]}" = "--settings" ] && [ $((i + 1)) -lt ${#args[@]} ]; then
    # The file --settings names, or its folder's settings.txt when its name
    # picks a save slot (slot0 .. slot5), as the game reads it.
    settings=${args[$((i + 1))]}
    [[ "$(basename "$settings")" =~ ^slot[[:space:]]*(\+?0*[0-5]|-0+)([^0-9]|$) ]] && settings="$(dirname "$settings")/settings.txt"
  fi
done
if [ -f "$settings" ] && grep -Eq '^renderer[[:space:]]+[0-24-9]' "$settings"; then
  chosen=1
fi
if [ "$chosen" -eq 0 ] && [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xdpyinfo >/dev/null &&
  xdpyinfo -queryExtensions >/dev/null 2>&1 && ! xdpyinfo -queryExtensions 2>/dev/null | grep -q 'DRI3'; then
  echo "run: this X display has no DRI3, where Vulkan presents slowly: drawing with OpenGL (VELK_RENDERER=vulkan keeps Vulkan)"
  args=(--gl "${args[@]}")
fi
exec "$exe" "${args[@]}"
