#!/usr/bin/env bash
# The pause step with a loaded game of 20 and of 100 games: in a 540 x 960 window under Xvfb (pure
# CPU first, SDL_FRAMEBUFFER_ACCELERATION=0; then with SDL's OpenGL framebuffer texture behind the
# software renderer, llvmpipe), and headless. See bench/pause_bench.cpp.
# usage: bench/pause-bench.sh [BUILD_DIR [WINDOW_PAUSES [HEADLESS_PAUSES]]]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
window_pauses="${2:-500}"
headless_pauses="${3:-2000}"
bin="$build/bench/pause_bench"
[ -x "$bin" ] || { echo "no $bin: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
for games in 20 100; do
    SDL_FRAMEBUFFER_ACCELERATION=0 xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "$window_pauses" "$games" window
done
for games in 20 100; do
    env -u SDL_FRAMEBUFFER_ACCELERATION xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "$window_pauses" "$games" window
done
for games in 20 100; do
    "$bin" "$headless_pauses" "$games" headless
done
