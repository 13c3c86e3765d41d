#!/usr/bin/env python3
"""CPU seconds per wall second while a stream plays with a verdict every 0.5 s: the page in headless
Chromium (SwiftShader's software GL) at 540 x 960 CSS px, device pixel ratio 1, against the desktop
window at 540 x 960 (bench/frame_bench --turns-from-stdin: the window's own loop and pacing, SDL's
software renderer drawing into the window's pixels under Xvfb), the two sides in turns.

Each side, in a turn of SECONDS wall seconds:
  - page: a new browser and profile loads the page and opens the main scene; the mentor's guides
    are closed and Space starts a stream (not measured); then, measured, the page runs its own
    loop while a verdict key goes to the canvas every 0.5 s (D, D, D, A: like, like, like, dislike),
    sent as the browser's key events through the DevTools protocol. CPU: every process of that
    Chromium (utime + stime, and that of reaped children, from /proc), before and after.
  - desktop: the same game in its window, one process kept across the turns; in a turn it keeps a
    stream playing (a new one when one ends) and presses the same verdict keys every 0.5 s through
    the same key actions (bench/BenchSession.h). CPU: the process's own (CLOCK_PROCESS_CPUTIME_ID).
    The X server's CPU in the same turn is reported beside it, for reference.
The ratio is the page's CPU per wall second over the desktop program's.
With --gl the desktop window has SDL's OpenGL framebuffer texture behind the software renderer
(Mesa's llvmpipe), for reference; the yardstick is pure CPU.
usage: bench/web/web-cpu.py SITE_DIR FRAME_BENCH [TURNS [SECONDS]] [--gl]"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "web"))
import browser_test  # noqa: E402
import cdp  # noqa: E402

args = [a for a in sys.argv[1:] if a != "--gl"]
site, frame_bench = args[0], args[1]
turns = int(args[2]) if len(args) > 2 else 3
seconds = float(args[3]) if len(args) > 3 else 58
TICK = os.sysconf("SC_CLK_TCK")


def processes():
    """pid -> (parent pid, CPU seconds including reaped children's)."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state ppid ... utime(12) stime(13) cutime(14) cstime(15), counted from state.
        out[int(name)] = (int(fields[1]), sum(int(v) for v in fields[11:15]) / TICK)
    return out


def tree_cpu(top):
    """pid -> CPU seconds of the process top and all its descendants."""
    procs = processes()
    children = {}
    for pid, (ppid, _) in procs.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, [top]
    while todo:
        pid = todo.pop()
        if pid in procs:
            found[pid] = procs[pid][1]
            todo.extend(children.get(pid, []))
    return found


def kind(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().decode(errors="replace").replace("\0", " ").split()
    except OSError:
        return "gone"
    for a in args:
        if a.startswith("--type="):
            return a[7:]
    return "browser" if args and "chrom" in os.path.basename(args[0]) else os.path.basename(args[0] if args else "?")


def by_kind(before, after):
    out = {}
    for pid, cpu in after.items():
        k = kind(pid)
        out[k] = out.get(k, 0) + cpu - before.get(pid, 0)
    return out


def used(before, after):
    return sum(cpu - before.get(pid, 0) for pid, cpu in after.items())


def x_server():
    display = os.environ.get("DISPLAY", "")
    for pid in processes():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and os.path.basename(args[0]) == b"Xvfb" and display.encode() in args:
            return pid
    return None


def key(b, name, code, vk):
    for kind in ("keyDown", "keyUp"):
        b.call("Input.dispatchKeyEvent", type=kind, key=name, code=code, windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk)


VERDICTS = [("d", "KeyD", 68), ("d", "KeyD", 68), ("d", "KeyD", 68), ("a", "KeyA", 65)]


# The page's files live in IndexedDB ('velmora', store 'files', by path) and go into its file
# system before the game starts (platform/web/page/index.html).
PREFS_PATH = "/home/web_user/.config/velmora/prefs.json"
PUT_FILE = """new Promise((resolve, reject) => {
  const request = indexedDB.open('velmora', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('files');
  request.onerror = () => reject(String(request.error));
  request.onsuccess = () => {
    const tx = request.result.transaction('files', 'readwrite');
    tx.objectStore('files').put(new TextEncoder().encode(%s), %s);
    tx.oncomplete = () => { request.result.close(); resolve(true); };
    tx.onerror = () => reject(String(tx.error));
  };
})"""


def stream_state(g):
    s = next(c for c in g.drive("dump World/Stream")["object"]["components"] if c["type"] == "Stream")
    return s["isStarted"], s["time"]["current"]


def page_turn(url, prefs):
    b = cdp.Browser(width=540, height=960, scale=1)
    try:
        # The desktop side's preferences (the mentor's guides seen: the game stands still while one
        # shows), put in the page's storage from a file of the same origin before the game's page.
        b.navigate(url + "manifest.webmanifest")
        b.wait_for("document.readyState === 'complete'", what="the manifest")
        b.evaluate(PUT_FILE % (json.dumps(prefs), json.dumps(PREFS_PATH)), await_promise=True)
        b.navigate(url)
        g = browser_test.Game(b)
        g.wait_main_scene()
        if g.drive("dump Canvas/Guide/Panel")["object"]["active"]:
            raise cdp.CdpError("the page shows a guide: the preferences did not reach it")
        b.evaluate("document.getElementById('canvas').focus()")
        key(b, " ", "Space", 32)
        b.wait_for("velmora.drive('dump Canvas/StreamScreen').object.active", timeout=30, what="a stream")
        started_at = stream_state(g)[1]
        size = b.evaluate("[innerWidth, innerHeight, devicePixelRatio, canvas.width, canvas.height].join(' ')")
        c0, w0 = tree_cpu(b.proc.pid), time.perf_counter()
        verdicts = 0
        while True:
            due = w0 + 0.5 * (verdicts + 1)
            if due > w0 + seconds:
                break
            time.sleep(max(0.0, due - time.perf_counter()))
            key(b, *VERDICTS[verdicts % 4])
            verdicts += 1
        time.sleep(max(0.0, w0 + seconds - time.perf_counter()))
        c1 = tree_cpu(b.proc.pid)
        cpu, wall = used(c0, c1), time.perf_counter() - w0
        kinds = ", ".join(f"{k} {v / wall:.3f}" for k, v in sorted(by_kind(c0, c1).items(), key=lambda kv: -kv[1]))
        # The stream played through the whole turn, its clock moving.
        live, at = stream_state(g)
        if not live or at - started_at < seconds - 2:
            raise cdp.CdpError(f"the page's stream did not play through the turn (live {live}, {at - started_at} s of it)")
        if g.drive("dump Canvas/Guide/Panel")["object"]["active"]:
            raise cdp.CdpError("a guide showed during the page's turn")
        return cpu, wall, verdicts, size, len(c0), kinds
    finally:
        b.close()


# Pure CPU (the yardstick); with --gl, SDL's OpenGL framebuffer texture behind the software
# renderer's frame (Mesa's llvmpipe here: software GL, as the page's), for reference.
gl = "--gl" in sys.argv
env = dict(os.environ, SDL_RENDER_DRIVER="software", SDL_AUDIODRIVER="dummy", SDL_FRAMEBUFFER_ACCELERATION="0")
if gl:
    del env["SDL_FRAMEBUFFER_ACCELERATION"]
setup = " [GL/llvmpipe setup]" if gl else ""
desktop = subprocess.Popen([frame_bench, "--turns-from-stdin"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
print("desktop:", desktop.stdout.readline().strip())
# bench/BenchSession.h's home folder for that process.
with open(os.path.join(tempfile.gettempdir(), f"velmora-bench-frame-{desktop.pid}", "config", "prefs.json")) as f:
    desktop_prefs = f.read()
xpid = x_server()


def desktop_turn():
    x0 = tree_cpu(xpid) if xpid else {}
    desktop.stdin.write(f"{seconds}\n")
    desktop.stdin.flush()
    words = desktop.stdout.readline().split()
    got = dict(zip(words[::2], words[1::2]))
    x = used(x0, tree_cpu(xpid)) if xpid else float("nan")
    return float(got["cpu"]), float(got["wall"]), int(got["verdicts"]), int(got["presented"]), x


print(f"load average at the start: {os.getloadavg()[0]:.1f}; {turns} turns of {seconds:.0f} s a side")
port = browser_test.free_port()
server = browser_test.Server(site, port)
url = f"http://127.0.0.1:{port}/"
page_rates, desk_rates, x_rates, ratios = [], [], [], []
try:
    for i in range(turns):
        # Alternating which goes first, so neither always follows the other.
        if i % 2 == 0:
            p, d = page_turn(url, desktop_prefs), desktop_turn()
        else:
            d, p = desktop_turn(), page_turn(url, desktop_prefs)
        page_rates.append(p[0] / p[1])
        desk_rates.append(d[0] / d[1])
        x_rates.append(d[4] / d[1])
        ratios.append(page_rates[-1] / desk_rates[-1])
        print(f"turn {i + 1}: page {p[0]:.2f} s CPU in {p[1]:.1f} s ({page_rates[-1]:.3f} per s; {p[2]} verdicts; "
              f"{p[4]} Chromium processes; viewport and canvas {p[3]}), desktop {d[0]:.2f} s CPU in {d[1]:.1f} s "
              f"({desk_rates[-1]:.3f} per s; {d[2]} verdicts; {d[3]} frames presented; X server {x_rates[-1]:.3f} per s); "
              f"ratio {ratios[-1]:.2f}\n  page CPU per s by Chromium process type: {p[5]}")
finally:
    server.stop()
    desktop.stdin.close()
    desktop.wait(timeout=60)


def row(figure, goal, values):
    print(subprocess.run([sys.executable, os.path.join(root, "bench", "row.py"), figure, goal] + [f"{v:.4f}" for v in values],
                         capture_output=True, text=True, check=True).stdout.strip())


row("stream CPU per wall second, Chromium (all processes) / desktop window program, 540 x 960" + setup, "<=1.5", ratios)
row("stream CPU per wall second, Chromium (all processes) / (desktop program + X server)" + setup, "-",
    [p / (d + x) for p, d, x in zip(page_rates, desk_rates, x_rates)])
row("stream CPU seconds per wall second, Chromium" + setup, "-", page_rates)
row("stream CPU seconds per wall second, desktop program" + setup, "-", desk_rates)
row("stream CPU seconds per wall second, X server during the desktop's turns" + setup, "-", x_rates)
print(f"load average at the end: {os.getloadavg()[0]:.1f}")
