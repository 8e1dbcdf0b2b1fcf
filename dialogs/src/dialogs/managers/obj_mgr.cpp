// obj_mgr: a sortable list of a caller's measurement objects. The user picks
// one and asks to show it, delete it or open its note; the dialog hands back
// the object's number with the action and the caller does the work. Sorting
// re-links the caller's list in place, so it keeps the last order.
#include <kandlg/exports.h>

#include "dialogs/frame/button_layout.h"
#include "form_text.h"
#include "frame.h"
#include "text.h"

#include <kanforms/kanforms.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>
#include <winport/paths.h>

#include <array>
#include <string>
#include <vector>

using namespace kanforms;
using kandlg::design_text;

namespace {

constexpr int result_show = 1;
constexpr int result_delete = 3;
constexpr int result_note = 7;

constexpr int cols = 7;
// Column 4 sorts by number, and it is also one of the columns where typing does not search.
constexpr int col_value = 4;
// The note column holds only a picture, so it never sorts and never searches.
constexpr int col_note = 6;
// Once the typed text is longer than this, further keys are ignored until a backspace or a new
// sort clears it.
constexpr std::size_t type_ahead_max = 500;

std::string text_of(const char* t) { return t ? std::string(t) : std::string(); }

// The note picture: "pikton.bmp" in the library's folder, the "Kantemor"
// folder beside the host program.
std::string note_picture_path()
{
    static const char here = 0;
    return winport::path_join(winport::module_dir(&here), "pikton.bmp");
}

double value_key(const char* text)
{
    // A missing value or one that does not parse counts as 0, so it sorts together with the real
    // zeros.
    if (!text)
        return 0.0;
    return winport::parse_number(text).value_or(0.0);
}

// Whether b sorts strictly before a in the sort column.
bool sorts_before(const object_list_item& b, const object_list_item& a, int column)
{
    auto texts = [](const object_list_item& i, int c) -> const char* {
        switch (c) {
        case 1: return i.name;
        case 2: return i.description;
        case 3: return i.formula;
        default: return i.unit;
        }
    };
    // Column 0 compares object numbers, column 4 compares parsed values, and columns 1, 2, 3 and 5
    // use compare_text on their texts. Every other column reports no order, which leaves the list
    // as it is.
    switch (column) {
    case 0: return b.number < a.number;
    case 4: return value_key(b.value) < value_key(a.value);
    case 1:
    case 2:
    case 3:
    case 5: return compare_text(text_of(texts(b, column)), text_of(texts(a, column))) < 0;
    default: return false;
    }
}

// Byte-wise, with the letters A to Z folded.
int compare_folding_ascii(const std::string& a, const std::string& b)
{
    // Only ASCII capitals are folded; any byte outside A to Z compares as it stands.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = fold(static_cast<unsigned char>(a[i])) - fold(static_cast<unsigned char>(b[i]));
        if (d != 0)
            return d;
    }
    // When one text is a prefix of the other, the shorter one comes first. For example, "ab"
    // against "AbC" gives -1.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

class Tfrm_objmgr : public Form {
public:
    Tfrm_objmgr(WindowHandle owner, int* current, object_list_item** list);

    StringGrid& sg_obj;
    Panel& Panel1;
    Button& btn_show;
    Button& Button1;
    Button& btn_note;
    Button& btn_cl;
    ImageList& ImageList1;

private:
    void design();
    void sort_and_fill();
    void sort_list();
    void take_selected_number();

    void sg_objMouseDown(MouseButton button, int x, int y);
    void sg_objMouseUp(MouseButton button, int x, int y);
    void sg_objKeyPress(char key);
    void sg_objDrawCell(int c, int r, const Rect& rect);
    void FormResize();

    int* current_;
    object_list_item** list_;
    int sort_column_ = 0;
    int pressed_column_ = -1;
    std::string type_ahead_;
    std::array<double, 6> relative_width_{};
};

Tfrm_objmgr::Tfrm_objmgr(WindowHandle owner, int* current, object_list_item** list)
    : Form("Tfrm_objmgr", "frm_objmgr", owner),
      sg_obj(add<StringGrid>("sg_obj")),
      Panel1(add<Panel>("Panel1")),
      btn_show(add<Button>("btn_show", &Panel1)),
      Button1(add<Button>("Button1", &Panel1)),
      btn_note(add<Button>("btn_note", &Panel1)),
      btn_cl(add<Button>("btn_cl", &Panel1)),
      ImageList1(add<ImageList>("ImageList1")),
      current_(current),
      list_(list)
{
    design();
    sort_and_fill();
    Picture note;
    note.load_from_file(winport::utf8_to_cp1250(note_picture_path()));
    ImageList1.add(note);
    // The design widths of columns 1 to 6 are kept as the proportions FormResize shares the width
    // out by. Column 0 keeps whatever width it has.
    for (int c = 1; c < cols; ++c)
        relative_width_[c - 1] = sg_obj.col_width(c);
    // All three action buttons only record the selected object's number in *current_.
    btn_show.on_click = [this] { take_selected_number(); };
    Button1.on_click = [this] { take_selected_number(); };
    btn_note.on_click = [this] { take_selected_number(); };
    sg_obj.on_mouse_down = [this](MouseButton b, ShiftState, int x, int y) {
        sg_objMouseDown(b, x, y);
    };
    sg_obj.on_mouse_up = [this](MouseButton b, ShiftState, int x, int y) { sg_objMouseUp(b, x, y); };
    sg_obj.on_key_press = [this](char& key) { sg_objKeyPress(key); };
    sg_obj.on_draw_cell = [this](int c, int r, const Rect& rect, DrawState) {
        sg_objDrawCell(c, r, rect);
    };
    on_resize = [this] { FormResize(); };
}

void Tfrm_objmgr::design()
{
    set_caption(design_text(N_("Kantemor - Lista obiektów")));
    border_style = BorderStyle::sizeable;
    set_bounds(0, 0, 740, 360);
    Panel1.set_align(Align::bottom);
    Panel1.set_height(41);
    Panel1.bevel_outer = Bevel::none;
    // The third value of each entry is the result number that button stands for, and the caller
    // acts on it. Close stands for cancel.
    kandlg::lay_out_button_row({{&btn_show, design_text(N_("Pokaż")), result_show},
                                {&Button1, design_text(N_("Usuń")), result_delete},
                                {&btn_note, design_text(N_("Notatka")), result_note},
                                {&btn_cl, design_text(N_("Zamknij")), mrCancel}},
                               8, 75, 83);
    btn_show.is_default = true;
    btn_cl.is_cancel = true;

    sg_obj.set_align(Align::client);
    sg_obj.set_col_count(cols);
    // The grid always has at least one data row below the fixed header, even for an empty list.
    sg_obj.set_row_count(2);
    sg_obj.set_fixed_cols(0);
    sg_obj.set_fixed_rows(1);
    sg_obj.set_default_row_height(16);
    sg_obj.options.row_select = true;
    sg_obj.options.col_sizing = true;
    const int widths[cols] = {40, 69, 85, 313, 80, 64, 46};
    for (int c = 0; c < cols; ++c)
        sg_obj.set_col_width(c, widths[c]);
}

// Adjacent exchanges, one pass per node; only a strictly smaller later node
// moves up, so equal keys keep their order.
void Tfrm_objmgr::sort_list()
{
    // With the note column chosen, the list keeps its previous order.
    if (sort_column_ == col_note)
        return;
    std::size_t n = 0;
    for (object_list_item* i = *list_; i; i = i->next)
        ++n;
    for (std::size_t pass = 0; pass < n; ++pass) {
        // link always points at the pointer that holds a, so a swap can relink that pointer, which
        // is either the caller's head or the previous node's next.
        object_list_item** link = list_;
        while (*link && (*link)->next) {
            object_list_item* a = *link;
            object_list_item* b = a->next;
            if (sorts_before(*b, *a, sort_column_)) {
                a->next = b->next;
                b->next = a;
                *link = b;
            }
            // After a swap, link moves to b's next, which is now a. The same node is then compared
            // with the one after it, so one pass can carry a node several places up the list.
            link = &(*link)->next;
        }
    }
}

void Tfrm_objmgr::sort_and_fill()
{
    sort_list();
    const char* headers[cols] = {N_("L. p."), N_("Nazwa"), N_("Opis"), N_("Wzór"),
                                 N_("Wartość"), N_("Jednostka"), N_("Notatka")};
    for (int c = 0; c < cols; ++c)
        sg_obj.set_cell(c, 0, kandlg::tr(headers[c]));
    int rows = 0;
    for (object_list_item* i = *list_; i; i = i->next)
        ++rows;
    // An empty list still gets one row, which is left blank so that take_selected_number finds no
    // number there.
    sg_obj.set_row_count(std::max(2, rows + 1));
    // Every cell below the header is cleared first, so that no text from an earlier fill is left
    // behind.
    for (int r = 1; r < sg_obj.row_count(); ++r)
        for (int c = 0; c < cols; ++c)
            sg_obj.set_cell(c, r, "");
    int r = 0;
    // When no row holds the caller's current number, the first row is selected.
    int selected = 1;
    for (object_list_item* i = *list_; i; i = i->next) {
        ++r;
        sg_obj.set_row_texts(r, {std::to_string(i->number), text_of(i->name),
                                 text_of(i->description), text_of(i->formula),
                                 text_of(i->value), text_of(i->unit), ""});
        if (i->number == *current_)
            selected = r;
    }
    sg_obj.set_current(0, selected);
}

void Tfrm_objmgr::take_selected_number()
{
    const std::string& number = sg_obj.cell(0, sg_obj.row());
    // A blank row leaves *current_ as it was. Otherwise the leading digits of column 0 are parsed.
    if (!number.empty())
        *current_ = winport::parse_leading_int(number.c_str());
}

void Tfrm_objmgr::sg_objMouseDown(MouseButton button, int x, int y)
{
    int c = -1, r = -1;
    // The column is remembered only for a left press on the header row. The release must land on
    // the same header cell for the click to count as a sort.
    if (button == MouseButton::left && sg_obj.mouse_to_cell(x, y, c, r) && r == 0)
        pressed_column_ = c;
}

void Tfrm_objmgr::sg_objMouseUp(MouseButton button, int x, int y)
{
    int c = -1, r = -1;
    if (button != MouseButton::left || !sg_obj.mouse_to_cell(x, y, c, r) || r != 0 ||
        c != pressed_column_)
        return;
    // The current number is recorded before the sort, so that sort_and_fill selects the same
    // object again in its new row.
    take_selected_number();
    sort_column_ = c;
    type_ahead_.clear();
    sort_and_fill();
}

void Tfrm_objmgr::sg_objKeyPress(char key)
{
    // Typing searches only in the text columns 1, 2, 3 and 5. In any other column it just clears
    // the typed text.
    if (sort_column_ == 0 || sort_column_ == col_value || sort_column_ == col_note) {
        type_ahead_.clear();
        return;
    }
    if (key == '\b') {
        // Backspace clears all the typed text. Searching for an empty text then lands on the first
        // row, because every cell compares at least equal to it.
        type_ahead_.clear();
    } else {
        if (type_ahead_.size() > type_ahead_max)
            return;
        type_ahead_ += key;
    }
    // If every cell sorts before the typed text, the last row is selected.
    int found = sg_obj.row_count() - 1;
    for (int r = 1; r < sg_obj.row_count(); ++r)
        if (compare_folding_ascii(sg_obj.cell(sort_column_, r), type_ahead_) >= 0) {
            found = r;
            break;
        }
    sg_obj.set_current(sg_obj.col(), found);
}

void Tfrm_objmgr::sg_objDrawCell(int c, int r, const Rect& rect)
{
    if (c != col_note || r < 1)
        return;
    object_list_item* item = *list_;
    // Grid rows follow the list's order, because the grid was filled from it, so walking r - 1
    // links reaches the object shown in row r.
    for (int i = 1; item && i < r; ++i)
        item = item->next;
    // The picture, image 0 of the list, is drawn at the cell's top-left corner at the image list's
    // size.
    if (item && item->has_note == 1)
        sg_obj.canvas().draw_image({rect.left, rect.top, rect.left + ImageList1.width,
                                    rect.top + ImageList1.height},
                                   0);
}

void Tfrm_objmgr::FormResize()
{
    double sum = 0;
    for (double w : relative_width_)
        sum += w;
    // If the remembered widths add up to nothing, there are no proportions to share by, and the
    // columns are left as they are.
    if (!(sum > 0))
        return;
    // The space left beside column 0, minus a margin of 10, is shared in proportion to the design
    // widths. For example, a grid 740 wide with column 0 at 40 leaves 690, so column 3 gets 690 *
    // 313 / 657, which is 328.
    const double w = sg_obj.width() - sg_obj.col_width(0) - 10;
    for (int c = 1; c < cols; ++c)
        sg_obj.set_col_width(c, std::max(0, static_cast<int>(w * relative_width_[c - 1] / sum)));
}

} // namespace

int obj_mgr(kan_window owner, object_list_item** list, int* current)
{
    return kandlg::trap(kandlg::after_error::obj_mgr, [&] {
        // Without the list or the current number there is nothing to show or hand back, so -1 is
        // returned and no dialog opens.
        if (!list || !current)
            return -1;
        kandlg::DialogFrame frame;
        frame.owner_off = true;
        return kandlg::run_form<Tfrm_objmgr>(owner, frame, current, list);
    });
}
