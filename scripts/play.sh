#!/usr/bin/env bash
# Builds the game (installing missing Debian packages first): the engine, the
# media generator and the program, with the game's media, and none of the
# tests, benchmarks or other programs. Then starts VOLKIRAN in the folder that
# holds its generated media and its score file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" release volkiran
cd "$root/build/release/game"
exec ./volkiran "$@"
