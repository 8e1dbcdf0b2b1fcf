"""A drawing read with ezdxf for the checks of the measurement tests: its
audit printed first, then what each check looks at."""
import ezdxf


def read_audited(path):
    """The drawing at path and its auditor, once the audit is printed: a
    line of counts, then one line per error."""
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    print("audit errors=%d fixes=%d" % (len(auditor.errors), len(auditor.fixes)))
    for e in auditor.errors:
        print("audit-error %s %s" % (e.code, e.message))
    return doc, auditor


def measurements(doc):
    """The block references of the model space that hold a measured value
    (the attribute att_wartosc), each with its attributes by lower-case tag."""
    for insert in doc.modelspace().query("INSERT"):
        attribs = {a.dxf.tag.lower(): a.dxf.text for a in insert.attribs}
        if "att_wartosc" in attribs:
            yield insert, attribs
