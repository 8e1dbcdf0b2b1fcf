"""Prints the audit of a drawing read with ezdxf, then one line per
measurement (a block reference with the attribute att_wartosc): name, type,
layer, for each hatch of its block the pattern, its angle in degrees, its
colour and the number of boundary paths, and whether the block's first
polyline (its outline) is closed, tab separated.

    /usr/bin/python3 check_area_hatches.py drawing.dxf
"""
import sys

from audited_drawing import measurements, read_audited


def main(path):
    doc, auditor = read_audited(path)
    for insert, attribs in measurements(doc):
        block = doc.blocks[insert.dxf.name]
        outlines = block.query("LWPOLYLINE")
        outline = ("closed" if outlines[0].closed else "open") if len(outlines) else "none"
        hatches = []
        for hatch in block.query("HATCH"):
            hatches.append("%s@%g/%d/%d" % (hatch.dxf.pattern_name, round(hatch.dxf.get("pattern_angle", 0), 6),
                                            hatch.dxf.color, len(hatch.paths)))
        print("\t".join([attribs.get("att_nazwa", ""), attribs.get("att_typ", ""), insert.dxf.layer,
                         ",".join(hatches), outline]))
    return 0 if not auditor.errors else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
