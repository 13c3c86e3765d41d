#!/bin/sh
# Runs every state script of tests/e2e/screens through the game and keeps the pictures in docs/screens.
# Usage: tools/gallery.sh [BUILD_DIR]   (default: build; the e2e tests must be built)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$root/docs/screens"
rm -f "$root"/docs/screens/*.png
SDL_AUDIODRIVER=dummy VELMORA_GALLERY_DIR="$root/docs/screens" \
    "$build/tests/test_e2e" --gtest_filter='Gallery.*'
ls "$root/docs/screens"
