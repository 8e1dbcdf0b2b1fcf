// What the export dialog works on without its form: the plug-in's item list,
// the groups formed from it, the export options, and the formulas and files
// made from them.
#pragma once

#include "dialogs/measure/unit_conversion.h"
#include "pointer_table.h"

#include <kandlg/boundary.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kandlg {

// Texts compared as the export compares them: both present and equal
// ignoring case, or both absent.
bool same_text(const char* a, const char* b);
// The type code (or unit) equals code ignoring case.
bool code_is(const char* text, const char* code);

// Name, description, formula, value and unit pairwise equal (same_text).
bool records_have_same_texts(const object_record* a, const object_record* b);

class group_formulas;

// The state of one export dialog that the grouping and the writers share.
struct export_state {
    object_record** list = nullptr;  // the caller's list head
    text_table comments = nullptr;
    text_heap heap;
    export_options* options = nullptr;
    int opening_decimals = 0;
    object_group* groups = nullptr;  // the dialog's group list
    write_workbook_fn write_workbook = nullptr;
    // What the grid and the writers made of the groups' members, kept for
    // the next of them (made when first asked for; see group_formulas).
    std::shared_ptr<group_formulas> formulas;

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

// The formula rescaled with factor 1 and decimals: the text, or the formula
// as it was when it cannot be rescaled (a number that prints as nothing).
std::string reprinted(std::string_view formula, int decimals);
// The formula evaluated on its own (where-clause rewritten, only pi
// defined); false when it does not evaluate, an empty formula included.
bool evaluate_with_where(const std::string& text, double& value);

// What a measurement measured: its formula evaluated with the numbers as
// stored (never rounded to the export's decimals), or, when it does not
// evaluate, its value text read as a number; nothing when neither gives one.
std::optional<double> measured_value(const object_record* item);
// The sum of the members' measured values; nothing when none has one.
std::optional<double> members_value(const object_group* group);

// The formula and value texts an item or a group is written with: the
// value is the measured value rounded to the decimals, and the formula's
// numbers are printed with as many decimals (from the given ones up to ten)
// as it takes for the formula to evaluate to that rounded value.
struct written_texts {
    std::optional<std::string> formula;
    std::optional<std::string> value;
    // The measured value the texts were made from, when there is one.
    std::optional<double> measured;
};
written_texts item_texts(const object_record* item, int decimals, bool rewrite_where);

// A group's members' summed value, combined formula and written texts, made
// once for the members as they are and given again while every member's
// formula and value text are still the same: a change of a member, of the
// members or of the decimals gives them anew, so nothing given can be out
// of date. The value is members_value's and the combined formula
// combine_group_formula_text's; the written texts are made as item_texts
// makes an item's, from the summed value (or the value given, what the
// members sum to already). A text given stays valid until the next question.
class group_formulas {
public:
    // Room made for as many groups at once.
    explicit group_formulas(int groups = 0);
    std::optional<double> members_value(const object_group* group);
    const std::string& combined(const object_group_member* members, int decimals);
    written_texts texts(const object_group* group, int decimals, std::optional<double> value = std::nullopt);

private:
    // The written texts of one number of decimals and value: the value text
    // is printed again, the formula is the combined text of the decimals
    // that agreed.
    struct made_texts {
        int decimals = 0;
        double value = 0;
        int agreed = 0;
    };
    struct entry {
        const object_group_member* members = nullptr;
        // Each member's formula and value text, each ended by a zero.
        std::string inputs;
        bool valued = false;
        std::optional<double> value;
        // Most groups are asked for one number of decimals: the first kept
        // here, any others after it.
        int first_decimals = 0;
        bool has_first = false;
        std::string first_combined;
        std::vector<std::pair<int, std::string>> more_combined;
        std::optional<made_texts> texts;
        std::vector<made_texts> more_texts;
    };
    // The entry of the members as they are now (made anew when they differ
    // from what it was made of).
    entry& of(const object_group_member* members);
    std::optional<double> value_in(entry& e, const object_group* group);
    const std::string& combined_in(entry& e, const object_group_member* members, int decimals);
    written_texts texts_of(entry& e, const made_texts& made);
    // In the order first asked for, which is the order the grid and the
    // writers walk the groups in: the entry after the last one given is
    // tried before the index.
    std::vector<entry> entries_;
    std::size_t last_ = 0;
    pointer_table index_;
    // A group without members: nothing to tell apart.
    entry no_members_;
};

// The state's group_formulas, made when first asked for.
group_formulas& formulas_of(export_state& state);
// Whether a ticked group's combined formula, or a parameter of its
// members, names the variable (all: every group, ticked or not).
bool group_formula_uses_name(group_formulas& formulas, const object_group* groups, const char* name, bool all);

// ---- Writers ----------------------------------------------------------------

// A text as a field of the take-off file holds it: CR, LF and TAB become a
// blank and "|" a "/", so that every line keeps its fixed number of fields
// whatever a drawing holds.
std::string field_text(const char* text);
// A group is written when it is ticked (or every item is written) and, with
// notebook items left out, when it holds more than notebook items.
bool group_is_written(const object_group* group, const export_options& options);

// Shown when the take-off file cannot be created (the caller's message box),
// with the system's error (an errno value).
using writer_notice = std::function<void(int error)>;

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
