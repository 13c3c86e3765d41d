#!/usr/bin/env python3
"""Screenshots of the web build in a phone-sized viewport (360 x 740 CSS pixels at DPR 3) for
docs/screens/web/, in headless Chromium through the page's driver:
    tools/web-screens.py [SITE_DIR [OUT_DIR]]     (defaults build-web/site, docs/screens/web)"""

import os
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "web"))
import browser_test  # noqa: E402
import cdp  # noqa: E402

site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-web", "site")
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs", "screens", "web")
os.makedirs(out, exist_ok=True)
port = browser_test.free_port()
server = browser_test.Server(site, port)
b = cdp.Browser(width=360, height=740, scale=3)
g = browser_test.Game(b)


def shot(name):
    b.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))", await_promise=True)
    b.screenshot(os.path.join(out, name + ".png"))
    print("wrote", os.path.join(out, name + ".png"))


try:
    b.navigate(f"http://127.0.0.1:{port}/")
    g.wait_main_scene()
    g.drive("advance 4")  # the welcome typed out
    shot("guide-welcome")
    g.dismiss_guides()
    g.drive("advance 1")
    shot("main")
    g.drive("tap Canvas/StartStream")
    g.dismiss_guides()
    for _ in range(12):
        panel = g.component("Canvas/StreamScreen/ControlPanel", "ControlPanel")
        if panel.get("isStreamRunning") and "messageType" in panel:
            g.drive("tap Canvas/StreamScreen/ControlPanel/" + ("Like" if panel["messageType"] == "Positive" else "Dislike"))
        g.drive("advance 0.5")
    shot("stream")
    g.drive("advance 62")
    shot("reward")
    g.drive("tap Canvas/RewardPopup/Panel/Collect")
    g.drive("advance 0.6")
    g.dismiss_guides()
    g.drive("tap Canvas/ShopButtons/Upgrades")
    g.drive("advance 0.6")
    g.dismiss_guides()
    g.drive("advance 0.6")
    shot("upgrades")
    g.drive("back")
    g.drive("advance 0.6")
    g.drive("tap Canvas/TopBar/Settings")
    g.drive("advance 0.6")
    shot("settings")
finally:
    b.close()
    server.stop()
