// Grids: the string grid and the advanced string grid.
//
// Coordinates are (column, row) with row 0 at the top, as the class library
// counts them; fixed rows and columns are the first ones. Rows of the
// advanced grid can be hidden inside a closed tree node: then every row
// number of the public interface is a shown ("display") row, and
// real_row_index / display_row_index / all_cells reach the hidden ones.
//
// Events (see also component.h):
// - Making a cell current, by the program (set_current, set_col, set_row)
//   or the user, first asks on_select_cell, which can refuse; a refused cell
//   leaves the current cell as it was. set_selection by the program asks
//   nothing.
// - Texts, objects, colours, check boxes, merges and nodes set by the program
//   fire nothing.
// - The user's edit of a cell (user_edit_cell): the cell is made current
//   (select check), the advanced grid asks on_can_edit_cell and
//   on_get_editor_type; the editor opens (on_get_edit_text may change the
//   starting text); the typed text goes into the cell and on_set_edit_text
//   fires; closing the editor fires on_editing_done and on_edit_cell_done
//   (advanced grid).
// - The user's move of a row: on_row_move may refuse (advanced grid), the
//   row moves with its texts and objects, then on_row_moved (from, to).
// - The user's click on a cell check box toggles it and fires
//   on_check_box_click with the new state; on a node button, the node opens
//   or closes and on_expand_node / on_contract_node fire.
#pragma once

#include "kanforms/component.h"
#include "kanforms/controls.h"
#include "kanforms/graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kanforms {

struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int c, int r) const { return c >= left && c <= right && r >= top && r <= bottom; }
    bool operator==(const GridRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

struct GridOptions {
    bool fixed_vert_line = true;
    bool fixed_horz_line = true;
    bool vert_line = true;
    bool horz_line = true;
    bool range_select = false;
    bool row_select = false;
    bool row_sizing = false;
    bool col_sizing = false;
    bool row_moving = false;
    bool col_moving = false;
    bool editing = false;
    bool always_show_editor = false;
    bool tabs = false;
};

struct DrawState {
    bool selected = false;
    bool focused = false;
    bool fixed = false;
};

enum class EditorType { normal, combo, check_box, none };

struct CellBorders {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    Color color = clBlack;
};

class StringGrid : public Control {
public:
    const char* class_name() const override { return "TStringGrid"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    int client_width() const override;
    int client_height() const override;

    int col_count() const { return static_cast<int>(col_widths_.size()); }
    // Shown rows (all rows when no node is closed).
    int row_count() const { return static_cast<int>(shown_.size()); }
    // Keeps the texts of the rows and columns that stay; new ones are empty.
    void set_col_count(int n);
    void set_row_count(int n);
    int fixed_cols() const { return fixed_cols_; }
    int fixed_rows() const { return fixed_rows_; }
    // Error unless below the column (row) count, as the class library.
    void set_fixed_cols(int n);
    void set_fixed_rows(int n);

    int default_col_width = 64;
    int default_row_height = 24;
    int col_width(int c) const;
    void set_col_width(int c, int w);
    int row_height(int r) const;
    void set_row_height(int r, int h);
    void set_default_row_height(int h);

    // Texts and objects of cells; Error outside the grid. A merged cell of
    // the advanced grid reads and writes its base cell.
    const std::string& cell(int c, int r) const;
    void set_cell(int c, int r, const std::string& text);
    void* object(int c, int r) const;
    void set_object(int c, int r, void* object);
    std::vector<std::string> row_texts(int r) const;
    void set_row_texts(int r, const std::vector<std::string>& texts, int first_col = 0);
    // Empties every cell (texts and objects); sizes stay.
    void clear_cells();

    int col() const { return col_; }
    int row() const { return row_; }
    // Asks on_select_cell; false when refused (or not a selectable cell:
    // fixed cells never are). Also moves the selection to the cell (the whole
    // row with row_select).
    bool set_current(int c, int r);
    bool set_col(int c) { return set_current(c, row_); }
    bool set_row(int r) { return set_current(col_, r); }
    GridRect selection() const { return selection_; }
    // Silent; the current cell becomes the bottom right of the range.
    void set_selection(const GridRect& r);
    int left_col() const { return left_col_; }
    int top_row() const { return top_row_; }
    void set_left_col(int c);
    void set_top_row(int r);
    GridOptions options;
    bool editor_mode() const { return editing_; }

    // Rows and columns of the program (silent).
    void insert_row(int r);
    void delete_row(int r);
    void move_row(int from, int to);
    void delete_col(int c);
    void move_col(int from, int to);

    // Cell under a client point; false (and -1, -1) outside the cells.
    bool mouse_to_cell(int x, int y, int& c, int& r) const;
    // Client rectangle of a cell as laid out now (scrolled cells are left of
    // or above the client area).
    Rect cell_rect(int c, int r) const;
    // Draws every cell on the canvas: the grid's own drawing (colour and
    // text), then on_draw_cell.
    void paint(Canvas& canvas);
    Canvas& canvas() { return canvas_; }

    std::function<void(int c, int r, bool& can_select)> on_select_cell;
    std::function<void(int c, int r, const Rect& rect, DrawState state)> on_draw_cell;
    std::function<void(int c, int r, std::string& text)> on_get_edit_text;
    std::function<void(int c, int r, const std::string& text)> on_set_edit_text;
    std::function<void(int from, int to)> on_row_moved;
    std::function<void(int from, int to)> on_col_moved;
    NotifyHandler on_top_left_changed;

    // The user's actions (drivers and views).
    // A click on a cell: the mouse moves to its centre, on_mouse_down, the
    // cell is made current (select check), on_mouse_up, on_click. Returns
    // whether the cell became current.
    bool user_click_cell(int c, int r, MouseButton button = MouseButton::left);
    // The same with the mouse at a client point of the cell (c, r).
    bool user_click_at(int c, int r, Point at, MouseButton button = MouseButton::left);
    // A double click on a cell (header cells included): the mouse moves to
    // its centre, then on_dbl_click (and on_dbl_click_cell of the advanced
    // grid).
    virtual void user_dbl_click_cell(int c, int r);
    // Types text into the cell and closes the editor; Error (DriverError)
    // when the cell cannot be made current or edited.
    void user_edit_cell(int c, int r, const std::string& text);
    // Drags row from to row to (row_moving needed).
    void user_move_row(int from, int to);
    // Drags the right edge of column c (col_sizing needed).
    void user_size_col(int c, int width);
    // Drags a range selection (range_select needed).
    void user_select_range(const GridRect& r);

protected:
    friend class Form;
    StringGrid(Form* owner, std::string name);
    void accept_key(int key, ShiftState shift) override;
    void accept_char(char key) override;
    bool tab_within(bool forward) override;
    virtual bool moves_on_enter() const { return false; }

    // Kept small: a full grid holds millions of cells, nearly all of them
    // a text with a check box or a colour at most.
    struct Cell {
        // What few cells have, apart.
        struct Rare {
            void* object = nullptr;
            Color font_color = clWindowText;
        };
        Cell()
            : has_check(false), checked(false), has_color(false), has_font_color(false), has_alignment(false) {}
        std::string text;
        std::unique_ptr<Rare> rare;
        Color color = clWindow;
        bool has_check : 1;
        bool checked : 1;
        bool has_color : 1;
        bool has_font_color : 1;  // then rare holds it
        bool has_alignment : 1;
        std::uint8_t alignment = static_cast<std::uint8_t>(TextAlign::left);
        Rare& rare_part() {
            if (!rare)
                rare = std::make_unique<Rare>();
            return *rare;
        }
    };
    // The rows' cells come from a store of the grid's own: a full grid
    // makes (and drops) its rows by the hundred thousand, and a row's cells
    // taken from a large run cost a fraction of a request to the heap.
    class CellStore;
    class CellAllocator {
    public:
        using value_type = Cell;
        template <class U>
        struct rebind {
            using other = CellAllocator;
        };
        using propagate_on_container_copy_assignment = std::true_type;
        using propagate_on_container_move_assignment = std::true_type;
        using propagate_on_container_swap = std::true_type;
        CellAllocator() = default;
        explicit CellAllocator(CellStore* store) : store_(store) {}
        Cell* allocate(std::size_t n);
        void deallocate(Cell* cells, std::size_t n) noexcept;
        bool operator==(const CellAllocator& o) const { return store_ == o.store_; }
        bool operator!=(const CellAllocator& o) const { return store_ != o.store_; }

    private:
        CellStore* store_ = nullptr;  // none: the heap
    };
    struct Row {
        std::vector<Cell, CellAllocator> cells;
        int height = -1;  // -1: default
        bool hidden = false;
    };
    // Real row of a shown row; Error outside.
    int real_of(int r) const;
    void check_cell(int c, int r) const;
    Cell& cell_data(int c, int real_row);
    const Cell& cell_data(int c, int real_row) const;
    // The cell that holds the text of (c, real_row): itself, or the base of
    // its merge.
    virtual void base_of(int& c, int& real_row) const;
    void rebuild_shown();
    virtual bool allow_edit(int c, int r);
    virtual EditorType editor_type(int c, int r);
    virtual void editing_finished(int c, int r);
    virtual bool allow_row_move(int from, int to);
    virtual void selection_changed();
    virtual void default_draw(Canvas& canvas, int c, int r, const Rect& rect, DrawState state);
    virtual bool right_click_selects() const { return false; }
    virtual void clicked_cell(int, int) {}
    virtual int edit_limit() const { return 0; }
    virtual bool allow_col_size(int) { return true; }
    // Real rows inserted before first_real / erased from it (merges and
    // nodes follow).
    virtual void rows_inserted(int, int) {}
    virtual void rows_erased(int, int) {}
    bool selectable(int c, int r) const;
    Row make_row() const;
    void clamp_current();

    // Made before the rows and gone after them.
    std::shared_ptr<CellStore> cell_store_;
    std::vector<Row> rows_;
    std::vector<int> shown_;     // real index of every shown row
    std::vector<int> shown_of_;  // shown index of every real row, -1 hidden
    std::vector<int> col_widths_;
    int fixed_cols_ = 1;
    int fixed_rows_ = 1;
    int col_ = 1;
    int row_ = 1;
    GridRect selection_{1, 1, 1, 1};
    int left_col_ = 1;
    int top_row_ = 1;
    bool editing_ = false;
    Canvas canvas_;
};

class AdvStringGrid : public StringGrid {
public:
    const char* class_name() const override { return "TAdvStringGrid"; }
    bool inherits(std::string_view cls) const override;

    // Merged cells: one text, kept in the base (top-left) cell. Merging over
    // a merged cell is an Error.
    void merge_cells(int c, int r, int span_cols, int span_rows);
    void split_cell(int c, int r);
    void split_all_cells();
    bool is_merged(int c, int r) const;
    // Base cell of (c, r): itself when not merged.
    Point base_cell(int c, int r) const;
    // Size of the merge (1, 1 when not merged).
    Point cell_span(int c, int r) const;

    // Check boxes in cells.
    void add_check_box(int c, int r, bool checked);
    void remove_check_box(int c, int r);
    bool has_check_box(int c, int r) const;
    // False for a cell without a check box.
    bool check_box_state(int c, int r) const;
    void set_check_box_state(int c, int r, bool checked);
    // Toggles the box as the user's click does, with on_check_box_click.
    void user_toggle_check_box(int c, int r);

    // Tree nodes: a node at shown row r spans itself and the span - 1 rows
    // below it; closing hides them. Nodes are made open.
    void add_node(int r, int span);
    void remove_node(int r);
    void remove_all_nodes();
    bool is_node(int r) const;
    int node_span(int r) const;
    bool node_open(int r) const;
    // Programmatic open / close: silent.
    void expand_node(int r);
    void contract_node(int r);
    void expand_all();
    void contract_all();
    // Opens or closes many nodes at once (shown rows as they are before
    // the call; rows that are no node are passed over): silent.
    void set_nodes_open(const std::vector<std::pair<int, bool>>& states);
    // The user's click on the node button of row r.
    void user_toggle_node(int r);
    int all_row_count() const { return static_cast<int>(rows_.size()); }
    int real_row_index(int shown_row) const { return real_of(shown_row); }
    // -1 when the real row is hidden.
    int display_row_index(int real_row) const;
    const std::string& all_cell(int c, int real_row) const;
    void set_all_cell(int c, int real_row, const std::string& text);

    // Cell look.
    void set_cell_color(int c, int r, Color color);
    Color cell_color(int c, int r) const;
    void set_font_color(int c, int r, Color color);
    Color font_color_of(int c, int r) const;
    void set_alignment(int c, int r, TextAlign a);
    TextAlign alignment(int c, int r) const;
    void set_row_color(int r, Color color);
    Color selection_color = clNavy;
    Color selection_text_color = clAqua;
    bool word_wrap = false;       // multi-line cells
    bool right_click_select = false;
    int max_edit_length = 0;
    bool enter_moves_next = false;

    // Numbers in cells through the toolkit's locale-free printing.
    void set_float(int c, int r, double v, int decimals);
    void set_int(int c, int r, int v);
    // False when the cell's text is not a number.
    bool float_value(int c, int r, double& v) const;

    // Insert / remove rows as blocks (silent); nodes and merges below move.
    void insert_rows(int r, int n);
    void remove_rows(int r, int n);

    // Offer list of the combo editor; sorted when set so.
    StringList& combo_items() { return combo_items_; }

    std::function<void(int c, int r, bool& can_edit)> on_can_edit_cell;
    std::function<void(int c, int r, EditorType& type)> on_get_editor_type;
    NotifyHandler on_editing_done;
    std::function<void(int c, int r)> on_edit_cell_done;
    std::function<void(int c, int r, bool state)> on_check_box_click;
    std::function<void(int shown_row, int real_row)> on_expand_node;
    std::function<void(int shown_row, int real_row)> on_contract_node;
    std::function<void(int r, bool& allow)> on_row_move;
    std::function<void(int left, int top, int right, int bottom)> on_selection_changed;
    std::function<void(int c, int r, CellBorders& borders)> on_get_cell_border;
    std::function<void(int c, bool& allow)> on_column_size;
    std::function<void(int c, int r)> on_dbl_click_cell;
    std::function<void(int c, int r)> on_click_cell;
    std::function<void(int c, int r, TextAlign& a)> on_get_alignment;

    void user_dbl_click_cell(int c, int r) override;
    // The editor type that the last user edit used (for drivers to check).
    EditorType last_editor_type() const { return last_editor_; }

protected:
    friend class Form;
    AdvStringGrid(Form* owner, std::string name);
    void base_of(int& c, int& real_row) const override;
    bool allow_edit(int c, int r) override;
    EditorType editor_type(int c, int r) override;
    void editing_finished(int c, int r) override;
    bool allow_row_move(int from, int to) override;
    void selection_changed() override;
    void default_draw(Canvas& canvas, int c, int r, const Rect& rect, DrawState state) override;
    bool right_click_selects() const override { return right_click_select; }
    bool moves_on_enter() const override { return enter_moves_next; }
    void clicked_cell(int c, int r) override;
    int edit_limit() const override { return max_edit_length; }
    bool allow_col_size(int c) override;
    void rows_inserted(int first_real, int n) override;
    void rows_erased(int first_real, int n) override;

private:
    struct Merge {
        int c, r, sc, sr;  // real rows
    };
    struct Node {
        int r;  // real row
        int span;
        bool open;
    };
    const Merge* merge_at(int c, int real_row) const;
    Node* node_at_real(int real_row);
    const Node* node_at_real(int real_row) const;
    // rows_changed false: only the selection follows (no row was hidden or
    // shown).
    void apply_nodes(bool rows_changed = true);
    void index_merge(int i) const;
    std::vector<Merge> merges_;
    std::vector<Node> nodes_;
    // Lookups that keep a full grid linear: the merges covering each real
    // row and the node of each real row, made again after a change that
    // moves rows.
    mutable std::vector<std::vector<int>> merge_rows_;
    mutable bool merge_rows_ok_ = true;
    mutable std::unordered_map<int, std::size_t> node_rows_;
    mutable bool node_rows_ok_ = true;
    StringList combo_items_;
    EditorType last_editor_ = EditorType::normal;
};

} // namespace kanforms
