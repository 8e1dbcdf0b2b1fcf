// get_linear: the parameters of one pipe-network section (heights, pipe,
// trench, bedding and cover), edited in the caller's record. Most fields
// take formulas, each shown evaluated beside it.
#include <kandlg/exports.h>

#include "dialogs/new_mul.h"
#include "dialogs/siec_catalogue.h"
#include "dialogs/siec_tables.h"
#include "form_text.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <formula/interpret.h>
#include <kandlg/layer_names.h>
#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kandlg {

namespace {


constexpr int enter_key = 13;

// Reads a fixed-size char field that may lack a terminator: strnlen stops at n, so a full 12-byte
// field gives 12 characters and nothing past the field is read.
std::string fixed_text(const char* field, std::size_t n)
{
    return std::string(field, strnlen(field, n));
}

// Writes text into a field of n bytes, cutting it to n-1 characters so the zero always fits. For
// example, with n = 8 a 10-character text keeps 7. n must be at least 1.
void store_text(char* field, std::size_t n, const std::string& text)
{
    const std::size_t k = std::min(text.size(), n - 1);
    std::memcpy(field, text.data(), k);
    field[k] = '\0';
}

// Gives an empty optional when the toolkit cannot read the text as a number, so callers can tell
// "not a number" from 0.
std::optional<double> number_of(const std::string& text)
{
    double value = 0;
    if (!kanforms::text_to_float(text, value))
        return std::nullopt;
    return value;
}

// The member initialisers build every control. The constructor wires the events, opens the
// catalogue and fills the fields from the caller's record. b_okClick writes the fields back and
// closes with OK once the heights, diameter, width and cover are all above 0.
class Tfrm_siec : public kanforms::Form {
public:
    Tfrm_siec(kanforms::WindowHandle owner, network_segment_params* record);

    // What the dialog computes for its trench-width lookup.
    int pipe_diameter_mm();
    // With show true the width table is opened for the user; with false the preselected cell goes
    // straight into t_w.
    void pick_trench_width(bool show);

private:
    kanforms::Label& label(const char* name, const char* caption, int top);
    kanforms::Edit& edit(const char* name, int left, int top, int width);
    kanforms::Label& unit_label(const char* name, int top);

    void take_record();
    void evaluate_into(const kanforms::Edit& field, kanforms::Edit& value);
    void refresh_cover();
    void reload_materials();
    int trench_column();
    void say(kanforms::WindowHandle owner, const char* utf8_text);
    void fail(kanforms::Control& focus, const char* utf8_text);

    void CheckBox1Click();
    void BitBtn1Click();
    void b_okClick();
    void FormDestroy();

public:
    // Members are initialised in declaration order, so every control exists and is placed before
    // the constructor body runs.
    kanforms::Label& Label1 = label("Label1", N_("Długość odcinka:"), 12);
    kanforms::Edit& t_len = edit("t_len", 180, 8, 90);
    kanforms::Label& l_j1 = unit_label("l_j1", 12);
    kanforms::Label& Label2 = label("Label2", N_("Średnica studni początkowej:"), 40);
    kanforms::Edit& t_s_pocz = edit("t_s_pocz", 180, 36, 90);
    kanforms::Label& l_mm1 = unit_label("l_mm1", 40);
    kanforms::CheckBox& cb_kask = add<kanforms::CheckBox>("cb_kask");
    kanforms::Label& Label3 = label("Label3", N_("Wysokość początkowa:"), 68);
    kanforms::Edit& t_h1 = edit("t_h1", 180, 64, 90);
    kanforms::Edit& w_pocz = edit("w_pocz", 276, 64, 60);
    kanforms::Label& l_j2 = unit_label("l_j2", 68);
    kanforms::Label& Label4 = label("Label4", N_("Średnica studni końcowej:"), 96);
    kanforms::Edit& t_s_kon = edit("t_s_kon", 180, 92, 90);
    kanforms::Label& l_mm2 = unit_label("l_mm2", 96);
    kanforms::CheckBox& CheckBox1 = add<kanforms::CheckBox>("CheckBox1");
    kanforms::Label& Label5 = label("Label5", N_("Wysokość końcowa:"), 124);
    kanforms::Edit& t_h2 = edit("t_h2", 180, 120, 90);
    kanforms::Edit& w_kon = edit("w_kon", 276, 120, 60);
    kanforms::Label& l_j3 = unit_label("l_j3", 124);
    kanforms::Label& Label6 = label("Label6", N_("Średnica rury:"), 152);
    kanforms::Edit& t_fi = edit("t_fi", 180, 148, 90);
    kanforms::Label& l_j4 = unit_label("l_j4", 152);
    kanforms::Label& Label7 = label("Label7", N_("Typ materiału rury:"), 180);
    kanforms::ComboBox& c_rr = add<kanforms::ComboBox>("c_rr");
    kanforms::Button& BitBtn1 = add<kanforms::Button>("BitBtn1", nullptr, kanforms::ButtonKind::bit);
    kanforms::Label& Label8 = label("Label8", N_("Szerokość wykopu:"), 208);
    kanforms::Edit& t_w = edit("t_w", 180, 204, 90);
    kanforms::Label& l_j5 = unit_label("l_j5", 208);
    kanforms::Button& b_szer = add<kanforms::Button>("b_szer", nullptr, kanforms::ButtonKind::bit);
    kanforms::Label& Label9 = label("Label9", N_("Grubość podsypki: "), 236);
    kanforms::Edit& t_pod = edit("t_pod", 180, 232, 90);
    kanforms::Edit& w_pod = edit("w_pod", 276, 232, 60);
    kanforms::Label& l_j6 = unit_label("l_j6", 236);
    kanforms::Label& Label10 = label("Label10", N_("Grubość zasypki:"), 264);
    kanforms::Edit& t_zas2 = edit("t_zas2", 180, 260, 90);
    kanforms::Edit& w_zas = edit("w_zas", 276, 260, 60);
    kanforms::Label& l_j8 = unit_label("l_j8", 264);
    kanforms::Label& Label11 = label("Label11", N_("Grubość obsypki i zasypki:"), 292);
    kanforms::Edit& t_zas = edit("t_zas", 180, 288, 90);
    kanforms::Edit& w_ob = edit("w_ob", 276, 288, 60);
    kanforms::Label& l_j7 = unit_label("l_j7", 292);
    kanforms::Button& b_ok = add<kanforms::Button>("b_ok");
    kanforms::Button& b_anul = add<kanforms::Button>("b_anul");

private:
    network_segment_params* record_;
    // Evaluates the formula fields for the read-only value boxes beside them.
    VL_simp_interpret interpreter_{nullptr, "{}", interp_settings::dialog_library};
    // Stays false unless the catalogue opens. While false, width picks return at once, the
    // diameter conversion gives 0 and the materials are not reloaded.
    bool database_ok_ = false;
#if KANDLG_HAS_CATALOGUE
    kancatalog::Database db_;
#endif
};

kanforms::Label& Tfrm_siec::label(const char* name, const char* caption, int top)
{
    kanforms::Label& l = add<kanforms::Label>(name);
    l.set_caption(design_text(caption));
    l.set_bounds(8, top, 165, 13);
    return l;
}

// Each edit starts as "0", the text the click handler selects so the user can type over it.
kanforms::Edit& Tfrm_siec::edit(const char* name, int left, int top, int width)
{
    kanforms::Edit& e = add<kanforms::Edit>(name);
    e.set_bounds(left, top, width, 21);
    e.set_text("0");
    return e;
}

// Unit labels sit right of the value boxes. take_record gives them the record's unit, except the
// two manhole labels, which show "mm.".
kanforms::Label& Tfrm_siec::unit_label(const char* name, int top)
{
    kanforms::Label& l = add<kanforms::Label>(name);
    l.set_bounds(342, top, 30, 13);
    return l;
}

Tfrm_siec::Tfrm_siec(kanforms::WindowHandle owner, network_segment_params* record)
    : Form("Tfrm_siec", "frm_siec", owner), record_(record)
{
    mask_fpu_exceptions();
    set_caption(design_text(N_("Kantemor - Parametry robót sieciowych")));
    border_style = kanforms::BorderStyle::single;
    set_bounds(0, 0, 382, 440);
    // Equal minimum and maximum constraints fix the form at 382 by 440.
    constraints.min_width = constraints.max_width = 382;
    constraints.min_height = constraints.max_height = 440;

    // These boxes hold evaluated results, the measured length and the composed cover formula, so
    // none of them is typed into.
    for (kanforms::Edit* value : {&w_pocz, &w_kon, &w_pod, &w_zas, &w_ob, &t_len, &t_zas})
        value->read_only = true;
    for (kanforms::Label* mm : {&l_mm1, &l_mm2})
        mm->set_caption("mm.");
    c_rr.style = kanforms::ComboStyle::drop_down;
    c_rr.set_bounds(180, 176, 130, 21);
    // Keeps the material text at most KAN_TEXT_SIZE - 1 characters, one short of that size for a
    // terminator.
    c_rr.max_length = KAN_TEXT_SIZE - 1;
    c_rr.set_text("");
    // The end manhole can be edited only after CheckBox1 is ticked.
    t_s_kon.set_enabled(false);
    cb_kask.set_bounds(276, 38, 17, 17);
    cb_kask.hint = design_text(N_("Studnia posiada kaskadę"));
    CheckBox1.set_bounds(276, 94, 17, 17);
    CheckBox1.hint = design_text(N_("Dodaj studnię końcową"));
    BitBtn1.set_bounds(316, 176, 25, 21);
    BitBtn1.hint = design_text(N_("Typ materiału rury"));
    b_szer.set_bounds(276, 204, 25, 21);
    b_szer.hint = design_text(N_("Tabela szerokości wykopów"));
    for (kanforms::Control* c : {static_cast<kanforms::Control*>(&cb_kask), static_cast<kanforms::Control*>(&CheckBox1),
                                 static_cast<kanforms::Control*>(&BitBtn1), static_cast<kanforms::Control*>(&b_szer)})
        c->show_hint = true;
    b_ok.set_caption(design_text(N_("OK")));
    b_ok.set_bounds(200, 376, 80, 25);
    b_anul.set_caption(design_text(N_("Anuluj")));
    b_anul.set_bounds(288, 376, 80, 25);
    b_anul.is_cancel = true;
    b_anul.modal_result = kanforms::mrCancel;

    // Change rules: each formula field shows its value beside it.
    t_h1.on_change = [this] { evaluate_into(t_h1, w_pocz); };
    t_h2.on_change = [this] { evaluate_into(t_h2, w_kon); };
    t_pod.on_change = [this] { evaluate_into(t_pod, w_pod); };
    t_zas2.on_change = [this] { evaluate_into(t_zas2, w_zas); };
    t_zas.on_change = [this] { evaluate_into(t_zas, w_ob); };
    // A change of diameter or of the evaluated backfill rebuilds t_zas as "diameter + backfill",
    // whose own change handler evaluates it into w_ob. For example, t_fi "0.3" with w_zas "1.2"
    // gives t_zas "0.3 + 1.2" and w_ob 1.5.
    t_fi.on_change = [this] { refresh_cover(); };
    w_zas.on_change = [this] { refresh_cover(); };
    // Typing a material or picking one from the list both re-pick the trench width.
    c_rr.on_change = [this] { pick_trench_width(false); };
    c_rr.on_select = [this] { pick_trench_width(false); };
    CheckBox1.on_click = [this] { CheckBox1Click(); };
    BitBtn1.on_click = [this] { BitBtn1Click(); };
    b_szer.on_click = [this] { pick_trench_width(true); };
    b_ok.on_click = [this] { b_okClick(); };
    // Clicking the material label runs the same checks as OK.
    Label7.on_click = [this] { b_okClick(); };
    on_destroy = [this] { FormDestroy(); };

    // Keys: formulas keep every key but write the decimal point as the
    // toolkit does; plain numbers take the decimal filter; manhole
    // diameters digits only. Enter moves on.
    const std::vector<kanforms::Control*> enter_order = {&t_h1, &t_h2, &t_pod,   &t_fi,     &t_w,
                                                         &t_s_pocz, &t_s_kon, &c_rr, &CheckBox1};
    for (kanforms::Control* c : enter_order) {
        kanforms::KeyPressHandler filter;
        // This is null for the combo box and the check box. Only the t_fi and t_w filter captures
        // it, and both of those are edits.
        kanforms::Edit* e = dynamic_cast<kanforms::Edit*>(c);
        if (c == &t_h1 || c == &t_h2 || c == &t_pod)
            filter = [](char& key) {
                if (key == ',' || key == '.')
                    key = kanforms::decimal_separator();
            };
        else if (c == &t_fi || c == &t_w)
            filter = [e](char& key) { key = decimal_key_filter(e->text(), key); };
        else if (c == &t_s_pocz || c == &t_s_kon)
            filter = [](char& key) {
                // 8 is backspace, kept so digits can still be erased. Any other non-digit becomes
                // 0, which drops the key.
                if (!((key >= '0' && key <= '9') || key == 8))
                    key = 0;
            };
        // Enter is tested before the filter, so every control in the list moves focus with
        // select_next. Controls with no filter (c_rr, CheckBox1) pass their other keys through
        // unchanged.
        c->on_key_press = [this, filter](char& key) {
            if (key == enter_key) {
                key = 0;
                select_next();
                return;
            }
            if (filter)
                filter(key);
        };
    }
    // t_zas2 is not in the list above: Enter there jumps straight to OK, and its other keys are
    // not filtered.
    t_zas2.on_key_press = [this](char& key) {
        if (key == enter_key) {
            key = 0;
            b_ok.set_focus();
        }
    };
    // A click on a field that still holds "0" selects it, so typing replaces it.
    for (kanforms::Edit* e : {&t_h1, &t_h2, &t_fi, &t_w, &t_pod, &t_s_pocz, &t_s_kon, &t_zas2})
        e->on_click = [e] {
            if (e->text() == "0")
                e->select_all();
        };

    // The design texts are translated before the record's texts go in.
    translate_form(*this);
    restore_layout(*this);
#if KANDLG_HAS_CATALOGUE
    database_ok_ = open_dialog_catalogue(db_, kanforms::WindowHandle{});
#else
    // Without the catalogue library the database is always reported as unopenable, and
    // database_ok_ stays false.
    library_message(kanforms::WindowHandle{}, tr("Nie można otworzyć bazy danych"),
                    kanforms::MsgButtons::ok, kanforms::MsgIcon::error);
#endif
    // Without the catalogue the record is not loaded, so every field keeps its initial "0" and the
    // material list stays empty.
    if (!database_ok_)
        return;
    // Materials load before the record so its material text is set over a filled list. The width
    // pick comes last because it needs the diameter and material just set.
    reload_materials();
    take_record();
    pick_trench_width(false);
}

void Tfrm_siec::take_record()
{
    const network_segment_params& r = *record_;
    const std::string length = r.section_length ? r.section_length : "";
    std::size_t used = 0;
    // Only the leading number of section_length is shown: "12.5 m" shows 12.5, and a text with no
    // leading number (used = 0) shows 0.
    const double measured = winport::parse_number_prefix(length, &used);
    t_len.set_text(kanforms::float_to_text(used ? measured : 0.0));
    t_fi.set_text(kanforms::float_to_text(r.pipe_diameter));
    t_h1.set_text(kanforms::float_to_text(r.end_height + r.cascade));
    t_w.set_text(kanforms::float_to_text(r.trench_width));
    t_pod.set_text(kanforms::float_to_text(r.bedding));
    t_zas.set_text(kanforms::float_to_text(r.cover));
    t_s_pocz.set_text(fixed_text(r.start_manhole, sizeof r.start_manhole));
    t_s_kon.set_text(fixed_text(r.end_manhole, sizeof r.end_manhole));
    c_rr.set_text(fixed_text(r.pipe_material, sizeof r.pipe_material));
    // The backfill shown is the total cover minus the pipe diameter, the inverse of t_zas =
    // diameter + backfill. For example, cover 1.5 and diameter 0.3 give 1.2.
    t_zas2.set_text(kanforms::float_to_text(r.cover - r.pipe_diameter));
    // A null unit name leaves every unit label empty.
    const std::string unit = r.unit_name ? r.unit_name : "";
    for (kanforms::Label* l : {&l_j1, &l_j2, &l_j3, &l_j4, &l_j5, &l_j6, &l_j7, &l_j8})
        l->set_caption(unit);
}

void Tfrm_siec::evaluate_into(const kanforms::Edit& field, kanforms::Edit& value)
{
    double v = 0;
    const std::string& text = field.text();
    // An empty formula, a failed evaluation, NaN or infinity all show 0, so the value box always
    // holds a number.
    if (text.empty() || !interpreter_.interpret_evaluate(text.c_str(), &v) || !std::isfinite(v))
        v = 0;
    value.set_text(kanforms::float_to_text(v));
}

void Tfrm_siec::refresh_cover()
{
    // Setting t_zas fires its own change handler, which evaluates the sum into w_ob. The width is
    // then re-picked for the new diameter.
    t_zas.set_text(t_fi.text() + " + " + w_zas.text());
    pick_trench_width(false);
}

void Tfrm_siec::reload_materials()
{
    // The list is cleared first, so a reload replaces the entries rather than adding duplicates.
    c_rr.items().clear();
#if KANDLG_HAS_CATALOGUE
    // Each lookup ends its transaction, so what the material dialog stored
    // meanwhile is seen.
    std::vector<std::string> materials = read_pipe_materials(db_);
    db_.commit();
    for (const std::string& m : materials)
        c_rr.items().add(m);
#endif
}

// Converts the typed diameter to whole millimetres by the catalogue's unit multipliers: value ×
// MUL(unit) / MUL("mm"), plus 0.001 so a result just under an integer is not cut down, then
// truncated. For example, 0.3 with MUL 1000 for the unit and 1 for "mm" gives 300.001, which
// becomes 300.
int Tfrm_siec::pipe_diameter_mm()
{
    const std::optional<double> diameter = number_of(t_fi.text());
    if (!diameter || *diameter == 0 || !database_ok_)
        return 0;
#if KANDLG_HAS_CATALOGUE
    auto multiplier = [this](const std::string& unit) {
        kancatalog::Statement query(db_, "SELECT MUL FROM odl WHERE JEDNOSTKA = :UNIT");
        query.param("UNIT").set_text(unit);
        query.execute();
        // A missing row or a null MUL gives 0.
        const double mul = query.fetch() && !query.is_null(0) ? query.as_double(0) : 0.0;
        query.close();
        return mul;
    };
    const double m_mm = multiplier("mm");
    // The unit is read from the diameter's label, which take_record sets to the record's unit.
    const double m_unit = multiplier(l_j4.caption());
    db_.commit();
    // No millimetre row: no diameter to look up (rather than a division by 0).
    if (m_mm == 0)
        return 0;
    const double mm = *diameter * m_unit / m_mm + 0.001;
    // Results beyond ±1e9 are refused before the cast, which keeps them inside int range.
    if (!std::isfinite(mm) || std::fabs(mm) > 1e9)
        return 0;
    return static_cast<int>(std::trunc(mm));
#else
    return 0;
#endif
}

int Tfrm_siec::trench_column()
{
    // Finds the material's trench kind in rodzaj_rury, comparing names by the layer-name rule, and
    // turns kind k into grid column k + 2. An unlisted material keeps trench_default_column.
    int column = trench_default_column;
#if KANDLG_HAS_CATALOGUE
    const std::string material = c_rr.text();
    kancatalog::Statement query(db_, "SELECT RODZAJ, RODZAJ_WYKOPU FROM rodzaj_rury");
    query.execute();
    while (query.fetch())
        if (kan_layers::layer_names_equal(std::string_view(query.as_text(0)),
                                          std::string_view(material))) {
            column = static_cast<int>(query.as_int(1)) + 2;
            break;
        }
    query.close();
    db_.commit();
#endif
    return column;
}

void Tfrm_siec::pick_trench_width(bool show)
{
    // Without the catalogue there is no table to take a width from.
    if (!database_ok_)
        return;
    auto table = kanforms::make_form<Tf_table>(owner_window());
    // Whatever kind number the catalogue gives, the clamp keeps the column between the grid's
    // fixed columns and its last column.
    const int column = std::clamp(trench_column(), table->sg.fixed_cols(), table->sg.col_count() - 1);
    // With no usable diameter, or no band large enough, the first table row is kept.
    int row = trench_first_row;
    const int d = pipe_diameter_mm();
    // The scan runs from the last row upward, so row ends on the first band whose upper bound in
    // column 1 is at least d. For example, bounds 200, 400 and 600 with d = 300 pick the 400 row.
    if (d > 0)
        for (int r = table->sg.row_count() - 1; r >= trench_first_row; --r)
            if (band_upper_bound(table->sg.cell(1, r)) >= d)
                row = r;
    table->sg.set_current(column, row);
    if (show) {
        translate_form(*table);
        // Cancel leaves t_w unchanged. On OK, the cell the user moved to is taken.
        if (table->show_modal() == kanforms::mrOk)
            t_w.set_text(table->sg.cell(table->sg.col(), table->sg.row()));
    } else {
        t_w.set_text(table->sg.cell(table->sg.col(), table->sg.row()));
    }
}

void Tfrm_siec::say(kanforms::WindowHandle owner, const char* utf8_text)
{
    library_message(owner, tr(utf8_text), kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
}

void Tfrm_siec::fail(kanforms::Control& focus, const char* utf8_text)
{
    // Focus moves only to a control that can take it. The warning is shown either way, owned by
    // the form.
    if (focus.enabled_in_tree() && focus.visible())
        focus.set_focus();
    say(handle(), utf8_text);
}

void Tfrm_siec::CheckBox1Click()
{
    // Ticking warns that an end-manhole diameter closes the measurements for the manhole group
    // before enabling the field. Unticking simply disables it.
    if (CheckBox1.checked()) {
        say(kanforms::WindowHandle{},
            N_("Wprowadzenie wartości \"Średnica studni końcowej\" świadczy o zakończeniu "
               "obmiarów dla grupy studni. Odznaczenie pola umożliwia kontynuowanie obmiarów "
               "dla danej grupy studni."));
        t_s_kon.set_enabled(true);
    } else {
        t_s_kon.set_enabled(false);
    }
}

void Tfrm_siec::BitBtn1Click()
{
    auto materials = kanforms::make_form<Tf_rury>(owner_window());
    translate_form(*materials);
    if (materials->show_modal() == kanforms::mrOk)
        c_rr.set_text(materials->chosen());
    materials.reset();
    // The list is reloaded after the material dialog closes, whether with OK or not, so materials
    // added there appear.
    if (database_ok_)
        reload_materials();
}

void Tfrm_siec::b_okClick()
{
    // The form stays open unless the checks below end by setting mrOk.
    set_modal_result(kanforms::mrNone);
    network_segment_params& r = *record_;
    // Bedding comes from its evaluated box, falls back to 0 and is not checked.
    r.bedding = number_of(w_pod.text()).value_or(0);
    const std::pair<const std::string*, double*> readings[] = {
        {&w_pocz.text(), &r.start_height}, {&w_kon.text(), &r.end_height},
        {&t_fi.text(), &r.pipe_diameter},  {&t_w.text(), &r.trench_width},
        {&w_ob.text(), &r.cover}};
    // The first reading that is not a number stops here with the general warning. Targets read
    // before it keep their new values in the record.
    for (auto [text, target] : readings) {
        std::optional<double> v = number_of(*text);
        if (!v) {
            say(handle(), N_("Wszystkie pola muszą zawierać wartość większą od 0"));
            return;
        }
        *target = *v;
    }
    r.cascade = cb_kask.checked() ? 2 : 0;

    // The text checks run in order and the first missing value is reported. The three texts are
    // stored only once all of these pass.
    if (t_s_pocz.text().empty())
        return fail(t_s_pocz, N_("Należy podać średnicę studni początkowej."));
    if (CheckBox1.checked() && t_s_kon.text().empty())
        return fail(t_s_kon, N_("Należy podać średnicę studni końcowej."));
    if (c_rr.text().empty())
        return fail(c_rr, N_("Należy podać rodzaj rury."));
    store_text(r.pipe_material, sizeof r.pipe_material, c_rr.text());
    store_text(r.start_manhole, sizeof r.start_manhole, t_s_pocz.text());
    // Unticked, the end manhole is zeroed, so the record carries no end-manhole text.
    if (CheckBox1.checked())
        store_text(r.end_manhole, sizeof r.end_manhole, t_s_kon.text());
    else
        std::memset(r.end_manhole, 0, sizeof r.end_manhole);

    // NaN fails each > 0 test as well, so only five real positive numbers close the dialog.
    if (r.start_height > 0 && r.end_height > 0 && r.pipe_diameter > 0 && r.trench_width > 0 &&
        r.cover > 0) {
        set_modal_result(kanforms::mrOk);
        return;
    }
    // Up to two warnings follow, one for the heights and one for the diameter or width. The last
    // fail leaves focus on its field.
    if (!(r.start_height > 0))
        fail(t_h1, N_("Należy podać wysokość początkową."));
    else if (!(r.end_height > 0))
        fail(t_h2, N_("Należy podać wysokość końcową."));
    if (!(r.pipe_diameter > 0))
        fail(t_fi, N_("Należy podać średnicę rury."));
    else if (!(r.trench_width > 0))
        fail(t_w, N_("Należy podać szerokość wykopu"));
}

void Tfrm_siec::FormDestroy()
{
    // The layout saved here is what restore_layout applies the next time the form is built.
    save_layout(*this);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int get_linear(kan_window owner, network_segment_params* params)
{
    return trap(after_error::get_linear, [&] {
        // A null record gives -1 without building the form. Otherwise the result is what run_form
        // gives, with failures handled by trap under after_error::get_linear.
        if (!params)
            return -1;
        DialogFrame frame;
        frame.mask_fpu = true;
        frame.owner_off = true;
        frame.translate = false;  // the form translates itself before it is filled
        return run_form<Tfrm_siec>(owner, frame, params);
    });
}
