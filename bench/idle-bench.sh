#!/usr/bin/env bash
# CPU per idle minute of the game's window on a returning player's main screen (started as a
# player starts it: the loading scene, the sign-in and the load, then nobody touches it), against
# the bare loop presenting 60 frames a second in a window of the same size (bench/bare_loop.cpp);
# the two take turns, each its own process, its CPU read from /proc over the same wall time.
# First pure CPU (SDL's software renderer into the window's pixels, SDL_FRAMEBUFFER_ACCELERATION=0),
# the yardstick; then with SDL's OpenGL framebuffer texture behind it (llvmpipe), for reference.
# Prints each turn and the min, median and max of the ratio.
# usage: bench/idle-bench.sh [BUILD_DIR [SECONDS_PER_TURN [TURNS]]]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
seconds="${2:-20}"
turns="${3:-3}"
here="$(dirname "$0")"
for b in "$build/velmora" "$build/bench/bare_loop" "$build/bench/returning_player"; do
    [ -x "$b" ] || { echo "no $b: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
done
if [ -z "${VELMORA_BENCH_DISPLAY:-}" ]; then
    VELMORA_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
ticks=$(getconf CLK_TCK)
settle=4  # the loading scene's second, the sign-in and load, the main scene's first frames

# CPU seconds a minute that the program (the rest of the line) uses over `seconds`, after it settled.
measure() {
    local pid before after
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep "$settle"
    before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$seconds"
    after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    kill "$pid"
    wait "$pid" || true
    awk -v d="$((after - before))" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.4f", d / t * 60 / s }'
}
game() {
    local home cpu
    home=$(mktemp -d)
    "$build/bench/returning_player" "$home"
    cpu=$(measure "$build/velmora" --data-dir "$home")
    rm -rf "$home"
    echo "$cpu"
}

for setup in cpu gl; do
    if [ "$setup" = cpu ]; then
        export SDL_FRAMEBUFFER_ACCELERATION=0 suffix=""
        echo "setup: pure CPU: software renderer, SDL_FRAMEBUFFER_ACCELERATION=0; main screen idle, $turns turns of $seconds s a side"
    else
        unset SDL_FRAMEBUFFER_ACCELERATION
        suffix=" [GL/llvmpipe setup]"
        echo
        echo "setup: GL: software renderer with SDL's framebuffer texture (llvmpipe behind the window); $turns turns of $seconds s a side"
    fi
    ratios=() idles=() bares=()
    for ((i = 1; i <= turns; ++i)); do
        if ((i % 2)); then
            idle=$(game); bare=$(measure "$build/bench/bare_loop")
        else
            bare=$(measure "$build/bench/bare_loop"); idle=$(game)
        fi
        ratio=$(awk -v a="$idle" -v b="$bare" 'BEGIN { printf "%.4f", a / b }')
        ratios+=("$ratio") idles+=("$idle") bares+=("$bare")
        echo "turn $i: game idle $idle CPU s per minute, bare loop at 60 fps $bare, ratio $ratio"
    done
    "$here/row.py" "P2 idle main screen: CPU per minute, game / bare loop at 60 fps$suffix" "<=0.1" "${ratios[@]}"
    "$here/row.py" "P2 game idle, CPU s per minute$suffix" - "${idles[@]}"
    "$here/row.py" "P2 bare loop at 60 fps, CPU s per minute$suffix" - "${bares[@]}"
done
