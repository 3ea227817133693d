#!/usr/bin/env bash
# Checks what scripts/play.sh builds on a fresh clone: the engine, the media
# generator, the game's media and the game, and no test, benchmark, example or
# other tool. The tree is copied (without its build folder) and play.sh is run
# there with `cmake --build` replaced by a listing of the commands that build
# would run (ninja -t commands), so nothing is compiled and the game does not
# start; the list is then read.
# Usage: check_play_build.sh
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
  exec ninja -C "\$dir" -t commands "\${targets[@]}" >>"$work/build.txt"
fi
exec "$real_cmake" "\$@"
WRAPPER
chmod +x "$work/bin/cmake"
PATH="$work/bin:$PATH" bash "$work/clone/scripts/play.sh" >"$work/play.txt" 2>&1 || true

fail() {
  echo "play.sh build: $1" >&2
  sed 's/^/  /' "$work/play.txt" >&2
  exit 1
}
[ -s "$work/build.txt" ] || fail "no build ran"
for wanted in " -o game/volkiran( |$)" " -o tools/media/volkiran_media( |$)" "volkiran_media [^ ]*/game/media( |$)" \
              "engine/libengine\.a"; do
  grep -qE "$wanted" "$work/build.txt" || fail "nothing matches: $wanted"
done
extra=$(grep -oE " -o (tests|bench|examples|tools/[^m])[^ ]*" "$work/build.txt" || true)
[ -z "$extra" ] || fail "builds more than the game: $(echo "$extra" | head -3 | tr '\n' ' ')"
echo "play.sh build: $(wc -l <"$work/build.txt") commands, only the game's"
