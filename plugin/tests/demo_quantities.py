"""Prints what the demo take-off measures, computed from the sample plan's
geometry read with ezdxf: the script samples/demo.scr is followed command
by command, each pick finds the object of samples/plan.dxf under it, and
each quantity is computed here from that object or from the typed points;
nothing of the plug-in is run and nothing it stored is read.

    /usr/bin/python3 demo_quantities.py demo.scr plan.dxf

The first line names the list the export takes ("active\tNAME": the list
active when the script exports). Then one line per measurement, tab
separated: "measurement", its list, name, description, the power of metres
it is counted in (1 length, 2 area, 3 volume), the quantity in metres to
that power (signed), 1 when it is a counted measurement (a typed length,
one per marked point) else 0, and the numbers its formula holds that are
no length (angles, the 2 of a circumference, the halving of two areas),
blank separated.
"""
import math
import re
import sys

import ezdxf
from ezdxf.math import Vec3, bulge_to_arc

from quantity_table import area_of, length_of, pieces, plan_area

# How far from an object a pick may land and still take it, in metres.
APERTURE = 0.05


class Step:
    """One command of the script with what the script answers it."""

    def __init__(self, command):
        self.command = command
        self.picks = []     # "pick x,y": an object picked there
        self.points = []    # "x,y": a point typed
        self.fields = {}    # "set FIELD "TEXT"" of its dialogs
        self.chosen = []    # lists chosen in the lists dialog, in order


def steps_of(script):
    steps, selected = [], None
    for raw in script.splitlines():
        line = raw.strip()
        if line.startswith("#") or not line:
            continue
        number = r"-?\d+(?:\.\d+)?"
        if re.fullmatch(r"[A-Za-z_]\w*", line) and line != "ok":
            steps.append(Step(line))
        elif not steps:
            continue
        elif m := re.fullmatch(r"pick (%s),(%s)" % (number, number), line):
            steps[-1].picks.append(Vec3(float(m[1]), float(m[2])))
        elif m := re.fullmatch(r"(%s),(%s)" % (number, number), line):
            steps[-1].points.append(Vec3(float(m[1]), float(m[2])))
        elif m := re.fullmatch(r'set (\w+) "(.*)"', line):
            steps[-1].fields[m[1]] = m[2]
        elif m := re.fullmatch(r'select l_lst "(.*)"', line):
            selected = m[1]
        elif line == "click b_wyb":
            steps[-1].chosen.append(selected)
    return steps


def piece_distance(p, piece):
    a, b, bulge = piece
    if not bulge:
        ab = b - a
        t = 0.0 if ab.magnitude == 0 else max(0.0, min(1.0, (p - a).dot(ab) / ab.magnitude_square))
        return (p - (a + ab * t)).magnitude
    centre, start, end, radius = bulge_to_arc(a.vec2, b.vec2, bulge)
    angle = math.atan2(p.y - centre.y, p.x - centre.x)
    if (angle - start) % math.tau <= (end - start) % math.tau:
        return abs((p.vec2 - centre).magnitude - radius)
    return min((p - a).magnitude, (p - b).magnitude)


class Picked:
    """What a pick took: the object's pieces, or a circle."""

    def __init__(self, entity=None, ps=None):
        self.entity = entity
        self.pieces = ps if ps is not None else pieces(entity)


def distance_to(p, entity):
    if entity.dxftype() == "CIRCLE":
        return abs((p - Vec3(entity.dxf.center)).magnitude - entity.dxf.radius)
    return min(piece_distance(p, piece) for piece in pieces(entity))


def pick(plan, p, kinds, outlines=()):
    """The object under p: a measurement's outline, which lies over the plan
    (the latest on top), when the command takes measurements; else the
    nearest object of the plan of the kinds."""
    for ps in reversed(outlines):
        if min(piece_distance(p, piece) for piece in ps) < APERTURE:
            return Picked(ps=ps)
    found = [(distance_to(p, e), i, e) for i, e in enumerate(plan.query(" ".join(kinds)))]
    d, _, entity = min(found, key=lambda f: f[:2])
    if d >= APERTURE:
        raise SystemExit("nothing of the kinds %s under the pick at %s" % (kinds, p))
    if entity.dxftype() == "CIRCLE":
        return Picked(entity=entity, ps=[])
    return Picked(entity=entity)


def chain(points, closed=False):
    ps = [(a, b, 0.0) for a, b in zip(points, points[1:])]
    return ps + [(points[-1], points[0], 0.0)] if closed else ps


def sum_of_signed_numbers(text):
    """A typed length such as 2,5 + 3 - 1: its numbers, "," read as the
    decimal point, added with the sign that stands before each."""
    total, sign = 0.0, 1
    for token in re.findall(r"[+-]|\d+(?:[.,]\d+)?", text):
        if token in "+-":
            sign = -1 if token == "-" else 1
        else:
            total += sign * float(token.replace(",", "."))
    return total


def station(text):
    """A station "X + Y": kilometres and metres, "," read as the point; the
    text as the measurement keeps it, with the point."""
    at = text.rfind("+")
    km = re.findall(r"\d+", text[:at]) if at >= 0 else []
    metres = float(re.search(r"\d+(?:[.,]\d+)?", text[at + 1:])[0].replace(",", "."))
    return (int(km[-1]) if km else 0) * 1000 + metres, re.sub(r"(?<=\d),(?=\d)", ".", text)


def arc_angles(ps):
    """The angle of each arc piece, in degrees, and the 180 it is turned
    into radians by."""
    out = []
    for a, b, bulge in ps:
        if bulge:
            out += [math.degrees(4 * math.atan(abs(bulge))), 180.0]
    return out


class Take:
    """The demo's measurements, made one command after another."""

    LENGTHS = r"TIV_DIM_(SELECTED_POLYLINE|SELECTED|LINE|ARC|CIRCLE|POLYLINE|ARRAY)_([PM])(3S?)?"

    def __init__(self, plan):
        self.plan = plan
        self.active = ""
        self.export_list = None
        self.made = []          # (list, name, description, power, value, counted, constants)
        self.outlines = []      # the polyline outlines of measurements, in drawing order
        self.sections = []      # (name, station, station text, area)

    def add(self, step, power, value, constants=(), name=None, description=None, counted=0):
        self.made.append((self.active, step.fields.get("p1", "") if name is None else name,
                          step.fields.get("p2", "") if description is None else description,
                          power, value, counted, list(constants)))

    def run(self, step):
        command = step.command.upper()
        if command == "TIV_LISTS":
            if step.chosen:
                self.active = step.chosen[-1]
        elif command == "TIV_EXP_ADV":
            if self.export_list is None:
                self.export_list = self.active
        elif m := re.fullmatch(self.LENGTHS, command):
            self.length_or_area(step, m[1], -1 if m[2] == "M" else 1, m[3] or "")
        elif command in ("TIV_DIM_LENGTH", "TIV_DIM_LENGTH_M"):
            total = sum(length_of(pick(self.plan, p, ("LINE", "ARC", "LWPOLYLINE")).pieces)
                        for p in step.picks)
            self.add(step, 1, -total if command.endswith("_M") else total)
        elif command == "TIV_DIM_LINE_PP":
            for _ in step.points:
                self.add(step, 1, sum_of_signed_numbers(step.fields["p3"]), counted=1)
        elif command in ("TIV_DIM_POPRZP", "TIV_DIM_POPRZM"):
            at, text = station(step.fields["p2"])
            area = plan_area(step.points) * (-1 if command.endswith("M") else 1)
            self.sections.append((step.fields["p1"], at, text, area))
            self.add(step, 2, area, description=text)
            self.outlines.append(chain(step.points, closed=True))
        elif command == "TIV_DIM_POPRZLCZ":
            self.volumes(step)
        elif command not in ("_SAVEAS",):
            raise SystemExit("the demo runs a command this does not know: %s" % step.command)

    def length_or_area(self, step, family, sign, height):
        h = float(step.fields["p3"].replace(",", ".")) if height else 1.0
        power = 1 + bool(height) if family in ("LINE", "ARC", "CIRCLE", "POLYLINE", "SELECTED") \
            else 2 + bool(height)
        constants, outline = [], None
        if family == "LINE":
            outline = chain(step.points)
            quantity = length_of(outline)
        elif family == "ARRAY":
            a, b = step.points
            quantity = abs(b.x - a.x) * abs(b.y - a.y)
            outline = chain([a, Vec3(b.x, a.y), b, Vec3(a.x, b.y)], closed=True)
        elif family == "CIRCLE":
            r = pick(self.plan, step.picks[0], ("CIRCLE",)).entity.dxf.radius
            if height == "3S":  # the cone's lateral surface over the circle
                quantity, h = math.pi * r * math.hypot(h, r), 1.0
            else:
                quantity, constants = 2 * math.pi * r, [2.0]
        elif family in ("ARC", "POLYLINE", "SELECTED_POLYLINE"):
            kinds = ("ARC",) if family == "ARC" else ("LWPOLYLINE",)
            outline = pick(self.plan, step.picks[0], kinds).pieces
            quantity = area_of(outline) if family == "SELECTED_POLYLINE" else length_of(outline)
            if family == "ARC":
                constants = arc_angles(outline)
            elif family == "POLYLINE":
                constants = [4 * math.atan(abs(bulge)) for *_, bulge in outline if bulge]
        else:  # SELECTED: the picked objects joined into one chain
            outline = [piece for p in step.picks
                       for piece in pick(self.plan, p, ("LINE", "ARC", "LWPOLYLINE"), self.outlines).pieces]
            quantity, constants = length_of(outline), arc_angles(outline)
        self.add(step, power, sign * quantity * h, constants)
        if outline:
            self.outlines.append(outline)

    def volumes(self, step):
        """Between every two stations of one name (ignoring case) in turn:
        the mean of their areas times the distance between them."""
        names = []
        for name, *_ in self.sections:
            if name.lower() not in [n.lower() for n in names]:
                names.append(name)
        for name in names:
            stations = {}
            for n, at, text, area in self.sections:
                if n.lower() == name.lower():
                    stations.setdefault(at, [text, 0.0])[1] += area
            ordered = sorted(stations.items())
            for (a, (a_text, a_area)), (b, (b_text, b_area)) in zip(ordered, ordered[1:]):
                self.add(step, 3, (a_area + b_area) / 2 * (b - a), [2.0], name=name,
                         description="%s - %s" % (a_text, b_text))


def main(script_path, plan_path):
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    take = Take(ezdxf.readfile(plan_path).modelspace())
    for step in steps_of(script):
        take.run(step)
    print("active\t%s" % (take.export_list or ""))
    for made in take.made:
        listed, name, description, power, value, counted, constants = made
        print("measurement\t%s\t%s\t%s\t%d\t%r\t%d\t%s" % (
            listed, name, description, power, value, counted, " ".join(repr(c) for c in constants)))
    return 0


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    sys.exit(main(sys.argv[1], sys.argv[2]))
