#!/usr/bin/env bash
# Builds the engine's demonstration program with what it reads (the game's
# generated media and the demonstration's movie) into build/play, installing
# the missing Debian packages of scripts/packages/engine.txt and play.txt
# first, and starts it. Nothing else of the project is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" play engine_demo
exec "$root/build/play/examples/engine_demo" "$@"
