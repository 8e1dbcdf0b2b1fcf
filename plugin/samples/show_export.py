#!/usr/bin/python3
"""Prints what the demo's take-off export wrote: the take-off text file
(code page 1250) as it stands, and the workbook's sheet read with xlrd.

usage: show_export.py TAKE_OFF.tvx WORKBOOK.xls
"""
import sys

import xlrd


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tvx, xls = sys.argv[1], sys.argv[2]
    print(f"-- {tvx}")
    with open(tvx, "rb") as f:
        sys.stdout.write(f.read().decode("cp1250").replace("\r\n", "\n"))
    book = xlrd.open_workbook(xls)
    sheet = book.sheet_by_index(0)
    print(f"-- {xls}: sheet {sheet.name!r}, {sheet.nrows} rows")
    for r in range(sheet.nrows):
        cells = [sheet.cell_value(r, c) for c in range(sheet.ncols)]
        print("\t".join(f"{v:g}" if isinstance(v, float) else str(v) for v in cells).rstrip())


if __name__ == "__main__":
    main()
