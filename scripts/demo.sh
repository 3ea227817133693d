#!/usr/bin/env bash
# Builds the project (installing missing Debian packages first) and starts the
# engine's demonstration program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" release
exec "$root/build/release/examples/engine_demo" "$@"
