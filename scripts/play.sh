#!/usr/bin/env bash
# Builds the game (installing the missing Debian packages of
# scripts/packages/engine.txt and play.txt first): the engine, the media
# generator and the program, with the game's media, into build/play, and none
# of the tests, benchmarks or other programs. Then starts VOLKIRAN in the
# folder that holds its generated media and its score file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" play volkiran
cd "$root/build/play/game"
exec ./volkiran "$@"
