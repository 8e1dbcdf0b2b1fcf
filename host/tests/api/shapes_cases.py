"""Writes shapes.dxf and shapes.txt into a folder: geometry that other CAD
programs write every day (object coordinates with the normal pointing down,
block references with z scales and nested deep, hatches with elliptic and
spline edges, fit-point splines, polyfaces, endless lines), and, one line a
check, where ezdxf itself sees it:

    pick HANDLE x y                   a pick at the point finds the entity
    miss x y                          a pick at the point finds nothing
    extents HANDLE x0 y0 x1 y1        the entity's extents
    window|crossing HANDLE x0 y0 x1 y1 in|out
    nested x y TYPE DEPTH px py pz wx wy wz
                                      a nested pick finds an entity of TYPE
                                      DEPTH references deep, and its matrix
                                      takes block point p to world point w
"""
import os
import sys

import ezdxf
from ezdxf.disassemble import recursive_decompose
from ezdxf import bbox
from ezdxf import path as ezpath
from ezdxf.math import Matrix44, Vec3

DOWN = {"extrusion": (0, 0, -1)}


def world_entities(entity):
    """The entity in world coordinates: itself, or what a reference (nested
    ones opened too) draws, as ezdxf's own virtual entities."""
    return list(recursive_decompose([entity]))


def on_curve(entity):
    """A point of ezdxf's path of the entity, away from its ends."""
    points = list(ezpath.make_path(entity).flattening(1e-6))
    return points[len(points) // 3]


def box_of(entities):
    b = bbox.extents(entities)
    return b.extmin, b.extmax


def main(folder):
    doc = ezdxf.new("R2010")
    m = doc.modelspace()
    lines = []

    def h(e):
        return e.dxf.handle

    # planar entities in object coordinates, normal pointing down: picked,
    # measured and windowed where they are drawn, never at their numbers
    planar = [
        m.add_arc((-10, 1, 0.5), 1.5, 20, 130, dxfattribs=DOWN),
        m.add_circle((-20, 3, 0.5), 1, dxfattribs=DOWN),
        m.add_lwpolyline([(-30, 0, 1), (-34, 0, 0), (-34, -3, 0)], format="xyb",
                         dxfattribs=dict(DOWN, elevation=2)),
    ]
    # ellipses standing in tilted and upright planes: seen from above their
    # minor axis is foreshortened by the plane, not laid flat
    s2 = 2 ** -0.5
    planar += [
        m.add_ellipse((-50, 0, 0), (1.5, 0, 0), 0.6, dxfattribs={"extrusion": (0, -s2, s2)}),
        m.add_ellipse((-60, 0, 0.5), (0, 1.5, 0), 0.6, 0.5, 4, dxfattribs={"extrusion": (1, 0, 0)}),
        m.add_ellipse((-70, 0, 0), (1, 1, 0), 0.5, 1, 5, dxfattribs={"extrusion": (-1, 1, 1)}),
    ]
    block = doc.blocks.new("PLAN", base_point=(1, 0.5))
    block.add_line((0, 0), (2, 0))
    block.add_arc((1, 1), 0.5, 0, 180)
    planar.append(m.add_blockref("PLAN", (-40, 5, 1), dxfattribs=dict(DOWN, rotation=30)))
    for e in planar:
        shapes = world_entities(e)
        p = on_curve(shapes[0])
        lines.append("pick %s %r %r" % (h(e), p.x, p.y))
        # the same numbers read as world coordinates: nothing is there
        lines.append("miss %r %r" % (-p.x, p.y))
        lo, hi = box_of(shapes)
        lines.append("extents %s %r %r %r %r" % (h(e), lo.x, lo.y, hi.x, hi.y))
        lines.append("window %s %r %r %r %r in" % (h(e), lo.x - 0.01, lo.y - 0.01, hi.x + 0.01, hi.y + 0.01))
        lines.append("window %s %r %r %r %r out" % (h(e), -hi.x - 0.01, lo.y - 0.01, -lo.x + 0.01, hi.y + 0.01))

    # a climbing line in references scaled in z, raised, turned, one of
    # them mirrored: the nested pick's matrix is ezdxf's block transform
    climb = doc.blocks.new("CLIMB", base_point=(0.5, 0.5, 0.25))
    climb.add_line((0, 0, 0), (3, 4, 5))
    for at, attribs in (((60, 20, 1), {}), ((-80, 20, 1.5), DOWN)):
        ref = m.add_blockref("CLIMB", at, dxfattribs=dict(attribs, rotation=30, xscale=2, yscale=2, zscale=2))
        line = world_entities(ref)[0]
        mid = line.dxf.start.lerp(line.dxf.end, 0.5)
        w = ref.matrix44().transform(Vec3(3, 4, 5))
        lines.append("nested %r %r LINE 1 3 4 5 %r %r %r" % (mid.x, mid.y, w.x, w.y, w.z))

    # references nested twelve deep, each moved and turned: drawn and
    # picked at any depth
    inner = doc.blocks.new("DEEP0")
    inner.add_line((0, 0), (1, 0))
    for level in range(1, 12):
        doc.blocks.new("DEEP%d" % level).add_blockref("DEEP%d" % (level - 1), (0.5, 0.25),
                                                      dxfattribs={"rotation": 5})
    deep = m.add_blockref("DEEP11", (100, 0))
    line = world_entities(deep)[0]
    mid = line.dxf.start.lerp(line.dxf.end, 0.5)
    lines.append("pick %s %r %r" % (h(deep), mid.x, mid.y))
    end = line.dxf.end
    lines.append("nested %r %r LINE 12 1 0 0 %r %r %r" % (mid.x, mid.y, end.x, end.y, end.z))

    # a block that inserts itself: its own line is found, the cycle ends
    own = doc.blocks.new("SELF")
    own.add_line((0, 0), (2, 0))
    own.add_blockref("SELF", (0, 3))
    looped = m.add_blockref("SELF", (120, 0))
    lines.append("pick %s 121.0 0.0" % h(looped))
    lines.append("nested 121.0 0.0 LINE 1 2 0 0 122.0 0.0 0.0")

    # a spline given by its fit points alone
    spline = m.add_spline(fit_points=[(140, 0), (142, 1), (144, 0)])
    lines.append("pick %s 142.0 1.0" % h(spline))
    lo, hi = box_of([spline])
    lines.append("window %s %r %r %r %r in" % (h(spline), lo.x - 0.2, lo.y - 0.2, hi.x + 0.2, hi.y + 0.2))

    # a control-point spline picked on its curve, where its control polygon
    # is far; a window round the curve holds it, one round the polygon's
    # lower half does not
    curve = m.add_open_spline([(20000, 0), (20000, 10), (20010, 10), (20010, 0)], degree=3,
                              knots=[0, 0, 0, 0, 1, 1, 1, 1])
    on = curve.construction_tool().point(0.5)
    lines.append("pick %s %r %r" % (h(curve), on.x, on.y))
    lines.append("window %s 19999.5 -0.5 20010.5 %r in" % (h(curve), on.y + 0.5))
    # a part of a large ellipse picked on its curve between the points of
    # the 64 a turn it was once flattened by (2 units off the curve there)
    part = m.add_ellipse((30000, 20000), (3000, 0, 0), 0.5, 2.5, 5.5)
    on = next(iter(part.construction_tool().vertices([4.0])))
    lines.append("pick %s %r %r" % (h(part), on.x, on.y))

    # hatches bounded by an ellipse and by a spline edge
    hatch = m.add_hatch()
    hatch.paths.add_edge_path().add_ellipse((160, 0), (4, 0), 0.5, 0, 360)
    lines.append("pick %s 160.0 2.0" % h(hatch))
    lines.append("window %s 155.9 -2.1 164.1 2.1 in" % h(hatch))
    lines.append("window %s 159 -1 161 1 out" % h(hatch))
    spline_hatch = m.add_hatch()
    edges = spline_hatch.paths.add_edge_path()
    edges.add_line((180, 0), (186, 0))
    edges.add_spline(control_points=[(186, 0), (186, 4), (180, 4), (180, 0)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1],
                     degree=3)
    lines.append("pick %s 183.0 0.0" % h(spline_hatch))
    lines.append("window %s 179.5 -0.5 186.5 4.5 in" % h(spline_hatch))

    # a polyface box: its face records hold no point of it
    face = m.add_polyface()
    face.append_face([(200, 200, 0), (203, 200, 0), (203, 202, 1)])
    face.append_face([(200, 200, 0), (203, 202, 1), (200, 202, 0)])
    face.optimize()
    lines.append("extents %s 200 200 203 202" % h(face))
    lines.append("window %s 199 199 204 203 in" % h(face))

    # endless lines: in no window, in the crossings they run through
    xline = m.add_xline((300, 0), (1, 1))
    ray = m.add_ray((300, 50), (1, 0))
    lines.append("window %s 299 -1 301 1 out" % h(xline))
    lines.append("crossing %s 349 48 351 52 in" % h(xline))
    lines.append("crossing %s 350 0 351 1 out" % h(xline))
    lines.append("crossing %s 400 49 401 51 in" % h(ray))
    lines.append("crossing %s 250 49 251 51 out" % h(ray))

    # texts held at their alignment points: left, centred, right, middle,
    # aligned and fitted between two points, on each of their vertical
    # alignments, turned, stretched, slanted and written backwards; MTEXT
    # at each of its nine attachment points, wrapped in its box, turned by
    # its direction; attributes of a reference. ezdxf's boxes estimate a
    # mono-spaced font, and so do the host's; a pick on the far side of the
    # alignment point finds the text.
    from ezdxf.enums import TextEntityAlignment as TA

    texts = []
    x = 500
    for name in ("LEFT", "CENTER", "RIGHT", "TOP_LEFT", "TOP_CENTER", "TOP_RIGHT", "MIDDLE_LEFT", "MIDDLE_CENTER",
                 "MIDDLE_RIGHT", "BOTTOM_LEFT", "BOTTOM_CENTER", "BOTTOM_RIGHT", "MIDDLE"):
        for extra in ({}, {"rotation": 30, "width": 0.8}, {"oblique": 15}, {"text_generation_flag": 2}):
            t = m.add_text("Sala 1.04 %%d", dxfattribs=dict(extra, height=2.5))
            t.set_placement((x, 0), align=TA[name])
            texts.append(t)
            x += 40
    for name, p2 in (("ALIGNED", (x + 20, 10)), ("FIT", (x + 60, 0))):
        t = m.add_text("Korytarz", dxfattribs={"height": 2})
        t.set_placement((x, 0), (p2[0], p2[1]), align=TA[name])
        texts.append(t)
        x += 80
    for attach in range(1, 10):
        for extra in ({}, {"text_direction": (1, 1, 0)}):
            t = m.add_mtext("Pokój dzienny\\Pz aneksem kuchennym", dxfattribs=dict(extra, char_height=2, width=30,
                                                                                      attachment_point=attach))
            t.dxf.insert = (x, 0)
            texts.append(t)
            x += 60
    wrapped = m.add_mtext("Ściana zewnętrzna z bloczków gazobetonowych", dxfattribs={"char_height": 1.5,
                                                                                   "width": 20,
                                                                                   "line_spacing_factor": 1.5})
    wrapped.dxf.insert = (x, 0)
    texts.append(wrapped)
    x += 60
    for t in texts:
        lo, hi = box_of([t])
        lines.append("extents %s %r %r %r %r" % (h(t), lo.x, lo.y, hi.x, hi.y))
    for t in texts[:13 * 4]:
        if t.dxf.halign == 2 and not (t.dxf.text_generation_flag & 2) and not t.dxf.rotation and not t.dxf.oblique:
            # the middle of the text's left end, well left of its point
            lo, hi = box_of([t])
            lines.append("pick %s %r %r" % (h(t), lo.x, (lo.y + hi.y) / 2))
    tag_block = doc.blocks.new("TAGS")
    tag_block.add_line((0, 0), (1, 0))
    ref = m.add_blockref("TAGS", (x, 0))
    for k, (name, tag) in enumerate((("TOP_RIGHT", "att_nazwa"), ("MIDDLE_CENTER", "att_opis"))):
        a = ref.add_attrib(tag, "Ściana 2.5 m wysokości", (x, -5 * k), dxfattribs={"height": 1})
        a.set_placement((x, -5 * k), align=TA[name])
    # the reference: its line from x to x + 1 and the boxes of its attributes
    lo, hi = box_of(list(ref.attribs))
    lines.append("extents %s %r %r %r %r" % (h(ref), min(lo.x, x), min(lo.y, 0), max(hi.x, x + 1), max(hi.y, 0)))

    doc.saveas(os.path.join(folder, "shapes.dxf"))
    with open(os.path.join(folder, "shapes.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
