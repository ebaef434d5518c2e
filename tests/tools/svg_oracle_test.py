#!/usr/bin/env python3
"""The SVG output checked by tools of its own, not by the writer's patterns:
parsed by a real XML parser, drawn by rsvg-convert, and compared with the PAM
of the same render.

    svg_oracle_test.py DAUBLY_RENDER SCRATCH_DIR

rsvg-convert anti-aliases with its own rasterizer, so the two images differ
along the edges of the polygons: the mean difference over all samples must
stay within MEAN_TOLERANCE of 255, and no more than OUTLIER_SHARE of the
samples may differ by more than OUTLIER_STEP. A misplaced or missing
polygon, a wrong colour, opacity, matrix or fill rule, or a missing
background breaks both bounds by far.
"""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

MEAN_TOLERANCE = 0.25
OUTLIER_STEP = 16
OUTLIER_SHARE = 0.002

SVG = "{http://www.w3.org/2000/svg}"
DOCUMENT = ("c 30 120 220\nd 40\no 0.45\nf 300 200\np 300 500\np 310 800\ns 3\n"
            "c 250 180 20\nd 24\no 0.6\nf 100 500\np 400 520\np 700 540\ns 2\n"
            "c 200 40 90\nd 60\no 0.8\nf 600 100\np 500 300\np 650 600\np 200 650\n")
ROWS, COLUMNS = 300, 400
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def read_png(path):
    """8-bit RGB or RGBA, not interlaced, as rsvg-convert writes it; RGBA
    samples back (an RGB image is opaque)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert depth == 8 and color in (2, 6) and interlace == 0, header
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 255
        previous = line
        if bpp == 3:
            line = b"".join(bytes(line[3 * x:3 * x + 3]) + b"\xff" for x in range(width))
        rows.append(bytes(line))
    return width, height, b"".join(rows)


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    assert fields["MAXVAL"] == "255", fields
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), data[end:]


def check_svg_structure(path, background):
    root = ET.parse(path).getroot()  # raises on anything that is not XML
    check(root.tag == SVG + "svg", "root element is %s" % root.tag)
    check(root.get("width") == str(COLUMNS) and root.get("height") == str(ROWS),
          "size %s x %s" % (root.get("width"), root.get("height")))
    check(root.get("viewBox") == "0 0 %d %d" % (COLUMNS, ROWS), "viewBox %s" % root.get("viewBox"))
    children = list(root)
    if background:
        check(bool(children) and children[0].tag == SVG + "rect", "no background rectangle first")
        if children and children[0].tag == SVG + "rect":
            rect = children[0]
            check(rect.get("width") == str(COLUMNS) and rect.get("height") == str(ROWS)
                  and rect.get("fill") == background, "background rectangle %s" % rect.attrib)
            children = children[1:]
    else:
        check(not root.findall(SVG + "rect"), "a background rectangle without --background")
    groups = [c for c in children if c.tag == SVG + "g"]
    check(len(groups) == 1 and len(children) == 1, "expected one group, found %s" % [c.tag for c in children])
    if not groups:
        return
    check(re.fullmatch(r"matrix\((\S+ ){5}\S+\)", groups[0].get("transform", "")) is not None,
          "group transform %r" % groups[0].get("transform"))
    paths = list(groups[0])
    check(len(paths) > 50, "only %d paths" % len(paths))
    number = r"-?[0-9.]+(?:e[-+]?[0-9]+)?"
    move = r"M %s %s(?: L %s %s)*(?: Z)?" % ((number,) * 4)
    for p in paths:
        check(p.tag == SVG + "path", "a %s in the group" % p.tag)
        check(re.fullmatch(r"#[0-9a-f]{6}", p.get("fill", "")) is not None, "fill %r" % p.get("fill"))
        opacity = float(p.get("fill-opacity", "-1"))
        check(0.0 <= opacity <= 1.0, "fill-opacity %r" % p.get("fill-opacity"))
        check(p.get("fill-rule") == "nonzero", "fill-rule %r" % p.get("fill-rule"))
        d = p.get("d", "").strip()
        check(re.fullmatch(r"%s(?: %s)*" % (move, move), d) is not None, "path data %r" % d[:80])


def compare(svg_path, pam_path, background, scratch):
    png_path = os.path.join(scratch, os.path.basename(svg_path) + ".png")
    subprocess.run(["rsvg-convert", "-f", "png", "-o", png_path, svg_path], check=True)
    width, height, rgba = read_png(png_path)
    pw, ph, depth, pam = read_pam(pam_path)
    if not check((width, height) == (COLUMNS, ROWS) and (pw, ph) == (COLUMNS, ROWS),
                 "sizes: rsvg %dx%d, PAM %dx%d" % (width, height, pw, ph)):
        return
    check(depth == (3 if background else 4), "PAM depth %d" % depth)
    total, outliers, count = 0, 0, 0
    for i in range(width * height):
        a = rgba[4 * i + 3]
        for k in range(depth):
            if k < 3:
                # rsvg's straight samples, premultiplied as the PAM holds them
                # (flattened onto an opaque background they are the same).
                drawn = (rgba[4 * i + k] * a + 127) // 255
            else:
                drawn = a
            difference = abs(drawn - pam[depth * i + k])
            total += difference
            outliers += difference > OUTLIER_STEP
            count += 1
    mean = total / count
    print("%s: mean difference %.3f, %d of %d samples differ by more than %d"
          % (os.path.basename(svg_path), mean, outliers, count, OUTLIER_STEP))
    check(mean <= MEAN_TOLERANCE, "%s: mean difference %.3f above %.3f" % (svg_path, mean, MEAN_TOLERANCE))
    check(outliers <= OUTLIER_SHARE * count,
          "%s: %d samples differ by more than %d" % (svg_path, outliers, OUTLIER_STEP))


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    document = os.path.join(scratch, "strokes.daubtxt")
    with open(document, "w") as f:
        f.write(DOCUMENT)
    for name, background in (("plain", None), ("flat", "#2080ff")):
        extra = ["--background", background] if background else []
        outputs = {}
        for ext in ("svg", "pam"):
            outputs[ext] = os.path.join(scratch, "%s.%s" % (name, ext))
            subprocess.run([tool, "-q", "--rows", str(ROWS), "--columns", str(COLUMNS)] + extra
                           + ["-o", outputs[ext], document], check=True)
        check_svg_structure(outputs["svg"], background)
        compare(outputs["svg"], outputs["pam"], background, scratch)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
