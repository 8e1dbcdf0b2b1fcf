"""Writes the sample floor plan plan.dxf beside this script.

    /usr/bin/python3 make_plan.py

A flat of 12 x 8 m drawn in metres: the outer wall as one closed
lightweight polyline with a bay (a half circle) and a curved gable wall, the
inner walls as lines, furniture and a railing as polylines with arcs, door
swings, a niche and a curved balustrade as arcs, columns and furniture as
circles, and the dimensions. The generated file is committed; run
this again only to change the plan (the tests read the geometry from the
file itself).
"""
import math
import os
import sys

import ezdxf


def main(path):
    doc = ezdxf.new("R2007", setup=True)
    doc.header["$INSUNITS"] = 6  # metres
    doc.header["$AUPREC"] = 0
    doc.header["$LUPREC"] = 2
    # Labels of measurements a tenth of a metre high.
    doc.header["$TEXTSIZE"] = 0.1
    for name, colour in (("sciany", 7), ("sciany_dzialowe", 8), ("meble", 3),
                         ("drzwi", 4), ("wymiary", 1), ("opisy", 2)):
        doc.layers.add(name, color=colour)
    doc.header["$CLAYER"] = "sciany"
    msp = doc.modelspace()

    # Outer wall: the bay on the east side is a half circle over a chord of
    # 2 (bulge 1), the west gable bows inwards (bulge -0.25).
    msp.add_lwpolyline(
        [(0, 0, 0), (12, 0, 0), (12, 5, 1.0), (12, 7, 0), (12, 8, 0), (0, 8, -0.25)],
        format="xyb", close=True, dxfattribs={"layer": "sciany"})

    # Inner walls: one chain of three lines (5 + 4 + 3 m), drawn so that
    # the middle line runs against the others' direction.
    msp.add_line((5, 0), (5, 5), dxfattribs={"layer": "sciany_dzialowe"})
    msp.add_line((9, 5), (5, 5), dxfattribs={"layer": "sciany_dzialowe"})
    msp.add_line((9, 5), (9, 8), dxfattribs={"layer": "sciany_dzialowe"})
    # A short partition of its own.
    msp.add_line((9, 2.5), (12, 2.5), dxfattribs={"layer": "sciany_dzialowe"})

    # Kitchen counter: open, with one arc piece (bulge 0.5); a shelf with a
    # quarter circle; a bathtub, closed with round ends; the balcony railing.
    msp.add_lwpolyline([(0.5, 6.0, 0), (2.5, 6.0, 0.5), (3.5, 7.5, 0)], format="xyb",
                       dxfattribs={"layer": "meble"})
    msp.add_lwpolyline([(5.4, 4.6, 0), (8.0, 4.6, math.tan(math.pi / 8)), (8.6, 4.0, 0)],
                       format="xyb", dxfattribs={"layer": "meble"})
    msp.add_lwpolyline([(9.5, 0.3, 0), (11.5, 0.3, 1.0), (11.5, 1.1, 0), (9.5, 1.1, 1.0)],
                       format="xyb", close=True, dxfattribs={"layer": "meble"})
    msp.add_lwpolyline([(1, -0.4, 0), (3, -0.4, 0.3), (4, -0.9, 0)], format="xyb",
                       dxfattribs={"layer": "sciany"})
    # A wardrobe front and a bench as lines.
    msp.add_line((5.2, 7.8), (8.8, 7.8), dxfattribs={"layer": "meble"})
    msp.add_line((0.3, 0.3), (3, 0.3), dxfattribs={"layer": "meble"})

    # Door swings of 90 degrees, a window niche of a half circle and a
    # curved balustrade of 67.3 degrees.
    msp.add_arc((5, 1), 0.9, 90, 180, dxfattribs={"layer": "drzwi"})
    msp.add_arc((9, 5.5), 0.8, 0, 90, dxfattribs={"layer": "drzwi"})
    msp.add_arc((12, 3.5), 0.8, 90, 180, dxfattribs={"layer": "drzwi"})
    msp.add_arc((7, 0), 0.8, 0, 180, dxfattribs={"layer": "sciany"})
    msp.add_arc((7, 8), 1.5, 200, 267.3, dxfattribs={"layer": "sciany_dzialowe"})

    # Columns, a round table, a stool and a wash basin.
    for x, y, r, layer in ((10.5, 6.0, 0.3, "sciany"), (7, 1.6, 0.3, "sciany"),
                           (7, 3.75, 0.3, "sciany"), (2.5, 2.5, 0.6, "meble"),
                           (3.8, 2.5, 0.25, "meble"), (11.2, 2.0, 0.25, "meble")):
        msp.add_circle((x, y), r, dxfattribs={"layer": layer})

    # Room names.
    for text, x, y in (("Salon", 2, 4), ("Kuchnia", 1, 7.2), ("Sypialnia", 10, 6.5),
                       ("Łazienka", 10, 1.8)):
        msp.add_text(text, height=0.25, dxfattribs={"layer": "opisy", "insert": (x, y)})

    # Overall dimensions; their texts show the measured lengths, in metres
    # as the drawing is (the library's own style would show centimetres).
    doc.dimstyles.get("EZDXF").dxf.dimlfac = 1.0
    msp.add_linear_dim(base=(0, -1.2), p1=(0, 0), p2=(12, 0),
                       dxfattribs={"layer": "wymiary"}).render()
    msp.add_linear_dim(base=(-1.5, 0), p1=(0, 0), p2=(0, 8), angle=90,
                       dxfattribs={"layer": "wymiary"}).render()
    msp.add_linear_dim(base=(10.5, 8.8), p1=(9, 8), p2=(12, 8),
                       dxfattribs={"layer": "wymiary"}).render()

    # The take-off settings of the drawing: unit "m", multiplier 1,
    # precision 2, no dimension check yet, labels in the style STANDARD.
    units = doc.rootdict.add_xrecord("pm_jednostka")
    units.reset([(2, "pm_jednostka"), (300, "m"), (40, 1.0), (41, 1.0), (42, 1.0), (90, 2),
                 (91, 0), (92, 1), (95, 0), (302, "STANDARD")])

    auditor = doc.audit()
    if auditor.has_errors:
        auditor.print_error_report()
        return 1
    doc.saveas(path)
    return 0


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "plan.dxf")))
