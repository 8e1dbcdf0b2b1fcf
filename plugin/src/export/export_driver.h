// The take-off export: the item list of the active list and the drawing's
// export options handed to the dialog library's export dialog, which writes
// the take-off file itself and the workbook through write_workbook; on
// "apply" the options and the user's ticks go back into the drawing.
#pragma once

#include "spine/command_row.h"

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <string>
#include <vector>

namespace kanplug {

constexpr int kExportOptionFlags = 14;

// The fourteen flags of the record in their order (col0 ... shj).
std::uint8_t* export_option_flag(export_options& options, int index);

// Defaults, the drawing name (DWGNAME, from alloc_text: free it with
// release_export_options), the format flags and what "pm_jednostka" holds
// (40 scale, 93 flag bits, 94 grouping). -1 for null, else 0.
int load_export_options(export_options* options);
void release_export_options(export_options& options);
// Groups 93 (flag bits) and 94 (grouping mode) of "pm_jednostka", the record
// made when the drawing has none. -1 for null or a drawing that refuses it.
int store_export_options(const export_options* options);

// An absent group equals a null or empty text; a present one the same
// characters, case counting.
bool rb_text_equals(const resbuf* group, const char* text);

// The per-column ticks of the child items go to the flags of the
// measurements' note entries of the same kind.
void write_back_note_flags(const object_record* list);
// Each measurement's ticked mark becomes the tick word of its note; each
// notebook item's flags go to group 90 of the notebook entries equal to it.
void write_back_checks(const object_record* list);

// The drawing's list names as boundary texts, with the table the dialogs take
// (NULL-terminated) and the entry of the active list, or none; load() reads
// them afresh, as after a list switch.
struct list_name_table {
    std::vector<std::string> texts;
    std::vector<char*> table;
    char* current = nullptr;

    void load();
};

int export_command();
int export_command_row(const command_row& row);

} // namespace kanplug
