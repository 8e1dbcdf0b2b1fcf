"""The pipe-network measurements of a saved drawing as ezdxf reads them:
the audit, one line per measurement (type, name, description, value, the
names of its note's parameters), the number of wide section lines and the
notebook entries.

    /usr/bin/python3 check_network.py drawing.dxf
"""
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("audit", len(auditor.errors), len(auditor.fixes), sep="|")

notes = doc.rootdict.get("pmrntkspec")
msp = doc.modelspace()
for ref in msp.query("INSERT"):
    attribs = {a.dxf.tag: a.dxf.text for a in ref.attribs}
    if not attribs.get("att_typ"):
        continue
    params = []
    if notes is not None and ("pmr_ntk" + ref.dxf.handle) in notes:
        params = [t.value for t in notes["pmr_ntk" + ref.dxf.handle].tags if t.code == 300]
    print("M", attribs["att_typ"], attribs["att_nazwa"], attribs["att_opis"], attribs["att_wartosc"],
          ",".join(params), sep="|")

print("wide", sum(1 for line in msp.query("LINE") if line.dxf.lineweight == 50), sep="|")

notebook = doc.rootdict.get("ntkpmrdct")
if notebook is not None:
    for key, entry in notebook.items():
        groups = {t.code: t.value for t in entry.tags}
        print("N", key, groups.get(3), groups.get(301), groups.get(302), groups.get(303), sep="|")
