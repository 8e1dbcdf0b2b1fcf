"""Reads drawings with ezdxf and prints, for each, what a change would
show: the handle seed and every entity and object by handle and type.

    /usr/bin/python3 entity_handles.py drawing.dxf ...
"""
import sys

import ezdxf


def main(paths):
    for path in paths:
        doc = ezdxf.readfile(path)
        print("drawing %s" % path)
        print("seed %s" % doc.header.get("$HANDSEED", "none"))
        for handle, entity in sorted(doc.entitydb.items(), key=lambda item: int(item[0], 16)):
            if entity.is_alive:
                print("%s %s" % (handle, entity.dxftype()))


if __name__ == "__main__":
    main(sys.argv[1:])
