#!/usr/bin/env bash
# Fails on any #include that crosses a layer the wrong way:
#   - platform/ including the engine;
#   - a host's own header (platform/host/headless/, platform/host/sdl/) outside
#     platform/host/ and tests/;
#   - SDL, FreeType, FFmpeg or FluidSynth headers outside platform/;
#   - engine/soft including engine/ddraw or engine/graphics;
#   - game/ or examples/ including any engine or platform header but
#     engine/Telva.h (their own headers are theirs).
# Usage: check_layers.sh [source root]   (default: the tree this script is in)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

failures=0
# report <reason> <grep output lines>
report() {
  local reason=$1 lines=$2
  [ -z "$lines" ] && return
  while IFS= read -r line; do
    echo "$line: $reason"
    failures=$((failures + 1))
  done <<<"$lines"
}

# include lines of the C++ sources below the given folders (those present)
includes() {
  local dirs=()
  for d in "$@"; do [ -d "$d" ] && dirs+=("$d"); done
  [ ${#dirs[@]} -eq 0 ] && return
  grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${dirs[@]}"
}

top_level_except() {
  for d in */; do
    d=${d%/}
    case " $* " in *" $d "*) ;; *) echo "$d" ;; esac
  done
}

report "the platform layer includes the engine" \
  "$(includes platform | grep -E '[<"]engine/')"

report "a host's own header outside platform/host/ and tests/" \
  "$(includes $(top_level_except platform tests build) platform | grep -vE '^platform/host/' |
     grep -E '[<"]platform/host/(headless|sdl)/')"

report "a library header (SDL, FreeType, FFmpeg, FluidSynth) outside platform/" \
  "$(includes $(top_level_except platform build) |
     grep -E '[<"](SDL2?/|SDL[_.]|ft2build\.h|freetype/|libav(codec|format|util|device|filter)/|libsw(scale|resample)/|fluidsynth)')"

report "engine/soft includes the screen or graphics layer" \
  "$(includes engine/soft | grep -E '[<"]engine/(ddraw|graphics)/')"

report "the game or an example includes more than engine/Telva.h" \
  "$(includes game examples | grep -E '[<"](engine|platform|tools|tests)/' | grep -vE '[<"]engine/Telva\.h[>"]')"

if [ "$failures" -ne 0 ]; then
  echo "layer check: $failures forbidden include(s)"
  exit 1
fi
echo "layer check: no include crosses a layer"
