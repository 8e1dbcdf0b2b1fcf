// new_obj: the new-object dialog that a measuring command shows before it
// creates a measurement: up to five basic parameter rows (the name with the
// names used before, the description, heights, counts, a slope coefficient)
// and the grid of additional parameters, whose values the dialog computes
// from their formulas as they are typed.
#include <kandlg/exports.h>
#include <kanforms/driver.h>

#include "dialogs/measure/new_mul.h"
#include "dialogs/measure/new_obj_fields.h"
#include "dialogs/measure/quantity.h"
#include "form_text.h"
#include "frame.h"
#include "layout.h"
#include "lists.h"
#include "text.h"

#include <formula/interpret.h>
#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace kandlg;
using kanforms::Align;
using kanforms::Button;
using kanforms::ComboBox;
using kanforms::Label;
using kanforms::MaskEdit;
using kanforms::Panel;
using kanforms::StringGrid;

namespace {


// Basic rows are numbered 1..5. The lookup helpers below index arrays of six with a null at 0, so
// a row outside 1..5 must never reach them.
constexpr int row_count_max = 5;
// Where the grid button stands in the heading "Parametry dodatkowe:": past
// the heading's text in either language.
constexpr int btn_shw_design_left = 160;
// Grid columns: 0 the fixed row number, 1 name, 2 description, 3 formula, 4 value, 5 unit, as the
// headers in design_grid name them.
constexpr int grid_cols = 6;
constexpr int col_formula = 3;
// The value column cannot be selected: it is written only from its formula's evaluation.
constexpr int col_value = 4;

// Kinds of a basic row's input.
enum field_kind : unsigned {
    // These values must match the kind the caller puts in each field_descriptor. kind_text and any
    // unknown kind get no key filter in set_row.
    kind_text = 0,
    kind_decimal = 1,
    kind_height = 2,
    kind_whole = 3,
    kind_slope = 4,
    kind_station = 5,
};

// A boundary text field of n bytes, read without trusting its terminator.
std::string fixed_text(const char* field, std::size_t n)
{
    return std::string(field, strnlen(field, n));
}

// The result of evaluating one additional parameter's formula: the printed
// value, or the error to show in its place.
struct evaluation {
    // ok with an empty text stands for a blank formula, which is valid and has no value.
    bool ok = false;
    std::string text;  // code page 1250
};

// The interpreter's message for an error code, in the library's language.
std::string error_message(std::int32_t code)
{
    // Any language code starting with "en" selects English messages; every other language gets
    // Polish ones.
    interp_language language = current_language().rfind("en", 0) == 0
                                   ? interp_language::english
                                   : interp_language::polish;
    // The interpreter's message comes in UTF-8 and is converted to code page 1250, the encoding
    // evaluation.text holds.
    return winport::utf8_to_cp1250(interp_error_message(code, language));
}

evaluation evaluate_formula(const std::string& formula, int decimals)
{
    // A blank formula is valid and yields an empty value, so rows without a formula pass the OK
    // check.
    if (formula.find_first_not_of(' ') == std::string::npos)
        return {true, ""};
    // A fresh interpreter for every formula: a variable that one row
    // assigns must not change what another row is worth.
    VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
    // pi is defined on each fresh interpreter, since none carries state over from an earlier row.
    define_pi(&interpreter);
    double value = 0.0;
    if (interpreter.interpret_evaluate(formula.c_str(), &value)) {
        if (std::optional<formatted_value> printed = format_value(value, decimals))
            return {true, printed->text};
        // A result that format_value refuses is reported with the interpreter's not-finite
        // message.
        return {false, error_message(interp_not_finite)};
    }
    const VL_interp_error& error = interpreter.last_error();
    std::string text = error_message(error.code);
    // When the interpreter gives its own error text, it follows the translated message after a
    // colon.
    if (!error.text.empty())
        text += ": " + error.text;
    return {false, text};
}

std::string replace_marker(std::string pattern, const std::string& value)
{
    // Only the first "%s" is replaced; a pattern without one comes back unchanged.
    std::size_t at = pattern.find("%s");
    if (at != std::string::npos)
        pattern.replace(at, 2, value);
    return pattern;
}

// The new-object form. new_obj makes it and fills it with set_names, set_row, show_grid and
// show_parameter_list, then runs it modally; on OK it reads read_parameter_list and row_text
// before the form is destroyed. Each basic row is a top-aligned panel holding a client-aligned
// field panel and a right-aligned button panel. Rows start hidden, and set_row shows those the
// caller describes.
class Tpmr_nowe : public kanforms::Form {
public:
    Tpmr_nowe(kanforms::WindowHandle owner, int decimals);

    // Steps of the export between making the form and showing it.
    void set_names(char** names_used);
    void set_row(int row, const field_descriptor& field);
    // While automatic sizing is on, showing or hiding the grid panel changes the form's height
    // through fit_to_panels.
    void show_grid(bool visible) { Panel8.set_visible(visible); fit_to_panels(); }
    void show_parameter_list(const object_node* list);
    // A new list in the library's heap from the grid's parameter rows.
    object_node* read_parameter_list() const;
    bool row_shown(int row) const { return row_panel(row).visible(); }
    std::string row_text(int row) const { return field(row).text(); }

private:
    // ---- design ----------------------------------------------------------
    Panel& Panel2 = make_heading("Panel2", N_("Parametry podstawowe:"));
    // Members are created in declaration order, so each row panel exists before the button and
    // field panels placed in it, and those before the controls added to them.
    Panel& Panel3 = make_row_panel("Panel3");
    Panel& Panel10 = make_button_panel("Panel10", Panel3);
    Panel& Panel15 = make_field_panel("Panel15", Panel3);
    Panel& Panel4 = make_row_panel("Panel4");
    Panel& Panel11 = make_button_panel("Panel11", Panel4);
    Panel& Panel16 = make_field_panel("Panel16", Panel4);
    Panel& Panel5 = make_row_panel("Panel5");
    Panel& Panel12 = make_button_panel("Panel12", Panel5);
    Panel& Panel17 = make_field_panel("Panel17", Panel5);
    Panel& Panel6 = make_row_panel("Panel6");
    Panel& Panel13 = make_button_panel("Panel13", Panel6);
    Panel& Panel18 = make_field_panel("Panel18", Panel6);
    Panel& Panel7 = make_row_panel("Panel7");
    Panel& Panel14 = make_button_panel("Panel14", Panel7);
    Panel& Panel19 = make_field_panel("Panel19", Panel7);

    // Row 1's field is a combo box of earlier names; rows 2..5 are mask edits, which set_row may
    // give an edit mask.
    Label& lp1 = add<Label>("lp1", &Panel15);
    ComboBox& p1 = add<ComboBox>("p1", &Panel15);
    Label& lp2 = add<Label>("lp2", &Panel16);
    MaskEdit& p2 = add<MaskEdit>("p2", &Panel16);
    Label& lp3 = add<Label>("lp3", &Panel17);
    MaskEdit& p3 = add<MaskEdit>("p3", &Panel17);
    Label& lp4 = add<Label>("lp4", &Panel18);
    MaskEdit& p4 = add<MaskEdit>("p4", &Panel18);
    Label& lp5 = add<Label>("lp5", &Panel19);
    MaskEdit& p5 = add<MaskEdit>("p5", &Panel19);

    // Each row has a choose button (b) and a compute button (b_lcz); only a slope row gets their
    // handlers and a visible button panel.
    Button& b1 = add<Button>("b1", &Panel10);
    Button& b_lcz = add<Button>("b_lcz", &Panel10);
    Button& b2 = add<Button>("b2", &Panel11);
    Button& b_lcz2 = add<Button>("b_lcz2", &Panel11);
    Button& b3 = add<Button>("b3", &Panel12);
    Button& b_lcz3 = add<Button>("b_lcz3", &Panel12);
    Button& b4 = add<Button>("b4", &Panel13);
    Button& b_lcz4 = add<Button>("b_lcz4", &Panel13);
    Button& b5 = add<Button>("b5", &Panel14);
    Button& b_lcz5 = add<Button>("b_lcz5", &Panel14);

    Panel& Panel9 = make_heading("Panel9", N_("Parametry dodatkowe:"));
    // Its glyph from ImageList1 shows whether the grid is open: set_glyph picks index 0 when the
    // grid is visible and 1 when it is hidden.
    Button& btn_shw = add<Button>("btn_shw", &Panel9, kanforms::ButtonKind::bit);
    Panel& Panel8 = add<Panel>("Panel8");
    StringGrid& sg_ntk = add<StringGrid>("sg_ntk", &Panel8);
    Panel& Panel1 = add<Panel>("Panel1");
    Button& Button1 = add<Button>("Button1", &Panel1);
    Button& Button2 = add<Button>("Button2", &Panel1);
    // Timer1 ends automatic sizing once, after the first show; see Timer1Timer.
    kanforms::Timer& Timer1 = add<kanforms::Timer>("Timer1");
    kanforms::ImageList& ImageList1 = add<kanforms::ImageList>("ImageList1");

    Panel& make_heading(const char* name, const char* utf8_caption);
    Panel& make_row_panel(const char* name);
    Panel& make_button_panel(const char* name, Panel& row);
    Panel& make_field_panel(const char* name, Panel& row);
    void design_grid();
    void design_buttons();
    void fit_to_panels();

    Panel& row_panel(int row) const;
    Panel& field_panel(int row) const;
    Panel& button_panel(int row) const;
    Label& row_label(int row) const;
    kanforms::Control& field(int row) const;
    Button& choose_button(int row) const;
    Button& compute_button(int row) const;

    // ---- handlers ----------------------------------------------------------
    void FormShow();
    void Timer1Timer();
    void FormCanResize(int& new_width, int& new_height, bool& allow);
    void FormResize();
    void btn_shwClick();
    void sg_ntkSetEditText(int c, int r, const std::string& text);
    void sg_ntkSelectCell(int c, int r, bool& can_select);
    void sg_ntkKeyPress(char& key);
    void sg_ntkExit();
    void sg_ntkDrawCell(int c, int r);
    void sgDblClick();
    void Button1Click();
    void Bmul3Click(const Button& sender);
    void b_lczClick(const Button& sender);
    void doubleKeyPress(kanforms::Control& sender, char& key);
    void hKeyPress(char& key) { key = filter_height_key(key); }
    void intKeyPress(char& key) { key = filter_whole_key(key); }
    void FormDestroy() { save_layout(*this); }

    void set_column_share(int c, double width);
    void sync_column_share(int c);
    void set_glyph() { btn_shw.image_index = Panel8.visible() ? 0 : 1; }
    void message(const std::string& cp1250_text);
    void evaluate_edited_formula(bool tell_failure = true);
    void remove_emptied_row(int selected_row);

    // Decimal places of printed formula values, clamped once in the constructor.
    int decimals_;
    // While true, the form's height follows its visible panels; once false, FormCanResize holds
    // the height against a user's drag.
    bool automatic_sizing_ = true;
    // formula_edited_, edit_col_ and edit_row_ record the last cell edit, so a formula is
    // evaluated when its cell is left, not on each key.
    bool formula_edited_ = false;
    int edit_col_ = 0;
    int edit_row_ = 0;
    // A row whose edit may have emptied it; remove_emptied_row deletes it once the selection moves
    // elsewhere. 0 means no row.
    int row_to_check_ = 0;
    // Width shares of the stretchable columns 1..4, index c - 1 for column c, kept proportional
    // when the form is resized.
    std::array<double, 4> column_share_{};
    // xy_row_ and slope_row_ are the rows whose texts OK checks as "x + y" and as a coefficient;
    // each stays 0 while the caller gives no such row.
    int xy_row_ = 0;
    int slope_row_ = 0;
};

Panel& Tpmr_nowe::make_heading(const char* name, const char* utf8_caption)
{
    Panel& panel = add<Panel>(name);
    panel.set_align(Align::top);
    panel.set_height(24);
    panel.bevel_outer = kanforms::Bevel::none;
    panel.alignment = kanforms::TextAlign::left;
    panel.set_caption(design_text(utf8_caption));
    return panel;
}

Panel& Tpmr_nowe::make_row_panel(const char* name)
{
    Panel& panel = add<Panel>(name);
    panel.set_align(Align::top);
    panel.set_height(30);
    panel.bevel_outer = kanforms::Bevel::none;
    // Row panels start hidden; set_row shows the rows the caller fills.
    panel.set_visible(false);
    return panel;
}

Panel& Tpmr_nowe::make_button_panel(const char* name, Panel& row)
{
    Panel& panel = add<Panel>(name, &row);
    panel.set_width(170);
    panel.set_align(Align::right);
    panel.bevel_outer = kanforms::Bevel::none;
    // Button panels are shown only for a slope row.
    panel.set_visible(false);
    return panel;
}

Panel& Tpmr_nowe::make_field_panel(const char* name, Panel& row)
{
    Panel& panel = add<Panel>(name, &row);
    panel.set_align(Align::client);
    panel.bevel_outer = kanforms::Bevel::none;
    return panel;
}

Tpmr_nowe::Tpmr_nowe(kanforms::WindowHandle owner, int decimals)
    : Form("Tpmr_nowe", "pmr_nowe", owner), decimals_(clamp_decimals(decimals))
{
    mask_fpu_exceptions();
    set_caption(design_text(N_("Kantemor - Nowy obiekt")));
    border_style = kanforms::BorderStyle::size_tool_win;
    // auto_size stays on until Timer1 fires after the first show.
    auto_size = true;
    // FormShow raises this minimum once the labels have been measured.
    constraints.min_width = 500;
    set_bounds(0, 0, 640, 400);

    for (int row = 1; row <= row_count_max; ++row) {
        Label& label = row_label(row);
        label.set_bounds(8, 8, 60, 13);
        field(row).set_bounds(80, 4, 300, 21);
        choose_button(row).set_caption(design_text(N_("Wybierz")));
        // The tag maps a choose button back to its row: Bmul3Click adds 1.
        choose_button(row).tag = row - 1;
        choose_button(row).set_bounds(4, 3, 80, 24);
        compute_button(row).set_caption(design_text(N_("Wylicz")));
        compute_button(row).set_bounds(86, 3, 80, 24);
    }
    // drop_down lets a name be typed as well as picked from the list.
    p1.style = kanforms::ComboStyle::drop_down;

    design_grid();
    design_buttons();

    Timer1.set_enabled(false);
    on_show = [this] { FormShow(); };
    Timer1.on_timer = [this] { Timer1Timer(); };
    on_can_resize = [this](int& w, int& h, bool& allow) { FormCanResize(w, h, allow); };
    on_resize = [this] { FormResize(); };
    on_destroy = [this] { FormDestroy(); };

    restore_layout(*this);
    // restore_layout may have changed the grid's column widths, so the shares are taken from them
    // afterwards and the saved widths set the proportions.
    for (int c = 1; c <= 4; ++c)
        sync_column_share(c);
    // The form starts as high as the headings, the grid and the buttons; the rows add their height
    // as set_row shows them.
    fit_to_panels();
}

void Tpmr_nowe::design_grid()
{
    Panel8.set_align(Align::top);
    Panel8.set_height(180);
    Panel8.bevel_outer = kanforms::Bevel::none;
    sg_ntk.set_align(Align::client);
    sg_ntk.set_col_count(grid_cols);
    // A header row plus one empty row. The last row is always kept empty as the place to type a
    // new parameter.
    sg_ntk.set_row_count(2);
    sg_ntk.set_fixed_cols(1);
    sg_ntk.set_fixed_rows(1);
    sg_ntk.options.col_sizing = true;
    sg_ntk.options.editing = true;
    const int widths[grid_cols] = {64, 109, 172, 177, 75, 68};
    for (int c = 0; c < grid_cols; ++c)
        sg_ntk.set_col_width(c, widths[c]);
    // One translated string is split at newlines into the six headers; a translation with fewer
    // lines leaves the remaining headers empty.
    std::string headers = tr("L. p.\nNazwa\nOpis\nObmiar\nWartość\nJednostka");
    for (int c = 0; c < grid_cols; ++c) {
        std::size_t end = headers.find('\n');
        sg_ntk.set_cell(c, 0, headers.substr(0, end));
        headers = end == std::string::npos ? std::string() : headers.substr(end + 1);
    }
    // The empty row's number; sg_ntkSetEditText numbers each row as it turns from the empty row
    // into a parameter row.
    sg_ntk.set_cell(0, 1, "1");

    sg_ntk.on_set_edit_text = [this](int c, int r, const std::string& t) {
        sg_ntkSetEditText(c, r, t);
    };
    sg_ntk.on_select_cell = [this](int c, int r, bool& can) { sg_ntkSelectCell(c, r, can); };
    sg_ntk.on_key_press = [this](char& key) { sg_ntkKeyPress(key); };
    sg_ntk.on_exit = [this] { sg_ntkExit(); };
    // Drawing a header cell syncs that column's share, which is how a width the user drags gets
    // noticed.
    sg_ntk.on_draw_cell = [this](int c, int r, const kanforms::Rect&, kanforms::DrawState) {
        sg_ntkDrawCell(c, r);
    };
    sg_ntk.on_dbl_click = [this] { sgDblClick(); };
}

void Tpmr_nowe::design_buttons()
{
    btn_shw.set_caption(design_text(N_("Parametry dodatkowe")));
    btn_shw.images = &ImageList1;
    btn_shw.set_bounds(btn_shw_design_left, 1, 160, 22);
    btn_shw.on_click = [this] { btn_shwClick(); };

    Panel1.set_align(Align::top);
    Panel1.set_height(40);
    Panel1.bevel_outer = kanforms::Bevel::none;
    Button1.set_caption(design_text(N_("OK")));
    Button1.is_default = true;
    // The buttons are placed from the right edge of the client width set by set_bounds above.
    Button1.set_bounds(client_width() - 176, 8, 80, 25);
    Button1.on_click = [this] { Button1Click(); };
    Button2.set_caption(design_text(N_("Anuluj")));
    Button2.is_cancel = true;
    Button2.modal_result = kanforms::mrCancel;
    Button2.set_bounds(client_width() - 88, 8, 80, 25);
}

Panel& Tpmr_nowe::row_panel(int row) const
{
    Panel* panels[] = {nullptr, &Panel3, &Panel4, &Panel5, &Panel6, &Panel7};
    return *panels[row];
}
Panel& Tpmr_nowe::field_panel(int row) const
{
    Panel* panels[] = {nullptr, &Panel15, &Panel16, &Panel17, &Panel18, &Panel19};
    return *panels[row];
}
Panel& Tpmr_nowe::button_panel(int row) const
{
    Panel* panels[] = {nullptr, &Panel10, &Panel11, &Panel12, &Panel13, &Panel14};
    return *panels[row];
}
Label& Tpmr_nowe::row_label(int row) const
{
    Label* labels[] = {nullptr, &lp1, &lp2, &lp3, &lp4, &lp5};
    return *labels[row];
}
kanforms::Control& Tpmr_nowe::field(int row) const
{
    kanforms::Control* fields[] = {nullptr, &p1, &p2, &p3, &p4, &p5};
    return *fields[row];
}
Button& Tpmr_nowe::choose_button(int row) const
{
    Button* buttons[] = {nullptr, &b1, &b2, &b3, &b4, &b5};
    return *buttons[row];
}
Button& Tpmr_nowe::compute_button(int row) const
{
    Button* buttons[] = {nullptr, &b_lcz, &b_lcz2, &b_lcz3, &b_lcz4, &b_lcz5};
    return *buttons[row];
}

// With automatic sizing on, the form is as high as its visible panels.
void Tpmr_nowe::fit_to_panels()
{
    if (!automatic_sizing_)
        return;
    // The visible panels' heights add up: heading 24 + three rows of 30 + heading 24 + grid 180 +
    // buttons 40 = 358.
    int height = 0;
    for (Panel* panel : {&Panel2, &Panel3, &Panel4, &Panel5, &Panel6, &Panel7, &Panel9, &Panel8,
                         &Panel1})
        if (panel->visible())
            height += panel->height();
    // Only the height changes; the width stays the user's.
    set_client_size(client_width(), height);
}

// ---- filling ---------------------------------------------------------------

void Tpmr_nowe::set_names(char** names_used)
{
    // The list is sorted before names are added. A null list, or the null pointer that ends one,
    // stops the loop.
    p1.set_sorted(true);
    for (char** name = names_used; name && *name; ++name)
        p1.items().add(*name);
}

void Tpmr_nowe::set_row(int row, const field_descriptor& descriptor)
{
    kanforms::Control& f = field(row);
    // Row 1 is a combo box, so a mask is applied only from row 2 on; the cast relies on rows 2..5
    // being mask edits.
    if (row > 1 && descriptor.edit_mask)
        static_cast<MaskEdit&>(f).edit_mask = descriptor.edit_mask;
    row_panel(row).set_visible(true);
    // Label and value are read with fixed_text, so an unterminated field is never read past its
    // size.
    row_label(row).set_caption(fixed_text(descriptor.label, sizeof descriptor.label));
    f.set_text(fixed_text(descriptor.value, sizeof descriptor.value));
    if (descriptor.hint) {
        f.hint = descriptor.hint;
        f.show_hint = true;
    }
    switch (descriptor.kind) {
    case kind_decimal:
        // The handler captures f by reference; f names a member control of the form, so it lives
        // as long as the handler does.
        f.on_key_press = [this, &f](char& key) { doubleKeyPress(f, key); };
        break;
    case kind_height:
        f.on_key_press = [this](char& key) { hKeyPress(key); };
        break;
    case kind_whole:
        f.on_key_press = [this](char& key) { intKeyPress(key); };
        break;
    // The slope row gets both buttons and the decimal filter, and is remembered for the OK check;
    // a later slope row replaces an earlier one.
    case kind_slope: {
        Button& choose = choose_button(row);
        Button& compute = compute_button(row);
        choose.on_click = [this, &choose] { Bmul3Click(choose); };
        compute.on_click = [this, &compute] { b_lczClick(compute); };
        button_panel(row).set_visible(true);
        f.on_key_press = [this, &f](char& key) { doubleKeyPress(f, key); };
        slope_row_ = row;
        break;
    }
    // The x + y row gets no key filter; OK checks its text with parse_x_plus_y.
    case kind_station:
        xy_row_ = row;
        break;
    default:
        break;
    }
    // Each shown row adds 30 pixels to the form's height while automatic sizing is on.
    fit_to_panels();
}

void Tpmr_nowe::show_parameter_list(const object_node* list)
{
    int n = 0;
    for (const object_node* node = list; node; node = node->next) {
        ++n;
        // The grid keeps one row beyond the header and the filled rows: 3 nodes need 5 rows.
        if (n + 2 > sg_ntk.row_count())
            sg_ntk.set_row_count(n + 2);
        // A null string of the node shows as an empty cell.
        auto text = [](const char* t) { return std::string(t ? t : ""); };
        sg_ntk.set_row_texts(n, {std::to_string(n), text(node->name), text(node->description),
                                 text(node->formula), text(node->value), text(node->unit)});
    }
    // The empty last row is cleared, since the grid may already have held texts there; with an
    // empty list the grid keeps the rows it had.
    if (n > 0) {
        sg_ntk.set_row_count(n + 2);
        sg_ntk.set_row_texts(n + 1, {"", "", "", "", "", ""});
    }
}

object_node* Tpmr_nowe::read_parameter_list() const
{
    object_node* head = nullptr;
    try {
        // kind numbers the kept rows 1, 2, 3 and so on, skipping empty rows, so the numbering has
        // no gaps.
        unsigned kind = 0;
        // The last row is the blank entry row and is never read.
        for (int r = 1; r <= sg_ntk.row_count() - 2; ++r) {
            std::vector<std::string> t = sg_ntk.row_texts(r);
            // Column 0 holds only the row number, so a row counts as empty when columns 1..5 all
            // are.
            if (std::all_of(t.begin() + 1, t.end(), [](const std::string& s) { return s.empty(); }))
                continue;
            // The value the formula gives, also when it was typed and never
            // left (OK takes only formulas that evaluate).
            if (t[3].find_first_not_of(' ') != std::string::npos) {
                evaluation v = evaluate_formula(t[3], decimals_);
                if (v.ok)
                    t[4] = v.text;
            }
            // append_object returns the list's head. On an exception the partial list is freed and
            // the exception passed on, so no list is left behind.
            head = append_object(head, ++kind, t[1].c_str(), t[2].c_str(), t[3].c_str(),
                                 t[4].c_str(), t[5].c_str(), "", -1, nullptr);
        }
    } catch (...) {
        free_object_list(head);
        throw;
    }
    return head;
}

// ---- layout ----------------------------------------------------------------

void Tpmr_nowe::FormShow()
{
    set_glyph();
    // Timer1 fires after the show and ends automatic sizing; until then, panel changes resize the
    // form.
    Timer1.set_enabled(true);
    // Each label as wide as the display shows its caption ("Description:",
    // "Współczynnik nachylenia:" outgrow the design's width), the fields
    // after the widest.
    int w = 0;
    for (int row = 1; row <= row_count_max; ++row) {
        Label& label = row_label(row);
        if (const auto shown = kanforms::shown_text_width(label, label.caption()); shown && *shown + 2 > label.width())
            label.set_width(*shown + 2);
        w = std::max(w, label.width());
    }
    // The fields start 10 pixels past the widest label and end 10 pixels before their panel's
    // right edge.
    int left = w + lp1.left() + 10;
    for (int row = 1; row <= row_count_max; ++row) {
        field(row).set_left(left);
        field(row).set_width(std::max(0, field_panel(row).width() - left - 10));
    }
    // The button stands beside its heading, never over the heading's text.
    btn_shw.set_left(std::max(left, btn_shw_design_left));
    // The minimum width keeps the grid button clear of the OK and Cancel pair: the button's right
    // edge, plus the distance from OK's left edge to the form's right edge, plus 10.
    constraints.min_width = btn_shw.left() + btn_shw.width() + (width() - Button1.left()) + 10;
}

void Tpmr_nowe::Timer1Timer()
{
    Timer1.set_enabled(false);
    // From now on, FormCanResize holds the height, and the user can only change the width.
    automatic_sizing_ = false;
    auto_size = false;
}

void Tpmr_nowe::FormCanResize(int&, int& new_height, bool&)
{
    // The height is locked after startup; width changes pass.
    if (!automatic_sizing_)
        new_height = height();
}

void Tpmr_nowe::btn_shwClick()
{
    // Automatic sizing is turned on only for this change, so fit_to_panels may set the new height,
    // then it is turned off again.
    automatic_sizing_ = true;
    Panel8.set_visible(!Panel8.visible());
    // Panel1 is placed right after the grid panel, so the buttons stay below the grid when it
    // reappears.
    Panel1.set_top(Panel8.top() + Panel8.height());
    set_glyph();
    fit_to_panels();
    automatic_sizing_ = false;
    auto_size = false;
}

// ---- column shares -----------------------------------------------------------

void Tpmr_nowe::set_column_share(int c, double width)
{
    // A share of 0 or less, or NaN, is set to 1 in every column, so their sum never becomes 0 and
    // no column collapses.
    if (c >= 1 && c <= 4)
        column_share_[c - 1] = width;
    for (double& share : column_share_)
        if (!(share > 0))
            share = 1.0;
}

void Tpmr_nowe::sync_column_share(int c)
{
    // A share is replaced only when the column's whole-pixel width differs from the truncated
    // share, so FormResize's truncation does not wear the share down.
    if (c >= 1 && c <= 4 && sg_ntk.col_width(c) != static_cast<int>(column_share_[c - 1]))
        column_share_[c - 1] = sg_ntk.col_width(c);
    for (double& share : column_share_)
        if (!(share > 0))
            share = 1.0;
}

void Tpmr_nowe::FormResize()
{
    double sum = 0;
    for (double share : column_share_)
        sum += share;
    if (sum == 0)
        sum = 4.0;
    // The room left for columns 1..4 is the grid's client width less fixed column 0, unit column 5
    // and 6 pixels: 660 - 64 - 68 - 6 = 522.
    double available =
        sg_ntk.client_width() - sg_ntk.col_width(0) - sg_ntk.col_width(5) - 6;
    for (int c = 1; c <= 4; ++c) {
        // With shares 109, 172, 177 and 75 (sum 533) and 522 pixels available, column 1 gets 522 *
        // 109 / 533 = 106.75, shown as 106.
        double w = available * column_share_[c - 1] / sum;
        // The fractional width becomes the new share, so repeated resizes keep the proportion
        // without compounding the truncation.
        set_column_share(c, w);
        sg_ntk.set_col_width(c, std::max(0, static_cast<int>(w)));
    }
}

void Tpmr_nowe::sg_ntkDrawCell(int c, int r)
{
    // Only header cells are synced, since the grid draws them for each column.
    if (r < sg_ntk.fixed_rows())
        sync_column_share(c);
}

void Tpmr_nowe::sgDblClick()
{
    kanforms::Point at = sg_ntk.mouse_pos();
    int c = -1, r = -1;
    // Only a double click on a header of columns 1..5 fits a column; column 0 and data cells are
    // ignored.
    if (!sg_ntk.mouse_to_cell(at.x, at.y, c, r) || r > 0 || c < 1)
        return;
    int widest = 0;
    for (int row = 0; row < sg_ntk.row_count(); ++row)
        widest = std::max(widest, sg_ntk.canvas().text_width(sg_ntk.cell(c, row)));
    // A column may not grow past the grid's client width less column 0 and 20 pixels.
    int cap = sg_ntk.client_width() - 20 - sg_ntk.col_width(0);
    // The padding is 7 pixels: widest text 120 gives 127, unless that is over the cap.
    int n = std::min(widest + 7, cap);
    int d = sg_ntk.col_width(c) - n;
    set_column_share(c, n);
    sg_ntk.set_col_width(c, n);
    // A column that shrank narrows the form by the same amount; one that grew leaves the form's
    // width as it was.
    if (d > 0)
        set_width(width() - d);
}

// ---- the grid ----------------------------------------------------------------

void Tpmr_nowe::sg_ntkSetEditText(int c, int r, const std::string& text)
{
    int last = sg_ntk.row_count() - 1;
    // Typing into the last, empty row makes it a parameter row and appends a new empty row; an
    // edit anywhere else marks the row for the emptiness check.
    if (r == last && !text.empty()) {
        sg_ntk.set_row_count(sg_ntk.row_count() + 1);
        sg_ntk.set_cell(0, r, std::to_string(r));
    } else {
        row_to_check_ = r;
    }
    edit_col_ = c;
    edit_row_ = r;
    formula_edited_ = true;
}

void Tpmr_nowe::evaluate_edited_formula(bool tell_failure)
{
    // An edit of another column leaves the flag for the next edit.
    if (!formula_edited_ || edit_col_ != col_formula || edit_row_ <= 0 ||
        edit_row_ >= sg_ntk.row_count())
        return;
    formula_edited_ = false;
    // The formula's cell is read from the grid, as the edit last left it.
    evaluation result = evaluate_formula(sg_ntk.cell(col_formula, edit_row_), decimals_);
    // A formula that cannot be evaluated leaves the value empty: the old
    // value belongs to another formula, and the error is no value to store.
    sg_ntk.set_cell(col_value, edit_row_, result.ok ? result.text : std::string());
    if (!result.ok && tell_failure)
        message(tr("Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć."));
}

void Tpmr_nowe::remove_emptied_row(int selected_row)
{
    int last = sg_ntk.row_count() - 1;
    // Nothing is removed when the marked row is the entry row, the row being selected, or out of
    // range.
    if (row_to_check_ == last || row_to_check_ == selected_row || row_to_check_ < 1 ||
        row_to_check_ > last)
        return;
    // Edit-text events are paused while rows are shifted, so the moves are not taken for user
    // edits.
    kanforms::HandlerPause<decltype(sg_ntk.on_set_edit_text)> detached(sg_ntk.on_set_edit_text);
    std::vector<std::string> texts = sg_ntk.row_texts(row_to_check_);
    if (!std::all_of(texts.begin() + 1, texts.end(), [](const std::string& s) { return s.empty(); }))
        return;
    // The rows below move up by one and are renumbered, then the grid loses its last row: with
    // rows 1..4 and empty entry row 5, emptying row 2 moves 3 to 2, 4 to 3 and 5 to 4.
    for (int r = row_to_check_; r <= sg_ntk.row_count() - 2; ++r) {
        sg_ntk.set_row_texts(r, sg_ntk.row_texts(r + 1));
        sg_ntk.set_cell(0, r, std::to_string(r));
    }
    sg_ntk.set_row_count(sg_ntk.row_count() - 1);
    row_to_check_ = 0;
}

void Tpmr_nowe::sg_ntkSelectCell(int c, int r, bool& can_select)
{
    // The value column refuses selection, but the evaluation and the emptiness check still run on
    // the attempt.
    if (c == col_value)
        can_select = false;
    evaluate_edited_formula();
    remove_emptied_row(r);
}

void Tpmr_nowe::sg_ntkKeyPress(char& key)
{
    // Enter in the formula column evaluates the formula at once, as leaving the cell would,
    // without moving the selection.
    if (key == '\r' && sg_ntk.col() == col_formula) {
        bool can_select = true;
        sg_ntkSelectCell(sg_ntk.col(), sg_ntk.row(), can_select);
    }
}

void Tpmr_nowe::sg_ntkExit()
{
    // Leaving the grid for OK: OK refuses a formula that fails with the
    // same box, which would otherwise be shown twice for one click.
    evaluate_edited_formula(focus_arriving() != &Button1);
    // 0 is no row, so any marked and emptied row is removed on leaving the grid.
    remove_emptied_row(0);
}

// ---- the basic rows ------------------------------------------------------------

void Tpmr_nowe::doubleKeyPress(kanforms::Control& sender, char& key)
{
    // The combo box of the name row takes every key.
    if (dynamic_cast<kanforms::Edit*>(&sender))
        key = filter_decimal_key(sender.text(), key);
}

void Tpmr_nowe::message(const std::string& cp1250_text)
{
    // The text goes to the box as it is, in code page 1250, with no icon.
    library_message(handle(), cp1250_text, kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
}

void Tpmr_nowe::Button1Click()
{
    // A longer text would be cut short on its way back to the caller: no
    // row's field takes more, and none is cut without a word.
    for (int row = 1; row <= row_count_max; ++row)
        if (row_panel(row).visible() && field(row).text().size() > KAN_TEXT_SIZE - 1) {
            message(replace_marker(tr("Pole \"%s\" może mieć najwyżej 511 znaków."), row_label(row).caption()));
            return;
        }
    // A formula is stored only with the value it gives.
    for (int r = 1; r < sg_ntk.row_count(); ++r) {
        if (!evaluate_formula(sg_ntk.cell(col_formula, r), decimals_).ok) {
            message(tr("Nie można obliczyć wartości wyrażenia. Należy je poprawić lub usunąć."));
            return;
        }
    }
    // Only rows 3..5 must not be left empty; rows 1 and 2 may be.
    for (int row = 3; row <= row_count_max; ++row) {
        if (row_panel(row).visible() && field(row).text().empty()) {
            message(replace_marker(tr("Należy wypełnić pole \"%s\""), row_label(row).caption()));
            return;
        }
    }
    // slope_row_ is 0 when the caller gave no slope row, and the check is skipped.
    if (slope_row_ >= 1 && slope_row_ <= row_count_max) {
        // A roof of no slope has no area: the coefficient must be a number
        // above 0 ("2,5" with the decimal comma too), read from the whole
        // text ("1,2 na dach" is none).
        const std::optional<double> coefficient = read_typed_number(field(slope_row_).text());
        if (!coefficient || !(*coefficient > 0)) {
            message(tr("Współczynnik nachylenia musi być większy od 0"));
            return;
        }
    }
    if (xy_row_ >= 1 && xy_row_ <= row_count_max) {
        std::string text = field(xy_row_).text();
        double x = 0, y = 0;
        // A negative result from parse_x_plus_y means the text is not of the form x + y; the
        // parsed numbers are not used here.
        if (parse_x_plus_y(text.c_str(), &x, &y) < 0) {
            message(replace_marker(
                tr("Nie można rozpoznać wyrażenia %s. Powinno ono mieć postać x + y."), text));
            return;
        }
    }
    set_modal_result(kanforms::mrOk);
}

// "Wybierz" takes a coefficient from the catalogue's tree of standard
// slopes; a tree closed without a choice (0) leaves the field as it was.
void Tpmr_nowe::Bmul3Click(const Button& button)
{
    char name[KAN_TEXT_SIZE] = {};
    // bmgr returns the chosen coefficient and writes the entry's name into name, which is not
    // used.
    const double coefficient = bmgr(boundary_window(handle()), name, KAN_TEXT_SIZE, 1);
    const int row = button.tag + 1;
    if (coefficient > 0 && row >= 1 && row <= row_count_max)
        field(row).set_text(winport::format_fixed(coefficient, 3));
}

// "Wylicz" computes a coefficient from a pitch or two lengths; the name of
// a tree entry is not asked for.
void Tpmr_nowe::b_lczClick(const Button& button)
{
    // The coefficient form is made without an owner and translated before it is shown. Its name
    // field gets one space and is disabled, so btn_okClick's name check passes without asking, and
    // the group box is disabled, so a coefficient is always computed.
    auto entry = kanforms::make_form<Tfrm_new_mul>(kanforms::WindowHandle{});
    translate_form(*entry);
    entry->txt_naz.set_text(" ");
    entry->txt_naz.set_enabled(false);
    entry->cb.set_enabled(false);
    if (entry->show_modal() != kanforms::mrOk)
        return;
    // The row is found by comparing the clicked button with each row's compute button.
    for (int row = 1; row <= row_count_max; ++row)
        if (&compute_button(row) == &button)
            field(row).set_text(entry->txt_mul.text());
}

// A number row's text with "," read as ".", as the key filters turn a typed
// one: a text set whole (pasted, or a script's) reads the same. The name
// row (row 1) takes every key whatever its kind, and keeps its text.
std::string number_text(int row, unsigned kind, std::string text)
{
    if (row > 1 && (kind == kind_decimal || kind == kind_height || kind == kind_slope))
        std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

void copy_back(field_descriptor& descriptor, int row, const std::string& typed)
{
    const std::string text = number_text(row, descriptor.kind, typed);
    // A text longer than the descriptor's value field is cut to fit along with its terminator.
    std::size_t n = std::min(text.size(), sizeof descriptor.value - 1);
    std::memcpy(descriptor.value, text.data(), n);
    descriptor.value[n] = 0;
}

} // namespace

int new_obj(kan_window owner, char** names_used, object_node** parameters, int show_parameters,
            field_descriptor* row1, field_descriptor* row2, field_descriptor* row3,
            field_descriptor* row4, field_descriptor* row5, int decimals)
{
    return trap(after_error::new_obj, [&] {
        // Rows the caller passes as null stay hidden and are never copied back.
        field_descriptor* rows[row_count_max] = {row1, row2, row3, row4, row5};
        DialogFrame frame;
        frame.owner_off = true;
        // The form is translated before it is filled: the caller's labels
        // come translated and the values are the user's own.
        frame.translate = false;
        return run_dialog(
            owner, frame,
            [&](kanforms::WindowHandle parent) {
                auto form = kanforms::make_form<Tpmr_nowe>(parent, decimals);
                translate_form(*form);
                for (int row = 1; row <= row_count_max; ++row) {
                    if (!rows[row - 1])
                        continue;
                    // Earlier names are filled in only when the name row is given.
                    if (row == 1)
                        form->set_names(names_used);
                    form->set_row(row, *rows[row - 1]);
                }
                form->show_grid(show_parameters != 0);
                // The caller's list is shown and then freed at once. *parameters stays null until
                // OK puts the new list there, so after a cancel the caller holds null.
                if (parameters) {
                    form->show_parameter_list(*parameters);
                    free_object_list(*parameters);
                    *parameters = nullptr;
                }
                return form;
            },
            [&](Tpmr_nowe& form, int modal_result) {
                // On cancel nothing is copied back, and the row descriptors keep their values.
                if (modal_result != kanforms::mrOk)
                    return modal_result;
                // The list is built before the rows are copied, so an exception while building it
                // leaves the descriptors unchanged.
                object_node* list = form.read_parameter_list();
                for (int row = 1; row <= row_count_max; ++row)
                    if (rows[row - 1])
                        copy_back(*rows[row - 1], row, form.row_text(row));
                // With nowhere to return it, the new list is freed.
                if (parameters)
                    *parameters = list;
                else
                    free_object_list(list);
                return modal_result;
            });
    });
}
