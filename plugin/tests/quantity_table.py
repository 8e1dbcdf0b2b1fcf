"""Every stored quantity against its geometry, in every drawing unit.

One table of measurements: each measuring family on geometry drawn here
with ezdxf, plain, inside translated, turned, scaled (nested, mirrored)
block references and in 3D, in four drawings: metres (f = 1), centimetres
(f = 1), millimetres shown in metres (f = 0.001) with heights scaled and
with heights kept constant. The quantities expected are computed here from
the geometry; the plug-in's own functions are never asked.

    quantity_table.py write DIR    the drawings, the scripts, the table
    quantity_table.py check DIR    the saved drawings against the table

For every measurement read back: the stored value equals the geometry in
drawing units; it equals its formula evaluated; the displayed value equals
the formula rescaled by the unit factor of its type and evaluated, and the
geometry in real units; for a measurement of an object in a tilted plane,
the outline its block draws (and its hatch), placed by ezdxf, lies on the
object.
"""
import json
import math
import os
import re
import sys

import ezdxf
from ezdxf.disassemble import recursive_decompose
from ezdxf import bbox
from ezdxf.math import Vec3

# name, unit shown, multiplier f, format flags (32: heights constant), the
# size of one metre in drawing units.
DRAWINGS = [
    ("metres", "m", 1.0, 0, 1.0),
    ("centimetres", "cm", 1.0, 0, 100.0),
    ("millimetres", "m", 0.001, 0, 1000.0),
    ("millimetres-constant", "m", 0.001, 32, 1000.0),
    # drawings of another program, never measured: no units record, their
    # header's $INSUNITS says inches or feet, measured in metres
    ("inches", "m", 0.0254, 0, 1 / 0.0254),
    ("feet", "m", 0.3048, 0, 1 / 0.3048),
]
HEADER_UNITS = {"inches": 1, "feet": 2}
HEADER_UNIT_TOLD = "jednostkę: "

HEIGHT = 2.5        # metres, typed for every height field
SLOPE = 1.25        # a roof's coefficient
DOOR_WIDTH = 0.9    # metres
DOOR_HEIGHT = 2.1   # the dialog's default for a door
REVEAL = 0.3        # the dialog's default depth
WINDOW_WIDTH = 1.2  # metres
WINDOW_HEIGHT = 1.6  # the dialog's default for a window


class Block:
    """A block reference's transform: insertion point, turn (degrees) and
    the x and y scales, applied to a point of the block."""

    def __init__(self, at, turn, sx, sy=None):
        self.at, self.turn, self.sx = at, turn, sx
        self.sy = sx if sy is None else sy

    def apply(self, p):
        a = math.radians(self.turn)
        x, y = p[0] * self.sx, p[1] * self.sy
        return (self.at[0] + x * math.cos(a) - y * math.sin(a),
                self.at[1] + x * math.sin(a) + y * math.cos(a))

    def scale(self):
        return abs(self.sx)


def arc_point(c, r, degrees):
    return (c[0] + r * math.cos(math.radians(degrees)), c[1] + r * math.sin(math.radians(degrees)))


def pt(p):
    return "%.9f,%.9f" % (p[0], p[1])


def pt3(p):
    """A typed point, with its elevation when it has one."""
    return pt(p) if len(p) < 3 else "%.9f,%.9f,%.9f" % (p[0], p[1], p[2])


def plan_area(points):
    """The shoelace area of the points' plan, whatever their order."""
    n = len(points)
    return abs(sum(points[i][0] * points[(i + 1) % n][1] - points[(i + 1) % n][0] * points[i][1]
                   for i in range(n))) / 2


def new_object(name, extra=()):
    lines = ["form Tpmr_nowe", 'set p1 "%s"' % name, 'set p2 "tabela"']
    for i, text in enumerate(extra):
        lines.append('set p%d "%s"' % (3 + i, text))
    lines.append("click Button1")
    return lines


class Table:
    """The measurements of one drawing: the geometry drawn, the script that
    measures it, and what each measurement must hold."""

    def __init__(self, doc, unit, f, flags, s):
        self.doc, self.msp = doc, doc.modelspace()
        self.unit, self.f, self.flags, self.s = unit, f, flags, s
        self.script = []
        self.expected = []
        self.column = 0

    def place(self):
        """A free place for the next case, in drawing units."""
        self.column += 1
        return (self.column * 20 * self.s, 0.0)

    def typed_height(self):
        """A height of HEIGHT metres as the user types it: constant heights
        in real units, scaled ones in drawing units."""
        return HEIGHT * self.real_unit() if self.flags & 32 else HEIGHT * self.s

    def height_du(self):
        return HEIGHT * self.s

    def real_unit(self):
        """One metre in the drawing's real unit."""
        return self.s * self.f

    def expect(self, name, kind, du, real, refused=None, references=1, said=None):
        """kind: the power of the real unit the displayed value has;
        references: how many block references carry the measurement;
        said: a text the command prints besides."""
        self.expected.append({"name": name, "kind": kind, "du": du, "real": real, "refused": refused,
                              "references": references, "said": said})

    def length(self, name, du):
        self.expect(name, 1, du, du * self.f)

    def area(self, name, du):
        self.expect(name, 2, du, du * self.f ** 2)

    def volume(self, name, area_du, said=None):
        # An area times the typed height, HEIGHT metres in real units.
        self.expect(name, 3, area_du * self.typed_height(), area_du * self.f ** 2 * HEIGHT * self.real_unit(),
                    said=said)

    def block(self, name, build):
        b = self.doc.blocks.new(name)
        build(b)
        return b


def make_cases(t):
    s, m = t.s, t.msp
    h = "%.10g" % t.typed_height()
    sc = lambda v: v * s

    # ---- lengths --------------------------------------------------------
    o = t.place()
    pts = [(o[0], o[1]), (o[0] + sc(3), o[1]), (o[0] + sc(3), o[1] + sc(4))]
    t.script += ["TIV_DIM_LINE_P"] + [pt(p) for p in pts] + [""] + new_object("chain")
    t.length("chain", sc(7))
    t.script += ["TIV_DIM_LINE_P3"] + [pt(p) for p in pts] + [""] + new_object("chain x h", [h])
    hd = t.height_du()
    # a length times a height is an area of type "P"
    t.expect("chain x h", 2, sc(7) * t.typed_height(), sc(7) * t.f * HEIGHT * t.real_unit())

    # arcs, circles and polylines picked, plain and in references: each
    # command on a copy of its own, so that no measurement lies over the
    # geometry the next one picks
    refs = {
        "plain": None,
        "ref": Block((sc(5), sc(3)), 30, 2),
        "mirror": Block((sc(5), sc(3)), 20, -2, 2),
    }
    c, r, rc = (sc(1), sc(1)), sc(1.5), sc(0.5)
    sweep = math.radians(90)

    def draw(space, at):
        space.add_arc(at(c), r, 10, 100)
        space.add_circle(at((sc(6), sc(1))), rc)
        space.add_lwpolyline([at(p) for p in [(0, sc(4)), (sc(2), sc(4)), (sc(2), sc(5)), (0, sc(5))]], close=True)
        space.add_lwpolyline([at(p) for p in [(sc(4), sc(4)), (sc(6), sc(4)), (sc(6), sc(6))]])

    on_arc, on_circle = arc_point(c, r, 55), (sc(6.5), sc(1))
    on_room, on_open = (sc(1), sc(4)), (sc(5), sc(4))
    for where, ref in refs.items():
        k = ref.scale() if ref else 1
        rk = k * rc
        picks = [
            ("TIV_DIM_ARC_P", on_arc, "arc", [], 1, k * r * sweep, None),
            ("TIV_DIM_ARC_ARRAY_P", on_arc, "segment", [], 2, (k * r) ** 2 * (sweep - math.sin(sweep)) / 2, None),
            ("TIV_DIM_CIRCLE_P", on_circle, "circle", [], 1, 2 * math.pi * rk, None),
            ("TIV_DIM_CIRCLE_AREA_P", on_circle, "disc", [], 2, math.pi * rk ** 2, None),
            # the cone's lateral surface pi r sqrt(h^2 + r^2), h and r in one unit
            ("TIV_DIM_CIRCLE_P3S", on_circle, "cone", [h], 2, math.pi * rk * math.hypot(hd, rk),
             math.pi * rk * t.f * math.hypot(HEIGHT * t.real_unit(), rk * t.f)),
            ("TIV_DIM_POLYLINE_P", on_room, "outline", [], 1, k * sc(6), None),
            ("TIV_DIM_SELECTED_POLYLINE_P", on_room, "room", [], 2, k * k * sc(2) * sc(1), None),
            ("TIV_DIM_POLYLINE_P", on_open, "open", [], 1, k * sc(4), None),
        ]
        for command, on, what, extra, kind, du, real in picks:
            o = t.place()
            if ref is None:
                at = lambda p, o=o: (o[0] + p[0], o[1] + p[1])
                draw(m, at)
            else:
                block = "PLAN%d" % t.column
                draw(t.doc.blocks.new(block), lambda p: p)
                ins = Block((o[0] + ref.at[0], o[1] + ref.at[1]), ref.turn, ref.sx, ref.sy)
                m.add_blockref(block, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx, "yscale": ins.sy})
                at = ins.apply
            name = what + " " + where
            t.script += [command, "pick " + pt(at(on))] + new_object(name, extra)
            t.expect(name, kind, du, real if real is not None else du * t.f ** kind)

    # a reference of unequal scales: its arc is refused, not measured
    o = t.place()
    t.block("STRETCHED", lambda b: b.add_arc((0, 0), sc(1), 0, 90))
    m.add_blockref("STRETCHED", o, dxfattribs={"xscale": 2, "yscale": 1})
    t.script += ["TIV_DIM_ARC_P", "pick " + pt((o[0] + 2 * sc(1) * math.cos(math.radians(45)),
                                             o[1] + sc(1) * math.sin(math.radians(45)))), "ok"]
    t.expect("stretched", 1, 0, 0, refused="różnych skalach")

    # a nested reference: a plan inside a plan
    o = t.place()
    t.block("INNER", lambda b: b.add_lwpolyline([(0, 0), (sc(1), 0), (sc(1), sc(1)), (0, sc(1))], close=True))
    t.block("OUTER", lambda b: b.add_blockref("INNER", (sc(1), sc(1)), dxfattribs={"rotation": 15, "xscale": 1.5,
                                                                                  "yscale": 1.5}))
    m.add_blockref("OUTER", (o[0] + sc(3), o[1] + sc(3)), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2})
    inner = Block((sc(1), sc(1)), 15, 1.5)
    outer = Block((o[0] + sc(3), o[1] + sc(3)), 30, 2)
    t.script += ["TIV_DIM_SELECTED_POLYLINE_P", "pick " + pt(outer.apply(inner.apply((sc(0.5), 0))))] + \
        new_object("nested room")
    t.area("nested room", (2 * 1.5 * sc(1)) ** 2)

    # 3D: a line and a 3D polyline keep their climb (each command on its
    # own copy)
    for command, name in (("TIV_DIM_SELECTED_P", "3d line"), ("tiv_dim_length", "3d length")):
        o = t.place()
        m.add_line((o[0], o[1], 0), (o[0] + sc(3), o[1] + sc(4), sc(12)))
        t.script += [command, "pick " + pt((o[0] + sc(1.5), o[1] + sc(2))), ""] + new_object(name)
        t.length(name, sc(13))
    for command, name, extra in (("TIV_DIM_POLYLINE_P", "3d polyline", []),
                                 ("tiv_dim_length", "3d poly length", [""])):
        o = t.place()
        m.add_polyline3d([(o[0], o[1], 0), (o[0] + sc(3), o[1], sc(4)), (o[0] + sc(3), o[1] + sc(4), sc(4))])
        t.script += [command, "pick " + pt((o[0] + sc(1.5), o[1]))] + extra + new_object(name)
        t.length(name, sc(9))

    # ---- areas ---------------------------------------------------------
    o = t.place()
    a, b, c = (o[0], o[1]), (o[0] + sc(4), o[1]), (o[0] + sc(4), o[1] + sc(3))
    t.script += ["TIV_DIM_ARRAY_P", pt(a), pt(c)] + new_object("rectangle")
    t.area("rectangle", sc(4) * sc(3))
    t.script += ["TIV_DIM_ARRAY_P3", pt(a), pt(c)] + new_object("rectangle x h", [h])
    t.volume("rectangle x h", sc(4) * sc(3))
    t.script += ["TIV_DIM_TRANG_P", pt(a), pt(b), pt(c)] + new_object("triangle")
    t.area("triangle", sc(4) * sc(3) / 2)
    poly = [a, b, c, (o[0] + sc(1), o[1] + sc(3))]
    t.script += ["TIV_DIM_AREA_P"] + [pt(p) for p in poly] + [""] + new_object("polygon")
    shoelace = plan_area(poly)
    t.area("polygon", shoelace)
    t.script += ["TIV_DIM_AREA_P3"] + [pt(p) for p in poly] + [""] + new_object("polygon x h", [h])
    t.volume("polygon x h", shoelace)

    # a wall's height typed as a sum, under the drawing's one rule
    o = t.place()
    wall = [(o[0], o[1]), (o[0] + sc(5), o[1]), (o[0] + sc(5), o[1] + sc(2))]
    typed = ("%.10g + %.10g" % (0.8 * t.typed_height(), 0.2 * t.typed_height())).replace(".", ",")
    t.script += ["TIV_DIM_WALL_P"] + [pt(p) for p in wall] + [""] + new_object("wall", [typed])
    t.expect("wall", 2, sc(7) * t.typed_height(), sc(7) * t.f * HEIGHT * t.real_unit())
    # a roof over a rectangle
    t.script += ["TIV_DIM_ARRAY_P_R", pt((o[0], o[1] + sc(5))), pt((o[0] + sc(4), o[1] + sc(8)))] + \
        new_object("roof", ["%.10g" % SLOPE])
    t.area("roof", sc(4) * sc(3) * SLOPE)
    # a door: the dialog's default reveals and height, in the unit it shows
    t.script += ["TIV_DIM_DOOR", pt((o[0], o[1] + sc(10))), pt((o[0] + sc(DOOR_WIDTH), o[1] + sc(10))),
                 "form TfrmWneki", 'set edtName "door"', "click btnOK"]
    t.area("door", sc(REVEAL) * sc(DOOR_WIDTH) + 2 * sc(REVEAL) * sc(DOOR_HEIGHT))

    # ---- picked points on plans drawn plain, in references and in 3D -----
    # The points are typed where the plan's corners lie; the areas are plan
    # areas, a reference's scale squared times the block's own.
    point_places = {
        "plain": (None, 0),
        "ref": (Block((sc(7), sc(2)), 35, 1.75), 0),
        "mirror": (Block((sc(7), sc(2)), 25, -1.5, 1.5), 0),
        "3d": (None, sc(0.75)),     # the corners climb by this, one by one
    }

    def picked_points(local, where):
        """The local corners placed as `where` says: the points to type
        and the reference's scale."""
        ref, climb = point_places[where]
        o = t.place()
        if ref is None:
            points = [(o[0] + p[0], o[1] + p[1], k * climb) for k, p in enumerate(local)]
            if climb:
                m.add_polyline3d(points, close=True)
            else:
                m.add_lwpolyline([p[:2] for p in points], close=True)
            return points, 1
        block = "PLAN%d" % t.column
        t.doc.blocks.new(block).add_lwpolyline(local, close=True)
        ins = Block((o[0] + ref.at[0], o[1] + ref.at[1]), ref.turn, ref.sx, ref.sy)
        m.add_blockref(block, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx, "yscale": ins.sy})
        return [ins.apply(p) for p in local], ins.scale()

    def rectangle_points(size, where):
        """Two corners of a size[0] by size[1] rectangle: plain or in a
        reference scaled without a turn (two corners give a rectangle
        square to the axes; mirrored, the second corner lies to the left).
        Raised, both corners would stand at one elevation, the corner
        prompt keeping the first one's: the plan is the same."""
        o = t.place()
        k = {"plain": 1, "ref": 1.75, "mirror": -1.5}[where]
        a, b = (o[0], o[1]), (o[0] + k * size[0], o[1] + abs(k) * size[1])
        m.add_lwpolyline([a, (b[0], a[1]), b, (a[0], b[1])], close=True)
        return [a, b], abs(k)

    flat_places = [where for where in point_places if where != "3d"]

    # stairs: a count of flights or landings times the plan area (landings
    # differ from flights only in their type code and count field: plain)
    flight = [(0, 0), (sc(4), 0), (sc(4), sc(1)), (sc(1), sc(1)), (sc(1), sc(3)), (0, sc(3))]
    stairs = (("flights", 3, point_places), ("landings", 2, ("plain",)))
    for command, (kind, count, places) in zip(("TIV_DIM_BIEG", "TIV_DIM_SPOCZ"), stairs):
        for where in places:
            points, k = picked_points(flight, where)
            name = "%s %s" % (kind, where)
            t.script += [command] + [pt3(p) for p in points] + [""] + new_object(name, [str(count)])
            t.area(name, count * k * k * plan_area(flight))
    for command, (kind, count, places) in zip(("TIV_DIM_BIEG_RECT", "TIV_DIM_SPOCZ_RECT"), stairs):
        for where in (w for w in places if w in flat_places):
            corners, k = rectangle_points((sc(3), sc(1.5)), where)
            name = "%s rectangle %s" % (kind, where)
            t.script += [command] + [pt3(p) for p in corners] + new_object(name, [str(count)])
            t.area(name, count * k * k * sc(3) * sc(1.5))

    # roofs: the plan area times the slope; the minus commands plain, with
    # the coefficient typed with a decimal comma
    gable = [(0, 0), (sc(5), 0), (sc(5), sc(3)), (sc(2.5), sc(4.5)), (0, sc(3))]
    eaves = (sc(4), sc(2.5))
    for sign, typed in ((1, "%.10g" % SLOPE), (-1, ("%.10g" % SLOPE).replace(".", ","))):
        suffix = "P_R" if sign > 0 else "M_R"
        for where in point_places if sign > 0 else ("plain",):
            minus = "" if sign > 0 else " minus"
            points, k = picked_points(gable[:3], where)
            name = "roof triangle %s%s" % (where, minus)
            t.script += ["TIV_DIM_TRANG_" + suffix] + [pt3(p) for p in points] + new_object(name, [typed])
            t.area(name, sign * k * k * plan_area(gable[:3]) * SLOPE)
            points, k = picked_points(gable, where)
            name = "roof polygon %s%s" % (where, minus)
            t.script += ["TIV_DIM_AREA_" + suffix] + [pt3(p) for p in points] + [""] + new_object(name, [typed])
            t.area(name, sign * k * k * plan_area(gable) * SLOPE)
            if where not in flat_places:
                continue
            corners, k = rectangle_points(eaves, where)
            name = "roof rectangle %s%s" % (where, minus)
            t.script += ["TIV_DIM_ARRAY_" + suffix] + [pt3(p) for p in corners] + new_object(name, [typed])
            t.area(name, sign * k * k * eaves[0] * eaves[1] * SLOPE)

    # windows: the width picked (scaled with its reference), the sill ticked
    # in the first and kept after; depths and height as the dialog offers
    # them, in the unit it shows
    for where in flat_places:
        jambs, k = picked_points([(0, 0), (sc(WINDOW_WIDTH), 0)], where)
        name = "window " + where
        t.script += ["TIV_DIM_WINDOW"] + [pt3(p) for p in jambs] + \
            ["form TfrmWneki", "check cbxDown on", 'set edtName "%s"' % name, "click btnOK"]
        w = k * sc(WINDOW_WIDTH)
        t.area(name, 2 * sc(REVEAL) * w + 2 * sc(REVEAL) * sc(WINDOW_HEIGHT))

    # points along one line of a turned reference far from the origin: no
    # area, though their rounding encloses a little; refused, not stored
    along = [(sc(x), 0) for x in (0, 1.3, 2.9, 4.1, 7.7)]
    flat = "Wskazany obszar ma zerową powierzchnię!"
    for command, what, count, extra in (("TIV_DIM_AREA_P", "polygon", 4, [""]),
                                        ("TIV_DIM_TRANG_P", "triangle", 3, []),
                                        ("TIV_DIM_BIEG", "flights", 5, [""]),
                                        ("TIV_DIM_AREA_P_R", "roof polygon", 5, [""]),
                                        ("TIV_DIM_TRANG_P_R", "roof triangle", 3, []),
                                        ("TIV_DIM_SELECTED_POLYLINE_P", "room", 0, [])):
        o = t.place()
        block = "FLAT%d" % t.column
        t.doc.blocks.new(block).add_lwpolyline(along, close=True)
        ins = Block((o[0] + sc(123456.789), o[1] + sc(98765.4321)), 35, 1.75)
        m.add_blockref(block, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx, "yscale": ins.sy})
        picks = [pt(ins.apply(p)) for p in along[:count]] if count else ["pick " + pt(ins.apply((sc(2), 0)))]
        t.script += [command] + picks + extra + ["ok"]
        t.expect(what + " on one line", 2, 0, 0, refused=flat)

    if t.all_rows:
        mirrored_and_heavy_cases(t)
        curve_cases(t)

    # counts and a typed length, one measurement at several points
    o = t.place()
    marks = [(o[0] + sc(i), o[1] + sc(0.5 * i)) for i in range(3)]
    t.script += ["TIV_DIM_POINT"] + [pt(p) for p in marks] + [""] + new_object("count")
    t.expect("count", 0, 1, 1, references=len(marks))
    # typed in the real unit, kept as typed: "," a decimal point, the signs
    # standing before each number
    t.script += ["TIV_DIM_LINE_PP"] + [pt(p) for p in marks[:2]] + [""] + new_object("typed", ["2,5 + 3 - 1"])
    t.expect("typed", 1, 4.5, 4.5, references=2)


# ---- geometry as ezdxf itself sees it ----------------------------------

def world_entities(entity):
    """The entity in world coordinates: itself, or what a reference (nested
    ones opened too) draws, as ezdxf's own virtual entities."""
    return list(recursive_decompose([entity]))


def pieces(entity):
    """A world entity's pieces as ezdxf places them: (start, end, bulge) in
    world coordinates, the bulge of an arc piece signed as seen from above
    (ezdxf's OCS says whether the entity's plane is seen mirrored)."""
    kind = entity.dxftype()
    if kind == "LINE":
        return [(Vec3(entity.dxf.start), Vec3(entity.dxf.end), 0.0)]
    mirrored = entity.ocs().uz.z < 0
    if kind == "ARC":
        sweep = (entity.dxf.end_angle - entity.dxf.start_angle) % 360 or 360
        b = math.tan(math.radians(sweep) / 4)
        return [(entity.start_point, entity.end_point, -b if mirrored else b)]
    if kind == "LWPOLYLINE":
        points = list(entity.vertices_in_wcs())
        bulges = [b for *_, b in entity.get_points("xyb")]
        closed = entity.closed
    else:  # a heavy 2D polyline
        ocs, z = entity.ocs(), Vec3(entity.dxf.elevation).z
        points = [ocs.to_wcs(Vec3(v.dxf.location.x, v.dxf.location.y, z)) for v in entity.vertices]
        bulges = [v.dxf.bulge for v in entity.vertices]
        closed = entity.is_closed
    n = len(points)
    return [(points[i], points[(i + 1) % n], -bulges[i] if mirrored else bulges[i])
            for i in range(n if closed else n - 1)]


def arc_of(a, b, bulge):
    """Radius and angle of a bulged piece."""
    chord = (b - a).vec2.magnitude
    theta = 4 * math.atan(abs(bulge))
    return chord * (bulge * bulge + 1) / (4 * abs(bulge)), theta


def length_of(ps):
    total = 0.0
    for a, b, bulge in ps:
        if bulge:
            radius, theta = arc_of(a, b, bulge)
            total += radius * theta
        else:
            total += (b - a).magnitude
    return total


def area_of(ps):
    """The plan area the pieces enclose, in their order (closed from the
    last end to the first start): the chords' shoelace and, for each arc
    piece, its circular segment, outwards for a bulge turning left."""
    signed = 0.0
    for a, b, bulge in ps:
        signed += (a.x * b.y - b.x * a.y) / 2
        if bulge:
            radius, theta = arc_of(a, b, bulge)
            signed += math.copysign(radius * radius / 2 * (theta - math.sin(theta)), bulge)
    last, first = ps[-1][1], ps[0][0]
    signed += (last.x * first.y - first.x * last.y) / 2
    return abs(signed)


def on_entity(entity):
    """A point of the world entity away from its ends: on an arc or circle
    at a third of its sweep, else the middle of its first straight piece."""
    kind = entity.dxftype()
    if kind in ("ARC", "CIRCLE"):
        start, sweep = 0, 360
        if kind == "ARC":
            start = entity.dxf.start_angle
            sweep = ((entity.dxf.end_angle - start) % 360) or 360
        p = next(iter(entity.vertices([start + sweep / 3])))
    else:
        a, b, _ = next(piece for piece in pieces(entity) if piece[2] == 0)
        p = a.lerp(b, 0.5)
    return (p.x, p.y)


def chained(ps, s):
    """The pieces ordered end to start (turned round where they must be)."""
    ring, rest = [ps[0]], list(ps[1:])
    while rest:
        for k, (a, b, bulge) in enumerate(rest):
            if (a - ring[-1][1]).magnitude < 1e-9 * s:
                ring.append((a, b, bulge))
            elif (b - ring[-1][1]).magnitude < 1e-9 * s:
                ring.append((b, a, -bulge))
            else:
                continue
            del rest[k]
            break
        else:
            raise AssertionError("the pieces form no ring")
    return ring


def window_round(entities, s):
    """A window a little larger than the entities' extents."""
    box = bbox.extents(entities)
    margin = 0.25 * s
    return "window %s %s" % (pt((box.extmin.x - margin, box.extmin.y - margin)),
                             pt((box.extmax.x + margin, box.extmax.y + margin)))


def height_field_cases(t):
    """The same typed height through every height field of the drawing: in
    drawing units where the drawing rescales heights, in its real unit
    where it keeps them constant. Each command on geometry of its own, one
    above the other in one column, clear of the labels made before."""
    s, m = t.s, t.msp
    sc = lambda v: v * s
    column = t.place()
    rows = iter(range(1, 100))

    def place():
        return (column[0], column[1] + next(rows) * sc(100))
    h = "%.10g" % t.typed_height()
    real_height = HEIGHT * t.real_unit()

    def times_height(name, kind, du):
        """A length (kind 2) or an area (kind 3) of du drawing units times
        the height."""
        t.expect(name, kind, du * t.typed_height(), du * t.f ** (kind - 1) * real_height)

    r = sc(1.5)
    sweep = math.radians(90)
    for command, name, kind, du in (("TIV_DIM_ARC_P3", "height: arc", 2, r * sweep),
                                    ("TIV_DIM_ARC_ARRAY_P3", "height: segment", 3, r * r * (sweep - math.sin(sweep)) / 2)):
        o = place()
        m.add_arc(o, r, 10, 100)
        t.script += [command, "pick " + pt(arc_point(o, r, 55))] + new_object(name, [h])
        times_height(name, kind, du)
    for command, name, kind, du in (("TIV_DIM_CIRCLE_P3", "height: circle", 2, 2 * math.pi * r),
                                    ("TIV_DIM_CIRCLE_AREA_P3", "height: cylinder", 3, math.pi * r * r),
                                    ("TIV_DIM_CIRCLE_AREA_P3S", "height: cone volume", 3, math.pi * r * r / 3)):
        o = place()
        m.add_circle(o, r)
        t.script += [command, "pick " + pt((o[0] + r, o[1]))] + new_object(name, [h])
        times_height(name, kind, du)
    o = place()
    m.add_lwpolyline([o, (o[0] + sc(2), o[1]), (o[0] + sc(2), o[1] + sc(1))])
    t.script += ["TIV_DIM_POLYLINE_P3", "pick " + pt((o[0] + sc(1), o[1]))] + new_object("height: polyline", [h])
    times_height("height: polyline", 2, sc(3))
    o = place()
    m.add_lwpolyline([o, (o[0] + sc(2), o[1]), (o[0] + sc(2), o[1] + sc(1)), (o[0], o[1] + sc(1))], close=True)
    t.script += ["TIV_DIM_SELECTED_POLYLINE_P3", "pick " + pt((o[0] + sc(1), o[1]))] + \
        new_object("height: closed polyline", [h])
    times_height("height: closed polyline", 3, sc(2) * sc(1))
    o = place()
    corners = [o, (o[0] + sc(4), o[1]), (o[0] + sc(4), o[1] + sc(3)), (o[0], o[1] + sc(3))]
    lines = [m.add_line(corners[k], corners[(k + 1) % 4]) for k in range(4)]
    t.script += ["TIV_DIM_SELECTED_AREA_P3", window_round(lines, s), ""] + new_object("height: selected room", [h])
    times_height("height: selected room", 3, sc(4) * sc(3))
    o = place()
    line = m.add_line(o, (o[0] + sc(3), o[1] + sc(4)))
    t.script += ["TIV_DIM_SELECTED_P3", window_round([line], s), ""] + new_object("height: selected line", [h])
    times_height("height: selected line", 2, sc(5))
    o = place()
    a, b, c = o, (o[0] + sc(4), o[1]), (o[0] + sc(4), o[1] + sc(3))
    t.script += ["TIV_DIM_TRANG_P3", pt(a), pt(b), pt(c)] + new_object("height: triangle", [h])
    times_height("height: triangle", 3, sc(4) * sc(3) / 2)
    # the walls: one average height, and a start and an end height
    o = place()
    t.script += ["TIV_DIM_WALL_P", pt(o), pt((o[0] + sc(5), o[1])), ""] + new_object("height: wall", [h])
    times_height("height: wall", 2, sc(5))
    t.script += ["TIV_DIM_WALL2_P", pt((o[0], o[1] + sc(2))), pt((o[0] + sc(5), o[1] + sc(2)))] + \
        new_object("height: wall of two heights", [h, h])
    times_height("height: wall of two heights", 2, sc(5))


def mirrored_and_heavy_cases(t):
    """Geometry in object coordinates (normal 0,0,-1: mirrored seen from
    above), plain and inside a turned reference whose block's base point is
    not at 0; heavy 2D polylines selected by a window; a climbing polyline in
    a reference scaled in z. The truth is ezdxf's: its OCS, its paths and its
    virtual entities."""
    s, m = t.s, t.msp
    sc = lambda v: v * s
    down = {"extrusion": (0, 0, -1)}
    base = (sc(1.5), sc(-0.5), 0)

    def build_arc(space):
        space.add_arc((sc(-2), sc(1), sc(0.3)), sc(1.5), 20, 130, dxfattribs=down)

    def build_circle(space):
        space.add_circle((sc(-3), sc(2), sc(0.3)), sc(0.75), dxfattribs=down)

    def build_room(space):
        space.add_lwpolyline([(sc(-1), 0, 0.4), (sc(-4), 0, 0), (sc(-4), sc(2), -0.5), (sc(-1), sc(2), 0)],
                             format="xyb", close=True, dxfattribs=dict(down, elevation=sc(0.4)))

    def build_open(space):
        space.add_lwpolyline([(sc(-1), 0, 0), (sc(-3), 0, 0.6), (sc(-3), sc(2), 0)], format="xyb",
                             dxfattribs=dict(down, elevation=sc(0.4)))

    def build_mirrored_plan(space):
        """A reference written with the normal pointing down, holding a
        bulged room."""
        name = "DOWN%d" % t.column
        t.doc.blocks.new(name, base_point=(sc(0.5), sc(0.25))).add_lwpolyline(
            [(0, 0, 0), (sc(3), 0, 0.5), (sc(3), sc(1.5), 0), (0, sc(1.5), 0)], format="xyb", close=True)
        space.add_blockref(name, (sc(-2), sc(1), sc(0.2)), dxfattribs=dict(down, rotation=25))

    def circle_length(e):
        return 2 * math.pi * e.dxf.radius

    def disc(e):
        return math.pi * e.dxf.radius ** 2

    def piece_length(e):
        return length_of(pieces(e))

    def piece_area(e):
        return area_of(pieces(e))

    cases = [
        # builder, command, name, kind, the quantity of ezdxf's world entity
        (build_arc, "TIV_DIM_ARC_P", "ocs arc", 1, piece_length),
        (build_arc, "TIV_DIM_ARC_ARRAY_P", "ocs segment", 2, piece_area),
        (build_circle, "TIV_DIM_CIRCLE_P", "ocs circle", 1, circle_length),
        (build_circle, "TIV_DIM_CIRCLE_AREA_P", "ocs disc", 2, disc),
        (build_room, "TIV_DIM_POLYLINE_P", "ocs outline", 1, piece_length),
        (build_room, "TIV_DIM_SELECTED_POLYLINE_P", "ocs room", 2, piece_area),
        (build_open, "TIV_DIM_POLYLINE_P", "ocs open", 1, piece_length),
        (build_mirrored_plan, "TIV_DIM_POLYLINE_P", "mirrored reference outline", 1, piece_length),
        (build_mirrored_plan, "TIV_DIM_SELECTED_POLYLINE_P", "mirrored reference room", 2, piece_area),
    ]
    for build, command, what, kind, measure in cases:
        for where in ("plain", "in turned reference"):
            o = t.place()
            if where == "plain":
                before = len(m)
                build(m)
                made = list(m)[before]
                made.translate(o[0], o[1], 0)
            else:
                name = "TURNED%d" % t.column
                build(t.doc.blocks.new(name, base_point=base))
                made = m.add_blockref(name, (o[0] + sc(8), o[1] + sc(6)),
                                      dxfattribs={"rotation": 35, "xscale": 1.5, "yscale": 1.5})
            shape = world_entities(made)[0]
            name = "%s %s" % (what, where)
            t.script += [command, "pick " + pt(on_entity(shape))] + new_object(name)
            t.expect(name, kind, measure(shape), measure(shape) * t.f ** kind)

    # A room of three lines closed by a mirrored arc, and heavy 2D
    # polylines (a bulge, a closing bulge) closed by a line, each selected
    # by a window, measured by the chain and area commands.
    def room_with_arc(o):
        a, b = (o[0], o[1]), (o[0] + sc(4), o[1])
        # the arc from b round to (b.x, b.y + 3) bulging outwards, in object
        # coordinates of the normal pointing down: x is mirrored
        arc = m.add_arc((-(o[0] + sc(4)), o[1] + sc(1.5)), sc(1.5), 90, 270, dxfattribs=down)
        top = (o[0] + sc(4), o[1] + sc(3))
        return [m.add_line(a, b), arc, m.add_line(top, (o[0], o[1] + sc(3))),
                m.add_line((o[0], o[1] + sc(3)), a)]

    def heavy_open(o):
        points = [(o[0], o[1]), (o[0] + sc(4), o[1]), (o[0] + sc(4), o[1] + sc(3)), (o[0], o[1] + sc(3))]
        heavy = m.add_polyline2d(points)
        heavy.vertices[1].dxf.bulge = 0.4
        return [heavy, m.add_line(points[3], points[0])]

    def heavy_closed(o):
        points = [(o[0], o[1]), (o[0] + sc(4), o[1]), (o[0] + sc(4), o[1] + sc(3)), (o[0], o[1] + sc(3))]
        heavy = m.add_polyline2d(points, close=True)
        heavy.vertices[0].dxf.bulge = -0.3
        heavy.vertices[3].dxf.bulge = 0.5      # the closing piece
        return [heavy]

    def mirrored_heavy(o):
        # a heavy 2D polyline in object coordinates, bulged, with its
        # elevation, closed by a line drawn in world coordinates
        ocs = ezdxf.math.OCS((0, 0, -1))
        local = [(-o[0], o[1]), (-(o[0] + sc(4)), o[1]), (-(o[0] + sc(4)), o[1] + sc(3))]
        heavy = m.add_polyline2d(local, dxfattribs=dict(down, elevation=(0, 0, sc(0.3))))
        heavy.vertices[0].dxf.bulge = -0.35
        ends = [ocs.to_wcs((x, y, sc(0.3))) for x, y in (local[0], local[-1])]
        return [heavy, m.add_line(ends[1], ends[0])]

    for build, what in ((room_with_arc, "room of lines and a mirrored arc"),
                        (heavy_open, "heavy polyline and a line"), (heavy_closed, "closed heavy polyline"),
                        (mirrored_heavy, "mirrored heavy polyline and a line")):
        for command, kind in (("TIV_DIM_SELECTED_P", 1), ("TIV_DIM_SELECTED_AREA_P", 2)):
            o = t.place()
            made = build(o)
            ring = chained([p for e in made for p in pieces(e)], s)
            du = length_of(ring) if kind == 1 else area_of(ring)
            name = "%s %s" % (what, "length" if kind == 1 else "area")
            t.script += [command, window_round(made, s), ""] + new_object(name)
            t.expect(name, kind, du, du * t.f ** kind)

    # A climbing polyline in a reference with x, y and z scales 2, turned,
    # raised: its length is ezdxf's copy of it moved out of the reference.
    o = t.place()
    climb = "CLIMB%d" % t.column
    t.doc.blocks.new(climb, base_point=(sc(0.5), sc(0.5), sc(0.25))).add_polyline3d(
        [(0, 0, 0), (sc(3), sc(4), 0), (sc(3), sc(4), sc(5))])
    ref = m.add_blockref(climb, (o[0] + sc(6), o[1] + sc(4), sc(1)),
                         dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2, "zscale": 2})
    moved = world_entities(ref)[0]
    corners = list(moved.points())
    length = sum((corners[i + 1] - corners[i]).magnitude for i in range(len(corners) - 1))
    middle = corners[0].lerp(corners[1], 0.5)
    t.script += ["TIV_DIM_POLYLINE_P", "pick " + pt((middle.x, middle.y))] + new_object("climbing polyline")
    t.length("climbing polyline", length)


# ---- crossing outlines and cross-section volumes ---------------------------
#
# An outline whose sides cross has no single area (the host's is the signed
# sum of its lobes): every area command refuses it, saying where, and stores
# nothing. A cross-section volume is the mean of the end areas (drawing
# units) times the distance between the stations, metres of the route, put
# into drawing units: S of them to a metre, known here from the drawing.

CLOSED_BY_CHORD = "Wskazany obrys jest otwarty: zostanie domknięty odcinkiem prostym między jego końcami ("
CROSSED = "przecina sam siebie"


def ends_in_length(toks):
    """A volume between cross sections, "(A1+A2)/@2*L": its last number,
    the distance, is a length, unless marked (earlier versions kept it in
    metres)."""
    numbers = [tok for tok in toks if tok[0] == "number"]
    return len(numbers) > 1 and not numbers[-1][2]


def figure_eight(sc):
    """The corners of a figure eight, in metres times sc: its sides
    (0,0)-(6,3) and (6,0)-(0,2) cross at (2.4, 1.2)."""
    return [(0, 0), (sc(6), sc(3)), (sc(6), 0), (0, sc(2))]


def crossing_refused(t, name):
    t.expect(name, 2, 0, 0, refused=CROSSED)


def section_dialog(name, station):
    return ["form Tpmr_nowe", 'set p1 "%s"' % name, 'set p2 "%s"' % station, "click Button1"]


def outline_and_volume_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    eight = figure_eight(sc)
    turned = Block((sc(3), sc(2)), 35, 1.5)

    def placed(local, where):
        """The outline drawn plain or in a turned, scaled reference: its
        corners where the drawing shows them."""
        o = t.place()
        if where == "plain":
            points = [(o[0] + x, o[1] + y) for x, y in local]
            m.add_lwpolyline(points, close=True)
            return points
        name = "EIGHT%d" % t.column
        t.doc.blocks.new(name).add_lwpolyline(local, close=True)
        ins = Block((o[0] + turned.at[0], o[1] + turned.at[1]), turned.turn, turned.sx)
        m.add_blockref(name, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx, "yscale": ins.sy})
        return [ins.apply(p) for p in local]

    # typed points: a polygon, a cross section, stairs and a roof polygon
    for command, what, where_list in (("TIV_DIM_AREA_P", "crossing polygon", ("plain", "turned")),
                                      ("TIV_DIM_POPRZP", "crossing section", ("plain", "turned")),
                                      ("TIV_DIM_BIEG", "crossing flights", ("plain",)),
                                      ("TIV_DIM_AREA_P_R", "crossing roof polygon", ("plain",))):
        for where in where_list:
            points = placed(eight, where)
            t.script += [command] + [pt(p) for p in points] + ["", "ok"]
            crossing_refused(t, "%s %s" % (what, where))

    # a picked polyline crossing itself, with straight sides, and with a side
    # whose arc runs out across the sides beside and opposite it: the arc
    # over (4,0)-(4,3) round (2.2, 1.5), turning clockwise the long way
    d = 1.8
    bulge = -(math.hypot(d, 1.5) + d) / 1.5
    bulged = [(0, 0, 0), (sc(4), 0, bulge), (sc(4), sc(3), 0), (0, sc(3), 0)]
    for what, local, on in (("crossing polyline", eight, (sc(4.5), sc(2.25))),
                            ("crossing arc polyline", bulged, (sc(2), 0))):
        for where in ("plain", "turned"):
            o = t.place()
            if where == "plain":
                at = lambda p, o=o: (o[0] + p[0], o[1] + p[1])
                m.add_lwpolyline([at(p) + tuple(p[2:]) for p in local], format="xyb" if len(local[0]) > 2 else "xy",
                                 close=True)
            else:
                name = "CROSS%d" % t.column
                t.doc.blocks.new(name).add_lwpolyline(local, format="xyb" if len(local[0]) > 2 else "xy",
                                                      close=True)
                ins = Block((o[0] + turned.at[0], o[1] + turned.at[1]), turned.turn, turned.sx)
                m.add_blockref(name, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx,
                                                          "yscale": ins.sy})
                at = ins.apply
            t.script += ["TIV_DIM_SELECTED_POLYLINE_P", "pick " + pt(at(on)), "ok"]
            crossing_refused(t, "%s %s" % (what, where))

    # open polylines left open ("no"): the host's area closes them by their
    # first vertex, and so is the outline checked; an L closes into a
    # triangle, a Z's closing chord crosses its middle side
    for what, local, on, du in (("open polyline left open", [(0, 0), (sc(4), 0), (sc(4), sc(3))], (sc(2), 0),
                                 sc(4) * sc(3) / 2),
                                ("open crossing polyline left open",
                                 [(0, 0), (sc(4), 0), (0, sc(3)), (sc(4), sc(3))], (sc(2), 0), None)):
        o = t.place()
        m.add_lwpolyline([(o[0] + x, o[1] + y) for x, y in local])
        t.script += ["TIV_DIM_SELECTED_POLYLINE_P", "pick " + pt((o[0] + on[0], o[1] + on[1])), "no"]
        if du is None:
            t.script += ["ok"]
            crossing_refused(t, what)
        else:
            t.script += new_object(what)
            t.area(what, du)

    # a chain of four lines selected by a window
    o = t.place()
    corners = [(o[0] + x, o[1] + y) for x, y in eight]
    lines = [m.add_line(corners[k], corners[(k + 1) % 4]) for k in range(4)]
    t.script += ["TIV_DIM_SELECTED_AREA_P", window_round(lines, s), "", "ok"]
    crossing_refused(t, "crossing chain")

    # cross-section volumes: two sections of one route 25 m apart, and a
    # third one further on at a station typed with a comma
    o = t.place()
    sections = [("0+000", (0, 0), (5, 2)), ("0+025", (0, 4), (4, 4)), ("0+037,5", (0, 10), (3, 2))]
    stored = {"0+000": "0+000", "0+025": "0+025", "0+037,5": "0+037.5"}
    metres = {"0+000": 0.0, "0+025": 25.0, "0+037,5": 37.5}
    for station, (x, y), (w, h) in sections:
        a = (o[0] + sc(x), o[1] + sc(y))
        box = [a, (a[0] + sc(w), a[1]), (a[0] + sc(w), a[1] + sc(h)), (a[0], a[1] + sc(h))]
        t.script += ["TIV_DIM_POPRZP"] + [pt(p) for p in box] + [""] + section_dialog("route", station)
        t.expected.append({"name": "route", "kind": 2, "du": sc(w) * sc(h), "real": sc(w) * sc(h) * t.f ** 2,
                           "refused": None, "references": 1,
                           "match": {"att_typ": "POP_POW", "att_opis": stored[station]}})
    t.script += ["TIV_DIM_POPRZLCZ", "ok"]
    for first, second in zip(sections, sections[1:]):
        (sa, _, (wa, ha)), (sb, _, (wb, hb)) = first, second
        du = (sc(wa) * sc(ha) + sc(wb) * sc(hb)) / 2 * (metres[sb] - metres[sa]) * s
        t.expected.append({"name": "route", "kind": 3, "du": du, "real": du * t.f ** 3, "refused": None,
                           "references": 1,
                           "match": {"att_typ": "POP", "att_opis": stored[sa] + " - " + stored[sb]}})


# ---- geometry in a tilted plane --------------------------------------------
#
# A planar entity whose normal is not the world's z is measured in its own
# plane: the truth is its object coordinates' geometry, where the DXF
# definition puts its numbers, times a reference's scale. A chain whose
# corners lie in no one plane bounds no area: refused.

TILT = (0, -1, 1)
NOT_PLANAR = "nie leżą w jednej płaszczyźnie"


def tilted_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    ocs = ezdxf.math.OCS(TILT)
    tilt = {"extrusion": TILT}
    turned = Block((sc(3), sc(2)), 35, 1.5)

    room = [(0, 0, 0), (sc(4), 0, 0), (sc(4), sc(3), 0), (0, sc(3), 0)]
    bulged = [(0, 0, 0), (sc(4), 0, 0.5), (sc(4), sc(3), 0), (0, sc(3), -0.25)]

    def own_pieces(corners):
        n = len(corners)
        return [(Vec3(corners[k][0], corners[k][1]), Vec3(corners[(k + 1) % n][0], corners[(k + 1) % n][1]),
                 corners[k][2]) for k in range(n)]

    c, r = (sc(1), sc(1)), sc(1.5)
    sweep = math.radians(90)
    # the selection commands take a picked object by itself, the chain of
    # its pieces (TIV_DIM_SELECTED_P) and its length (tiv_dim_length), each
    # piece in its own plane
    selecting = ("TIV_DIM_SELECTED_P", "tiv_dim_length")
    shapes = {
        # name: builder, a point of it in its own plane, [(command, kind, truth)]
        "tilted room": (lambda sp: sp.add_lwpolyline(room, format="xyb", close=True, dxfattribs=tilt),
                        (sc(2), 0),
                        [("TIV_DIM_POLYLINE_P", 1, length_of(own_pieces(room))),
                         ("TIV_DIM_SELECTED_POLYLINE_P", 2, area_of(own_pieces(room)))]),
        "tilted bulged room": (lambda sp: sp.add_lwpolyline(bulged, format="xyb", close=True, dxfattribs=tilt),
                               (sc(2), sc(3)),
                               [("TIV_DIM_POLYLINE_P", 1, length_of(own_pieces(bulged))),
                                ("TIV_DIM_SELECTED_POLYLINE_P", 2, area_of(own_pieces(bulged)))] +
                               [(command, 1, length_of(own_pieces(bulged))) for command in selecting]),
        "tilted circle": (lambda sp: sp.add_circle(c, r, dxfattribs=tilt), (c[0] + r, c[1]),
                          [("TIV_DIM_CIRCLE_P", 1, 2 * math.pi * r), ("TIV_DIM_CIRCLE_AREA_P", 2, math.pi * r * r)] +
                          [(command, 1, 2 * math.pi * r) for command in selecting]),
        "tilted arc": (lambda sp: sp.add_arc(c, r, 10, 100, dxfattribs=tilt), arc_point(c, r, 55),
                       [("TIV_DIM_ARC_P", 1, r * sweep),
                        ("TIV_DIM_ARC_ARRAY_P", 2, r * r * (sweep - math.sin(sweep)) / 2)] +
                       [(command, 1, r * sweep) for command in selecting]),
    }
    for what, (build, on, measures) in shapes.items():
        for command, kind, truth in measures:
            # a selection takes no object inside a reference that is no
            # measurement
            for where in ("plain",) if command in selecting else ("plain", "in turned reference"):
                o = t.place()
                on_world = ocs.to_wcs((on[0], on[1], 0))
                if where == "plain":
                    made = build(m)
                    made.translate(o[0], o[1], 0)
                    pick = (o[0] + on_world.x, o[1] + on_world.y)
                    k = 1
                else:
                    name = "TILT%d" % t.column
                    build(t.doc.blocks.new(name))
                    ins = Block((o[0] + turned.at[0], o[1] + turned.at[1]), turned.turn, turned.sx)
                    # scaled alike along z too: a tilted plane stays
                    # undistorted only so
                    made = m.add_blockref(name, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx,
                                                                     "yscale": ins.sy, "zscale": ins.sx})
                    pick = ins.apply((on_world.x, on_world.y))
                    k = ins.scale()
                name = "%s %s %s" % (what, "length" if kind == 1 else "area", where)
                if command in selecting:
                    name = "%s %s" % (what, "chain length" if command == "TIV_DIM_SELECTED_P" else "lengths")
                t.script += [command, "pick " + pt(pick)] + ([""] if command in selecting else []) + new_object(name)
                du = truth * k ** kind
                t.expect(name, kind, du, du * t.f ** kind)
                # the outline drawn lies on what was measured (the separate
                # lengths copy the object itself)
                if command != "tiv_dim_length":
                    shown = made if where == "plain" else world_entities(made)[0]
                    t.expected[-1]["outline"] = outline_truth(shown, closed=command == "TIV_DIM_ARC_ARRAY_P")

    # a reference scaled in x and y but not in z stretches the tilted
    # plane: its circle and its polyline's arcs are no arcs any more
    for command, what, build, on in (("TIV_DIM_CIRCLE_P", "circle", shapes["tilted circle"][0], (c[0] + r, c[1])),
                                     ("TIV_DIM_POLYLINE_P", "bulged room", shapes["tilted bulged room"][0],
                                      (sc(2), sc(3)))):
        o = t.place()
        name = "STRETCHEDTILT%d" % t.column
        build(t.doc.blocks.new(name))
        ins = Block((o[0] + turned.at[0], o[1] + turned.at[1]), turned.turn, turned.sx)
        m.add_blockref(name, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx, "yscale": ins.sy})
        on_world = ocs.to_wcs((on[0], on[1], 0))
        t.script += [command, "pick " + pt(ins.apply((on_world.x, on_world.y))), "ok"]
        t.expect("tilted %s in a reference stretched in its plane" % what, 1, 0, 0, refused="różnych skalach")

    # four lines in the tilted plane, selected by a window: the chain's
    # length and its area in that plane (each on its own copy, so that the
    # window takes no measurement made before)
    for command, kind, du in (("TIV_DIM_SELECTED_P", 1, sc(14)), ("TIV_DIM_SELECTED_AREA_P", 2, sc(4) * sc(3))):
        o = t.place()
        corners = [ocs.to_wcs((x, y, 0)) + Vec3(o[0], o[1], 0) for x, y, _ in room]
        lines = [m.add_line(corners[k], corners[(k + 1) % 4]) for k in range(4)]
        name = "tilted chain %s" % ("length" if kind == 1 else "area")
        t.script += [command, window_round(lines, s), ""] + new_object(name)
        t.expect(name, kind, du, du * t.f ** kind)
        t.expected[-1]["outline"] = {"points": [list(p) for p in corners] +
                                     [list(corners[k].lerp(corners[(k + 1) % 4], 0.5)) for k in range(4)],
                                     "plane": list(corners[0]) + list(ocs.uz)}

    # a chain with one corner lifted out of the others' plane: no area
    o = t.place()
    corners = [(o[0], o[1], 0), (o[0] + sc(4), o[1], 0), (o[0] + sc(4), o[1] + sc(3), sc(1)), (o[0], o[1] + sc(3), 0)]
    lines = [m.add_line(corners[k], corners[(k + 1) % 4]) for k in range(4)]
    t.script += ["TIV_DIM_SELECTED_AREA_P", window_round(lines, s), "", "ok"]
    t.expect("chain in two planes", 2, 0, 0, refused=NOT_PLANAR)

    # three lines in the plan closed by a half circle of the tilted plane
    # over the fourth side (the tilted plane's x axis is the world's): its
    # corners lie in the plan, its arc does not. The chain's length is its
    # pieces' each in its own plane; it bounds no area.
    assert (ocs.to_wcs((1, 0, 0)) - Vec3(1, 0, 0)).magnitude < 1e-12
    R = sc(1.5)
    for command, kind in (("TIV_DIM_SELECTED_P", 1), ("TIV_DIM_SELECTED_AREA_P", 2)):
        o = t.place()
        corners = [(o[0] + R, o[1], 0), (o[0] + R, o[1] - 2 * R, 0), (o[0] - R, o[1] - 2 * R, 0), (o[0] - R, o[1], 0)]
        made = [m.add_line(corners[k], corners[k + 1]) for k in range(3)]
        arc = m.add_arc((0, 0), R, 0, 180, dxfattribs=tilt)
        arc.translate(o[0], o[1], 0)
        made.append(arc)
        if kind == 1:
            name = "lines and a tilted half circle length"
            t.script += [command, window_round(made, s), ""] + new_object(name)
            t.length(name, 6 * R + math.pi * R)
        else:
            t.script += [command, window_round(made, s), "", "ok"]
            t.expect("lines and a tilted half circle area", 2, 0, 0, refused=NOT_PLANAR)


def drawn_points(polyline):
    """A lightweight polyline's vertices and the middles of its pieces
    (an arc piece's on its arc), in world coordinates through ezdxf's OCS."""
    ocs, z = polyline.ocs(), polyline.dxf.elevation
    points = polyline.get_points("xyb")
    n = len(points)
    out = [ocs.to_wcs((x, y, z)) for x, y, _ in points]
    for k in range(n if polyline.closed else n - 1):
        (ax, ay, bulge), (bx, by, _) = points[k], points[(k + 1) % n]
        # an arc piece bulges to the right of its chord by bulge * chord / 2
        middle = ((ax + bx) / 2 + bulge * (by - ay) / 2, (ay + by) / 2 - bulge * (bx - ax) / 2, z)
        out.append(ocs.to_wcs(middle))
    return out


def outline_truth(entity, closed=False):
    """Where the outline of a measured world entity must lie: its points
    (vertices and pieces' middles) or its circle, and its plane."""
    normal = Vec3(entity.dxf.extrusion).normalize()
    kind = entity.dxftype()
    if kind == "CIRCLE":
        c = entity.ocs().to_wcs(entity.dxf.center)
        return {"circle": list(c) + [entity.dxf.radius], "plane": list(c) + list(normal)}
    if kind == "ARC":
        sweep = (entity.dxf.end_angle - entity.dxf.start_angle) % 360 or 360
        middle = next(iter(entity.vertices([entity.dxf.start_angle + sweep / 2])))
        points = [entity.start_point, middle, entity.end_point]
        if closed:
            points.append(entity.start_point.lerp(entity.end_point, 0.5))
        return {"points": [list(p) for p in points], "plane": list(points[0]) + list(normal)}
    points = drawn_points(entity)
    return {"points": [list(p) for p in points], "plane": list(points[0]) + list(normal)}


def outlines(path):
    """The first polyline of each named measurement's block, and its
    hatches, as ezdxf places them in the world."""
    doc = ezdxf.readfile(path)
    found = {}
    for insert in doc.modelspace().query("INSERT"):
        attribs = {a.dxf.tag: a.dxf.text for a in insert.attribs}
        if "att_nazwa" in attribs:
            drawn = list(recursive_decompose([insert]))
            found[attribs["att_nazwa"]] = ([e for e in drawn if e.dxftype() == "LWPOLYLINE"][:1],
                                           [e for e in drawn if e.dxftype() == "HATCH"])
    return found


def check_outline(where, truth, drawn, s, faults):
    """The measurement's outline lies on the measured entity: its drawn
    points are the entity's (or on its circle), all in its plane; its
    hatch lies in that plane too."""
    polylines, hatches = drawn
    if not polylines:
        faults.append("%s: no outline drawn" % where)
        return
    tolerance = 1e-6 * s
    points = drawn_points(polylines[0])
    origin, normal = Vec3(truth["plane"][:3]), Vec3(truth["plane"][3:])
    off = max(abs((p - origin).dot(normal)) for p in points)
    if off > tolerance:
        faults.append("%s: the outline leaves the measured plane by %g" % (where, off))
    if "circle" in truth:
        c, r = Vec3(truth["circle"][:3]), truth["circle"][3]
        away = max(abs((p - c).magnitude - r) for p in points)
        if away > tolerance or len(points) < 4:
            faults.append("%s: the outline is off the measured circle by %g" % (where, away))
    if "points" in truth:
        want = [Vec3(p) for p in truth["points"]]
        missing = [p for p in want if min((p - q).magnitude for q in points) > tolerance]
        extra = [q for q in points if min((p - q).magnitude for p in want) > tolerance]
        if missing or extra:
            faults.append("%s: the outline misses %s, draws %s" % (where, [tuple(p) for p in missing],
                                                                    [tuple(q) for q in extra]))
    for hatch in hatches:
        ocs, z = hatch.ocs(), hatch.dxf.elevation.z
        corners = [ocs.to_wcs((v[0], v[1], z)) for path in hatch.paths if hasattr(path, "vertices")
                   for v in path.vertices]
        if corners and max(abs((p - origin).dot(normal)) for p in corners) > tolerance:
            faults.append("%s: the hatch leaves the measured plane" % where)


# Rooms of the tilted plane closed by a curve: three lines and, from (4, 3)
# round to (4, 0) and outwards, half an ellipse of that plane or a spline
# by its fit or control points there. The truth is the curves' own in the
# plane's coordinates (the ellipse's area closed, the rest integrated);
# half an ellipse turned out of the plane about the fourth side leaves it:
# no area.

def tilted_curve_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    ocs = ezdxf.math.OCS(TILT)
    corners = [(4, 0), (0, 0), (0, 3), (4, 3)]

    def own(p):
        return (sc(p[0]), sc(p[1]))

    def lifted(o, p):
        return ocs.to_wcs((sc(p[0]), sc(p[1]), 0)) + Vec3(o[0], o[1], 0)

    def lines_of(o):
        made = [m.add_line(lifted(o, a), lifted(o, b)) for a, b in zip(corners, corners[1:])]
        return made, [line_curve(own(a), own(b)) for a, b in zip(corners, corners[1:])]

    def half_ellipse(o, normal):
        made, curves = lines_of(o)
        major = ocs.to_wcs((0, sc(1.5), 0))
        made.append(m.add_ellipse(lifted(o, (4, 1.5)), major, 0.6, math.pi, 2 * math.pi,
                                  dxfattribs={"extrusion": normal}))
        return made, curves + [ellipse_curve(own((4, 1.5)), (0, sc(1.5)), 0.6, math.pi, 2 * math.pi)]

    def fit_spline(o):
        made, curves = lines_of(o)
        fit = [(4, 3), (4.7, 2.5), (4.9, 1.5), (4.7, 0.5), (4, 0)]
        made.append(m.add_spline([lifted(o, p) for p in fit]))
        return made, curves + [fit_curve([own(p) for p in fit])]

    def control_spline(o):
        made, curves = lines_of(o)
        control = [(4, 3), (4.8, 2.9), (5.3, 1.5), (4.8, 0.1), (4, 0)]
        knots = [0, 0, 0, 0, 0.5, 1, 1, 1, 1]
        made.append(m.add_open_spline([lifted(o, p) for p in control], degree=3, knots=knots))
        return made, curves + [control_curve([own(p) for p in control], knots, 3)]

    half_face = sc(4) * sc(3) + math.pi * sc(1.5) * sc(0.9) / 2
    for build, what, closed_form in ((lambda o: half_ellipse(o, TILT), "tilted room closed by half an ellipse",
                                      half_face),
                                     (fit_spline, "tilted room closed by a fit spline", None),
                                     (control_spline, "tilted room closed by a control spline", None)):
        for command, kind in (("TIV_DIM_SELECTED_P", 1), ("TIV_DIM_SELECTED_AREA_P", 2)):
            o = curve_place(t)
            made, curves = build(o)
            length, area = ring_truth(curves)
            if kind == 2 and closed_form is not None:
                assert abs(area - closed_form) <= 1e-9 * closed_form
                area = closed_form
            name = "%s %s" % (what, "length" if kind == 1 else "area")
            t.script += [command, window_round(made, s), ""] + new_object(name)
            t.expect(name, kind, length if kind == 1 else area, (length if kind == 1 else area) * t.f ** kind)
            first = lifted(o, corners[0])
            t.expected[-1]["outline"] = {"plane": list(first) + list(ocs.uz)}

    # half an ellipse turned about the fourth side out of the plane: its
    # length is the pieces' each in its own plane; it bounds no area
    turned_out = (1, -1, 1)
    assert abs(Vec3(turned_out).dot(ocs.to_wcs((0, 1, 0)))) < 1e-12
    for command, kind in (("TIV_DIM_SELECTED_P", 1), ("TIV_DIM_SELECTED_AREA_P", 2)):
        o = curve_place(t)
        made, curves = half_ellipse(o, turned_out)
        name = "tilted room closed by a half ellipse of another plane %s" % ("length" if kind == 1 else "area")
        if kind == 1:
            t.script += [command, window_round(made, s), ""] + new_object(name)
            t.length(name, ring_truth(curves)[0])
        else:
            t.script += [command, window_round(made, s), "", "ok"]
            t.expect(name, 2, 0, 0, refused=NOT_PLANAR)


# A measurement's reference turned, scaled (x and y apart) or set in the
# tilted plane by the user, taken into a chain selected by a window with
# the line that closes its outline: its outline counts where the reference
# draws it. The truth is this table's own transform of the block's points.

# a layer of the measurements' family that the layer table does not list:
# the plug-in's own layers stay the only ones it would choose from
MEASUREMENT_LAYER = "pmrlyrp.pomiar_obcy"


def reference_chain_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    base = (sc(1), sc(0.5))
    arc_path = [(sc(1), sc(0.5), 0), (sc(5), sc(0.5), 0.4), (sc(5), sc(3.5), 0)]
    straight = [(sc(1), sc(0.5), 0), (sc(5), sc(0.5), 0), (sc(5), sc(3.5), 0)]
    kinds = (("turned", 35, 1.5, 1.5, None, arc_path), ("scaled", 20, 2.0, 0.5, None, straight),
             ("tilted", 35, 1.5, 1.5, TILT, arc_path))
    count = 0
    for what, turn, sx, sy, normal, path in kinds:
        for command, kind in (("TIV_DIM_SELECTED_P", 1), ("TIV_DIM_SELECTED_AREA_P", 2)):
            # left of the origin, where nothing else is drawn, and near it:
            # the ends of a turned reference's pieces meet the lines drawn to
            # them only to the rounding of the transform, which the chain
            # joins where the coordinates are small
            count += 1
            o = (-12 * s * count, -12 * s)
            name = "MEASURED%d" % count
            block = t.doc.blocks.new(name, base_point=(base[0], base[1], 0))
            block.add_lwpolyline(path, format="xyb")
            ins = Block((o[0] + sc(2), o[1] + sc(1)), turn, sx, sy)
            ocs = ezdxf.math.OCS(normal or (0, 0, 1))
            # the block's points in the reference's plane, then the world
            own = [Vec3(ins.apply((x - base[0], y - base[1]))) for x, y, _ in path]
            world = [ocs.to_wcs(p) for p in own]
            attribs = {"rotation": turn, "xscale": sx, "yscale": sy, "zscale": sx, "layer": MEASUREMENT_LAYER}
            if normal:
                attribs["extrusion"] = normal
            ref = m.add_blockref(name, ins.at, dxfattribs=attribs)
            ref.add_attrib("att_wartosc", "1", world[0], dxfattribs={"layer": MEASUREMENT_LAYER,
                                                                     "height": sc(0.05)})
            line = m.add_line(world[-1], world[0])
            bulges = [b for *_, b in path]
            chord = lambda a, b: (b - a).magnitude
            length = chord(world[-1], world[0])
            for k in range(len(path) - 1):
                d, b = chord(world[k], world[k + 1]), bulges[k]
                length += d * (b * b + 1) / (4 * b) * 4 * math.atan(b) if b else d
            area = area_of([(own[k], own[k + 1], bulges[k]) for k in range(len(path) - 1)] +
                           [(own[-1], own[0], 0.0)])
            label = "chain through a %s measurement %s" % (what, "length" if kind == 1 else "area")
            t.script += [command, window_round([ref, line], s), ""] + new_object(label)
            t.expect(label, kind, length if kind == 1 else area, (length if kind == 1 else area) * t.f ** kind)
            if normal:
                t.expected[-1]["outline"] = {"plane": list(world[0]) + list(ocs.uz)}


# ---- curves inside plain block references, in window selections ----------
#
# A room of three lines closed by a curve that lies inside a block
# reference (turned, mirrored, nested, stretched in x and y), with a
# furniture block and a text beside it in the window: every window-selecting
# command measures it on the same window one after the other (the separate
# lengths, the area, the volume, the perimeter), each measurement left out
# of the next as a copy of what is drawn. The truth is this table's own
# transform of the block's curve, measured by its own integration.

class Affine:
    """A plan map: x' = A x + t."""

    def __init__(self, a, t):
        self.a, self.t = a, t

    @staticmethod
    def of(block):
        r = math.radians(block.turn)
        c, s_ = math.cos(r), math.sin(r)
        return Affine(((c * block.sx, -s_ * block.sy), (s_ * block.sx, c * block.sy)), block.at)

    def linear(self, v):
        return (self.a[0][0] * v[0] + self.a[0][1] * v[1], self.a[1][0] * v[0] + self.a[1][1] * v[1])

    def apply(self, p):
        x, y = self.linear(p)
        return (self.t[0] + x, self.t[1] + y)

    def after(self, inner):
        """This map after `inner`."""
        a = tuple(tuple(sum(self.a[i][k] * inner.a[k][j] for k in range(2)) for j in range(2)) for i in range(2))
        return Affine(a, self.apply(inner.t))


def placed_curve(curve, where):
    return CurvePiece(lambda u: where.apply(curve.point(u)), lambda u: where.linear(curve.derivative(u)),
                      curve.breaks)


# The closing side of the room from (4, 0) to (4, 3), bulging outwards, in
# the block's own coordinates (times sc): how to draw it there and its
# curve.
def closing_curves(sc):
    fit = [(4, 3), (4.7, 2.5), (4.9, 1.5), (4.7, 0.5), (4, 0)]
    control = [(4, 3), (4.8, 2.9), (5.3, 1.5), (4.8, 0.1), (4, 0)]
    knots = [0, 0, 0, 0, 0.5, 1, 1, 1, 1]
    own = lambda points: [(sc(x), sc(y)) for x, y in points]
    return {
        # name: (drawn into a space, its curve, has an arc)
        "arc": (lambda sp: sp.add_arc((sc(4), sc(1.5)), sc(1.5), -90, 90),
                bulge_curve((sc(4), 0), (sc(4), sc(3)), 1.0), True),
        "bulged polyline": (lambda sp: sp.add_lwpolyline([(sc(4), 0, 0.6), (sc(4), sc(3), 0)], format="xyb"),
                            bulge_curve((sc(4), 0), (sc(4), sc(3)), 0.6), True),
        "half ellipse": (lambda sp: sp.add_ellipse((sc(4), sc(1.5)), (0, sc(1.5), 0), 0.6, math.pi, 2 * math.pi),
                         ellipse_curve((sc(4), sc(1.5)), (0, sc(1.5)), 0.6, math.pi, 2 * math.pi), False),
        "fit spline": (lambda sp: sp.add_spline([(x, y, 0) for x, y in own(fit)]), fit_curve(own(fit)), False),
        "control spline": (lambda sp: sp.add_open_spline([(x, y, 0) for x, y in own(control)], degree=3,
                                                         knots=knots),
                           control_curve(own(control), knots, 3), False),
    }


def every_window_command(t, window, label, length, area):
    """The room in the window measured by every window-selecting command
    one after the other: the separate lengths first (its copies are a
    measurement of the walls too, left out of the ones after it), the
    area, the volume and the perimeter."""
    t.script += ["tiv_dim_length", window, ""] + new_object(label + " lengths")
    t.length(label + " lengths", length)
    t.script += ["TIV_DIM_SELECTED_AREA_P", window, ""] + new_object(label + " area")
    t.area(label + " area", area)
    t.script += ["TIV_DIM_SELECTED_AREA_P3", window, ""] + new_object(label + " volume",
                                                                      ["%.10g" % t.typed_height()])
    t.volume(label + " volume", area)
    t.script += ["TIV_DIM_SELECTED_P", window, ""] + new_object(label + " perimeter")
    t.length(label + " perimeter", length)


def reference_window_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    h = "%.10g" % t.typed_height()
    corners = [(4, 0), (0, 0), (0, 3), (4, 3)]
    # (name, the outer reference, the one inside it or None); each puts the
    # block's base point at a corner of the room, inside the window (the
    # host's window takes a reference whose insertion point lies in it too)
    placements = [("turned", Block((sc(2), sc(1)), 35, 1.5), None),
                  ("mirrored", Block((sc(2), sc(1)), 20, -1.5, 1.5), None),
                  ("nested", Block((sc(2), sc(1)), 30, 2), Block((0, 0), 15, 1.25)),
                  ("stretched", Block((sc(2), sc(1)), 25, 2.0, 0.75), None)]
    count = [0]

    def room_place():
        # near the origin, below everything else: the ends of a reference's
        # pieces meet the lines drawn to them only to the rounding of the
        # transform, which the chain joins where the coordinates are small
        count[0] += 1
        k = count[0] - 1
        return (-sc(16) * (k % 7 + 1), -sc(26) - sc(16) * (k // 7))

    def insert(space, name, block, at=(0, 0)):
        return space.add_blockref(name, (at[0] + block.at[0], at[1] + block.at[1]),
                                  dxfattribs={"rotation": block.turn, "xscale": block.sx, "yscale": block.sy})

    def curve_reference(draw, placement, o):
        """The curve in its reference(s) at o: the reference and the map
        from the curve block's coordinates to the world."""
        _, outer, inner = placement
        name = "ROOMSIDE%d" % count[0]
        draw(t.doc.blocks.new(name))
        if inner is None:
            ref = insert(m, name, outer, o)
            return ref, Affine.of(Block((o[0] + outer.at[0], o[1] + outer.at[1]), outer.turn, outer.sx, outer.sy))
        holder = "ROOMHOLDER%d" % count[0]
        insert(t.doc.blocks.new(holder), name, inner)
        ref = insert(m, holder, outer, o)
        whole = Affine.of(Block((o[0] + outer.at[0], o[1] + outer.at[1]), outer.turn, outer.sx, outer.sy))
        return ref, whole.after(Affine.of(inner))

    def furniture(where, o):
        """A table and a text inside the room, touching nothing."""
        name = "TABLE%d" % count[0]
        table = t.doc.blocks.new(name)
        table.add_circle((0, 0), sc(0.4))
        table.add_lwpolyline([(-sc(0.6), -sc(0.6)), (sc(0.6), -sc(0.6)), (sc(0.6), sc(0.6)), (-sc(0.6), sc(0.6))],
                             close=True)
        centre = where.apply((sc(1.8), sc(1.5)))
        m.add_blockref(name, centre, dxfattribs={"rotation": 10, "xscale": 0.5, "yscale": 0.5})
        m.add_text("pokój", dxfattribs={"insert": where.apply((sc(0.5), sc(0.5))), "height": sc(0.2)})

    for what, (draw, curve, has_arc) in closing_curves(sc).items():
        for placement in placements:
            where_name = placement[0]
            o = room_place()
            ref, where = curve_reference(draw, placement, o)
            stretched = where_name == "stretched"
            world = [where.apply((sc(x), sc(y))) for x, y in corners]
            made = [m.add_line(a, b) for a, b in zip(world, world[1:])] + [ref]
            label = "%s in a %s reference" % (what, where_name)
            window = window_round(made, s)
            if stretched and has_arc:
                # an arc stretched into no arc: the reference is named, and
                # nothing is stored
                t.script += ["TIV_DIM_SELECTED_AREA_P", window, "", "ok"]
                t.expect(label + " area", 2, 0, 0, refused="nie można otworzyć")
                continue
            furniture(where, o)
            lines = [line_curve(a, b) for a, b in zip(world, world[1:])]
            length, area = ring_truth(lines + [placed_curve(curve, where)])
            every_window_command(t, window, label, length, area)

    # Doors, each a block at a corner of a 4 by 3 room: a swing touching the
    # corner of a room closed by four lines joins nothing and is left out;
    # across the open fourth side of three lines, a door's threshold (one
    # piece) closes the room, not its leaf and swing (two pieces round the
    # outside).
    def swing(block):
        block.add_arc((0, 0), sc(0.9), 0, 90)
        block.add_line((0, 0), (0, sc(0.9)))

    def threshold(block):
        block.add_line((0, 0), (0, sc(3)))
        block.add_line((0, 0), (sc(3), 0))
        block.add_arc((0, 0), sc(3), 0, 90)

    for what, closed, build, corner in (("closed room with a door", True, swing, 1),
                                        ("room closed by a door's threshold", False, threshold, 0)):
        o = room_place()
        world = [(o[0] + sc(x), o[1] + sc(y)) for x, y in corners]
        made = [m.add_line(a, b) for a, b in zip(world, world[1:] + (world[:1] if closed else []))]
        door = "DOOR%d" % count[0]
        build(t.doc.blocks.new(door))
        made.append(m.add_blockref(door, world[corner]))
        window = window_round(made, s)
        for command, kind, measure in (("TIV_DIM_SELECTED_AREA_P", 2, "area"), ("TIV_DIM_SELECTED_P", 1, "perimeter"),
                                       ("tiv_dim_length", 1, "lengths")):
            name = "%s %s" % (what, measure)
            t.script += [command, window, ""] + new_object(name)
            du = sc(4) * sc(3) if kind == 2 else sc(14)
            t.expect(name, kind, du, du * t.f ** kind)

    # three lines and a reference whose arc goes on from the first one but
    # stops short of the last: the outline stays open, and its area is that
    # of what is drawn closed by the straight side between its ends, which
    # the command line says; the chain's length is what is drawn, the arc
    # with it, measured first (the area's outline, drawn closed, would lie
    # in the window after it)
    o = room_place()
    world = [(o[0] + sc(x), o[1] + sc(y)) for x, y in corners]
    made = [m.add_line(a, b) for a, b in zip(world, world[1:])]
    short = "SHORT%d" % count[0]
    t.doc.blocks.new(short).add_arc((0, 0), sc(1.5), -90, 60)
    made.append(m.add_blockref(short, (world[0][0], world[0][1] + sc(1.5))))
    window = window_round(made, s)
    t.script += ["TIV_DIM_SELECTED_P", window, ""] + new_object("room left open by a reference length")
    t.length("room left open by a reference length", sc(11) + sc(1.5) * math.radians(150))
    t.script += ["TIV_DIM_SELECTED_AREA_P", window, ""] + new_object("room left open by a reference area")
    # the ring (4,3), (0,3), (0,0), (4,0), the arc's end, back by the chord
    # to (4,3); the arc of 150 degrees bulges out of it
    end = (4 + 1.5 * math.cos(math.radians(60)), 1.5 + 1.5 * math.sin(math.radians(60)))
    ring = [(4, 3), (0, 3), (0, 0), (4, 0), end]
    twice = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:] + ring[:1]))
    sweep = math.radians(150)
    closed_area = sc(1) ** 2 * (abs(twice) / 2 + 1.5 ** 2 * (sweep - math.sin(sweep)) / 2)
    t.expect("room left open by a reference area", 2, closed_area, closed_area * t.f ** 2, said=CLOSED_BY_CHORD)
    # the area's outline now lies in the window: the walls and the side it
    # closed them by, left out of the volume and of the chain after it
    t.script += ["TIV_DIM_SELECTED_AREA_P3", window, ""] + new_object("room left open by a reference volume", [h])
    t.volume("room left open by a reference volume", closed_area, said=CLOSED_BY_CHORD)
    t.script += ["TIV_DIM_SELECTED_P", window, ""] + new_object("room left open by a reference length again")
    t.length("room left open by a reference length again", sc(11) + sc(1.5) * math.radians(150))


# ---- a room of a drawn half ellipse and sides in plain references ------
#
# One side drawn (a half ellipse whose axes lie askew, of a sweep of whole
# 5-degree steps), the other three each in a plain reference: a true arc in
# a turned one, a fit spline in one stretched 2.39 by 3.93, a control
# spline nested under unequal scales. Measured by the separate lengths
# first, whose block copies the ellipse and draws the references' pieces,
# then by the area, the volume and the perimeter on the same window: the
# copies repeat what is drawn and are left out of each.

def inverse_apply(where, p):
    """The point the map takes to p."""
    (a, b), (c, d) = where.a
    x, y = p[0] - where.t[0], p[1] - where.t[1]
    det = a * d - b * c
    return ((d * x - b * y) / det, (-c * x + a * y) / det)


def to_the_right(a, b, offsets):
    """Points at fractions u along a->b, off to its right by a share of
    its length: (u, share) each."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    return [(a[0] + dx * u + dy * share, a[1] + dy * u - dx * share) for u, share in offsets]


def ellipse_beside_references_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    o = (-sc(16), -sc(26) - sc(16) * 5)
    # the half ellipse from A to B, bulging to the right of A->B (out of
    # the room, which runs counter-clockwise A, B, C, D)
    major = (sc(2.027), sc(1.654))
    centre = (o[0] + major[0], o[1] + major[1])
    ratio = 0.921
    corners = [o, (centre[0] + major[0], centre[1] + major[1]), (o[0] + sc(2.0), o[1] + sc(5.6)),
               (o[0] - sc(1.2), o[1] + sc(2.4))]
    m.add_ellipse(centre, (major[0], major[1], 0), ratio, math.pi, 2 * math.pi)
    curves = [ellipse_curve(centre, major, ratio, math.pi, 2 * math.pi)]
    b_, c_, d_ = corners[1], corners[2], corners[3]
    sides = [
        # (block name, from, to, outer reference, inner one or None, kind)
        ("ASKEWARC", b_, c_, Block(b_, 35, 1.5), None, "arc"),
        ("ASKEWFIT", c_, d_, Block(c_, 15, 2.39, 3.93), None, "fit"),
        ("ASKEWCONTROL", d_, corners[0], Block(d_, 40, 1.3, 0.8), Block((0, 0), -25, 1.6, 1.1), "control"),
    ]
    for name, w0, w1, outer, inner, kind in sides:
        where = Affine.of(outer) if inner is None else Affine.of(outer).after(Affine.of(inner))
        a, b = inverse_apply(where, w0), inverse_apply(where, w1)
        block = t.doc.blocks.new(name)
        if kind == "arc":
            # counter-clockwise from a to b round a centre on its left: it
            # bulges to the right; the references keep the hand
            sweep = math.radians(70)
            chord = math.hypot(b[0] - a[0], b[1] - a[1])
            r = chord / (2 * math.sin(sweep / 2))
            apothem = r * math.cos(sweep / 2)
            ux, uy = (b[0] - a[0]) / chord, (b[1] - a[1]) / chord
            c = ((a[0] + b[0]) / 2 - uy * apothem, (a[1] + b[1]) / 2 + ux * apothem)
            block.add_arc(c, r, math.degrees(math.atan2(a[1] - c[1], a[0] - c[0])),
                          math.degrees(math.atan2(b[1] - c[1], b[0] - c[0])))
            curve = bulge_curve(a, b, math.tan(sweep / 4))
        elif kind == "fit":
            fit = [a] + to_the_right(a, b, [(0.35, 0.12), (0.7, 0.1)]) + [b]
            block.add_spline([(x, y, 0) for x, y in fit])
            curve = fit_curve(fit)
        else:
            control = [a] + to_the_right(a, b, [(0.25, 0.2), (0.5, 0.25), (0.75, 0.2)]) + [b]
            knots = [0, 0, 0, 0, 0.5, 1, 1, 1, 1]
            block.add_open_spline([(x, y, 0) for x, y in control], degree=3, knots=knots)
            curve = control_curve(control, knots, 3)
        if inner is not None:
            holder = t.doc.blocks.new(name + "HOLDER")
            holder.add_blockref(name, inner.at, dxfattribs={"rotation": inner.turn, "xscale": inner.sx,
                                                            "yscale": inner.sy})
            name = name + "HOLDER"
        m.add_blockref(name, outer.at, dxfattribs={"rotation": outer.turn, "xscale": outer.sx, "yscale": outer.sy})
        curves.append(placed_curve(curve, where))
    length, area = ring_truth(curves)
    # round the curves themselves (ezdxf's extents of a reference take its
    # curves' ends only), and wide enough below and to the sides to hold
    # the measurements' labels, 2.5 drawing units high whatever the unit:
    # nothing else lies below this room
    points = [c.point(c.breaks[0] + (c.breaks[-1] - c.breaks[0]) * k / 64) for c in curves for k in range(65)]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    side, below = max(sc(0.25), 130), max(sc(0.25), 40)
    window = "window %s %s" % (pt((min(xs) - side, min(ys) - below)), pt((max(xs) + side, max(ys) + sc(0.25))))
    every_window_command(t, window, "half ellipse beside three references", length, area)


# ---- curves and fitted polylines, measured as the window draws them ------
#
# Ellipses whole and partial, splines by their fit points and by their
# control points and circles, in window selections for the chain, its area
# and the separate lengths; spline-fit and curve-fit heavy polylines, whose
# drawn vertices the DXF's vertex flags name (16, a spline frame's control
# point, is not drawn); nearly straight bulged pieces; a partial ellipse
# through the host's own _AREA. The truth is this script's own: the curves'
# speed and Green's (x dy - y dx) / 2 integrated by Gauss-Legendre, a fit
# through its points solved as cubics in their power basis, a control
# spline by Cox-de Boor basis functions.

GAUSS = [(-0.9061798459386640, 0.2369268850561891), (-0.5384693101056831, 0.4786286704993665),
         (0.0, 0.5688888888888889), (0.5384693101056831, 0.4786286704993665),
         (0.9061798459386640, 0.2369268850561891)]


def integral(f, a, b):
    """f integrated from a to b: five Gauss-Legendre points on ever more
    pieces, until two rounds agree."""
    pieces, before = 4, None
    while True:
        h = (b - a) / pieces
        total = sum(w * f(a + h * (k + 0.5) + h / 2 * x) for k in range(pieces) for x, w in GAUSS) * h / 2
        if before is not None and abs(total - before) <= 1e-13 * abs(total) + 1e-300:
            return total
        if pieces >= 1 << 14:
            return total
        before, pieces = total, pieces * 2


class CurvePiece:
    """A plan curve: point(u) and its derivative, smooth between breaks."""

    def __init__(self, point, derivative, breaks):
        self.point, self.derivative, self.breaks = point, derivative, breaks

    def start(self):
        return self.point(self.breaks[0])

    def end(self):
        return self.point(self.breaks[-1])

    def length(self):
        return sum(integral(lambda u: math.hypot(*self.derivative(u)), a, b)
                   for a, b in zip(self.breaks, self.breaks[1:]))

    def green(self, origin):
        """The integral of (x dy - y dx) / 2 along the piece about origin."""
        def f(u):
            x, y = self.point(u)
            dx, dy = self.derivative(u)
            return ((x - origin[0]) * dy - (y - origin[1]) * dx) / 2
        return sum(integral(f, a, b) for a, b in zip(self.breaks, self.breaks[1:]))


def line_curve(a, b):
    return CurvePiece(lambda u: (a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u),
                      lambda u: (b[0] - a[0], b[1] - a[1]), [0.0, 1.0])


def bulge_curve(a, b, bulge):
    """A polyline piece from a to b of the bulge, by its centre and angles."""
    if bulge == 0:
        return line_curve(a, b)
    theta = 4 * math.atan(bulge)
    chord = math.hypot(b[0] - a[0], b[1] - a[1])
    r = chord / (2 * math.sin(abs(theta) / 2))
    mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
    h = (chord / 2) / math.tan(theta / 2)
    cx, cy = mx - (b[1] - a[1]) / chord * h, my + (b[0] - a[0]) / chord * h
    a0 = math.atan2(a[1] - cy, a[0] - cx)
    return CurvePiece(lambda u: (cx + r * math.cos(a0 + theta * u), cy + r * math.sin(a0 + theta * u)),
                      lambda u: (-r * theta * math.sin(a0 + theta * u), r * theta * math.cos(a0 + theta * u)),
                      [0.0, 1.0])


def ellipse_curve(c, major, ratio, p0, p1):
    """An ellipse seen from above (normal 0,0,1), parameters p0 to p1."""
    nx, ny = -major[1] * ratio, major[0] * ratio
    return CurvePiece(lambda u: (c[0] + major[0] * math.cos(u) + nx * math.sin(u),
                                 c[1] + major[1] * math.cos(u) + ny * math.sin(u)),
                      lambda u: (-major[0] * math.sin(u) + nx * math.cos(u), -major[1] * math.sin(u) + ny * math.cos(u)),
                      [p0, (p0 + p1) / 2, p1])


def solve(rows, rhs):
    """The dense system by elimination with partial pivoting."""
    n = len(rhs)
    a = [list(r) + [v] for r, v in zip(rows, rhs)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col and a[r][col]:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


def fit_curve(points):
    """The cubic through the points in the parameter of their chord
    lengths, not bending at its ends: four power-basis coefficients an
    interval, the values at both ends, the first and second derivatives
    equal where two meet, the second 0 at the two ends."""
    t = [0.0]
    for a, b in zip(points, points[1:]):
        t.append(t[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    n = len(points) - 1
    coefficients = []
    for axis in range(2):
        rows, rhs = [], []

        def row(entries, value):
            r = [0.0] * (4 * n)
            for k, v in entries:
                r[k] = v
            rows.append(r)
            rhs.append(value)
        for i in range(n):
            h = t[i + 1] - t[i]
            row([(4 * i, 1.0)], points[i][axis])
            row([(4 * i, 1.0), (4 * i + 1, h), (4 * i + 2, h * h), (4 * i + 3, h ** 3)], points[i + 1][axis])
            if i + 1 < n:
                row([(4 * i + 1, 1.0), (4 * i + 2, 2 * h), (4 * i + 3, 3 * h * h), (4 * i + 5, -1.0)], 0.0)
                row([(4 * i + 2, 2.0), (4 * i + 3, 6 * h), (4 * i + 6, -2.0)], 0.0)
        row([(2, 2.0)], 0.0)
        h = t[n] - t[n - 1]
        row([(4 * n - 2, 2.0), (4 * n - 1, 6 * h)], 0.0)
        coefficients.append(solve(rows, rhs))

    def interval(u):
        return max(0, min(n - 1, next((i for i in range(n) if u < t[i + 1]), n - 1)))

    def point(u):
        i = interval(u)
        w = u - t[i]
        return tuple(sum(c[4 * i + k] * w ** k for k in range(4)) for c in coefficients)

    def derivative(u):
        i = interval(u)
        w = u - t[i]
        return tuple(c[4 * i + 1] + 2 * c[4 * i + 2] * w + 3 * c[4 * i + 3] * w * w for c in coefficients)
    return CurvePiece(point, derivative, t)


def control_curve(control, knots, degree):
    """The B-spline of the control points: the Cox-de Boor basis."""
    def basis(i, p, u):
        if p == 0:
            return 1.0 if knots[i] <= u < knots[i + 1] else 0.0
        out = 0.0
        if knots[i + p] > knots[i]:
            out += (u - knots[i]) / (knots[i + p] - knots[i]) * basis(i, p - 1, u)
        if knots[i + p + 1] > knots[i + 1]:
            out += (knots[i + p + 1] - u) / (knots[i + p + 1] - knots[i + 1]) * basis(i + 1, p - 1, u)
        return out

    def slope(i, p, u):
        out = 0.0
        if knots[i + p] > knots[i]:
            out += p / (knots[i + p] - knots[i]) * basis(i, p - 1, u)
        if knots[i + p + 1] > knots[i + 1]:
            out -= p / (knots[i + p + 1] - knots[i + 1]) * basis(i + 1, p - 1, u)
        return out
    n = len(control)

    def point(u):
        if u >= knots[n]:
            return tuple(control[-1][:2])
        return tuple(sum(basis(i, degree, u) * control[i][k] for i in range(n)) for k in range(2))

    def derivative(u):
        return tuple(sum(slope(i, degree, u) * control[i][k] for i in range(n)) for k in range(2))
    breaks = sorted(set(k for k in knots[degree:n + 1]))
    return CurvePiece(point, derivative, breaks)


def ring_truth(curves):
    """Length and area of a ring of curves joined end to start, a curve
    drawn the other way round taken backwards (its Green's integral turns
    its sign)."""
    origin = curves[0].start()
    size = max(1.0, max(abs(v) for c in curves for p in (c.start(), c.end()) for v in p))
    meets = lambda p, q: math.hypot(p[0] - q[0], p[1] - q[1]) <= 1e-9 * size
    at, rest, green = curves[0].end(), list(curves[1:]), curves[0].green(origin)
    while rest:
        k, forward = next((k, meets(c.start(), at)) for k, c in enumerate(rest)
                          if meets(c.start(), at) or meets(c.end(), at))
        c = rest.pop(k)
        green += c.green(origin) if forward else -c.green(origin)
        at = c.end() if forward else c.start()
    return sum(c.length() for c in curves), abs(green)


def host_area(t, what, area, length):
    """What the host's _AREA must print for a picked object."""
    t.__dict__.setdefault("host_areas", []).append({"what": what, "area": area, "length": length})


def check_host_areas(kept, output, faults, drawing):
    printed = [(float(a), float(b)) for a, b in
               re.findall(r"Area = ([0-9.]+), (?:Length|Perimeter) = ([0-9.]+)", output)]
    for case in kept.get("host_areas", []):
        if not any(abs(a - case["area"]) <= 6e-5 + 1e-9 * case["area"] and
                   abs(b - case["length"]) <= 6e-5 + 1e-9 * case["length"] for a, b in printed):
            faults.append("%s / %s: _AREA printed none of area %.4f, length %.4f" %
                          (drawing, case["what"], case["area"], case["length"]))


def curve_place(t):
    """A free place, each above the one before: a measurement's labels
    stand in lines below its label point and run to the right, over the
    places after it at its height, where they would be picked."""
    o = t.place()
    t.__dict__["curve_places"] = t.__dict__.get("curve_places", 0) + 1
    return (o[0], o[1] + 40 * t.s * t.curve_places)


def curve_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s

    def moved(o, p):
        return (o[0] + sc(p[0]), o[1] + sc(p[1]))

    # Rooms of three lines closed on the right by a curve from (4, 3) round
    # to (4, 0) and outwards, selected by a window; a whole ellipse turned,
    # a circle.
    def lines_of(o):
        corners = [(4, 0), (0, 0), (0, 3), (4, 3)]
        made = [m.add_line(moved(o, a), moved(o, b)) for a, b in zip(corners, corners[1:])]
        return made, [line_curve(moved(o, a), moved(o, b)) for a, b in zip(corners, corners[1:])]

    def half_ellipse(o):
        made, curves = lines_of(o)
        c, major = moved(o, (4, 1.5)), (0, sc(1.5))
        made.append(m.add_ellipse(c, (major[0], major[1], 0), 0.6, math.pi, 2 * math.pi))
        return made, curves + [ellipse_curve(c, major, 0.6, math.pi, 2 * math.pi)]

    def fit_spline(o):
        made, curves = lines_of(o)
        fit = [moved(o, p) for p in [(4, 3), (4.7, 2.5), (4.9, 1.5), (4.7, 0.5), (4, 0)]]
        made.append(m.add_spline([(x, y, 0) for x, y in fit]))
        return made, curves + [fit_curve(fit)]

    def control_spline(o):
        made, curves = lines_of(o)
        control = [moved(o, p) for p in [(4, 3), (4.8, 2.9), (5.3, 1.5), (4.8, 0.1), (4, 0)]]
        knots = [0, 0, 0, 0, 0.5, 1, 1, 1, 1]
        made.append(m.add_open_spline([(x, y, 0) for x, y in control], degree=3, knots=knots))
        return made, curves + [control_curve(control, knots, 3)]

    def whole_ellipse(o):
        c, a = moved(o, (2, 1.5)), 30
        major = (sc(1.8) * math.cos(math.radians(a)), sc(1.8) * math.sin(math.radians(a)))
        made = [m.add_ellipse(c, (major[0], major[1], 0), 0.5)]
        return made, [ellipse_curve(c, major, 0.5, 0, 2 * math.pi)]

    def circle(o):
        c, r = moved(o, (2, 1.5)), sc(1.25)
        return [m.add_circle(c, r)], [CurvePiece(lambda u: (c[0] + r * math.cos(u), c[1] + r * math.sin(u)),
                                                 lambda u: (-r * math.sin(u), r * math.cos(u)),
                                                 [0, math.pi, 2 * math.pi])]

    for build, what in ((half_ellipse, "room closed by half an ellipse"),
                        (fit_spline, "room closed by a fit spline"),
                        (control_spline, "room closed by a control spline"),
                        (whole_ellipse, "turned whole ellipse"), (circle, "circle in a window")):
        for command, kind in (("TIV_DIM_SELECTED_P", 1), ("TIV_DIM_SELECTED_AREA_P", 2)):
            o = curve_place(t)
            made, curves = build(o)
            length, area = ring_truth(curves)
            name = "%s %s" % (what, "length" if kind == 1 else "area")
            t.script += [command, window_round(made, s), ""] + new_object(name)
            t.expect(name, kind, length if kind == 1 else area, (length if kind == 1 else area) * t.f ** kind)

    # separate curves' lengths added: a quarter ellipse, a fit spline, a
    # circle
    o = curve_place(t)
    quarter = ellipse_curve(moved(o, (1, 1)), (sc(2), 0), 0.5, 0, math.pi / 2)
    fit = [moved(o, p) for p in [(4, 0), (5, 1), (6, 0.5), (7, 2)]]
    c, r = moved(o, (3, 4)), sc(0.75)
    made = [m.add_ellipse(moved(o, (1, 1)), (sc(2), 0, 0), 0.5, 0, math.pi / 2),
            m.add_spline([(x, y, 0) for x, y in fit]), m.add_circle(c, r)]
    total = quarter.length() + fit_curve(fit).length() + 2 * math.pi * r
    t.script += ["tiv_dim_length", window_round(made, s), ""] + new_object("separate curves")
    t.length("separate curves", total)

    # an object that cannot be measured (a mesh) among the selected: named,
    # and nothing is stored
    refused = "nie można zmierzyć"
    for command, what in (("TIV_DIM_SELECTED_P", "room with a mesh length"),
                          ("TIV_DIM_SELECTED_AREA_P", "room with a mesh area"),
                          ("tiv_dim_length", "lengths with a mesh")):
        o = curve_place(t)
        made, _ = lines_of(o)
        mesh = m.add_polymesh((2, 2))
        for i, j, p in ((0, 0, (4, 0)), (0, 1, (5, 0)), (1, 0, (4, 3)), (1, 1, (5, 3))):
            x, y = moved(o, p)
            mesh.set_mesh_vertex((i, j), (x, y, 0))
        t.script += [command, window_round(made + [mesh], s), ""] + ["ok"]
        t.expect(what, 1, 0, 0, refused=refused)

    fitted_polyline_cases(t)
    flat_arc_cases(t)
    round_arc_cases(t)
    host_ellipse_cases(t)


def heavy_fitted(space, frame, fitted, closed, curve_fit=False):
    """A heavy 2D polyline with its frame's control points (vertex flag 16)
    before its fitted vertices (8; a curve fit's flag 1, its bulges given),
    flagged spline-fit (4) or curve-fit (2)."""
    points = [p[:2] for p in frame] + [p[:2] for p in fitted]
    heavy = space.add_polyline2d(points, close=closed)
    heavy.dxf.flags |= 2 if curve_fit else 4
    for v, flag in zip(heavy.vertices, [16] * len(frame) + [1 if curve_fit else 8] * len(fitted)):
        v.dxf.flags = flag
    for v, p in zip(heavy.vertices[len(frame):], fitted):
        if len(p) > 2:
            v.dxf.bulge = p[2]
    return heavy


def drawn_pieces(points, closed):
    """The pieces the drawn vertices make (x, y, bulge)."""
    n = len(points)
    return [bulge_curve(points[i][:2], points[(i + 1) % n][:2], points[i][2] if len(points[i]) > 2 else 0)
            for i in range(n if closed else n - 1)]


def fitted_polyline_cases(t):
    s, m = t.s, t.msp
    sc = lambda v: v * s
    frame = [(0, 0), (1.5, 2), (3, -0.5), (4.5, 1.5)]
    # points on the frame's quadratic B-spline: where a fit puts them
    def on_frame(u):
        k = min(int(u), 1)
        w = u - k
        a, b, c = frame[k], frame[k + 1], frame[k + 2]
        if k == 0:
            p = [(1 - w) ** 2 * a[i] + (2 * w - 1.5 * w * w) * b[i] + 0.5 * w * w * c[i] for i in range(2)]
        else:
            p = [0.5 * (1 - w) ** 2 * a[i] + (0.5 + w - w * w) * b[i] + w * w * c[i] for i in range(2)]
        return (p[0], p[1])
    open_fit = [on_frame(2 * i / 10) for i in range(11)]
    ring_frame = [(0, 0), (3, 0), (3, 2), (0, 2)]
    ring_fit = [(1.5 + 1.6 * math.cos(2 * math.pi * i / 24), 1 + 1.1 * math.sin(2 * math.pi * i / 24))
                for i in range(24)]
    curve_frame = []
    curve_fit = [(0, 0, 0.2), (1, 0.4, 0.15), (2, 0.5, -0.1), (3, 0.3, 0.25), (4, 0)]
    cases = [
        # what, frame, fitted, closed, curve fit, [(command, kind, extra, by window)]
        ("spline-fit polyline", frame, open_fit, False, False,
         [("TIV_DIM_POLYLINE_P", 1, [], False), ("tiv_dim_length", 1, [""], False),
          ("TIV_DIM_SELECTED_P", 1, [""], True)]),
        ("closed spline-fit polyline", ring_frame, ring_fit, True, False,
         [("TIV_DIM_POLYLINE_P", 1, [], False), ("TIV_DIM_SELECTED_POLYLINE_P", 2, [], False),
          ("TIV_DIM_SELECTED_AREA_P", 2, [""], True)]),
        ("curve-fit polyline", curve_frame, curve_fit, False, True,
         [("TIV_DIM_POLYLINE_P", 1, [], False), ("TIV_DIM_SELECTED_P", 1, [""], True)]),
    ]
    for what, frame_points, fitted, closed, curve, commands in cases:
        for command, kind, extra, by_window in commands:
            # a selection takes no reference (only a pick opens one)
            selects = by_window or command == "tiv_dim_length"
            for where in ("plain",) if selects else ("plain", "in turned reference"):
                o = curve_place(t)
                scaled = lambda p: tuple([sc(p[0]), sc(p[1])] + list(p[2:]))
                local_frame = [scaled(p) for p in frame_points]
                local_fit = [scaled(p) for p in fitted]
                if where == "plain":
                    at = lambda p, o=o: tuple([o[0] + p[0], o[1] + p[1]] + list(p[2:]))
                    made = heavy_fitted(m, [at(p) for p in local_frame], [at(p) for p in local_fit], closed, curve)
                    k = 1
                else:
                    block = "FITTED%d" % t.column
                    heavy_fitted(t.doc.blocks.new(block), local_frame, local_fit, closed, curve)
                    ins = Block((o[0] + sc(6), o[1] + sc(4)), 35, 1.5)
                    made = m.add_blockref(block, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx,
                                                                    "yscale": ins.sy})
                    at = lambda p, ins=ins: tuple(list(ins.apply(p)) + list(p[2:]))
                    k = ins.scale()
                drawn = [at(p) for p in local_fit]
                pieces_ = drawn_pieces(drawn, closed)
                if kind == 1:
                    du = sum(c.length() for c in pieces_)
                else:
                    du = ring_truth(pieces_ if closed else pieces_ + [line_curve(drawn[-1][:2], drawn[0][:2])])[1]
                name = "%s %s %s" % (what, command, where)
                if by_window:
                    select = [window_round([made], s)]
                else:
                    mid = pieces_[1].point(0.5)
                    select = ["pick " + pt(mid)]
                t.script += [command] + select + extra + new_object(name)
                t.expect(name, kind, du, du * t.f ** kind)


def arc_middle(a, b, bulge):
    """The middle of a bulged piece: off its chord's middle to the right
    (a bulge turning left) by the sagitta, bulge times half the chord."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    chord = math.hypot(dx, dy)
    sagitta = bulge * chord / 2
    return ((a[0] + b[0]) / 2 + dy / chord * sagitta, (a[1] + b[1]) / 2 - dx / chord * sagitta)


def flat_arc_cases(t):
    """(0,0) to (4,0) by a bulge, then up to (4,3): formulas that still give
    the arc back, from nearly straight to a common arc."""
    s, m = t.s, t.msp
    sc = lambda v: v * s
    for bulge in (1e-15, 1e-12, 3e-11, 1e-9, 1e-7, 1e-4, 0.02):
        for command, by_window in (("TIV_DIM_POLYLINE_P", False), ("TIV_DIM_SELECTED_P", True)):
            for where in ("plain",) if by_window else ("plain", "in turned reference"):
                o = curve_place(t)
                local = [(0, 0, bulge), (sc(4), 0, 0), (sc(4), sc(3), 0)]
                if where == "plain":
                    placed = [(o[0] + x, o[1] + y, b) for x, y, b in local]
                    made = m.add_lwpolyline(placed, format="xyb")
                else:
                    block = "FLATARC%d" % t.column
                    t.doc.blocks.new(block).add_lwpolyline(local, format="xyb")
                    ins = Block((o[0] + sc(6), o[1] + sc(4)), 35, 1.5)
                    made = m.add_blockref(block, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx,
                                                                    "yscale": ins.sy})
                    placed = [ins.apply(p[:2]) + (p[2],) for p in local]
                theta = 4 * math.atan(bulge)
                chord = math.hypot(placed[1][0] - placed[0][0], placed[1][1] - placed[0][1])
                du = chord * theta / (2 * math.sin(theta / 2)) + math.hypot(placed[2][0] - placed[1][0],
                                                                          placed[2][1] - placed[1][1])
                name = "bulge %g %s %s" % (bulge, command, where)
                if by_window:
                    select = [window_round([made], s), ""]
                else:
                    select = ["pick " + pt(arc_middle(placed[0], placed[1], bulge))]
                t.script += [command] + select + new_object(name)
                t.length(name, du)
                t.expected[-1]["exact"] = True


def round_arc_cases(t):
    """Bulges short of a whole circle (1e3, 1e8) over the chord (0,0) to
    (4,0), then up to (4,3): far below the other cases, so that a window
    round the huge arc holds nothing else; picked at its first vertex."""
    s, m = t.s, t.msp
    sc = lambda v: v * s
    for bulge in (1e3, 1e8):
        theta = 4 * math.atan(bulge)
        rest = 4 * math.atan(1 / bulge)
        chord = sc(4)
        r = chord / (2 * math.sin(rest / 2))
        apart = 0
        for command, by_window in (("TIV_DIM_POLYLINE_P", False), ("TIV_DIM_SELECTED_P", True)):
            for where in ("plain",) if by_window else ("plain", "in turned reference"):
                # each circle clear of the others, which a window round it
                # would take too
                o = curve_place(t)
                o = (o[0] + 5 * r * apart, o[1] - 3 * r - sc(1000))
                apart += 1
                local = [(0, 0, bulge), (chord, 0, 0), (chord, sc(3), 0)]
                if where == "plain":
                    made = m.add_lwpolyline([(o[0] + x, o[1] + y, b) for x, y, b in local], format="xyb")
                    first = o
                    k = 1
                else:
                    block = "ROUNDARC%d" % t.column
                    t.doc.blocks.new(block).add_lwpolyline(local, format="xyb")
                    ins = Block(o, 35, 1.5)
                    m.add_blockref(block, ins.at, dxfattribs={"rotation": ins.turn, "xscale": ins.sx,
                                                             "yscale": ins.sy})
                    first = ins.apply((0, 0))
                    k = ins.scale()
                # the whole circle less the short arc over the chord
                du = k * (2 * math.pi * r - chord * rest / (2 * math.sin(rest / 2)) + sc(3))
                name = "bulge %g %s %s" % (bulge, command, where)
                if by_window:
                    # the arc runs counter-clockwise from the first vertex
                    # round below the chord: its centre lies below it by
                    # the apothem
                    cx, cy = o[0] + chord / 2, o[1] - (chord / 2) / math.tan(rest / 2)
                    margin = 0.01 * r + sc(5)
                    select = ["window %s %s" % (pt((cx - r - margin, cy - r - margin)),
                                                pt((cx + r + margin, cy + r + margin))), ""]
                else:
                    select = ["pick " + pt(first)]
                t.script += [command] + select + new_object(name)
                t.length(name, du)
                # far out, a reference's turned vertices round by more
                t.expected[-1]["exact"] = where == "plain"


def exact_checks(case, stored, evaluated, shown):
    """A case marked exact: its displayed value is the truth to the last of
    its three decimals, and its formula gives the stored value to the
    precision of a double."""
    if not case.get("exact"):
        return []
    return [("displayed value against the geometry to its last decimal",
             shown != "" and abs(float(shown) - case["real"]) <= 6e-4, shown, case["real"]),
            ("stored value against its formula to a double's precision",
             abs(stored - evaluated) <= 1e-9 + 1e-14 * abs(stored), stored, evaluated)]


def host_ellipse_cases(t):
    """The host's _AREA of an ellipse picked on its curve: a part closed by
    its chord (area) along its arc (length), as of an arc; a whole one."""
    s, m = t.s, t.msp
    sc = lambda v: v * s
    for what, p0, p1 in (("quarter ellipse", 0, math.pi / 2), ("ellipse part past its axis", 2.5, 5.5),
                         ("whole ellipse", 0, 2 * math.pi)):
        o = curve_place(t)
        c, major = (o[0] + sc(1), o[1] + sc(1)), (sc(3), 0)
        m.add_ellipse(c, (major[0], major[1], 0), 0.5, p0, p1)
        curve = ellipse_curve(c, major, 0.5, p0, p1)
        length, area = curve.length(), abs(curve.green(curve.start()))
        on = curve.point((p0 + p1) / 2)
        t.script += ["_AREA", "_E", "pick " + pt(on)]
        host_area(t, what, area, length)


def copied_half_ellipse_cases(t):
    """A half ellipse drawn along no axis and nearly round, closed by three
    lines, measured on one window by the separate lengths first: their
    block holds a copy of the ellipse, which the area, the volume and the
    chain after them must see as what is drawn and leave out. Read back,
    the copy's axes are turned by a rounding, and an ellipse this round
    moves its parameters by more than their last digit."""
    s, m = t.s, t.msp
    sc = lambda v: v * s
    o = curve_place(t)
    c, major, ratio = (o[0] + sc(3), o[1] + sc(3)), (sc(1.04), sc(1.31)), 0.99
    size = math.hypot(*major)
    # the lines close it on the side the half from pi to 2 pi leaves open
    left = (-major[1] / size * sc(2), major[0] / size * sc(2))
    ends = [(c[0] + major[0], c[1] + major[1]), (c[0] + major[0] + left[0], c[1] + major[1] + left[1]),
            (c[0] - major[0] + left[0], c[1] - major[1] + left[1]), (c[0] - major[0], c[1] - major[1])]
    made = [m.add_ellipse(c, (major[0], major[1], 0), ratio, math.pi, 2 * math.pi)]
    made += [m.add_line(a, b) for a, b in zip(ends, ends[1:])]
    length, area = ring_truth([ellipse_curve(c, major, ratio, math.pi, 2 * math.pi)] +
                              [line_curve(a, b) for a, b in zip(ends, ends[1:])])
    every_window_command(t, window_round(made, s), "half ellipse copied by the lengths", length, area)


def write(folder):
    table = {}
    for name, unit, f, flags, s in DRAWINGS:
        doc = ezdxf.new("R2010")
        if name in HEADER_UNITS:
            doc.header["$INSUNITS"] = HEADER_UNITS[name]
        else:
            units = doc.rootdict.add_xrecord("pm_jednostka")
            units.reset([(2, "pm_jednostka"), (300, unit), (40, f), (41, 1.0), (42, f), (90, 3), (91, 0), (92, 1),
                         (95, flags), (302, "STANDARD")])
        t = Table(doc, unit, f, flags, s)
        # the header's unit is a start: the families measured plain and in
        # references show it; the curve and outline rows need no third unit
        t.all_rows = name not in HEADER_UNITS
        make_cases(t)
        height_field_cases(t)
        if t.all_rows:
            outline_and_volume_cases(t)
            tilted_cases(t)
            tilted_curve_cases(t)
            reference_chain_cases(t)
            reference_window_cases(t)
            copied_half_ellipse_cases(t)
            ellipse_beside_references_cases(t)
        doc.saveas(os.path.join(folder, name + ".dxf"))
        with open(os.path.join(folder, name + ".scr"), "w", encoding="utf-8") as out:
            out.write("\n".join(t.script + ["_SAVEAS %s-out.dxf" % name]) + "\n")
        table[name] = {"f": f, "flags": flags, "cases": t.expected, "host_areas": getattr(t, "host_areas", []),
                       "header_unit": name in HEADER_UNITS}
    with open(os.path.join(folder, "table.json"), "w", encoding="utf-8") as out:
        json.dump(table, out, ensure_ascii=False, indent=1)
    print(" ".join(name for name, *_ in DRAWINGS))
    return 0


# ---- the formula language, read here on its own ------------------------

NUMBER = re.compile(r"[0-9.,]+(?:[eE][+-]?[0-9]+)?")
NAME = re.compile(r"[A-Za-z\u0080-\uffff][A-Za-z0-9_\[\]\u0080-\uffff]*")

FORMULA_POWER = {"M": 2, "3P": 2, "POP": 2, "POP_POW": 2, "RPF": 2, "BIEG": 2, "SPOCZ": 2,
                 "L": 1, "P": 1, "S": 1, "3D": 1, "RF": 1, "SIEC": 1, "OBS": 1, "PODS": 1, "RUR": 1, "SZAL": 1}


def tokens(text):
    """(kind, text, marked) for numbers, names and single characters."""
    out, i, mark = [], 0, False
    while i < len(text):
        ch = text[i]
        if ch == "@":
            mark = True
            i += 1
            continue
        n = NAME.match(text, i)
        if n:
            out.append(("name", n.group(0), False))
            i = n.end()
            continue
        n = NUMBER.match(text, i)
        if n and re.search(r"[0-9]", n.group(0)):
            out.append(("number", n.group(0).replace(",", "."), mark))
            mark = False
            i = n.end()
            continue
        out.append(("char", ch, False))
        i += 1
    return out


def rescale(formula, code, f):
    """The formula's numbers times the unit factor of the type code; marked
    numbers stay. An area times a height ("3P"): its last number scales as
    a length."""
    power = FORMULA_POWER.get(code.upper(), 0)
    toks = tokens(formula)
    unmarked = [k for k, t in enumerate(toks) if t[0] == "number" and not t[2]]
    out = []
    for k, (kind, text, marked) in enumerate(toks):
        if kind == "number" and not marked:
            factor = f ** power
            if code.upper() == "3P" and len(unmarked) > 1 and k == unmarked[-1]:
                factor = f
            if code.upper() == "POP" and ends_in_length(toks) and k == unmarked[-1]:
                factor = f
            out.append(repr(float(text) * factor))
        else:
            out.append(text)
    return "".join(out)


def evaluate(formula):
    """A formula's value: "gdzie" definitions first, ";" statements, degrees
    in the sines."""
    text = formula.replace("@", "")
    where = re.search(r"gdzie", text, re.IGNORECASE)
    if where:
        text = text[where.end():].strip() + ";" + text[:where.start()]
    names = {"pi": math.pi, "sqrt": math.sqrt,
             "sin": lambda d: math.sin(math.radians(d)), "cos": lambda d: math.cos(math.radians(d)),
             "tan": lambda d: math.tan(math.radians(d))}
    value = 0.0
    for statement in [p for p in text.split(";") if p.strip()]:
        py = "".join(t[1] if t[0] != "char" else ("**" if t[1] == "^" else t[1]) for t in tokens(statement))
        if re.match(r"\s*[A-Za-z_][A-Za-z0-9_]*\s*=", py):
            target, expression = py.split("=", 1)
            names[target.strip()] = eval(expression, {"__builtins__": {}}, names)
            value = 0.0
        else:
            value = eval(py, {"__builtins__": {}}, names)
    return value


def measurements(path):
    doc = ezdxf.readfile(path)
    found = {}
    for insert in doc.modelspace().query("INSERT"):
        attribs = {a.dxf.tag: a.dxf.text for a in insert.attribs}
        if "att_nazwa" in attribs:
            found.setdefault(attribs["att_nazwa"], []).append(attribs)
    return found


def near(a, b, tolerance):
    return abs(a - b) <= tolerance * max(1.0, abs(b))


def check(folder):
    with open(os.path.join(folder, "table.json"), encoding="utf-8") as data:
        table = json.load(data)
    faults = []
    for drawing, spec in table.items():
        found = measurements(os.path.join(folder, drawing + "-out.dxf"))
        drawn = outlines(os.path.join(folder, drawing + "-out.dxf"))
        size = dict((name, s) for name, _, _, _, s in DRAWINGS)[drawing]
        with open(os.path.join(folder, drawing + ".out"), encoding="utf-8", errors="replace") as log:
            output = log.read()
        f = spec["f"]
        for case in spec["cases"]:
            where = "%s / %s" % (drawing, case["name"])
            got = [a for a in found.get(case["name"], [])
                   if all(a.get(tag) == text for tag, text in case.get("match", {}).items())]
            if case.get("said"):
                # each case that says it says it once
                told = sum(1 for c in spec["cases"] if c.get("said") == case["said"])
                if output.count(case["said"]) < told:
                    faults.append("%s: the user is not told (%s)" % (where, case["said"]))
            if case["refused"]:
                if got:
                    faults.append("%s: stored, but must be refused" % where)
                # each refusal says so once
                told = sum(1 for c in spec["cases"] if c["refused"] == case["refused"])
                if output.count(case["refused"]) < told:
                    faults.append("%s: the user is not told (%s)" % (where, case["refused"]))
                continue
            if len(got) != case["references"]:
                faults.append("%s: %d references, expected %d" % (where, len(got), case["references"]))
                continue
            a = got[0]
            if any(other != a for other in got[1:]):
                faults.append("%s: its references differ" % where)
            formula, code = a["att_wzor"], a["att_typ"]
            stored = float(a["att_wartosc"].lstrip("@"))
            try:
                evaluated = evaluate(formula)
                rescaled = evaluate(rescale(formula, code, f))
            except Exception as error:  # a formula the language cannot read
                faults.append("%s: formula %r: %s" % (where, formula, error))
                continue
            shown = a["att_wartosc_wysw"]
            checks = [
                ("stored value against the geometry", near(stored, case["du"], 1e-7), stored, case["du"]),
                ("stored value against its formula", near(stored, evaluated, 1e-7), stored, evaluated),
                ("displayed value against the rescaled formula",
                 shown != "" and near(float(shown), rescaled, 6e-4), shown, rescaled),
                ("displayed value against the geometry in real units",
                 shown != "" and near(float(shown), case["real"], 6e-4), shown, case["real"]),
            ] + exact_checks(case, stored, evaluated, shown)
            for what, ok, have, want in checks:
                if not ok:
                    faults.append("%s: %s: %s, expected %s (type %s, formula %s)" %
                                  (where, what, have, want, code, formula))
            if "outline" in case:
                check_outline(where, case["outline"], drawn.get(case["name"], ([], [])), size, faults)
        check_host_areas(spec, output, faults, drawing)
        # a drawing measured by its header's unit says so once, and asks
        # nothing first; one with a record says nothing of it
        told = output.count(HEADER_UNIT_TOLD)
        if told != (1 if spec["header_unit"] else 0):
            faults.append("%s: the header's unit told %d times" % (drawing, told))
        if spec["header_unit"] and "Wybierz styl" in output:
            faults.append("%s: asked for a text style" % drawing)
    for fault in faults:
        print(fault)
    print("%d measurements, %d faults" % (sum(len(spec["cases"]) for spec in table.values()), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    action, folder = sys.argv[1], sys.argv[2]
    sys.exit(write(folder) if action == "write" else check(folder))
