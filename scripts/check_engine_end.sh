#!/usr/bin/env bash
# Runs the program of examples/own_program that keeps the engine in a global
# object (own_program_end) on the headless host, ending the engine from that
# object's destructor, from an atexit handler, and not at all (main returns
# with the engine up), three times each. Every run must give 0, print its
# line and leave no sanitizer report; where the engine is ended, its log must
# end with the shutdown's end.
# Usage:
#   check_engine_end.sh <built folder> [compiler flag ...]
#     builds the program against an installed copy of the built tree first;
#     the flags are those the tree was built with that its users need too
#     (-fsanitize=... for a sanitizer build), put on the program's compile
#     and link lines;
#   check_engine_end.sh --program <own_program_end>
#     runs a program built already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TELVA_HOST=headless

fail() {
  echo "engine end: $1" >&2
  exit 1
}

flags=
if [[ ${1:-} == --program ]]; then
  program=${2:?usage: check_engine_end.sh --program <own_program_end>}
else
  build=${1:?usage: check_engine_end.sh <built folder> [compiler flag ...]}
  shift
  flags="$*"
  if ! {
    cmake --install "$build" --prefix "$work/prefix" &&
      cmake -S "$root/examples/own_program" -B "$work/program" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" &&
      cmake --build "$work/program" --target own_program_end
  } >"$work/build.txt" 2>&1; then
    cat "$work/build.txt" >&2
    fail "the program does not build against $build"
  fi
  program=$work/program/own_program_end
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

declare -A said=(
  [destructor]="own_program_end: TermEngine from a static destructor gave 0"
  [atexit]="own_program_end: TermEngine from an atexit handler gave 0"
  [return]="own_program_end: returning from main with the engine up (return)"
)
for mode in destructor atexit return; do
  for run in 1 2 3; do
    dir=$work/run-$mode-$run
    mkdir -p "$dir"
    status=0
    (cd "$dir" && "$program" "$mode") >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    what="own_program_end $mode (run $run)"
    if [[ $status -ne 0 ]] || grep -qE "Sanitizer|runtime error:" "$dir/err.txt"; then
      cat "$dir/out.txt" "$dir/err.txt" >&2
      fail "$what: exit status $status"
    fi
    grep -qxF "${said[$mode]}" "$dir/out.txt" || { cat "$dir/out.txt" >&2; fail "$what: no line '${said[$mode]}'"; }
    if [[ $mode != return ]]; then
      # The shutdown ran to its end: COM was ended, then the tracked heap
      # dumped (its last step but one).
      log=$(iconv -f CP932 -t UTF-8 "$dir/AppLog.txt")
      grep -q "ＣＯＭを終了... 完了" <<<"$log" && grep -q "Alloc memory dump" <<<"$log" ||
        fail "$what: the log does not show the shutdown's end"
    fi
  done
done
echo "engine end: ended from a static destructor, from an atexit handler and by returning from main${flags:+ ($flags)}"
