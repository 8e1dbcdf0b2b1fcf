/*
 * Converts export items and groups from one length unit to another, using the multipliers of a
 * unit_table (read from the catalogue's odl table when that header is available). An item's
 * quantity kind (length, area, volume) comes from its type code or, for a notebook item, from its
 * unit. The value is scaled by the factor to the kind's power. Each formula number is scaled by
 * the power its position gets, and the result is checked by evaluating both formulas; when it does
 * not match, the whole formula is wrapped instead. Item texts are replaced through the plug-in's
 * text_heap, while group units live on the library heap. The grid's pick and "change all" actions
 * build on these conversions.
 */
#include "dialogs/measure/unit_conversion.h"

#include "heap.h"

#include <formula/agree.h>
#include <formula/rescale.h>
#include <kanforms/controls.h>
#include <winport/numbers.h>

#if __has_include(<kancatalog/database.h>)
#include <kancatalog/database.h>
// Defined only when the catalogue header exists; read_unit_table is compiled only then.
#define KANDLG_UNITS_FROM_CATALOGUE 1
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kandlg {

namespace {

std::string_view trimmed(std::string_view text)
{
    // Only spaces and tabs count as blanks here.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool code_is_ntk(const char* code)
{
    return code && kanforms::compare_text(code, "NTK") == 0;
}

// Replaces a text of a plug-in record through its allocator; false (and
// the old text kept) when the allocator gives nothing.
bool replace_text(char*& slot, const std::string& text, const text_heap& heap)
{
    // The size check keeps the int length passed to alloc from overflowing.
    if (!heap.alloc || text.size() + 1 > static_cast<std::size_t>(INT32_MAX))
        return false;
    char* fresh = heap.alloc(static_cast<int>(text.size() + 1));
    if (!fresh)
        return false;
    // The new text is copied, terminator included, before the old one is released. A failed
    // allocation returns before slot is touched, so the record keeps a valid text.
    std::memcpy(fresh, text.c_str(), text.size() + 1);
    if (heap.release && slot)
        heap.release(slot);
    slot = fresh;
    return true;
}

} // namespace

double unit_table::multiplier_of(std::string_view name) const
{
    std::string wanted(trimmed(name));
    double mul = 0.0;
    // There is no break, so when several rows match, the last one wins; 0 means the unit is not in
    // the table, and callers treat that as "cannot convert".
    for (const unit_row& row : rows_)
        if (kanforms::compare_text(std::string(trimmed(row.name)), wanted) == 0)
            mul = row.mul;
    return mul;
}

#ifdef KANDLG_UNITS_FROM_CATALOGUE
unit_table read_unit_table(kancatalog::Database& db)
{
    kancatalog::Statement units(db, "SELECT * FROM odl ORDER BY mul");
    units.execute();
    std::vector<unit_row> rows;
    while (units.fetch()) {
        // Rows with a null name or multiplier are skipped rather than stored with 0.
        if (units.is_null("jednostka") || units.is_null("mul"))
            continue;
        rows.push_back({units.as_text("jednostka"), units.as_double("mul")});
    }
    return unit_table(std::move(rows));
}
#endif

std::string unit_without_power(std::string_view unit)
{
    // Only one trailing digit is removed: "m2" gives "m" and "m3" gives "m", but "m22" gives "m2".
    if (!unit.empty() && (unit.back() == '2' || unit.back() == '3'))
        unit.remove_suffix(1);
    return std::string(unit);
}

std::optional<std::string> scale_formula_numbers(std::string_view formula, double factor,
                                                 int decimals)
{
    return formula::rescale_formula(formula, factor, decimals);
}

namespace {

// The power of each of count numbers that the entries give their places.
std::vector<int> powers_by_place(std::size_t count, const std::vector<number_power_entry>& entries)
{
    // A position-0 entry sets the default power for every number; if several exist, the last one
    // wins. Positive and negative positions then override single places, and places beyond count
    // are ignored. Example: count 3 with entries {1,0} and {0,-1} gives powers 1, 1, 0.
    int every = 0;
    for (const number_power_entry& e : entries)
        if (e.position == 0)
            every = e.power;
    std::vector<int> powers(count, every);
    const long long n = static_cast<long long>(count);
    for (const number_power_entry& e : entries) {
        if (e.position > 0 && e.position <= n)
            powers[static_cast<std::size_t>(e.position - 1)] = e.power;
        else if (e.position < 0 && -static_cast<long long>(e.position) <= n)
            powers[static_cast<std::size_t>(n + e.position)] = e.power;
    }
    return powers;
}

} // namespace

std::optional<std::string> scale_formula_by_powers(std::string_view formula, double factor,
                                                   int decimals,
                                                   const std::vector<number_power_entry>& entries)
{
    // A zero or non-finite factor could not be undone or printed, so the caller keeps its text.
    if (factor == 0.0 || !std::isfinite(factor))
        return std::nullopt;
    const std::vector<int> powers = powers_by_place(formula::numbers_of_formula(formula).size(), entries);
    return formula::rescale_numbers(formula, decimals,
                                    [&](const formula::formula_number& n, std::size_t k, std::size_t) {
                                        // A power of 0 returns the value as read, so that number
                                        // is only reprinted.
                                        return powers[k] == 0 ? n.value : n.value * std::pow(factor, powers[k]);
                                    });
}

bool evaluate_formula(const std::string& text, double& value)
{
    // A blank or empty text never evaluates.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return false;
    // The "@" marks only tell a unit change which numbers are constants.
    if (text.find('@') == std::string::npos)
        return formula::evaluate_alone(text, interp_settings::dialog_library, value);
    std::string unmarked = text;
    unmarked.erase(std::remove(unmarked.begin(), unmarked.end(), '@'), unmarked.end());
    return formula::evaluate_alone(unmarked, interp_settings::dialog_library, value);
}

int quantity_kind_of_item(const object_record* item)
{
    // No item counts as a count, so rescale_item_to_unit leaves it alone.
    if (!item)
        return kind_count;
    if (code_is_ntk(item->type_code))
        return item->unit ? kind_of_unit(item->unit) : kind_length;
    return quantity_kind_of_type(item->type_code);
}

std::size_t where_word(const std::string& text)
{
    // Bytes from 0x80 up count as name characters, so "gdzie" inside a longer name is not matched.
    auto in_name = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
               u >= 0x80;
    };
    for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
        if (!std::equal(text.begin() + static_cast<std::ptrdiff_t>(at),
                        text.begin() + static_cast<std::ptrdiff_t>(at + 5), "gdzie",
                        [](char a, char b) { return (a | 0x20) == b; }))
            continue;
        if ((at == 0 || !in_name(text[at - 1])) && (at + 5 == text.size() || !in_name(text[at + 5])))
            return at;
    }
    return std::string::npos;
}

std::optional<std::string> convert_formula(const std::string& formula, const std::string& type_code,
                                           double factor, int kind)
{
    if (factor == 0.0 || !std::isfinite(factor))
        return std::nullopt;
    std::vector<number_power_entry> entries = number_powers_of_type(type_code, formula);
    for (number_power_entry& e : entries)
        e.power = std::min(e.power, kind);
    const std::vector<int> powers = powers_by_place(formula::numbers_of_formula(formula).size(), entries);
    const std::optional<std::string> reading = formula::rescale_numbers(
        formula, 10,
        [&](const formula::formula_number& n, std::size_t k, std::size_t) {
            // A number marked "@" is a constant and keeps its value whatever its place.
            return n.marked || powers[k] == 0 ? n.value : n.value * std::pow(factor, powers[k]);
        },
        true);
    const double scale = std::pow(factor, kind);
    double before = 0, after = 0;
    // The position reading is accepted only if the new formula gives the old value times
    // factor^kind, within a relative error of 1e-9 (or absolute, when the expected value is below
    // 1). Example: 2*3 in m² to cm² (factor 100) gives 200*300 = 60000 = 6 × 10000. If either
    // formula fails to evaluate, the wrapped form is used.
    if (reading && evaluate_formula(formula, before) && evaluate_formula(*reading, after) &&
        std::fabs(after - before * scale) <= 1e-9 * std::max(1.0, std::fabs(before * scale)))
        return reading;
    // The whole formula times the factor to the kind's power, the factor
    // and its power marked as constants; a where-clause stays last.
    std::string k = winport::format_fixed(factor, 10);
    // Trailing zeros and then a bare point are removed: 100.0000000000 becomes "100" and
    // 0.0100000000 becomes "0.01".
    while (k.size() > 1 && k.back() == '0')
        k.pop_back();
    if (!k.empty() && k.back() == '.')
        k.pop_back();
    const std::size_t where = where_word(formula);
    std::string expression = formula.substr(0, where), clause;
    if (where != std::string::npos) {
        clause = " " + formula.substr(where);
        while (!expression.empty() && (expression.back() == ' ' || expression.back() == '\t'))
            expression.pop_back();
    }
    // Example: "a*b gdzie a=2" with factor 100 and kind 2 gives "(a*b)*@100^@2 gdzie a=2"; a
    // length gets no power.
    std::string wrapped = "(" + expression + ")*@" + k;
    if (kind > 1)
        wrapped += "^@" + std::to_string(kind);
    return wrapped + clause;
}

bool rescale_item_to_unit(object_record* item, double a, double b, const text_heap& heap)
{
    if (!item || a == 0.0 || b == 0.0 || a == b)
        return false;
    const int kind = quantity_kind_of_item(item);
    if (kind == kind_count)
        return false;
    // a and b are the old and new units' sizes in metres, so going from m (1) to cm (0.01) gives a
    // factor of 100, and an area value of 2.5 becomes 25000.
    const double factor = a / b;
    std::optional<std::string> value, formula;
    if (item->value)
        value = scale_formula_numbers(item->value, std::pow(factor, kind), 10);
    if (item->formula)
        formula = convert_formula(item->formula, item->type_code, factor, kind);
    // Both texts are converted before either is written, so a failure leaves the value and formula
    // consistent with the old unit.
    if ((item->value && !value) || (item->formula && !formula))
        return false;
    bool changed = false;
    if (value)
        changed = replace_text(item->value, *value, heap) || changed;
    if (formula)
        changed = replace_text(item->formula, *formula, heap) || changed;
    return changed;
}

bool convert_group_unit(object_group* group, double a, double b, const text_heap& heap)
{
    if (!group || a == 0.0 || b == 0.0 || a == b)
        return false;
    std::string unit = group->unit ? group->unit : "";
    if (kanforms::compare_text(unit, "szt.") == 0)
        return false;
    int kind = kind_length;
    if (!unit.empty() && unit.back() == '2')
        kind = kind_area;
    else if (!unit.empty() && unit.back() == '3')
        kind = kind_volume;
    // Dividing by b^kind / a^kind is multiplying by (a/b)^kind; a non-finite result keeps the old
    // sum.
    double summed = group->value / (std::pow(b, kind) / std::pow(a, kind));
    if (std::isfinite(summed))
        group->value = summed;
    // Members are converted whether or not each succeeds, and the group reports true regardless.
    for (object_group_member* m = group->members; m; m = m->next)
        rescale_item_to_unit(m->item, a, b, heap);
    return true;
}

int convert_item_unit(object_record* item, std::string_view new_unit, const unit_table& units,
                      const text_heap& heap)
{
    if (!item || !item->unit || !*item->unit)
        return -1;
    // The item's power is removed before the lookup, but new_unit is looked up as given.
    double a = units.multiplier_of(unit_without_power(item->unit));
    double b = units.multiplier_of(new_unit);
    if (a == 0.0 || b == 0.0 || a == b)
        return -1;
    return rescale_item_to_unit(item, a, b, heap) ? 0 : -1;
}

std::vector<std::string> unit_list_entries(const unit_table& units, int kind)
{
    std::vector<std::string> entries;
    for (const unit_row& row : units.rows()) {
        std::string name = row.name;
        // Only trailing blanks are removed here, while picker_entries trims both ends.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (kind == kind_area)
            name += "2";
        else if (kind == kind_volume)
            name += "3";
        entries.push_back(name);
    }
    return entries;
}

std::vector<std::string> picker_entries(const unit_table& units)
{
    std::vector<std::string> entries;
    for (const unit_row& row : units.rows())
        entries.emplace_back(trimmed(row.name));
    return entries;
}

int kind_of_unit(std::string_view unit)
{
    if (kanforms::compare_text(std::string(unit), "szt.") == 0)
        return kind_count;
    if (!unit.empty() && unit.back() == '2')
        return kind_area;
    if (!unit.empty() && unit.back() == '3')
        return kind_volume;
    return kind_length;
}

void pick_item_unit(object_record* item, const std::string& picked, const unit_table& units,
                    const text_heap& heap)
{
    if (!item)
        return;
    double a = units.multiplier_of(unit_without_power(item->unit ? item->unit : ""));
    double b = units.multiplier_of(unit_without_power(picked));
    // A unit that was not converted keeps its name: the numbers must stay
    // what the unit says.
    if (a == b || rescale_item_to_unit(item, a, b, heap))
        replace_text(item->unit, picked, heap);
}

void pick_group_unit(object_group* group, const std::string& picked, const unit_table& units,
                     const text_heap& heap)
{
    if (!group)
        return;
    double a = units.multiplier_of(unit_without_power(group->unit ? group->unit : ""));
    double b = units.multiplier_of(unit_without_power(picked));
    if (a != b && !convert_group_unit(group, a, b, heap))
        return;
    // The group unit is copied on the library heap before the old one is freed; member units go
    // through the plug-in's allocator.
    char* copy = heap::copy_text(picked.c_str());
    heap::release(group->unit);
    group->unit = copy;
    for (object_group_member* m = group->members; m; m = m->next)
        if (m->item)
            replace_text(m->item->unit, picked, heap);
}

void apply_unit_to_all(object_record* items, object_group* groups, const std::string& picked,
                       const unit_table& units, const text_heap& heap)
{
    for (object_record* item = items; item; item = item->next) {
        std::string old_unit = item->unit ? item->unit : "";
        if (convert_item_unit(item, picked, units, heap) != 0)
            continue;
        std::string unit = picked;
        // The old unit's last digit is carried over, so "m2" with "cm" picked becomes "cm2"; items
        // whose conversion fails, or whose multipliers are equal, are skipped.
        if (!old_unit.empty() && old_unit.back() >= '0' && old_unit.back() <= '3')
            unit += old_unit.back();
        replace_text(item->unit, unit, heap);
    }
    for (object_group* group = groups; group; group = group->next) {
        if (!group->members || !group->members->item || !group->members->item->unit)
            continue;
        const char* first = group->members->item->unit;
        // A group whose unit already equals its first member's unit exactly is left untouched,
        // avoiding a needless copy.
        if (group->unit && std::strcmp(group->unit, first) == 0)
            continue;
        char* copy = heap::copy_text(first);
        heap::release(group->unit);
        group->unit = copy;
    }
}

} // namespace kandlg
