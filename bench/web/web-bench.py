#!/usr/bin/env python3
"""The web build's figures, side by side with the desktop program in one run:
  - download: each part of the build compressed with gzip -9 (what a server sends compressed);
  - cold start: a first visit in headless Chromium (a new profile: nothing cached, no saved game),
    page load to the main scene's first frame on the canvas, against the desktop program's start
    to its first main-scene frame on screen (a new home: no saved game either; SDL's software
    renderer under Xvfb; VELMORA_QUIT_AT_FIRST_FRAME_OF=1), in turns; both include the loading
    scene's authored one-second wait;
  - fast-forward: the same driver lines (`frames step`, `advance 1200`: 72000 frames, every one run)
    in the page (velmora.drive, timed in the page) and in `velmora --headless` (the run with the
    lines less the run without them, same start).
usage: bench/web/web-bench.py SITE_DIR DESKTOP_VELMORA [TURNS]   (a Release desktop build)"""

import gzip
import json
import os
import shutil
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

site, velmora = sys.argv[1], sys.argv[2]
turns = int(sys.argv[3]) if len(sys.argv) > 3 else 5
print(f"load average at the start: {os.getloadavg()[0]:.1f}")

total = 0
for part in ("velmora.wasm", "velmora.js", "velmora.data", "velmora.worker.js", "index.html", "sw.js", "store-worker.js"):
    with open(os.path.join(site, part), "rb") as f:
        raw = f.read()
    packed = len(gzip.compress(raw, 9))
    total += packed
    print(f"row | download: {part}, gzip -9, bytes | goal - | min {packed} | median {packed} | max {packed} | - "
          f"({len(raw)} uncompressed)")
print(f"row | download: all, gzip -9, MB | goal <= 6 | min {total / 1e6:.2f} | median {total / 1e6:.2f} | max {total / 1e6:.2f} | "
      f"{'met' if total <= 6e6 else 'not met'}")

port = browser_test.free_port()
server = browser_test.Server(site, port)
url = f"http://127.0.0.1:{port}/"


def web_start():
    b = cdp.Browser(width=360, height=740, scale=3)
    try:
        b.navigate(url)
        g = browser_test.Game(b)
        g.wait_main_scene()
        return b.evaluate("velmora.frames[1]") / 1000  # seconds after the navigation started
    finally:
        b.close()


def desktop_start():
    home = tempfile.mkdtemp(prefix="velmora-bench-home-")
    try:
        env = dict(os.environ, VELMORA_QUIT_AT_FIRST_FRAME_OF="1", SDL_RENDER_DRIVER="software", SDL_AUDIODRIVER="dummy",
                   SDL_FRAMEBUFFER_ACCELERATION="0")
        start = time.perf_counter()
        subprocess.run([velmora, "--data-dir", home], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start
    finally:
        shutil.rmtree(home, ignore_errors=True)


web_starts, desk_starts = [], []
for i in range(turns):
    order = [("web", web_start), ("desktop", desktop_start)] if i % 2 == 0 else [("desktop", desktop_start), ("web", web_start)]
    got = {name: f() for name, f in order}
    web_starts.append(got["web"])
    desk_starts.append(got["desktop"])
    print(f"turn {i + 1}: page {got['web'] * 1000:.0f} ms, desktop {got['desktop'] * 1000:.0f} ms, "
          f"ratio {got['web'] / got['desktop']:.2f}")
ratios = [w / d for w, d in zip(web_starts, desk_starts)]
print(os.popen(f"python3 {root}/bench/row.py 'cold start to the first main-scene frame, page / desktop' '<=2' "
               + " ".join(f"{r:.3f}" for r in ratios)).read().strip())
print(os.popen(f"python3 {root}/bench/row.py 'cold start, page, ms' - " + " ".join(f"{w * 1000:.0f}" for w in web_starts)).read().strip())
print(os.popen(f"python3 {root}/bench/row.py 'cold start, desktop, ms' - " + " ".join(f"{d * 1000:.0f}" for d in desk_starts)).read().strip())

# Fast-forward: the same lines in both.
LINES = ["frames step", "advance 1200"]


def web_forward():
    b = cdp.Browser(width=360, height=740, scale=3)
    try:
        b.navigate(url)
        browser_test.Game(b).wait_main_scene()
        return b.evaluate("(() => { const t = performance.now(); " + "; ".join(
            f"velmora.drive({json.dumps(line)})" for line in LINES) + "; return (performance.now() - t) / 1000; })()")
    finally:
        b.close()


def desktop_forward():
    def run(lines):
        home = tempfile.mkdtemp(prefix="velmora-bench-home-")
        try:
            script = "\n".join(["wait scene 1"] + lines + ["quit"]) + "\n"
            start = time.perf_counter()
            subprocess.run([velmora, "--headless", "--data-dir", home, "--script", "-"], input=script, text=True, check=True,
                           stdout=subprocess.DEVNULL, env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
            return time.perf_counter() - start
        finally:
            shutil.rmtree(home, ignore_errors=True)
    return run(LINES) - run([])


web_fw, desk_fw = [], []
for i in range(turns):
    web_fw.append(web_forward())
    desk_fw.append(desktop_forward())
    print(f"turn {i + 1}: 72000 frames: page {web_fw[-1] * 1000:.0f} ms, native {desk_fw[-1] * 1000:.0f} ms")
print(os.popen(f"python3 {root}/bench/row.py 'fast-forward speed, page / native (frames per second)' - "
               + " ".join(f"{d / w:.3f}" for w, d in zip(web_fw, desk_fw))).read().strip())
server.stop()
print(f"load average at the end: {os.getloadavg()[0]:.1f}")
