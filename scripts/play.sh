#!/usr/bin/env bash
# Builds the project (installing missing Debian packages first) and starts
# VOLKIRAN in the folder that holds its generated media and its score file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" release
cd "$root/build/release/game"
exec ./volkiran "$@"
