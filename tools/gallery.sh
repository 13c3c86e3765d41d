#!/bin/sh
# Runs every state script of tests/e2e/screens through the game, and the account panel's test on a
# real service, and keeps the pictures in docs/screens.
# Usage: tools/gallery.sh [BUILD_DIR]   (default: build; the e2e tests must be built)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$root/docs/screens"
rm -f "$root"/docs/screens/*.png
SDL_AUDIODRIVER=dummy VELMORA_GALLERY_DIR="$root/docs/screens" \
    "$build/tests/test_e2e" --gtest_filter='Gallery.*'
# The account panel's states with a server: a private PostgreSQL and the real service (skipped,
# saying why, without PostgreSQL).
SDL_AUDIODRIVER=dummy VELMORA_GALLERY_DIR="$root/docs/screens" \
    "$build/tests/test_cloud" --gtest_filter='CloudAccountPanelTest.*'
ls "$root/docs/screens"
