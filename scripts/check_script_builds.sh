#!/usr/bin/env bash
# Checks what scripts/play.sh and scripts/demo.sh build on a fresh clone: each
# builds what its program needs and nothing else (no test, benchmark, other
# example or other tool). The tree is copied (without its build folder) and
# each script is run there with `cmake --build` replaced by a listing of the
# commands that build would run (ninja -t commands), so nothing is compiled
# and no program starts; the lists are then read.
# Usage: check_script_builds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/clone" "$work/bin"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/clone" -xf -
real_cmake=$(command -v cmake)
cat >"$work/bin/cmake" <<WRAPPER
#!/usr/bin/env bash
# cmake --build DIR [options] [--target T ...]: list the commands instead.
if [[ "\${1:-}" == --build ]]; then
  dir=\$2; shift 2
  targets=()
  while ((\$#)); do
    if [[ \$1 == --target ]]; then shift; while ((\$#)) && [[ \$1 != -* ]]; do targets+=("\$1"); shift; done
    else shift; fi
  done
  exec ninja -C "\$dir" -t commands "\${targets[@]}" >>"\$TELVA_BUILD_LIST"
fi
exec "$real_cmake" "\$@"
WRAPPER
chmod +x "$work/bin/cmake"

# check <script> <allowed outputs (regex)> <wanted command (regex)> ...: runs
# the script of the copy and reads what its build would run. Every file the
# compiler or linker writes (-o) must match the allowed outputs, and each
# wanted command must be there.
check() {
  local script=$1 allowed=$2 list="$work/$1.txt" out="$work/$1.out"
  shift 2
  TELVA_BUILD_LIST="$list" PATH="$work/bin:$PATH" bash "$work/clone/scripts/$script" >"$out" 2>&1 || true
  fail() {
    echo "$script build: $1" >&2
    sed 's/^/  /' "$out" >&2
    exit 1
  }
  [ -s "$list" ] || fail "no build ran"
  local wanted
  for wanted in "$@"; do
    grep -qE "$wanted" "$list" || fail "nothing matches: $wanted"
  done
  local extra
  extra=$(grep -oE " -o [^ ]+" "$list" | cut -c5- | grep -vE "$allowed" | sort -u || true)
  [ -z "$extra" ] || fail "builds more than its program needs: $(echo "$extra" | head -3 | tr '\n' ' ')"
  echo "$script build: $(wc -l <"$list") commands, only its program's"
}

engine="engine/|platform/"
check play.sh "^($engine|game/|tools/media/)" \
  " -o game/volkiran( |$)" " -o tools/media/volkiran_media( |$)" "volkiran_media [^ ]*/game/media( |$)" \
  "engine/libengine\.a"
check demo.sh "^($engine|examples/CMakeFiles/engine_demo\.dir/|examples/engine_demo$|tools/media/|tools/CMakeFiles/demo_movie\.dir/|tools/demo_movie$)" \
  " -o examples/engine_demo( |$)" " -o tools/demo_movie( |$)" "demo_movie [^ ]*/media/demo\.avi" \
  "volkiran_media [^ ]*/game/media( |$)" "engine/libengine\.a"
