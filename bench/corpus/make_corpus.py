#!/usr/bin/env python3
"""Writes the benchmark corpus: large paintings of thousands of strokes, each
as a text document and as a binary document with the same strokes and the
same simulation steps (and no undo).

    make_corpus.py OUTDIR [--scale K]

The output depends only on the seeds below (Python's random.Random with an
integer seed is the same on every platform and version), so every run writes
the same bytes. --scale multiplies the number of strokes (default 1).

Every number is first rounded to a 32-bit float; the text form prints it with
nine significant digits, which reads back as exactly that float, so both
twins feed the engine the same values.
"""
import argparse
import math
import random
import struct
import sys
from pathlib import Path

CANVAS_X = 768.0   # document x
CANVAS_Y = 1024.0  # document y (the readers turn it into 1023 - y)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def text_number(v):
    return "%.9g" % v


class Twins:
    """Writes each operation into both documents at once."""

    def __init__(self):
        self.text = []
        self.binary = bytearray(b"BUAD")

    def colour(self, r, g, b):
        self.text.append(f"c {r} {g} {b}")
        self.binary += bytes([1, r, g, b])

    def diameter(self, d):
        d = f32(d)
        self.text.append("d " + text_number(d))
        self.binary += bytes([2]) + struct.pack("<f", d)

    def opacity(self, o):
        o = f32(o)
        self.text.append("o " + text_number(o))
        self.binary += bytes([3]) + struct.pack("<f", o)

    def start(self, x, y):
        x, y = f32(x), f32(y)
        self.text.append(f"f {text_number(x)} {text_number(y)}")
        self.binary += bytes([4]) + struct.pack("<ff", x, y)

    def point(self, x, y):
        x, y = f32(x), f32(y)
        self.text.append(f"p {text_number(x)} {text_number(y)}")
        self.binary += bytes([5]) + struct.pack("<ff", x, y)

    def simulate(self, n):
        if n <= 0:
            return
        self.text.append(f"s {n}")
        self.binary += bytes([0]) * n

    def dry(self):
        self.text.append("w")
        self.binary += bytes([6])

    def text_bytes(self):
        return ("\n".join(self.text) + "\n").encode("ascii")


class Style:
    """How one painting chooses its brushes and strokes."""

    def __init__(self, seed, strokes, small, large, huge, curvy, long_runs, dry_rate,
                 points, palette):
        self.seed = seed
        self.strokes = strokes
        self.small = small        # share of diameters 1 to 5
        self.large = large        # share of 60 to 120
        self.huge = huge          # share of 120 to 200
        self.curvy = curvy        # share of strokes whose points lie far apart
        self.long_runs = long_runs  # share of strokes followed by a long 's' run
        self.dry_rate = dry_rate  # mean drying commands after a stroke
        self.points = points      # (fewest, most) points of a stroke
        self.palette = palette


def pick_diameter(rng, style):
    u = rng.random()
    if u < style.small:
        return rng.uniform(1.0, 5.0)
    u -= style.small
    if u < style.huge:
        return rng.uniform(120.0, 200.0)
    u -= style.huge
    if u < style.large:
        return rng.uniform(60.0, 120.0)
    # Most brushes: 5 to 60, thinner ones more common.
    return 5.0 + 55.0 * rng.random() ** 1.6


def pick_colour(rng, style):
    r, g, b = rng.choice(style.palette)
    jitter = lambda c: max(0, min(255, c + rng.randint(-30, 30)))
    return jitter(r), jitter(g), jitter(b)


def stroke_points(rng, style, diameter):
    """A stroke as a heading that turns smoothly: close points walk straight,
    far ones (at least four spacings, one diameter) take the curve."""
    x = rng.uniform(0.05, 0.95) * CANVAS_X
    y = rng.uniform(0.05, 0.95) * CANVAS_Y
    heading = rng.uniform(0.0, 2.0 * math.pi)
    turn = rng.uniform(-0.25, 0.25)
    spacing = diameter / 4.0
    curvy = rng.random() < style.curvy
    count = rng.randint(*style.points)
    points = []
    for _ in range(count):
        if curvy:
            step = diameter * rng.uniform(1.1, 3.0) + rng.uniform(4.0, 30.0)
        else:
            step = spacing * rng.uniform(0.4, 3.5) + rng.uniform(0.0, 2.0)
        heading += turn + rng.uniform(-0.3, 0.3)
        x += step * math.cos(heading)
        y += step * math.sin(heading)
        # Turn back from the edges, as a hand would; a little overshoot stays.
        if not -20.0 < x < CANVAS_X + 20.0 or not -20.0 < y < CANVAS_Y + 20.0:
            heading += math.pi
            x = min(CANVAS_X + 20.0, max(-20.0, x))
            y = min(CANVAS_Y + 20.0, max(-20.0, y))
        points.append((x, y))
    return points


def painting(style):
    rng = random.Random(style.seed)
    doc = Twins()
    for _ in range(style.strokes):
        if rng.random() < 0.5:
            doc.colour(*pick_colour(rng, style))
        d = pick_diameter(rng, style)
        doc.diameter(d)
        doc.opacity(rng.choice([rng.uniform(0.2, 0.6), rng.uniform(0.6, 1.0), 1.0]))
        points = stroke_points(rng, style, d)
        sx, sy = points[0]
        doc.start(sx, sy)
        for px, py in points[1:]:
            doc.point(px, py)
        if rng.random() < style.long_runs:
            doc.simulate(rng.randint(10, 40))
        else:
            doc.simulate(rng.randint(0, 4))
        for _ in range(int(rng.expovariate(1.0 / style.dry_rate)) if style.dry_rate else 0):
            doc.dry()
    doc.simulate(40)
    return doc


EARTH = [(120, 90, 60), (200, 170, 120), (60, 110, 50), (150, 190, 90), (90, 140, 200),
         (230, 230, 210), (40, 40, 50)]
SEA = [(20, 60, 140), (40, 120, 180), (200, 220, 240), (250, 250, 255), (10, 30, 60),
       (90, 160, 170)]
FLOWERS = [(220, 40, 60), (250, 200, 40), (150, 60, 170), (250, 250, 250), (40, 140, 60),
           (255, 130, 170), (30, 80, 30)]

PAINTINGS = {
    # Mostly medium brushes, straight walks and short runs: a landscape.
    "meadow": Style(seed=11, strokes=1500, small=0.08, large=0.08, huge=0.02, curvy=0.2,
                    long_runs=0.08, dry_rate=0.6, points=(4, 30), palette=EARTH),
    # Broad wet washes: large brushes, far points, long runs of the simulation.
    "storm": Style(seed=12, strokes=800, small=0.03, large=0.20, huge=0.08, curvy=0.5,
                   long_runs=0.25, dry_rate=0.3, points=(3, 12), palette=SEA),
    # Detail work: many strokes of small and medium brushes, frequent drying.
    "garden": Style(seed=13, strokes=2500, small=0.30, large=0.02, huge=0.005, curvy=0.15,
                    long_runs=0.05, dry_rate=1.5, points=(3, 20), palette=FLOWERS),
}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir", type=Path)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--only", action="append", help="write only these paintings")
    args = parser.parse_args(argv)
    args.outdir.mkdir(parents=True, exist_ok=True)
    for name, style in PAINTINGS.items():
        if args.only and name not in args.only:
            continue
        style.strokes = max(1, int(round(style.strokes * args.scale)))
        doc = painting(style)
        for path, data in ((args.outdir / f"{name}.txt", doc.text_bytes()),
                           (args.outdir / f"{name}.daub", bytes(doc.binary))):
            # Rewrite only on change, so that builds depending on it stay up to date.
            if not path.exists() or path.read_bytes() != data:
                path.write_bytes(data)
            print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
