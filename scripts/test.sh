#!/usr/bin/env bash
# Builds and runs every test, in the normal configuration and under
# AddressSanitizer with UndefinedBehaviorSanitizer; then builds the test
# programs whose code runs on more than one thread with ThreadSanitizer and
# runs them (tests/tsan.supp lists the reports of system libraries it leaves
# out, each with its reason); then builds the fuzz targets and runs each
# briefly (scripts/fuzz.sh). After the normal tests, a
# program of one's own is built outside the tree and run both ways the README
# gives (scripts/check_own_program.sh), and what scripts/play.sh and
# scripts/demo.sh install and build on a fresh clone is checked
# (scripts/check_script_builds.sh); after the sanitizer tests, a program that
# ends the engine from a static destructor, from an atexit handler and not at
# all is built on the sanitizer build and run, and a program run in a window
# (scripts/check_engine_end.sh), and the first so again on the
# ThreadSanitizer build. Every build compiles the tree's own sources with
# warnings as errors.
# Installs the missing Debian packages of every list in scripts/packages/ first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
export TELVA_WERROR=ON
export TELVA_HOST=headless
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/cmake/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tests/tsan.supp}
for config in release asan; do
  echo "=== $config ==="
  # No stage runs the benchmarks: they are not built here.
  TELVA_BENCH=OFF bash "$root/scripts/setup.sh" "$config"
  ctest --test-dir "$root/build/$config" --output-on-failure -j "$jobs"
  if [[ $config == release ]]; then
    bash "$root/scripts/check_own_program.sh" "$root/build/release" "$jobs"
    bash "$root/scripts/check_script_builds.sh"
  else
    bash "$root/scripts/check_engine_end.sh" "$root/build/asan" -fsanitize=address,undefined
  fi
done
# The programs whose code runs on more than one thread (the engine's message
# thread, the host's audio thread, the network's and SoundFont loader's
# threads), built with ThreadSanitizer and run; any report fails them.
tsan_tests=(test_engine_frame_base test_engine_frame_start test_engine_frame_text test_engine_frame_window
            test_platform_kernel test_platform_window test_platform_host_sdl
            test_engine_sound test_platform_dsound test_platform_mci
            test_engine_graphics test_engine_ddraw test_engine_d3d test_platform_dshow
            test_engine_net test_platform_winsock test_engine_input test_platform_dinput
            test_game_e2e test_game_replay)
tsan_examples=(engine_demo net_exchange)
# The graphics program's exhaustive pixel tables (every draw over every path,
# depth and failing lock, each picture compared pixel by pixel) are left out
# here: they test the drawn bits, which the two runs above check, and start
# no thread the program's other tests do not; under ThreadSanitizer they
# took more than half of the program's time.
tsan_left_out='*LockFaultTest.*:*PathsTable.*:*WidePictureDrawTest.*:*SoftwareScreenWideDrawTest.*'
echo "=== tsan ==="
bash "$root/scripts/setup.sh" tsan "${tsan_tests[@]}" "${tsan_examples[@]}"
tsan_names=("${tsan_tests[@]}" "${tsan_examples[@]/#/example_}")
(IFS='|'
 GTEST_FILTER="-$tsan_left_out" \
   ctest --test-dir "$root/build/tsan" --output-on-failure --no-tests=error -j "$jobs" -R "^(${tsan_names[*]})(_shard[0-9]+)?\$")
bash "$root/scripts/check_engine_end.sh" "$root/build/tsan" -fsanitize=thread
echo "=== fuzz ==="
bash "$root/scripts/fuzz.sh"
