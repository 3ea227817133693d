#!/usr/bin/env bash
# Builds the program of examples/own_program outside the tree the two ways the
# README gives, and runs each on the headless host:
#   - find_package(Telva) after `cmake --install` of a built tree into a
#     temporary prefix;
#   - add_subdirectory of this tree (only the engine is built there, without
#     optimisation, so that it builds quickly).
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

# run_program <build folder>: runs the program in a folder of its own (the
# engine writes its log there).
run_program() {
  mkdir -p "$1/run"
  (cd "$1/run" && "$1/own_program")
}

echo "--- own program through find_package(Telva)"
quiet cmake --install "$build" --prefix "$work/prefix"
quiet cmake -S "$root/examples/own_program" -B "$work/installed" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$work/prefix"
quiet cmake --build "$work/installed" -j "$jobs"
run_program "$work/installed"

echo "--- own program through add_subdirectory of the tree"
quiet cmake -S "$root/examples/own_program" -B "$work/subdirectory" -G Ninja -DTELVA_SOURCE="$root"
quiet cmake --build "$work/subdirectory" -j "$jobs"
run_program "$work/subdirectory"
echo "own program: built and run both ways"
