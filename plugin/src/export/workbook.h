// The workbook export: the export dialog's items (or its groups) written as
// one sheet: the drawing's name, a header row, one row per exported item or
// group with a row per exported additional parameter, then the comments.
#pragma once

#include "export/biff8.h"

#include "kandlg/boundary.h"

namespace kanplug {

constexpr int kWorkbookFirstDataRow = 3;

// The callback handed to ex_adv. list is an object_group* when the options'
// grouping mode is not 0 (null: no group was formed), else the flat
// object_record* list. 0 saved, -1 not saved (or no options).
int write_workbook(void* list, const char* file_name, export_options* options,
                   combine_group_formula_fn combine, free_formula_text_fn free_formula,
                   text_table comments);

// Row 2: "L. p." and the header of every column that is not hidden. -1
// without sheet or options.
int write_workbook_header(biff8::workbook* sheet, const export_options* options);
// Each pair's comment in column 0, one row each from first_row on. -1
// without table or sheet, or for a negative row.
int write_comment_rows(const text_table comments, int first_row, biff8::workbook* sheet);

} // namespace kanplug
