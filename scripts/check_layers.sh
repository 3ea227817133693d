#!/usr/bin/env bash
# Fails on any #include that crosses a layer the wrong way:
#   - platform/ including the engine;
#   - a host's own header (platform/host/headless/, platform/host/sdl/) outside
#     platform/host/ and tests/;
#   - SDL, FreeType, FFmpeg or FluidSynth headers outside platform/;
#   - engine/soft including engine/ddraw or engine/graphics;
#   - game/ or examples/ including any engine or platform header but
#     engine/Telva.h (their own headers are theirs).
# It also fails on what stands in for a subsystem inside the shipped code:
#   - an engine or platform file named as a stand-in or a neighbour header
#     (declarations live in the owning subsystem's own header);
#   - with a build folder given, a symbol defined by an engine or platform
#     library whose name reads as a stand-in (checked with nm).
# With a build folder it also fails on an engine or platform object file that
# runs anything at exit: a static or thread_local object with a destructor, a
# function given to atexit, on_exit or at_quick_exit, or one marked as a
# destructor (a .fini_array entry).
# Usage: check_layers.sh [source root] [build folder]
#   (default root: the tree this script is in; no build folder: no symbol check)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
build=${2:-}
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

# A stand-in's name: "standin" or "stand_in" not followed by a lower-case
# letter (so "standing" is no stand-in), in either case of its first letters.
standin_name='[Ss]tand_?[Ii]ns?([^a-z]|$)'

report "a stand-in or neighbour header in the shipped code" \
  "$(find engine platform -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null |
     grep -E '(^|/)[^/]*(neighbour|standin|stand_in)[^/]*$' | sort)"

if [ -n "$build" ]; then
  libs=$(find "$build/engine" "$build/platform" -maxdepth 2 -name '*.a' 2>/dev/null | sort)
  if [ -z "$libs" ]; then
    echo "$build: no engine or platform library to check for stand-ins"
    failures=$((failures + 1))
  fi
  for lib in $libs; do
    report "a stand-in symbol defined in $(basename "$lib")" \
      "$(nm -C --defined-only "$lib" 2>/dev/null | grep -E ' [A-Za-z] ' | sed 's/^[0-9a-f]* [A-Za-z] //' |
         grep -E "$standin_name" | sort -u)"
    # Nothing of the engine or the platform layer is destroyed at exit: a
    # program may end the engine from a static destructor or an atexit
    # handler, and the engine's threads run while the process exits. A
    # record with a destructor is made with new and never deleted.
    report "an object destroyed at exit (a static or thread_local with a destructor) or a function run at exit (atexit, on_exit, at_quick_exit) in $(basename "$lib")" \
      "$(nm -A "$lib" 2>/dev/null | grep -E ' U (__cxa_(thread_)?atexit|__cxa_at_quick_exit|atexit|on_exit|at_quick_exit)$' |
         sed -E 's/^[^:]*:([^:]*):.*/\1/' | sort -u)"
    # A function marked to run at exit (a destructor attribute) is listed in
    # its object's .fini_array, or in .fini_array.<priority> when it names a
    # priority (101 and up; those below are the compiler's own, such as the
    # address sanitizer's module destructor at 99).
    report "a function run at exit (a .fini_array entry) in $(basename "$lib")" \
      "$(readelf -S -W "$lib" 2>/dev/null | awk '
           /^File: / { member = $2; sub(/^.*\(/, "", member); sub(/\)$/, "", member) }
           /\] \.fini_array[ .]/ {
             for (i = 1; i <= NF; i++) if ($i ~ /^\.fini_array/) { name = $i; size = $(i + 4) }
             priority = name; sub(/^\.fini_array\.?/, "", priority)
             if (size !~ /^0+$/ && (priority == "" || priority + 0 >= 101)) print member
           }' | sort -u)"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "layer check: $failures fault(s)"
  exit 1
fi
echo "layer check: no include crosses a layer, no stand-in in the engine or platform, nothing of theirs destroyed at exit"
