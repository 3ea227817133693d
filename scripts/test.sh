#!/usr/bin/env bash
# Builds and runs every test, in the normal configuration and under
# AddressSanitizer with UndefinedBehaviorSanitizer, then builds the fuzz
# targets and runs each briefly (scripts/fuzz.sh). After the normal tests, a
# program of one's own is built outside the tree and run both ways the README
# gives (scripts/check_own_program.sh), and what scripts/play.sh and
# scripts/demo.sh build on a fresh clone is checked
# (scripts/check_script_builds.sh); after the sanitizer tests, a program that
# ends the engine from a static destructor, from an atexit handler and not at
# all is built on the sanitizer build and run (scripts/check_engine_end.sh).
# Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
export TELVA_HOST=headless
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
for config in release asan; do
  echo "=== $config ==="
  bash "$root/scripts/setup.sh" "$config"
  ctest --test-dir "$root/build/$config" --output-on-failure -j "$jobs"
  if [[ $config == release ]]; then
    bash "$root/scripts/check_own_program.sh" "$root/build/release" "$jobs"
    bash "$root/scripts/check_script_builds.sh"
  else
    bash "$root/scripts/check_engine_end.sh" "$root/build/asan" -fsanitize=address,undefined
  fi
done
echo "=== fuzz ==="
bash "$root/scripts/fuzz.sh"
