#!/usr/bin/env bash
# Start-up time to the first frame of the main scene on screen and the peak memory of the game,
# against a bare program that initialises SDL2, SDL2_image, SDL2_ttf and SDL2_mixer, opens its
# window and presents one frame (bench/bare_start.cpp). Both run to their end (the game quits
# right after that frame, VELMORA_QUIT_AT_FIRST_FRAME_OF=1), in turns, on SDL's software
# renderer under Xvfb; the game starts as a returning player, from its loading scene. The loading
# scene waits one second of game time by design before it signs in: the game's figure is given
# with that wait and without it (what the start costs, as opposed to what the loading screen shows).
# First pure CPU (SDL_FRAMEBUFFER_ACCELERATION=0: the software renderer into the window's own
# pixels), the yardstick; then with SDL's OpenGL framebuffer texture (llvmpipe) behind it.
# usage: bench/startup-bench.sh [BUILD_DIR [TURNS]]   (a Release build with -DVELMORA_BENCH=ON)
set -euo pipefail
build="${1:-build-release}"
turns="${2:-7}"
for b in "$build/velmora" "$build/bench/bare_start"; do
    [ -x "$b" ] || { echo "no $b: configure with -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON and build" >&2; exit 1; }
done
if [ -z "${VELMORA_BENCH_DISPLAY:-}" ]; then
    VELMORA_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$build/bench/returning_player" "$home"
here="$(dirname "$0")"
for setup in cpu gl; do
if [ "$setup" = cpu ]; then
    export SDL_FRAMEBUFFER_ACCELERATION=0
    echo "setup: pure CPU: software renderer, SDL_FRAMEBUFFER_ACCELERATION=0; $turns turns"
else
    unset SDL_FRAMEBUFFER_ACCELERATION
    echo
    echo "setup: GL: software renderer with SDL's framebuffer texture (llvmpipe behind the window); $turns turns"
fi
python3 - "$build" "$turns" "$home" "$here" "$setup" <<'PY'
import os, statistics, subprocess, sys, time
build, turns, home, here, setup = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
suffix = "" if setup == "cpu" else " [GL/llvmpipe setup]"
game = [f"{build}/velmora", "--data-dir", home]
bare = [f"{build}/bench/bare_start"]
env = dict(os.environ, VELMORA_QUIT_AT_FIRST_FRAME_OF="1")

def run(cmd):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed")
    return time.perf_counter() - start, usage.ru_maxrss / 1024  # seconds, MiB

run(game)  # the first run makes the player's files; the measured ones are a returning player's
run(bare)
AUTHORED_WAIT = 1.0  # the loading scene's first step waits one second of game time
rows = []
for i in range(turns):
    order = [game, bare] if i % 2 == 0 else [bare, game]
    got = {id(c): run(c) for c in order}
    g, b = got[id(game)], got[id(bare)]
    rows.append((g, b))
    print(f"turn {i + 1}: game {g[0] * 1000:6.1f} ms ({(g[0] - AUTHORED_WAIT) * 1000:6.1f} without the loading wait) "
          f"{g[1]:6.1f} MiB, bare {b[0] * 1000:6.1f} ms {b[1]:6.1f} MiB")
def row(name, goal, values):
    subprocess.run([f"{here}/row.py", name + suffix, goal] + [f"{v:.6g}" for v in values], check=True)
row("P3 start-up to the first main-scene frame, game / bare program, less the loading scene's 1 s", "<=2",
    [(g[0] - AUTHORED_WAIT) / b[0] for g, b in rows])
row("P3 start-up to the first main-scene frame, game / bare program, as shown (with the 1 s)", "<=2",
    [g[0] / b[0] for g, b in rows])
row("P3 peak resident memory, game / bare program", "<=2", [g[1] / b[1] for g, b in rows])
row("P3 game start-up, ms (with the 1 s)", "-", [g[0] * 1000 for g, b in rows])
row("P3 bare program start-up, ms", "-", [b[0] * 1000 for g, b in rows])
row("P3 game peak resident memory, MiB", "-", [g[1] for g, b in rows])
row("P3 bare program peak resident memory, MiB", "-", [b[1] for g, b in rows])
PY
done
