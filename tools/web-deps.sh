#!/usr/bin/env bash
# Builds the libraries the web build links (SDL2, SDL2_image, SDL2_ttf with FreeType, SDL2_mixer,
# SQLite) with Debian's Emscripten, from Debian's own source packages of the same suite, into a
# cache folder. A second run with the same sources, compiler and script does nothing.
#
#   VELMORA_WEB_DEPS  the cache folder (default ~/.cache/velmora-web-deps); each set of sources,
#                     compiler and script builds into a folder of its own in it, KEY/prefix, so
#                     checkouts with different versions of this script share the cache without
#                     rebuilding each other's libraries
#   VELMORA_JOBS      parallel jobs (default: the number of cores)
#
#   tools/web-deps.sh --print-prefix   prints the prefix folder the web build reads, builds nothing
#
# Only what the game uses is built: SDL's video, events, audio, timers and threads (pthreads),
# images from SVG (nanosvg) and PNG (stb_image), TrueType without HarfBuzz, WAV sounds and Ogg
# Vorbis music (SDL2_mixer's own stb_vorbis, no libvorbis). vorbis-tools' oggenc encodes the
# music at build time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
base="${VELMORA_WEB_DEPS:-$HOME/.cache/velmora-web-deps}"
jobs="${VELMORA_JOBS:-$(nproc)}"
sources=(libsdl2 libsdl2-image libsdl2-ttf libsdl2-mixer freetype sqlite3)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
need=()
for p in emscripten dpkg-dev tcl vorbis-tools; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# The source packages come from the suite the machine installs from.
if ! apt-get source --print-uris -qq libsdl2 >/dev/null 2>&1; then
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  $SUDO tee /etc/apt/sources.list.d/velmora-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get update -q
fi

versions=""
for s in "${sources[@]}"; do
  versions+="$s=$(apt-cache showsrc "$s" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1) "
done
# The key is the script, the compiler and the source versions.
key="$( (cat "$0"; emcc --version 2>/dev/null | head -1; echo "$versions") | sha256sum | cut -c1-16)"
cache="$base/$key"
prefix="$cache/prefix"
# Built into a folder of its own and moved into place at the end: a stopped build leaves nothing half made.
building="$cache/prefix.new"
if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$key" ]; then
  echo "web libraries up to date in $prefix"
  exit 0
fi

# Debian's emcc wants Debian's node modules for its JavaScript optimiser.
export NODE_PATH=/usr/share/nodejs
export EM_CACHE="${EM_CACHE:-/usr/share/emscripten/cache}"
flags="-O2 -pthread"
work="$cache/work"
rm -rf "$work" "$building"
mkdir -p "$work" "$building"
start=$(date +%s)
(cd "$work" && apt-get source -qq --download-only "${sources[@]}" 2>/dev/null && for d in *.dsc; do dpkg-source -q -x "$d" >/dev/null; done)
src() { find "$work" -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }

into="$building"
cmake_build() {  # source folder, build folder, options...
  local s="$1" b="$2"
  shift 2
  emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$into" \
    -DCMAKE_C_FLAGS_RELEASE="$flags" -DCMAKE_CXX_FLAGS_RELEASE="$flags" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_FIND_ROOT_PATH="$into" -DCMAKE_PREFIX_PATH="$into" "$@" >"$b.log" 2>&1 || { tail -40 "$b.log"; exit 1; }
  cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 || { tail -40 "$b.log"; exit 1; }
  cmake --install "$b" >>"$b.log" 2>&1
}

cmake_build "$(src libsdl2)" "$work/sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=ON \
  -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_HIDAPI=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
sdl="-DSDL2_DIR=$into/lib/cmake/SDL2"
cmake_build "$(src libsdl2-image)" "$work/image" "$sdl" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_SVG=ON -DSDL2IMAGE_JPG=OFF \
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_LBM=OFF \
  -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
cmake_build "$(src freetype)" "$work/freetype" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
cmake_build "$(src libsdl2-ttf)" "$work/ttf" "$sdl" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF \
  -DFREETYPE_LIBRARY="$into/lib/libfreetype.a" -DFREETYPE_INCLUDE_DIRS="$into/include/freetype2"
cmake_build "$(src libsdl2-mixer)" "$work/mixer" "$sdl" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
  -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF \
  -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON

# SQLite: the one-file amalgamation is made by the source tree's own tools (built natively).
s="$(src sqlite3)"
mkdir -p "$work/sqlite"
(cd "$work/sqlite" && "$s/configure" --disable-tcl >configure.log 2>&1 && make -j "$jobs" sqlite3.c >make.log 2>&1) \
  || { tail -40 "$work/sqlite/make.log" "$work/sqlite/configure.log"; exit 1; }
emcc $flags -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$work/sqlite/sqlite3.c" -o "$work/sqlite/sqlite3.o"
emar rcs "$into/lib/libsqlite3.a" "$work/sqlite/sqlite3.o"
cp "$work/sqlite/sqlite3.h" "$into/include/"

rm -rf "$work" "$prefix" "$cache/stamp"
mv "$building" "$prefix"
echo "$key" >"$cache/stamp"
echo "web libraries built in $(( $(date +%s) - start )) s with $jobs jobs into $prefix"
