/*
 * Builds the trench-width table form and the pipe-material list form over the catalogue tables
 * SZEROKOSCI and rodzaj_rury. Tf_table lays out a fixed header and two fixed columns, then appends
 * one row per SZEROKOSCI record with its diameter band and four widths; band_upper_bound reads a
 * band's upper limit for the network dialog's width lookup. Tf_rury lists the material names and
 * adds, renames and deletes rows, each change going through operation, which commits and
 * disconnects afterwards or rolls back and rethrows. Names are compared with layer_names_equal
 * throughout.
 */
#include "dialogs/networks/siec_tables.h"

#include "form_text.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kandlg/layer_names.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace kandlg {

namespace {


// Only one to nine digits pass, so the value fits an int (at most 999999999); empty text, signs
// and spaces are refused.
bool all_digits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool same_name(const std::string& a, const std::string& b)
{
    return kan_layers::layer_names_equal(std::string_view(a), std::string_view(b));
}

} // namespace

// A cell without a dash is read whole. Anything that is not plain digits after the last dash gives
// 0; e.g. "300" gives 300 and "50-" gives 0, and a 0 never matches a positive diameter.
int band_upper_bound(const std::string& cell)
{
    // The first band reads "50-100": its bound is what follows the dash.
    std::string_view text(cell);
    const std::size_t dash = text.rfind('-');
    if (dash != std::string_view::npos)
        text = text.substr(dash + 1);
    return all_digits(text) ? winport::parse_leading_int(text) : 0;
}

// ---- Tf_table --------------------------------------------------------------

Tf_table::Tf_table(kanforms::WindowHandle owner)
    : Form("Tf_table", "f_table", owner),
      sg(add<kanforms::AdvStringGrid>("sg")),
      BitBtn2(add<kanforms::Button>("BitBtn2", nullptr, kanforms::ButtonKind::bit)),
      BitBtn1(add<kanforms::Button>("BitBtn1", nullptr, kanforms::ButtonKind::bit))
{
    design();
    // Opens its own read-only connection for the widths; the other constructor reads through a
    // connection the caller already has.
    read_widths(owner);
}

#if KANDLG_HAS_CATALOGUE
Tf_table::Tf_table(kanforms::WindowHandle owner, kancatalog::Database& db)
    : Form("Tf_table", "f_table", owner),
      sg(add<kanforms::AdvStringGrid>("sg")),
      BitBtn2(add<kanforms::Button>("BitBtn2", nullptr, kanforms::ButtonKind::bit)),
      BitBtn1(add<kanforms::Button>("BitBtn1", nullptr, kanforms::ButtonKind::bit))
{
    design();
    read_widths(db);
}
#endif

void Tf_table::design()
{
    set_caption(design_text(N_("Kantemor - Tabela szerokości wykopów")));
    border_style = kanforms::BorderStyle::tool_window;
    auto_size = true;
    set_bounds(0, 0, 560, 520);
    sg.set_bounds(0, 0, 552, 450);
    BitBtn2.set_caption(design_text(N_("Wybierz")));
    BitBtn2.modal_result = kanforms::mrOk;
    BitBtn2.set_bounds(380, 458, 80, 25);
    BitBtn1.set_caption(design_text(N_("Zamknij")));
    BitBtn1.modal_result = kanforms::mrCancel;
    BitBtn1.is_cancel = true;
    BitBtn1.set_bounds(466, 458, 80, 25);
    restore_layout(*this);
    // The layout is restored before the header is built.
    design_header();
}

void Tf_table::design_header()
{
    // Six columns (number, diameter band, four widths). One empty data row follows the fixed
    // header rows.
    sg.set_col_count(6);
    sg.set_row_count(trench_first_row + 1);
    sg.set_fixed_cols(2);
    sg.set_fixed_rows(trench_first_row);
    // The header's long texts break into lines within their merged cells.
    sg.word_wrap = true;
    const int widths[] = {30, 150, 88, 88, 88, 88};
    for (int c = 0; c < 6; ++c)
        sg.set_col_width(c, widths[c]);
    for (int r = 0; r <= trench_first_row; ++r)
        for (int c = 0; c < 6; ++c)
            sg.set_alignment(c, r, kanforms::TextAlign::center);
    sg.merge_cells(0, 0, 1, 5);
    sg.merge_cells(1, 0, 1, 5);
    sg.merge_cells(2, 0, 4, 1);
    sg.merge_cells(2, 1, 2, 1);
    sg.merge_cells(4, 1, 2, 1);
    sg.merge_cells(2, 2, 4, 1);
    sg.merge_cells(2, 4, 4, 1);
    // Column order of the unsupported/supported pairs, cast iron and steel first, matches the
    // SZEROKOSCI fields read into columns 2 to 5.
    const std::string unsupported = tr("nieumocnione");
    const std::string supported = tr("umocnione");
    sg.set_cell(0, 4, tr("Lp"));
    sg.set_cell(1, 0, tr("Średnice wewnętrzne rurociągów lub szerokości przekrojw kanałów jajowych w mm"));
    sg.set_cell(2, 0, tr("Rurociągi"));
    sg.set_cell(2, 1, tr("żeliwne i stalowe"));
    sg.set_cell(4, 1, tr("kamionkowe i betonowe"));
    sg.set_cell(2, 2, tr("Ściany wykopów"));
    sg.set_cell(2, 3, unsupported);
    sg.set_cell(3, 3, supported);
    sg.set_cell(4, 3, unsupported);
    sg.set_cell(5, 3, supported);
    sg.set_cell(2, 4, tr("Szerokości wykopu w m"));
}

void Tf_table::read_widths(kanforms::WindowHandle owner)
{
#if KANDLG_HAS_CATALOGUE
    kancatalog::Database db;
    // When the catalogue does not open, the grid keeps only its header and its one empty row.
    if (open_dialog_catalogue(db, owner, kancatalog::CatalogueUse::read))
        read_widths(db);
#else
    library_message(owner, tr("Nie można otworzyć bazy danych"), kanforms::MsgButtons::ok,
                    kanforms::MsgIcon::error);
#endif
}

#if KANDLG_HAS_CATALOGUE
void Tf_table::read_widths(kancatalog::Database& db)
{
    // Only the first data row gets the "50-" prefix, so its diameter reads like "50-100"; the
    // other rows hold the SREDNICA text alone.
    sg.set_cell(1, trench_first_row, "50-");
    kancatalog::Statement query(db, "SELECT * FROM SZEROKOSCI");
    query.execute();
    static const char* const widths[] = {"NIEUM_ZEL", "UM_ZEL", "NIEUM_KAM", "UM_KAM"};
    for (int r = trench_first_row; query.fetch(); ++r) {
        // The first data row already exists from design_header; later rows are added one at a time
        // and centred.
        if (sg.row_count() < r + 1) {
            sg.set_row_count(r + 1);
            for (int c = 0; c < 6; ++c)
                sg.set_alignment(c, r, kanforms::TextAlign::center);
        }
        sg.set_int(0, r, r - trench_first_row + 1);
        sg.set_cell(1, r, sg.cell(1, r) + query.as_text("SREDNICA"));
        for (int k = 0; k < 4; ++k)
            sg.set_float(2 + k, r, query.is_null(widths[k]) ? 0.0 : query.as_double(widths[k]), 2);
    }
    query.close();
}
#endif

// ---- Tf_rury ---------------------------------------------------------------

int trench_kind_of_new_material(const std::string& cp1250_name)
{
    // Kind 3 for the translated PCV, concrete or stoneware names, 1 for any other; with
    // trench_column's +2 that is column 5 (supported stoneware and concrete) or column 3
    // (supported cast iron and steel).
    for (const char* name : {N_("PCV"), N_("beton"), N_("kamionka")})
        if (same_name(cp1250_name, tr(name)))
            return 3;
    return 1;
}

#if KANDLG_HAS_CATALOGUE
std::vector<std::string> read_pipe_materials(kancatalog::Database& db)
{
    std::vector<std::string> materials;
    kancatalog::Statement query(db, "SELECT RODZAJ FROM rodzaj_rury");
    query.execute();
    while (query.fetch())
        materials.push_back(query.as_text(0));
    return materials;
}
#endif

Tf_rury::Tf_rury(kanforms::WindowHandle owner)
    : NameListForm("Tf_rury", "f_rury", owner)
{
    set_caption(design_text(N_("Kantemor - Rodzaje rur")));
    lay_out_names({255, 258, 140, 180, 156});
    t_new.max_length = KAN_TEXT_SIZE - 1;
    b_dod.on_click = [this] { b_dodClick(); };
    b_wyb.on_click = [this] { b_wybClick(); };
    b_ed.on_click = [this] { b_edClick(); };
    b_us.on_click = [this] { b_usClick(); };

    restore_layout(*this);
#if KANDLG_HAS_CATALOGUE
    // Unlike the network dialog, this connection is opened without the read-only use, since the
    // buttons write.
    database_ok_ = open_dialog_catalogue(db_, owner);
#else
    library_message(owner, tr("Nie można otworzyć bazy danych"), kanforms::MsgButtons::ok,
                    kanforms::MsgIcon::error);
#endif
    if (database_ok_)
        load_materials();
}

// Gives an empty string when nothing is selected or the index is out of range.
std::string Tf_rury::chosen() const
{
    const int at = l_lst.item_index();
    return at >= 0 && at < l_lst.items().count() ? l_lst.items()[at] : std::string();
}

void Tf_rury::say(const char* utf8_text)
{
    library_message(kanforms::WindowHandle{}, tr(utf8_text), kanforms::MsgButtons::ok,
                    kanforms::MsgIcon::warning);
}

// Each piece of work ends with a commit and disconnect. On any exception the work is rolled back
// and disconnected, errors from that cleanup are swallowed, and the original exception is
// rethrown. Without the catalogue the work is not run at all.
template <class Work>
void Tf_rury::operation(Work&& work)
{
#if KANDLG_HAS_CATALOGUE
    try {
        work();
        db_.commit();
        db_.disconnect();
    } catch (...) {
        try {
            db_.rollback();
            db_.disconnect();
        } catch (...) {
            // The first error is the one to show.
        }
        throw;
    }
#else
    (void)work;
#endif
}

void Tf_rury::load_materials()
{
    l_lst.items().clear();
#if KANDLG_HAS_CATALOGUE
    std::vector<std::string> materials;
    operation([&] { materials = read_pipe_materials(db_); });
    for (const std::string& m : materials)
        l_lst.items().add(m);
#endif
}

bool Tf_rury::name_taken(const std::string& name)
{
    bool taken = false;
#if KANDLG_HAS_CATALOGUE
    operation([&] {
        kancatalog::Statement query(db_, "SELECT RODZAJ FROM rodzaj_rury");
        query.execute();
        while (query.fetch())
            if (same_name(query.as_text(0), name))
                taken = true;
    });
#endif
    return taken;
}

#if KANDLG_HAS_CATALOGUE
// The query must return ID in column 0 and the name in column 1; matching is done here with
// same_name, so any row layer_names_equal treats as the same name is included.
std::vector<std::int64_t> Tf_rury::ids_named(const char* query_text, const std::string& name)
{
    std::vector<std::int64_t> ids;
    kancatalog::Statement query(db_, query_text);
    query.execute();
    while (query.fetch())
        if (same_name(query.as_text(1), name))
            ids.push_back(query.as_int(0));
    return ids;
}
#endif

void Tf_rury::b_dodClick()
{
    const std::string name = t_new.text();
    if (name.empty() || !database_ok_)
        return;
    // The kind is derived from the name before the duplicate check; an existing name under
    // same_name is refused.
    const int kind = trench_kind_of_new_material(name);
    if (name_taken(name)) {
        say(N_("Rodzaj już istnieje."));
        return;
    }
#if KANDLG_HAS_CATALOGUE
    operation([&] {
        // WBUDOWANY 0 marks the row as user-added, which is what lets b_usClick delete it later;
        // the ID comes from generator RODZAJ_RURY_GEN with step 1.
        kancatalog::Statement insert(db_, "INSERT INTO rodzaj_rury (ID, RODZAJ, RODZAJ_WYKOPU, "
                                          "WBUDOWANY) VALUES (:ID, :RODZAJ, :KIND, 0)");
        insert.param("ID").set_int(db_.generator("RODZAJ_RURY_GEN", 1));
        insert.param("RODZAJ").set_text(name);
        insert.param("KIND").set_int(kind);
        insert.execute();
    });
#endif
    load_materials();
}

void Tf_rury::b_edClick()
{
    const std::string name = t_new.text();
    const std::string selected = chosen();
    if (name.empty() || l_lst.item_index() < 0 || !database_ok_)
        return;
    // The new name must not exist at all, so renaming to a name same_name treats as equal,
    // including the selected one, is refused.
    if (name_taken(name)) {
        say(N_("Rodzaj już istnieje."));
        return;
    }
#if KANDLG_HAS_CATALOGUE
    operation([&] {
        // Every row of the selected name.
        const std::vector<std::int64_t> ids =
            ids_named("SELECT ID, RODZAJ FROM rodzaj_rury", selected);
        kancatalog::Statement update(db_, "UPDATE rodzaj_rury SET RODZAJ = :RODZAJ WHERE ID = :ID");
        for (std::int64_t id : ids) {
            update.param("RODZAJ").set_text(name);
            update.param("ID").set_int(id);
            update.execute();
        }
    });
#endif
    load_materials();
}

void Tf_rury::b_usClick()
{
    // Taken before the selection check; an empty name with no selection is never used.
    const std::string selected = chosen();
    if (l_lst.item_index() < 0 || !database_ok_)
        return;
#if KANDLG_HAS_CATALOGUE
    operation([&] {
        // Built-in materials (WBUDOWANY not 0) are never deleted here.
        const std::vector<std::int64_t> ids =
            ids_named("SELECT ID, RODZAJ FROM rodzaj_rury WHERE WBUDOWANY = 0", selected);
        kancatalog::Statement remove(db_, "DELETE FROM rodzaj_rury WHERE ID = :ID");
        for (std::int64_t id : ids) {
            remove.param("ID").set_int(id);
            remove.execute();
        }
    });
#endif
    load_materials();
}

int run_pipe_materials(kanforms::WindowHandle owner, bool choose)
{
    auto materials = kanforms::make_form<Tf_rury>(owner);
    translate_form(*materials);
    // With choose false the pick button is disabled, so the list can only be edited; the modal
    // result is returned as shown.
    materials->b_wyb.set_enabled(choose);
    return materials->show_modal();
}

void Tf_rury::b_wybClick()
{
    if (l_lst.item_index() < 0) {
        say(N_("Nie wskazano rodzaju."));
        return;
    }
    // Closes with mrOk; the caller reads the selection through chosen.
    set_modal_result(kanforms::mrOk);
}

} // namespace kandlg
