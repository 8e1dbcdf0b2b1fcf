/*
 * Gathers the drawing's measurement block references into rows for the object manager dialog, runs
 * the dialog through a runner that is set from outside, and carries the rows' edits back into the
 * drawing. collect_rows selects the blocks. Each block reference then passes through read_row
 * (attribute texts by tag), read_row_notes (note parameters) and prepare_row_values (scaled
 * formula, recomputed value and unit). merge_block_copies then folds rows of the same block name
 * into one row. A row owns a selection set while set_mark is nonzero; otherwise entities holds a
 * single entity name, and the copy and move operations keep that ownership. apply_rows writes
 * changed rows back through apply_row, the note moves and write_row_notes.
 */
#include "managers/objmgr_backend.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/formula_numbers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "export/object_records.h"

#include "formula/interpret.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>

namespace kanplug {

namespace {

// The order fixes the text index used by objmgr_row::text and attribute_tag_index: 0 is att_nazwa
// and 7 is att_wartosc. Tags outside the table give -1 and are skipped on read and write.
constexpr const wchar_t* kTagsInOrder[8] = {L"att_nazwa", L"att_opis", L"att_wartosc_wysw", L"att_profil",
                                            L"att_typ",   L"att_wzor", L"att_list",         L"att_wartosc"};
// Attributes apply_row writes: name, description, profile, type code, list.
constexpr int kWrittenTexts[] = {0, 1, 3, 4, 6};

// Set by set_objmgr_dialog; while it is null, object_manager_command prints a message instead of
// opening anything.
objmgr_dialog_runner g_dialog = nullptr;

// An absent group and a group with no string both give an empty text, so callers cannot tell them
// apart from an empty attribute.
std::wstring text_group(const resbuf* data, int code)
{
    const resbuf* g = find_dxf_group(data, code);
    return g && g->resval.rstring ? std::wstring(g->resval.rstring) : std::wstring();
}

// The type code "W" in any case marks a counted row: 0 decimals in row_decimals and in a merged
// sum.
bool is_counted(const std::wstring& type_code) { return winport::wide_iequals(type_code, L"W"); }

// A factor of 1.0 only rounds the numbers to the given decimals; when rescale_formula gives
// nothing, the text is kept unchanged.
std::wstring normalised(const std::wstring& text, int decimals)
{
    auto n = rescale_formula(text, 1.0, decimals);
    return n ? *n : text;
}

// Precision 14 gives 10 and -1 gives 0; a row of type "w" gives 0 whatever the precision.
int row_decimals(const objmgr_row& row, const units_record& units)
{
    return is_counted(row.type_code) ? 0 : std::clamp<int>(units.precision, 0, 10);
}

} // namespace

// ---- Rows -------------------------------------------------------------------------

objmgr_row::objmgr_row(const objmgr_row& other) { *this = other; }

// Delegates to move assignment, so the set name passes over without a new set being built.
objmgr_row::objmgr_row(objmgr_row&& other) noexcept { *this = std::move(other); }

// The own set is released first; copy_set_from then builds a separate set of the same entities, so
// each row frees only its own set.
objmgr_row& objmgr_row::operator=(const objmgr_row& other)
{
    if (this != &other) {
        release_set();
        take_fields(other);
        copy_set_from(other);
    }
    return *this;
}

// The set name is cleared in the source and its mark zeroed, so only this row frees the set.
objmgr_row& objmgr_row::operator=(objmgr_row&& other) noexcept
{
    if (this != &other) {
        release_set();
        ads_name_set(other.entities, entities);
        set_mark = other.set_mark;
        ads_name_clear(other.entities);
        other.set_mark = 0;
        take_fields(std::move(other));
    }
    return *this;
}

// Every field but the entities and the set mark, copied or moved.
template <class Row>
void objmgr_row::take_fields(Row&& other)
{
    // Forwarding the object before member access copies from an lvalue and moves from an rvalue;
    // the flags are plain values and are always copied.
    name = std::forward<Row>(other).name;
    description = std::forward<Row>(other).description;
    displayed_value = std::forward<Row>(other).displayed_value;
    profile = std::forward<Row>(other).profile;
    type_code = std::forward<Row>(other).type_code;
    formula = std::forward<Row>(other).formula;
    list = std::forward<Row>(other).list;
    value = std::forward<Row>(other).value;
    parameters = std::forward<Row>(other).parameters;
    block_name = std::forward<Row>(other).block_name;
    handle = std::forward<Row>(other).handle;
    note_key = std::forward<Row>(other).note_key;
    unit = std::forward<Row>(other).unit;
    changed = other.changed;
    deleted = other.deleted;
    parameters_changed = other.parameters_changed;
}

objmgr_row::~objmgr_row() { release_set(); }

// Only an owned set is freed; a single entity name is just cleared.
void objmgr_row::release_set()
{
    if (set_mark && !ads_name_nil(entities))
        acedSSFree(entities);
    ads_name_clear(entities);
    set_mark = 0;
}

// Without a mark, the single entity name is shared as is. An empty set is created by passing null
// to acedSSAdd, and each reference is added to it. If creating the set fails, the row stays nil
// with a mark of 0.
void objmgr_row::copy_set_from(const objmgr_row& other)
{
    ads_name_clear(entities);
    set_mark = 0;
    if (!other.set_mark) {
        ads_name_set(other.entities, entities);
        return;
    }
    ads_name made;
    if (acedSSAdd(nullptr, nullptr, made) != RTNORM)
        return;
    for (const auto& r : other.references()) {
        ads_name ref = {r[0], r[1]};
        acedSSAdd(ref, made, made);
    }
    ads_name_set(made, entities);
    set_mark = 1;
}

std::wstring& objmgr_row::text(int index)
{
    // The const overload does the lookup; casting away const is valid here because the fields
    // themselves are non-const members.
    return const_cast<std::wstring&>(static_cast<const objmgr_row&>(*this).text(index));
}

const std::wstring& objmgr_row::text(int index) const
{
    const std::wstring* fields[8] = {&name, &description, &displayed_value, &profile,
                                     &type_code, &formula, &list, &value};
    // The index is clamped, so -1 would give name and 9 would give value; read_row checks for -1
    // first, and apply_row passes only indices from kWrittenTexts.
    return *fields[std::clamp(index, 0, 7)];
}

// Gives an empty list for a nil name and one pair for an unowned name. For an owned set it gives
// every member that acedSSName returns; failed members are skipped.
std::vector<std::array<std::int64_t, 2>> objmgr_row::references() const
{
    std::vector<std::array<std::int64_t, 2>> out;
    if (ads_name_nil(entities))
        return out;
    if (!set_mark) {
        out.push_back({entities[0], entities[1]});
        return out;
    }
    std::int32_t n = 0;
    acedSSLength(entities, &n);
    for (std::int32_t i = 0; i < n; ++i) {
        ads_name e;
        if (acedSSName(entities, i, e) == RTNORM)
            out.push_back({e[0], e[1]});
    }
    return out;
}

int attribute_tag_index(const wchar_t* tag)
{
    // Returns -1 for a null tag or an unknown tag; the comparison ignores case.
    if (!tag)
        return -1;
    for (int i = 0; i < 8; ++i)
        if (winport::wide_iequals(tag, kTagsInOrder[i]))
            return i;
    return -1;
}

// Formats into 256 wide characters, growing four times over on each failure: 256, 1024 and so on
// up to 16777216, then 67108864. If that last size still fails, the result is empty.
std::wstring format_wstring(const wchar_t* format, ...)
{
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        // va_start is called again on each pass because the previous vswprintf used up the
        // argument list.
        va_start(args, format);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        // vswprintf says only that the buffer was too small, not how much is
        // needed: grow until the text fits.
        if (n >= 0 && static_cast<std::size_t>(n) < buffer.size())
            return std::wstring(buffer.data(), n);
        if (buffer.size() > (1u << 24))
            return std::wstring();
        buffer.resize(buffer.size() * 4);
    }
}

// ---- Gathering ----------------------------------------------------------------------

int read_row(const ads_name reference, objmgr_row& row)
{
    // Reads the block name (group 2) and handle (group 5). The row then points at this single
    // reference, and the attributes fill the texts by tag. Returns -1 when acdbEntGet fails or the
    // attribute walk does not end; the note key is taken only when its lookup returns 0.
    resbuf* data = acdbEntGet(reference);
    if (!data)
        return -1;
    row.block_name = text_group(data, 2);
    row.handle = text_group(data, 5);
    acutRelRb(data);
    // Frees a set the row owned before, since the row now holds this one entity.
    if (row.set_mark)
        acedSSFree(row.entities);
    row.set_mark = 0;
    ads_name_set(reference, row.entities);
    const bool ended = for_each_attribute(reference, [&](const ads_name, resbuf* attrib) {
        const int index = attribute_tag_index(text_group(attrib, 2).c_str());
        if (index >= 0)
            row.text(index) = text_group(attrib, 1);
        return true;
    });
    if (!ended)
        return -1;
    std::wstring key;
    if (note_key_of_measurement(reference, key) == 0)
        row.note_key = key;
    return 0;
}

void read_row_notes(objmgr_row& row, const ads_name dictionary)
{
    // The five texts map in order to name, description, formula, value and unit; write_row_notes
    // writes them back in the same order.
    for (const note_parameter& p : read_note_parameters(dictionary, row.note_key)) {
        objmgr_entry e;
        e.flags = p.flags;
        e.name = p.texts[0];
        e.description = p.texts[1];
        e.formula = p.texts[2];
        e.value = p.texts[3];
        e.unit = p.texts[4];
        row.parameters.push_back(e);
    }
}

void prepare_row_values(objmgr_row& row, const units_record& units)
{
    const int decimals = row_decimals(row, units);
    // row.formula is overwritten below, and value_unit_factor needs the formula as read.
    const std::wstring measured_formula = row.formula;
    std::wstring scaled = row.formula;
    if (auto s = scale_formula_for_type(scaled, units.multiplier, row.type_code))
        scaled = *s;
    auto with_where_first = [](std::wstring f) {
        if (auto rewritten = rewrite_where_clause(f.c_str()))
            f = rewritten.get();
        return f;
    };
    // The shown formula is scaled by the multiplier for its type code, rounded to the row's
    // decimals, and has its where clause rewritten.
    row.formula = with_where_first(normalised(scaled, decimals));

    // The value comes from the numbers as measured: the shown formula's
    // rounded ones would make 0.004*1000 nothing.
    VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::plug_in);
    define_pi(&interpreter);
    double v = 0;
    std::string printed;
    if (interpreter.interpret_evaluate_wide(with_where_first(scaled).c_str(), &v)) {
        round_and_format(v, decimals, &printed);
    }
    // Fallback when evaluation fails or prints nothing: the stored value is rescaled by
    // value_unit_factor to 10 decimals, then rounded to the row's decimals.
    std::wstring stored = row.value;
    if (auto r = rescale_formula(stored, value_unit_factor(row.type_code, units.multiplier, measured_formula), 10))
        stored = *r;
    row.value = printed.empty() ? normalised(stored, decimals) : winport::utf8_to_wide(printed);
    row.unit = unit_of_kind(kind_of_type_code(row.type_code), units.unit_name);
}

void merge_block_copies(objmgr_rows& rows)
{
    // The stable sort, descending by block name, brings copies of one block together and keeps
    // their gathering order within each group.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const objmgr_row& a, const objmgr_row& b) { return a.block_name > b.block_name; });
    objmgr_rows merged;
    for (objmgr_row& r : rows) {
        if (merged.empty() || merged.back().block_name != r.block_name) {
            merged.push_back(std::move(r));
            continue;
        }
        objmgr_row& first = merged.back();
        if (!first.set_mark) {
            ads_name set;
            // Turns the first copy's single entity into an owned set. If that fails, the current
            // copy is left out of the merged rows.
            if (acedSSAdd(first.entities, nullptr, set) != RTNORM)
                continue;
            ads_name_set(set, first.entities);
            first.set_mark = 1;
        }
        for (const auto& e : r.references()) {
            ads_name ref = {e[0], e[1]};
            acedSSAdd(ref, first.entities, first.entities);
        }
        // Values are summed by their numeric prefix. Non-counted "2.5" and "1.5" give
        // "4.0000000000"; counted "3" and "2" give "5".
        first.formula += L"+" + r.formula;
        const double sum = winport::parse_number_prefix(first.value, nullptr) + winport::parse_number_prefix(r.value, nullptr);
        first.value = winport::format_fixed_w(sum, is_counted(first.type_code) ? 0 : 10);
    }
    rows = std::move(merged);
}

void collect_rows(objmgr_rows& rows, const units_record& units)
{
    // Selects INSERTs on any layer that matches one of the six patterns; "X" searches the whole
    // drawing without prompting.
    resbuf* filter = acutBuildList(RTDXF0, L"INSERT", -4, L"<OR", 8, L"pmrlyrp.*", 8, L"pmrlyrm.*", 8,
                                   L"pmrlyrpl.*", 8, L"pmrlyrml.*", 8, L"pmrlyrp3.*", 8, L"pmrlyrm3.*", -4,
                                   L"OR>", 0);
    ads_name set;
    const int rc = acedSSGet(L"X", nullptr, nullptr, filter, set);
    acutRelRb(filter);
    if (rc != RTNORM)
        return;
    // Stays {0,0} when no notes dictionary is found, and is passed on as it is.
    ads_name dictionary = {0, 0};
    find_notes_dictionary(dictionary);
    std::int32_t n = 0;
    acedSSLength(set, &n);
    objmgr_rows gathered;
    for (std::int32_t i = 0; i < n; ++i) {
        ads_name reference;
        if (acedSSName(set, i, reference) != RTNORM)
            continue;
        objmgr_row row;
        read_row(reference, row);
        read_row_notes(row, dictionary);
        prepare_row_values(row, units);
        gathered.push_back(std::move(row));
    }
    acedSSFree(set);
    // Only the rows of this call are merged; rows already in rows are left alone.
    merge_block_copies(gathered);
    for (objmgr_row& r : gathered)
        rows.push_back(std::move(r));
}

int read_list_choices(std::vector<std::wstring>* choices)
{
    if (!choices)
        return -1;
    // "*" comes first and stands for every list, both in row_shown and when setting the active
    // list.
    choices->push_back(L"*");
    ACHAR** names = read_list_names();
    for (ACHAR** n = names; n && *n; ++n)
        choices->push_back(*n);
    free_list_names(names);
    return 0;
}

// ---- Writing back ------------------------------------------------------------------

void apply_row(const objmgr_row& row)
{
    // Untouched rows are skipped. A deleted row erases each referenced entity. A changed row
    // rewrites name, description, profile, type code and list; the displayed value, formula and
    // value attributes keep their text.
    if (!row.deleted && !row.changed)
        return;
    for (const auto& e : row.references()) {
        ads_name reference = {e[0], e[1]};
        if (row.deleted) {
            acdbEntDel(reference);
            continue;
        }
        for_each_attribute(reference, [&](const ads_name, resbuf* attrib) {
            const int index = attribute_tag_index(text_group(attrib, 2).c_str());
            if (std::find(std::begin(kWrittenTexts), std::end(kWrittenTexts), index) != std::end(kWrittenTexts))
                if (resbuf* g = find_dxf_group(attrib, 1)) {
                    // The old string is freed before the host-allocated copy replaces it.
                    acad_free(g->resval.rstring);
                    g->resval.rstring = dup_host_text(row.text(index).c_str());
                }
            // Each attribute visited is passed to acdbEntMod, written or not, and the reference is
            // updated after each success.
            if (acdbEntMod(attrib) == RTNORM)
                acdbEntUpd(reference);
            return true;
        });
    }
}

void write_row_notes(const ads_name dictionary, const objmgr_row& row)
{
    // An erased measurement's note leaves with it; writing one here would
    // leave a note that no measurement holds.
    if (!row.parameters_changed || row.deleted || row.note_key.empty())
        return;
    std::vector<note_parameter> parameters;
    for (const objmgr_entry& p : row.parameters) {
        if (p.deleted)
            continue;
        note_parameter n;
        n.flags = p.flags;
        n.texts[0] = p.name;
        n.texts[1] = p.description;
        n.texts[2] = p.formula;
        n.texts[3] = p.value;
        n.texts[4] = p.unit;
        parameters.push_back(n);
    }
    write_note_parameters(dictionary, row.note_key, parameters);
}

void apply_rows(objmgr_rows& rows)
{
    // The key index is built only when some row is changed and not deleted; deleted rows'
    // references are removed from it.
    ads_name dictionary = {0, 0};
    open_notes_dictionary(dictionary);
    note_key_index keys;
    if (std::any_of(rows.begin(), rows.end(), [](const objmgr_row& r) { return r.changed && !r.deleted; }))
        keys = note_key_index::of_drawing();
    // What goes holds no key that a rename could share.
    for (const objmgr_row& r : rows)
        if (r.deleted)
            for (const auto& e : r.references())
                keys.remove(e);
    // Who still holds a note key is counted once, when a note first moves,
    // and followed through every row written after, as the object show
    // does: a rename touches only what it renames.
    std::optional<note_key_holders> holders;
    // For each row, note keys are recorded before apply_row and compared after it. The planned
    // moves are then carried out, the note key is read again, and the notes are written.
    for (objmgr_row& r : rows) {
        // A count or typed length renamed takes its shared note along, or
        // keeps its name when the new one's note is another's.
        note_moves moves;
        if (r.changed && !r.deleted) {
            const auto refs = r.references();
            ads_name first = {refs.empty() ? 0 : refs[0][0], refs.empty() ? 0 : refs[0][1]};
            const bool over = r.parameters_changed && !refs.empty() &&
                              refuse_parameters_over_note(first, r.name, r.description);
            // A refusal or a failed plan clears changed, so the names are not written. The
            // parameters are still written when parameters_changed is set.
            if (over || !plan_note_moves(refs, r.name, r.description, keys, moves))
                r.changed = 0;
        }
        // holders is created at the first row with moves; from then on, every deleted or changed
        // row is followed even if it has no moves of its own.
        if (!moves.keys.empty() && !holders)
            holders.emplace();
        const bool followed = holders && (r.deleted || r.changed);
        const auto refs = followed ? r.references() : decltype(r.references()){};
        std::vector<std::wstring> held(refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            ads_name reference = {refs[i][0], refs[i][1]};
            note_key_of_measurement(reference, held[i]);
        }
        apply_row(r);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            ads_name reference = {refs[i][0], refs[i][1]};
            std::wstring now;
            // A deleted reference, or a failed key lookup, counts as holding no key.
            if (r.deleted || note_key_of_measurement(reference, now) != 0)
                now.clear();
            holders->moved(held[i], now);
        }
        carry_out_note_moves(moves, holders ? &*holders : nullptr);
        // Reads the key from the first reference after the moves, so that write_row_notes writes
        // under the key the measurement now holds.
        if (r.changed && !r.deleted) {
            const auto refs = r.references();
            std::wstring key;
            ads_name first = {refs.empty() ? 0 : refs[0][0], refs.empty() ? 0 : refs[0][1]};
            if (!refs.empty() && note_key_of_measurement(first, key) == 0)
                r.note_key = key;
        }
        write_row_notes(dictionary, r);
    }
}

bool row_shown(const objmgr_row& row, const std::wstring& choice)
{
    // Deleted rows are never shown; "*" shows every list.
    return !row.deleted && (choice == L"*" || choice == row.list);
}

// ---- The command --------------------------------------------------------------------

void set_objmgr_dialog(objmgr_dialog_runner runner) { g_dialog = runner; }

int object_manager_command()
{
    const std::wstring at_start = active_list();
    // The "C" numeric locale keeps '.' as the decimal point for the number parsing and formatting.
    // It is set again after the dialog returns.
    std::setlocale(LC_NUMERIC, "C");
    objmgr_session session;
    session.chosen_list = at_start;
    read_units_record(session.units);
    collect_rows(session.rows, session.units);
    read_list_choices(&session.list_choices);
    if (!g_dialog) {
        acutPrintf(L"%ls", tr(L"\nMenedżer obiektów nie jest dostępny w tej instalacji.\n").c_str());
        return 0;
    }
    g_dialog(session);
    std::setlocale(LC_NUMERIC, "C");
    // The active list is changed only when the choice differs from the list at the start; "*" sets
    // an empty name.
    if (session.chosen_list != at_start)
        set_active_list(session.chosen_list == L"*" ? L"" : session.chosen_list.c_str());
    return 0;
}

} // namespace kanplug
