// obj_mgr2: the measurements of one named list as a tree grid, each item
// with its additional parameters as rows under it. Every edit, addition and
// deletion is made at once in the plug-in's own records, through the
// plug-in's callbacks only; the result tells the plug-in what to do next in
// the drawing.
#include <kandlg/exports.h>

#include "dialogs/frame/glyphs.h"
#include "dialogs/managers/obj_mgr_common.h"
#include "dialogs/measure/quantity.h"
#include "dialogs/measure/unit_conversion.h"
#include "form_text.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <formula/interpret.h>
#include <kanforms/kanforms.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kanforms;
using kandlg::design_text;

namespace {

// Modal results that end the dialog and tell the caller what to do next: 3 after a list is chosen
// in ComboBox1, 4 from b_pok, 6 from btnSelectObject and 7 after a visibility toggle changes.
constexpr int result_list = 3;
constexpr int result_show = 4;
constexpr int result_pick = 6;
constexpr int result_visibility = 7;

// Grid columns in display order. Column 3 (col_name + 1) holds the description and has no constant
// of its own. Columns 0 and 1 are the fixed columns set in design.
constexpr int col_node = 0;
constexpr int col_number = 1;
constexpr int col_name = 2;
constexpr int col_formula = 4;
constexpr int col_value = 5;
constexpr int col_unit = 6;
constexpr int grid_cols = 7;
// Columns 2 to 5 share the width left over in FormResize and can be fitted by a double-click on
// their header.
constexpr int first_share_col = 2;
constexpr int last_share_col = 5;

// Pasted text longer than this is cut to its first 2047 characters before it goes in as an edit.
constexpr std::size_t paste_limit = 2047;

// Turns a null record text into an empty string, so grid cells never receive a null pointer.
std::string text_of(const char* t) { return t ? std::string(t) : std::string(); }

// Gives false when either text is null, so a record without a type code never matches.
bool same_ignoring_case(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    return compare_text(a, b) == 0;
}

// Items whose type code matches "W" have their numbers printed with 0 decimals in fill_item_row.
bool is_count_type(const object_record& r) { return same_ignoring_case(r.type_code, "W"); }

// The formula with its numbers printed anew with d decimals and the "@"
// marks dropped (the factor is 1: the dialog shows drawing units). When the
// text cannot be printed anew it is shown as it is.
std::string printed_numbers(const char* text, int d)
{
    if (!text)
        return std::string();
    if (std::optional<std::string> scaled = kandlg::scale_formula_numbers(text, 1.0, d))
        return *scaled;
    return text;
}

// The L. p. text of a row: "n" for an item, "n.m" for its m-th child.
struct row_number {
    int item = 0;
    int child = 0;  // 0 for an item row
    bool is_child = false;
};

// For "3.2" this gives item 3, child 2 and is_child true. For "3", find gives npos, substr(0,
// npos) keeps the whole text, and child stays 0.
row_number parse_row_number(const std::string& text)
{
    row_number n;
    std::size_t dot = text.find('.');
    n.is_child = dot != std::string::npos;
    n.item = winport::parse_leading_int(text.substr(0, dot).c_str());
    if (n.is_child)
        n.child = winport::parse_leading_int(text.substr(dot + 1).c_str());
    return n;
}

// A whole number and nothing else, as the node lookup reads the L. p. text.
bool whole_number(const std::string& text, int& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9)
        return false;
    value = winport::parse_leading_int(text.c_str());
    return true;
}

// Caller-supplied allocators. Every text and record the dialog puts into or takes out of the list
// goes through these, never through this library's own heap.
struct record_callbacks {
    alloc_text_fn alloc_text;
    free_text_fn free_text;
    new_object_record_fn new_object_record;
    free_object_record_fn free_object_record;
};

// The arguments of obj_mgr2, gathered so the form constructor receives them in one piece.
struct objmgr2_args {
    object_record** list;
    int* reserved_arg;
    record_callbacks callbacks;
    int decimals;
    std::string settings_path;
    int* format_flags;
    char** list_names;
    char** current_list;
};

// The form owns no records: it edits the list at *list_ in place, and the grid is rebuilt from
// that list by fill_grid after every structural change.
class Tfrm_objmgr2 : public Form {
public:
    Tfrm_objmgr2(WindowHandle owner, const objmgr2_args& args);

    AdvStringGrid& sg;
    PopupMenu& PopupMenu1;
    MenuItem& Kopiuj1;
    MenuItem& Wklej1;
    Panel& Panel1;
    Button& b_pok;
    Button& btnSelectObject;
    Button& b_us;
    Button& BitBtn1;
    Button& b_roz;
    Button& SpeedButton1;
    Button& SpeedButton2;
    Button& btnWartoscHide;
    ComboBox& ComboBox1;
    Button& b_ok;
    Button& b_an;

    // The records of a grid row: its item and, in a child row, the child.
    struct row_records {
        object_record* item = nullptr;
        object_record* child = nullptr;
        bool is_child = false;
        object_record* target() const { return is_child ? child : item; }
    };
    // A walk down the item list that a pass over the rows in their order
    // continues, so that it finds every row's item in one walk.
    struct item_walk {
        object_record* item = nullptr;
        int n = 0;
    };
    // Maps a grid row to its records through the row's L. p. text. With a walk it continues from
    // the previous call instead of indexing items_. A row with no number, or with a child number
    // that does not exist, gives item null.
    row_records item_of_row(int r, item_walk* walk = nullptr) const;
    void fill_grid();

private:
    void design();
    void design_buttons();
    void attach_handlers();
    void choose_current_list();
    void select_initial_row();

    object_record* head() const { return *list_; }
    object_record* nth_item(int n) const;
    void fill_item_row(int r, int n, const object_record& item);
    void fill_child_row(int r, int n, int m, const object_record& child);
    std::vector<int> item_rows() const;

    void sgSelectionChanged(int top, int bottom);
    void sgCanEditCell(int c, int r, bool& can_edit);
    void sgEditChange(int c, int r) { edit_col_ = c, edit_row_ = r; }
    void sgGetEditText() { sg.popup_menu = nullptr; }
    void sgEditingDone();
    void b_okClick();
    void sgKeyDown(int& key);
    void sgSelectCell(int c, int r);
    void sgExpandNode(int shown_row);
    void sgContextPopup(Point at, bool& handled);
    void PopupMenu1Popup();
    void Kopiuj1Click();
    void Wklej1Click();
    void BitBtn1Click();
    // Takes a record out of the list that first heads and frees it through
    // the caller.
    void unlink_and_free(object_record*& first, object_record* r);
    void b_usClick();
    void b_rozClick();
    void toggle_flag(const Button& button, int bit);
    void ComboBox1Change();
    void FormResize();
    void sgDblClick();
    void sgDrawCell(int c, int r, const Rect& rect);
    void FormDestroy();

    using Form::set_text;
    void set_text(char*& slot, const std::string& text);
    void message(const std::string& cp1250_text);

    // Points at the caller's list head, so removing the first item updates the caller's pointer
    // too.
    object_record** list_;
    // The items in their order, as fill_grid numbered them.
    std::vector<object_record*> items_;
    // The records sgSelectionChanged marked last; when marks_known_ is
    // false, marks may stand anywhere.
    std::vector<object_record*> marked_;
    bool marks_known_ = false;
    record_callbacks callbacks_;
    int decimals_;
    std::string settings_path_;
    int* format_flags_;
    char** list_names_ = nullptr;
    char** current_list_ = nullptr;
    // The cell last changed by the in-place editor or by a paste, consumed by sgEditingDone. Both
    // are set to -1 once consumed, so a later call there finds no row and does nothing.
    int edit_col_ = 0;
    int edit_row_ = 0;
    // The cell selected before the current one, checked by sgSelectCell to recompute a child's
    // value once its formula was edited.
    int prev_col_ = 0;
    int prev_row_ = 0;
    // Set when an edit has gone into a record and cleared by the next sgSelectCell, so a value is
    // recomputed only once per edit.
    bool modified_ = false;
    // Child records whose typed formula did not evaluate: the record keeps
    // its own formula and value, and "OK" waits until it is mended.
    std::set<const object_record*> rejected_;
    // The cell under the right-click that opened PopupMenu1, or -1 when the click was outside the
    // data cells.
    int menu_col_ = -1;
    int menu_row_ = -1;
    kandlg::column_shares column_share_{first_share_col, last_share_col};
};

// Order matters here. The design texts are translated before fill_grid writes the drawing's texts,
// and the saved layout is restored before the first filling and before column_share_ reads the
// column widths.
Tfrm_objmgr2::Tfrm_objmgr2(WindowHandle owner, const objmgr2_args& args)
    : Form("Tfrm_objmgr2", "frm_objmgr2", owner),
      sg(add<AdvStringGrid>("sg")),
      PopupMenu1(add<PopupMenu>("PopupMenu1")),
      Kopiuj1(PopupMenu1.add_item("Kopiuj1", design_text(N_("Kopiuj")))),
      Wklej1(PopupMenu1.add_item("Wklej1", design_text(N_("Wklej")))),
      Panel1(add<Panel>("Panel1")),
      b_pok(add<Button>("b_pok", &Panel1)),
      btnSelectObject(add<Button>("btnSelectObject", &Panel1, ButtonKind::speed)),
      b_us(add<Button>("b_us", &Panel1)),
      BitBtn1(add<Button>("BitBtn1", &Panel1, ButtonKind::bit)),
      b_roz(add<Button>("b_roz", &Panel1)),
      SpeedButton1(add<Button>("SpeedButton1", &Panel1, ButtonKind::speed)),
      SpeedButton2(add<Button>("SpeedButton2", &Panel1, ButtonKind::speed)),
      btnWartoscHide(add<Button>("btnWartoscHide", &Panel1, ButtonKind::speed)),
      ComboBox1(add<ComboBox>("ComboBox1", &Panel1)),
      b_ok(add<Button>("b_ok", &Panel1)),
      b_an(add<Button>("b_an", &Panel1)),
      list_(args.list),
      callbacks_(args.callbacks),
      decimals_(kandlg::clamp_decimals(args.decimals)),
      format_flags_(args.format_flags)
{
    design();
    kandlg::mask_fpu_exceptions();
    // The design texts are translated before the drawing's texts go in, so
    // that names and lists stay as the drawing spells them.
    kandlg::translate_form(*this);
    if (!args.settings_path.empty())
        kandlg::restore_form_layout(args.settings_path.c_str(), this, 0);
    fill_grid();
    settings_path_ = args.settings_path;
    on_destroy = [this] { FormDestroy(); };
    // Bits 1, 2 and 4 of the caller's flags give the start state of the three toggles. toggle_flag
    // writes the same bits back.
    if (format_flags_) {
        SpeedButton1.set_down((*format_flags_ & 1) != 0);
        SpeedButton2.set_down((*format_flags_ & 2) != 0);
        btnWartoscHide.set_down((*format_flags_ & 4) != 0);
    }
    column_share_.sync_all(sg);
    // Entry 0 is "*", so list name i sits at combo index i + 1. ComboBox1Change relies on this
    // offset. list_names is read up to its first null entry.
    ComboBox1.items().add("*");
    for (char** name = args.list_names; name && *name; ++name)
        ComboBox1.items().add(*name);
    list_names_ = args.list_names;
    current_list_ = args.current_list;
    attach_handlers();
    // The initial row is chosen only when the caller passes a current-list slot.
    if (current_list_) {
        choose_current_list();
        select_initial_row();
    }
}

void Tfrm_objmgr2::design()
{
    set_caption(design_text(N_("Kantemor - Lista obiektów")));
    border_style = BorderStyle::sizeable;
    constraints.min_width = 730;
    constraints.min_height = 200;
    set_bounds(0, 0, 760, 420);

    Panel1.set_align(Align::bottom);
    Panel1.set_height(41);
    Panel1.bevel_outer = Bevel::none;

    sg.set_align(Align::client);
    // One header row and one empty data row until fill_grid adds the records. The empty row has no
    // L. p. text, so it maps to no record.
    sg.set_col_count(grid_cols);
    sg.set_row_count(2);
    sg.set_fixed_cols(2);
    sg.set_fixed_rows(1);
    sg.set_default_row_height(18);
    sg.options.range_select = true;
    sg.options.col_sizing = true;
    sg.options.editing = true;
    sg.right_click_select = true;
    sg.selection_color = clNavy;
    sg.selection_text_color = clAqua;
    sg.popup_menu = &PopupMenu1;
    const int widths[grid_cols] = {30, 54, 97, 185, 177, 83, 91};
    for (int c = 0; c < grid_cols; ++c)
        sg.set_col_width(c, widths[c]);
    design_buttons();
}

void Tfrm_objmgr2::design_buttons()
{
    struct hinted {
        Button* button;
        const char* hint;
        int width;
        // The small buttons have no caption: a picture says what they do.
        bool pictured = false;
        kandlg::Glyph glyph = kandlg::Glyph::up;
    };
    using kandlg::Glyph;
    const hinted buttons[] = {
        {&b_pok, N_("Pokaż"), 75},
        {&btnSelectObject, N_("Wskaż obiekt na rysuknu"), 25, true, Glyph::pick},
        {&b_us, N_("Usuń"), 75},
        {&BitBtn1, N_("Nowy parametr dodatkowy"), 25, true, Glyph::add},
        {&b_roz, N_("Rozwiń/zwiń wszystkie"), 25, true, Glyph::expand_all},
        {&SpeedButton1, N_("Ukryj nazwę"), 25, true, Glyph::hide_name},
        {&SpeedButton2, N_("Ukryj opis"), 25, true, Glyph::hide_description},
        {&btnWartoscHide, N_("Ukryj wartość"), 25, true, Glyph::hide_value},
    };
    // The buttons are laid out left to right, 6 pixels apart, in the order of the table. ComboBox1
    // then OK and Cancel follow at the resulting left edge.
    int left = 8;
    for (const hinted& b : buttons) {
        b.button->hint = design_text(b.hint);
        b.button->show_hint = true;
        if (b.pictured)
            b.button->glyph = kandlg::glyph_picture(b.glyph);
        b.button->set_bounds(left, 8, b.width, 25);
        left += b.width + 6;
    }
    b_pok.set_caption(design_text(N_("Pokaż")));
    b_us.set_caption(design_text(N_("Usuń")));
    // Pressing b_pok closes the dialog with result_show; it has no click handler of its own.
    b_pok.modal_result = result_show;
    // Three independent toggles: a group of their own each, any may go up.
    int group = 1;
    for (Button* toggle : {&SpeedButton1, &SpeedButton2, &btnWartoscHide}) {
        toggle->group_index = group++;
        toggle->allow_all_up = true;
    }
    ComboBox1.style = ComboStyle::drop_down_list;
    ComboBox1.set_bounds(left, 10, 140, 21);
    left += 146;
    b_ok.set_caption(design_text(N_("OK")));
    b_ok.is_default = true;
    b_ok.modal_result = mrOk;
    b_ok.set_bounds(left, 8, 75, 25);
    b_an.set_caption(design_text(N_("Anuluj")));
    b_an.is_cancel = true;
    b_an.modal_result = mrCancel;
    b_an.set_bounds(left + 81, 8, 75, 25);
}

void Tfrm_objmgr2::attach_handlers()
{
    // The grid's column arguments are dropped: marks follow whole rows only.
    sg.on_selection_changed = [this](int, int top, int, int bottom) {
        sgSelectionChanged(top, bottom);
    };
    sg.on_can_edit_cell = [this](int c, int r, bool& can) { sgCanEditCell(c, r, can); };
    sg.on_set_edit_text = [this](int c, int r, const std::string&) { sgEditChange(c, r); };
    sg.on_get_edit_text = [this](int, int, std::string&) { sgGetEditText(); };
    sg.on_editing_done = [this] { sgEditingDone(); };
    sg.on_key_down = [this](int& key, ShiftState) { sgKeyDown(key); };
    sg.on_select_cell = [this](int c, int r, bool&) { sgSelectCell(c, r); };
    // Both opening and closing go to one handler, which flips the item's expanded flag, so the
    // record follows the node either way.
    sg.on_expand_node = [this](int shown_row, int) { sgExpandNode(shown_row); };
    sg.on_contract_node = [this](int shown_row, int) { sgExpandNode(shown_row); };
    sg.on_context_popup = [this](Point at, bool& handled) { sgContextPopup(at, handled); };
    PopupMenu1.on_popup = [this] { PopupMenu1Popup(); };
    Kopiuj1.on_click = [this] { Kopiuj1Click(); };
    Wklej1.on_click = [this] { Wklej1Click(); };
    sg.on_dbl_click = [this] { sgDblClick(); };
    sg.on_draw_cell = [this](int c, int r, const Rect& rect, DrawState) { sgDrawCell(c, r, rect); };
    on_resize = [this] { FormResize(); };
    BitBtn1.on_click = [this] { BitBtn1Click(); };
    b_us.on_click = [this] { b_usClick(); };
    b_roz.on_click = [this] { b_rozClick(); };
    SpeedButton1.on_click = [this] { toggle_flag(SpeedButton1, 1); };
    SpeedButton2.on_click = [this] { toggle_flag(SpeedButton2, 2); };
    btnWartoscHide.on_click = [this] { toggle_flag(btnWartoscHide, 4); };
    // The dialog closes so the caller can let the user pick an object in the drawing.
    btnSelectObject.on_click = [this] { set_modal_result(result_pick); };
    b_ok.on_click = [this] { b_okClick(); };
    ComboBox1.on_change = [this] { ComboBox1Change(); };
}

// A null current list selects "*". Otherwise the matching name is selected, and the caption gets "
// - name" appended even when no entry matches.
void Tfrm_objmgr2::choose_current_list()
{
    const char* current = *current_list_;
    if (!current) {
        ComboBox1.set_item_index(0);
        return;
    }
    for (int i = 1; i < ComboBox1.items().count(); ++i)
        if (compare_text(ComboBox1.items()[i], current) == 0)
            ComboBox1.set_item_index(i);
    set_caption(caption() + " - " + current);
}

// The row of the last record with its selected mark, counted over the rows
// as shown: a child hidden in a closed node counts as its item's row.
void Tfrm_objmgr2::select_initial_row()
{
    int chosen = -1;
    item_walk walk;
    // Rows are visited in order with one shared walk, so the scan costs one pass over the list.
    // The last marked record wins.
    for (int r = sg.fixed_rows(); r < sg.row_count(); ++r) {
        row_records rec = item_of_row(r, &walk);
        if (!rec.item)
            continue;
        if (rec.target()->selected)
            chosen = r;
        // For example, if item 2 is closed and its child 2.1 is marked, chosen becomes item 2's
        // row, since the child row is not shown.
        if (!rec.is_child && sg.is_node(r) && !sg.node_open(r))
            for (object_record* child = rec.item->children; child; child = child->next)
                if (child->selected)
                    chosen = r;
    }
    if (chosen >= 0) {
        sg.set_current(col_name, chosen);
        return;
    }
    // With nothing marked, the last row becomes current and the last item is marked. marks_known_
    // is then cleared, because this mark is not recorded in marked_.
    sg.set_current(col_name, sg.row_count() - 1);
    object_record* last = head();
    while (last && last->next)
        last = last->next;
    if (last)
        last->selected = 1;
    marks_known_ = false;
}

// ---- records and rows ---------------------------------------------------------

object_record* Tfrm_objmgr2::nth_item(int n) const
{
    if (n <= 0)
        return nullptr;
    // The items as the grid numbers them, from its last filling.
    if (!items_.empty())
        return static_cast<std::size_t>(n) <= items_.size() ? items_[n - 1] : nullptr;
    // Before the first filling, or for an empty list, the list is walked from the head.
    object_record* item = head();
    for (int i = 1; item && i < n; ++i)
        item = item->next;
    return item;
}

Tfrm_objmgr2::row_records Tfrm_objmgr2::item_of_row(int r, item_walk* walk) const
{
    row_records rec;
    if (r < sg.fixed_rows() || r >= sg.row_count())
        return rec;
    const std::string& number = sg.cell(col_number, r);
    if (number.empty())
        return rec;
    row_number n = parse_row_number(number);
    rec.is_child = n.is_child;
    if (!walk) {
        rec.item = nth_item(n.item);
    } else if (n.item > 0) {
        // The walk restarts at the head when it is new or when the rows go back to an earlier
        // item. Otherwise it only steps forward. For rows "1", "1.1", "2" it steps once, at row
        // "2".
        if (walk->n == 0 || n.item < walk->n)
            *walk = {head(), 1};
        while (walk->item && walk->n < n.item)
            *walk = {walk->item->next, walk->n + 1};
        rec.item = walk->item;
    }
    if (!rec.item || !n.is_child)
        return rec;
    // "n." or "n.0" names no child, so the row maps to nothing.
    if (n.child <= 0) {
        rec.item = nullptr;
        return rec;
    }
    object_record* child = rec.item->children;
    for (int i = 1; child && i < n.child; ++i)
        child = child->next;
    // A missing child nulls the item too. Callers that check only item therefore never get a child
    // row with a null target.
    if (!child)
        rec.item = nullptr;
    rec.child = child;
    return rec;
}

void Tfrm_objmgr2::fill_item_row(int r, int n, const object_record& item)
{
    // Count-type items show whole numbers. The value below still uses decimals_.
    const int d = is_count_type(item) ? 0 : decimals_;
    std::string formula = printed_numbers(item.formula, d);
    std::string value;
    // The value from the numbers as measured: the shown ones are rounded,
    // and 0.004*1000 would show nothing.
    if (std::optional<std::string> computed =
            kandlg::evaluate_rewritten_to_text(printed_numbers(item.formula, 10), decimals_))
        value = *computed;
    else
        value = printed_numbers(item.value, d);
    sg.set_row_texts(r, {"", std::to_string(n), text_of(item.name), text_of(item.description),
                         formula, value, text_of(item.unit)});
    sg.set_cell_color(col_node, r, clWhite);
}

void Tfrm_objmgr2::fill_child_row(int r, int n, int m, const object_record& child)
{
    std::string value;
    // A child shows a value only when it has a formula. Its formula is shown as stored, not
    // reprinted, so it reads as the user typed it.
    if (child.formula && *child.formula) {
        if (std::optional<std::string> computed = kandlg::evaluate_rewritten_to_text(child.formula, decimals_))
            value = *computed;
        else
            value = printed_numbers(child.value, decimals_);
    }
    sg.set_row_texts(r, {"", std::to_string(n) + "." + std::to_string(m), text_of(child.name),
                         text_of(child.description), text_of(child.formula), value,
                         text_of(child.unit)});
    sg.set_alignment(col_number, r, TextAlign::right);
    sg.set_cell_color(col_node, r, clWhite);
}

void Tfrm_objmgr2::fill_grid()
{
    // The cached items are rebuilt below. Until then nth_item falls back to walking the list.
    items_.clear();
    const char* headers[] = {N_("L. p."), N_("Nazwa"), N_("Opis"), N_("Obmiar"), N_("Wartość"),
                             N_("Jednostka")};
    for (int c = col_number; c < grid_cols; ++c)
        sg.set_cell(c, 0, kandlg::tr(headers[c - col_number]));
    // The current row is kept by its index among all rows, hidden ones included, because the shown
    // index changes when nodes are removed and set again.
    const int current_real = sg.real_row_index(sg.row());
    const int current_col = sg.col();

    // The nodes are opened before they are removed, so that every row is shown when the cells are
    // cleared and the row count is reset.
    sg.expand_all();
    sg.remove_all_nodes();
    for (int r = 1; r < sg.row_count(); ++r)
        for (int c = 0; c < grid_cols; ++c) {
            sg.set_cell(c, r, "");
            sg.set_alignment(c, r, TextAlign::left);
        }
    sg.set_row_count(2);
    sg.set_cell_color(col_node, 0, clWhite);
    // An empty list leaves the header and one blank row.
    if (!head())
        return;

    // The rows are made at once and the nodes set in one step: growing the
    // grid or opening a node costs a walk of all rows each time.
    int rows = 1;
    // rows starts at 1 for the header. For 2 items with 3 children in all this gives 6, which is
    // the final row count. r ends at the same number, so set_row_count(r) drops the one spare row.
    for (const object_record* item = head(); item; item = item->next) {
        ++rows;
        for (const object_record* child = item->children; child; child = child->next)
            ++rows;
    }
    sg.set_row_count(rows + 1);
    std::vector<std::pair<int, bool>> states;
    int r = 1;
    int n = 0;
    for (object_record* item = head(); item; item = item->next) {
        ++n;
        items_.push_back(item);
        const int item_row = r;
        fill_item_row(r++, n, *item);
        int m = 0;
        for (object_record* child = item->children; child; child = child->next)
            fill_child_row(r++, n, ++m, *child);
        if (m > 0) {
            // The node spans the item row and its m child rows. Items without children get no
            // node, so they cannot be opened or closed.
            sg.add_node(item_row, m + 1);
            states.emplace_back(item_row, item->expanded != 0);
        }
    }
    sg.set_row_count(r);
    sg.set_nodes_open(states);
    // The old current cell is restored only when its row still exists and is shown. The column is
    // kept out of the fixed columns.
    if (current_real < sg.all_row_count()) {
        int shown = sg.display_row_index(current_real);
        if (shown >= sg.fixed_rows())
            sg.set_current(std::max(current_col, sg.fixed_cols()), shown);
    }
}

// The first shown row of every item, by its L. p. text, found in one walk
// (index: the item's number - 1; -1 when none shows it).
std::vector<int> Tfrm_objmgr2::item_rows() const
{
    // Child rows such as "2.1" fail whole_number and are skipped, so each entry is an item's own
    // row. For items 1 and 2 at rows 1 and 3 this gives {1, 3}.
    std::vector<int> rows;
    for (int r = sg.fixed_rows(); r < sg.row_count(); ++r) {
        int value = 0;
        if (!whole_number(sg.cell(col_number, r), value) || value <= 0)
            continue;
        if (static_cast<std::size_t>(value) > rows.size())
            rows.resize(static_cast<std::size_t>(value), -1);
        if (rows[static_cast<std::size_t>(value) - 1] < 0)
            rows[static_cast<std::size_t>(value) - 1] = r;
    }
    return rows;
}

// The old text is freed by the caller's allocator and the slot is nulled before the new
// allocation. A failed allocation then leaves a null slot, not a pointer to freed text. The size
// includes the terminating zero.
void Tfrm_objmgr2::set_text(char*& slot, const std::string& text)
{
    if (callbacks_.free_text)
        callbacks_.free_text(slot);
    slot = nullptr;
    char* fresh = callbacks_.alloc_text(static_cast<int>(text.size()) + 1);
    if (!fresh)
        throw std::bad_alloc();
    std::memcpy(fresh, text.c_str(), text.size() + 1);
    slot = fresh;
}

// ---- selection and editing ----------------------------------------------------

// The records of the rows from top to bottom are marked, all others not.
// Only the marks this made last time are taken back (all of them the first
// time, or after the list changed), and only the rows of the selection
// walked, so that a selection costs what it holds, not the whole list.
void Tfrm_objmgr2::sgSelectionChanged(int top, int bottom)
{
    // When either end row maps to no record (the blank row, or a vanished child), the marks are
    // left as they are.
    row_records first = item_of_row(top);
    row_records last = item_of_row(bottom);
    if (!first.item || !last.item)
        return;
    if (marks_known_) {
        for (object_record* r : marked_)
            r->selected = 0;
    } else {
        for (object_record* item = head(); item; item = item->next) {
            item->selected = 0;
            for (object_record* child = item->children; child; child = child->next)
                child->selected = 0;
        }
        marks_known_ = true;
    }
    marked_.clear();
    const auto mark_as = [this](object_record* r, bool mark) {
        if (mark) {
            r->selected = 1;
            marked_.push_back(r);
        }
    };
    bool mark = false;
    // Marking starts at the first row's record. An item row stays marked through its children: it
    // ends only after the last item's children when the last row is an item row. Rows "2" to "3"
    // thus mark item 2, its children, item 3 and its children, while "2.1" to "2.2" mark only
    // those two children.
    for (object_record* item = first.item; item; item = item->next) {
        if (item == first.item && !first.is_child)
            mark = true;
        mark_as(item, mark);
        const bool ends_after_item = item == last.item && !last.is_child;
        for (object_record* child = item->children; child; child = child->next) {
            if (first.is_child && child == first.child)
                mark = true;
            mark_as(child, mark);
            if (last.is_child && child == last.child)
                mark = false;
        }
        if (ends_after_item)
            mark = false;
        if (item == last.item)
            break;
    }
}

void Tfrm_objmgr2::sgCanEditCell(int c, int r, bool& can_edit)
{
    row_records rec = item_of_row(r);
    if (!rec.item) {
        can_edit = false;
        return;
    }
    // An item row edits only name and description. A child row edits every column but the value,
    // which is always computed from its formula.
    can_edit = rec.is_child ? c != col_value : (c == col_name || c == col_name + 1);
}

void Tfrm_objmgr2::sgEditingDone()
{
    // Restores the context menu taken away in sgGetEditText while the editor was open.
    sg.popup_menu = &PopupMenu1;
    row_records rec = item_of_row(edit_row_);
    if (!rec.item)
        return;
    // The item is flagged changed even when the edit was to one of its children.
    object_record* target = rec.target();
    rec.item->changed = 1;
    modified_ = true;
    if (rec.is_child && edit_col_ == col_formula) {
        // A formula goes into the record only with the value it gives.
        const std::string typed = sg.cell(edit_col_, edit_row_);
        // An empty formula is accepted with an empty value. A formula that does not evaluate
        // leaves the record untouched and stays in rejected_ until it evaluates, or its record is
        // deleted.
        std::optional<std::string> value =
            typed.empty() ? std::optional<std::string>("") : kandlg::evaluate_to_text(typed, decimals_);
        if (value) {
            set_text(target->formula, typed);
            set_text(target->value, *value);
            rejected_.erase(target);
        } else {
            rejected_.insert(target);
        }
    } else if (edit_col_ >= col_name && edit_col_ <= col_unit && edit_col_ != col_value) {
        // Indexed by column minus col_name: 2 name, 3 description, 4 formula, 6 unit. Column 5 is
        // excluded above, so the value slot is never written from the grid here.
        char** slots[] = {&target->name, &target->description, &target->formula, &target->value,
                          &target->unit};
        set_text(*slots[edit_col_ - col_name], sg.cell(edit_col_, edit_row_));
    }
    sgSelectCell(edit_col_, edit_row_);
    edit_col_ = edit_row_ = -1;
}

void Tfrm_objmgr2::sgKeyDown(int& key)
{
    // Up and down arrows close the edit through the same path as leaving the editor. With no
    // pending edit, edit_row_ is -1 and sgEditingDone stops at the lookup.
    if (key == vkUp || key == vkDown)
        sgEditingDone();
}

void Tfrm_objmgr2::sgSelectCell(int c, int r)
{
    // The guard keeps sg.on_select_cell set aside for this call, so the cell writes below do not
    // come back into this handler.
    HandlerPause<decltype(sg.on_select_cell)> detached(sg.on_select_cell);
    // Only when an edit has gone in and the cell left was a child's formula is the shown value
    // recomputed. If the formula no longer evaluates, the user is told and the value cell is
    // emptied; the record keeps its old formula.
    if (modified_ && prev_col_ == col_formula && prev_row_ >= sg.fixed_rows() &&
        prev_row_ < sg.row_count() && item_of_row(prev_row_).is_child) {
        std::optional<std::string> value = kandlg::evaluate_to_text(sg.cell(col_formula, prev_row_), decimals_);
        if (value) {
            sg.set_cell(col_value, prev_row_, *value);
        } else {
            message(kandlg::tr(
                "Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć."));
            sg.set_cell(col_value, prev_row_, "");
        }
    }
    modified_ = false;
    prev_col_ = c;
    prev_row_ = r;
}

void Tfrm_objmgr2::sgExpandNode(int shown_row)
{
    row_records rec = item_of_row(shown_row);
    if (rec.item && !rec.is_child)
        rec.item->expanded = rec.item->expanded ? 0 : 1;
}

// ---- copy and paste -------------------------------------------------------------

void Tfrm_objmgr2::sgContextPopup(Point at, bool& handled)
{
    menu_col_ = menu_row_ = -1;
    int c = -1, r = -1;
    // Clicks left of or above the first name cell, on the fixed columns or on the header are
    // marked handled and leave the menu cell at -1.
    const Rect first = sg.cell_rect(col_name, 1);
    if (at.x < first.left || at.y < first.top || !sg.mouse_to_cell(at.x, at.y, c, r) ||
        c <= col_number || r <= 0) {
        handled = true;
        return;
    }
    menu_col_ = c;
    menu_row_ = r;
}

void Tfrm_objmgr2::PopupMenu1Popup()
{
    if (menu_col_ < 0 || menu_row_ < 0) {
        Kopiuj1.enabled = Wklej1.enabled = false;
        return;
    }
    // Copy needs a non-empty cell. Paste needs clipboard text and a child row, and never goes to
    // the computed value column.
    Kopiuj1.enabled = !sg.cell(menu_col_, menu_row_).empty();
    Wklej1.enabled = clipboard::has_text() && item_of_row(menu_row_).is_child &&
                     menu_col_ != col_value;
}

void Tfrm_objmgr2::Kopiuj1Click()
{
    if (menu_col_ < 0 || menu_row_ < 0)
        return;
    clipboard::clear();
    clipboard::set_text(sg.cell(menu_col_, menu_row_));
}

void Tfrm_objmgr2::Wklej1Click()
{
    if (menu_col_ < 0 || menu_row_ < 0 || !clipboard::has_text())
        return;
    std::string text = clipboard::text();
    if (text.size() > paste_limit)
        text.resize(paste_limit);
    // The pasted text is treated as an edit of that cell, so a pasted formula is checked and
    // stored by the same rules as a typed one.
    sg.set_cell(menu_col_, menu_row_, text);
    edit_col_ = menu_col_;
    edit_row_ = menu_row_;
    sgEditingDone();
}

// ---- buttons --------------------------------------------------------------------

void Tfrm_objmgr2::BitBtn1Click()
{
    row_records rec = item_of_row(sg.row());
    if (!rec.item)
        return;
    // A child row whose child is gone gives no record: nothing is added.
    object_record* item = rec.item;
    object_record* fresh = nullptr;
    auto make = [&] {
        fresh = callbacks_.new_object_record();
        if (!fresh)
            throw std::bad_alloc();
        fresh->next = fresh->previous = nullptr;
    };
    // The item is flagged changed and opened, so after the refill its new child row is shown.
    item->changed = 1;
    item->expanded = 1;
    // On a child row the new child goes right after the selected child. On an item row it becomes
    // the item's first child. The new child's texts are whatever the caller's record allocator
    // gives.
    if (rec.is_child) {
        make();
        object_record* after = rec.child;
        fresh->previous = after;
        fresh->next = after->next;
        if (after->next)
            after->next->previous = fresh;
        after->next = fresh;
    } else {
        make();
        fresh->next = item->children;
        if (item->children)
            item->children->previous = fresh;
        item->children = fresh;
    }
    fill_grid();
}

void Tfrm_objmgr2::unlink_and_free(object_record*& first, object_record* r)
{
    // A record without a previous link is taken as the first of its list, so first is moved on to
    // the next record.
    if (r->previous)
        r->previous->next = r->next;
    else
        first = r->next;
    if (r->next)
        r->next->previous = r->previous;
    r->next = r->previous = nullptr;
    // Rejections of the record and of its direct children are dropped, so OK is no longer held
    // back by rows that are gone.
    rejected_.erase(r);
    for (const object_record* child = r->children; child; child = child->next)
        rejected_.erase(child);
    callbacks_.free_object_record(r);
}

void Tfrm_objmgr2::b_usClick()
{
    object_record* item = head();
    // next is read before any unlink, because the freed item's links are no longer usable. A
    // marked item goes with all its children; in an unmarked item only the marked children go, and
    // the item is flagged changed.
    while (item) {
        object_record* next = item->next;
        if (item->selected) {
            unlink_and_free(*list_, item);
        } else {
            object_record* child = item->children;
            while (child) {
                object_record* following = child->next;
                if (child->selected) {
                    unlink_and_free(item->children, child);
                    item->changed = 1;
                }
                child = following;
            }
        }
        item = next;
    }
    // The records marked may be gone with the others.
    marked_.clear();
    marks_known_ = false;
    fill_grid();
    // After a deletion the first row becomes current and the first item is marked, without
    // recording it in marked_.
    sg.set_row(1);
    if (head())
        head()->selected = 1;
}

void Tfrm_objmgr2::b_rozClick()
{
    // The first item that has children decides the direction: if it is open, all are closed,
    // otherwise all are opened.
    object_record* first = head();
    while (first && !first->children)
        first = first->next;
    if (!first)
        return;
    const uint8_t open = first->expanded ? 0 : 1;
    const std::vector<int> rows = item_rows();
    std::vector<std::pair<int, bool>> states;
    std::size_t n = 0;
    // n counts every item in list order, matching the numbers fill_grid gave and so the index of
    // item_rows. Items without children are skipped but still counted.
    for (object_record* item = head(); item; item = item->next, ++n) {
        if (!item->children)
            continue;
        item->expanded = open;
        if (n < rows.size() && rows[n] >= 0)
            states.emplace_back(rows[n], open != 0);
    }
    sg.set_nodes_open(states);
}

void Tfrm_objmgr2::b_okClick()
{
    // With rejected formulas left, the dialog is kept open by resetting the result that b_ok's
    // mrOk would give.
    if (rejected_.empty())
        return;
    message(kandlg::tr("Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć."));
    set_modal_result(mrNone);
}

void Tfrm_objmgr2::toggle_flag(const Button& button, int bit)
{
    if (format_flags_) {
        *format_flags_ &= ~bit;
        if (button.down())
            *format_flags_ |= bit;
    }
    set_modal_result(result_visibility);
}

void Tfrm_objmgr2::ComboBox1Change()
{
    if (list_names_ && current_list_) {
        const int i = ComboBox1.item_index();
        // Index 0 is "*", which clears the current list. Index i names list_names_[i - 1] because
        // of the "*" entry. The dialog closes with result_list so the caller can reload the other
        // list.
        if (i == 0)
            *current_list_ = nullptr;
        else if (i > 0)
            *current_list_ = list_names_[i - 1];
    }
    set_modal_result(result_list);
}

// ---- layout ---------------------------------------------------------------------

void Tfrm_objmgr2::FormResize()
{
    // The shared columns get the client width less the node, number and unit columns and a 6-pixel
    // margin.
    column_share_.lay_out(sg, sg.client_width() - sg.col_width(col_node) -
                                  sg.col_width(col_number) - sg.col_width(col_unit) - 6);
}

void Tfrm_objmgr2::sgDblClick()
{
    // on_resize is set aside while the form width changes, so the fitted column is not laid out
    // again by FormResize.
    HandlerPause<decltype(on_resize)> detached(on_resize);
    Point at = sg.mouse_pos();
    int c = -1, r = -1;
    // Only a double-click on the header of a shared column fits that column.
    if (!sg.mouse_to_cell(at.x, at.y, c, r) || r != 0 || c < first_share_col)
        return;
    const int cap = sg.client_width() - 20 - sg.col_width(col_node) - sg.col_width(col_number);
    const int d = column_share_.fit(sg, c, 41, cap);
    // A positive d narrows the form by the width the fit saved.
    if (d > 0)
        set_width(width() - d);
}

void Tfrm_objmgr2::sgDrawCell(int c, int r, const Rect& rect)
{
    Canvas& canvas = sg.canvas();
    // Header cells are drawn on every repaint, so their widths are kept in step with column_share_
    // there.
    if (r == 0)
        column_share_.sync(sg, c);
    // The header from column 1 on and every number cell get a raised-look frame.
    if ((r == 0 && c >= col_number) || c == col_number) {
        canvas.pen_color = clGray;
        canvas.move_to(rect.left, rect.bottom - 1);
        canvas.line_to(rect.right - 1, rect.bottom - 1);
        canvas.line_to(rect.right - 1, rect.top);
        canvas.pen_color = clWhite;
        canvas.move_to(rect.left + 1, rect.bottom - 2);
        canvas.line_to(rect.left + 1, rect.top + 1);
        canvas.line_to(rect.right - 2, rect.top + 1);
        canvas.pen_color = clBlack;
        canvas.frame_rect(rect);
    }
    // Child number cells get a short branch line at mid-height, which sets them apart from item
    // rows.
    if (c == col_number && r > 0 && item_of_row(r).is_child) {
        const int x = rect.left + 4;
        canvas.brush_color = clWhite;
        canvas.fill_rect({rect.left + 1, rect.top + 1, x, rect.bottom - 1});
        canvas.pen_color = clBlack;
        canvas.move_to(x, rect.top);
        canvas.line_to(x, rect.bottom);
        canvas.pen_color = clWhite;
        canvas.move_to(x + 1, rect.top);
        canvas.line_to(x + 1, rect.bottom);
        canvas.pen_color = clGray;
        const int middle = (rect.top + rect.bottom) / 2;
        canvas.move_to(rect.left, middle);
        canvas.line_to(x, middle);
    }
    if (c == col_node) {
        if (r == 0 || (r > 0 && !item_of_row(r).is_child)) {
            canvas.pen_color = clBlack;
            canvas.move_to(rect.right - 1, rect.top);
            canvas.line_to(rect.right - 1, rect.bottom);
        }
        // With an empty list the node column is painted white.
        if (!head()) {
            canvas.brush_color = clWhite;
            canvas.fill_rect(rect);
        }
    }
}

void Tfrm_objmgr2::FormDestroy()
{
    kandlg::save_layout(settings_path_, *this);
}

void Tfrm_objmgr2::message(const std::string& cp1250_text)
{
    kandlg::library_message(handle(), cp1250_text, MsgButtons::ok, MsgIcon::none);
}

} // namespace

int obj_mgr2(kan_window owner, object_record** list, int* reserved, alloc_text_fn alloc_text,
             free_text_fn free_text, new_object_record_fn new_object_record,
             free_object_record_fn free_object_record, int decimals, const char* settings_path,
             int* format_flags, char** list_names, char** current_list)
{
    // The work runs inside kandlg::trap with the obj_mgr2 error handling, so a failure such as the
    // bad_alloc thrown from set_text is handled there.
    return kandlg::trap(kandlg::after_error::obj_mgr2, [&] {
        kandlg::mask_fpu_exceptions();
        // Without the list or the callbacks that edit it the dialog could
        // only fail halfway through the user's work.
        if (!list || !alloc_text || !free_text || !new_object_record || !free_object_record)
            return -1;
        objmgr2_args args{list,
                          reserved,
                          {alloc_text, free_text, new_object_record, free_object_record},
                          decimals,
                          settings_path ? std::string(settings_path) : std::string(),
                          format_flags,
                          list_names,
                          current_list};
        kandlg::DialogFrame frame;
        frame.owner_off = true;
        // Not translated by the frame: the constructor translates the design texts itself before
        // the drawing's texts go in.
        frame.translate = false;
        return kandlg::run_form<Tfrm_objmgr2>(owner, frame, args);
    });
}
