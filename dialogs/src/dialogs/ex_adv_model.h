// What the export dialog works on without its form: the plug-in's item list,
// the groups formed from it, the export options, and the formulas and files
// made from them.
#pragma once

#include "dialogs/unit_conversion.h"

#include <kandlg/boundary.h>

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

class VL_simp_interpret;

namespace kandlg {

// Texts compared as the export compares them: both present and equal
// ignoring case, or both absent.
bool same_text(const char* a, const char* b);
// The type code (or unit) equals code ignoring case.
bool code_is(const char* text, const char* code);

// Name, description, formula, value and unit pairwise equal (same_text).
bool records_have_same_texts(const object_record* a, const object_record* b);

// The state of one export dialog that the grouping and the writers share.
struct export_state {
    object_record** list = nullptr;  // the caller's list head
    text_table comments = nullptr;
    text_heap heap;
    export_options* options = nullptr;
    int opening_decimals = 0;
    object_group* groups = nullptr;  // the dialog's group list
    write_workbook_fn write_workbook = nullptr;
    VL_simp_interpret* interpreter = nullptr;

    object_record* items() const { return list ? *list : nullptr; }
    int grouping_mode() const { return options ? options->grouping_mode : 0; }
};

// ---- Grouping -------------------------------------------------------------

// Frees every group with its texts and reference lists; the list is empty
// afterwards. The records referred to stay.
void free_groups(export_state& state);
void free_member_refs(object_group_member* first);
void free_child_refs(object_group_child* first);
// Rebuilds the groups for the options' grouping mode (none in mode 0, one
// per item in mode 4, the ticked items placed otherwise).
void build_groups(export_state& state);
void build_single_item_groups(export_state& state);
void place_item_in_groups(export_state& state, object_record* item);
void add_item_to_group(export_state& state, object_group* group, object_record* item, bool join);
void add_children_to_group(object_group* group, object_record* first_child);
// Free grouping: merges other into target and frees other.
object_group* merge_groups(export_state& state, object_group* target, object_group* other);
void merge_group_children(object_group* target, object_group* other);
// "Grupuj": the marked groups of the first marked group's unit merge into it.
void merge_marked_groups(export_state& state);
int group_count(const object_group* groups);
int child_ref_count(const object_group* group);

// ---- Formulas -------------------------------------------------------------

// Texts in the library's heap, released with free_formula_text.
char* sum_member_formulas(const std::vector<std::string>& terms, int decimals);
char* combine_group_formula_text(const object_group_member* members, int decimals);
void release_formula_text(char* text) noexcept;

bool formula_uses_name(const object_record* items, const char* name, bool all);
bool group_formula_uses_name(const object_group* groups, const char* name, bool all);

// The formula rescaled with factor 1 and decimals: the text, or the formula
// as it was when it cannot be rescaled (a number that prints as nothing).
std::string reprinted(std::string_view formula, int decimals);
// Evaluates text with the state's interpreter (unchanged, no where-clause
// rewrite); false when it does not evaluate.
bool evaluate(export_state& state, const std::string& text, double& value);
// The where-clause rewritten, then evaluated.
bool evaluate_with_where(export_state& state, const std::string& text, double& value);

// ---- Writers ----------------------------------------------------------------

// Shown when the take-off file cannot be created (the caller's message box).
using writer_notice = std::function<void()>;

// The take-off text file; 0 written, -1 not created, -2 no name, -3 empty
// name; with groups the grouped file (-4 no groups). file_name is a path in
// code page 1250. now is the moment written on line 8.
int write_takeoff_file(export_state& state, const char* file_name, std::time_t now,
                       const writer_notice& cannot_create);
int write_takeoff_file_grouped(export_state& state, const char* file_name, std::time_t now,
                               const writer_notice& cannot_create);
// The workbook through the plug-in's writer: its result, -2 no name, -3
// empty name, -4 no writer.
int export_workbook(export_state& state, const char* file_name);

// ---- Stored defaults ------------------------------------------------------

inline constexpr const char* defaults_section = "EX_ADV_DEF_CFG";
// The fifteen keys in the file's order; false when the file cannot be written.
bool write_default_options(const std::string& ini_path, const export_options& options);
// Reads the keys that exist; false when there is no file to read.
bool read_default_options(const std::string& ini_path, export_options& options);
// The built-in standard: every column written and shown, no grouping, the
// take-off file, ticked items only, parameters and notebook items written.
void load_standard_options(export_options& options);

} // namespace kandlg
