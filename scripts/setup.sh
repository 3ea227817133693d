#!/usr/bin/env bash
# Installs the Debian packages of the configuration's lists in
# scripts/packages/ that are missing (as root, or through sudo), then
# configures and builds one configuration, whole or only the targets named
# (and what they need):
#   scripts/setup.sh [play|release|asan|tsan|fuzz] [target ...]
# play    the game, the demonstration, the tools and the examples, optimised,
#         into build/play, with the packages of engine.txt and play.txt only:
#         no tests, no benchmarks (what scripts/play.sh and scripts/demo.sh
#         build);
# release the whole tree with its tests and benchmarks into build/release;
# asan, tsan, fuzz
#         the tree under the sanitizers, and the fuzz targets (clang), into
#         build/<configuration>.
# Every configuration but play installs every list, and compiles the tree's
# own sources with warnings as errors (TELVA_WERROR=OFF in the environment
# leaves that out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
shift $(($# > 0 ? 1 : 0))
targets=("$@")

case "$config" in
  play) lists=("$root"/scripts/packages/engine.txt "$root"/scripts/packages/play.txt) ;;
  release | asan | tsan | fuzz) lists=("$root"/scripts/packages/*.txt) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < <(cat "${lists[@]}" | sort -u)

if ((${#missing[@]})); then
  echo "Installing missing Debian packages: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Compiles go through the compiler cache in build/ccache, so that a build of
# the same sources with the same flags elsewhere (the engine taken into a
# program of one's own with add_subdirectory, a build folder made again)
# takes the objects made already.
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
werror=-DTELVA_WERROR="${TELVA_WERROR:-ON}"
case "$config" in
  play)
    cmake -S "$root" -B "$root/build/play" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=Release \
          -DTELVA_TESTS=OFF -DTELVA_BENCH=OFF -DTELVA_WERROR=OFF ;;
  release)
    # TELVA_BENCH=OFF leaves the benchmarks out (the test command runs none).
    cmake -S "$root" -B "$root/build/release" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=Release \
          -DTELVA_TESTS=ON -DTELVA_BENCH="${TELVA_BENCH:-ON}" "$werror" ;;
  asan)
    cmake -S "$root" -B "$root/build/asan" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=Debug \
          -DTELVA_SANITIZE=ON -DTELVA_TESTS=ON -DTELVA_BENCH=OFF "$werror" ;;
  tsan)
    # Line tables (-g1) are all the sanitizer's reports need of the debug
    # information, and compile in two thirds of the time of -g.
    cmake -S "$root" -B "$root/build/tsan" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
          -DTELVA_TSAN=ON -DTELVA_TESTS=ON -DTELVA_BENCH=OFF "$werror" ;;
  fuzz)
    cmake -S "$root/fuzz" -B "$root/build/fuzz" -G Ninja "${cache[@]}" -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_C_COMPILER=clang "$werror" ;;
esac
if ((${#targets[@]})); then
  cmake --build "$root/build/$config" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$root/build/$config" -j "$jobs"
fi
