#!/usr/bin/env bash
# CPU per frame presented of the real main scene during a stream (a verdict every 0.5 s) against a
# bare SDL loop presenting at 60 fps, in a 540 x 960 window on SDL's software renderer under Xvfb,
# the two sides in turns; prints each turn and the min, median and max of the ratios (per frame
# presented, and per wall second). First pure CPU (SDL_FRAMEBUFFER_ACCELERATION=0: the software
# renderer draws into the window's own pixels), the yardstick; then the same with SDL's OpenGL
# framebuffer texture behind it (Mesa's llvmpipe here), for reference.
# usage: bench/frame-bench.sh [BUILD_DIR [SECONDS_PER_TURN [TURNS]]]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
bin="$build/bench/frame_bench"
[ -x "$bin" ] || { echo "no $bin: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
SDL_FRAMEBUFFER_ACCELERATION=0 xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "${2:-4}" "${3:-5}"
echo
env -u SDL_FRAMEBUFFER_ACCELERATION xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "${2:-4}" "${3:-5}"
