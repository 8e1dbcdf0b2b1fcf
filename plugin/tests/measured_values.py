"""Prints what a drawing measured, read with ezdxf: one line per measurement
(a block reference with the attribute att_wartosc) of the active list, or of
every list when none is active: its type code and its stored value (a
constant's "@" left out), tab separated. The first line names the active
list ("active\tNAME").

    /usr/bin/python3 measured_values.py drawing.dxf
"""
import sys

import ezdxf


def main(path):
    doc = ezdxf.readfile(path)
    active = ""
    units = doc.rootdict.get("pm_jednostka")
    if units is not None and hasattr(units, "tags"):
        names = [t.value for t in units.tags if t.code == 303]
        active = names[0] if names else ""
    print("active\t%s" % active)
    for insert in doc.modelspace().query("INSERT"):
        a = {t.dxf.tag.lower(): t.dxf.text for t in insert.attribs}
        if "att_wartosc" not in a:
            continue
        if active and a.get("att_list", "").lower() != active.lower():
            continue
        print("%s\t%s" % (a.get("att_typ", ""), a["att_wartosc"].lstrip("@")))
    return 0


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    sys.exit(main(sys.argv[1]))
