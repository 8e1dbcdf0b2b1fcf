"""A drawing that holds every kind of data the lists, notes and notebook
keep, written with ezdxf, and a field-by-field comparison of two drawings'
stored data.

usage: stored_data.py make OUT.dxf [long|foreign|colliding|unwritable|multiplier=X]
       stored_data.py compare BEFORE.dxf AFTER.dxf

The drawing: lists "A" and "B" with "A" active; in A a wall "Ściana" with a
note of a ticked and an unticked parameter and a tick word, two counts
"Klamka" sharing one note, two typed lengths "Listwa" sharing another, a
room "Pokój" whose description the code page 1250 cannot hold; in B a
slab "Strop" with a note; notebook entries of both lists, ticked and not,
one with a text outside the code page, one of every list (no list group),
one of A with a name of 511 characters, control characters in its
description and an explicit 90=-1, and a foreign xrecord of list A that
the notebook never reads; comments of both lists.

With "long" the drawing also holds, in A, two counts named with 400
characters and described with 400 that share the note
pmr_ntk-<name>-<description>-A (811 characters) of the parameter
"kotwa" 7: a rename that makes that key longer than 1023 characters
could keep no note. With "foreign" it holds, in A, a block another
program put on the measurement layer: type "XYZ", value "abc", and
three more of values "nan", "1e400" and "-1e400". With
"multiplier=X" the units record's multiplier (group 40) is X.

With "colliding" the drawing also has the lists "A-D" and "C", and counts
whose texts hold "-", so that other texts give their note keys: in A,
"a-b"/"c" with the note pmr_ntk-a-b-c-A of the parameter "parX" 11, and
"p"/"q" without a note; in "A-D", "x"/"y" without a note (key
pmr_ntk-x-y-A-D); in C, "x-y"/"A" with the note of "parZ" 33. A count
"a"/"b-c" in A, or list C renamed "D", would share another's note. With
"unwritable" it holds, in A, three counts "Rura 😀"/"x" sharing the note
of "zawias" 3*2 and one count "Rura 🙂"/"x" without a note: names the
code page 1250 cannot hold, as another program may store them.

compare prints one line per difference (nothing when the stored data are
the same): a measurement's attribute by block name and tag, an xrecord of
a dictionary by its key (its groups in order), entities by kind.
"""
import sys

import ezdxf

LAYER = "pmrlyrp.Powierzchnie"
TAGS = ("att_nazwa", "att_opis", "att_wartosc_wysw", "att_profil", "att_typ", "att_wzor", "att_list",
        "att_wartosc")
DICTIONARIES = ("pmrntkspec", "ntkpmrdct", "commentpmrdct")


def measurement(msp, doc, block, at, name, description, type_code, formula, value, list_name):
    """A measurement block with its outline and one reference carrying the
    eight attributes."""
    blk = doc.blocks.new(block, base_point=at)
    x, y = at
    blk.add_lwpolyline([(x, y), (x + 2, y), (x + 2, y + 1), (x, y + 1)], close=True,
                       dxfattribs={"layer": LAYER})
    ref = msp.add_blockref(block, at, dxfattribs={"layer": LAYER})
    try:
        shown = "%.3f" % float(value)
    except ValueError:
        shown = value
    texts = (name, description, shown, "", type_code, formula, list_name, value)
    for i, (tag, text) in enumerate(zip(TAGS, texts)):
        ref.add_attrib(tag, text, (x + 0.5, y - 0.3 * i), dxfattribs={"layer": LAYER, "height": 0.2})
    return ref


def xrecord(doc, dictionary, key, tags):
    rec = dictionary.add_xrecord(key)
    rec.reset(tags)
    return rec


# Foreign blocks' names and values that state no quantity: no number, and
# numbers beyond what a double holds.
FOREIGN = (("Obcy", "abc"), ("F_nan", "nan"), ("F_inf", "1e400"), ("F_minus_inf", "-1e400"))

LONG_NAME = "n" * 400
LONG_DESCRIPTION = "d" * 400


def make(path, variant=""):
    doc = ezdxf.new("R2010", setup=False)
    doc.layers.add(LAYER)
    msp = doc.modelspace()
    root = doc.rootdict
    units = root.add_xrecord("pm_jednostka")
    multiplier = float(variant.split("=", 1)[1]) if variant.startswith("multiplier=") else 1.0
    lists = [(301, "A"), (301, "B")] + ([(301, "A-D"), (301, "C")] if variant == "colliding" else [])
    units.reset([(300, "m"), (40, multiplier), (90, 2), (302, "Standard")] + lists + [(303, "A")])
    notes = root.add_new_dict("pmrntkspec")
    wall = measurement(msp, doc, "tiv_rt_wall", (0, 0), "Ściana", "parter", "P", "(4.0000000000)*(3.0000000000)",
                       "12.0000000000", "A")
    xrecord(doc, notes, "pmr_ntk" + wall.dxf.handle,
            [(91, 31), (300, "tynk"), (301, "gips"), (302, "2*3"), (303, "6.00"), (304, "m2"),
             (91, 5), (300, "farba"), (301, "biała"), (302, "1+1"), (303, "2.00"), (304, "m2"), (90, 0)])
    measurement(msp, doc, "tiv_rt_pokoj", (10, 0), "Pokój", "ściana 5 m² – Ж", "P", "(2.0000000000)*(2.0000000000)",
                "4.0000000000", "A")
    for i in range(2):
        measurement(msp, doc, "tiv_rt_klamka%d" % i, (20 + 3 * i, 0), "Klamka", "drzwi", "W", "1", "1", "A")
    xrecord(doc, notes, "pmr_ntk-Klamka-drzwi-A",
            [(91, 3), (300, "Klamka"), (301, ""), (302, "2*2"), (303, "4.00"), (304, "szt.")])
    for i in range(2):
        measurement(msp, doc, "tiv_rt_listwa%d" % i, (30 + 3 * i, 0), "Listwa", "", "LPP", "@2.5000000000",
                    "2.5000000000", "A")
    xrecord(doc, notes, "pmr_ntk-LPP-Listwa--A",
            [(91, 1), (300, "kotwa"), (301, ""), (302, "7"), (303, "7.00"), (304, "szt")])
    strop = measurement(msp, doc, "tiv_rt_strop", (0, 10), "Strop", "dach", "P", "(5.0000000000)*(2.0000000000)",
                        "10.0000000000", "B")
    xrecord(doc, notes, "pmr_ntk" + strop.dxf.handle,
            [(91, 0), (300, "papa"), (301, ""), (302, "10"), (303, "10.00"), (304, "m2")])
    notebook = root.add_new_dict("ntkpmrdct")
    for key, name, formula, value, list_name, flags in (
            ("pmr_ntk_A_1", "Zapas", "2*2", "4.00", "A", 1),
            ("pmr_ntk_A_2", "Żwir Ж", "3", "3.00", "A", 0),
            ("pmr_ntk_B_1", "Dach", "5", "5.00", "B", 1)):
        xrecord(doc, notebook, key, [(2, key), (3, name), (4, ""), (300, formula), (301, value), (302, "m"),
                                     (303, list_name), (90, flags)])
    xrecord(doc, notebook, "obcy_zapis", [(2, "obcy_zapis"), (3, "cudzy"), (303, "A"), (90, 7)])
    # An entry of every list (no list group), one at the length of a text
    # field holding control characters with an explicit "no flags" word.
    xrecord(doc, notebook, "pmr_ntk_nolist",
            [(2, "pmr_ntk_nolist"), (3, "Wszędzie"), (4, ""), (300, "1"), (301, "1.00"), (302, "m"), (90, 1)])
    xrecord(doc, notebook, "pmr_ntk_A_3",
            [(2, "pmr_ntk_A_3"), (3, "Długi" + "x" * 506), (4, "dzwonek\x07 i\x01 znak"), (300, "2"),
             (301, "2.00"), (302, "m"), (303, "A"), (90, -1)])
    if variant == "foreign":
        for i, (name, value) in enumerate(FOREIGN):
            measurement(msp, doc, "obcy_blok%d" % i, (50 + 3 * i, 0), name, "z innego programu", "XYZ", "2*3", value,
                        "A")
    if variant == "long":
        for i in range(2):
            measurement(msp, doc, "tiv_rt_dlugi%d" % i, (40 + 3 * i, 0), LONG_NAME, LONG_DESCRIPTION, "W", "1",
                        "1", "A")
        xrecord(doc, notes, "pmr_ntk-%s-%s-A" % (LONG_NAME, LONG_DESCRIPTION),
                [(91, 31), (300, "kotwa"), (301, ""), (302, "7"), (303, "7.00"), (304, "szt")])
    if variant == "colliding":
        for block, at, name, description, list_name, key, parameter in (
                ("tiv_rt_ab", 40, "a-b", "c", "A", "pmr_ntk-a-b-c-A", ("parX", "11")),
                ("tiv_rt_pq", 43, "p", "q", "A", None, None),
                ("tiv_rt_xy", 46, "x", "y", "A-D", None, None),
                ("tiv_rt_xyc", 49, "x-y", "A", "C", "pmr_ntk-x-y-A-C", ("parZ", "33"))):
            measurement(msp, doc, block, (at, 0), name, description, "W", "1", "1", list_name)
            if key:
                xrecord(doc, notes, key, [(91, 31), (300, parameter[0]), (301, ""), (302, parameter[1]),
                                          (303, parameter[1] + ".00"), (304, "szt")])
    if variant == "unwritable":
        for i, name in enumerate(("Rura 😀", "Rura 🙂", "Rura 😀", "Rura 😀")):
            measurement(msp, doc, "tiv_rt_rura%d" % i, (40 + 3 * i, 0), name, "x", "W", "1", "1", "A")
        xrecord(doc, notes, "pmr_ntk-Rura 😀-x-A",
                [(91, 31), (300, "zawias"), (301, ""), (302, "3*2"), (303, "6.00"), (304, "szt")])
    comments = root.add_new_dict("commentpmrdct")
    xrecord(doc, comments, "pmr_comments",
            [(300, "Uwaga A"), (301, "A"), (300, "Uwaga B"), (301, "B"), (300, "Druga – Ж"), (301, "A")])
    doc.saveas(path)


def stored(path):
    """Every stored datum of the drawing by a name that does not depend on
    handles."""
    doc = ezdxf.readfile(path)
    data = {}
    kinds = {}
    for e in doc.modelspace():
        kinds[e.dxftype()] = kinds.get(e.dxftype(), 0) + 1
        if e.dxftype() != "INSERT":
            continue
        for a in e.attribs:
            data["measurement %s %s" % (e.dxf.name, a.dxf.tag)] = a.dxf.text
            data["measurement %s %s invisible" % (e.dxf.name, a.dxf.tag)] = a.dxf.get("flags", 0) & 1
        # A note keyed by the handle follows its measurement's name.
        data["handle " + e.dxf.handle] = e.dxf.name
    for kind, n in kinds.items():
        data["entities " + kind] = n
    root = doc.rootdict
    if "pm_jednostka" in root:
        data["xrecord pm_jednostka"] = groups(root["pm_jednostka"])
    for name in DICTIONARIES:
        if name not in root:
            continue
        for key, obj in root[name].items():
            data["xrecord %s/%s" % (name, named_by_block(data, key))] = groups(obj)
    return data


def named_by_block(data, key):
    if key.startswith("pmr_ntk") and ("handle " + key[7:]) in data:
        return "pmr_ntk<" + data["handle " + key[7:]] + ">"
    return key


def control_characters(value):
    """A text as it stands for: DXF writes a control character as "^" and
    the letter 64 above it ("^G" for BEL, "^ " for "^" itself); ezdxf leaves
    that to its reader."""
    if not isinstance(value, str) or "^" not in value:
        return value
    out, i = [], 0
    while i < len(value):
        if value[i] == "^" and i + 1 < len(value):
            nxt = value[i + 1]
            out.append("^" if nxt == " " else chr(ord(nxt) - 64) if "@" <= nxt <= "_" else value[i:i + 2])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def groups(obj):
    if obj.dxftype() != "XRECORD":
        return obj.dxftype()
    return " ".join("%d=%r" % (t.code, control_characters(t.value)) for t in obj.tags)


def compare(before, after):
    a, b = stored(before), stored(after)
    for k in sorted(set(a) | set(b)):
        if k.startswith("handle "):
            continue
        if k not in b:
            print("gone %s: %s" % (k, a[k]))
        elif k not in a:
            print("new %s: %s" % (k, b[k]))
        elif a[k] != b[k]:
            print("changed %s: %s -> %s" % (k, a[k], b[k]))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    else:
        compare(sys.argv[2], sys.argv[3])
