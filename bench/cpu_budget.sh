#!/usr/bin/env bash
# The processor time VOLKIRAN takes in a window on a machine without a GPU:
# the game on the SDL host, on a private virtual X display (Xvfb, no GPU, so
# any OpenGL there is a software one), with SDL's dummy audio output. It
# measures ten seconds on the title page, then enters a round (Return through
# the title and the hints page) and measures ten seconds of play with the
# arrow keys held in turns. Prints the cores used in each, the threads that
# ran or woke in play (cores and wake-ups a second), and
#   ratio cpu-budget/play: <0.12 / cores used> (goal >= 1.0)
#
#   bench/cpu_budget.sh [path/to/volkiran]   (default: build/release/game/volkiran)
#
# Needs Xvfb and xdotool (Debian: xvfb, xdotool). Run it on an idle machine:
# other load slows the game's frames, not its processor time, but shares the
# caches with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
game=${1:-$root/build/release/game/volkiran}
[ -x "$game" ] || { echo "cpu_budget: no game program at $game (build the volkiran target)" >&2; exit 2; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
  echo "cpu_budget: needs Xvfb and xdotool" >&2; exit 2; }

for n in $(seq 60 99); do [ -e /tmp/.X$n-lock ] || { disp=:$n; break; }; done
Xvfb "$disp" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
work=$(mktemp -d)
cleanup() {
  if [ -n "${gpid:-}" ]; then kill "$gpid" 2>/dev/null || true; wait "$gpid" 2>/dev/null || true; fi
  kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1

# The game reads its media from the folder it runs in.
ln -s "$(dirname "$game")/media" "$work/media"
(cd "$work" && DISPLAY=$disp TELVA_HOST=sdl SDL_AUDIODRIVER=dummy exec "$game" >"$work/out.log" 2>&1) &
gpid=$!
sleep 3
win=$(DISPLAY=$disp xdotool search --sync --onlyvisible --pid "$gpid" 2>/dev/null | head -1 || true)
key() { DISPLAY=$disp xdotool ${win:+windowfocus --sync "$win"} key --delay 50 "$@" >/dev/null 2>&1 || true; }
hold() { DISPLAY=$disp xdotool keydown "$1" >/dev/null 2>&1 || true; sleep "$2"; DISPLAY=$disp xdotool keyup "$1" >/dev/null 2>&1 || true; }

# Processor time of the game's process (all its threads), in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$gpid/stat"; }
# Each thread's processor time and wake-ups (voluntary switches): "tid name ticks wakes".
threads() {
  local t
  for t in /proc/$gpid/task/*; do
    awk -v tid="${t##*/}" -v name="$(tr ' ' '_' <"$t/comm")" -v w="$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")" \
      '{ sub(/.*\) /, ""); print tid, name, $12 + $13, w }' "$t/stat" 2>/dev/null || true
  done
}
hz=$(getconf CLK_TCK)

measure() {  # seconds, then the keys to play while measuring (none: idle)
  local seconds=$1 start end t0 t1
  t0=$(ticks); start=$(date +%s.%N)
  if [ "${2:-}" = play ]; then
    local until=$(( $(date +%s) + seconds ))
    while [ "$(date +%s)" -lt "$until" ]; do hold Left 0.6; hold Right 0.6; hold Up 0.3; done
  else
    sleep "$seconds"
  fi
  t1=$(ticks); end=$(date +%s.%N)
  awk -v d="$((t1 - t0))" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", d / hz / (e - s) }'
}

# The game refuses to start beside another running copy of itself (on this
# machine, in any folder): its log says so.
kill -0 "$gpid" 2>/dev/null || {
  echo "cpu_budget: the game did not start (is another copy running?):" >&2
  cat "$work/out.log" >&2; iconv -f CP932 -t UTF-8 "$work/AppLog.txt" 2>/dev/null | tail -5 >&2; exit 1; }
title=$(measure 10)
echo "title page: $title cores"
key Return; sleep 2; key Return; sleep 2
threads >"$work/threads.0"
play=$(measure 10 play)
threads >"$work/threads.1"
echo "in play: $play cores ($(ls /proc/$gpid/task | wc -l) threads; uptime: $(uptime | sed 's/.*load/load/'))"
# The threads that ran or woke in play, busiest first.
awk -v hz="$hz" 'NR == FNR { t[$1] = $3; w[$1] = $4; next }
  { d = $3 - t[$1]; v = $4 - w[$1]; if (d > 0 || v > 0) printf "  thread %s: %.4f cores, %.0f wake-ups/s\n", $2, d / hz / 10, v / 10 }' \
  "$work/threads.0" "$work/threads.1" | sort -t: -k2 -rn
awk -v c="$play" 'BEGIN { printf "ratio cpu-budget/play: %.3f (goal >= 1.0)\n", (c > 0 ? 0.12 / c : 0) }'
