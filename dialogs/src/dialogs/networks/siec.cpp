// get_linear: the parameters of one pipe-network section (heights, pipe,
// trench, bedding and cover), edited in the caller's record. Most fields
// take formulas, each shown evaluated beside it.
#include <kandlg/exports.h>

#include "dialogs/frame/glyphs.h"
#include "dialogs/measure/new_mul.h"
#include "dialogs/profiles/siec_catalogue.h"
#include "dialogs/networks/siec_tables.h"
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


// Character code that the key-press handlers compare against; on Enter they clear the key and move
// focus instead of letting the field take it.
constexpr int enter_key = 13;

// The record's text fields may be full with no terminator: strnlen stops at n, so a field holding
// n characters gives exactly n characters and nothing past the field is read.
std::string fixed_text(const char* field, std::size_t n)
{
    return std::string(field, strnlen(field, n));
}

// Copies at most n - 1 bytes and always writes a terminator, so longer text is cut; e.g. n = 4 and
// "PCV-U" stores "PCV". n must be at least 1.
void store_text(char* field, std::size_t n, const std::string& text)
{
    const std::size_t k = std::min(text.size(), n - 1);
    std::memcpy(field, text.data(), k);
    field[k] = '\0';
}

// An empty result means text_to_float refused the text, so callers can tell a bad entry from a
// real 0.
std::optional<double> number_of(const std::string& text)
{
    double value = 0;
    if (!kanforms::text_to_float(text, value))
        return std::nullopt;
    return value;
}

// Dialog over the caller's network_segment_params. Controls are created by the member initialisers
// in declaration order, which is also their creation order on the form. Formula fields are
// evaluated into read-only value fields, and the trench width is looked up from the width table by
// pipe diameter (row) and material (column). The caller's record is written only by b_okClick, and
// only after every check passes.
class Tfrm_siec : public kanforms::Form {
public:
    Tfrm_siec(kanforms::WindowHandle owner, network_segment_params* record);

    // What the dialog computes for its trench-width lookup.
    int pipe_diameter_mm();
    // show false writes the looked-up width into t_w at once; show true opens the table on that
    // cell and lets the user pick another.
    void pick_trench_width(bool show);

private:
    kanforms::Label& label(const char* name, const char* caption, int top);
    kanforms::Edit& edit(const char* name, int left, int top, int width);
    kanforms::Label& unit_label(const char* name, int top);

    void take_record();
    void evaluate_all();
    void reload_materials();
    void read_unit_multipliers();
    // Metres in the drawing's unit: the factor from a length in m to the
    // record's unit (1 when the catalogue does not know the unit).
    double metre_in_unit() const;
    std::string width_in_unit(const std::string& metres_cell) const;
    int trench_column() const;
    void say(kanforms::WindowHandle owner, const char* utf8_text);
    void fail(kanforms::Control& focus, const char* utf8_text);

    void CheckBox1Click();
    void BitBtn1Click();
    void b_okClick();
    void FormDestroy();

public:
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
    // The caller's record; read by take_record and read_unit_multipliers, replaced whole by
    // b_okClick.
    network_segment_params* record_;
    // Stays false when the catalogue does not open; the constructor then stops before loading the
    // record, and every lookup returns early.
    bool database_ok_ = false;
    // Re-entry guard: evaluate_all writes t_zas, whose on_change calls evaluate_all again; the
    // guard makes that inner call return at once.
    bool evaluating_ = false;
    // What the lookups need, read once through the dialog's connection so
    // that typing runs no statement: the units' multipliers, the materials'
    // trench kinds and the table of widths.
    double mul_mm_ = 0;
    double mul_m_ = 0;
    // Stays 0 when the record's unit has no row, which makes metre_in_unit fall back to 1 and
    // pipe_diameter_mm give 0.
    double mul_unit_ = 0;
    // Material name with its RODZAJ_WYKOPU (0 when null), in the order the query returned them;
    // c_rr's items follow the same order.
    std::vector<std::pair<std::string, int>> trench_kinds_;
    // Table form built once in the constructor for lookups without showing it; it stays empty when
    // the catalogue did not open.
    kanforms::FormPtr<Tf_table> widths_;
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

// Every edit starts at "0"; the on_click handlers select that text so that typing replaces it.
kanforms::Edit& Tfrm_siec::edit(const char* name, int left, int top, int width)
{
    kanforms::Edit& e = add<kanforms::Edit>(name);
    e.set_bounds(left, top, width, 21);
    e.set_text("0");
    return e;
}

// The caption is left blank here; take_record fills it with the record's unit.
kanforms::Label& Tfrm_siec::unit_label(const char* name, int top)
{
    kanforms::Label& l = add<kanforms::Label>(name);
    l.set_bounds(342, top, 30, 13);
    return l;
}

Tfrm_siec::Tfrm_siec(kanforms::WindowHandle owner, network_segment_params* record)
    : Form("Tfrm_siec", "frm_siec", owner), record_(record)
{
    // Masked before any formula is evaluated, so a division by zero in a formula does not trap;
    // evaluate_all then turns non-finite results into 0.
    mask_fpu_exceptions();
    set_caption(design_text(N_("Kantemor - Parametry robót sieciowych")));
    border_style = kanforms::BorderStyle::single;
    set_bounds(0, 0, 382, 440);
    constraints.min_width = constraints.max_width = 382;
    constraints.min_height = constraints.max_height = 440;

    // These fields only show computed values: the w_ fields come from evaluate_all, t_len from the
    // record, and t_zas is rebuilt by evaluate_all from t_fi and w_zas.
    for (kanforms::Edit* value : {&w_pocz, &w_kon, &w_pod, &w_zas, &w_ob, &t_len, &t_zas})
        value->read_only = true;
    for (kanforms::Label* mm : {&l_mm1, &l_mm2})
        mm->set_caption("mm.");
    c_rr.style = kanforms::ComboStyle::drop_down;
    c_rr.set_bounds(180, 176, 130, 21);
    c_rr.max_length = KAN_TEXT_SIZE - 1;
    c_rr.set_text("");
    // The end manhole diameter is editable only while CheckBox1 is checked.
    t_s_kon.set_enabled(false);
    cb_kask.set_bounds(276, 38, 17, 17);
    cb_kask.hint = design_text(N_("Studnia posiada kaskadę"));
    CheckBox1.set_bounds(276, 94, 17, 17);
    CheckBox1.hint = design_text(N_("Dodaj studnię końcową"));
    BitBtn1.set_bounds(316, 176, 25, 21);
    BitBtn1.hint = design_text(N_("Typ materiału rury"));
    BitBtn1.glyph = kandlg::glyph_picture(kandlg::Glyph::list);
    b_szer.set_bounds(276, 204, 25, 21);
    b_szer.hint = design_text(N_("Tabela szerokości wykopów"));
    b_szer.glyph = kandlg::glyph_picture(kandlg::Glyph::table);
    for (kanforms::Control* c : {static_cast<kanforms::Control*>(&cb_kask), static_cast<kanforms::Control*>(&CheckBox1),
                                 static_cast<kanforms::Control*>(&BitBtn1), static_cast<kanforms::Control*>(&b_szer)})
        c->show_hint = true;
    b_ok.set_caption(design_text(N_("OK")));
    b_ok.set_bounds(200, 376, 80, 25);
    b_anul.set_caption(design_text(N_("Anuluj")));
    b_anul.set_bounds(288, 376, 80, 25);
    b_anul.is_cancel = true;
    // Cancel closes with mrCancel and never reaches b_okClick, so the record is left as it was.
    b_anul.modal_result = kanforms::mrCancel;

    // Change rules: each formula field shows its value beside it; any
    // change evaluates them all again, since one may use a variable that
    // another assigns.
    for (kanforms::Edit* formula : {&t_h1, &t_h2, &t_pod, &t_zas2, &t_zas})
        formula->on_change = [this] { evaluate_all(); };
    // The diameter is both part of the t_zas formula and the key for the width row, so both are
    // refreshed.
    t_fi.on_change = [this] {
        evaluate_all();
        pick_trench_width(false);
    };
    w_zas.on_change = [this] { pick_trench_width(false); };
    // The material picks the width column, so typing a name or choosing one from the list both
    // repeat the lookup.
    c_rr.on_change = [this] { pick_trench_width(false); };
    c_rr.on_select = [this] { pick_trench_width(false); };
    CheckBox1.on_click = [this] { CheckBox1Click(); };
    BitBtn1.on_click = [this] { BitBtn1Click(); };
    b_szer.on_click = [this] { pick_trench_width(true); };
    b_ok.on_click = [this] { b_okClick(); };
    on_destroy = [this] { FormDestroy(); };

    // Keys: formulas keep every key but write the decimal point as the
    // toolkit does; plain numbers take the decimal filter; manhole
    // diameters digits only. Enter moves on.
    const std::vector<kanforms::Control*> enter_order = {&t_h1, &t_h2, &t_pod,   &t_fi,     &t_w,
                                                         &t_s_pocz, &t_s_kon, &c_rr, &CheckBox1};
    for (kanforms::Control* c : enter_order) {
        kanforms::KeyPressHandler filter;
        // Null for c_rr and CheckBox1; it is used only by the t_fi/t_w filter, whose controls are
        // edits.
        kanforms::Edit* e = dynamic_cast<kanforms::Edit*>(c);
        if (c == &t_h1 || c == &t_h2 || c == &t_pod)
            filter = [](char& key) {
                // Both ',' and '.' become the toolkit's separator, so either key types a decimal
                // point in a formula.
                if (key == ',' || key == '.')
                    key = kanforms::decimal_separator();
            };
        else if (c == &t_fi || c == &t_w)
            filter = [e](char& key) { key = decimal_key_filter(e->text(), key); };
        else if (c == &t_s_pocz || c == &t_s_kon)
            filter = [](char& key) {
                // 8 is backspace; every other non-digit is dropped by setting the key to 0.
                if (!((key >= '0' && key <= '9') || key == 8))
                    key = 0;
            };
        // Each control keeps its own copy of the filter. c_rr and CheckBox1 get none, so they see
        // only the Enter handling.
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
    // t_zas2 is not in enter_order: Enter here goes straight to OK, and no filter is applied to
    // its keys.
    t_zas2.on_key_press = [this](char& key) {
        if (key == enter_key) {
            key = 0;
            b_ok.set_focus();
        }
    };
    for (kanforms::Edit* e : {&t_h1, &t_h2, &t_fi, &t_w, &t_pod, &t_s_pocz, &t_s_kon, &t_zas2})
        e->on_click = [e] {
            if (e->text() == "0")
                e->select_all();
        };

    // The design texts are translated before the record's texts go in.
    translate_form(*this);
    restore_layout(*this);
#if KANDLG_HAS_CATALOGUE
    // The catalogue is opened only for reading; materials are edited through Tf_rury's own
    // connection.
    database_ok_ = open_dialog_catalogue(db_, kanforms::WindowHandle{}, kancatalog::CatalogueUse::read);
#else
    library_message(kanforms::WindowHandle{}, tr("Nie można otworzyć bazy danych"),
                    kanforms::MsgButtons::ok, kanforms::MsgIcon::error);
#endif
    // Without the catalogue the dialog still opens, but with the "0" defaults and no record texts.
    if (!database_ok_)
        return;
    // The multipliers must be known before any lookup, since pipe_diameter_mm and width_in_unit
    // depend on them.
    read_unit_multipliers();
#if KANDLG_HAS_CATALOGUE
    widths_ = kancatalog::in_sequence(db_, [&] { return kanforms::make_form<Tf_table>(owner_window(), db_); });
#endif
    // Materials come first so trench_column can match the record's material. The final lookup
    // leaves t_w holding the table width for the loaded diameter and material.
    reload_materials();
    take_record();
    pick_trench_width(false);
}

// section_length is text, and only its leading number is shown; e.g. "12.5 m" shows 12.5, and text
// with no leading number shows 0.
void Tfrm_siec::take_record()
{
    const network_segment_params& r = *record_;
    const std::string length = r.section_length ? r.section_length : "";
    std::size_t used = 0;
    const double measured = winport::parse_number_prefix(length, &used);
    t_len.set_text(kanforms::float_to_text(used ? measured : 0.0));
    t_fi.set_text(kanforms::float_to_text(r.pipe_diameter));
    // The start-height formula is seeded with end_height plus cascade.
    t_h1.set_text(kanforms::float_to_text(r.end_height + r.cascade));
    t_w.set_text(kanforms::float_to_text(r.trench_width));
    t_pod.set_text(kanforms::float_to_text(r.bedding));
    t_zas.set_text(kanforms::float_to_text(r.cover));
    t_s_pocz.set_text(fixed_text(r.start_manhole, sizeof r.start_manhole));
    t_s_kon.set_text(fixed_text(r.end_manhole, sizeof r.end_manhole));
    c_rr.set_text(fixed_text(r.pipe_material, sizeof r.pipe_material));
    // The inverse of what evaluate_all builds for t_zas: cover 1.2 and diameter 0.3 give 0.9 here,
    // and t_zas then reads "0.3 + 0.9", which evaluates back to 1.2.
    t_zas2.set_text(kanforms::float_to_text(r.cover - r.pipe_diameter));
    const std::string unit = r.unit_name ? r.unit_name : "";
    // All eight unit labels get the record's unit; the two manhole labels keep "mm.".
    for (kanforms::Label* l : {&l_j1, &l_j2, &l_j3, &l_j4, &l_j5, &l_j6, &l_j7, &l_j8})
        l->set_caption(unit);
}

// One fresh interpreter for the pass: what a field assigns is known in the
// fields below it, and nothing is left from texts the user has changed.
void Tfrm_siec::evaluate_all()
{
    if (evaluating_)
        return;
    evaluating_ = true;
    VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
    auto evaluate_into = [&](const kanforms::Edit& field, kanforms::Edit& value) {
        double v = 0;
        const std::string& text = field.text();
        // An empty text, a formula the interpreter rejects, or an infinite or NaN result all show
        // as 0.
        if (text.empty() || !interpreter.interpret_evaluate(text.c_str(), &v) || !std::isfinite(v))
            v = 0;
        value.set_text(kanforms::float_to_text(v));
    };
    // Top-to-bottom order matters: a variable assigned in t_h1 can be used by t_h2 and the fields
    // below it, but not the other way round.
    evaluate_into(t_h1, w_pocz);
    evaluate_into(t_h2, w_kon);
    evaluate_into(t_pod, w_pod);
    evaluate_into(t_zas2, w_zas);
    // t_zas is itself a formula, e.g. "0.3 + 0.9", which is then evaluated into w_ob; setting it
    // re-enters through on_change, and the guard stops that.
    t_zas.set_text(t_fi.text() + " + " + w_zas.text());
    evaluate_into(t_zas, w_ob);
    evaluating_ = false;
}

void Tfrm_siec::reload_materials()
{
    c_rr.items().clear();
    // Cleared together so that the combo items and trench_kinds_ keep matching positions.
    trench_kinds_.clear();
#if KANDLG_HAS_CATALOGUE
    // The transaction ends, so that what the material dialog stores
    // meanwhile is seen on the next reading.
    kancatalog::in_sequence(db_, [&] {
        kancatalog::Statement query(db_, "SELECT RODZAJ, RODZAJ_WYKOPU FROM rodzaj_rury");
        query.execute();
        while (query.fetch())
            trench_kinds_.emplace_back(query.as_text(0), query.is_null(1) ? 0 : static_cast<int>(query.as_int(1)));
    });
    for (const auto& material : trench_kinds_)
        c_rr.items().add(material.first);
#endif
}

// One query fetches the mm, m and record-unit rows. A single row can set more than one multiplier,
// e.g. when the unit is "m". Rows with a null MUL are skipped, so that multiplier stays 0.
void Tfrm_siec::read_unit_multipliers()
{
#if KANDLG_HAS_CATALOGUE
    const std::string unit = record_->unit_name ? record_->unit_name : "";
    kancatalog::in_sequence(db_, [&] {
        kancatalog::Statement query(db_, "SELECT JEDNOSTKA, MUL FROM odl WHERE JEDNOSTKA IN ('mm', 'm', :UNIT)");
        query.param("UNIT").set_text(unit);
        query.execute();
        while (query.fetch()) {
            if (query.is_null(1))
                continue;
            const std::string name = query.as_text(0);
            const double mul = query.as_double(1);
            if (name == "mm")
                mul_mm_ = mul;
            if (name == "m")
                mul_m_ = mul;
            if (name == unit)
                mul_unit_ = mul;
        }
    });
#endif
}

double Tfrm_siec::metre_in_unit() const
{
    // Ratio of the two multipliers, e.g. mul_m_ 100 and mul_unit_ 1 give 100. If either is missing
    // (not positive), the factor is 1.
    return mul_m_ > 0 && mul_unit_ > 0 ? mul_m_ / mul_unit_ : 1.0;
}

// The table gives widths in metres; the field holds the drawing's unit.
std::string Tfrm_siec::width_in_unit(const std::string& metres_cell) const
{
    double metres = 0;
    // A factor of exactly 1, or a cell that is not a number, returns the cell's text unchanged.
    if (metre_in_unit() == 1.0 || !kanforms::text_to_float(metres_cell, metres))
        return metres_cell;
    // Rounding to nine decimals removes binary noise; e.g. 1.1 * 3 gives 3.3000000000000003, which
    // shows as 3.3.
    const double width = std::round(metres * metre_in_unit() * 1e9) / 1e9;
    return kanforms::float_to_text(width);
}

int Tfrm_siec::pipe_diameter_mm()
{
    const std::optional<double> diameter = number_of(t_fi.text());
    // No millimetre row: no diameter to look up (rather than a division by 0).
    if (!diameter || *diameter == 0 || !database_ok_ || mul_mm_ == 0)
        return 0;
    // Converts from the record's unit to mm; the 0.001 keeps truncation from losing a whole
    // millimetre, e.g. 0.3 * 1000 / 1 lands at 300.001 and gives 300 even if the product falls
    // just under 300.
    const double mm = *diameter * mul_unit_ / mul_mm_ + 0.001;
    // Also keeps the int conversion within range.
    if (!std::isfinite(mm) || std::fabs(mm) > 1e9)
        return 0;
    return static_cast<int>(std::trunc(mm));
}

// trench_kinds_ is searched in order and the first name equal under layer_names_equal wins. A kind
// becomes a column by adding 2, skipping the two fixed columns (number and diameter); an unknown
// material gets trench_default_column.
int Tfrm_siec::trench_column() const
{
    const std::string material = c_rr.text();
    for (const auto& [name, kind] : trench_kinds_)
        if (kan_layers::layer_names_equal(std::string_view(name), std::string_view(material)))
            return kind + 2;
    return trench_default_column;
}

void Tfrm_siec::pick_trench_width(bool show)
{
    // Without the catalogue there is no table to take a width from.
    if (!database_ok_ || !widths_)
        return;
    const kanforms::AdvStringGrid& grid = widths_->sg;
    // The column is clamped to the data columns; e.g. kind 5 gives 7, which becomes 5 on a
    // six-column grid.
    const int column = std::clamp(trench_column(), grid.fixed_cols(), grid.col_count() - 1);
    int row = trench_first_row;
    const int d = pipe_diameter_mm();
    if (d > 0)
        for (int r = grid.row_count() - 1; r >= trench_first_row; --r)
            if (band_upper_bound(grid.cell(1, r)) >= d)
                row = r;
    if (!show) {
        t_w.set_text(width_in_unit(grid.cell(column, row)));
        return;
    }
#if KANDLG_HAS_CATALOGUE
    // Shows a freshly read table rather than widths_, with the computed cell preselected; the
    // accepted cell is converted from metres like the silent lookup.
    auto table = kancatalog::in_sequence(db_, [&] { return kanforms::make_form<Tf_table>(owner_window(), db_); });
    table->sg.set_current(column, row);
    translate_form(*table);
    if (table->show_modal() == kanforms::mrOk)
        t_w.set_text(width_in_unit(table->sg.cell(table->sg.col(), table->sg.row())));
#endif
}

void Tfrm_siec::say(kanforms::WindowHandle owner, const char* utf8_text)
{
    library_message(owner, tr(utf8_text), kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
}

// Focus moves only to a control that can take it; the warning is then shown over this dialog.
void Tfrm_siec::fail(kanforms::Control& focus, const char* utf8_text)
{
    if (focus.enabled_in_tree() && focus.visible())
        focus.set_focus();
    say(handle(), utf8_text);
}

void Tfrm_siec::CheckBox1Click()
{
    // Checking shows the notice first and then enables the field. Unchecking disables it, and
    // b_okClick then clears end_manhole.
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
    // The materials dialog can add, rename or delete rows. It is released before reload_materials,
    // so that reload reads what that dialog committed.
    auto materials = kanforms::make_form<Tf_rury>(owner_window());
    translate_form(*materials);
    if (materials->show_modal() == kanforms::mrOk)
        c_rr.set_text(materials->chosen());
    materials.reset();
    if (database_ok_)
        reload_materials();
}

// The record takes the values only when every check has passed, so that a
// refused OK leaves nothing the user has not confirmed.
void Tfrm_siec::b_okClick()
{
    // Set first so that every early return leaves the dialog open.
    set_modal_result(kanforms::mrNone);
    network_segment_params r = *record_;
    // Bedding is the evaluated w_pod, 0 when it cannot be read, and is not checked further.
    r.bedding = number_of(w_pod.text()).value_or(0);
    // Heights and cover are taken from the evaluated value fields, diameter and width from what
    // was typed. One unreadable value shows a single message and stops.
    const std::pair<const std::string*, double*> readings[] = {
        {&w_pocz.text(), &r.start_height}, {&w_kon.text(), &r.end_height},
        {&t_fi.text(), &r.pipe_diameter},  {&t_w.text(), &r.trench_width},
        {&w_ob.text(), &r.cover}};
    for (auto [text, target] : readings) {
        std::optional<double> v = number_of(*text);
        if (!v) {
            say(handle(), N_("Wszystkie pola muszą zawierać wartość większą od 0"));
            return;
        }
        *target = *v;
    }
    // The cascade's drop of 2 m, in the drawing's unit.
    r.cascade = cb_kask.checked() ? 2 * metre_in_unit() : 0;

    // fail returns void, so "return fail(...)" reports and stops at the first missing text.
    if (t_s_pocz.text().empty())
        return fail(t_s_pocz, N_("Należy podać średnicę studni początkowej."));
    if (CheckBox1.checked() && t_s_kon.text().empty())
        return fail(t_s_kon, N_("Należy podać średnicę studni końcowej."));
    if (c_rr.text().empty())
        return fail(c_rr, N_("Należy podać rodzaj rury."));
    store_text(r.pipe_material, sizeof r.pipe_material, c_rr.text());
    store_text(r.start_manhole, sizeof r.start_manhole, t_s_pocz.text());
    if (CheckBox1.checked())
        store_text(r.end_manhole, sizeof r.end_manhole, t_s_kon.text());
    else
        std::memset(r.end_manhole, 0, sizeof r.end_manhole);

    const double backfill = number_of(w_zas.text()).value_or(0);
    // Each group shows at most one message, but several groups can each show one; focus ends on
    // the last failing field that can take it.
    bool ok = true;
    if (!(r.start_height > 0)) {
        fail(t_h1, N_("Należy podać wysokość początkową."));
        ok = false;
    } else if (!(r.end_height > 0)) {
        fail(t_h2, N_("Należy podać wysokość końcową."));
        ok = false;
    }
    if (!(r.pipe_diameter > 0)) {
        fail(t_fi, N_("Należy podać średnicę rury."));
        ok = false;
    } else if (!(r.trench_width > 0)) {
        fail(t_w, N_("Należy podać szerokość wykopu"));
        ok = false;
    } else if (r.trench_width < r.pipe_diameter) {
        // The pipe would not fit: the backfill would come out negative.
        fail(t_w, N_("Szerokość wykopu nie może być mniejsza od średnicy rury."));
        ok = false;
    }
    if (!(r.cover > 0)) {
        fail(t_zas2, N_("Grubość obsypki i zasypki musi być większa od 0."));
        ok = false;
    } else if (backfill < 0) {
        fail(t_zas2, N_("Grubość zasypki nie może być ujemna."));
        ok = false;
    }
    if (!ok)
        return;
    *record_ = r;
    set_modal_result(kanforms::mrOk);
}

void Tfrm_siec::FormDestroy()
{
    // Saves the size and place that restore_layout applies the next time the dialog opens.
    save_layout(*this);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int get_linear(kan_window owner, network_segment_params* params)
{
    return trap(after_error::get_linear, [&] {
        // A null record returns -1 without opening anything; otherwise the result is run_form's,
        // with errors handled by trap as after_error::get_linear.
        if (!params)
            return -1;
        DialogFrame frame;
        frame.mask_fpu = true;
        frame.owner_off = true;
        frame.translate = false;  // the form translates itself before it is filled
        return run_form<Tfrm_siec>(owner, frame, params);
    });
}
