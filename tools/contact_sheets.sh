#!/usr/bin/env bash
# Contact sheets of the game's screens, one PNG a language, to look over in
# a minute: builds the engine and the sample disc as tools/run.sh does, walks
# every screen and page with the automation script tools/contact_sheets.lua
# (and the Dance View and the credits in runs of their own), and lays the
# shots out with tools/contact_sheet.py.
#
# usage: tools/contact_sheets.sh [--window] [OUT_DIR [LANG...]]
#   OUT_DIR  where contact-<letter>.png and the shots go (default build/contact-sheets)
#   LANG     the languages' numbers, 0 English 1 French 2 German 3 Italian 4 Spanish (default all)
#   --window draws in a window (the renderer VELK_RENDERER or the settings' choose), under
#            xvfb-run when there is no display; else headless (the software picture)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
window=0
if [ "${1:-}" = "--window" ]; then
  window=1
  shift
fi
out=${1:-"$root/build/contact-sheets"}
[ $# -gt 0 ] && shift
langs=("$@")
[ ${#langs[@]} -eq 0 ] && langs=(0 1 2 3 4)

"$root/tools/deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=OFF -DVELK_BENCH=OFF >/dev/null
cmake --build "$build" --target rivombalatero sampledisc
exe="$build/bin/rivombalatero"
disc="$build/sampledisc/rivombalatero-sample.cue"
mkdir -p "$out"
out=$(cd "$out" && pwd)

letters=(e f g i s)
names=(English French German Italian Spanish)
wrap=()
mode=(--headless)
if [ "$window" -eq 1 ]; then
  mode=()
  if [ -z "${DISPLAY:-}" ]; then
    wrap=(xvfb-run -a -s "-screen 0 1280x720x24")
  fi
fi

for lang in "${langs[@]}"; do
  case "$lang" in [0-4]) ;; *) echo "contact_sheets: no language $lang (0..4)" >&2; exit 2 ;; esac
  letter=${letters[$lang]}
  shots="$out/shots-$letter"
  rm -rf "$shots"
  mkdir -p "$shots"
  home=$(mktemp -d)
  mkdir -m 700 "$home/run"
  # A home of its own: no settings, saves or disc of the player's are read
  # or changed; the game may play on in the background.
  mkdir -p "$home/config/rivombalatero"
  printf '# rivombalatero settings\nbg_active 1\n' >"$home/config/rivombalatero/settings.txt"
  run() {
    env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
      XDG_RUNTIME_DIR="$home/run" SDL_AUDIODRIVER=dummy VELK_SWEEP="$shots" "$@" \
      "${wrap[@]}" "$exe" "${mode[@]}" --auto "$root/tools/contact_sheets.lua" --speed max --frames 400000 \
      --lang "$lang" "${extra[@]}" "$disc" >"$home/out.txt" 2>&1 || true
    grep -h 'sweep:' "$home/out.txt" || true
  }
  echo "contact_sheets: ${names[$lang]}"
  extra=()
  run
  extra=(--dview 0)
  run VELK_SWEEP_PART=dview VELK_SWEEP_FIRST=80
  extra=(--credits)
  run VELK_SWEEP_PART=credits VELK_SWEEP_FIRST=90
  rm -rf "$home"
  python3 "$root/tools/contact_sheet.py" "$out/contact-$letter.png" "rivombalatero - ${names[$lang]}" "$shots"/*.png
done
