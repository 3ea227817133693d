#!/usr/bin/env bash
# Builds the program of examples/own_program outside the tree the two ways the
# README gives, and runs each on the headless host:
#   - find_package(Telva) after `cmake --install` of a built tree into a
#     temporary prefix;
#   - add_subdirectory of this tree, with no build type named and -Werror
#     set before the tree is taken in (CMAKE_CXX_FLAGS): the build must make
#     the engine and the platform layer only, optimised, without a warning,
#     and leave the program's own sources without an -O; configured again
#     with nothing changed, it must have nothing to rebuild; with a build
#     type named (Debug), or optimisation flags of the project's own (-O0),
#     the engine must follow them (checked on the commands, not built).
#     In a RelWithDebInfo build of the project's (-O2), the pixel kernels are
#     compiled at -O3 all the same.
# Each way also runs the program that ends the engine from a static
# destructor, from an atexit handler and not at all (check_engine_end.sh).
# The program is C++20 with <chrono> and UTF-8 literals in one source and
# Shift-JIS ones in another, and carries a resource, so both ways also check
# that the engine leaves the program's character sets alone and that its
# CMake functions come with it.
# Usage: check_own_program.sh <built release folder> [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check_own_program.sh <built release folder> [jobs]}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TELVA_HOST=headless

# quiet <command ...>: runs the command, showing its output only if it fails.
quiet() {
  if ! "$@" >"$work/step.txt" 2>&1; then
    cat "$work/step.txt" >&2
    echo "own program: failed: $*" >&2
    exit 1
  fi
}

fail() {
  echo "own program: $1" >&2
  exit 1
}

# run_program <build folder>: runs the program in a folder of its own (the
# engine writes its log there).
run_program() {
  mkdir -p "$1/run"
  (cd "$1/run" && "$1/own_program")
}

# engine_commands <build folder>: the compile commands of the engine's and
# the platform layer's sources that building the folder would run.
engine_commands() {
  ninja -C "$1" -t commands | grep -E " -o telva/(engine|platform)/[^ ]*\.o( |$)" || true
}

# program_commands <build folder>: the compile commands of the program's own
# sources.
program_commands() {
  ninja -C "$1" -t commands | grep -E " -o CMakeFiles/[^ ]*\.o( |$)" || true
}

# last_optimisation <command>: the last -O option of a command line (the one
# the compiler follows), or nothing.
last_optimisation() {
  { grep -oE "(^| )-O[^ ]*" <<<"$1" || true; } | tail -1 | tr -d ' '
}

# The builds below go through the compiler cache the tree's builds fill
# (scripts/setup.sh), when there is one: the engine compiled with
# add_subdirectory takes the objects of the release build, made by the same
# commands.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

echo "--- own program through find_package(Telva)"
quiet cmake --install "$build" --prefix "$work/prefix"
quiet cmake -S "$root/examples/own_program" -B "$work/installed" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$work/prefix"
quiet cmake --build "$work/installed" -j "$jobs"
run_program "$work/installed"
bash "$root/scripts/check_engine_end.sh" --program "$work/installed/own_program_end"

echo "--- own program through add_subdirectory of the tree"
sub="$work/subdirectory"
quiet cmake -S "$root/examples/own_program" -B "$sub" -G Ninja "${launcher[@]}" -DTELVA_SOURCE="$root" \
      -DCMAKE_CXX_FLAGS=-Werror
ninja -C "$sub" -t commands >"$work/commands.txt"
# Everything the build makes of the tree lies in the engine's and the
# platform layer's folders.
extra=$(grep -oE "( -o |cd [^ ]*/subdirectory/)telva/[^ ]*" "$work/commands.txt" |
        sed -E 's/^( -o |cd [^ ]*\/subdirectory\/)//' | grep -vE "^telva/(engine|platform)(/|$)" | sort -u || true)
[ -z "$extra" ] || fail "add_subdirectory builds more than the engine: $(echo "$extra" | head -3 | tr '\n' ' ')"
grep -qE "(^| )-o own_program( |$)" "$work/commands.txt" || fail "add_subdirectory: the program is not built"
compiles=$(engine_commands "$sub")
[ -n "$compiles" ] || fail "add_subdirectory: no engine source is compiled"
while read -r line; do
  level=$(last_optimisation "$line")
  case "$level" in
    -O2 | -O3) ;;
    *) fail "add_subdirectory without a build type compiles the engine with '${level:-no -O}': ${line:0:200}" ;;
  esac
done <<<"$compiles"
# The engine's release flags stay the engine's: the program's own sources
# carry no -O of the tree's.
compiles=$(program_commands "$sub")
[ -n "$compiles" ] || fail "add_subdirectory: no source of the program is compiled"
while read -r line; do
  level=$(last_optimisation "$line")
  [ -z "$level" ] || fail "add_subdirectory without a build type compiles the program's own sources with $level: ${line:0:200}"
done <<<"$compiles"
quiet cmake --build "$sub" -j "$jobs"
# Configured again with nothing changed, the build has nothing to do (the
# check of the globbed folders aside).
quiet cmake "$sub"
ninja -C "$sub" -d explain >"$work/again.txt" 2>&1 ||
  { cat "$work/again.txt" >&2; fail "add_subdirectory: the build fails after a second configure"; }
again=$(grep -E '^\[[0-9]+/[0-9]+\] ' "$work/again.txt" | grep -vF 'Re-checking globbed directories' || true)
[ -z "$again" ] || fail "add_subdirectory: a second configure with nothing changed rebuilds: \
$(echo "$again" | head -3 | tr '\n' ' ')($(grep 'ninja explain: .* is dirty' "$work/again.txt" |
grep -v -e VerifyGlobs -e verify_globs | head -3 | tr '\n' ' '))"
run_program "$sub"
bash "$root/scripts/check_engine_end.sh" --program "$sub/own_program_end"

# Optimisation flags of the project's own are the engine's too: configured
# with -O0 and no build type, every engine source is compiled at -O0 (checked
# on the commands, not built).
quiet cmake -S "$root/examples/own_program" -B "$work/own_flags" -G Ninja -DTELVA_SOURCE="$root" \
      -DCMAKE_CXX_FLAGS=-O0
compiles=$(engine_commands "$work/own_flags")
[ -n "$compiles" ] || fail "add_subdirectory (-O0): no engine source is compiled"
while read -r line; do
  level=$(last_optimisation "$line")
  [[ "$level" == -O0 ]] || fail "add_subdirectory with CMAKE_CXX_FLAGS=-O0 compiles the engine with '${level:-no -O}' last: ${line:0:200}"
done <<<"$compiles"

# The project's own build type is the engine's too.
quiet cmake -S "$root/examples/own_program" -B "$work/debug" -G Ninja -DTELVA_SOURCE="$root" \
      -DCMAKE_BUILD_TYPE=Debug
compiles=$(engine_commands "$work/debug")
[ -n "$compiles" ] || fail "add_subdirectory (Debug): no engine source is compiled"
while read -r line; do
  level=$(last_optimisation "$line")
  [[ -z "$level" || "$level" == -O0 ]] || fail "add_subdirectory in a Debug build compiles the engine with $level"
done <<<"$compiles"
# A build type of the project's that optimises at -O2 (RelWithDebInfo) is
# the engine's too, but for the pixel kernels, compiled at -O3 all the same
# (checked on the commands, not built).
quiet cmake -S "$root/examples/own_program" -B "$work/relwithdebinfo" -G Ninja -DTELVA_SOURCE="$root" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
compiles=$(engine_commands "$work/relwithdebinfo")
kernels=0
while read -r line; do
  level=$(last_optimisation "$line")
  if grep -qE " -o [^ ]*/(soft/paint_[^ /]*|soft/convert_blt|d3d/raster[^ /]*|ddraw/surface_copy[^ /]*)\.cpp\.o( |$)" <<<"$line"; then
    kernels=$((kernels + 1))
    [[ "$level" == -O3 ]] || fail "add_subdirectory in a RelWithDebInfo build compiles a pixel kernel with '${level:-no -O}' last: ${line:0:200}"
  else
    [[ "$level" == -O2 ]] || fail "add_subdirectory in a RelWithDebInfo build compiles the engine with '${level:-no -O}' last"
  fi
done <<<"$compiles"
((kernels > 0)) || fail "add_subdirectory (RelWithDebInfo): no pixel kernel is compiled"
echo "own program: built and run both ways; the engine alone, optimised and without a warning through add_subdirectory (-Werror), following the project's own build type or -O (the pixel kernels at -O3 where that is -O2), and nothing rebuilt after a second configure"
