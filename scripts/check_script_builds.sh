#!/usr/bin/env bash
# Checks what scripts/play.sh and scripts/demo.sh install and build on a fresh
# clone:
#   - each asks for the Debian packages of scripts/packages/engine.txt and
#     play.txt, and no others (with every package taken for missing);
#   - those packages hold everything the build found: the compiler, the
#     build tools and every library file the configure step chose, and what
#     the programs read while they run (the Japanese face, the SoundFont);
#     and the configure step found SDL2, without which the programs would
#     have no window;
#   - each builds what its program needs and nothing else (no test,
#     benchmark, other example or other tool);
#   - configuring again, with nothing changed, writes no file that the build
#     reads, so that a second start rebuilds nothing.
# The tree is copied (without its build folder) and each script is run there
# with stand-ins for the package tools (nothing is installed: apt-get only
# notes what it is asked for) and with `cmake --build` replaced by a listing
# of the commands that build would run (ninja -t commands), so nothing is
# compiled and no program starts; the lists are then read.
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
# No package counts as installed; apt-get notes the packages it is asked to
# install; sudo runs its command.
cat >"$work/bin/dpkg-query" <<'WRAPPER'
#!/usr/bin/env bash
exit 1
WRAPPER
cat >"$work/bin/apt-get" <<'WRAPPER'
#!/usr/bin/env bash
for arg in "$@"; do
  [[ $arg == install ]] && install=1 && continue
  [[ -n ${install:-} && $arg != -* ]] && echo "$arg" >>"$TELVA_PACKAGE_LIST"
done
exit 0
WRAPPER
cat >"$work/bin/sudo" <<'WRAPPER'
#!/usr/bin/env bash
exec "$@"
WRAPPER
chmod +x "$work/bin/"*

# The packages the two scripts are to install.
lists() { grep -hvE '^(#|$)' "$@" | sort -u; }
lists "$root/scripts/packages/engine.txt" "$root/scripts/packages/play.txt" >"$work/play-packages.txt"

# run <script> <name>: runs the script of the copy; its build's commands go
# to <name>.txt, the packages it asks for to <name>.packages, its output to
# <name>.out.
run() {
  TELVA_BUILD_LIST="$work/$2.txt" TELVA_PACKAGE_LIST="$work/$2.packages" PATH="$work/bin:$PATH" \
    bash "$work/clone/scripts/$1" >"$work/$2.out" 2>&1 || true
}

# check <script> <allowed outputs (regex)> <wanted command (regex)> ...: runs
# the script of the copy and reads what it installs and what its build would
# run. The packages asked for must be the play lists'; every file the
# compiler or linker writes (-o) must match the allowed outputs, and each
# wanted command must be there.
check() {
  local script=$1 allowed=$2 list="$work/$1.txt" out="$work/$1.out"
  shift 2
  run "$script" "$script"
  fail() {
    echo "$script: $1" >&2
    sed 's/^/  /' "$out" >&2
    exit 1
  }
  local asked
  asked=$(sort -u "$work/$script.packages" 2>/dev/null || true)
  [[ "$asked" == "$(cat "$work/play-packages.txt")" ]] ||
    fail "installs other packages than scripts/packages/engine.txt and play.txt: $(diff <(echo "$asked") \
"$work/play-packages.txt" | grep -E '^[<>]' | tr '\n' ' ')"
  [ -s "$list" ] || fail "no build ran"
  local wanted
  for wanted in "$@"; do
    grep -qE "$wanted" "$list" || fail "nothing matches: $wanted"
  done
  local extra
  extra=$(grep -oE " -o [^ ]+" "$list" | cut -c5- | grep -vE "$allowed" | sort -u || true)
  [ -z "$extra" ] || fail "builds more than its program needs: $(echo "$extra" | head -3 | tr '\n' ' ')"
  echo "$script: the packages of engine.txt and play.txt; $(wc -l <"$list") commands, only its program's"
}

engine="engine/|platform/"
check play.sh "^($engine|game/|tools/media/)" \
  " -o game/volkiran( |$)" " -o tools/media/volkiran_media( |$)" "volkiran_media [^ ]*/game/media( |$)" \
  "engine/libengine\.a"
check demo.sh "^($engine|examples/CMakeFiles/engine_demo\.dir/|examples/engine_demo$|tools/media/|tools/CMakeFiles/demo_movie\.dir/|tools/demo_movie$)" \
  " -o examples/engine_demo( |$)" " -o tools/demo_movie( |$)" "demo_movie [^ ]*/media/demo\.avi" \
  "volkiran_media [^ ]*/game/media( |$)" "engine/libengine\.a"

build=$work/clone/build/play
cache=$build/CMakeCache.txt

# The play lists hold what the build uses: each file below comes from one of
# their packages or of the packages these depend on. The files: those the
# configure step chose (compilers, tools, libraries), CMake and the compiler
# cache, and what the programs read while they run.
grep -q '^pkgcfg_lib_SDL2_SDL2:FILEPATH=/' "$cache" ||
  { echo "play build: SDL2 was not found: the programs would have no window" >&2; exit 1; }
files=()
while IFS= read -r file; do
  [[ -f $file ]] && files+=("$file")
done < <(sed -nE 's/^[A-Za-z0-9_.+-]+:FILEPATH=(\/usr\/.*)$/\1/p' "$cache")
files+=("$(command -v cmake)" "$(command -v ccache)")
face=$(fc-match -f '%{file}' 'IPAGothic:lang=ja')
files+=("$face" /usr/share/sounds/sf2/TimGM6mb.sf2)
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances \
  $(cat "$work/play-packages.txt") | grep -v '^ ' | tr -d '<>' | sed 's/:.*//' | sort -u >"$work/closure.txt"
missing=()
for file in "${files[@]}"; do
  # A file no package holds (a link made by update-alternatives) is taken
  # by what it leads to.
  owner=$(dpkg-query -S "$file" 2>/dev/null || dpkg-query -S "$(readlink -f "$file")" 2>/dev/null || true)
  owner=${owner%%:*}
  if [[ -z $owner ]]; then
    missing+=("$file (no package)")
  elif ! grep -qxF "$owner" "$work/closure.txt"; then
    missing+=("$file ($owner)")
  fi
done
((${#missing[@]} == 0)) ||
  { echo "play build: the play lists lack the packages of: ${missing[*]}" >&2; exit 1; }
echo "play build: the play lists hold the ${#files[@]} files the build and the programs use"

# A configure with nothing changed writes no file that the build reads:
# play.sh is run again, and every file of its build folder written since
# is looked up in the build's graph.
touch "$work/stamp"
sleep 1
run play.sh again
changed=()
while IFS= read -r file; do
  # The edges that read the file; that of build.ninja itself is CMake's own.
  # (The graph names a file by its full path or by its path in the folder.)
  readers=$(for name in "$file" "${file#"$build"/}"; do ninja -C "$build" -t query "$name" 2>/dev/null; done |
            sed -n '/^  outputs:/,/^[^ ]/p' | grep '^    ' | sed 's/^ *//' | grep -vx 'build.ninja' || true)
  [[ -z $readers ]] || changed+=("${file#"$build"/} (read by $(echo "$readers" | head -1))")
done < <(find "$build" -newer "$work/stamp" -type f ! -name '.ninja_*')
((${#changed[@]} == 0)) ||
  { echo "play.sh: a second configure writes what the build reads: ${changed[*]}" >&2; exit 1; }
echo "play.sh: a second configure writes nothing the build reads"
