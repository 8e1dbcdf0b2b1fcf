#!/usr/bin/python3
# Writes the drawings of the DXF seed corpus with ezdxf (Debian's
# python3-ezdxf; run with /usr/bin/python3). Kept small: the fuzzer mutates
# them, so every kind of record the host reads should appear in a few lines.
#   /usr/bin/python3 fuzz/tools/make_dxf_seeds.py fuzz/corpus/dxf
import os
import sys

import ezdxf


def measurement_drawing(version):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    doc.layers.add("KAN_DŁUGOŚCI", color=3)
    doc.layers.add("KAN_POWIERZCHNIE", color=5)
    blk = doc.blocks.new(name="KAN_POMIAR")
    blk.add_attdef("NAZWA", (0, 0), dxfattribs={"height": 2.5})
    blk.add_attdef("WARTOSC", (0, -3), dxfattribs={"height": 2.5})
    blk.add_line((0, 0), (1, 0))
    ref = msp.add_blockref("KAN_POMIAR", (10, 20), dxfattribs={"layer": "KAN_DŁUGOŚCI"})
    ref.add_auto_attribs({"NAZWA": "Ściana zewnętrzna", "WARTOSC": "@12.5000000000 * 2,5"})
    msp.add_line((0, 0), (12.5, 0), dxfattribs={"layer": "KAN_DŁUGOŚCI"})
    if version != "R12":
        msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (4, 0), (4, 3), (0, 3)], format="xyseb",
                           close=True, dxfattribs={"layer": "KAN_POWIERZCHNIE"})
        xr = doc.objects.add_xrecord(doc.rootdict.dxf.handle)
        xr.extend([(1, "pm_jednostka"), (70, 2), (40, 0.01), (1, "m")])
        doc.rootdict["pm_jednostka"] = xr
    else:
        msp.add_polyline2d([(0, 0), (4, 0), (4, 3)], close=True)
    msp.add_text("Pokój 1 – 12,5 m²", dxfattribs={"height": 2.5, "layer": "KAN_POWIERZCHNIE"}).set_placement((1, 1))
    msp.add_circle((5, 5), 1.5)
    msp.add_arc((5, 5), 3, 0, 90)
    return doc


def main(out):
    os.makedirs(out, exist_ok=True)
    for version in ("R12", "R2000", "R2007", "R2018"):
        measurement_drawing(version).saveas(os.path.join(out, f"ezdxf-{version}.dxf"))
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    hatch = msp.add_hatch(color=2)
    hatch.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
    msp.add_mtext("Uwagi:\\Pdruga linia", dxfattribs={"char_height": 2})
    msp.add_point((1, 2, 3))
    msp.add_line((0, 0, 0), (1, 1, 1)).set_xdata("KANTEMOR", [(1000, "znacznik"), (1040, 3.25), (1070, 7)])
    doc.saveas(os.path.join(out, "ezdxf-R2010-hatch-xdata.dxf"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "corpus/dxf")
