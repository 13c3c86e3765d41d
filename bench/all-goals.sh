#!/usr/bin/env bash
# Every performance goal's benchmark, one after the other, as docs/performance.md shows them.
# usage: bench/all-goals.sh [BUILD_DIR]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
here="$(dirname "$0")"
run() { echo; echo "\$ $*"; "$@"; }
run "$here/idle-bench.sh" "$build" 20 3
run "$here/frame-bench.sh" "$build" 4 5
run env SDL_AUDIODRIVER=dummy "$build/bench/stream_bench" --benchmark_filter=Leaping
run "$here/startup-bench.sh" "$build" 7
run "$build/bench/pause_bench" 2000
run "$build/bench/pause_bench" 2000 no-notifications
