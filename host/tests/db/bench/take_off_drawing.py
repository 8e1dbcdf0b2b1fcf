"""Writes a drawing of a finished take-off with ezdxf: the plan's own
geometry (lines, polylines with arcs, arcs, circles, texts) and the
measurements a take-off adds, each a block of its own (its outline and eight
attribute definitions) with one reference of eight attributes on a
measurement layer.

usage: take_off_drawing.py OUT.dxf ENTITIES [MEASUREMENTS]

ENTITIES counts the entities of model space (the references included, their
attributes not); MEASUREMENTS defaults to a sixth of them. Used by the
benchmarks beside it; importable as write_drawing(path, entities, measurements).
"""
import math
import sys

import ezdxf

GEOMETRY_LAYERS = ("sciany", "sciany_dzialowe", "meble", "drzwi", "wymiary", "opisy")
MEASUREMENT_LAYERS = ("pmrlyrpl.vivovuvev_liniowy", "pmrlyrml.vivovuvev_liniowy",
                      "pmrlyrp.vivovuvev", "pmrlyrm.vivovuvev")
ATTRIBUTES = (("att_nazwa", "Nazwa obszaru:", 1), ("att_opis", "Opis:", 1), ("att_profil", "prof:", 3),
              ("att_typ", "typ", 1), ("att_wzor", "Wzór:", 1), ("att_list", "Lista:", 1),
              ("att_wartosc_wysw", "Wartość:", 1), ("att_wartosc", "Wartość", 1))


def add_measurement(doc, msp, k, x, y):
    name = "tiv_pdm_line%012d" % k
    layer = MEASUREMENT_LAYERS[k % len(MEASUREMENT_LAYERS)]
    blk = doc.blocks.new(name, base_point=(0, 0))
    blk.add_lwpolyline([(x, y, 0.25), (x + 2.5, y, 0), (x + 2.5, y + 1.5, 0)], format="xyb",
                       dxfattribs={"layer": layer})
    for tag, prompt, flags in ATTRIBUTES:
        blk.add_attdef(tag, (x, y), dxfattribs={"prompt": prompt, "height": 0.01, "flags": flags,
                                                "layer": layer, "halign": 1, "valign": 2,
                                                "align_point": (x, y)})
    ins = msp.add_blockref(name, (x, y), dxfattribs={"layer": layer})
    length = math.hypot(2.5, 1.5) + 2.5
    values = {"att_nazwa": "Ściana %d" % k, "att_opis": "pomieszczenie %d" % (k % 40),
              "att_profil": "", "att_typ": "L", "att_wzor": "(@2.5+@%0.10f)*1.0" % (length - 2.5),
              "att_list": ("Parter", "Piętro")[k % 2], "att_wartosc_wysw": "%.3f" % length,
              "att_wartosc": "%.10f" % length}
    for row, (tag, _, flags) in enumerate(ATTRIBUTES):
        a = ins.add_attrib(tag, values[tag], (x, y - 0.15 * row),
                           dxfattribs={"layer": layer, "height": 0.1, "style": "Standard"})
        a.dxf.flags = flags & 2


def write_drawing(path, entities, measurements=None):
    if measurements is None:
        measurements = entities // 6
    doc = ezdxf.new("R2007", setup=False)
    doc.header["$INSUNITS"] = 6
    # the units record of a configured take-off (as the sample plan has it),
    # so that no measurement stops to ask for the configuration
    units = doc.rootdict.add_xrecord("pm_jednostka")
    units.reset([(2, "pm_jednostka"), (300, "m"), (40, 1.0), (41, 1.0), (42, 1.0), (90, 2), (91, 0), (92, 1),
                 (95, 0), (302, "STANDARD")])
    for i, name in enumerate(GEOMETRY_LAYERS + MEASUREMENT_LAYERS):
        doc.layers.add(name, color=1 + i % 7)
    msp = doc.modelspace()
    # the measurements spread evenly among the plan's entities
    every = entities / measurements if measurements else 0
    k = 0
    i = 0
    while i < entities:
        x, y = (i % 500) * 3.0, (i // 500) * 2.0
        if measurements and k < measurements and i >= k * every:
            add_measurement(doc, msp, k, x, y)
            k += 1
            i += 1
            continue
        layer = GEOMETRY_LAYERS[i % len(GEOMETRY_LAYERS)]
        kind = i % 5
        a = {"layer": layer}
        if kind == 0:
            msp.add_line((x, y), (x + 2.75, y + 1.25), dxfattribs=a)
        elif kind == 1:
            msp.add_lwpolyline([(x, y, 0), (x + 2, y, 0.5), (x + 2, y + 1, 0), (x, y + 1, -0.25)],
                               format="xyb", close=True, dxfattribs=a)
        elif kind == 2:
            msp.add_arc((x, y), 0.75, 15 + i % 90, 200, dxfattribs=a)
        elif kind == 3:
            msp.add_circle((x, y), 0.4 + (i % 7) * 0.1, dxfattribs=a)
        else:
            msp.add_text("Pokój %d – ściana" % i, dxfattribs=dict(a, height=0.2, insert=(x, y)))
        i += 1
    doc.saveas(path)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    write_drawing(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else None)
