#!/usr/bin/env bash
# Builds the web version into BUILD_DIR (default build-web): BUILD_DIR/site holds the page,
# velmora.js, velmora.wasm, velmora.data, the service worker and the manifest, ready for any
# static host. The libraries come from tools/web-deps.sh (built once into its cache folder).
#   VELMORA_JOBS  parallel jobs (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-web}")"
jobs="${VELMORA_JOBS:-$(nproc)}"
bash "$root/tools/web-deps.sh"
deps="$(bash "$root/tools/web-deps.sh" --print-prefix)"
# Debian's emcc wants Debian's node modules for its JavaScript optimiser.
export NODE_PATH=/usr/share/nodejs
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WEB=ON -DVELMORA_WEB_DEPS="$deps" \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
elif ! grep -qxF "VELMORA_WEB_DEPS:PATH=$deps" "$build/CMakeCache.txt"; then
  # The libraries were rebuilt into another folder (a changed tools/web-deps.sh): link those.
  cmake "$build" -DVELMORA_WEB_DEPS="$deps" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" -j "$jobs"
echo "web build in $build/site"
