"""Reads a drawing saved by the host with ezdxf and prints what the
measurement tests compare: the audit, the layers with their true colours,
the block references with their attributes, and the block definitions.

    /usr/bin/python3 check_measurement.py drawing.dxf
"""
import sys

from audited_drawing import read_audited


def main(path):
    doc, _ = read_audited(path)
    for layer in doc.layers:
        name = layer.dxf.name
        if name.lower().startswith("pmrlyr"):
            rgb = layer.rgb
            colour = "%02X%02X%02X" % rgb if rgb else "none"
            print("layer %s rgb=%s" % (name, colour))
    for insert in doc.modelspace().query("INSERT"):
        print("insert %s layer=%s attribs=%d" % (insert.dxf.name, insert.dxf.layer, len(insert.attribs)))
        for a in insert.attribs:
            print("attrib %s=%s layer=%s flags=%d invisible=%d" % (
                a.dxf.tag, a.dxf.text, a.dxf.layer, a.dxf.flags, a.dxf.get("invisible", 0)))
    for entity in doc.modelspace():
        if entity.dxftype() != "INSERT":
            print("modelspace %s layer=%s" % (entity.dxftype(), entity.dxf.layer))
    for block in doc.blocks:
        if block.name.lower().startswith("tiv_"):
            print("block %s %s" % (block.name, " ".join(e.dxftype() for e in block)))
            for h in block.query("HATCH"):
                print("hatch pattern=%s scale=%.4f loops=%d color=%d" % (
                    h.dxf.pattern_name, h.dxf.pattern_scale, len(h.paths), h.dxf.color))
    for name in doc.rootdict.keys():
        if name.lower().startswith("kantest"):
            print("note %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
