#!/usr/bin/env bash
# Builds the engine's demonstration program with what it reads (the game's
# generated media and the demonstration's movie), installing missing Debian
# packages first, and starts it. Nothing else of the project is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" release engine_demo
exec "$root/build/release/examples/engine_demo" "$@"
