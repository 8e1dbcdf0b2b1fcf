#!/usr/bin/python3
"""Typesets the user manual (a small marked-up text) as a PDF file.

usage: make_manual.py SOURCE.txt OUTPUT.pdf

Markup: "# " a title, "## " a heading, "- " an item of a list, "    " (four
blanks) a line kept as it is, in a fixed-width font; other lines are joined
into paragraphs, which blank lines end. The text is UTF-8; it is set in the
viewer's Helvetica and Courier with the Central European letters mapped by
name, so that nothing but the standard fonts is needed.
"""
import sys

PAGE_W, PAGE_H = 595, 842
MARGIN = 60
BODY, SMALL = 10.5, 9.5

# Code page 1250 positions of the Polish letters that the base encoding lacks.
POLISH = {
    "Ś": (0x8C, "Sacute"), "Ź": (0x8F, "Zacute"), "ś": (0x9C, "sacute"),
    "ź": (0x9F, "zacute"), "Ł": (0xA3, "Lslash"), "Ą": (0xA5, "Aogonek"),
    "Ż": (0xAF, "Zdotaccent"), "ł": (0xB3, "lslash"), "ą": (0xB9, "aogonek"),
    "ż": (0xBF, "zdotaccent"), "Ć": (0xC6, "Cacute"), "Ę": (0xCA, "Eogonek"),
    "Ń": (0xD1, "Nacute"), "Ó": (0xD3, "Oacute"), "ć": (0xE6, "cacute"),
    "ę": (0xEA, "eogonek"), "ń": (0xF1, "nacute"), "ó": (0xF3, "oacute"),
}
SAME = {"–": 0x96, "„": 0x84, "”": 0x94, "©": 0xA9, "·": 0xB7}


def encode(text):
    out = bytearray()
    for ch in text:
        if ch in POLISH:
            out.append(POLISH[ch][0])
        elif ch in SAME:
            out.append(SAME[ch])
        elif ch in "()\\":
            out += b"\\" + ch.encode()
        elif " " <= ch <= "~":
            out += ch.encode()
        else:
            out += b"?"
    return bytes(out)


def char_width(ch, size, mono):
    if mono:
        return 0.6 * size
    narrow = "iljtfrI.,:;'!|() "
    wide = "mwMWOQGDHNU@%"
    if ch in narrow:
        return 0.30 * size
    if ch in wide:
        return 0.80 * size
    if ch.isupper() or ch.isdigit():
        return 0.64 * size
    return 0.53 * size


def wrap(text, size, width, mono=False):
    lines, line, used = [], "", 0.0
    for word in text.split():
        w = sum(char_width(c, size, mono) for c in word)
        space = char_width(" ", size, mono) if line else 0
        if line and used + space + w > width:
            lines.append(line)
            line, used = word, w
        else:
            line = line + " " + word if line else word
            used += space + w
    if line:
        lines.append(line)
    return lines


class Typesetter:
    def __init__(self):
        self.pages = []
        self.ops = None
        self.y = 0
        self.new_page()

    def new_page(self):
        self.ops = []
        self.pages.append(self.ops)
        self.y = PAGE_H - MARGIN
        number = len(self.pages)
        self.ops.append(b"BT /F1 8 Tf %d %d Td (%s) Tj ET" %
                        (PAGE_W // 2 - 4, MARGIN // 2, str(number).encode()))

    def line(self, text, font, size, indent=0, gap=1.35):
        if self.y - size * gap < MARGIN:
            self.new_page()
        self.y -= size * gap
        self.ops.append(b"BT /%s %.1f Tf %d %.1f Td (%s) Tj ET" %
                        (font.encode(), size, MARGIN + indent, self.y, encode(text)))

    def space(self, points):
        self.y -= points


def typeset(source):
    t = Typesetter()
    width = PAGE_W - 2 * MARGIN
    paragraph = []

    def flush():
        if paragraph:
            for l in wrap(" ".join(paragraph), BODY, width):
                t.line(l, "F1", BODY)
            t.space(5)
            paragraph.clear()

    for raw in source.splitlines():
        if raw.startswith("# "):
            flush()
            t.line(raw[2:].strip(), "F2", 20, gap=1.6)
            t.space(8)
        elif raw.startswith("## "):
            flush()
            t.space(6)
            t.line(raw[3:].strip(), "F2", 13, gap=1.5)
            t.space(2)
        elif raw.startswith("- "):
            flush()
            for i, l in enumerate(wrap(raw[2:], BODY, width - 16)):
                if i == 0:
                    t.line("·", "F1", BODY, indent=4)
                    t.y += BODY * 1.35
                t.line(l, "F1", BODY, indent=16)
        elif raw.startswith("    "):
            flush()
            t.line(raw[4:], "F3", SMALL, indent=16, gap=1.3)
        elif not raw.strip():
            flush()
        else:
            paragraph.append(raw.strip())
    flush()
    return t.pages


def write_pdf(pages, path):
    differences = b" ".join(b"%d /%s" % (code, name.encode())
                            for code, name in sorted(POLISH.values()))
    encoding = b"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [%s] >>" % differences
    objects = []  # bodies; object n is objects[n - 1]

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_id = add(None)
    enc = add(encoding)
    fonts = [add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding %d 0 R >>" % (name, enc))
             for name in (b"Helvetica", b"Helvetica-Bold", b"Courier")]
    resources = b"<< /Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >> >>" % tuple(fonts)
    kids = []
    for ops in pages:
        stream = b"\n".join(ops)
        content = add(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources %s "
                        b"/Contents %d 0 R >>" % (pages_id, PAGE_W, PAGE_H, resources, content)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id
    objects[pages_id - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    info = add(b"<< /Title (Kantemor - instrukcja u\\277ytkownika) /Producer (Kantemor) >>")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, catalog, info, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        source = f.read()
    write_pdf(typeset(source), sys.argv[2])


if __name__ == "__main__":
    main()
