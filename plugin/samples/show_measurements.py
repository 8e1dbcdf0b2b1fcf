"""Prints the measurements stored in a drawing, read with ezdxf: the audit,
then one line per measurement (a block reference with the attribute
att_wartosc) with name, type, formula and value, tab separated, the named
lists of the drawing and the notes kept in the dictionary "pmrntkspec".

    /usr/bin/python3 show_measurements.py drawing.dxf
"""
import sys

import ezdxf


def measurements(doc):
    for insert in doc.modelspace().query("INSERT"):
        attribs = {a.dxf.tag.lower(): a.dxf.text for a in insert.attribs}
        if "att_wartosc" in attribs:
            yield insert, attribs


def main(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    print("audit errors=%d fixes=%d" % (len(auditor.errors), len(auditor.fixes)))
    for e in auditor.errors:
        print("audit-error %s %s" % (e.code, e.message))
    print("name\ttype\tformula\tvalue\tshown\tlist\tlayer\tblock")
    for insert, a in measurements(doc):
        print("\t".join([a.get("att_nazwa", ""), a.get("att_typ", ""), a.get("att_wzor", ""),
                         a.get("att_wartosc", ""), a.get("att_wartosc_wysw", ""), a.get("att_list", ""),
                         insert.dxf.layer, insert.dxf.name]))
    units = doc.rootdict.get("pm_jednostka")
    if units is not None and hasattr(units, "tags"):
        names = [t.value for t in units.tags if t.code == 301]
        active = [t.value for t in units.tags if t.code == 303]
        print("lists %s active=%s" % ("|".join(names), active[0] if active else ""))
    notes = doc.rootdict.get("pmrntkspec")
    if notes is not None:
        for key, entry in notes.items():
            print("note %s groups=%d" % (key, len(list(entry.tags))))
    return 0 if not auditor.errors else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
