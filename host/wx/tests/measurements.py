"""Prints the measurement blocks of a drawing, one line each, sorted:
name, description, type code, formula, list and value of the eight
attributes of every block reference that carries them, read by ezdxf.

    /usr/bin/python3 measurements.py DRAWING.dxf
"""
import sys

import ezdxf


def main(path):
    doc = ezdxf.readfile(path)
    rows = []
    for ref in doc.modelspace().query("INSERT"):
        att = {a.dxf.tag.lower(): a.dxf.text for a in ref.attribs}
        if "att_wartosc" not in att:
            continue
        rows.append("|".join([att.get("att_nazwa", ""), att.get("att_opis", ""), att.get("att_typ", ""),
                              att.get("att_wzor", ""), att.get("att_list", ""), att.get("att_wartosc", ""),
                              ref.dxf.layer]))
    for r in sorted(rows):
        print(r)


if __name__ == "__main__":
    main(sys.argv[1])
