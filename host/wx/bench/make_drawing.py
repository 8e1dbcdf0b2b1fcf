"""Writes the benchmark drawing of the host: model space full of what a
finished take-off holds (lines, bulged polylines, arcs, circles, texts and
measurement blocks with eight attributes each), spread over a plan of
about 2 x 1 km.

    /usr/bin/python3 make_drawing.py OUT.dxf [ENTITIES]
"""
import math
import random
import sys

import ezdxf

TAGS = ("att_nazwa", "att_opis", "att_wartosc_wysw", "att_profil", "att_typ", "att_wzor", "att_list",
        "att_wartosc")


def main(path, count):
    rnd = random.Random(16)
    doc = ezdxf.new("R2007")
    for name, colour in (("sciany", 7), ("meble", 3), ("opisy", 2), ("pmrlyrp.pomiary", 1)):
        doc.layers.add(name, color=colour)
    msp = doc.modelspace()
    blocks = count // 6  # each block reference is one of six entity kinds
    made = 0
    i = 0
    while made < count:
        x, y = rnd.uniform(0, 2000), rnd.uniform(0, 1000)
        kind = i % 6
        i += 1
        if kind == 0:
            msp.add_line((x, y), (x + rnd.uniform(-5, 5), y + rnd.uniform(-5, 5)), dxfattribs={"layer": "sciany"})
        elif kind == 1:
            msp.add_lwpolyline([(x, y, 0), (x + 3, y, 0.4), (x + 3, y + 2, 0), (x, y + 2, -0.2)], format="xyb",
                               close=True, dxfattribs={"layer": "meble"})
        elif kind == 2:
            msp.add_arc((x, y), rnd.uniform(0.5, 3), rnd.uniform(0, 180), rnd.uniform(180, 360),
                        dxfattribs={"layer": "sciany"})
        elif kind == 3:
            msp.add_circle((x, y), rnd.uniform(0.2, 2), dxfattribs={"layer": "meble"})
        elif kind == 4:
            msp.add_text("Pokój %d" % i, height=0.25, dxfattribs={"layer": "opisy", "insert": (x, y)})
        else:
            name = "pmr%06d" % i
            blk = doc.blocks.new(name)
            blk.add_lwpolyline([(0, 0), (4, 0), (4, 3), (0, 3)], close=True)
            for k, tag in enumerate(TAGS):
                blk.add_attdef(tag, (0, -0.3 * k), dxfattribs={"height": 0.2})
            ref = msp.add_blockref(name, (x, y), dxfattribs={"layer": "pmrlyrp.pomiary"})
            values = {"att_nazwa": "pomiar %d" % i, "att_opis": "plan", "att_wartosc_wysw": "12.000",
                      "att_profil": "", "att_typ": "P", "att_wzor": "4.0000000000*3.0000000000",
                      "att_list": "Parter", "att_wartosc": "12"}
            for k, tag in enumerate(TAGS):
                att = ref.add_attrib(tag, values[tag], (x, y - 0.3 * k), dxfattribs={"height": 0.2})
                if tag not in ("att_nazwa", "att_wartosc_wysw"):
                    att.is_invisible = True
        made += 1
    doc.saveas(path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100000)
