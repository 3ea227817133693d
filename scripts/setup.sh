#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.txt that are
# missing (as root, or through sudo), then configures and builds one
# configuration, whole or only the targets named (and what they need):
#   scripts/setup.sh [release|asan|tsan|fuzz] [target ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
shift $(($# > 0 ? 1 : 0))
targets=("$@")

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < <(cat "$root"/scripts/packages/*.txt)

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
case "$config" in
  release)
    # TELVA_BENCH=OFF leaves the benchmarks out (the test command runs none).
    cmake -S "$root" -B "$root/build/release" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=Release \
          -DTELVA_BENCH="${TELVA_BENCH:-ON}" ;;
  asan)
    cmake -S "$root" -B "$root/build/asan" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=Debug \
          -DTELVA_SANITIZE=ON -DTELVA_BENCH=OFF ;;
  tsan)
    # Line tables (-g1) are all the sanitizer's reports need of the debug
    # information, and compile in two thirds of the time of -g.
    cmake -S "$root" -B "$root/build/tsan" -G Ninja "${cache[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
          -DTELVA_TSAN=ON -DTELVA_BENCH=OFF ;;
  fuzz)
    cmake -S "$root/fuzz" -B "$root/build/fuzz" -G Ninja "${cache[@]}" -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_C_COMPILER=clang ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
if ((${#targets[@]})); then
  cmake --build "$root/build/$config" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$root/build/$config" -j "$jobs"
fi
