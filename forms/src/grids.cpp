/*
 * Implements a string grid control and an extended grid built on it, keeping each row as a vector
 * of cells whose memory comes from a per-grid pool of same-size blocks. Rows have a real index in
 * rows_ and a display index among the rows not hidden. shown_ and shown_of_ translate between the
 * two and are rebuilt by rebuild_shown whenever rows are added, removed, moved or hidden; most
 * public calls take display rows and convert them through real_of. The user_ methods act out mouse
 * and keyboard input in a fixed order of focus, mouse events, selection and click events, fire the
 * callbacks, and throw DriverError for whatever the grid does not allow. AdvStringGrid adds merged
 * cells and collapsible row nodes, both stored by real row. Their lookups are rebuilt lazily,
 * rows_inserted and rows_erased shift or invalidate them, base_of sends a merged cell's text to
 * its base cell, and apply_nodes recomputes which rows are hidden.
 */
#include "kanforms/grids.h"

#include "internal.h"
#include "winport/numbers.h"

#include <algorithm>

namespace kanforms {

namespace {
// One pixel of grid line follows each column and row; cell_rect and mouse_to_cell add it to every
// size they step over.
constexpr int kGridLine = 1;
// Builds the "cell (c, r) of grid name" prefix that error messages share, with c and r exactly as
// the caller passed them.
std::string where(const StringGrid& g, int c, int r) {
    return "cell (" + std::to_string(c) + ", " + std::to_string(r) + ") of grid " + g.name();
}
} // namespace

// ---- The cells' store ----------------------------------------------------

// Runs of cells cut into blocks of one size each, and the blocks given back,
// taken again first. The store keeps its runs until the grid goes.
class StringGrid::CellStore {
public:
    CellStore() = default;
    // Copying is deleted because two stores would then delete the same runs.
    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    // Frees the runs only; the store never constructs or destroys cells, since their vectors do
    // that.
    ~CellStore() {
        for (void* run : runs_)
            ::operator delete(run);
    }

    // Hands out a free block for n cells, cutting a new run first when none is left. A block is
    // only reused for the same n, so each distinct vector capacity gets its own Size entry and
    // free list.
    void* take(std::size_t n) {
        Size& size = size_of(n);
        if (size.free.empty())
            cut_run(size);
        // In a fresh run, back() is the lowest-addressed block, because cut_run pushes its blocks
        // in reverse.
        void* block = size.free.back();
        size.free.pop_back();
        return block;
    }
    void give(void* block, std::size_t n) noexcept {
        // The list of free blocks has room for every block of its size ever
        // cut, so giving one back never asks for memory.
        size_of(n).free.push_back(block);
    }

private:
    // Bookkeeping for one block size, measured in cells: how many blocks were cut and which of
    // them are free.
    struct Size {
        std::size_t cells = 0;
        std::size_t cut = 0;  // blocks cut so far
        std::vector<void*> free;
    };
    // Linear search over the few sizes in use. Adding an entry can move the others, so a reference
    // from an earlier call must not be held across this one.
    Size& size_of(std::size_t n) {
        for (Size& s : sizes_)
            if (s.cells == n)
                return s;
        sizes_.push_back(Size{n, 0, {}});
        return sizes_.back();
    }
    // Each run is as many blocks as were cut so far, kept between 16 and 4096. The first and
    // second runs are 16 blocks each, then 32, 64 and so on, so the total doubles until runs reach
    // 4096 blocks.
    void cut_run(Size& size) {
        // Runs grow with the blocks cut, so a small grid keeps little and a
        // full one asks the heap rarely.
        const std::size_t blocks = std::clamp<std::size_t>(size.cut, 16, 4096);
        // One block holds exactly n cells; a 5-cell row takes 5 * sizeof(Cell) bytes per block.
        const std::size_t bytes = size.cells * sizeof(Cell);
        // Both reservations come before the allocation, so once the run exists the push_backs
        // below cannot throw and lose it.
        runs_.reserve(runs_.size() + 1);
        size.free.reserve(size.cut + blocks);
        auto* run = static_cast<unsigned char*>(::operator new(bytes * blocks));
        runs_.push_back(run);
        // The last block is pushed first, so take() hands out the run from its start upward.
        for (std::size_t i = blocks; i-- > 0;)
            size.free.push_back(run + i * bytes);
        size.cut += blocks;
    }
    std::vector<Size> sizes_;
    std::vector<void*> runs_;
};

// Vectors ask for their whole capacity at once, so n is the capacity, not the column count.
// Without a store, or for zero cells, the global heap serves the request.
StringGrid::Cell* StringGrid::CellAllocator::allocate(std::size_t n) {
    if (!store_ || n == 0)
        return static_cast<Cell*>(::operator new(n * sizeof(Cell)));
    return static_cast<Cell*>(store_->take(n));
}

// Uses the same test as allocate, so each block goes back to where it came from.
void StringGrid::CellAllocator::deallocate(Cell* cells, std::size_t n) noexcept {
    if (!store_ || n == 0)
        ::operator delete(cells);
    else
        store_->give(cells, n);
}

// ---- StringGrid -----------------------------------------------------------

StringGrid::StringGrid(Form* owner, std::string name)
    : Control(owner, std::move(name)), cell_store_(std::make_shared<CellStore>()) {
    // A new grid starts with 5 columns at default_col_width and 5 visible rows.
    color = clWindow;
    col_widths_.assign(5, default_col_width);
    for (int i = 0; i < 5; ++i)
        rows_.push_back(make_row());
    rebuild_shown();
}

// Returns true for each name in the list, so a test for any of these class names matches this
// grid.
bool StringGrid::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TStringGrid", "TDrawGrid", "TCustomDrawGrid", "TCustomGrid", "TWinControl"});
}

// The client area leaves 2 pixels of border on each side and never goes below zero: a width of 3
// gives 0, not -1.
int StringGrid::client_width() const { return std::max(0, width() - 4); }
int StringGrid::client_height() const { return std::max(0, height() - 4); }

// Each row draws its cells from this grid's store, and a new row gets one empty cell per column.
StringGrid::Row StringGrid::make_row() const {
    Row r{std::vector<Cell, CellAllocator>(CellAllocator(cell_store_.get()))};
    r.cells.resize(col_widths_.size());
    return r;
}

// shown_ lists the real index of each visible row in order, and shown_of_ maps each real row to
// its display index, or to -1 when hidden. For example, four rows with row 1 hidden give shown_
// {0, 2, 3} and shown_of_ {0, -1, 1, 2}.
void StringGrid::rebuild_shown() {
    shown_.clear();
    shown_of_.assign(rows_.size(), -1);
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (!rows_[i].hidden) {
            shown_of_[i] = static_cast<int>(shown_.size());
            shown_.push_back(i);
        }
}

// Pulls the current cell, the selection and the scroll position back inside the grid after its
// size or fixed part changed, keeping the current cell out of the fixed area when possible. fix()
// raises a top below the bottom to the bottom, since std::clamp needs lo <= hi.
void StringGrid::clamp_current() {
    const int cmax = col_count() - 1, rmax = row_count() - 1;
    col_ = std::clamp(col_, std::min(fixed_cols_, cmax), cmax);
    row_ = std::clamp(row_, std::min(fixed_rows_, rmax), rmax);
    auto fix = [](int& v, int lo, int hi) { v = std::clamp(v, lo, std::max(lo, hi)); };
    fix(selection_.left, 0, cmax);
    fix(selection_.right, 0, cmax);
    fix(selection_.top, 0, rmax);
    fix(selection_.bottom, 0, rmax);
    fix(left_col_, fixed_cols_, cmax);
    fix(top_row_, fixed_rows_, rmax);
}

// Fewer than one column is raised to one, and the fixed columns shrink so that one column stays
// scrollable; with 2 fixed columns, set_col_count(2) leaves 1 fixed. Every row, hidden ones
// included, gets empty cells for new columns.
void StringGrid::set_col_count(int n) {
    if (n < 1)
        n = 1;
    if (n <= fixed_cols_)
        fixed_cols_ = n - 1;
    col_widths_.resize(n, default_col_width);
    for (auto& row : rows_)
        row.cells.resize(n);
    clamp_current();
}

// Counts here are of visible rows. Growing appends blank rows after every real row. Shrinking cuts
// at the real row of display index n, dropping it and every real row after it, hidden ones
// included.
void StringGrid::set_row_count(int n) {
    if (n < 1)
        n = 1;
    if (n <= fixed_rows_)
        fixed_rows_ = n - 1;
    const int shown = row_count();
    if (n > shown) {
        const int first = static_cast<int>(rows_.size());
        rows_.reserve(rows_.size() + static_cast<std::size_t>(n - shown));
        for (int i = shown; i < n; ++i)
            rows_.push_back(make_row());
        // The hook runs after the rows are in rows_, so rows_.size() already counts them, and
        // before rebuild_shown.
        rows_inserted(first, n - shown);
    } else if (n < shown) {
        // With shown_ {0, 2, 3} and n = 2, real rows 3 onward go, while the hidden real row 1
        // stays.
        const int first = shown_[n];
        const int count = static_cast<int>(rows_.size()) - first;
        rows_.erase(rows_.begin() + first, rows_.end());
        rows_erased(first, count);
    }
    rebuild_shown();
    clamp_current();
}

// Unlike set_col_count, which clamps its argument, a value outside 0 to col_count() - 1 throws
// here, so one scrollable column always remains.
void StringGrid::set_fixed_cols(int n) {
    if (n < 0 || n >= col_count())
        throw Error("grid " + name() + ": fixed columns must be fewer than the columns");
    fixed_cols_ = n;
    clamp_current();
}

void StringGrid::set_fixed_rows(int n) {
    if (n < 0 || n >= row_count())
        throw Error("grid " + name() + ": fixed rows must be fewer than the rows");
    fixed_rows_ = n;
    clamp_current();
}

int StringGrid::col_width(int c) const {
    if (c < 0 || c >= col_count())
        throw Error("grid " + name() + " has no column " + std::to_string(c));
    return col_widths_[c];
}

// col_width is called only for its range check, which throws for a bad column; a negative width is
// stored as 0.
void StringGrid::set_col_width(int c, int w) {
    col_width(c);
    col_widths_[c] = std::max(0, w);
}

// r is a display row; a stored height of -1 means the row follows default_row_height.
int StringGrid::row_height(int r) const {
    const Row& row = rows_[real_of(r)];
    return row.height < 0 ? default_row_height : row.height;
}

void StringGrid::set_row_height(int r, int h) { rows_[real_of(r)].height = std::max(0, h); }

// Every row goes back to -1, so heights set per row are dropped and all rows follow the new
// default.
void StringGrid::set_default_row_height(int h) {
    default_row_height = h;
    for (auto& row : rows_)
        row.height = -1;
}

// Converts a display row to its real index in rows_, throwing for any row outside the visible
// ones.
int StringGrid::real_of(int r) const {
    if (r < 0 || r >= row_count())
        throw Error("grid " + name() + " has no row " + std::to_string(r) + " (" + std::to_string(row_count()) + " rows)");
    return shown_[r];
}

void StringGrid::check_cell(int c, int r) const {
    if (c < 0 || c >= col_count() || r < 0 || r >= row_count())
        throw Error(where(*this, c, r) + " is outside the grid (" + std::to_string(col_count()) + " columns, " +
                    std::to_string(row_count()) + " rows)");
}

// Takes a real row; .at() throws std::out_of_range rather than reading past the vectors.
StringGrid::Cell& StringGrid::cell_data(int c, int real_row) { return rows_.at(real_row).cells.at(c); }
const StringGrid::Cell& StringGrid::cell_data(int c, int real_row) const { return rows_.at(real_row).cells.at(c); }

// Does nothing here. AdvStringGrid overrides it to move a merged cell to its merge's base, so cell
// and set_cell then use the base's text.
void StringGrid::base_of(int&, int&) const {}

// The display check comes first, then the row becomes real before base_of may move it.
const std::string& StringGrid::cell(int c, int r) const {
    check_cell(c, r);
    int real = real_of(r);
    base_of(c, real);
    return cell_data(c, real).text;
}

void StringGrid::set_cell(int c, int r, const std::string& text) {
    check_cell(c, r);
    int real = real_of(r);
    base_of(c, real);
    cell_data(c, real).text = text;
}

// Objects are read from the cell itself, not through base_of, so each cell of a merge keeps its
// own.
void* StringGrid::object(int c, int r) const {
    check_cell(c, r);
    const Cell& cell = cell_data(c, real_of(r));
    return cell.rare ? cell.rare->object : nullptr;
}

void StringGrid::set_object(int c, int r, void* object) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    // rare_part() is reached only when there is an object to store or a rare part already exists;
    // clearing a cell that never had one adds nothing.
    if (object || cell.rare)
        cell.rare_part().object = object;
}

// Reads through cell(), so a merged cell reports its base's text.
std::vector<std::string> StringGrid::row_texts(int r) const {
    std::vector<std::string> out;
    for (int c = 0; c < col_count(); ++c)
        out.push_back(cell(c, r));
    return out;
}

// Writes the texts into consecutive columns from first_col. A text past the last column throws
// from set_cell after the earlier ones are already written.
void StringGrid::set_row_texts(int r, const std::vector<std::string>& texts, int first_col) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        set_cell(first_col + static_cast<int>(i), r, texts[i]);
}

// Covers every real row, hidden ones included, but clears only text and object; other fields such
// as has_check and the colours stay.
void StringGrid::clear_cells() {
    for (auto& row : rows_)
        for (auto& cell : row.cells) {
            cell.text.clear();
            if (cell.rare)
                cell.rare->object = nullptr;
        }
}

// A cell can become current only outside the fixed rows and columns and inside the grid.
bool StringGrid::selectable(int c, int r) const {
    return c >= fixed_cols_ && r >= fixed_rows_ && c < col_count() && r < row_count();
}

// A cell off the grid throws, while a fixed cell or a veto from on_select_cell returns false and
// changes nothing. On success the selection collapses to the cell, or with row_select to the whole
// row from the first non-fixed column.
bool StringGrid::set_current(int c, int r) {
    check_cell(c, r);
    if (!selectable(c, r))
        return false;
    if (on_select_cell) {
        bool can = true;
        on_select_cell(c, r, can);
        if (!can)
            return false;
    }
    col_ = c;
    row_ = r;
    selection_ = options.row_select ? GridRect{fixed_cols_, r, col_count() - 1, r} : GridRect{c, r, c, r};
    selection_changed();
    return true;
}

// Takes the rectangle as given, with no selectable check and no call to selection_changed; only
// both corners must lie in the grid.
void StringGrid::set_selection(const GridRect& r) {
    check_cell(r.left, r.top);
    check_cell(r.right, r.bottom);
    selection_ = r;
    // As the class library: the anchor is the top left, the current cell the
    // bottom right.
    col_ = r.right;
    row_ = r.bottom;
}

// The value is clamped to fixed_cols_ through the last column, and on_top_left_changed fires even
// when it did not change.
void StringGrid::set_left_col(int c) {
    left_col_ = c;
    clamp_current();
    if (on_top_left_changed)
        on_top_left_changed();
}

void StringGrid::set_top_row(int r) {
    top_row_ = r;
    clamp_current();
    if (on_top_left_changed)
        on_top_left_changed();
}

// r may equal row_count() to append after every real row. Otherwise the new row goes just before
// the real row shown at r, after any hidden rows above it.
void StringGrid::insert_row(int r) {
    if (r < 0 || r > row_count())
        throw Error("grid " + name() + ": cannot insert a row at " + std::to_string(r));
    const int real = r < row_count() ? real_of(r) : static_cast<int>(rows_.size());
    rows_.insert(rows_.begin() + real, make_row());
    rows_inserted(real, 1);
    rebuild_shown();
    clamp_current();
}

// The grid never ends up without rows: deleting the last one adds a blank row in its place, and
// the fixed rows shrink so one row stays scrollable.
void StringGrid::delete_row(int r) {
    const int real = real_of(r);
    rows_.erase(rows_.begin() + real);
    rows_erased(real, 1);
    if (rows_.empty()) {
        rows_.push_back(make_row());
        rows_inserted(0, 1);
    }
    rebuild_shown();
    if (fixed_rows_ >= row_count())
        fixed_rows_ = row_count() - 1;
    clamp_current();
}

// Both are display rows, converted to real ones. Erasing first and then inserting at b leaves the
// row at real index b; with a = 1 and b = 3 it passes rows 2 and 3. Merges and nodes are not told,
// so they keep their real rows.
void StringGrid::move_row(int from, int to) {
    const int a = real_of(from), b = real_of(to);
    if (a == b)
        return;
    Row moving = std::move(rows_[a]);
    rows_.erase(rows_.begin() + a);
    rows_.insert(rows_.begin() + b, std::move(moving));
    rebuild_shown();
}

// No column is ever hidden, so column indices are the same in every row. Deleting the only column
// rebuilds one blank column through set_col_count.
void StringGrid::delete_col(int c) {
    col_width(c);
    col_widths_.erase(col_widths_.begin() + c);
    for (auto& row : rows_)
        row.cells.erase(row.cells.begin() + c);
    if (col_widths_.empty())
        set_col_count(1);
    if (fixed_cols_ >= col_count())
        fixed_cols_ = col_count() - 1;
    clamp_current();
}

// Applies the same erase-then-insert step to the widths and to every row's cells so they stay
// lined up; the current cell and the selection are left as they are.
void StringGrid::move_col(int from, int to) {
    col_width(from);
    col_width(to);
    auto move = [&](auto& v) {
        auto item = std::move(v[from]);
        v.erase(v.begin() + from);
        v.insert(v.begin() + to, std::move(item));
    };
    move(col_widths_);
    for (auto& row : rows_)
        move(row.cells);
}

// Fixed cells sit from 0. A scrolled cell follows the fixed ones and the cells from left_col_ or
// top_row_ up to it, and a cell scrolled off lands before that point. With one fixed column,
// widths of 64 and left_col_ 3, column 4 starts at 65 + 65 = 130 and column 2 at 65 - 65 = 0.
Rect StringGrid::cell_rect(int c, int r) const {
    check_cell(c, r);
    auto offset = [](int index, int fixed, int first, auto size_of) {
        int pos = 0;
        if (index < fixed) {
            for (int i = 0; i < index; ++i)
                pos += size_of(i) + kGridLine;
            return pos;
        }
        for (int i = 0; i < fixed; ++i)
            pos += size_of(i) + kGridLine;
        if (index >= first) {
            for (int i = first; i < index; ++i)
                pos += size_of(i) + kGridLine;
        } else {
            for (int i = index; i < first; ++i)
                pos -= size_of(i) + kGridLine;
        }
        return pos;
    };
    const int x = offset(c, fixed_cols_, left_col_, [this](int i) { return col_widths_[i]; });
    // Rows are display indices throughout, so hidden rows take no space.
    const int y = offset(r, fixed_rows_, top_row_, [this](int i) { return row_height(i); });
    // right and bottom stop before the grid line that follows the cell.
    return {x, y, x + col_widths_[c], y + row_height(r)};
}

// Walks the visible cells in order, skipping those scrolled off between the fixed part and
// left_col_ or top_row_. Each band includes its trailing grid line, so a point on the line belongs
// to the cell before it; a point past the last cell leaves c and r at -1.
bool StringGrid::mouse_to_cell(int x, int y, int& c, int& r) const {
    c = r = -1;
    auto find = [](int p, int count, int fixed, int first, auto size_of) {
        int pos = 0;
        for (int i = 0; i < count; ++i) {
            if (i >= fixed && i < first)
                continue;
            int size = size_of(i) + kGridLine;
            if (p >= pos && p < pos + size)
                return i;
            pos += size;
        }
        return -1;
    };
    if (x < 0 || y < 0)
        return false;
    int cc = find(x, col_count(), fixed_cols_, left_col_, [this](int i) { return col_widths_[i]; });
    int rr = find(y, row_count(), fixed_rows_, top_row_, [this](int i) { return row_height(i); });
    if (cc < 0 || rr < 0)
        return false;
    c = cc;
    r = rr;
    return true;
}

// Fixed cells get the button face colour, selected cells navy with white text, and the rest the
// grid's colour; text starts 2 pixels in.
void StringGrid::default_draw(Canvas& canvas, int c, int r, const Rect& rect, DrawState state) {
    canvas.brush_color = state.fixed ? clBtnFace : (state.selected ? clNavy : color);
    canvas.font_color = state.selected && !state.fixed ? clWhite : font_color;
    canvas.fill_rect(rect);
    canvas.text_rect(rect, rect.left + 2, rect.top + 2, cell(c, r));
}

// Draws every cell, including those scrolled off, and runs on_draw_cell after the default drawing
// so its output lands on top.
void StringGrid::paint(Canvas& canvas) {
    for (int r = 0; r < row_count(); ++r)
        for (int c = 0; c < col_count(); ++c) {
            Rect rect = cell_rect(c, r);
            DrawState st;
            st.fixed = c < fixed_cols_ || r < fixed_rows_;
            st.selected = !st.fixed && selection_.contains(c, r);
            st.focused = c == col_ && r == row_;
            default_draw(canvas, c, r, rect, st);
            if (on_draw_cell)
                on_draw_cell(c, r, rect, st);
        }
}

// Default hooks: editing and row moves are allowed, editors are plain text and the notifications
// do nothing; AdvStringGrid sends these to its handlers.
bool StringGrid::allow_edit(int, int) { return true; }
EditorType StringGrid::editor_type(int, int) { return EditorType::normal; }
void StringGrid::editing_finished(int, int) {}
bool StringGrid::allow_row_move(int, int) { return true; }
void StringGrid::selection_changed() {}

// Clicks the centre of the cell's rect; integer division turns a rect from 0 to 65 into x = 32.
bool StringGrid::user_click_cell(int c, int r, MouseButton button) {
    check_cell(c, r);
    Rect rect = cell_rect(c, r);
    return user_click_at(c, r, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, button);
}

// Fires pointer position, focus, mouse down, selection, mouse up, and for the left button only
// on_click and clicked_cell. The right button selects only when right_click_selects() allows it,
// and the result says whether the cell became current.
bool StringGrid::user_click_at(int c, int r, Point at, MouseButton button) {
    check_cell(c, r);
    set_mouse_pos(at);
    if (focusable())
        set_focus();
    if (on_mouse_down)
        on_mouse_down(button, {}, mouse_pos().x, mouse_pos().y);
    bool became = false;
    if (button == MouseButton::left || (button == MouseButton::right && right_click_selects()))
        became = set_current(c, r);
    if (on_mouse_up)
        on_mouse_up(button, {}, mouse_pos().x, mouse_pos().y);
    if (button == MouseButton::left) {
        if (on_click)
            on_click();
        clicked_cell(c, r);
    }
    return became;
}

// Moves the pointer to the cell's centre and fires on_dbl_click; the current cell does not change.
void StringGrid::user_dbl_click_cell(int c, int r) {
    check_cell(c, r);
    Rect rect = cell_rect(c, r);
    set_mouse_pos({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
    if (on_dbl_click)
        on_dbl_click();
}

// Each refusal throws DriverError before the text changes, in this order: editing off, fixed cell,
// move to the cell vetoed, edit refused, no text editor.
void StringGrid::user_edit_cell(int c, int r, const std::string& text) {
    check_cell(c, r);
    if (!options.editing)
        throw DriverError("grid " + name() + " does not allow editing");
    if (!selectable(c, r))
        throw DriverError(where(*this, c, r) + " is fixed");
    if (focusable())
        set_focus();
    if ((col_ != c || row_ != r) && !set_current(c, r))
        throw DriverError(where(*this, c, r) + " cannot be selected");
    if (!allow_edit(c, r))
        throw DriverError(where(*this, c, r) + " cannot be edited");
    EditorType type = editor_type(c, r);
    if (type == EditorType::check_box || type == EditorType::none)
        throw DriverError(where(*this, c, r) + " has no text editor");
    // editing_ stays set while the cell is written and on_set_edit_text runs, and is cleared
    // before editing_finished.
    editing_ = true;
    std::string start = cell(c, r);
    if (on_get_edit_text)
        on_get_edit_text(c, r, start);
    std::string typed = text;
    // A positive limit cuts the text to that many bytes, so limit 5 turns "abcdefg" into "abcde";
    // 0 or less applies no limit.
    if (edit_limit() > 0 && static_cast<int>(typed.size()) > edit_limit())
        typed.resize(edit_limit());
    set_cell(c, r, typed);
    if (on_set_edit_text)
        on_set_edit_text(c, r, typed);
    editing_ = false;
    editing_finished(c, r);
}

// Rows are display rows. real_of only checks that both exist and throws Error when one does not.
// The same row or a veto returns quietly, and on_row_moved receives the rows as passed.
void StringGrid::user_move_row(int from, int to) {
    if (!options.row_moving)
        throw DriverError("grid " + name() + " does not allow moving rows");
    real_of(from);
    real_of(to);
    if (from < fixed_rows_ || to < fixed_rows_)
        throw DriverError("grid " + name() + ": fixed rows cannot be moved");
    if (from == to || !allow_row_move(from, to))
        return;
    move_row(from, to);
    if (on_row_moved)
        on_row_moved(from, to);
}

// col_width checks the column; a veto from allow_col_size returns without any change.
void StringGrid::user_size_col(int c, int width) {
    if (!options.col_sizing)
        throw DriverError("grid " + name() + " does not allow sizing columns");
    col_width(c);
    if (!allow_col_size(c))
        return;
    set_col_width(c, width);
}

// The first corner must pass set_current, which makes it current. The range then replaces the
// selection as given, and selection_changed runs a second time. Unlike set_selection, the current
// cell stays at left, top.
void StringGrid::user_select_range(const GridRect& range) {
    if (!options.range_select)
        throw DriverError("grid " + name() + " does not allow range selection");
    check_cell(range.left, range.top);
    check_cell(range.right, range.bottom);
    if (!set_current(range.left, range.top))
        return;
    selection_ = range;
    selection_changed();
}

void StringGrid::accept_char(char key) {
    // Enter (when the grid says so) and Tab (with tabs on) go to the next
    // cell, row by row; the select check applies.
    if (!((key == '\r' && moves_on_enter()) || (key == '\t' && options.tabs)))
        return;
    // Past the last column the move wraps to the first non-fixed column of the next row; from the
    // last cell of the last row nothing happens.
    int c = col_ + 1, r = row_;
    if (c >= col_count()) {
        c = fixed_cols_;
        ++r;
    }
    if (r < row_count())
        set_current(c, r);
}

// Steps one cell forward or back, wrapping rows over the non-fixed columns, and returns false once
// the step leaves that area. With 4 columns and 1 fixed, forward from (3, 2) tries (1, 3).
bool StringGrid::tab_within(bool forward) {
    int c = col_, r = row_;
    // Cells the grid refuses (computed or check-box columns) are stepped
    // over, at most a row's worth; past the grid's end the focus goes on.
    for (int tries = 0; tries < std::max(1, col_count()); ++tries) {
        if (forward && ++c >= col_count()) {
            c = fixed_cols_;
            ++r;
        } else if (!forward && --c < fixed_cols_) {
            c = col_count() - 1;
            --r;
        }
        if (r < fixed_rows_ || r >= row_count() || c < fixed_cols_ || c >= col_count())
            return false;
        const int was_c = col_, was_r = row_;
        // A refused set_current still counts as a move when col_ or row_ changed during the call.
        if (set_current(c, r) || col_ != was_c || row_ != was_r)
            return true;
    }
    return false;
}

// The shift state is ignored. Moves stay inside the grid, and set_current refuses fixed cells, so
// vkUp from the first scrollable row goes nowhere.
void StringGrid::accept_key(int key, ShiftState) {
    int c = col_, r = row_;
    switch (key) {
    case vkLeft: --c; break;
    case vkRight: ++c; break;
    case vkUp: --r; break;
    case vkDown: ++r; break;
    // Home and End stay on the current row.
    case vkHome: c = fixed_cols_; break;
    case vkEnd: c = col_count() - 1; break;
    default: return;
    }
    if (c >= 0 && r >= 0 && c < col_count() && r < row_count())
        set_current(c, r);
}

// ---- AdvStringGrid --------------------------------------------------------

AdvStringGrid::AdvStringGrid(Form* owner, std::string name) : StringGrid(owner, std::move(name)) {}

// Adds its own class name to those of StringGrid.
bool AdvStringGrid::inherits(std::string_view cls) const {
    return cls == "TAdvStringGrid" || StringGrid::inherits(cls);
}

// Records merge i under each real row it covers, growing merge_rows_ as needed and skipping rows
// below zero. Only the lookup changes, which a const method may do.
void AdvStringGrid::index_merge(int i) const {
    const Merge& m = merges_[static_cast<std::size_t>(i)];
    for (int j = m.r; j < m.r + m.sr; ++j) {
        if (j < 0)
            continue;
        if (j >= static_cast<int>(merge_rows_.size()))
            merge_rows_.resize(static_cast<std::size_t>(j) + 1);
        std::vector<int>& merges = merge_rows_[static_cast<std::size_t>(j)];
        // A row holds a few merges (the export grid five): room for them at
        // once rather than growing one by one.
        if (merges.empty())
            merges.reserve(8);
        merges.push_back(i);
    }
}

// merge_rows_ holds, for each real row, the indices of the merges covering it, and is rebuilt from
// merges_ while merge_rows_ok_ is false. The returned pointer is into merges_ and lasts only until
// merges_ changes.
const AdvStringGrid::Merge* AdvStringGrid::merge_at(int c, int real_row) const {
    if (!merge_rows_ok_) {
        merge_rows_.assign(rows_.size(), {});
        for (int i = 0; i < static_cast<int>(merges_.size()); ++i)
            index_merge(i);
        merge_rows_ok_ = true;
    }
    if (real_row < 0 || real_row >= static_cast<int>(merge_rows_.size()))
        return nullptr;
    for (int i : merge_rows_[static_cast<std::size_t>(real_row)]) {
        const Merge& m = merges_[static_cast<std::size_t>(i)];
        if (c >= m.c && c < m.c + m.sc)
            return &m;
    }
    return nullptr;
}

// A cell inside a merge moves to the merge's base column and real row; any other cell is left as
// it is.
void AdvStringGrid::base_of(int& c, int& real_row) const {
    if (const Merge* m = merge_at(c, real_row)) {
        c = m->c;
        real_row = m->r;
    }
}

// The range is checked in display rows, but the merge is stored from the base's real row and spans
// real rows, so hidden rows inside it count toward span_rows. Any cell already merged throws
// before anything is stored.
void AdvStringGrid::merge_cells(int c, int r, int span_cols, int span_rows) {
    check_cell(c, r);
    if (span_cols < 1 || span_rows < 1)
        throw Error("grid " + name() + ": a merge spans at least one cell");
    check_cell(c + span_cols - 1, r + span_rows - 1);
    const int real = real_of(r);
    for (int i = 0; i < span_cols; ++i)
        for (int j = 0; j < span_rows; ++j)
            if (merge_at(c + i, real + j))
                throw Error(where(*this, c + i, r + j) + " is merged already");
    merges_.push_back({c, real, span_cols, span_rows});
    // With a valid lookup the new merge is indexed at once; otherwise the next merge_at rebuilds
    // the lookup with it.
    if (merge_rows_ok_)
        index_merge(static_cast<int>(merges_.size()) - 1);
}

// Only a merge whose base is exactly (c, r) goes, so naming another cell of a merge splits
// nothing. Erasing shifts the indices in merges_, hence the rebuild.
void AdvStringGrid::split_cell(int c, int r) {
    const int real = real_of(r);
    merges_.erase(std::remove_if(merges_.begin(), merges_.end(), [&](const Merge& m) { return m.c == c && m.r == real; }),
                  merges_.end());
    merge_rows_ok_ = false;
}

// An empty lookup is correct when there are no merges, so it stays marked valid.
void AdvStringGrid::split_all_cells() {
    merges_.clear();
    merge_rows_.clear();
    merge_rows_ok_ = true;
}

bool AdvStringGrid::is_merged(int c, int r) const {
    check_cell(c, r);
    return merge_at(c, real_of(r)) != nullptr;
}

// Returns the base in display coordinates; when the base row is hidden, it gives the base's column
// with the row asked for.
Point AdvStringGrid::base_cell(int c, int r) const {
    check_cell(c, r);
    int real = real_of(r);
    base_of(c, real);
    int shown = display_row_index(real);
    return {c, shown < 0 ? r : shown};
}

// Every cell of a merge reports the whole merge's size as {columns, rows}; an unmerged cell
// reports {1, 1}.
Point AdvStringGrid::cell_span(int c, int r) const {
    check_cell(c, r);
    const Merge* m = merge_at(c, real_of(r));
    return m ? Point{m->sc, m->sr} : Point{1, 1};
}

// Check boxes belong to the cell itself, not to its merge's base.
void AdvStringGrid::add_check_box(int c, int r, bool checked) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    cell.has_check = true;
    cell.checked = checked;
}

void AdvStringGrid::remove_check_box(int c, int r) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    cell.has_check = false;
    cell.checked = false;
}

bool AdvStringGrid::has_check_box(int c, int r) const {
    check_cell(c, r);
    return cell_data(c, real_of(r)).has_check;
}

// A cell without a box reads as unchecked.
bool AdvStringGrid::check_box_state(int c, int r) const {
    check_cell(c, r);
    const Cell& cell = cell_data(c, real_of(r));
    return cell.has_check && cell.checked;
}

// Needs a box already. This throws Error, whereas the user toggle throws DriverError.
void AdvStringGrid::set_check_box_state(int c, int r, bool checked) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    if (!cell.has_check)
        throw Error(where(*this, c, r) + " has no check box");
    cell.checked = checked;
}

// Flips the state and passes the new state to on_check_box_click.
void AdvStringGrid::user_toggle_check_box(int c, int r) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    if (!cell.has_check)
        throw DriverError(where(*this, c, r) + " has no check box");
    cell.checked = !cell.checked;
    if (on_check_box_click)
        on_check_box_click(c, r, cell.checked);
}

// Uses the const lookup and strips const from its result, since the node lives in this grid's own
// nodes_.
AdvStringGrid::Node* AdvStringGrid::node_at_real(int real_row) {
    return const_cast<Node*>(static_cast<const AdvStringGrid*>(this)->node_at_real(real_row));
}

// node_rows_ maps a node's real row to its index in nodes_, and is rebuilt while node_rows_ok_ is
// false. The pointer is into nodes_ and goes stale when nodes_ grows or loses entries.
const AdvStringGrid::Node* AdvStringGrid::node_at_real(int real_row) const {
    if (!node_rows_ok_) {
        node_rows_.clear();
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            node_rows_.emplace(nodes_[i].r, i);
        node_rows_ok_ = true;
    }
    auto found = node_rows_.find(real_row);
    return found == node_rows_.end() ? nullptr : &nodes_[found->second];
}

// With rows_changed false, only the selection is reset to the current cell or row. Otherwise every
// row is shown again and each closed node hides the rows after its own within its span, so a
// closed node at real 2 with span 4 hides rows 3 to 5. A current row on real 4 then moves up to
// real 2. The selection is reset without calling selection_changed.
void AdvStringGrid::apply_nodes(bool rows_changed) {
    if (!rows_changed) {
        if (!options.row_select)
            selection_ = {col_, row_, col_, row_};
        else
            selection_ = {fixed_cols_, row_, col_count() - 1, row_};
        return;
    }
    // Kept as a real row, since the display indices are about to change.
    const int current_real = row_ < row_count() ? shown_[row_] : -1;
    for (Row& row : rows_)
        row.hidden = false;
    for (const Node& n : nodes_)
        if (!n.open)
            for (int i = n.r + 1; i < n.r + n.span && i < static_cast<int>(rows_.size()); ++i)
                rows_[i].hidden = true;
    rebuild_shown();
    if (current_real >= 0) {
        int real = current_real;
        while (real > 0 && rows_[real].hidden)
            --real;
        int shown = display_row_index(real);
        if (shown >= 0)
            row_ = shown;
    }
    clamp_current();
    if (!options.row_select)
        selection_ = {col_, row_, col_, row_};
    else
        selection_ = {fixed_cols_, row_, col_count() - 1, row_};
}

// r is a display row. A node already on that row takes the new span and opens, which can show rows
// again, so everything is recomputed.
void AdvStringGrid::add_node(int r, int span) {
    const int real = real_of(r);
    if (span < 1)
        throw Error("grid " + name() + ": a node spans at least its own row");
    if (Node* n = node_at_real(real)) {
        n->span = span;
        n->open = true;
        apply_nodes();
        return;
    }
    nodes_.push_back({real, span, true});
    // With a stale lookup, the next node_at_real rebuilds it with this node included.
    if (node_rows_ok_)
        node_rows_.emplace(real, nodes_.size() - 1);
    // A new node is open: it hides no row, so the rows stay as they are
    // (a full grid adds thousands).
    bool hidden_inside = false;
    for (int i = real + 1; i < real + span && i < static_cast<int>(rows_.size()); ++i)
        if (rows_[i].hidden) {
            hidden_inside = true;
            break;
        }
    // Only a span that already holds hidden rows needs the full recompute; otherwise just the
    // selection is reset.
    apply_nodes(hidden_inside);
}

// Removes the node starting at the real row of r, if there is one; the rows it hid come back in
// the recompute.
void AdvStringGrid::remove_node(int r) {
    const int real = real_of(r);
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.r == real; }), nodes_.end());
    node_rows_ok_ = false;
    apply_nodes();
}

void AdvStringGrid::remove_all_nodes() {
    nodes_.clear();
    node_rows_.clear();
    node_rows_ok_ = true;
    apply_nodes();
}

bool AdvStringGrid::is_node(int r) const { return node_at_real(real_of(r)) != nullptr; }

// Returns 0 when the row is not a node.
int AdvStringGrid::node_span(int r) const {
    const Node* n = node_at_real(real_of(r));
    return n ? n->span : 0;
}

bool AdvStringGrid::node_open(int r) const {
    const Node* n = node_at_real(real_of(r));
    return n && n->open;
}

void AdvStringGrid::expand_node(int r) {
    Node* n = node_at_real(real_of(r));
    if (!n)
        throw Error("row " + std::to_string(r) + " of grid " + name() + " is no node");
    n->open = true;
    apply_nodes();
}

void AdvStringGrid::contract_node(int r) {
    Node* n = node_at_real(real_of(r));
    if (!n)
        throw Error("row " + std::to_string(r) + " of grid " + name() + " is no node");
    n->open = false;
    apply_nodes();
}

void AdvStringGrid::expand_all() {
    for (Node& n : nodes_)
        n.open = true;
    apply_nodes();
}

// Each pair is a display row and an open state; rows outside the grid and rows that are not nodes
// are skipped. One recompute at the end covers the whole list.
void AdvStringGrid::set_nodes_open(const std::vector<std::pair<int, bool>>& states) {
    std::vector<std::pair<int, bool>> real_states;
    real_states.reserve(states.size());
    for (const auto& [r, open] : states)
        if (r >= 0 && r < row_count())
            real_states.emplace_back(real_of(r), open);
    for (const auto& [real, open] : real_states)
        if (Node* n = node_at_real(real))
            n->open = open;
    apply_nodes();
}

void AdvStringGrid::contract_all() {
    for (Node& n : nodes_)
        n.open = false;
    apply_nodes();
}

// Handlers receive the display row as passed and its real row, after the node has been opened or
// closed.
void AdvStringGrid::user_toggle_node(int r) {
    const int real = real_of(r);
    Node* n = node_at_real(real);
    if (!n)
        throw DriverError("row " + std::to_string(r) + " of grid " + name() + " has no node button");
    if (n->open) {
        contract_node(r);
        if (on_contract_node)
            on_contract_node(r, real);
    } else {
        expand_node(r);
        if (on_expand_node)
            on_expand_node(r, real);
    }
}

// Gives -1 both for a hidden row and for a row outside the grid.
int AdvStringGrid::display_row_index(int real_row) const {
    if (real_row < 0 || real_row >= static_cast<int>(shown_of_.size()))
        return -1;
    return shown_of_[static_cast<std::size_t>(real_row)];
}

// Addresses rows by real index, hidden rows included, and reads through base_of like cell().
const std::string& AdvStringGrid::all_cell(int c, int real_row) const {
    if (c < 0 || c >= col_count() || real_row < 0 || real_row >= all_row_count())
        throw Error("grid " + name() + " has no cell (" + std::to_string(c) + ", real row " + std::to_string(real_row) + ")");
    base_of(c, real_row);
    return cell_data(c, real_row).text;
}

// all_cell is called for its range check.
void AdvStringGrid::set_all_cell(int c, int real_row, const std::string& text) {
    all_cell(c, real_row);
    base_of(c, real_row);
    cell_data(c, real_row).text = text;
}

// Colours are stored per cell, not through base_of, and a cell without its own colour reads as the
// grid's colour.
void AdvStringGrid::set_cell_color(int c, int r, Color color_value) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    cell.has_color = true;
    cell.color = color_value;
}

Color AdvStringGrid::cell_color(int c, int r) const {
    check_cell(c, r);
    const Cell& cell = cell_data(c, real_of(r));
    return cell.has_color ? cell.color : color;
}

// The font colour lives in the rare part, which is created here together with the flag that
// font_color_of checks before reading it.
void AdvStringGrid::set_font_color(int c, int r, Color color_value) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    cell.has_font_color = true;
    cell.rare_part().font_color = color_value;
}

Color AdvStringGrid::font_color_of(int c, int r) const {
    check_cell(c, r);
    const Cell& cell = cell_data(c, real_of(r));
    return cell.has_font_color ? cell.rare->font_color : font_color;
}

void AdvStringGrid::set_alignment(int c, int r, TextAlign a) {
    check_cell(c, r);
    Cell& cell = cell_data(c, real_of(r));
    cell.has_alignment = true;
    cell.alignment = static_cast<std::uint8_t>(a);
}

// Starts from the stored alignment, or left when none is stored, and on_get_alignment may change
// it before it is returned.
TextAlign AdvStringGrid::alignment(int c, int r) const {
    check_cell(c, r);
    const Cell& cell = cell_data(c, real_of(r));
    TextAlign a = cell.has_alignment ? static_cast<TextAlign>(cell.alignment) : TextAlign::left;
    if (on_get_alignment)
        on_get_alignment(c, r, a);
    return a;
}

// Colours each column of display row r in turn.
void AdvStringGrid::set_row_color(int r, Color color_value) {
    for (int c = 0; c < col_count(); ++c)
        set_cell_color(c, r, color_value);
}

// Every '.' in the formatted number becomes decimal_separator(), so "1.50" turns into "1,50" when
// that separator is ','.
void AdvStringGrid::set_float(int c, int r, double v, int decimals) {
    std::string t = winport::format_fixed(v, decimals);
    for (char& ch : t)
        if (ch == '.')
            ch = decimal_separator();
    set_cell(c, r, t);
}

void AdvStringGrid::set_int(int c, int r, int v) { set_cell(c, r, std::to_string(v)); }

// Parses the text cell() returns, which for a merged cell is its base's.
bool AdvStringGrid::float_value(int c, int r, double& v) const { return text_to_float(cell(c, r), v); }

// Inserts n blank rows at display row r one at a time, so each insertion runs the hooks and the
// rebuilds.
void AdvStringGrid::insert_rows(int r, int n) {
    for (int i = 0; i < n; ++i)
        insert_row(r);
}

// Deletes display row r n times while the rows below move up into it. Running past the last row
// throws from real_of after earlier rows are already gone, and removing every row leaves one blank
// row.
void AdvStringGrid::remove_rows(int r, int n) {
    for (int i = 0; i < n; ++i)
        delete_row(r);
}

// Called with real indices after the rows are in rows_. An insertion in the middle shifts merges
// starting at or after it and marks both lookups stale.
void AdvStringGrid::rows_inserted(int first_real, int n) {
    // Rows added at the end move no merge and no node start, and the
    // merges' lookup stays right (a full grid is grown row by row).
    const bool at_end = first_real + n == static_cast<int>(rows_.size());
    if (!at_end) {
        merge_rows_ok_ = false;
        node_rows_ok_ = false;
        for (Merge& m : merges_)
            if (m.r >= first_real)
                m.r += n;
    }
    // A node at real 2 with span 3 grows to span 4 for a row inserted at real 4, and moves to real
    // 3 for a row inserted at real 2.
    for (Node& nd : nodes_)
        if (nd.r >= first_real)
            nd.r += n;
        else if (nd.r + nd.span > first_real)
            nd.span += n;  // rows inserted inside a node belong to it
}

// Merges and nodes starting in the erased rows go, those after shift up by n, and a node the
// erasure cuts into loses the covered rows but keeps at least its own. A node at real 2 with span
// 5 losing real 4 and 5 gets lost = min(6, 7) - 4 = 2, so its span becomes 3.
void AdvStringGrid::rows_erased(int first_real, int n) {
    merge_rows_ok_ = false;
    node_rows_ok_ = false;
    const int end = first_real + n;
    merges_.erase(std::remove_if(merges_.begin(), merges_.end(), [&](const Merge& m) { return m.r >= first_real && m.r < end; }),
                  merges_.end());
    for (Merge& m : merges_)
        if (m.r >= end)
            m.r -= n;
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [&](const Node& nd) { return nd.r >= first_real && nd.r < end; }),
                 nodes_.end());
    for (Node& nd : nodes_) {
        if (nd.r >= end) {
            nd.r -= n;
        } else if (nd.r + nd.span > first_real) {
            const int lost = std::min(end, nd.r + nd.span) - first_real;
            nd.span = std::max(1, nd.span - lost);
        }
    }
}

// Each handler starts from the permissive answer and may change it through its reference argument.
bool AdvStringGrid::allow_edit(int c, int r) {
    bool can = true;
    if (on_can_edit_cell)
        on_can_edit_cell(c, r, can);
    return can;
}

// The chosen type is kept in last_editor_ before user_edit_cell acts on it.
EditorType AdvStringGrid::editor_type(int c, int r) {
    EditorType t = EditorType::normal;
    if (on_get_editor_type)
        on_get_editor_type(c, r, t);
    last_editor_ = t;
    return t;
}

// on_editing_done fires before on_edit_cell_done.
void AdvStringGrid::editing_finished(int c, int r) {
    if (on_editing_done)
        on_editing_done();
    if (on_edit_cell_done)
        on_edit_cell_done(c, r);
}

// Only the source row reaches on_row_move.
bool AdvStringGrid::allow_row_move(int from, int) {
    bool allow = true;
    if (on_row_move)
        on_row_move(from, allow);
    return allow;
}

bool AdvStringGrid::allow_col_size(int c) {
    bool allow = true;
    if (on_column_size)
        on_column_size(c, allow);
    return allow;
}

void AdvStringGrid::selection_changed() {
    if (on_selection_changed)
        on_selection_changed(selection_.left, selection_.top, selection_.right, selection_.bottom);
}

void AdvStringGrid::clicked_cell(int c, int r) {
    if (on_click_cell)
        on_click_cell(c, r);
}

// The base class's on_dbl_click runs first, then the cell handler.
void AdvStringGrid::user_dbl_click_cell(int c, int r) {
    StringGrid::user_dbl_click_cell(c, r);
    if (on_dbl_click_cell)
        on_dbl_click_cell(c, r);
}

// A merged cell other than the base draws nothing, and paint still calls on_draw_cell for it. The
// base fills the whole merge out to the last cell's rect, with rows capped at the last display
// row.
void AdvStringGrid::default_draw(Canvas& canvas, int c, int r, const Rect& rect, DrawState state) {
    const int real = real_of(r);
    const Merge* m = merge_at(c, real);
    if (m && (m->c != c || m->r != real))
        return;  // drawn with its base cell
    Rect area = rect;
    if (m) {
        Rect last = cell_rect(c + m->sc - 1, std::min(row_count() - 1, r + m->sr - 1));
        area.right = last.right;
        area.bottom = last.bottom;
    }
    const Cell& data = cell_data(c, real);
    // Selection colours take precedence over a cell's own colour, which in turn takes precedence
    // over the fixed-area face.
    canvas.brush_color = state.selected ? selection_color : (data.has_color ? data.color : (state.fixed ? clBtnFace : color));
    canvas.font_color = state.selected ? selection_text_color : (data.has_font_color ? data.rare->font_color : font_color);
    canvas.fill_rect(area);
    int x = area.left + 2;
    // A check box is a 13-pixel frame 2 pixels in, and the text then starts 15 pixels further
    // right.
    if (data.has_check) {
        canvas.pen_color = clBlack;
        canvas.frame_rect({x, area.top + 2, x + 13, area.top + 15});
        x += 15;
    }
    canvas.text_rect(area, x, area.top + 2, cell(c, r));
}

} // namespace kanforms
