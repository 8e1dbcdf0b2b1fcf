#!/usr/bin/python3
"""Draws the pictures of the splash and the about box as Windows bitmaps.

usage: make_pictures.py OUTPUT_FOLDER [NOTE_FOLDER]

hello.bmp (596 x 359, the splash), hello_close.bmp (14 x 14, its close
button) and about.bmp (596 x 87, the about box's banner) in OUTPUT_FOLDER;
pikton.bmp (16 x 16, the mark of an object with a note in the object list)
in NOTE_FOLDER when it is given. The note mark's corner colour is its
transparent colour.
"""
import os
import struct
import sys

# 5 x 7 capitals, one string of five columns' bits per row ("#" is ink).
FONT = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "C": [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"],
    "J": ["  ###", "    #", "    #", "    #", "    #", "#   #", " ### "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", " # # ", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    ".": ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    "-": ["     ", "     ", "     ", "#####", "     ", "     ", "     "],
    " ": ["     "] * 7,
}


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.rows = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def fill(self, left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.rows[y][x] = colour

    def gradient(self, top_colour, bottom_colour):
        for y in range(self.height):
            t = y / max(self.height - 1, 1)
            c = tuple(round(a + (b - a) * t) for a, b in zip(top_colour, bottom_colour))
            self.rows[y] = [c] * self.width

    def text(self, x, y, text, scale, colour, shadow=None):
        for glyph_x, ch in enumerate(text):
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit != "#":
                        continue
                    left = x + (glyph_x * 6 + col) * scale
                    top = y + row * scale
                    if shadow:
                        self.fill(left + 2, top + 2, left + scale + 2, top + scale + 2, shadow)
                    self.fill(left, top, left + scale, top + scale, colour)

    def centred_text(self, y, text, scale, colour, shadow=None):
        width = (len(text) * 6 - 1) * scale
        self.text((self.width - width) // 2, y, text, scale, colour, shadow)

    def save(self, path):
        stride = (self.width * 3 + 3) & ~3
        pixels = bytearray()
        for row in reversed(self.rows):
            line = bytearray()
            for r, g, b in row:
                line += bytes((b, g, r))
            line += b"\0" * (stride - len(line))
            pixels += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0,
                           len(pixels), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + pixels)


NAVY = (16, 38, 84)
DEEP = (4, 10, 28)
GOLD = (236, 176, 48)
WHITE = (255, 255, 255)
GREY = (150, 160, 180)


def splash():
    c = Canvas(596, 359, DEEP)
    c.gradient(NAVY, DEEP)
    # A plan's grid behind the name.
    for x in range(0, 596, 24):
        for y in range(0, 320):
            c.put(x, y, (30, 56, 110))
    for y in range(0, 320, 24):
        for x in range(0, 596):
            c.put(x, y, (30, 56, 110))
    c.centred_text(80, "KANTEMOR", 11, GOLD, shadow=(0, 0, 0))
    c.fill(60, 176, 536, 180, GOLD)
    c.centred_text(200, "VIVOVUVEVOWANIE DLA KOSZTORYSOWANIA", 2, WHITE)
    c.centred_text(236, "WERSJA 1.1", 2, GREY)
    c.fill(0, 330, 596, 359, (0, 0, 0))
    return c


def close_button():
    c = Canvas(14, 14, (60, 60, 60))
    c.fill(0, 0, 14, 1, GREY)
    c.fill(0, 13, 14, 14, GREY)
    c.fill(0, 0, 1, 14, GREY)
    c.fill(13, 0, 14, 14, GREY)
    for i in range(3, 11):
        c.put(i, i, WHITE)
        c.put(i + 1, i, WHITE)
        c.put(13 - i, i, WHITE)
        c.put(12 - i, i, WHITE)
    return c


def banner():
    c = Canvas(596, 87, DEEP)
    c.gradient(NAVY, DEEP)
    c.text(20, 16, "KANTEMOR", 6, GOLD, shadow=(0, 0, 0))
    c.text(300, 40, "DLA KOSZTORYSOWANIA", 2, WHITE)
    c.fill(0, 82, 596, 87, GOLD)
    return c


def note_mark():
    c = Canvas(16, 16, (255, 0, 255))
    c.fill(3, 1, 12, 15, WHITE)
    for y in range(1, 15):
        c.put(2, y, GREY)
        c.put(12, y, GREY)
    c.fill(2, 0, 13, 1, GREY)
    c.fill(2, 15, 13, 16, GREY)
    for y in (4, 7, 10):
        c.fill(4, y, 11, y + 1, NAVY)
    # the folded corner
    for i in range(4):
        c.fill(13 - i, 0, 13, 1 + 3 - i, (255, 0, 255))
        c.put(12 - i, 3 - i, GREY)
    return c


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    splash().save(os.path.join(out, "hello.bmp"))
    close_button().save(os.path.join(out, "hello_close.bmp"))
    banner().save(os.path.join(out, "about.bmp"))
    if len(sys.argv) == 3:
        os.makedirs(sys.argv[2], exist_ok=True)
        note_mark().save(os.path.join(sys.argv[2], "pikton.bmp"))


if __name__ == "__main__":
    main()
