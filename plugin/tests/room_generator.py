#!/usr/bin/python3
"""Random rooms, each measured by every window-selecting command.

A room is a convex polygon whose sides are lines, arcs, bulged polylines,
ellipse arcs and splines (by fit or by control points); some sides lie
inside plain block references (turned, mirrored, scaled, stretched where no
arc is, nested) or inside a measurement's reference, beside a table block
and a text that join nothing; a quarter of the rooms leave one side
undrawn, and their area is closed by the straight side between the open
ends, which the command says. Each room is selected by one window of a
random margin and measured by the separate lengths, the chain's area, its
volume and its length, in a random order, so that the measurements made
before lie in the window of the ones after. Every stored quantity is
checked against the room's own geometry, computed here (the quantity
table's integration, never the plug-in's functions).

    room_generator.py STAGE [--seed N] [--batches N]

STAGE is the staged installation (kanhost and the plug-in). Without
--batches it runs batches of rooms until ROOMS_SECONDS (default 25) have
passed; without --seed the seeds start at a random one. A batch that fails
prints its seed: `--seed N --batches 1` repeats it exactly.
"""
import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import ezdxf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quantity_table as qt  # noqa: E402

MEASUREMENT_LAYER = "pmrlyrp.pomiar_obcy"
COMMANDS = [("tiv_dim_length", 1, "lengths"), ("TIV_DIM_SELECTED_AREA_P", 2, "area"),
            ("TIV_DIM_SELECTED_AREA_P3", 3, "volume"), ("TIV_DIM_SELECTED_P", 1, "perimeter")]
ROOMS_PER_BATCH = 6
CELL = 30.0  # metres between the rooms' centres


class Map:
    """A plan map x' = A x + t, and how a block reference writes it."""

    def __init__(self, turn=0.0, sx=1.0, sy=1.0, at=(0.0, 0.0)):
        self.turn, self.sx, self.sy, self.at = turn, sx, sy, at
        r = math.radians(turn)
        c, s = math.cos(r), math.sin(r)
        self.a = ((c * sx, -s * sy), (s * sx, c * sy))
        self.t = at

    @staticmethod
    def compose(outer, inner):
        m = Map()
        m.a = tuple(tuple(sum(outer.a[i][k] * inner.a[k][j] for k in range(2)) for j in range(2)) for i in range(2))
        m.t = outer.apply(inner.t)
        return m

    def linear(self, v):
        return (self.a[0][0] * v[0] + self.a[0][1] * v[1], self.a[1][0] * v[0] + self.a[1][1] * v[1])

    def apply(self, p):
        x, y = self.linear(p)
        return (self.t[0] + x, self.t[1] + y)

    def det(self):
        return self.a[0][0] * self.a[1][1] - self.a[0][1] * self.a[1][0]

    def inverse_apply(self, p):
        d = self.det()
        x, y = p[0] - self.t[0], p[1] - self.t[1]
        return ((self.a[1][1] * x - self.a[0][1] * y) / d, (-self.a[1][0] * x + self.a[0][0] * y) / d)

    def similar(self):
        return abs(abs(self.sx) - abs(self.sy)) < 1e-12


def placed(curve, where):
    return qt.CurvePiece(lambda u: where.apply(curve.point(u)), lambda u: where.linear(curve.derivative(u)),
                         curve.breaks)


def side_shape(rng, kind, a, b, outward):
    """A side from a to b (block coordinates) bulging to the right of a->b
    when `outward` is 1, to the left when -1: how to draw it and its curve
    in those coordinates."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = math.hypot(dx, dy)
    right = (dy / length, -dx / length)
    along = lambda u, off: (a[0] + dx * u + right[0] * off * outward, a[1] + dy * u + right[1] * off * outward)
    if kind == "line":
        return [("line", a, b)], qt.line_curve(a, b)
    if kind == "arc":
        bulge = outward * rng.uniform(0.05, 0.45)   # a positive bulge lies to the right
        return [("polyline", [(a[0], a[1], bulge), (b[0], b[1], 0)])], qt.bulge_curve(a, b, bulge)
    if kind == "true arc":
        # an ARC entity, counter-clockwise from its start angle: from a to b
        # when it bulges to the right of a->b, else from b to a
        sweep = math.radians(rng.uniform(20, 150))
        r = length / (2 * math.sin(sweep / 2))
        apothem = r * math.cos(sweep / 2)
        # its centre lies to the left of the chord it turns counter-clockwise over
        first, second = (a, b) if outward > 0 else (b, a)
        ux, uy = (second[0] - first[0]) / length, (second[1] - first[1]) / length
        mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
        centre = (mx - uy * apothem, my + ux * apothem)
        start = math.degrees(math.atan2(first[1] - centre[1], first[0] - centre[0]))
        end = math.degrees(math.atan2(second[1] - centre[1], second[0] - centre[0]))
        bulge = math.tan(sweep / 4)
        curve = qt.bulge_curve(first, second, bulge)
        return [("arc", centre, r, start, end, first, second)], curve
    if kind == "bulged polyline":
        middle = along(rng.uniform(0.3, 0.7), rng.uniform(0.05, 0.25) * length)
        b1, b2 = outward * rng.uniform(0.02, 0.3), outward * rng.uniform(-0.1, 0.3)
        points = [(a[0], a[1], b1), (middle[0], middle[1], b2), (b[0], b[1], 0)]
        return [("polyline", points)], qt.CurvePiece(*_joined([qt.bulge_curve(a, middle, b1),
                                                               qt.bulge_curve(middle, b, b2)]))
    if kind == "ellipse":
        c = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        major = (dx / 2, dy / 2)
        ratio = rng.uniform(0.15, 0.9)
        # the minor axis points to the left of a->b: parameters pi to 2 pi
        # bulge to the right
        p0, p1 = (math.pi, 2 * math.pi) if outward > 0 else (0.0, math.pi)
        # (to the left it runs from b to a; the ring takes it either way)
        return [("ellipse", c, major, ratio, p0, p1)], qt.ellipse_curve(c, major, ratio, p0, p1)
    if kind == "fit spline":
        inner = [along(u, rng.uniform(0.05, 0.3) * length) for u in sorted(rng.uniform(0.15, 0.85)
                                                                            for _ in range(rng.randint(1, 3)))]
        fit = [a] + inner + [b]
        return [("fit", fit)], qt.fit_curve(fit)
    # a control spline of degree 3, clamped
    inner = [along(u, rng.uniform(0.05, 0.35) * length) for u in sorted(rng.uniform(0.1, 0.9) for _ in range(3))]
    control = [a] + inner + [b]
    knots = [0, 0, 0, 0, 0.5, 1, 1, 1, 1]
    return [("control", control, knots)], qt.control_curve(control, knots, 3)


def _joined(curves):
    """Two curves one after the other as one piece's point, derivative and
    breaks (parameter 0 to 1 on the first, 1 to 2 on the second)."""
    def point(u):
        return curves[0].point(u) if u <= 1 else curves[1].point(u - 1)

    def derivative(u):
        return curves[0].derivative(u) if u < 1 else curves[1].derivative(u - 1)
    return point, derivative, [0.0, 1.0, 2.0]


def draw(space, shape):
    """Draws one shape of side_shape into a space."""
    kind = shape[0]
    if kind == "line":
        return space.add_line(shape[1], shape[2])
    if kind == "polyline":
        return space.add_lwpolyline(shape[1], format="xyb")
    if kind == "arc":
        _, centre, r, start, end, _, _ = shape
        return space.add_arc(centre, r, start, end)
    if kind == "ellipse":
        _, c, major, ratio, p0, p1 = shape
        return space.add_ellipse(c, (major[0], major[1], 0), ratio, p0, p1)
    if kind == "fit":
        return space.add_spline([(x, y, 0) for x, y in shape[1]])
    return space.add_open_spline([(x, y, 0) for x, y in shape[1]], degree=3, knots=shape[2])


def crosses_itself(curves):
    """The ring of curves, sampled, crosses itself (or nearly touches)."""
    points = []
    for c in curves:
        lo, hi = c.breaks[0], c.breaks[-1]
        points += [c.point(lo + (hi - lo) * k / 40) for k in range(40)]
    n = len(points)
    segs = [(points[i], points[(i + 1) % n]) for i in range(n)]

    def orient(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
    for i in range(n):
        for j in range(i + 2, n):
            if i == 0 and j == n - 1:
                continue
            (p1, p2), (p3, p4) = segs[i], segs[j]
            if (orient(p1, p2, p3) * orient(p1, p2, p4) < 0) and (orient(p3, p4, p1) * orient(p3, p4, p2) < 0):
                return True
    return False


class Batch:
    def __init__(self, seed):
        self.seed = seed
        self.rng = random.Random(seed)
        name, self.unit, self.f, self.flags, self.s = self.rng.choice(qt.DRAWINGS)
        self.drawing = name
        self.doc = ezdxf.new("R2010")
        units = self.doc.rootdict.add_xrecord("pm_jednostka")
        units.reset([(2, "pm_jednostka"), (300, self.unit), (40, self.f), (41, 1.0), (42, self.f), (90, 3), (91, 0),
                     (92, 1), (95, self.flags), (302, "STANDARD")])
        self.msp = self.doc.modelspace()
        self.script, self.cases, self.rooms = [], [], []
        self.blocks = 0
        self.left_open = 0  # rooms left open, each closed by its chord

    def typed_height(self):
        # as the quantity table types HEIGHT metres
        return qt.HEIGHT * self.s * self.f if self.flags & 32 else qt.HEIGHT * self.s

    def block_name(self, stem):
        self.blocks += 1
        return "%s%d_%d" % (stem, self.seed % 100000, self.blocks)

    def random_map(self, at, stretch_allowed):
        rng = self.rng
        k = rng.uniform(0.5, 2.5)
        sx, sy = k, k
        if stretch_allowed and rng.random() < 0.5:
            sy = k * rng.uniform(0.4, 2.2)
        if rng.random() < 0.4:
            sx = -sx
        return Map(rng.uniform(-180, 180), sx, sy, at)

    def room(self, index):
        rng, s = self.rng, self.s
        centre = ((index % 3 - 1.5) * CELL * s, -(index // 3 + 1) * CELL * s)
        n = rng.randint(3, 6)
        radius = rng.uniform(1.5, 4.0) * s
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
        # keep the corners apart
        if min((angles[(i + 1) % n] - angles[i]) % (2 * math.pi) for i in range(n)) < 0.5:
            return None
        corners = [(centre[0] + radius * math.cos(t), centre[1] + radius * math.sin(t)) for t in angles]
        kinds = ["line", "arc", "true arc", "bulged polyline", "ellipse", "fit spline", "control spline"]
        # a room left open where one side is not drawn: its area is closed
        # by the straight side between the open ends, as the command says
        left_open = rng.randrange(n) if rng.random() < 0.25 else None
        curves, described, chord = [], [], []
        for i in range(n):
            w0, w1 = corners[i], corners[(i + 1) % n]
            if i == left_open:
                chord.append(qt.line_curve(w0, w1))
                described.append("not drawn: closed by its chord")
                continue
            kind = rng.choice(kinds)
            place = rng.choice(["drawn", "drawn", "reference", "nested", "measurement"])
            has_arc = kind in ("arc", "true arc", "bulged polyline")
            if place == "measurement" and kind not in ("line", "arc"):
                place = "reference"
            where = None
            if place == "reference":
                where = self.random_map(w0, not has_arc)
            elif place == "nested":
                outer = self.random_map(w0, not has_arc)
                inner = self.random_map((0.0, 0.0), not has_arc)
                where = Map.compose(outer, inner)
                where.parts = (outer, inner)
            elif place == "measurement":
                where = self.random_map(w0, kind == "line")
            if where is None:
                shapes, curve = side_shape(rng, kind, w0, w1, 1)
                for sh in shapes:
                    draw(self.msp, sh)
                curves.append(curve)
            else:
                # the side drawn in the block, where the map takes it to the
                # room's corners; mirrored, its outside is on the other hand
                a, b = where.inverse_apply(w0), where.inverse_apply(w1)
                shapes, curve = side_shape(rng, kind, a, b, 1 if where.det() > 0 else -1)
                if place == "measurement" and shapes[0][0] == "line":
                    # a measurement's block begins with its outline
                    shapes = [("polyline", [(a[0], a[1], 0), (b[0], b[1], 0)])]
                curves.append(placed(curve, where))
                self.reference(place, where, shapes)
            described.append("%s %s%s" % (kind, place, "" if where is None else
                                          " (turn %.6g, scales %.6g %.6g%s)" %
                                          (where.turn if place != "nested" else where.parts[0].turn,
                                           where.sx if place != "nested" else where.parts[0].sx,
                                           where.sy if place != "nested" else where.parts[0].sy,
                                           "" if place != "nested" else
                                           "; inside: turn %.6g, scales %.6g %.6g" %
                                           (where.parts[1].turn, where.parts[1].sx, where.parts[1].sy))))
        # the ring in its order, the chord where the side is not drawn
        ring = curves[:left_open] + chord + curves[left_open:] if chord else curves
        if crosses_itself(ring):
            return None
        if rng.random() < 0.6:
            self.furniture(centre, radius)
        length, area = qt.ring_truth(ring)
        length -= sum(c.length() for c in chord)
        self.left_open += len(chord)
        margin = rng.uniform(0.1, 1.5) * s
        xs = [c.point(c.breaks[0] + (c.breaks[-1] - c.breaks[0]) * k / 64)[0] for c in curves for k in range(65)]
        ys = [c.point(c.breaks[0] + (c.breaks[-1] - c.breaks[0]) * k / 64)[1] for c in curves for k in range(65)]
        window = "window %s %s" % (qt.pt((min(xs) - margin, min(ys) - margin)),
                                   qt.pt((max(xs) + margin, max(ys) + margin)))
        order = list(COMMANDS)
        rng.shuffle(order)
        h = "%.10g" % self.typed_height()
        for command, kind, what in order:
            name = "room %d %s" % (index, what)
            self.script += [command, window, ""] + qt.new_object(name, [h] if kind == 3 else [])
            if kind == 3:
                du = area * self.typed_height()
                real = area * self.f ** 2 * qt.HEIGHT * self.s * self.f
                self.cases.append({"name": name, "kind": 3, "du": du, "real": real})
            else:
                du = length if kind == 1 else area
                self.cases.append({"name": name, "kind": kind, "du": du, "real": du * self.f ** kind})
        self.rooms.append({"index": index, "sides": described, "window": window, "order": [c for c, _, _ in order]})
        return True

    def reference(self, place, where, shapes):
        """The shapes in a block of their own, referenced so that `where`
        takes them into the world (through a second block when nested);
        each reference's insertion point at a corner of the room, inside
        the window."""
        name = self.block_name("SIDE")
        block = self.doc.blocks.new(name)
        for sh in shapes:
            draw(block, sh)
        attribs = lambda m: {"rotation": m.turn, "xscale": m.sx, "yscale": m.sy}
        if place == "nested":
            outer, inner = where.parts
            holder = self.block_name("HOLDER")
            self.doc.blocks.new(holder).add_blockref(name, (0, 0), dxfattribs=attribs(inner))
            return self.msp.add_blockref(holder, outer.at, dxfattribs=attribs(outer))
        if place == "measurement":
            ref = self.msp.add_blockref(name, where.at, dxfattribs=dict(attribs(where), layer=MEASUREMENT_LAYER))
            ref.add_attrib("att_wartosc", "1", where.at, dxfattribs={"layer": MEASUREMENT_LAYER,
                                                                     "height": 0.02 * self.s})
            return ref
        return self.msp.add_blockref(name, where.at, dxfattribs=attribs(where))

    def furniture(self, centre, radius):
        name = self.block_name("TABLE")
        table = self.doc.blocks.new(name)
        r = 0.15 * radius
        table.add_circle((0, 0), r)
        table.add_lwpolyline([(-r, -r), (r, -r), (r, r), (-r, r)], close=True)
        self.msp.add_blockref(name, centre, dxfattribs={"rotation": self.rng.uniform(0, 90)})
        self.msp.add_text("pokój", dxfattribs={"insert": (centre[0] - 0.3 * radius, centre[1] + 0.3 * radius),
                                               "height": 0.05 * radius})

    def build(self):
        index, tries = 0, 0
        while index < ROOMS_PER_BATCH and tries < 200:
            tries += 1
            # a room that crosses itself is drawn again elsewhere: its
            # entities stay, in a cell no window takes
            before = len(self.msp)
            if self.room(index):
                index += 1
            else:
                for e in list(self.msp)[before:]:
                    self.msp.delete_entity(e)


def check(batch, folder):
    faults = []
    found = qt.measurements(os.path.join(folder, "rooms-out.dxf"))
    for case in batch.cases:
        got = found.get(case["name"], [])
        if len(got) != 1:
            faults.append("%s: %d measurements stored, expected 1" % (case["name"], len(got)))
            continue
        a = got[0]
        formula, code = a["att_wzor"], a["att_typ"]
        stored = float(a["att_wartosc"].lstrip("@"))
        try:
            evaluated = qt.evaluate(formula)
            rescaled = qt.evaluate(qt.rescale(formula, code, batch.f))
        except Exception as error:  # a formula the language cannot read
            faults.append("%s: formula %r: %s" % (case["name"], formula, error))
            continue
        shown = a["att_wartosc_wysw"]
        for what, ok, have, want in (
                ("stored value against the geometry", qt.near(stored, case["du"], 1e-7), stored, case["du"]),
                ("stored value against its formula", qt.near(stored, evaluated, 1e-7), stored, evaluated),
                ("displayed value against the rescaled formula",
                 shown != "" and qt.near(float(shown), rescaled, 6e-4), shown, rescaled),
                ("displayed value against the geometry in real units",
                 shown != "" and qt.near(float(shown), case["real"], 6e-4), shown, case["real"])):
            if not ok:
                faults.append("%s: %s: %s, expected %s" % (case["name"], what, have, want))
    return faults


def run_batch(seed, stage, work):
    batch = Batch(seed)
    batch.build()
    folder = os.path.join(work, "batch-%d" % seed)
    os.makedirs(folder)
    batch.doc.saveas(os.path.join(folder, "rooms.dxf"))
    with open(os.path.join(folder, "rooms.scr"), "w", encoding="utf-8") as out:
        out.write("\n".join(batch.script + ["_SAVEAS rooms-out.dxf"]) + "\n")
    env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CACHE_HOME=os.path.join(folder, "cache"))
    env.pop("DISPLAY", None)
    done = subprocess.run([os.path.join(stage, "kanhost"), "--load", "kanplug", "--script", "rooms.scr", "rooms.dxf"],
                          cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = done.stdout.decode("utf-8", "replace")
    faults = []
    if done.returncode != 0 or not os.path.exists(os.path.join(folder, "rooms-out.dxf")):
        faults.append("kanhost ended with %d:\n%s" % (done.returncode, output[-3000:]))
    else:
        faults = check(batch, folder)
        # the area and the volume of each open room say how it is closed
        said = output.count(qt.CLOSED_BY_CHORD)
        if said != 2 * batch.left_open:
            faults.append("the closing by a chord said %d times, expected %d" % (said, 2 * batch.left_open))
    if faults:
        print("seed %d (%s drawing): %d faults" % (seed, batch.drawing, len(faults)))
        for fault in faults:
            print("  " + fault)
        for room in batch.rooms:
            print("  room %d, window %s, commands %s" % (room["index"], room["window"], " ".join(room["order"])))
            for side in room["sides"]:
                print("    " + side)
        print("  repeat: %s STAGE --seed %d --batches 1 (the drawing and script: %s)" % (sys.argv[0], seed, folder))
        return False
    shutil.rmtree(folder)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stage")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--batches", type=int)
    args = parser.parse_args()
    seconds = float(os.environ.get("ROOMS_SECONDS", "25"))
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 1 << 31)
    work = tempfile.mkdtemp(prefix="kan_rooms_")
    # A copy of the installation: its catalogue admits one process at a time.
    stage = os.path.join(work, "stage")
    shutil.copytree(args.stage, stage, symlinks=True)
    start, batches, failed = time.monotonic(), 0, 0
    while (batches < args.batches) if args.batches is not None else (time.monotonic() - start < seconds or batches == 0):
        if not run_batch(seed + batches, stage, work):
            failed += 1
        batches += 1
    print("room generator: %d batches of %d rooms from seed %d, %d failed" % (batches, ROOMS_PER_BATCH, seed, failed))
    if not failed:
        shutil.rmtree(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
