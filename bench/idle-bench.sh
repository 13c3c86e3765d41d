#!/usr/bin/env bash
# CPU per idle minute of the game's window on a returning player's main screen (nobody touches it), against the
# same build made to draw every frame whole at 60 a second (VELMORA_DRAW_EVERY_FRAME=1); the two
# take turns, on SDL's software renderer under Xvfb. Prints each turn and the min, median and
# max of the ratio.
# usage: bench/idle-bench.sh [BUILD_DIR [SECONDS_PER_TURN [TURNS]]]   (a Release build)
set -euo pipefail
build="${1:-build-release}"
seconds="${2:-20}"
turns="${3:-3}"
bin="$build/velmora"
[ -x "$bin" ] || { echo "no $bin: configure with -DCMAKE_BUILD_TYPE=Release and build" >&2; exit 1; }
if [ -z "${VELMORA_BENCH_DISPLAY:-}" ]; then
    VELMORA_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
ticks=$(getconf CLK_TCK)

# CPU seconds the game uses in `seconds` of idle time on the main screen, after it has settled.
measure() {
    local home pid before after
    home=$(mktemp -d)
    "$build/bench/returning_player" "$home"
    env "$@" "$bin" --data-dir "$home" --scene 1 >/dev/null 2>&1 &
    pid=$!
    sleep 3
    before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$seconds"
    after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    kill "$pid"
    wait "$pid" || true
    rm -rf "$home"
    awk -v d="$((after - before))" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.4f", d / t * 60 / s }'
}

echo "software renderer under Xvfb, main screen idle, $turns turns of $seconds s a side"
ratios=()
for ((i = 1; i <= turns; ++i)); do
    if ((i % 2)); then
        idle=$(measure); every=$(measure VELMORA_DRAW_EVERY_FRAME=1)
    else
        every=$(measure VELMORA_DRAW_EVERY_FRAME=1); idle=$(measure)
    fi
    ratio=$(awk -v a="$idle" -v b="$every" 'BEGIN { printf "%.4f", a / b }')
    ratios+=("$ratio")
    echo "turn $i: drawing what changes $idle CPU s per idle minute, every frame at 60 fps $every, ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "ratio (goal at most 0.1): min %.4f  median %.4f  max %.4f\n", v[1], m, v[NR] }'
