"""Reads 8-bit RGB or RGBA PNG files (as Chromium and the game write them) into rows of pixels,
with nothing but Python's zlib; compares regions of two pictures."""

import struct
import zlib


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG file")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        n, kind = struct.unpack("!I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack("!IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit RGB/RGBA without interlacing is read")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return {"width": width, "height": height, "channels": channels, "rows": rows}


def region_difference(a, b, box):
    """The mean absolute difference of the RGB channels (0 to 255) over box = (x, y, w, h), in
    the first picture's pixels; the second is scaled to the first's size by nearest pixels."""
    x0, y0, w, h = box
    sx, sy = b["width"] / a["width"], b["height"] / a["height"]
    total, count = 0, 0
    for y in range(y0, y0 + h, 2):
        ra, rb = a["rows"][y], b["rows"][min(b["height"] - 1, int(y * sy))]
        for x in range(x0, x0 + w, 2):
            pa = x * a["channels"]
            pb = min(b["width"] - 1, int(x * sx)) * b["channels"]
            total += abs(ra[pa] - rb[pb]) + abs(ra[pa + 1] - rb[pb + 1]) + abs(ra[pa + 2] - rb[pb + 2])
            count += 3
    return total / count
