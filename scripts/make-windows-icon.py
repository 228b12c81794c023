#!/usr/bin/env python3
"""Draws the editor's icon (kv5edit/resources/kv5edit.svg) into the Windows icon file
kv5edit/resources/kv5edit.ico that the version resource names, at 16, 24, 32, 48, 64 and 256
pixels (PNG images inside the .ico). The icon is made of rounded rectangles only, filled and
stroked, so a few lines draw it; other shapes in the SVG are refused. Run it after the SVG
changes: python3 scripts/make-windows-icon.py
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SVG = ROOT / "kv5edit/resources/kv5edit.svg"
ICO = ROOT / "kv5edit/resources/kv5edit.ico"
SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4  # per pixel and axis


def colour(text):
    match = re.fullmatch(r"rgb\((\d+),(\d+),(\d+)\)", text.replace(" ", ""))
    if not match:
        sys.exit(f"unknown colour {text!r}")
    return tuple(int(v) for v in match.groups())


def shapes(svg):
    """(x, y, w, h, r, colour) rounded rectangles, back to front; a stroke is a larger one."""
    ns = "{http://www.w3.org/2000/svg}"
    out = []

    def walk(element, inherited):
        style = dict(inherited)
        for key in ("fill", "stroke", "stroke-width"):
            if key in element.attrib:
                style[key] = element.attrib[key]
        tag = element.tag.replace(ns, "")
        if tag == "rect":
            x, y = float(element.get("x", 0)), float(element.get("y", 0))
            w, h = float(element.get("width")), float(element.get("height"))
            r = float(element.get("rx", element.get("ry", 0)))
            if "stroke" in style:
                half = float(style.get("stroke-width", 1)) / 2
                out.append((x - half, y - half, w + 2 * half, h + 2 * half, r + half,
                            colour(style["stroke"])))
                out.append((x + half, y + half, w - 2 * half, h - 2 * half, max(r - half, 0),
                            colour(style["fill"])))
            else:
                out.append((x, y, w, h, r, colour(style["fill"])))
        elif tag in ("svg", "g"):
            for child in element:
                walk(child, style)
        else:
            sys.exit(f"the icon holds a <{tag}>, which this script does not draw")

    root = ET.parse(svg).getroot()
    walk(root, {})
    return float(root.get("width")), out


def inside(px, py, shape):
    x, y, w, h, r, _ = shape
    if px < x or py < y or px > x + w or py > y + h:
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def draw(size, width, rects):
    scale = width / size
    rows = []
    for j in range(size):
        row = bytearray([0])  # PNG filter: none
        for i in range(size):
            red = green = blue = alpha = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    px = (i + (si + 0.5) / SAMPLES) * scale
                    py = (j + (sj + 0.5) / SAMPLES) * scale
                    for shape in reversed(rects):
                        if inside(px, py, shape):
                            c = shape[5]
                            red, green, blue, alpha = red + c[0], green + c[1], blue + c[2], alpha + 1
                            break
            n = SAMPLES * SAMPLES
            if alpha:
                row += bytes((red // alpha, green // alpha, blue // alpha, 255 * alpha // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    width, rects = shapes(SVG)
    images = [draw(size, width, rects) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                               offset)
        offset += len(image)
    ICO.write_bytes(directory + entries + b"".join(images))
    print(f"{ICO.relative_to(ROOT)}: {', '.join(map(str, SIZES))} pixels")


if __name__ == "__main__":
    main()
