#!/usr/bin/env bash
# Every performance goal's benchmark from one run, as docs/performance.md shows them, then every
# goal's row again in one table: the figure, the goal, the min, median and max over the turns, and
# whether the median meets it. The window benchmarks run pure CPU first (SDL's software renderer
# into the window's own pixels, SDL_FRAMEBUFFER_ACCELERATION=0), the yardstick; their rows marked
# [GL/llvmpipe setup] are the same with SDL's OpenGL framebuffer texture behind the software
# renderer, for reference. The two sides of every ratio take turns within the run.
# usage: bench/all-goals.sh [BUILD_DIR]   (a Release build with -DVELMORA_BENCH=ON; about ten minutes)
set -euo pipefail
build="${1:-build-release}"
here="$(dirname "$0")"
log="$(mktemp /tmp/velmora-all-goals-XXXXXX)"
trap 'rm -f "$log"' EXIT
failed=0
run() {
    echo | tee -a "$log"
    echo "\$ $*" | tee -a "$log"
    "$@" 2>&1 | tee -a "$log" || { failed=1; echo "FAILED: $*" | tee -a "$log"; }
}
echo "machine: $(nproc) cores, load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
run "$here/frame-bench.sh" "$build" 4 5
run "$here/idle-bench.sh" "$build" 20 3
run "$here/startup-bench.sh" "$build" 7
run "$here/pause-bench.sh" "$build" 500 2000
run "$build/bench/fast_forward" 3
run "$build/bench/cloud_bench" --players 300 --pause-seconds 0 --seconds 10
run "$build/bench/cloud_bench" --players 200 --pause-seconds 5 --seconds 20
run "$here/long-run.sh" "$build" 24
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| figure | goal | min | median | max | met |"
echo "|---|---|---|---|---|---|"
grep '^row |' "$log" | sed 's/^row | /| /; s/ | goal / | /; s/ | min / | /; s/ | median / | /; s/ | max / | /; s/$/ |/'
[ "$failed" = 0 ] || { echo "a benchmark failed (see FAILED above)" >&2; exit 1; }
