#!/usr/bin/env python3
"""Writes the golden corpus: small documents that together reach every path of
the import (text and binary, small and large brushes, curves, steps, drying,
undo and redo, a flush past the text reader's threshold).

The documents are committed; run this only to change them, and then re-pin
their hashes (tests/golden/hashes.txt) and say why in the commit.
"""
import random
import struct
import sys
from pathlib import Path

OUT = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "documents"


def text_doc(lines):
    return ("\n".join(lines) + "\n").encode()


class Binary:
    def __init__(self):
        self.data = bytearray(b"BUAD")

    def simulate(self, n=1):
        self.data += bytes([0]) * n

    def colour(self, r, g, b):
        self.data += bytes([1, r, g, b])

    def diameter(self, d):
        self.data += bytes([2]) + struct.pack("<f", d)

    def opacity(self, o):
        self.data += bytes([3]) + struct.pack("<f", o)

    def start(self, x, y):
        self.data += bytes([4]) + struct.pack("<ff", x, y)

    def point(self, x, y):
        self.data += bytes([5]) + struct.pack("<ff", x, y)

    def dry(self):
        self.data += bytes([6])

    def undo(self):
        self.data += bytes([7])

    def redo(self):
        self.data += bytes([8])


def wander(rng, x, y, count, step):
    points = []
    for _ in range(count):
        x = min(760.0, max(8.0, x + rng.uniform(-step, step)))
        y = min(1015.0, max(8.0, y + rng.uniform(-step, step)))
        points.append((round(x, 2), round(y, 2)))
    return points


def small_brushes():
    rng = random.Random(1)
    lines = ["# small brushes, straight walks, short runs of the simulation"]
    for d in (1, 2.5, 4, 7.5, 10):
        lines += [f"c {rng.randrange(256)} {rng.randrange(256)} {rng.randrange(256)}",
                  f"d {d}", f"o {rng.choice([0.3, 0.6, 1])}"]
        x, y = rng.uniform(50, 700), rng.uniform(50, 970)
        lines.append(f"f {x:.2f} {y:.2f}")
        for px, py in wander(rng, x, y, 30, 3):
            lines.append(f"p {px} {py}")
        lines.append("s 3")
    lines += ["s 10", "w"]
    return text_doc(lines)


def large_brushes_curves():
    rng = random.Random(2)
    lines = ["c 30 90 200", "o 0.7"]
    for d in (20, 49, 60, 120, 200):
        lines += [f"d {d}", f"c {rng.randrange(256)} {rng.randrange(256)} {rng.randrange(256)}"]
        x, y = rng.uniform(100, 650), rng.uniform(100, 900)
        lines.append(f"f {x:.2f} {y:.2f}")
        for px, py in wander(rng, x, y, 6, 120):  # far apart: the curve
            lines.append(f"p {px} {py}")
        lines += ["s 8", "w extra text"]
    lines += ["w", "w", "s 40"]
    return text_doc(lines)


def text_flush_threshold():
    # Diameter 15 lays seven blobs per dab; some 3400 dabs finish well over
    # 10000 blobs in one 's' line, so the reader flushes mid-document.
    rng = random.Random(3)
    lines = ["c 200 40 40", "d 15", "o 0.8"]
    for stroke in range(20):
        x, y = rng.uniform(60, 700), rng.uniform(60, 960)
        lines.append(f"f {x:.2f} {y:.2f}")
        for px, py in wander(rng, x, y, 100, 8):
            lines.append(f"p {px} {py}")
    lines += ["s 12", "c 20 160 60", "d 6", "f 100 100", "p 600 900", "p 650 100", "s 6"]
    return text_doc(lines)


def binary_basic():
    rng = random.Random(4)
    b = Binary()
    b.opacity(0.9)
    for d in (3.0, 12.0, 33.0, 80.0):
        b.colour(rng.randrange(256), rng.randrange(256), rng.randrange(256))
        b.diameter(d)
        x, y = rng.uniform(80, 680), rng.uniform(80, 940)
        b.start(x, y)
        for px, py in wander(rng, x, y, 25, 10):
            b.point(px, py)
        b.simulate(5)
    b.dry()
    b.simulate(20)
    return bytes(b.data)


def binary_undo_redo():
    rng = random.Random(5)
    b = Binary()
    b.diameter(25.0)
    b.opacity(1.0)
    b.colour(250, 200, 0)
    b.start(200, 200)
    for px, py in wander(rng, 200, 200, 20, 12):
        b.point(px, py)
    b.simulate(4)
    b.colour(0, 80, 255)
    b.start(500, 700)  # taken back by the undo below
    for px, py in wander(rng, 500, 700, 20, 12):
        b.point(px, py)
    b.undo()
    b.simulate(3)
    b.colour(0, 200, 90)
    b.start(400, 500)
    for px, py in wander(rng, 400, 500, 20, 12):
        b.point(px, py)
    b.undo()
    b.redo()  # brings the green stroke back
    b.data += bytes([9, 0xFF])  # stray bytes are skipped
    b.simulate(10)
    return bytes(b.data)


def binary_curves_large():
    rng = random.Random(6)
    b = Binary()
    b.opacity(0.5)
    for d in (100.5, 150.0, 60.0):
        b.colour(rng.randrange(256), rng.randrange(256), rng.randrange(256))
        b.diameter(d)
        x, y = rng.uniform(150, 600), rng.uniform(150, 850)
        b.start(x, y)
        for px, py in wander(rng, x, y, 5, 150):
            b.point(px, py)
        b.simulate(6)
        b.dry()
    b.simulate(35)
    return bytes(b.data)


DOCUMENTS = {
    "small-brushes.txt": small_brushes,
    "large-brushes-curves.txt": large_brushes_curves,
    "text-flush-threshold.txt": text_flush_threshold,
    "binary-basic.daub": binary_basic,
    "binary-undo-redo.daub": binary_undo_redo,
    "binary-curves-large.daub": binary_curves_large,
}

if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    for name, make in DOCUMENTS.items():
        (OUT / name).write_bytes(make())
        print(OUT / name)
