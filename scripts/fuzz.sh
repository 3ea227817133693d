#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) and runs each one briefly from its
# generated seeds and the inputs kept in fuzz/seeds/<kind> (files that once
# found a fault), so that a target that stops building or fails at once
# fails the run: scripts/fuzz.sh [seconds per target] (default 10, or
# FUZZ_SECONDS). Targets run side by side, one per processor; each keeps its
# corpus in build/fuzz/corpus/<target>, its log in build/fuzz/logs, and what
# it finds as build/fuzz/findings/<target>-crash-* (leak-, timeout-, oom-).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-10}}
jobs=$(nproc 2>/dev/null || echo 2)
build=$root/build/fuzz

bash "$root/scripts/setup.sh" fuzz

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{image,wave,mp3,ogg,movie,midi}
"$build/make_image_seeds" "$seeds/image" >/dev/null
"$build/make_sound_seeds" "$seeds/wave" "$seeds/mp3" "$seeds/ogg" >/dev/null
"$build/make_movie_seeds" "$seeds/movie" >/dev/null
"$build/make_midi_seeds" "$seeds/midi" >/dev/null
for kept in "$root"/fuzz/seeds/*/; do
  kind=$(basename "$kept")
  mkdir -p "$seeds/$kind"
  cp "$kept"* "$seeds/$kind/"
done

# Each target with the seed folder it starts from (none: libFuzzer's own).
targets=()
for t in "$build"/fuzz_*; do
  [[ -x "$t" ]] || continue
  name=${t##*/fuzz_}
  case "$name" in
    image_*) seed=image ;;
    sound_wave) seed=wave ;;
    sound_mp3) seed=mp3 ;;
    sound_ogg) seed=ogg ;;
    movie_open) seed=movie ;;
    midi_file) seed=midi ;;
    *) seed= ;;
  esac
  targets+=("$name:$seed")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets were built" >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan_sound.supp:print_suppressions=0

run_one() {
  local name=${1%%:*} seed=${1#*:}
  local corpus=$build/corpus/$name log=$build/logs/$name.log
  mkdir -p "$corpus" "$build/logs"
  local from=()
  [[ -n "$seed" ]] && from=("$build/seeds/$seed")
  mkdir -p "$build/findings"
  # A decoded picture is at most 256 MiB: one block of more than 1 GiB while
  # reading a picture is a length believed before its bytes were there.
  local limits=(-rss_limit_mb=2048)
  [[ $name == image_* ]] && limits+=(-malloc_limit_mb=1024)
  if (cd "$corpus" && "$build/fuzz_$name" -max_total_time="$seconds" -seed=1 -timeout=25 "${limits[@]}" \
        -artifact_prefix="$build/findings/$name-" -print_final_stats=1 "$corpus" "${from[@]}" >"$log" 2>&1); then
    echo "fuzz_$name: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$name: FAILED (log: $log)"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one
export build seconds

echo "Running ${#targets[@]} fuzz targets for $seconds s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
