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
# destructor, of any priority (a .fini_array entry).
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
    # A function marked to run at exit (a destructor attribute, of any
    # priority) is listed in its object's .fini_array or
    # .fini_array.<priority>. Each entry is named through its relocation (the
    # function's symbol, or its section and the function's offset there); the
    # only ones let through are the module destructors the address
    # sanitizer's instrumentation adds to every object (GCC's
    # _sub_D_00099_<n>, clang's asan.module_dtor), so that a sanitizer build
    # is checked as the normal one is.
    fini=$(readelf -S -W "$lib" 2>/dev/null | grep -oE '\] \.fini_array[.0-9]*' | cut -c3- | sort -u)
    if [ -n "$fini" ]; then
      report "a function run at exit (a .fini_array entry) in $(basename "$lib")" \
        "$({ objdump -r $(printf -- '-j %s ' $fini) "$lib" 2>/dev/null; echo '== symbols'; objdump -t "$lib" 2>/dev/null; } |
           awk '
             function hex(v) { sub(/^0x/, "", v); sub(/^0+/, "", v); return v == "" ? "0" : v }
             /^== symbols$/ { symbols = 1; next }
             / file format / { member = $1; sub(/:$/, "", member); next }
             !symbols && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^R_/ {
               target = $3; offset = "0"
               if (index(target, "+") > 0) { offset = substr(target, index(target, "+") + 1); target = substr(target, 1, index(target, "+") - 1) }
               entries[++n] = member; where[n] = target; at[n] = hex(offset)
               next
             }
             symbols && index($0, "\t") > 0 {
               split($0, part, "\t"); k = split(part[1], head, " "); m = split(part[2], tail, " ")
               if (head[k - 1] ~ /F/ && m >= 2) function_at[member, head[k], hex(head[1])] = tail[m]
             }
             END {
               for (i = 1; i <= n; i++) {
                 name = where[i]
                 if (name ~ /^\./) name = ((entries[i], where[i], at[i]) in function_at) ? function_at[entries[i], where[i], at[i]] : ""
                 if (name !~ /^(_sub_D_00099_[0-9]+|asan\.module_dtor[.0-9]*)$/) print entries[i]
               }
             }' | sort -u)"
    fi
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "layer check: $failures fault(s)"
  exit 1
fi
echo "layer check: no include crosses a layer, no stand-in in the engine or platform, nothing of theirs destroyed at exit"
