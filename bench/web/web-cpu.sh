#!/usr/bin/env bash
# CPU per wall second during a stream, the page in headless Chromium against the desktop window, in
# turns (bench/web/web-cpu.py says what each side does):
#   bench/web/web-cpu.sh [WEB_BUILD_DIR [RELEASE_BUILD_DIR [TURNS [SECONDS_PER_TURN]]]]
# then again with SDL's OpenGL framebuffer texture behind the desktop window (Mesa's llvmpipe), for
# reference (VELMORA_WEB_CPU_GL=0 leaves that out).
# WEB_BUILD_DIR from tools/build-web.sh (default build-web), RELEASE_BUILD_DIR a desktop Release
# build with -DVELMORA_BENCH=ON (default build-release). The desktop window runs under Xvfb.
set -euo pipefail
web="${1:-build-web}"
release="${2:-build-release}"
turns="${3:-3}"
seconds="${4:-58}"
[ -f "$web/site/velmora.wasm" ] || { echo "no web build in $web (tools/build-web.sh)" >&2; exit 1; }
[ -x "$release/bench/frame_bench" ] || { echo "no $release/bench/frame_bench: a desktop Release build with -DVELMORA_BENCH=ON" >&2; exit 1; }
run() { xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$(dirname "$0")/web-cpu.py" "$web/site" "$release/bench/frame_bench" "$turns" "$seconds" "$@"; }
run
if [ "${VELMORA_WEB_CPU_GL:-1}" != 0 ]; then echo; run --gl; fi
