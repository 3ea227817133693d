#!/bin/bash
# Runs the demonstration on the headless host with Alt+Enter pressed on its
# pictures-and-text scene, and checks that the scene made its pictures and
# fonts again after the switch, which leaves none of the old handles.
#   engine_demo_check.sh PATH/TO/engine_demo
set -u
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/timeline.txt" <<'TIMELINE'
# left Alt (0x38) and Return from frame 120 to 134, once the scene is up
0 0
120 0 0x38 RETURN
135 0
200 end
TIMELINE
(cd "$work" && TELVA_HOST=headless TELVA_REPLAY_INPUT=timeline.txt "$program" --scene 2 --frames 100000) \
  >"$work/out" 2>&1
status=$?
cat "$work/out"
[ $status -eq 0 ] || exit 1
grep -q "^switched to full screen (0)$" "$work/out" || { echo "the switch did not happen"; exit 1; }
made=$(sed -n '/^switched to/,$p' "$work/out" | grep -c "^Pictures: title loaded, sprite cells loaded; fonts made.$")
[ "$made" -eq 1 ] || { echo "the scene did not make its pictures and fonts again after the switch"; exit 1; }
echo "the scene's pictures and fonts were made again after the switch"
