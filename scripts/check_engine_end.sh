#!/usr/bin/env bash
# Runs the program of examples/own_program that keeps the engine in a global
# object (own_program_end) on the headless host, ending the engine from that
# object's destructor, from an atexit handler, and not at all (main returns
# with the engine up); and ending it away from the main thread while main
# draws: from a second thread (refused, then main ends it) and from the
# object's destructor run by exit() on a worker thread (refused, the process
# ends with the engine up); and ending it from the object's destructor run
# by exit() in a signal handler that interrupted main's wait for the engine
# lock. Three times each. Every run must give 0, print
# its lines and leave no sanitizer report; where the engine is ended, its log
# must end with the shutdown's end; where an end is refused, the log says so.
# Built with AddressSanitizer, the program of examples/own_program also runs
# three times in a window of the SDL host, on a private X display (Xvfb) and
# with no D-Bus session, as in CI or over SSH: with the engine's leak
# suppressions it must give 0 and leave no report.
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
      cmake --build "$work/program" --target own_program_end own_program
  } >"$work/build.txt" 2>&1; then
    cat "$work/build.txt" >&2
    fail "the program does not build against $build"
  fi
  program=$work/program/own_program_end
  # The leak checker's suppressions come with the installed engine, as a
  # user's sanitizer build takes them.
  supp=$(find "$work/prefix" -name lsan.supp)
  [[ -n $supp ]] || fail "the installed engine has no lsan.supp"
  export LSAN_OPTIONS=suppressions=$supp:print_suppressions=0
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

declare -A said=(
  [destructor]="own_program_end: TermEngine from a static destructor gave 0"
  [atexit]="own_program_end: TermEngine from an atexit handler gave 0"
  [return]="own_program_end: returning from main with the engine up (return)"
  [thread]="own_program_end: TermEngine on a second thread gave -1"
  [worker-exit]="own_program_end: TermEngine from a static destructor on a worker thread gave -1"
  [signal]="own_program_end: TermEngine from a static destructor in a signal handler's exit() gave 0"
)
refused="TermEngine がメインウインドウを作成したスレッド以外から呼ばれました、終了処理は行いません"
for mode in destructor atexit return thread worker-exit signal; do
  for run in 1 2 3; do
    dir=$work/run-$mode-$run
    mkdir -p "$dir"
    status=0
    # A run that hangs fails (status 137) instead of stopping the tests. It
    # is killed: a program that handles the termination signal (as the
    # signal mode does) would only hang again in its handler.
    # The end through exit() in a signal handler does on purpose what a
    # handler must not (the engine's shutdown frees memory): the thread
    # sanitizer is not to report that here.
    unsafe=
    [[ $mode == signal ]] && unsafe=${TSAN_OPTIONS:+$TSAN_OPTIONS:}report_signal_unsafe=0
    (cd "$dir" && TSAN_OPTIONS=${unsafe:-${TSAN_OPTIONS:-}} timeout -s KILL 120 "$program" "$mode") >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    what="own_program_end $mode (run $run)"
    if [[ $status -ne 0 ]] || grep -qE "Sanitizer|runtime error:" "$dir/err.txt"; then
      cat "$dir/out.txt" "$dir/err.txt" >&2
      fail "$what: exit status $status"
    fi
    grep -qxF "${said[$mode]}" "$dir/out.txt" || { cat "$dir/out.txt" >&2; fail "$what: no line '${said[$mode]}'"; }
    log=$(iconv -f CP932 -t UTF-8 "$dir/AppLog.txt")
    if [[ $mode == thread || $mode == worker-exit ]]; then
      grep -qF "$refused" <<<"$log" || fail "$what: the log does not say the end was refused"
    fi
    if [[ $mode == thread ]]; then
      grep -qxF "own_program_end: TermEngine on the main thread after that gave 0" "$dir/out.txt" ||
        { cat "$dir/out.txt" >&2; fail "$what: the main thread did not end the engine"; }
    fi
    if [[ $mode != return && $mode != worker-exit ]]; then
      # The shutdown ran to its end: COM was ended, then the tracked heap
      # dumped (its last step but one).
      grep -q "ＣＯＭを終了... 完了" <<<"$log" && grep -q "Alloc memory dump" <<<"$log" ||
        fail "$what: the log does not show the shutdown's end"
    fi
  done
done
if [[ " $flags " =~ [\ ,=]address[\ ,] ]]; then
  # The display: the first free one, whose number Xvfb writes once it is ready.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 300); do
    [[ -s $work/display.txt ]] && break
    sleep 0.1
  done
  display=$(cat "$work/display.txt")
  [[ -n $display ]] || { cat "$work/xvfb.txt" >&2; fail "Xvfb did not start"; }
  for run in 1 2 3; do
    dir=$work/run-window-$run
    mkdir -p "$dir"
    status=0
    (cd "$dir" && env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" TELVA_HOST=sdl SDL_AUDIODRIVER=dummy \
       timeout 120 "$work/program/own_program") >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    if [[ $status -ne 0 ]] || grep -qE "Sanitizer|runtime error:" "$dir/err.txt"; then
      cat "$dir/out.txt" "$dir/err.txt" >&2
      fail "own_program in a window (run $run): exit status $status"
    fi
  done
fi
echo "engine end: ended from a static destructor, from an atexit handler, by returning from main and by exit() in a signal handler during a wait for the lock, and refused on a second thread and on a worker's exit${flags:+ ($flags)}${display:+; own_program run in a window without a D-Bus session}"
