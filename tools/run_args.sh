#!/usr/bin/env bash
# usage: run_args.sh SAMPLE [ARG...]
# Prints the game's arguments for tools/run.sh, one a line: the ones given,
# and after them the sample disc SAMPLE whenever they name no game data (no
# --disc, no --pack, no disc path of their own, neither VELK_DISC nor
# VELK_PACK) and run the game rather than a tool that exits at once.
set -euo pipefail
sample=$1
shift
args=("$@")
named=0
[ -n "${VELK_DISC:-}${VELK_PACK:-}" ] && named=1
# A tool runs in place of the game wherever it stands among the options.
for a in "${args[@]}"; do
  case "$a" in
  --version | --dump-api | --ui-dump | --check-mod | --check-model | --pack-mod | --install-mod) named=1 ;;
  esac
done
# The options that take the next argument as their value.
valued=" --disc --pack --stage --p1 --p2 --variant --difficulty --frames --shot --cam --fmv --audio-wav --xa-export"
valued+=" --preset --projection --camera --settings --lang --tr-dump --depth --lighting --music --fx --dview"
valued+=" --shot-frame --speed --ending --auto --music-wav --announcer --debug --error-line "
for ((i = 0; i < ${#args[@]}; i++)); do
  a=${args[$i]}
  case "$a" in
  --disc | --pack) named=1 ;;
  --autoplay)
    case "${args[$((i + 1))]:-}" in low | good | best | 1) i=$((i + 1)) ;; esac
    continue
    ;;
  -* | "") ;; # an empty argument names nothing (the game refuses it)
  *) named=1 ;; # a bare argument is the disc
  esac
  if [[ "$valued" == *" $a "* ]] && [ $((i + 1)) -lt ${#args[@]} ]; then
    i=$((i + 1))
  fi
done
if [ "$named" -eq 0 ] && [ -f "$sample" ]; then
  args+=("$sample")
fi
[ ${#args[@]} -gt 0 ] && printf '%s\n' "${args[@]}"
exit 0
