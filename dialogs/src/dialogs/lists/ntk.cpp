// ntk: the notebook of the active list. The upper grid holds free entries
// measured by formula, the lower one free comments; on "OK" both go back to
// the caller as new lists of the library's heap, and the caller's old ones
// are freed.
#include <kandlg/exports.h>

#include "dialogs/frame/glyphs.h"
#include "dialogs/managers/obj_mgr_common.h"
#include "dialogs/measure/quantity.h"
#include "form_text.h"
#include "fpu.h"
#include "frame.h"
#include "heap.h"
#include "layout.h"
#include "lists.h"
#include "settings.h"
#include "text.h"

#include <kanforms/kanforms.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/numbers.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kanforms;
using kandlg::design_text;

namespace {

// The entry grid's columns are number, name, description, formula, value and unit. col_formula and
// col_value index the formula and the value computed from it.
constexpr int entry_cols = 6;
constexpr int col_formula = 3;
constexpr int col_value = 4;
constexpr int comment_cols = 2;
// No grid is made shorter than this. Where a height is clamped, it becomes min_grid_height + 1,
// which is 31.
constexpr int min_grid_height = 30;

// A null field of a node becomes an empty string, so it fills its cell as a blank.
std::string text_of(const char* t) { return t ? std::string(t) : std::string(); }

// Edits the entry list and the comment table in its two grids. Nothing reaches the caller's
// pointers until "OK" runs write_entries and write_comments. Every formula is evaluated with
// decimals_.
class Tfrm_ntk : public Form {
public:
    Tfrm_ntk(WindowHandle owner, int decimals, text_table* comments, object_node** list);

    StringGrid& sg;
    Splitter& Splitter1;
    AdvStringGrid& sg_comment;
    Panel& Panel1;
    Button& SpeedButton1;
    Button& btn_ok;
    Button& btn_can;

private:
    void design();
    void attach_handlers();
    bool restore_splitter();
    int grids_room() const;
    void place_buttons();
    void fill();

    void sgSetEditText(int c, int r, const std::string& text);
    bool formula_check_passes();
    void update_ok();
    void sgSelectCell(int c, bool& can_select);
    void sgExit() { formula_check_passes(); }
    void sgDblClick();
    void sg_commentDrawCell(int c, int r, const Rect& rect, DrawState state);
    void sg_commentRowMoved(StringGrid& grid, int from, int to);
    void sg_commentRowMove(int r, bool& allow) { allow = r != sg_comment.row_count() - 1; }
    void sg_commentSetEditText(int c, int r);
    void btn_usunClick();
    void btn_okClick();
    void Splitter1Moved();
    void FormResize();
    void FormDestroy();

    void write_entries();
    void write_comments();

    // Clamped by clamp_decimals before any formula is evaluated with it.
    int decimals_;
    // The last cell edited in the entry grid, or -1 for none. formula_check_passes reads them, and
    // btn_usunClick resets them when their row is deleted.
    int edit_col_ = -1;
    int edit_row_ = -1;
    // Decides which grid the delete button acts on. Each grid's on_enter sets it.
    bool comment_grid_active_ = false;
    kandlg::column_shares column_share_{1, 4};
    // The entry grid's height and the room both grids shared at the last layout. FormResize scales
    // the first by the ratio of new room to old. For example, 200 of 300 becomes 300 of 450.
    double splitter_share_ = 0.0;
    double grids_height_ = 0.0;
    // Either of these pointers may be null; fill and the writers then skip that part.
    object_node** list_;
    text_table* comments_;
};

Tfrm_ntk::Tfrm_ntk(WindowHandle owner, int decimals, text_table* comments, object_node** list)
    : Form("Tfrm_ntk", "frm_ntk", owner),
      sg(add<StringGrid>("sg")),
      Splitter1(add<Splitter>("Splitter1")),
      sg_comment(add<AdvStringGrid>("sg_comment")),
      Panel1(add<Panel>("Panel1")),
      SpeedButton1(add<Button>("SpeedButton1", &Panel1, ButtonKind::speed)),
      btn_ok(add<Button>("btn_ok", &Panel1)),
      btn_can(add<Button>("btn_can", &Panel1)),
      decimals_(kandlg::clamp_decimals(decimals)),
      list_(list),
      comments_(comments)
{
    // The dialog's shape is built first, so a stored layout restored after it overrides the
    // designed bounds. FPU exceptions are masked before fill() evaluates any formula.
    design();
    kandlg::mask_fpu_exceptions();
    bool split_stored = false;
    // Only a non-empty settings path lets the stored layout and splitter be read.
    if (*kandlg::settings_path()) {
        kandlg::restore_layout(*this);
        split_stored = restore_splitter();
    }
    // Measured after the restore, so the first resize scales from the restored window.
    grids_height_ = grids_room();
    // The entries are what the notebook is for: unless the user placed the
    // splitter, they take two thirds of the height, the comments the rest.
    if (!split_stored) {
        // For example, a client height of 400 leaves 400 - 41 - 3 = 356 for the grids, and the
        // entry grid gets 237.
        sg.set_height(std::max(min_grid_height + 1, static_cast<int>(grids_height_ * 2 / 3)));
        splitter_share_ = sg.height();
    }
    // The splitter and the comment grid follow the entry grid's height.
    realign_children();
    column_share_.sync_all(sg);
    sg_comment.set_cell(0, 0, kandlg::tr("L. p."));
    sg_comment.set_cell(1, 0, kandlg::tr("Komentarz"));
    // Handlers are attached only after fill, so none of them runs while the grids are being
    // filled.
    fill();
    attach_handlers();
}

void Tfrm_ntk::design()
{
    set_caption(design_text(N_("Kantemor - Notatnik")));
    border_style = BorderStyle::sizeable;
    constraints.min_width = 200;
    constraints.min_height = 150;
    set_bounds(0, 0, 580, 400);

    Panel1.set_align(Align::bottom);
    Panel1.set_height(41);
    Panel1.bevel_outer = Bevel::none;
    SpeedButton1.hint = design_text(N_("Usuń"));
    SpeedButton1.glyph = kandlg::glyph_picture(kandlg::Glyph::remove);
    SpeedButton1.show_hint = true;
    SpeedButton1.set_bounds(8, 8, 25, 25);
    btn_ok.set_caption(design_text(N_("OK")));
    btn_ok.modal_result = mrOk;
    btn_ok.set_bounds(400, 8, 75, 25);
    btn_can.set_caption(design_text(N_("Anuluj")));
    btn_can.modal_result = mrCancel;
    btn_can.is_cancel = true;
    btn_can.set_bounds(488, 8, 75, 25);

    // With both grids and the splitter top-aligned, the entry grid's height decides where the
    // splitter and the comment grid begin. The comment grid takes the rest of the height.
    sg.set_align(Align::top);
    sg.set_height(120);
    sg.set_col_count(entry_cols);
    // A header row and one empty row. The last row is always kept empty for typing a new entry.
    sg.set_row_count(2);
    sg.set_fixed_cols(1);
    sg.set_fixed_rows(1);
    sg.set_default_row_height(18);
    sg.options.col_sizing = true;
    sg.options.row_moving = true;
    sg.options.editing = true;
    // The unit column is wide enough for its header.
    const int widths[entry_cols] = {40, 64, 145, 156, 75, 60};
    for (int c = 0; c < entry_cols; ++c)
        sg.set_col_width(c, widths[c]);
    const char* headers[entry_cols] = {N_("L. p."), N_("Nazwa"), N_("Opis"),
                                       N_("Obmiar"), N_("Wartość"), N_("Jednostka")};
    for (int c = 0; c < entry_cols; ++c)
        sg.set_cell(c, 0, kandlg::tr(headers[c]));

    Splitter1.set_align(Align::top);
    Splitter1.set_height(3);
    Splitter1.auto_snap = false;

    sg_comment.set_align(Align::client);
    sg_comment.set_col_count(comment_cols);
    sg_comment.set_row_count(2);
    sg_comment.set_fixed_cols(1);
    sg_comment.set_fixed_rows(1);
    sg_comment.set_default_row_height(19);
    sg_comment.options.row_sizing = true;
    sg_comment.options.row_moving = true;
    sg_comment.options.editing = true;
    sg_comment.word_wrap = true;
    sg_comment.max_edit_length = 321;
    sg_comment.set_col_width(0, 64);
    sg_comment.set_col_width(1, 410);
}

void Tfrm_ntk::attach_handlers()
{
    sg.on_set_edit_text = [this](int c, int r, const std::string& t) { sgSetEditText(c, r, t); };
    sg.on_select_cell = [this](int c, int, bool& can) { sgSelectCell(c, can); };
    sg.on_exit = [this] { sgExit(); };
    sg.on_enter = [this] { comment_grid_active_ = false; };
    sg_comment.on_enter = [this] { comment_grid_active_ = true; };
    sg.on_dbl_click = [this] { sgDblClick(); };
    // Entry grid cells are drawn by sg_commentDrawCell, which paints on sg.
    sg.on_draw_cell = [this](int c, int r, const Rect& rect, DrawState state) {
        sg_commentDrawCell(c, r, rect, state);
    };
    // One row-moved handler serves both grids, which are told apart by the grid passed in.
    sg.on_row_moved = [this](int from, int to) { sg_commentRowMoved(sg, from, to); };
    sg_comment.on_row_moved = [this](int from, int to) {
        sg_commentRowMoved(sg_comment, from, to);
    };
    sg_comment.on_row_move = [this](int r, bool& allow) { sg_commentRowMove(r, allow); };
    sg_comment.on_set_edit_text = [this](int c, int r, const std::string&) {
        sg_commentSetEditText(c, r);
    };
    SpeedButton1.on_click = [this] { btn_usunClick(); };
    btn_ok.on_click = [this] { btn_okClick(); };
    Splitter1.on_moved = [this] { Splitter1Moved(); };
    on_resize = [this] { FormResize(); };
    on_destroy = [this] { FormDestroy(); };
}

// The splitter's stored place; false when none is stored.
bool Tfrm_ntk::restore_splitter()
{
    // The value is read from the form's section under the splitter's name plus "_top".
    const winport::IniSnapshot ini(kandlg::settings_path(), kandlg::longest_settings_line);
    const std::string key = Splitter1.name() + "_top";
    if (!ini.key_exists(name(), key))
        return false;
    std::string stored = ini.read_string(name(), key, "1");
    if (stored.size() > 255)
        stored.resize(255);
    splitter_share_ = winport::parse_number(stored).value_or(0.0);
    // Written as a negated comparison, so a NaN also fails. Text that does not parse gives 0 and
    // ends as 31, like any value of 30 or less.
    if (!(splitter_share_ > min_grid_height))
        splitter_share_ = min_grid_height + 1;
    sg.set_height(static_cast<int>(splitter_share_));
    return true;
}

void Tfrm_ntk::fill()
{
    if (!list_)
        return;
    int n = 0;
    // Node n fills row n. A row count of n + 2 keeps the empty entry row last.
    for (object_node* node = *list_; node; node = node->next) {
        ++n;
        sg.set_row_count(n + 2);
        std::string formula, value = text_of(node->value);
        // The stored value is shown unless a non-empty formula evaluates; in that case the
        // computed text replaces it.
        if (node->formula) {
            formula = node->formula;
            if (!formula.empty())
                if (std::optional<std::string> computed =
                        kandlg::evaluate_to_text(formula, decimals_))
                    value = *computed;
        }
        sg.set_row_texts(n, {std::to_string(n), text_of(node->name), text_of(node->description),
                             formula, value, text_of(node->unit)});
        // The node is kept in column 0, so write_entries can carry over its list name, flags and
        // key.
        sg.set_object(0, n, node);
    }
    if (!comments_)
        return;
    text_table table = *comments_;
    // A table of the library's heap is read no further than it reaches.
    const std::size_t entries = table && kandlg::heap::owns(table)
                                    ? kandlg::heap::size_of(table) / sizeof(char*)
                                    : static_cast<std::size_t>(-1);
    int k = 0;
    // The table holds pairs of comment and list name. A null comment ends it. For a foreign block,
    // entries is the largest size_t, so only that null stops the walk.
    for (std::size_t i = 0; table && i < entries && table[i]; i += 2) {
        ++k;
        sg_comment.set_row_count(k + 2);
        sg_comment.set_cell(0, k, std::to_string(k));
        sg_comment.set_cell(1, k, table[i]);
        // Rows grow to fit the wrapped comment, but are never shorter than 19.
        sg_comment.set_row_height(
            k, std::max(19, sg_comment.canvas().text_height(table[i]) + 4));
        // The list name rides as the row's object and goes back through write_comments. The bound
        // check keeps a pair cut off by the block's end from reading past it.
        sg_comment.set_object(0, k, i + 1 < entries ? table[i + 1] : nullptr);
    }
}

// ---- the entry grid -------------------------------------------------------------

void Tfrm_ntk::sgSetEditText(int c, int r, const std::string& text)
{
    // Typing into the empty last row adds a new empty row below it and numbers the typed row.
    if (r == sg.row_count() - 1 && !text.empty()) {
        sg.set_row_count(sg.row_count() + 1);
        sg.set_cell(0, r, std::to_string(r));
    }
    // A formula that fails to evaluate leaves the value cell blank. update_ok then holds "OK"
    // back.
    if (c == col_formula) {
        // An emptied formula leaves the entry without a value (the
        // interpreter would make it 0); it stays an entry that "OK" takes.
        const bool empty = text.find_first_not_of(' ') == std::string::npos;
        std::optional<std::string> value =
            empty ? std::optional<std::string>("") : kandlg::evaluate_to_text(text, decimals_);
        sg.set_cell(col_value, r, value ? *value : std::string());
    }
    // Recorded for formula_check_passes, which runs when the user leaves the cell or the grid.
    edit_row_ = r;
    edit_col_ = c;
    update_ok();
}

// "OK" waits while any entry's formula does not evaluate, however the row
// got there (typed, moved) and until it is mended or deleted.
void Tfrm_ntk::update_ok()
{
    // Starts below the header and stops at the first formula that fails. A formula of spaces only
    // counts as evaluating.
    bool all_evaluate = true;
    for (int r = 1; r < sg.row_count() && all_evaluate; ++r) {
        const std::string& formula = sg.cell(col_formula, r);
        all_evaluate = formula.find_first_not_of(' ') == std::string::npos ||
                       kandlg::evaluate_to_text(formula, decimals_).has_value();
    }
    btn_ok.set_enabled(all_evaluate);
}

// False after the message when the last edited formula does not evaluate.
bool Tfrm_ntk::formula_check_passes()
{
    // Only the formula cell of a data row that still exists is checked.
    if (edit_row_ <= 0 || edit_row_ >= sg.row_count() || edit_col_ != col_formula)
        return true;
    const std::string& formula = sg.cell(col_formula, edit_row_);
    if (formula.empty() || kandlg::evaluate_to_text(formula, decimals_))
        return true;
    kandlg::library_message(
        handle(), kandlg::tr("Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć."),
        MsgButtons::ok, MsgIcon::none);
    return false;
}

void Tfrm_ntk::sgSelectCell(int c, bool& can_select)
{
    // The value column is computed from the formula, so it is never selected for editing.
    if (c == col_value) {
        can_select = false;
        return;
    }
    if (!formula_check_passes())
        can_select = false;
}

void Tfrm_ntk::sgDblClick()
{
    Point at = sg.mouse_pos();
    int c = -1, r = -1;
    // Only a double click on the header of a non-fixed column fits that column. When fit returns a
    // positive d, the window narrows by d.
    if (!sg.mouse_to_cell(at.x, at.y, c, r) || r > 0 || c < 1)
        return;
    const int d = column_share_.fit(sg, c, 7, sg.client_width() - 20 - sg.col_width(0));
    if (d > 0)
        set_width(width() - d);
}

void Tfrm_ntk::sg_commentDrawCell(int c, int r, const Rect& rect, DrawState state)
{
    // Header cells bring the column's share up to date instead of being painted.
    if (r < sg.fixed_rows()) {
        column_share_.sync(sg, c);
        return;
    }
    // Only a selected data cell of an unfocused grid is repainted, with window colours and its
    // text.
    if (c < sg.fixed_cols() || !state.selected || sg.focused())
        return;
    Canvas& canvas = sg.canvas();
    canvas.brush_color = clWindow;
    canvas.font_color = clWindowText;
    canvas.fill_rect(rect);
    canvas.text_out(rect.left + 2, rect.top + 2, sg.cell(c, r));
}

// ---- both grids ---------------------------------------------------------------------

void Tfrm_ntk::sg_commentRowMoved(StringGrid& grid, int from, int to)
{
    // Rows between the two ends are renumbered. If either end is the empty last row, the move is
    // reversed and the same range is numbered again.
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    for (int r = low; r <= high; ++r)
        grid.set_cell(0, r, std::to_string(r));
    const int last = grid.row_count() - 1;
    if (from != last && to != last)
        return;
    // The entry row stays last: the move is undone, numbers kept.
    grid.move_row(to, from);
    for (int r = low; r <= high; ++r)
        grid.set_cell(0, r, std::to_string(r));
    update_ok();
}

void Tfrm_ntk::sg_commentSetEditText(int c, int r)
{
    if (c == 1 && r == sg_comment.row_count() - 1) {
        sg_comment.set_row_count(sg_comment.row_count() + 1);
        sg_comment.set_cell(0, r, std::to_string(r));
    }
}

void Tfrm_ntk::btn_usunClick()
{
    // The grid last entered is the one whose row is deleted.
    StringGrid& grid = comment_grid_active_ ? static_cast<StringGrid&>(sg_comment) : sg;
    const int current = grid.row();
    const int last = grid.row_count() - 1;
    // Neither the header nor the empty last row can be deleted.
    if (current >= last || current < grid.fixed_rows())
        return;
    // Rows below slide up, texts from column 1 and objects in column 0, so numbers stay in order.
    // For example, with rows 0 to 4, deleting row 2 moves rows 3 and 4 up, the count drops to 4,
    // and row 3 is cleared as the new empty row.
    for (int r = current; r <= last - 1; ++r) {
        for (int c = 1; c < grid.col_count(); ++c)
            grid.set_cell(c, r, grid.cell(c, r + 1));
        grid.set_object(0, r, grid.object(0, r + 1));
    }
    grid.set_row_count(last);
    for (int c = 0; c < grid.col_count(); ++c) {
        grid.set_cell(c, last - 1, "");
        grid.set_object(c, last - 1, nullptr);
    }
    if (&grid == &sg && edit_row_ == current)
        edit_row_ = edit_col_ = -1;
    update_ok();
    if (current > 1) {
        // HandlerPause holds on_select_cell back for this move, so sgSelectCell's formula check
        // does not run on it.
        HandlerPause<decltype(grid.on_select_cell)> quiet(grid.on_select_cell);
        grid.set_current(grid.col(), current - 1);
    }
}

// ---- writing back ----------------------------------------------------------------------

void Tfrm_ntk::btn_okClick()
{
    // If either write throws, the modal result is never set. Each writer puts the caller's old
    // pointer back before rethrowing.
    write_entries();
    write_comments();
    set_modal_result(mrOk);
}

void Tfrm_ntk::write_entries()
{
    if (!list_)
        return;
    // The old list is detached while the new one is built. On failure the partial list is freed
    // and the old one restored.
    object_node* old = *list_;
    *list_ = nullptr;
    object_node* head = nullptr;
    try {
        for (int r = 1; r < sg.row_count(); ++r) {
            std::vector<std::string> t = sg.row_texts(r);
            // A row with nothing past its number is skipped, and that includes the empty last row.
            if (std::all_of(t.begin() + 1, t.end(), [](const std::string& s) { return s.empty(); }))
                continue;
            const auto* source = static_cast<const object_node*>(sg.object(0, r));
            const char* list_name = source ? source->list_name : "";
            // Rows with no source node, which are new entries, get an empty list name, flags -1
            // and no key.
            head = kandlg::append_object(head, static_cast<unsigned>(r), t[1].c_str(),
                                         t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str(),
                                         list_name, source ? source->flags : -1,
                                         source ? source->key : nullptr);
        }
    } catch (...) {
        kandlg::free_object_list(head);
        *list_ = old;
        throw;
    }
    *list_ = head;
    // The old list is freed only after the new one is in place.
    kandlg::free_object_list(old);
}

// The caller's comment table: pairs of comment and list name up to a none
// comment. Only blocks of the library's heap are released; a foreign block
// is not ours to free.
void release_comment_table(text_table table)
{
    // Walks the pairs the same way fill does, releasing only the blocks the library's heap owns.
    if (!table || !kandlg::heap::owns(table))
        return;
    const std::size_t entries = kandlg::heap::size_of(table) / sizeof(char*);
    for (std::size_t i = 0; i < entries && table[i]; i += 2) {
        for (std::size_t k = i; k < i + 2 && k < entries; ++k)
            if (table[k] && kandlg::heap::owns(table[k]))
                kandlg::heap::release(table[k]);
    }
    kandlg::heap::release(table);
}

void Tfrm_ntk::write_comments()
{
    if (!comments_)
        return;
    text_table old = *comments_;
    *comments_ = nullptr;
    // row_count includes the header and the empty row, so data rows fill at most 2 * (row_count -
    // 1) slots. For example, 4 rows give 8 slots, and at most 6 are used, so null slots always end
    // the table.
    const std::size_t size = 2 * static_cast<std::size_t>(sg_comment.row_count());
    text_table fresh = kandlg::heap::allocate_array<char*>(size);
    std::fill(fresh, fresh + size, nullptr);
    try {
        std::size_t at = 0;
        for (int r = 1; r < sg_comment.row_count(); ++r) {
            const std::string& comment = sg_comment.cell(1, r);
            // Empty comments are dropped, and the pairs close up with no gaps.
            if (comment.empty())
                continue;
            fresh[at++] = kandlg::heap::copy_text(comment.c_str());
            fresh[at++] = kandlg::heap::copy_text(static_cast<const char*>(sg_comment.object(0, r)));
        }
    } catch (...) {
        release_comment_table(fresh);
        *comments_ = old;
        throw;
    }
    *comments_ = fresh;
    release_comment_table(old);
}

// ---- layout -----------------------------------------------------------------------------

void Tfrm_ntk::Splitter1Moved()
{
    // With the entry grid aligned at the top, the splitter's top is the entry grid's height.
    splitter_share_ = Splitter1.top();
    grids_height_ = grids_room();
}

void Tfrm_ntk::FormResize()
{
    // The width left after the number column, the unit column and 6 is shared among the other
    // columns.
    column_share_.lay_out(sg, sg.client_width() - sg.col_width(0) - sg.col_width(5) - 6);
    // With no room recorded, the ratio starts at one half.
    if (grids_height_ == 0) {
        grids_height_ = 2.0;
        splitter_share_ = 1.0;
    }
    const double total = grids_room();
    double f = total * splitter_share_ / grids_height_;
    if (f < min_grid_height)
        f = min_grid_height + 1;
    // This clamp comes second and wins. For example, with 50 of room, f is first raised to 31,
    // then set to 50 - 31 = 19, so the comments keep 31.
    if (total - f < min_grid_height)
        f = total - min_grid_height - 1;
    sg.set_height(static_cast<int>(f));
    realign_children();
    splitter_share_ = f;
    grids_height_ = total;
    // The comment column stretches to the grid's width.
    sg_comment.set_col_width(1, sg_comment.client_width() - sg_comment.col_width(0) - 2);
    place_buttons();
}

// The height the two grids share: the client area less the button panel
// and the splitter (their own heights do not add up to it while the entry
// grid is taller than the window left it).
int Tfrm_ntk::grids_room() const
{
    return std::max(0, client_height() - Panel1.height() - Splitter1.height());
}

// "OK" and "Anuluj" keep to the right edge; in a narrow window they share
// what is left beside the delete button, so both stay in sight.
void Tfrm_ntk::place_buttons()
{
    constexpr int margin = 8, gap = 8, widest = 75, narrowest = 40;
    const int left_of_buttons = SpeedButton1.left() + SpeedButton1.width() + gap;
    // For example, a panel 580 wide gives (580 - 41 - 16) / 2 = 261, clamped to 75, so Anuluj sits
    // at 497 and OK at 414. A panel 200 wide gives 71, with Anuluj at 121 and OK at 42.
    const int width = std::clamp((Panel1.width() - left_of_buttons - gap - margin) / 2, narrowest, widest);
    const int cancel_left = Panel1.width() - margin - width;
    btn_can.set_bounds(cancel_left, btn_can.top(), width, btn_can.height());
    btn_ok.set_bounds(cancel_left - gap - width, btn_ok.top(), width, btn_ok.height());
}

void Tfrm_ntk::FormDestroy()
{
    // Saves what the constructor restores.
    kandlg::save_layout(*this);
}

} // namespace

int ntk(kan_window owner, object_node** entries, text_table* comments, int decimals)
{
    return kandlg::trap(kandlg::after_error::ntk, [&] {
        kandlg::DialogFrame frame;
        frame.owner_off = true;
        // The arguments reach the constructor in its order: decimals, then comments, then the
        // entry list as list.
        return kandlg::run_form<Tfrm_ntk>(owner, frame, decimals, comments, entries);
    });
}
