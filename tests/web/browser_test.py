#!/usr/bin/env python3
"""The web build in Debian's headless Chromium, over the DevTools protocol: the page from
tools/serve-web.sh plays a stream through the page's driver (velmora.drive), collects, buys a
keyboard step and saves; after a reload the money and the step are still there, and the canvas's
key regions match the desktop renderer's frame of the same saved game. A two-finger pinch on the
room zooms it; a hidden page runs the pause step (the record's save time moves); with the server
gone, a second load starts from the service worker's cache.

Exit code 77 (skipped) only where Chromium cannot start."""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import png  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIP = 77
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, site, port):
        self.proc = subprocess.Popen(["bash", os.path.join(ROOT, "tools/serve-web.sh"), "--no-build", "--port", str(port),
                                      "--build-dir", os.path.dirname(site)], stdout=subprocess.PIPE, text=True)
        # Serving once it says so.
        for line in self.proc.stdout:
            if line.startswith("serving"):
                break

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class Game:
    def __init__(self, browser):
        self.b = browser

    def drive(self, line):
        answer = self.b.evaluate("JSON.stringify(velmora.drive(%s))" % json.dumps(line))
        answer = json.loads(answer)
        if answer is not None and not answer.get("ok"):
            raise cdp.CdpError(f"{line}: {answer}")
        return answer

    def component(self, path, kind):
        for c in self.drive("dump " + path)["object"]["components"]:
            if c["type"] == kind:
                return c
        raise cdp.CdpError(f"no {kind} at {path}")

    def wait_main_scene(self):
        self.b.wait_for("!window.velmoraLeft && window.velmora && velmora.frames[1] !== undefined", timeout=120,
                        what="the main scene's first frame")

    def reload(self):
        # Marks the page being left, so the wait is for the new one's first frame.
        self.b.evaluate("window.velmoraLeft = true")
        self.b.call("Page.reload")
        self.wait_main_scene()

    def dismiss_guides(self):
        # The mentor's guides: a tap anywhere on the panel finishes, advances or closes one.
        for _ in range(60):
            if not self.drive("dump Canvas/Guide/Panel")["object"]["active"]:
                return
            self.drive("tap Canvas/Guide/Panel")
            self.drive("advance 0.5")
        raise cdp.CdpError("the guides did not close")

    def record(self):
        return self.drive("record")["record"]


def play_and_buy(game):
    game.dismiss_guides()
    game.drive("tap Canvas/StartStream")
    game.dismiss_guides()
    # Each message gets its right verdict, until the reward shows.
    for _ in range(600):
        if game.component("Canvas/RewardPopup", "StreamRewardPopup")["isOppened"]:
            break
        panel = game.component("Canvas/StreamScreen/ControlPanel", "ControlPanel")
        if panel.get("isStreamRunning") and "messageType" in panel:
            verdict = "Like" if panel["messageType"] == "Positive" else "Dislike"
            game.drive("tap Canvas/StreamScreen/ControlPanel/" + verdict)
        game.drive("advance 0.3")
    reward = game.component("Canvas/RewardPopup", "StreamRewardPopup")["reward"]
    game.drive("tap Canvas/RewardPopup/Panel/Collect")
    game.drive("advance 0.5")
    game.dismiss_guides()
    money = game.record()["money"]
    check(money >= 15 and reward["money"] >= 15, f"the stream paid enough for a keyboard step ({reward})")
    # The upgrades panel (its first opening plays the mentor's guide), then the keyboard's step.
    for _ in range(8):
        game.dismiss_guides()
        if game.component("World/Room/Keyboard", "KeyboardComponent")["upgrades"] >= 1:
            break
        window = next(c for c in game.drive("dump Canvas/UpgradesPanel")["object"]["components"] if "isOppened" in c)
        if not window["isOppened"]:
            game.drive("tap Canvas/ShopButtons/Upgrades")
            game.drive("advance 0.6")
        else:
            game.drive("tap Canvas/UpgradesPanel/Panel/Rows/Keyboard/Buy")
            game.drive("advance 0.3")
    check(game.component("World/Room/Keyboard", "KeyboardComponent")["upgrades"] == 1, "the keyboard's step was bought")
    game.drive("back")
    game.drive("advance 1")
    game.dismiss_guides()
    # The pause step collects the game's state (as a player leaving the page); the save while
    # paused then commits exactly that record.
    game.drive("pause")
    saved = game.drive("sync save")
    game.drive("resume")
    check(saved["written"] is True, "sync save answers written: true (in IndexedDB)")
    return game.record()


def iso(save_time):
    """The record's "MM/DD/YYYY HH:MM:SS" as the driver's clock takes it."""
    day, clock = save_time.split(" ")
    month, date, year = day.split("/")
    return f"{year}-{month}-{date}T{clock}"


def desktop_frame(velmora, record_text, prefs_text, out):
    """The desktop renderer's frame (1080 x 2220, as the page's canvas at DPR 3) of the same saved
    game and preferences."""
    home = tempfile.mkdtemp(prefix="velmora-web-desktop-")
    try:
        os.makedirs(os.path.join(home, "config"))
        if prefs_text is not None:
            with open(os.path.join(home, "config", "prefs.json"), "w") as f:
                f.write(prefs_text)
        record = os.path.join(home, "record.json")
        with open(record, "w") as f:
            f.write(record_text)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", ASAN_OPTIONS="detect_leaks=0")
        subprocess.run([velmora, "save", "--data-dir", home, "import", record], check=True, env=env,
                       stdout=subprocess.DEVNULL, timeout=120)
        # The device's clock at the save: no time away, no offline reward in front.
        clock = iso(json.loads(record_text)["saveTime"])
        script = f"clock {clock}\nwait scene 1\nadvance 1\nscreenshot {out} 1080 2220\nquit\n"
        subprocess.run([velmora, "--headless", "--data-dir", home, "--script", "-"], input=script, text=True,
                       check=True, env=env, stdout=subprocess.DEVNULL, timeout=120)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default=os.path.join(ROOT, "build-web", "site"))
    parser.add_argument("--velmora", help="the desktop program, for the frame to compare with")
    parser.add_argument("--shots", help="keep the screenshots in this folder")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "velmora.wasm")):
        print(f"no web build in {args.site} (tools/build-web.sh)")
        return 1
    if not cdp.find_chromium():
        print("skipped: no chromium on this machine")
        return SKIP
    port = free_port()
    server = Server(args.site, port)
    url = f"http://127.0.0.1:{port}/"
    try:
        browser = cdp.Browser(width=360, height=740, scale=3)
    except (cdp.CdpError, OSError) as e:
        server.stop()
        print(f"skipped: Chromium cannot start here: {e}")
        return SKIP
    shots = args.shots or tempfile.mkdtemp(prefix="velmora-web-shots-")
    os.makedirs(shots, exist_ok=True)
    try:
        game = Game(browser)
        browser.navigate(url)
        game.wait_main_scene()
        check(browser.evaluate("self.crossOriginIsolated") is True, "the page is cross-origin isolated (threads)")
        # The music ships as Ogg Vorbis only: the player starts the first track (a track whose
        # length cannot be read is skipped) and the mixer decodes it (or says it cannot).
        music = browser.evaluate("JSON.stringify(FS.readdir('/velmora/generated/music').sort())")
        check(json.loads(music) == [".", "..", "track1.ogg", "track2.ogg", "track3.ogg"], f"the music shipped: {music}")
        source = game.drive("dump World/Audio/MusicPlayer")["object"]["components"][0]
        check(source["playing"] and source["clip"] == "music/track1.wav", f"the music player plays track 1: {source}")
        log = game.drive("log 200")["lines"]
        check(not any("Cannot play music" in l or "stays silent" in l for l in log),
              f"every track loads: {[l for l in log if 'music' in l]}")
        if any(l.startswith("Sound is off") for l in log):
            print("note: the browser opened no sound output here, so the decoder was not reached")
        before = play_and_buy(game)
        check(before["keyboard"] == 1, f"the keyboard is at step 1 ({before['keyboard']})")

        # A reload: the same money and the same step, from IndexedDB.
        game.reload()
        check(browser.evaluate("velmora.restored") > 0, "the page put the stored files back before the start")
        game.dismiss_guides()
        after = game.record()
        if after["keyboard"] != before["keyboard"]:
            print("snapshots after the reload:", json.dumps(game.drive("sync list")["snapshots"]))
            print("log:", json.dumps(game.drive("log 30")["lines"]))
        check(after["money"] == before["money"] and after["keyboard"] == before["keyboard"],
              f"after the reload: money {after['money']} (was {before['money']}), keyboard {after['keyboard']}")

        # Time away since the save: the welcome back window with its offline reward comes first.
        for _ in range(3):
            offline = next(c for c in game.drive("dump Canvas/OfflineEarningWindow")["object"]["components"] if "isOppened" in c)
            if not offline["isOppened"]:
                break
            game.drive("tap Canvas/OfflineEarningWindow/Panel/Collect")
            game.drive("advance 0.6")
        game.dismiss_guides()

        # The canvas against the desktop renderer's frame of the same state.
        game.drive("advance 1")
        web_shot = os.path.join(shots, "web-main.png")
        browser.screenshot(web_shot)
        if args.velmora:
            record_text = game.drive("record")["text"]
            prefs = browser.evaluate("(() => { try { return new TextDecoder().decode("
                                     "Module.FS.readFile('/home/web_user/.config/velmora/prefs.json')) } "
                                     "catch (e) { return null } })()")
            desk_shot = os.path.join(shots, "desktop-main.png")
            desktop_frame(args.velmora, record_text, prefs, desk_shot)
            web, desk = png.read(web_shot), png.read(desk_shot)
            check((web["width"], web["height"]) == (1080, 2220), f"the canvas is drawn at the device's pixels ({web['width']}x{web['height']})")
            # The letterboxed canvas: 540 x 960 units at 2 pixels each, 150 pixels from the top.
            for name, box in {"top bar (money, experience)": (0, 150, 1080, 220),
                              "shop buttons and start control": (0, 150 + 1600, 1080, 320)}.items():
                diff = png.region_difference(web, desk, box)
                check(diff < 12, f"{name} as the desktop draws it (mean difference {diff:.1f} of 255)")

        label = game.drive("dump Canvas/Settings/Panel/Notifications/Label")["object"]["components"][0]["text"]
        check("while the game is open" in label, "the settings say notifications come while the game is open")

        # A pinch on the room (two fingers through the DevTools protocol's touch events) zooms it.
        def camera_size():
            for c in game.drive("dump World/Main Camera")["object"]["components"]:
                if "orthographicSize" in c:
                    return c["orthographicSize"]
            raise cdp.CdpError("no camera size in the dump")
        size0 = camera_size()
        cx, cy = 180, 300  # CSS pixels over the room
        def touch(kind, spread):
            points = [] if kind == "touchEnd" else [{"x": cx - spread, "y": cy, "id": 1}, {"x": cx + spread, "y": cy, "id": 2}]
            browser.call("Input.dispatchTouchEvent", type=kind, touchPoints=points)
        touch("touchStart", 20)
        for spread in range(25, 120, 5):
            touch("touchMove", spread)
            browser.evaluate("new Promise(r => requestAnimationFrame(() => r(1)))", await_promise=True)
        touch("touchEnd", 0)
        browser.wait_for("true")
        size1 = camera_size()
        check(size1 != size0, f"the pinch zoomed the room (camera size {size0} -> {size1})")

        # A hidden page runs the pause step: the record's save time moves.
        saved0 = game.record()["saveTime"]
        time.sleep(1.1)  # the save time counts whole seconds
        browser.evaluate("Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});"
                         "Object.defineProperty(document, 'hidden', {value: true, configurable: true});"
                         "document.dispatchEvent(new Event('visibilitychange')); true")
        saved1 = game.record()["saveTime"]
        check(saved1 != saved0, f"the hidden page saved ({saved0} -> {saved1})")
        browser.evaluate("Object.defineProperty(document, 'visibilityState', {value: 'visible', configurable: true});"
                         "Object.defineProperty(document, 'hidden', {value: false, configurable: true});"
                         "document.dispatchEvent(new Event('visibilitychange')); true")

        # The service worker: with the server gone, the game still starts.
        registration = browser.evaluate("navigator.serviceWorker.getRegistration().then(r => JSON.stringify(r ? "
                                        "[r.installing, r.waiting, r.active].map(w => w && w.state) : null))", await_promise=True)
        print("service worker:", registration)
        browser.wait_for("navigator.serviceWorker.controller !== null", what="the service worker's control")
        browser.wait_for("caches.open('velmora-v1').then(c => c.keys()).then(k => k.length >= 9)",
                         what="the cached build", await_promise=True)
        server.stop()
        server = None
        game.reload()
        check(game.drive("scene")["buildIndex"] == 1, "offline: the game started from the service worker's cache")
    except cdp.CdpError as e:
        failures.append(str(e))
        print("FAIL " + str(e))
    finally:
        browser.close()
        if server:
            server.stop()
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
