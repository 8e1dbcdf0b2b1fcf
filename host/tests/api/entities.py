"""Lists the model-space entities of DXF drawings as ezdxf reads them: for
each file a line "# FILE", then one line per entity: the type, then the
defining points (LINE: start and end; LWPOLYLINE: its vertices), each
number rounded to 6 places."""
import sys

import ezdxf


def number(v):
    if abs(v) < 5e-7:
        return "0"
    return ("%.6f" % v).rstrip("0").rstrip(".")


def main(path):
    print("# " + path)
    doc = ezdxf.readfile(path)
    for e in doc.modelspace():
        kind = e.dxftype()
        if kind == "LINE":
            pts = [e.dxf.start, e.dxf.end]
        elif kind == "LWPOLYLINE":
            pts = [(x, y) for x, y, *_ in e.get_points()]
        else:
            pts = []
        print(" ".join([kind] + ["%s,%s" % (number(p[0]), number(p[1])) for p in pts]))


if __name__ == "__main__":
    for name in sys.argv[1:]:
        main(name)
