"""Prints what xlrd reads from a workbook: the sheet count, each sheet's name,
then one line per non-empty cell: row, column, T (text) or N (number) and the
value (numbers with repr), tab-separated, UTF-8. Exit status 2 when xlrd
refuses the file."""
import sys

import xlrd


def main(path):
    try:
        book = xlrd.open_workbook(path)
    except Exception as e:  # the test shows why
        print("error\t%s" % e)
        return 2
    print("sheets\t%d" % book.nsheets)
    for sheet in book.sheets():
        print("sheet\t%s" % sheet.name)
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    print("%d\t%d\tT\t%s" % (r, c, cell.value.replace("\n", "\\n")))
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    print("%d\t%d\tN\t%r" % (r, c, cell.value))
    return 0


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    sys.exit(main(sys.argv[1]))
