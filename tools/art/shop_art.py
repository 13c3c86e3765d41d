#!/usr/bin/env python3
"""Writes the SVG art of the shop screens, the game covers, the periphery looks and the rooms.

Flat style of the whole game: rounded shapes, a darker offset shape as the shadow, a 2-3 px darker
outline. Run from the repository root: python3 tools/art/shop_art.py
"""
import os

OUT = "data/art"
INK = "#181426"


def svg(w, h, body, stretch=False):
    par = ' preserveAspectRatio="none"' if stretch else ""
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}"{par}>{body}</svg>\n'


def write(path, text):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def rr(x, y, w, h, r, fill, stroke=None, sw=3, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}"{s}{extra}/>'


def panel(w, h):
    """A popup panel: shadow, body, a lighter header band."""
    return svg(w, h, rr(4, 10, w - 8, h - 12, 18, "#0E0B18") + rr(2, 2, w - 6, h - 12, 18, "#2C2448", "#4A3F78", 3)
               + f'<path d="M20 2 H{w-24} a18 18 0 0 1 18 18 V70 H2 V20 a18 18 0 0 1 18 -18 Z" fill="#3B3160"/>'
               + rr(2, 2, w - 6, h - 12, 18, "none", "#4A3F78", 3))


# --- interface pieces (white shapes are tinted by the Image colour)
def ui():
    write("shop/button.svg", svg(200, 64, rr(0, 6, 200, 58, 16, "#9A9AA8") + rr(0, 0, 200, 58, 16, "#FFFFFF")
                                + rr(8, 6, 184, 18, 9, "#FFFFFF", extra=' opacity="0.35"'), stretch=True))
    write("shop/badge.svg", svg(120, 32, rr(0, 0, 120, 32, 14, "#FFFFFF"), stretch=True))
    write("shop/card.svg", svg(244, 164, rr(2, 6, 240, 156, 16, "#120F1E") + rr(2, 2, 240, 154, 16, "#3B3160", "#54488A", 2), stretch=True))
    write("shop/row.svg", svg(492, 140, rr(2, 6, 488, 132, 16, "#120F1E") + rr(2, 2, 488, 130, 16, "#3B3160", "#54488A", 2), stretch=True))
    write("shop/time.svg", svg(300, 44, rr(0, 0, 300, 44, 20, "#181426", "#54488A", 2), stretch=True))
    write("shop/panel-games.svg", panel(524, 800))
    write("shop/panel-purchase.svg", panel(460, 600))
    write("shop/panel-upgrades.svg", panel(524, 720))
    write("shop/panel-house.svg", panel(500, 660))
    write("shop/close.svg", svg(56, 56, '<circle cx="28" cy="31" r="24" fill="#6E2A2A"/><circle cx="28" cy="28" r="24" fill="#C84646" stroke="#8E2E2E" stroke-width="3"/>'
                               '<path d="M19 19 L37 37 M37 19 L19 37" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round"/>'))
    write("shop/clock.svg", svg(32, 32, '<circle cx="16" cy="16" r="13" fill="#2C2448" stroke="#5AC8FF" stroke-width="3"/>'
                               '<path d="M16 9 V16 L21 19" stroke="#5AC8FF" stroke-width="3" fill="none" stroke-linecap="round"/>'))
    write("shop/lock.svg", svg(120, 140, '<path d="M30 62 V42 a30 30 0 0 1 60 0 V62" fill="none" stroke="#2A2440" stroke-width="18"/>'
                              '<path d="M30 62 V42 a30 30 0 0 1 60 0 V62" fill="none" stroke="#D9D2F0" stroke-width="10"/>'
                              + rr(10, 66, 100, 72, 16, "#8C7A2A") + rr(10, 60, 100, 72, 16, "#F2B632", "#A07818", 3)
                              + '<circle cx="60" cy="90" r="9" fill="#5A4510"/><rect x="56" y="92" width="8" height="22" rx="4" fill="#5A4510"/>'))
    for name, d in (("arrow-left", "M40 14 L14 48 L40 82"), ("arrow-right", "M16 14 L42 48 L16 82")):
        write(f"shop/{name}.svg", svg(56, 96, rr(0, 4, 56, 92, 14, "#120F1E") + rr(0, 0, 56, 90, 14, "#7856DC", "#5A3FB0", 3)
                                      + f'<path d="{d}" fill="none" stroke="#FFFFFF" stroke-width="8" stroke-linecap="round" stroke-linejoin="round"/>'))
    write("shop/icon-games.svg", svg(36, 36, rr(2, 8, 32, 22, 10, "#F2B632", "#A07818", 2)
                                     + '<path d="M9 19 H15 M12 16 V22" stroke="#181426" stroke-width="3" stroke-linecap="round"/><circle cx="24" cy="17" r="2.5" fill="#181426"/><circle cx="28" cy="21" r="2.5" fill="#181426"/>'))
    write("shop/icon-upgrades.svg", svg(36, 36, '<path d="M18 3 L32 18 H24 V33 H12 V18 H4 Z" fill="#3CAA5A" stroke="#1F6E36" stroke-width="2" stroke-linejoin="round"/>'))
    write("shop/icon-houses.svg", svg(36, 36, '<path d="M3 17 L18 4 L33 17 Z" fill="#C84646" stroke="#8E2E2E" stroke-width="2" stroke-linejoin="round"/>'
                                      + rr(7, 16, 22, 17, 3, "#F2B632", "#A07818", 2) + rr(15, 23, 6, 10, 2, "#5A4510")))


# --- game covers: a frame in the game's colour and a motif of its own
def cover(motif, bg, frame):
    body = (rr(6, 12, 116, 112, 18, "#0E0B18") + rr(4, 4, 116, 116, 18, bg, frame, 4) + motif)
    return svg(128, 128, body)


def covers():
    c = {}
    c["pixel-quest"] = cover(  # a sword over a pixel hill
        '<rect x="14" y="84" width="100" height="32" rx="6" fill="#3CAA5A"/><rect x="26" y="74" width="20" height="12" fill="#3CAA5A"/>'
        '<rect x="78" y="70" width="24" height="16" fill="#3CAA5A"/>'
        '<path d="M62 20 L72 30 L46 78 L38 70 Z" fill="#D9D2F0" stroke="#6E6A80" stroke-width="2"/>'
        '<rect x="30" y="66" width="26" height="8" rx="3" transform="rotate(-45 43 70)" fill="#F2B632"/>'
        '<rect x="28" y="76" width="10" height="10" rx="2" fill="#7B3F2A"/>', "#2A5C9A", "#1A3A66")
    c["star-drift"] = cover(  # a ship between stars
        '<circle cx="30" cy="30" r="3" fill="#FFFFFF"/><circle cx="96" cy="24" r="2" fill="#FFFFFF"/><circle cx="100" cy="92" r="3" fill="#FFFFFF"/>'
        '<circle cx="24" cy="96" r="2" fill="#FFFFFF"/><path d="M64 22 L82 76 L64 68 L46 76 Z" fill="#D9D2F0" stroke="#6E6A80" stroke-width="3" stroke-linejoin="round"/>'
        '<path d="M56 74 L64 102 L72 74 Z" fill="#F2B632"/><circle cx="64" cy="46" r="7" fill="#5AC8FF"/>', "#1B1436", "#0C0820")
    c["block-party"] = cover(  # falling blocks
        '<rect x="20" y="80" width="28" height="28" rx="4" fill="#C84646" stroke="#8E2E2E" stroke-width="3"/>'
        '<rect x="48" y="80" width="28" height="28" rx="4" fill="#C84646" stroke="#8E2E2E" stroke-width="3"/>'
        '<rect x="76" y="80" width="28" height="28" rx="4" fill="#F2B632" stroke="#A07818" stroke-width="3"/>'
        '<rect x="76" y="52" width="28" height="28" rx="4" fill="#F2B632" stroke="#A07818" stroke-width="3"/>'
        '<rect x="34" y="18" width="28" height="28" rx="4" fill="#5AC8FF" stroke="#2A7FB0" stroke-width="3"/>'
        '<rect x="62" y="18" width="28" height="28" rx="4" fill="#5AC8FF" stroke="#2A7FB0" stroke-width="3"/>', "#3B3160", "#241C40")
    c["castle-siege"] = cover(  # a castle under a flag
        '<path d="M24 106 V54 H34 V62 H44 V54 H54 V62 H74 V54 H84 V62 H94 V54 H104 V106 Z" fill="#A8A2B8" stroke="#5E5870" stroke-width="3"/>'
        '<path d="M54 106 V84 a10 10 0 0 1 20 0 V106 Z" fill="#4A2E1C"/><path d="M64 54 V22" stroke="#5E5870" stroke-width="3"/>'
        '<path d="M64 22 L88 30 L64 38 Z" fill="#C84646"/>', "#6E4A9A", "#442A66")
    c["word-wizard"] = cover(  # a wizard's hat over letters
        '<path d="M30 78 L64 14 L92 78 Z" fill="#7856DC" stroke="#4A2FA0" stroke-width="3" stroke-linejoin="round"/>'
        '<rect x="20" y="74" width="88" height="12" rx="6" fill="#4A2FA0"/><circle cx="60" cy="46" r="5" fill="#F2B632"/><circle cx="74" cy="62" r="3" fill="#F2B632"/>'
        '<text x="64" y="112" font-family="DejaVu Sans" font-weight="bold" font-size="22" text-anchor="middle" fill="#F2B632">A B C</text>', "#2A6A6A", "#184444")
    c["dungeon-depths"] = cover(  # a torch-lit doorway
        '<path d="M34 110 V56 a30 30 0 0 1 60 0 V110 Z" fill="#0E0B18" stroke="#6E6A80" stroke-width="5"/>'
        '<path d="M48 110 V90 H80 V110" fill="none" stroke="#3B3160" stroke-width="4"/>'
        '<rect x="16" y="56" width="8" height="30" rx="3" fill="#7B3F2A"/><path d="M20 36 C10 48 14 56 20 58 C26 56 30 48 20 36 Z" fill="#F2B632"/>'
        '<rect x="104" y="56" width="8" height="30" rx="3" fill="#7B3F2A"/><path d="M108 36 C98 48 102 56 108 58 C114 56 118 48 108 36 Z" fill="#F2B632"/>'
        '<circle cx="56" cy="74" r="4" fill="#C84646"/><circle cx="72" cy="74" r="4" fill="#C84646"/>', "#3A2A30", "#22161C")
    c["farm-days"] = cover(  # a barn under the sun
        '<circle cx="96" cy="30" r="14" fill="#F2B632"/><rect x="8" y="92" width="112" height="24" rx="4" fill="#3CAA5A"/>'
        '<path d="M28 94 V60 L52 40 L76 60 V94 Z" fill="#C84646" stroke="#8E2E2E" stroke-width="3" stroke-linejoin="round"/>'
        '<rect x="42" y="70" width="20" height="24" fill="#F4E8D8"/><path d="M42 70 L62 94 M62 70 L42 94" stroke="#C84646" stroke-width="3"/>'
        '<rect x="84" y="66" width="14" height="28" rx="6" fill="#D9D2F0" stroke="#6E6A80" stroke-width="2"/>', "#7CC6E8", "#3C86A8")
    c["neon-racer"] = cover(  # a car on a neon road
        '<path d="M44 40 L84 40 L116 116 L12 116 Z" fill="#1B1436"/><path d="M64 44 V56 M64 66 V80 M64 90 V110" stroke="#F2B632" stroke-width="4"/>'
        '<path d="M44 40 L12 116 M84 40 L116 116" stroke="#E05AD0" stroke-width="4"/>'
        '<rect x="40" y="74" width="48" height="26" rx="8" fill="#5AC8FF" stroke="#2A7FB0" stroke-width="3"/>'
        '<rect x="48" y="66" width="32" height="14" rx="5" fill="#2A7FB0"/><circle cx="48" cy="100" r="6" fill="#181426"/><circle cx="80" cy="100" r="6" fill="#181426"/>', "#3A1450", "#200830")
    for name, text in c.items():
        write(f"games/{name}.svg", text)


# --- periphery: three looks per piece, each grander than the last
def periphery():
    # monitor 180x150
    m = []
    m.append(svg(180, 150, rr(26, 22, 128, 88, 8, "#2E2A3A") + rr(22, 18, 128, 88, 8, "#6E6A80", "#3E3A4E", 3) + rr(32, 28, 108, 66, 4, "#3A5A7A")
                 + '<rect x="78" y="106" width="16" height="22" fill="#3E3A4E"/>' + rr(58, 124, 56, 10, 4, "#3E3A4E")))
    m.append(svg(180, 150, rr(14, 16, 156, 98, 10, "#141020") + rr(10, 12, 156, 98, 10, "#2C2448", "#181426", 3) + rr(20, 22, 136, 76, 4, "#3B6EA8")
                 + '<path d="M20 80 L60 50 L90 70 L156 30 V98 H20 Z" fill="#5AC8FF" opacity="0.5"/>'
                 + '<rect x="80" y="110" width="16" height="18" fill="#181426"/>' + rr(54, 124, 68, 10, 5, "#181426")))
    m.append(svg(180, 150, '<path d="M4 20 Q90 4 176 20 V106 Q90 94 4 106 Z" fill="#141020"/>'
                 '<path d="M2 16 Q90 0 174 16 V100 Q90 88 2 100 Z" fill="#181426" stroke="#7856DC" stroke-width="3"/>'
                 '<path d="M10 22 Q90 8 166 22 V92 Q90 80 10 92 Z" fill="#2A1A5A"/>'
                 '<path d="M14 80 L50 50 L84 66 L120 36 L164 58 V90 Q90 78 14 90 Z" fill="#E05AD0" opacity="0.55"/>'
                 '<path d="M14 88 Q90 76 164 88" stroke="#5AC8FF" stroke-width="3" fill="none"/>'
                 '<rect x="80" y="100" width="18" height="26" fill="#181426"/>' + rr(50, 122, 78, 12, 6, "#181426", "#7856DC", 2)))
    # chair 150x210
    ch = []
    ch.append(svg(150, 210, rr(30, 20, 80, 100, 10, "#7B5A3A", "#4A3320", 3) + rr(22, 112, 100, 22, 6, "#9A744C", "#4A3320", 3)
                  + '<path d="M30 134 L24 200 M114 134 L120 200" stroke="#4A3320" stroke-width="8" stroke-linecap="round"/>'))
    ch.append(svg(150, 210, rr(36, 10, 78, 112, 18, "#3B6EA8", "#1F4470", 3) + rr(20, 114, 110, 24, 10, "#4A80C0", "#1F4470", 3)
                  + '<rect x="70" y="138" width="10" height="40" fill="#2C2448"/>'
                  + '<path d="M30 196 L75 178 L120 196" stroke="#2C2448" stroke-width="8" fill="none" stroke-linecap="round"/>'
                  + '<circle cx="30" cy="198" r="7" fill="#181426"/><circle cx="120" cy="198" r="7" fill="#181426"/>'))
    ch.append(svg(150, 210, '<path d="M40 6 H110 L118 120 H32 Z" fill="#181426" stroke="#0C0A14" stroke-width="3" stroke-linejoin="round"/>'
                  '<path d="M60 10 H90 L94 116 H56 Z" fill="#C84646"/>' + rr(56, 24, 38, 16, 8, "#F2B632")
                  + rr(14, 112, 122, 26, 12, "#2C2448", "#0C0A14", 3) + '<path d="M16 116 V92 M134 116 V92" stroke="#C84646" stroke-width="10" stroke-linecap="round"/>'
                  '<rect x="70" y="138" width="10" height="40" fill="#6E6A80"/>'
                  '<path d="M26 196 L75 176 L124 196" stroke="#6E6A80" stroke-width="9" fill="none" stroke-linecap="round"/>'
                  '<circle cx="26" cy="198" r="8" fill="#181426"/><circle cx="124" cy="198" r="8" fill="#181426"/><circle cx="75" cy="200" r="8" fill="#181426"/>'))
    # keyboard 170x52
    def keys(color, lit=None):
        out = []
        for row in range(3):
            for col in range(12):
                fill = lit[(row + col) % len(lit)] if lit else color
                out.append(f'<rect x="{12 + col * 12.5}" y="{10 + row * 11}" width="10" height="9" rx="2" fill="{fill}"/>')
        return "".join(out)
    kb = []
    kb.append(svg(170, 52, rr(4, 8, 162, 42, 8, "#5E5870") + rr(4, 4, 162, 42, 8, "#D9D2F0", "#8A84A0", 3) + keys("#FFFFFF")))
    kb.append(svg(170, 52, rr(4, 8, 162, 42, 8, "#0C0A14") + rr(4, 4, 162, 42, 8, "#2C2448", "#181426", 3) + keys("#6E6A80")
                  + rr(60, 36, 50, 7, 3, "#6E6A80")))
    kb.append(svg(170, 52, rr(4, 8, 162, 42, 8, "#0C0A14") + rr(4, 4, 162, 42, 8, "#181426", "#7856DC", 3)
                  + keys(None, ["#E05AD0", "#7856DC", "#5AC8FF", "#7CD67A", "#F2B632"])))
    # camera 84x170
    ca = []
    ca.append(svg(84, 170, '<path d="M42 70 L20 164 M42 70 L64 164 M42 70 V164" stroke="#6E6A80" stroke-width="5" stroke-linecap="round"/>'
                  + rr(20, 40, 44, 32, 8, "#6E6A80", "#3E3A4E", 3) + '<circle cx="42" cy="56" r="9" fill="#181426" stroke="#3E3A4E" stroke-width="2"/>'))
    ca.append(svg(84, 170, '<path d="M42 78 L14 164 M42 78 L70 164 M42 78 V164" stroke="#2C2448" stroke-width="6" stroke-linecap="round"/>'
                  + rr(12, 36, 60, 42, 10, "#2C2448", "#181426", 3) + '<circle cx="42" cy="57" r="14" fill="#181426" stroke="#5AC8FF" stroke-width="3"/>'
                  '<circle cx="42" cy="57" r="5" fill="#3B6EA8"/><circle cx="64" cy="44" r="3" fill="#C84646"/>'))
    ca.append(svg(84, 170, '<path d="M42 86 L10 164 M42 86 L74 164 M42 86 V164" stroke="#181426" stroke-width="7" stroke-linecap="round"/>'
                  + rr(4, 30, 76, 56, 12, "#181426", "#7856DC", 3) + '<circle cx="42" cy="58" r="21" fill="#0C0A14" stroke="#E05AD0" stroke-width="4"/>'
                  '<circle cx="42" cy="58" r="10" fill="#5AC8FF"/><circle cx="38" cy="54" r="3" fill="#FFFFFF"/>'
                  + rr(26, 14, 32, 16, 4, "#181426", "#7856DC", 2) + '<circle cx="70" cy="40" r="4" fill="#C84646"/>'))
    for name, looks in (("monitor", m), ("chair", ch), ("keyboard", kb), ("camera", ca)):
        for i, text in enumerate(looks, 1):
            write(f"periphery/{name}{i}.svg", text)


# --- rooms: wall, window, floor and decor, richer with every house
def room(wall, trim, floor, floor_line, window_view, decor):
    body = (f'<rect width="540" height="560" fill="{wall}"/>'
            f'<rect y="380" width="540" height="180" fill="{floor}"/>'
            + "".join(f'<path d="M0 {400 + i * 40} H540" stroke="{floor_line}" stroke-width="3"/>' for i in range(4))
            + f'<rect y="372" width="540" height="12" fill="{trim}"/>'
            + window_view + decor)
    return svg(540, 560, body)


def win(x, y, w, h, sky, extra=""):
    return (rr(x - 8, y - 8, w + 16, h + 16, 10, "#2A2038") + rr(x, y, w, h, 6, sky) + extra
            + f'<path d="M{x + w / 2} {y} V{y + h} M{x} {y + h / 2} H{x + w}" stroke="#2A2038" stroke-width="6"/>')


def rooms():
    r = []
    # 1: a bare rented room
    r.append(room("#5E5470", "#3E3650", "#7B5A3A", "#6A4C30", win(300, 60, 150, 130, "#7CC6E8"),
                  '<path d="M60 40 V120" stroke="#3E3650" stroke-width="3"/><circle cx="60" cy="128" r="12" fill="#F2E6A0"/>'
                  + rr(40, 300, 80, 74, 6, "#8A6A48", "#4A3320", 3)))
    # 2: a flat with a poster and a plant
    r.append(room("#4A5A8A", "#2E3A66", "#8A6A4A", "#745638", win(320, 60, 160, 140, "#F2B98A", '<circle cx="360" cy="150" r="22" fill="#F2B632"/>'),
                  rr(60, 70, 110, 150, 8, "#C84646", "#8E2E2E", 3) + '<path d="M80 190 L115 100 L150 190 Z" fill="#F2B632"/>'
                  + rr(440, 300, 50, 74, 8, "#C87A4A", "#7A4A2A", 3) + '<path d="M465 300 C430 250 450 230 465 262 C480 230 500 250 465 300 Z" fill="#3CAA5A"/>'))
    # 3: a loft with shelves and string lights
    r.append(room("#3E6A6A", "#254444", "#9A7A50", "#80643E", win(300, 50, 200, 150, "#3A4A8A", '<circle cx="460" cy="90" r="16" fill="#F4F0D0"/>'),
                  '<path d="M0 30 Q135 70 270 30 T540 30" stroke="#181426" stroke-width="2" fill="none"/>'
                  + "".join(f'<circle cx="{20 + i * 42}" cy="{38 + (12 if i % 2 else 0)}" r="6" fill="{c}"/>' for i, c in enumerate(["#F2B632", "#E05AD0", "#5AC8FF", "#7CD67A"] * 4) if i < 13)
                  + rr(40, 120, 160, 12, 4, "#6A4C30") + rr(40, 200, 160, 12, 4, "#6A4C30")
                  + rr(50, 80, 20, 40, 3, "#C84646") + rr(74, 90, 18, 30, 3, "#5AC8FF") + rr(96, 84, 22, 36, 3, "#F2B632")
                  + rr(60, 160, 40, 40, 3, "#7CD67A") + rr(120, 170, 50, 30, 3, "#E05AD0")))
    # 4: a studio with acoustic panels and neon sign
    r.append(room("#2C2448", "#181426", "#3B3160", "#2C2448", win(360, 60, 140, 130, "#1B1436", '<circle cx="470" cy="90" r="10" fill="#F4F0D0"/>'),
                  "".join(rr(30 + (i % 3) * 70, 60 + (i // 3) * 70, 60, 60, 8, "#4A3F78" if (i + i // 3) % 2 else "#7856DC") for i in range(6))
                  + '<text x="120" y="270" font-family="DejaVu Sans" font-weight="bold" font-size="40" text-anchor="middle" fill="none" stroke="#E05AD0" stroke-width="3">LIVE</text>'))
    # 5: a penthouse with a city view
    city = "".join(rr(x, 200 - hgt, 34, hgt + 40, 3, "#2A2450") for x, hgt in ((40, 60), (80, 110), (124, 80), (166, 130), (210, 70), (250, 100), (292, 60)))
    lights = "".join(f'<rect x="{x}" y="{y}" width="6" height="6" fill="#F2B632"/>' for x, y in ((50, 170), (94, 120), (100, 150), (136, 160), (180, 100), (184, 140), (222, 170), (262, 130), (304, 180)))
    r.append(room("#6A5A8A", "#4A3A6A", "#C8B8A0", "#B0A088", win(30, 40, 340, 220, "#F29A6A", city + lights),
                  rr(420, 60, 80, 110, 8, "#F2B632", "#A07818", 3) + rr(430, 70, 60, 90, 4, "#3CAA5A")
                  + rr(400, 296, 110, 78, 10, "#7856DC", "#4A2FA0", 3)))
    # 6: a villa with an arch window, sea view and a trophy shelf
    r.append(room("#E8D8C0", "#B89A70", "#8A5A3A", "#744A2E",
                  '<path d="M280 260 V110 a100 100 0 0 1 200 0 V260 Z" fill="#2A2038"/>'
                  '<path d="M290 250 V112 a90 90 0 0 1 180 0 V250 Z" fill="#7CC6E8"/><rect x="290" y="190" width="180" height="60" fill="#2A7FB0"/>'
                  '<circle cx="420" cy="100" r="20" fill="#F2B632"/><path d="M380 8 V250 M290 170 H470" stroke="#2A2038" stroke-width="6"/>',
                  rr(40, 150, 180, 14, 4, "#744A2E") + '<path d="M70 150 V120 H90 V150 M70 120 a10 10 0 0 1 20 0" fill="#F2B632"/>'
                  + '<path d="M120 150 L130 110 L150 110 L160 150 Z" fill="#D9D2F0"/><circle cx="190" cy="132" r="16" fill="#C84646"/>'
                  + rr(30, 290, 90, 84, 8, "#3CAA5A", "#1F6E36", 3)))
    # 7: a mansion studio: gold trim, chandelier, wall of screens
    r.append(room("#1B1436", "#F2B632", "#2C2448", "#3B3160", "",
                  '<path d="M270 0 V40" stroke="#F2B632" stroke-width="3"/><path d="M220 40 H320 L300 70 H240 Z" fill="#F2B632"/>'
                  + "".join(f'<circle cx="{230 + i * 20}" cy="78" r="6" fill="#FFF4C0"/>' for i in range(5))
                  + "".join(rr(40 + c * 160, 110 + rw * 100, 140, 84, 8, "#181426", "#7856DC", 3)
                            + rr(48 + c * 160, 118 + rw * 100, 124, 68, 4, ["#E05AD0", "#5AC8FF", "#3CAA5A"][(c + rw) % 3], extra=' opacity="0.7"')
                            for c in range(3) for rw in range(2))
                  + '<rect x="0" y="330" width="540" height="6" fill="#F2B632"/>'))
    for i, text in enumerate(r, 1):
        write(f"houses/house{i}.svg", text)
    write("houses/desk.svg", svg(380, 130, rr(4, 12, 372, 22, 8, "#3A2818") + rr(0, 4, 372, 22, 8, "#8A6A48", "#4A3320", 3)
                                 + rr(20, 26, 18, 100, 4, "#5A4028", "#3A2818", 2) + rr(334, 26, 18, 100, 4, "#5A4028", "#3A2818", 2)
                                 + rr(250, 30, 80, 60, 6, "#6A4C30", "#3A2818", 2) + rr(280, 54, 20, 6, 3, "#F2B632")))


ui()
covers()
periphery()
rooms()
