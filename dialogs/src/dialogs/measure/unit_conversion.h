// Changing the unit of export items and groups: the units' multipliers from
// the catalogue table odl, the value converted by the power of the item's
// quantity kind, and every number of the formula by the power that the type
// code gives its position.
#pragma once

#include "dialogs/measure/quantity.h"

#include <kandlg/boundary.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kancatalog {
class Database;
}

namespace kandlg {

// One row of odl: a length unit and its size in metres.
struct unit_row {
    std::string name;  // as stored (code page 1250)
    double mul = 0.0;
};

// The units of odl in the order of their multipliers.
class unit_table {
public:
    unit_table() = default;
    explicit unit_table(std::vector<unit_row> rows) : rows_(std::move(rows)) {}
    const std::vector<unit_row>& rows() const { return rows_; }
    // The multiplier of a unit name, compared without surrounding blanks and
    // ignoring case (the last equal row counts); 0 for a unit not in the
    // table.
    double multiplier_of(std::string_view name) const;

private:
    std::vector<unit_row> rows_;
};

// The units of the catalogue ("SELECT * FROM odl ORDER BY mul"); a database
// error is thrown as kancatalog::DatabaseError. Built with the catalogue.
unit_table read_unit_table(kancatalog::Database& db);

// The unit without its power: a last "2" or "3" removed ("m2" -> "m").
std::string unit_without_power(std::string_view unit);

// Every number of the formula multiplied by factor and printed with the
// decimals by format_value; "@" marks dropped, and the number after a mark
// kept as read. A number is a run of digits with "." or "," as its decimal
// point and an optional exponent; digits inside a name ("h1", "a[2]") are
// part of the name and stay. Nothing for a factor of 0 or a result that is
// not finite (the caller keeps its text).
std::optional<std::string> scale_formula_numbers(std::string_view formula, double factor,
                                                 int decimals);
// The same with factor raised to the power the entries give each number's
// position; marked numbers are scaled too and a power of 0 keeps the number
// as read (printed anew).
std::optional<std::string> scale_formula_by_powers(std::string_view formula, double factor,
                                                   int decimals,
                                                   const std::vector<number_power_entry>& entries);

// The plug-in's text allocator and its release, through which every text of
// its records is replaced.
struct text_heap {
    alloc_text_fn alloc = nullptr;
    free_text_fn release = nullptr;
};

// The formula evaluated on its own ("@" marks dropped, where-clause
// rewritten, only pi defined); false when it does not evaluate, an empty
// formula included.
bool evaluate_formula(const std::string& text, double& value);
// The kind of an item's quantity: its type code's, but a notebook item's
// ("NTK") is the kind its own unit names.
int quantity_kind_of_item(const object_record* item);
// A formula converted by factor (the length of the old unit in the new one)
// for a quantity of the kind. Each number takes the power the type code
// gives its place (number_powers_of_type, at most the kind's), a constant
// marked "@" none, whatever its place; the marks stay, so that a further
// change keeps the constants too. A formula whose numbers that reading
// does not fit (it does not give the converted quantity: a formula the
// measurement did not write, such as a sum of areas or an unmarked circle)
// becomes the whole formula times factor to the kind's power, "(f)*@k^@n",
// its where-clause kept after it.
std::optional<std::string> convert_formula(const std::string& formula, const std::string& type_code,
                                           double factor, int kind);
// Where the word "gdzie" (any letter case) that opens a formula's
// where-clause starts; npos when the formula has none.
std::size_t where_word(const std::string& text);

// Converts an item's value and formula from the unit of multiplier a to the
// one of b, in place; the texts are replaced through heap. Nothing for no
// item, a or b of 0, a equal to b, or a count. False when nothing changed.
bool rescale_item_to_unit(object_record* item, double a, double b, const text_heap& heap);
// Converts a group's summed value (by the power its unit ends with; "szt."
// is a count) and every member as rescale_item_to_unit.
bool convert_group_unit(object_group* group, double a, double b, const text_heap& heap);
// Converts an item to a named unit of the table: 0 converted, -1 when the
// item has no unit, either unit is not in the table, or their multipliers
// are equal. The unit text itself is the caller's to change.
int convert_item_unit(object_record* item, std::string_view new_unit, const unit_table& units,
                      const text_heap& heap);

// ---- The unit changes of the export grid --------------------------------

// The entries of the in-grid unit list of a kind: every unit of the table,
// trailing blanks removed, followed by "2" for areas and "3" for volumes.
std::vector<std::string> unit_list_entries(const unit_table& units, int kind);
// The entries of the picker behind "change all units": every unit without
// surrounding blanks and without a power.
std::vector<std::string> picker_entries(const unit_table& units);
// The kind a group's unit stands for: "szt." a count, a last "2" an area,
// "3" a volume, anything else a length.
int kind_of_unit(std::string_view unit);

// A unit picked from the in-grid list for an item: the item is converted
// from its old unit to the new one (both without their power; nothing when
// either is missing from the table or they are equal), and its unit becomes
// the picked text in any case.
void pick_item_unit(object_record* item, const std::string& picked, const unit_table& units,
                    const text_heap& heap);
// The same for a group: its summed value and members are converted, the
// group's unit (a text of the library's heap) and every member's unit (the
// plug-in's) become the picked text.
void pick_group_unit(object_group* group, const std::string& picked, const unit_table& units,
                     const text_heap& heap);
// "Change all units": every item of the list that converts to the picked
// unit gets it, followed by the power its old unit ended with ("0" to "3");
// items that do not convert keep their unit. Then every group whose unit
// differs from its first member's takes a copy of that member's unit.
void apply_unit_to_all(object_record* items, object_group* groups, const std::string& picked,
                       const unit_table& units, const text_heap& heap);

} // namespace kandlg
