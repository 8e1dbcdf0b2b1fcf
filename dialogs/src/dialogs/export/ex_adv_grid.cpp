// The export grid: rows made from the items or the groups, edits and ticks
// written back, rows moved, column widths kept in proportion, the unit
// list and the cells' own marks.
#include "dialogs/export/ex_adv_form.h"

#include "frame.h"
#include "heap.h"
#include "text.h"

#include <formula/interpret.h>
#include <winport/numbers.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <cstring>
#include <memory>

namespace kandlg {

namespace {

// The five check-box columns, one per exported text; index i pairs check_cols[i] with text_cols[i]
// one column to its right, and stands for bit 1 << i of a parameter's flags and for options col0
// to col4. For example, column 8 is index 2, bit 4 and col2.
constexpr int check_cols[5] = {4, 6, 8, 10, 12};
// text_cols[3] is the value column, which rows fill from a computation rather than from a stored
// text.
constexpr int text_cols[5] = {5, 7, 9, 11, 13};
// One design width for each of the 14 columns, 0 to 13, applied in design_grid.
constexpr int design_widths[14] = {29, 4, 18, 73, 18, 75, 18, 120, 18, 138, 18, 58, 18, 68};
// all_bits sets every bit of a 32-bit flags word; column_bits is the five low bits, one per column
// pair of check_cols.
constexpr int all_bits = -1;
constexpr int column_bits = 31;
// Pasted clipboard text is cut to this many characters before it enters a cell.
constexpr std::size_t paste_limit = 2046;

// A null text becomes the empty string, so grid cells never receive a null.
std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

// Counts only the direct children along the next chain; a null item has none.
int children_of(const object_record* item)
{
    int n = 0;
    for (const object_record* c = item ? item->children : nullptr; c; c = c->next)
        ++n;
    return n;
}

// The number after the last point of an "L. p." text; 0 when none.
int number_after_last_point(const std::string& text)
{
    // "3.12" gives 12 and "3.1.4" gives 4; a text without a point gives 0, which the row lookups
    // treat as no parameter.
    std::size_t at = text.rfind('.');
    if (at == std::string::npos)
        return 0;
    return winport::parse_leading_int(std::string_view(text).substr(at + 1));
}

// When format_value yields nothing, the cell gets an empty text.
std::string formatted(double v, int decimals)
{
    std::optional<formatted_value> f = format_value(v, decimals);
    return f ? f->text : std::string();
}

// Swaps a and its next in a doubly linked list of records.
void swap_with_next(object_record*& head, object_record* a)
{
    // Needs a->next to be non-null. The list p, a, b, n becomes p, b, a, n; when a has no
    // previous, head moves to b.
    object_record* b = a->next;
    object_record* p = a->previous;
    object_record* n = b->next;
    if (p)
        p->next = b;
    else
        head = b;
    b->previous = p;
    b->next = a;
    a->previous = b;
    a->next = n;
    if (n)
        n->previous = a;
}

// Swaps the entry at *slot with its next in a singly linked list.
template <class T>
void swap_singly(T** slot)
{
    // slot is the link that points at a (the head or a previous entry's next), so rewriting it
    // also moves the head. Needs a and a->next to be non-null.
    T* a = *slot;
    T* b = a->next;
    a->next = b->next;
    b->next = a;
    *slot = b;
}

// Gives the address of the link that holds wanted, so the caller can rewrite that link; null when
// wanted is not in the list.
template <class T>
T** slot_of(T** head, T* wanted)
{
    for (T** s = head; *s; s = &(*s)->next)
        if (*s == wanted)
            return s;
    return nullptr;
}

// Counts from 1, so nth(head, 3) steps twice. n of 0 or less, or past the end, gives null.
template <class T>
T* nth(T* first, int n)
{
    for (int i = 1; first && i < n; ++i)
        first = first->next;
    return n >= 1 ? first : nullptr;
}

// A 16-by-16 RGB image with every channel at 0xF0 and a black, downward-pointing triangle in rows
// 6 to 8: 6, then 4, then 2 pixels wide, centred on x 5 to 10. Row 3 of the loop draws nothing.
std::vector<uint8_t> arrow_pixels()
{
    std::vector<uint8_t> rgb(16 * 16 * 3, 0xF0);
    for (int row = 0; row < 4; ++row)
        for (int x = 5 + row; x <= 10 - row; ++x) {
            const std::size_t at = static_cast<std::size_t>(((6 + row) * 16 + x) * 3);
            rgb[at] = rgb[at + 1] = rgb[at + 2] = 0;
        }
    return rgb;
}

} // namespace

// Builds the grid once: 14 columns, fixed columns 0 to 3, one fixed header row, 18-pixel rows, and
// the unit arrow added to imgcmb as image 0. Then it wires every grid and list event to the
// handlers below.
void Texadv2::design_grid()
{
    sg.set_align(kanforms::Align::client);
    sg.set_col_count(14);
    sg.set_row_count(2);
    sg.set_fixed_cols(4);
    sg.set_fixed_rows(1);
    sg.set_default_row_height(18);
    // Vertical lines are off because sgDrawCell and sgGetCellBorder draw the separators
    // themselves.
    sg.options.horz_line = true;
    sg.options.vert_line = false;
    sg.options.col_sizing = true;
    sg.options.editing = true;
    sg.enter_moves_next = true;
    sg.popup_menu = &pm;
    for (int c = 0; c < 14; ++c)
        sg.set_col_width(c, design_widths[c]);
    sg.set_cell(3, 0, "L. p.");
    lst_cmb.set_visible(false);
    lst_cmb.set_bounds(0, 0, 68, 97);
    kanforms::Picture arrow;
    arrow.assign_rgb(16, 16, arrow_pixels());
    imgcmb.add(arrow);

    sg.on_can_edit_cell = [this](int c, int r, bool& can) { sgCanEditCell(c, r, can); };
    sg.on_select_cell = [this](int c, int r, bool& can) { sgSelectCell(c, r, can); };
    sg.on_get_edit_text = [this](int c, int r, std::string& t) { sgGetEditText(c, r, t); };
    sg.on_set_edit_text = [this](int c, int r, const std::string& t) { sgSetEditText(c, r, t); };
    sg.on_get_editor_type = [this](int c, int r, kanforms::EditorType& t) {
        sgGetEditorType(c, r, t);
    };
    // Editing-done goes through attach_editing_done so the fill and store code can detach it while
    // they rewrite cells.
    attach_editing_done(true);
    sg.on_check_box_click = [this](int c, int r, bool s) { sgCheckBoxClick(c, r, s); };
    sg.on_expand_node = [this](int shown, int real) { sgExpandNode(shown, real); };
    sg.on_contract_node = [this](int shown, int real) { sgContractNode(shown, real); };
    sg.on_mouse_down = [this](kanforms::MouseButton b, kanforms::ShiftState s, int x, int y) {
        sgMouseDown(b, s, x, y);
    };
    sg.on_mouse_up = [this](kanforms::MouseButton b, kanforms::ShiftState s, int x, int y) {
        sgMouseUp(b, s, x, y);
    };
    sg.on_context_popup = [this](kanforms::Point at, bool& handled) { sgContextPopup(at, handled); };
    sg.on_draw_cell = [this](int c, int r, const kanforms::Rect& rect, kanforms::DrawState s) {
        sgDrawCell(c, r, rect, s);
    };
    sg.on_get_cell_border = [this](int c, int r, kanforms::CellBorders& b) {
        sgGetCellBorder(c, r, b);
    };
    sg.on_column_size = [this](int c, bool& allow) { sgColumnSize(c, allow); };
    sg.on_dbl_click_cell = [this](int c, int r) { sgbbDblClick(c, r); };
    sg.on_resize = [this] { sgResize(); };
    // A click or Enter in the unit list picks a unit, and leaving the list hides it.
    make_pick_list(lst_cmb, [this] { lst_cmbClick(); });
    lst_cmb.on_exit = [this] { lst_cmbExit(); };
}

// Detaching stops cell rewrites made during a fill or a store from raising editing-done and
// entering finish_edit again.
void Texadv2::attach_editing_done(bool on)
{
    if (on)
        sg.on_editing_done = [this] { sgEditingDone(); };
    else
        sg.on_editing_done = nullptr;
}

// Rows are told apart only by their "L. p." text: parameter rows read "n.m", and item and group
// rows read "n". A row outside the grid counts as no parameter row.
bool Texadv2::is_parameter_row(int r) const
{
    return r >= 0 && r < sg.row_count() && sg.cell(col_number, r).find('.') != std::string::npos;
}

// ---- Filling --------------------------------------------------------------

void Texadv2::prepare_grid()
{
    // Opens all nodes, drops them and splits every merged cell, so the layout is rebuilt from
    // nothing on each fill.
    sg.expand_all();
    sg.remove_all_nodes();
    sg.split_all_cells();
    // Only the first row under the header stays when the rows are cut to
    // two below; the rest go with their cells.
    for (int r = 1; r < std::min(2, sg.all_row_count()); ++r)
        for (int c = 0; c < sg.col_count(); ++c) {
            sg.set_all_cell(c, r, "");
            if (sg.has_check_box(c, r))
                sg.remove_check_box(c, r);
        }
    // In the header each check-box column is merged with its text column, so the title set at
    // columns 4 to 12 spans the pair.
    for (int i = 0; i < 5; ++i)
        sg.merge_cells(check_cols[i], 0, 2, 1);
    const export_options* o = state_.options;
    // Without options every column box starts unticked.
    const uint8_t cols[5] = {o ? o->col0 : uint8_t(0), o ? o->col1 : uint8_t(0),
                             o ? o->col2 : uint8_t(0), o ? o->col3 : uint8_t(0),
                             o ? o->col4 : uint8_t(0)};
    for (int i = 0; i < 5; ++i) {
        if (sg.has_check_box(check_cols[i], 0))
            sg.set_check_box_state(check_cols[i], 0, cols[i] != 0);
        else
            sg.add_check_box(check_cols[i], 0, cols[i] != 0);
    }
    // The header's tick-all box is reset on every fill; it is not kept in the options.
    if (sg.has_check_box(col_tick, 0))
        sg.set_check_box_state(col_tick, 0, false);
    else
        sg.add_check_box(col_tick, 0, false);
    // Leaves the header and one empty body row, which is what an empty list shows.
    sg.set_row_count(2);
    sg.set_row_color(0, kanforms::clWhite);
}

// A parameter row shows its flags: the tick box is on when any of the five column bits is set, and
// each column box follows its own bit. With flags 5, for example, the name and formula boxes are
// ticked, and so is the tick box.
void Texadv2::put_parameter_row(int r, const std::string& number, object_record* child)
{
    const int32_t bits = child->flags;
    const int decimals = state_.options ? state_.options->decimals : 0;
    sg.add_check_box(col_tick, r, (bits & column_bits) != 0);
    sg.set_cell(col_number, r, number);
    const char* texts[5] = {child->name, child->description, child->formula, nullptr, child->unit};
    for (int i = 0; i < 5; ++i) {
        sg.add_check_box(check_cols[i], r, (bits & (1 << i)) != 0);
        if (i != 3)
            sg.set_cell(text_cols[i], r, text_of(texts[i]));
    }
    // The value is the formula's result at the options' decimals when it evaluates; otherwise it
    // is the stored value reprinted, or nothing.
    double v = 0;
    if (child->formula && evaluate_with_where(child->formula, v))
        sg.set_cell(col_value, r, formatted(v, decimals));
    else
        sg.set_cell(col_value, r, child->value ? reprinted(child->value, decimals) : std::string());
    sg.set_row_color(r, kanforms::clWhite);
}

// The rebuilt grid may be shorter than before, so a cell outside it is not made current.
void Texadv2::restore_current(int c, int r)
{
    if (r >= 0 && r < sg.row_count() && c >= 0 && c < sg.col_count())
        sg.set_current(c, r);
}

void Texadv2::offer_names_of(const object_record* items)
{
    // The whole list made at once, sorted and without repeats as offering
    // the names one by one would leave it (the first of equal names
    // stays): a sorted list that takes its names one by one moves half of
    // itself for each, which grows as the square of a take-off. Each name's
    // key is made once, so sorting compares keys, not letters' weights.
    std::vector<std::pair<std::u16string, const char*>> keyed;
    for (const object_record* item = items; item; item = item->next)
        if (item->name)
            keyed.emplace_back(kanforms::collation_key(item->name), item->name);
    // A stable sort keeps equal keys in list order, so std::unique keeps the first of them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (const auto& k : keyed)
        names.emplace_back(k.second);
    sg.combo_items().assign_sorted(std::move(names));
}

// Item rows merge each check-box column with its text column, so only parameter rows have
// per-column boxes; the number is the item's position from 1.
void Texadv2::put_item_row(int r, int n, object_record* item)
{
    const int decimals = state_.options ? state_.options->decimals : 0;
    sg.add_check_box(col_tick, r, item->ticked != 0);
    sg.set_cell(col_number, r, std::to_string(n));
    for (int c : check_cols)
        sg.merge_cells(c, r, 2, 1);
    sg.set_cell(col_name, r, text_of(item->name));
    sg.set_cell(col_description, r, text_of(item->description));
    // The row shows what the take-off file writes: the measured value, and
    // the formula with as many decimals as it takes to give that value.
    const int d = code_is(item->type_code, "W") ? 0 : decimals;
    // An item of type "W" gets its texts with 0 decimals and any other item gets the options'
    // decimals.
    const written_texts texts = item_texts(item, d, false);
    if (texts.formula)
        sg.set_cell(col_formula, r, *texts.formula);
    // For a "W" item, the formula stays whole while the value cell shows the measured value at the
    // options' decimals; with 2 decimals a measure of 3.456 shows as the text of 3.456 formatted
    // to 2 places.
    if (texts.measured && d != decimals)
        sg.set_cell(col_value, r, formatted(*texts.measured, decimals));
    else
        sg.set_cell(col_value, r, texts.value.value_or(std::string()));
    sg.set_cell(col_unit, r, text_of(item->unit));
    sg.set_row_color(r, kanforms::clWhite);
}

// The header titles are set first, and a grouped state is handed to fill_grid_grouped.
void Texadv2::fill_grid()
{
    sg.set_cell(3, 0, tr("L. p."));
    sg.set_cell(4, 0, tr("Nazwa"));
    sg.set_cell(6, 0, tr("Opis"));
    sg.set_cell(8, 0, tr("Obmiar"));
    sg.set_cell(10, 0, tr("Wartość"));
    sg.set_cell(12, 0, tr("Jednostka"));
    if (state_.groups) {
        fill_grid_grouped();
        return;
    }
    // The current cell is kept and editing-done detached for the rebuild; both are restored at the
    // end.
    attach_editing_done(false);
    const int keep_col = sg.col(), keep_row = sg.row();
    prepare_grid();
    object_record* items = state_.items();
    if (items)
        offer_names_of(items);
    // The rows are made at once: growing the grid row by row costs a walk
    // of all rows each time.
    int rows = 1;
    for (object_record* item = items; item; item = item->next)
        rows += 1 + children_of(item);
    sg.set_row_count(std::max(2, rows + 1));
    // The nodes' states are set in one step once every row is there, so a
    // full list stays linear.
    std::vector<std::pair<int, bool>> node_states;
    int r = 1, n = 1;
    for (object_record* item = items; item; item = item->next, ++n) {
        const int item_row = r;
        put_item_row(r, n, item);
        ++r;
        int m = 1;
        for (object_record* child = item->children; child; child = child->next, ++m, ++r)
            put_parameter_row(r, std::to_string(n) + "." + std::to_string(m), child);
        if (item->children) {
            // The node spans the item row and its children; an item on row 1 with 3 children gets
            // a span of 4.
            sg.add_node(item_row, r - item_row);
            node_states.emplace_back(item_row, item->expanded != 0);
        }
    }
    // The trim is skipped for an empty list so the empty body row stays.
    if (items)
        sg.set_row_count(std::max(2, r));
    sg.set_nodes_open(node_states);
    restore_current(keep_col, keep_row);
    attach_editing_done(true);
}

// Group rows are laid out like item rows. Whole numbers are used when the first member's item is
// of type "W".
void Texadv2::put_group_row(int r, int n, object_group* g)
{
    const int decimals = state_.options ? state_.options->decimals : 0;
    sg.add_check_box(col_tick, r, g->ticked != 0);
    sg.set_cell(col_number, r, std::to_string(n));
    for (int c : check_cols)
        sg.merge_cells(c, r, 2, 1);
    sg.set_cell(col_name, r, text_of(g->name));
    sg.set_cell(col_description, r, text_of(g->description));
    const bool whole = g->members && g->members->item && code_is(g->members->item->type_code, "W");
    const int d = whole ? 0 : decimals;
    // The group is worth what its members measured, whether or not their
    // combined formula evaluates.
    group_formulas& formulas = formulas_of(state_);
    // The group's value is refreshed from its members when they give one; otherwise the stored
    // value is shown.
    if (std::optional<double> v = formulas.members_value(g))
        g->value = *v;
    const written_texts texts = formulas.texts(g, d, g->value);
    sg.set_cell(col_formula, r, texts.formula.value_or(std::string()));
    sg.set_cell(col_value, r, texts.value.value_or(std::string()));
    sg.set_cell(col_unit, r, text_of(g->unit));
    sg.set_row_color(r, kanforms::clWhite);
    // The merge box appears only when the grid has a fifteenth column; design_grid makes 14.
    if (sg.col_count() == 15)
        sg.add_check_box(col_merge, r, g->merge != 0);
}

void Texadv2::fill_grid_grouped()
{
    attach_editing_done(false);
    const int keep_col = sg.col(), keep_row = sg.row();
    // Puts the current cell on row 1, which prepare_grid keeps.
    sg.set_current(col_name, 1);
    prepare_grid();
    int rows = 1;
    // Each group counts as its own row plus child_ref_count rows.
    for (object_group* g = state_.groups; g; g = g->next)
        rows += 1 + child_ref_count(g);
    sg.set_row_count(std::max(2, rows + 1));
    std::vector<std::pair<int, bool>> node_states;
    int r = 1, n = 1;
    for (object_group* g = state_.groups; g; g = g->next, ++n) {
        const int group_row = r;
        put_group_row(r, n, g);
        ++r;
        int m = 1;
        for (object_group_child* c = g->children; c; c = c->next, ++m, ++r)
            put_parameter_row(r, std::to_string(n) + "." + std::to_string(m), c->record);
        if (g->children) {
            sg.add_node(group_row, r - group_row);
            node_states.emplace_back(group_row, g->expanded != 0);
        }
    }
    sg.set_row_count(std::max(2, r));
    sg.set_nodes_open(node_states);
    restore_current(keep_col, keep_row);
    attach_editing_done(true);
}

// ---- Rows and their records ---------------------------------------------------

Texadv2::row_item Texadv2::list_item_of_row(int row) const
{
    row_item out;
    if (state_.groups) {
        out.result = -1;
        return out;
    }
    object_record* items = state_.items();
    if (!items) {
        out.result = 0;
        return out;
    }
    if (row < 0 || row >= sg.row_count()) {
        out.result = -2;
        return out;
    }
    const std::string& number = sg.cell(col_number, row);
    const int n = winport::parse_leading_int(number);
    object_record* item = n > 0 ? nth(items, n) : nullptr;
    if (!item) {
        out.result = -2;
        return out;
    }
    if (number.find('.') != std::string::npos) {
        const int m = number_after_last_point(number);
        object_record* parameter = m > 0 ? nth(item->children, m) : nullptr;
        if (!parameter) {
            out.result = -3;
            return out;
        }
        out.parameter = parameter;
    }
    out.item = item;
    out.result = 1;
    return out;
}

// Result codes: -1 for the header, a row outside the grid or a number below 1; -2 for no such
// group; -3 for no such child; 1 when found.
Texadv2::row_group Texadv2::group_item_of_row(int row) const
{
    row_group out;
    if (row <= 0 || row >= sg.row_count()) {
        out.result = -1;
        return out;
    }
    const std::string& number = sg.cell(col_number, row);
    const int n = winport::parse_leading_int(number);
    if (n <= 0) {
        out.result = -1;
        return out;
    }
    object_group* g = nth(state_.groups, n);
    if (!g) {
        out.result = -2;
        return out;
    }
    if (number.find('.') != std::string::npos) {
        const int m = number_after_last_point(number);
        object_group_child* c = m > 0 ? nth(g->children, m) : nullptr;
        if (!c) {
            out.result = -3;
            return out;
        }
        out.child = c;
    }
    out.group = g;
    out.result = 1;
    return out;
}

// The new text is allocated through the state's allocator before the old one is released. When
// there is no allocator or the allocation fails, it returns false and the slot keeps its old text.
bool Texadv2::replace_record_text(char*& slot, const std::string& text)
{
    if (!state_.heap.alloc)
        return false;
    // The size includes the terminating zero copied below.
    char* fresh = state_.heap.alloc(static_cast<int>(text.size() + 1));
    if (!fresh)
        return false;
    std::memcpy(fresh, text.c_str(), text.size() + 1);
    if (state_.heap.release && slot)
        state_.heap.release(slot);
    slot = fresh;
    return true;
}

namespace {

// The text of a parameter that a column of its row edits; none for other
// columns.
char** parameter_slot(object_record* record, int c)
{
    switch (c) {
    case col_name: return &record->name;
    case col_description: return &record->description;
    case col_formula: return &record->formula;
    case col_value: return &record->value;
    case col_unit: return &record->unit;
    default: return nullptr;
    }
}

} // namespace

// Works on edit_cell_, which store_cell sets. It returns 0 only when the row resolves to no group
// or child; columns that store nothing still return 1.
int Texadv2::store_grouped_cell_edit()
{
    const int c = edit_cell_.x, r = edit_cell_.y;
    row_group found = group_item_of_row(r);
    if (found.result != 1)
        return 0;
    const std::string text = sg.cell(c, r);
    if (!found.child) {
        object_group* g = found.group;
        char* object_group::*group_text = nullptr;
        char* object_record::*member_text = nullptr;
        // Group rows merge the box columns 4 and 6 with the name and description, so an edit can
        // report either column of the pair.
        if (c == 4 || c == col_name) {
            group_text = &object_group::name;
            member_text = &object_record::name;
        } else if (c == 6 || c == col_description) {
            group_text = &object_group::description;
            member_text = &object_record::description;
        } else {
            return 1;
        }
        // The group's text is replaced and each member item receives the same text, so the group
        // and its items keep one name and one description.
        char* fresh = heap::copy_text(text.c_str());
        heap::release(g->*group_text);
        g->*group_text = fresh;
        for (object_group_member* m = g->members; m; m = m->next)
            if (m->item)
                replace_record_text(m->item->*member_text, text);
        return 1;
    }
    object_record* referenced = found.child->record;
    if (!parameter_slot(referenced, c))
        return 1;
    // Every other child of the members' items that has the same texts as the edited one gets the
    // new text too. The edited record changes last, so the comparison still sees its old texts.
    for (object_group_member* m = found.group->members; m; m = m->next)
        for (object_record* child = m->item ? m->item->children : nullptr; child; child = child->next)
            if (child != referenced && records_have_same_texts(child, referenced))
                replace_record_text(*parameter_slot(child, c), text);
    replace_record_text(*parameter_slot(referenced, c), text);
    return 1;
}

// Item rows store only the name and description, from either column of the merged pair; parameter
// rows store any column that parameter_slot maps. Rows that resolve to nothing are ignored.
void Texadv2::store_flat_cell(int c, int r)
{
    row_item found = list_item_of_row(r);
    if (found.result != 1)
        return;
    const std::string text = sg.cell(c, r);
    char** slot = nullptr;
    if (found.parameter)
        slot = parameter_slot(found.parameter, c);
    else if (c == 4 || c == col_name)
        slot = &found.item->name;
    else if (c == 6 || c == col_description)
        slot = &found.item->description;
    if (slot)
        replace_record_text(*slot, text);
}

void Texadv2::store_cell(int c, int r)
{
    // store_grouped_cell_edit reads the cell from edit_cell_, so it is set even when c and r are
    // given.
    edit_cell_ = {c, r};
    if (state_.groups)
        store_grouped_cell_edit();
    else
        store_flat_cell(c, r);
}

// Commits the cell in edit_cell_. A cell of -1 means nothing is pending, as sgMouseUp leaves it
// after a plain click. The context menu, removed in sgGetEditText, is restored first.
void Texadv2::finish_edit()
{
    sg.popup_menu = &pm;
    if (edit_cell_.x < 0 || edit_cell_.y < 0)
        return;
    attach_editing_done(false);
    const int c = edit_cell_.x, r = edit_cell_.y;
    // A formula edit recomputes the value cell: a blank formula clears it, a valid one shows the
    // result at opening_decimals, and an invalid one raises a message and clears it. The value is
    // stored before the formula.
    if (c == col_formula && r > 0 && r < sg.row_count()) {
        const std::string kept = sg.cell(c, r);
        double v = 0;
        if (kept.find_first_not_of(" \t") == std::string::npos) {
            sg.set_cell(col_value, r, "");
        } else if (evaluate_with_where(kept, v)) {
            sg.set_cell(col_value, r, formatted(v, state_.opening_decimals));
        } else {
            library_message(handle(),
                            tr("Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć."),
                            kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
            sg.set_cell(col_value, r, "");
        }
        // store_cell overwrites edit_cell_, which is why c and r were copied into locals first.
        store_cell(col_value, r);
        sg.set_cell(c, r, kept);
    }
    if (r >= 0 && r < sg.row_count() && c >= 0 && c < sg.col_count())
        store_cell(c, r);
    // The pending cell is cleared and editing-done reattached.
    edit_cell_ = {-1, -1};
    attach_editing_done(true);
}

// ---- Editing handlers -----------------------------------------------------------

void Texadv2::sgCanEditCell(int c, int r, bool& can_edit)
{
    // The header counts as an item row here. Item and group rows edit only up to column 7 (name
    // and description); the value cell is never edited because it is computed; the merge box is
    // locked on parameter rows.
    const bool item_row = !is_parameter_row(r);
    if (item_row && c > 7)
        can_edit = false;
    if (c == col_value)
        can_edit = false;
    if (c == col_merge && !item_row)
        can_edit = false;
}

void Texadv2::sgSelectCell(int c, int r, bool& can_select)
{
    // Same column limit as editing, so the cursor skips item-row cells that hold no editable text.
    if (!is_parameter_row(r) && c > 7)
        can_select = false;
}

void Texadv2::sgGetEditText(int, int, std::string&)
{
    // The context menu is off while a cell is being edited; finish_edit puts it back.
    sg.popup_menu = nullptr;
}

void Texadv2::sgSetEditText(int c, int r, const std::string&)
{
    // Records the edited cell for finish_edit.
    edit_cell_ = {c, r};
}

void Texadv2::sgGetEditorType(int c, int, kanforms::EditorType& type)
{
    // Column 4 edits through a combo whose entries offer_names_of fills.
    type = c == 4 ? kanforms::EditorType::combo : kanforms::EditorType::normal;
}

// ---- Ticking ----------------------------------------------------------------------

namespace {

// A tick is one state of the item, whichever way it was set: the ticked
// mark and the stored tick word agree.
void tick_item(object_record* item, bool state)
{
    if (!item)
        return;
    // The ticked mark and the flags word are set together, with all bits on when ticked.
    item->ticked = state ? 1 : 0;
    item->flags = state ? all_bits : 0;
}

// A group's tick is its members' tick.
void tick_group(object_group* group, bool state)
{
    group->ticked = state ? 1 : 0;
    for (object_group_member* m = group->members; m; m = m->next)
        tick_item(m->item, state);
}

} // namespace

void Texadv2::set_all_ticks(bool state)
{
    // Grouped children get all bits or none, the same word as items' children in the flat state.
    const int32_t flags = state ? all_bits : 0;
    if (state_.groups) {
        for (object_group* g = state_.groups; g; g = g->next) {
            tick_group(g, state);
            for (object_group_child* c = g->children; c; c = c->next)
                if (c->record)
                    c->record->flags = flags;
        }
        return;
    }
    for (object_record* item = state_.items(); item; item = item->next) {
        tick_item(item, state);
        for (object_record* c = item->children; c; c = c->next)
            c->flags = flags;
    }
}

void Texadv2::sgCheckBoxClick(int c, int r, bool state)
{
    export_options* o = state_.options;
    // Header boxes: the tick-all box ticks every row and refills the grid so every row box shows
    // it. A column box writes its option, with column c giving col(c/2 - 2); column 12, for
    // example, writes col4.
    if (r == 0) {
        if (c == col_tick) {
            set_all_ticks(state);
            fill_grid();
            return;
        }
        uint8_t export_options::*const writes[5] = {&export_options::col0, &export_options::col1,
                                                    &export_options::col2, &export_options::col3,
                                                    &export_options::col4};
        if (o && c >= 4 && c <= 12 && c % 2 == 0)
            o->*writes[c / 2 - 2] = state ? 1 : 0;
        return;
    }
    object_record* parameter = nullptr;
    if (state_.groups) {
        row_group found = group_item_of_row(r);
        if (found.result != 1)
            return;
        // On group rows only the tick and merge boxes count; the other column cells there are
        // merged text.
        if (!found.child) {
            if (c == col_tick)
                tick_group(found.group, state);
            else if (c == col_merge)
                found.group->merge = state ? 1 : 0;
            return;
        }
        parameter = found.child->record;
        if (c == col_tick) {
            // A grouped child's tick sets the five column bits or clears all, and its five boxes
            // follow in place without a refill.
            parameter->flags = state ? column_bits : 0;
            for (int box : check_cols)
                sg.set_check_box_state(box, r, state);
            return;
        }
    } else {
        row_item found = list_item_of_row(r);
        if (found.result != 1)
            return;
        // On flat item rows only the tick box counts.
        if (!found.parameter) {
            if (c == col_tick)
                tick_item(found.item, state);
            return;
        }
        parameter = found.parameter;
        if (c == col_tick) {
            // A flat parameter's tick sets every bit or none.
            parameter->flags = state ? all_bits : 0;
            for (int box : check_cols)
                sg.set_check_box_state(box, r, state);
            return;
        }
    }
    // A column box toggles one bit: column 10 is bit 1 << 3, which is 8, and the other bits stay.
    if (c >= 4 && c <= 12 && c % 2 == 0) {
        const int32_t bit = 1 << (c / 2 - 2);
        parameter->flags = state ? (parameter->flags | bit) : (parameter->flags & ~bit);
    }
}

void Texadv2::btnInvertColumnSelectionClick()
{
    // All five header boxes ticked means untick all; any unticked means tick all. The options and
    // the boxes change together.
    bool all = true;
    for (int c : check_cols)
        all = all && sg.check_box_state(c, 0);
    if (export_options* o = state_.options) {
        const uint8_t v = all ? 0 : 1;
        o->col0 = o->col1 = o->col2 = o->col3 = o->col4 = v;
    }
    for (int c : check_cols)
        sg.set_check_box_state(c, 0, !all);
}

void Texadv2::btnInvertRowSelectionClick()
{
    // all stays true only if every body row's tick box is on; then everything is unticked,
    // otherwise everything is ticked. The grid is refilled so every row's box shows the new state.
    bool all = sg.row_count() > 1;
    for (int r = 1; r < sg.row_count() && all; ++r)
        all = sg.check_box_state(col_tick, r);
    sg.set_check_box_state(col_tick, 0, !all);
    set_all_ticks(!all);
    fill_grid();
}

void Texadv2::node_changed(int shown_row, bool open)
{
    // The unit list is hidden because opening or closing a node moves the rows under it.
    lst_cmb.set_visible(false);
    // The open state is kept on the group or item so the next fill reopens its node the same way.
    if (state_.groups) {
        row_group found = group_item_of_row(shown_row);
        if (found.group)
            found.group->expanded = open ? 1 : 0;
        return;
    }
    row_item found = list_item_of_row(shown_row);
    if (found.item)
        found.item->expanded = open ? 1 : 0;
}

void Texadv2::sgExpandNode(int shown_row, int) { node_changed(shown_row, true); }
void Texadv2::sgContractNode(int shown_row, int) { node_changed(shown_row, false); }

// ---- Moving rows ----------------------------------------------------------------

void Texadv2::move_row(bool up)
{
    if (state_.groups) {
        move_group_row(up);
        return;
    }
    // Parameters move within their item's children and land one row away. An item swaps with its
    // neighbour and lands past that neighbour's shown children. An item on row 5 whose previous
    // item sits on row 2 with 2 children shown moves to 5 - 1 - 2 = 2.
    const int c = sg.col(), r = sg.row();
    row_item found = list_item_of_row(r);
    // Needs a resolved row and the list head, since swap_with_next may change the head.
    if (found.result != 1 || !state_.list)
        return;
    int target = r;
    if (found.parameter) {
        object_record* p = found.parameter;
        if (up ? !p->previous : !p->next)
            return;
        // Moving up swaps the previous entry with this one, so in both directions the pair is
        // given by its first entry.
        swap_with_next(found.item->children, up ? p->previous : p);
        target = up ? r - 1 : r + 1;
    } else {
        object_record* item = found.item;
        object_record* passed = up ? item->previous : item->next;
        if (!passed)
            return;
        const int extra = passed->expanded ? children_of(passed) : 0;
        swap_with_next(*state_.list, up ? passed : item);
        target = up ? r - 1 - extra : r + 1 + extra;
    }
    fill_grid();
    restore_current(c, target);
}

// Group lists are singly linked, so moving up first walks from the head to the predecessor and
// swaps through the link that points at it.
void Texadv2::move_group_row(bool up)
{
    const int c = sg.col(), r = sg.row();
    row_group found = group_item_of_row(r);
    if (found.result != 1)
        return;
    int target = r;
    if (found.child) {
        // The slot is only used when moving down; moving up uses the predecessor's slot.
        object_group_child** slot = slot_of(&found.group->children, found.child);
        if (up) {
            if (found.group->children == found.child)
                return;
            object_group_child* previous = found.group->children;
            while (previous->next != found.child)
                previous = previous->next;
            swap_singly(slot_of(&found.group->children, previous));
            target = r - 1;
        } else {
            if (!found.child->next)
                return;
            swap_singly(slot);
            target = r + 1;
        }
    } else {
        object_group* g = found.group;
        object_group* passed = nullptr;
        if (up) {
            if (state_.groups == g)
                return;
            passed = state_.groups;
            while (passed->next != g)
                passed = passed->next;
            swap_singly(slot_of(&state_.groups, passed));
        } else {
            if (!g->next)
                return;
            passed = g->next;
            swap_singly(slot_of(&state_.groups, g));
        }
        // As in move_row, the target skips the passed group's child rows when its node is open.
        const int extra = passed->expanded ? child_ref_count(passed) : 0;
        target = up ? r - 1 - extra : r + 1 + extra;
    }
    fill_grid_grouped();
    restore_current(c, target);
}

// ---- Mouse, context menu, clipboard -------------------------------------------

void Texadv2::sgMouseDown(kanforms::MouseButton, kanforms::ShiftState, int x, int y)
{
    int c = -1, r = -1;
    // A press in the grid closes an open "all units" picker.
    if (Tlst* open = Tlst::open_picker(); open && open->visible())
        open->FormDeactivate();
    sg.mouse_to_cell(x, y, c, r);
    edit_cell_ = {c, r};
    // The press cell doubles as the edit cell and is compared on release.
    mouse_down_cell_ = {c, r};
}

void Texadv2::sgMouseUp(kanforms::MouseButton, kanforms::ShiftState, int x, int y)
{
    int c = -1, r = -1;
    // The unit list opens only when press and release fall in the same cell and the release lies
    // in the rightmost image-width strip. With a cell right edge of 300 and an image 16 wide, that
    // strip is x from 285 to 299, where sgDrawCell draws the arrow.
    const bool inside = sg.mouse_to_cell(x, y, c, r);
    const int image = imgcmb.width;
    bool on_arrow = false;
    if (inside && c == mouse_down_cell_.x && r == mouse_down_cell_.y) {
        const kanforms::Rect rect = sg.cell_rect(c, r);
        on_arrow = x > rect.left && x > rect.right - image && x < rect.right;
    }
    if (on_arrow)
        show_unit_list(c, r);
    else
        lst_cmb.set_visible(false);
    // Clearing the edit cell makes a following finish_edit do nothing for a plain click.
    edit_cell_ = {-1, -1};
}

void Texadv2::sgContextPopup(kanforms::Point at, bool& handled)
{
    context_cell_ = {-1, -1};
    // handled = true suppresses the menu: when the grid has no body rows, and for clicks left of
    // or above cell (4, 1), in the fixed columns or on the header. Otherwise the clicked cell is
    // kept for pmPopup and the copy and paste commands.
    if (sg.row_count() < 2) {
        handled = true;
        return;
    }
    const kanforms::Rect first = sg.cell_rect(4, 1);
    int c = -1, r = -1;
    if (at.x < first.left || at.y < first.top || !sg.mouse_to_cell(at.x, at.y, c, r) || c < 4 ||
        r == 0) {
        handled = true;
        return;
    }
    context_cell_ = {c, r};
}

void Texadv2::pmPopup()
{
    const int c = context_cell_.x, r = context_cell_.y;
    if (c < 0 || r < 0) {
        Kopiuj1.enabled = false;
        Wklej1.enabled = false;
        return;
    }
    const bool parameter = is_parameter_row(r);
    Kopiuj1.enabled = true;
    Wklej1.enabled = kanforms::clipboard::has_text();
    // Parameter rows read the odd text column of the pair and item rows the even column of the
    // merged cell: column 6 reads 7 on a parameter row, and column 7 reads 6 on an item row. Copy
    // is off when that cell is empty.
    const int read = parameter ? (c % 2 ? c : c + 1) : (c % 2 ? c - 1 : c);
    if (read < sg.col_count() && sg.cell(read, r).empty())
        Kopiuj1.enabled = false;
    // Paste is off beyond column 7 on item rows and on the value pair for parameters, matching
    // what sgCanEditCell allows.
    if ((!parameter && c > 7) || (parameter && (c == 10 || c == 11)))
        Wklej1.enabled = false;
}

void Texadv2::Kopiuj1Click()
{
    int c = context_cell_.x;
    const int r = context_cell_.y;
    if (c < 0 || r < 0)
        return;
    // A box column is moved to its text column before copying.
    if (c % 2 == 0)
        ++c;
    kanforms::clipboard::clear();
    kanforms::clipboard::set_text(sg.cell(c, r));
}

void Texadv2::Wklej1Click()
{
    int c = context_cell_.x;
    const int r = context_cell_.y;
    if (c < 0 || r < 0)
        return;
    std::string text = kanforms::clipboard::text();
    // The column is chosen as in pmPopup, and the paste is committed through finish_edit, so a
    // pasted formula also recomputes its value.
    if (text.size() > paste_limit)
        text.resize(paste_limit);
    if (is_parameter_row(r))
        c = c % 2 ? c : c + 1;
    else
        c = c % 2 ? c - 1 : c;
    sg.set_cell(c, r, text);
    edit_cell_ = {c, r};
    finish_edit();
}

// ---- Layout ---------------------------------------------------------------------

void Texadv2::set_column_share(int c, double share)
{
    // Columns 5, 7, 9 and 11 map to shares 0 to 3; other columns only run the repair. Any of the
    // first four shares that is not positive, NaN included, becomes 1; the unit share is not
    // repaired.
    const int i = (c - 5) / 2;
    if (c == 5 || c == 7 || c == 9 || c == 11)
        shares_[static_cast<std::size_t>(i)] = share;
    for (int k = 0; k < 4; ++k)
        if (!(shares_[static_cast<std::size_t>(k)] > 0))
            shares_[static_cast<std::size_t>(k)] = 1.0;
}

void Texadv2::sync_column_share(int c)
{
    // Called while drawing header cells, so a width the user dragged becomes the share. A box
    // column maps to its text column, and columns 12 and 13 to the unit share.
    if (c >= 4 && c <= 11) {
        const int text = c % 2 ? c : c + 1;
        double& share = shares_[static_cast<std::size_t>((text - 5) / 2)];
        if (sg.col_width(text) != static_cast<int>(share))
            share = sg.col_width(text);
    } else if (c == 12 || c == 13) {
        shares_[4] = sg.col_width(col_unit);
    }
    for (int k = 0; k < 4; ++k)
        if (!(shares_[static_cast<std::size_t>(k)] > 0))
            shares_[static_cast<std::size_t>(k)] = 1.0;
}

void Texadv2::FormResize()
{
    // The four text columns split the room left after the unit, fixed and box columns in
    // proportion to their shares. Shares 100, 100, 200 and 100 over a room of 1000 give 200, 200,
    // 400 and 200. A hidden column keeps its width but its share still counts in the sum.
    double sum = shares_[0] + shares_[1] + shares_[2] + shares_[3];
    if (sg.col_count() == 15)
        sum += sg.col_width(col_merge);
    // A zero sum, as when all shares are still zero, is replaced so the division stays defined.
    if (sum == 0)
        sum = 4;
    int room = sg.client_width() - sg.col_width(col_unit) - 2;
    for (int c = 0; c <= 3; ++c)
        room -= sg.col_width(c);
    for (int c : check_cols)
        room -= sg.col_width(c);
    const export_options* o = state_.options;
    const bool hidden[4] = {o && o->shn, o && o->sho, o && o->shwz, o && o->shwa};
    for (int i = 0; i < 4; ++i) {
        if (hidden[i])
            continue;
        const double share = shares_[static_cast<std::size_t>(i)] * room / sum;
        set_column_share(text_cols[i], share);
        sg.set_col_width(text_cols[i], static_cast<int>(shares_[static_cast<std::size_t>(i)]));
    }
}

// Sizes the text column to its widest cell, adding 20 on parameter rows and taking 6 off the
// total, capped at the client width less 20 and the fixed columns. The share follows the new
// width, and a narrower column narrows the form by the same amount.
void Texadv2::fit_column_to_text(int c)
{
    if (c < 4)
        return;
    if (c % 2 == 0)
        ++c;
    if (c >= sg.col_count())
        return;
    int w = 0;
    for (int r = 0; r < sg.row_count(); ++r) {
        int width = sg.canvas().text_width(sg.cell(c, r));
        if (sg.cell(col_number, r).find('.') != std::string::npos)
            width += 20;
        w = std::max(w, width);
    }
    w -= 6;
    int available = sg.client_width() - 20;
    for (int k = 0; k <= 3; ++k)
        available -= sg.col_width(k);
    const int old_width = sg.col_width(c);
    const int fresh = std::min(w, available);
    sg.set_col_width(c, fresh);
    if (c <= 11)
        shares_[static_cast<std::size_t>((c - 5) / 2)] = fresh;
    else if (c == col_unit)
        shares_[4] = fresh;
    if (fresh < old_width)
        set_width(width() - (old_width - fresh));
}

void Texadv2::sgbbDblClick(int c, int r)
{
    // Only a header double-click from column 4 on fits a column.
    if (r == 0 && c >= 4)
        fit_column_to_text(c);
}

void Texadv2::sgColumnSize(int c, bool& allow)
{
    const export_options* o = state_.options;
    // Box columns are never resized by hand, and text columns that the options hide stay as they
    // are.
    if (c % 2 == 0)
        allow = false;
    if (!o)
        return;
    if ((c <= 5 && o->shn) || (c == 7 && o->sho) || (c == 9 && o->shwz) || (c == 11 && o->shwa) ||
        (c == 13 && o->shj))
        allow = false;
}

void Texadv2::sgDrawCell(int c, int r, const kanforms::Rect& rect, kanforms::DrawState)
{
    kanforms::Canvas& canvas = sg.canvas();
    // Header draws keep the shares in step with widths changed by dragging.
    if (r == 0)
        sync_column_share(c);
    // With no items, column 0 is painted white one pixel beyond its rectangle.
    if (!state_.items() && c == 0) {
        canvas.brush_color = kanforms::clWhite;
        canvas.fill_rect({rect.left - 1, rect.top - 1, rect.right, rect.bottom + 1});
    }
    // The unit arrow is drawn in column 12 of item and group rows, which merge it with the unit
    // column. It is skipped when the unit is "szt." and, in the flat state, for items of type
    // "NTK". A cell narrower than the image starts it at the left edge.
    if (c == 12 && r > 0 && !is_parameter_row(r)) {
        const std::string& unit = sg.cell(col_unit, r);
        bool arrow = kanforms::compare_text(unit, "szt.") != 0;
        if (arrow && !state_.groups) {
            row_item found = list_item_of_row(r);
            arrow = found.item && !code_is(found.item->type_code, "NTK");
        }
        if (arrow) {
            const int w = imgcmb.width;
            int left = rect.right - 1 - w;
            if (rect.right - rect.left < w)
                left = rect.left;
            canvas.draw_image({left, rect.top, left + w, rect.top + imgcmb.height}, 0);
        }
    }
    // The pen is saved here and restored at the end, since the cell drawing below changes it.
    const kanforms::Color pen = canvas.pen_color;
    // A sunken frame: grey bottom and right edges, white top and left edges, then a black outline.
    auto sunken = [&canvas, &rect] {
        canvas.pen_color = kanforms::clGray;
        canvas.move_to(rect.left, rect.bottom - 1);
        canvas.line_to(rect.right - 1, rect.bottom - 1);
        canvas.line_to(rect.right - 1, rect.top);
        canvas.pen_color = kanforms::clWhite;
        canvas.line_to(rect.left, rect.top);
        canvas.line_to(rect.left, rect.bottom - 1);
        canvas.pen_color = kanforms::clBlack;
        canvas.frame_rect(rect);
    };
    const bool parameter = r > 0 && is_parameter_row(r);
    if ((r == 0 && c >= 3) || c == 3 || (c == col_tick && sg.has_check_box(c, r)))
        sunken();
    // Item and group rows get a black separator to the right of columns 0 to 2, since the grid
    // draws no vertical lines.
    if (r > 0 && !parameter && c <= 2) {
        canvas.pen_color = kanforms::clBlack;
        canvas.move_to(rect.right - 1, rect.top);
        canvas.line_to(rect.right - 1, rect.bottom);
    }
    // Column 1 of a parameter row is blanked and crossed by a grey middle line, linking the row to
    // its node.
    if (parameter && c == 1) {
        canvas.brush_color = kanforms::clWhite;
        canvas.fill_rect(rect);
        canvas.pen_color = kanforms::clGray;
        const int middle = (rect.top + rect.bottom) / 2;
        canvas.move_to(rect.left, middle);
        canvas.line_to(rect.right, middle);
    }
    canvas.pen_color = pen;
}

void Texadv2::sgGetCellBorder(int c, int r, kanforms::CellBorders& borders)
{
    if (c < 4)
        return;
    // A check-box cell that stands alone, as on parameter rows, has no right border, so the box
    // and its text read as one pair. Merged cells and text columns keep it.
    const bool lone_check_box = c <= 12 && c % 2 == 0 && !sg.is_merged(c, r);
    borders.right = !lone_check_box;
}

// ---- Units ----------------------------------------------------------------------

void Texadv2::show_unit_list(int c, int r)
{
    // Only the unit pair opens a list. Flat rows must be items not of type "W", and their quantity
    // kind comes from the type; grouped rows must be groups whose unit is not "szt.", and their
    // kind comes from the unit. Parameter and child rows open nothing.
    if ((c != 12 && c != 13) || c < 0 || r < 0) {
        lst_cmb.set_visible(false);
        return;
    }
    int kind = 1;
    if (state_.grouping_mode() <= 0) {
        row_item found = list_item_of_row(r);
        if (found.result != 1 || found.parameter || code_is(found.item->type_code, "W"))
            return;
        kind = quantity_kind_of_type(found.item->type_code);
    } else {
        row_group found = group_item_of_row(r);
        if (found.result != 1 || found.child || code_is(found.group->unit, "szt."))
            return;
        kind = kind_of_unit(text_of(found.group->unit));
    }
    const kanforms::Rect cell = sg.cell_rect(c, r);
    // The list is at least 50 wide, right-aligned to the cell, and placed under it. Near the
    // grid's bottom it is raised: with a grid height of 300, a list height of 97 and a cell bottom
    // of 250, its top is 203.
    const int width = std::max(cell.right - cell.left, 50);
    int left = std::max(cell.right - width, 0);
    int top = std::min(cell.bottom, sg.height() - lst_cmb.height());
    lst_cmb.set_bounds(sg.left() + left, sg.top() + top, width, lst_cmb.height());
    lst_cmb.items().clear();
    for (const std::string& entry : unit_list_entries(units(), kind))
        lst_cmb.items().add(entry);
    const std::string& shown = sg.cell(c, r);
    // The cell's current unit is preselected when the list has it.
    for (int i = 0; i < lst_cmb.items().count(); ++i)
        if (kanforms::compare_text(lst_cmb.items()[i], shown) == 0) {
            lst_cmb.set_item_index(i);
            break;
        }
    lst_cmb.set_visible(true);
    // The cell is remembered for lst_cmbClick.
    unit_list_cell_ = {c, r};
    lst_cmb.set_focus();
}

void Texadv2::lst_cmbClick()
{
    lst_cmb.set_visible(false);
    const int i = lst_cmb.item_index();
    // A pick outside the list or a remembered row outside the grid changes nothing.
    if (i < 0 || i >= lst_cmb.items().count())
        return;
    const std::string picked = lst_cmb.items()[i];
    const int c = unit_list_cell_.x, r = unit_list_cell_.y;
    if (r < 0 || r >= sg.row_count())
        return;
    sg.set_cell(c, r, picked);
    // The record takes the unit through pick_group_unit or pick_item_unit, and the refill shows
    // the values those recompute; child and parameter rows get only the cell text, which the
    // refill then replaces.
    if (state_.groups) {
        row_group found = group_item_of_row(r);
        if (found.result != 1 || found.child)
            return;
        pick_group_unit(found.group, picked, units(), state_.heap);
    } else {
        row_item found = list_item_of_row(r);
        if (found.result != 1 || found.parameter)
            return;
        pick_item_unit(found.item, picked, units(), state_.heap);
    }
    fill_grid();
}

void Texadv2::b_jallClick()
{
    Tlst& p = *picker_;
    p.lb.items().clear();
    int widest = 0;
    for (const std::string& entry : picker_entries(units())) {
        p.lb.items().add(entry);
        widest = std::max(widest, sg.canvas().text_width(entry));
    }
    // Each entry takes its item height plus 1, plus 5 overall, so 4 entries of height 15 give 69.
    // The picker is as wide as its widest entry plus 10. Its left edge sits at the button's right
    // edge and its bottom at the button's bottom.
    const int height = p.lb.items().count() * (p.lb.item_height + 1) + 5;
    const int right = left() + Panel1.left() + b_jall.left() + b_jall.width();
    const int bottom = top() + Panel1.top() + b_jall.top() + b_jall.height();
    p.set_bounds(right, bottom - height, widest + 10, height);
    p.show();
}

void Texadv2::apply_picked_unit()
{
    Tlst& p = *picker_;
    const int i = p.lb.item_index();
    // With no entry selected nothing changes, but the grid is still refilled.
    if (i >= 0 && i < p.lb.items().count())
        apply_unit_to_all(state_.items(), state_.groups, p.lb.items()[i], units(), state_.heap);
    fill_grid();
}

} // namespace kandlg
