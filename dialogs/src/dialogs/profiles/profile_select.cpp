// sel_profile: the profile selection dialog Tfrm_sel, with the edit of a
// profile in the profile editor.
#if __has_include(<kancatalog/catalogue.h>)
#include "dialogs/frame/button_layout.h"
#include "frame.h"
#include "heap.h"
#include "layout.h"
#include "dialogs/profiles/profile_common.h"
#include "dialogs/profiles/profile_editor.h"
#include "dialogs/profiles/profile_picture.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>

#include <algorithm>
#include <cstring>

namespace kandlg {

using namespace profiles;

namespace {

// These values are the modal results of the Import and the remove-unused buttons, set through
// lay_out_button_row.
constexpr int result_remove_unused = 3;
constexpr int result_import = 4;

const char* const titles[] = {N_("Typ profilu"), N_("Nazwa"),     N_("Opis"),
                              N_("Ilość"),       N_("Jednostka"), N_("Cena")};

// The selection's columns: type, name, description, quantity, unit, price.
ProfileField field_of_column(int column)
{
    // A column outside 0..5, such as the -1 of a click that did not arm a sort, falls back to the
    // code field.
    const ProfileField fields[] = {ProfileField::owner,    ProfileField::code,
                                   ProfileField::description, ProfileField::quantity,
                                   ProfileField::unit,     ProfileField::price};
    return column >= 0 && column < 6 ? fields[column] : ProfileField::code;
}

// Row r of the grid shows rows_[r - 1], taken from the caller's profiles whose listed flag is set
// and sorted by the clicked header column. OK writes the chosen profile's position in the full
// list, not its grid row, back to *index.
class Tfrm_sel : public kanforms::Form {
public:
    Tfrm_sel(kanforms::WindowHandle owner, int* index, catalogue_profile** profiles);

    kanforms::StringGrid& sgrid_data;
    kanforms::Panel& pnl;
    kanforms::Button& btn_import;
    kanforms::Button& btn_obrazek;
    kanforms::Button& btn_edycja;
    kanforms::Button& btn_del;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_anuluj;

private:
    int list_length() const;
    catalogue_profile* row_profile(int row) const;
    void show_row(int row, const catalogue_profile& p);
    void sort_and_fill_grid();
    void select_profile(const catalogue_profile* p);
    void sgrid_dataSelectCell(int row);
    void sgrid_dataMouseDown(kanforms::MouseButton button, int x, int y);
    void sgrid_dataMouseUp(kanforms::MouseButton button, int x, int y);
    void sgrid_dataKeyPress(char& key);
    void sgrid_dataDblClick();
    void btn_okClick();
    void btn_obrazekClick();
    void btn_edycjaClick();
    void FormResize();

    // In and out: read in the constructor to preselect a profile, written by OK.
    int* index_;
    catalogue_profile** list_;
    // The value -1 marks a press that was not a left click on a header; sort_and_fill_grid then
    // does nothing.
    int sort_column_ = 0;
    // The column that typed searches look in; it becomes the column of the last completed sort.
    int search_column_ = 0;
    // The typed search text; it is cleared on a mouse press, on a double-click and when the grid
    // loses focus.
    std::string search_;
    int listed_rows_ = 0;
    // The profile of each data row: two profiles may share a code (one
    // built in, one the user's), so rows are never matched by their text.
    std::vector<catalogue_profile*> rows_;
};

Tfrm_sel::Tfrm_sel(kanforms::WindowHandle owner, int* index, catalogue_profile** profiles)
    : Form("Tfrm_sel", "frm_sel", owner),
      sgrid_data(add<kanforms::StringGrid>("sgrid_data")),
      pnl(add<kanforms::Panel>("pnl")),
      btn_import(add<kanforms::Button>("btn_import", &pnl)),
      btn_obrazek(add<kanforms::Button>("btn_obrazek", &pnl)),
      btn_edycja(add<kanforms::Button>("btn_edycja", &pnl)),
      btn_del(add<kanforms::Button>("btn_del", &pnl)),
      btn_ok(add<kanforms::Button>("btn_ok", &pnl)),
      btn_anuluj(add<kanforms::Button>("btn_anuluj", &pnl)),
      index_(index),
      list_(profiles)
{
    set_caption(design_text(N_("Kantemor - Wybór profilu")));
    set_bounds(0, 0, 640, 420);
    design_profile_table(pnl, sgrid_data, {91, 81, 227, 52, 64, 64});
    lay_out_button_row({{&btn_import, design_text(N_("Import")), result_import},
                        {&btn_obrazek, design_text(N_("Obrazek")), 0},
                        {&btn_edycja, design_text(N_("Edycja")), 0},
                        {&btn_del, design_text(N_("Usuń zbędne")), result_remove_unused},
                        {&btn_ok, design_text(N_("Wybierz")), 0},
                        {&btn_anuluj, design_text(N_("Anuluj")), kanforms::mrCancel}},
                       8, 90, 98);
    btn_ok.is_default = true;
    btn_anuluj.is_cancel = true;

    sgrid_data.on_select_cell = [this](int, int r, bool&) { sgrid_dataSelectCell(r); };
    sgrid_data.on_mouse_down = [this](kanforms::MouseButton b, kanforms::ShiftState, int x, int y) {
        sgrid_dataMouseDown(b, x, y);
    };
    sgrid_data.on_mouse_up = [this](kanforms::MouseButton b, kanforms::ShiftState, int x, int y) {
        sgrid_dataMouseUp(b, x, y);
    };
    sgrid_data.on_key_press = [this](char& key) { sgrid_dataKeyPress(key); };
    sgrid_data.on_exit = [this] { search_.clear(); };
    sgrid_data.on_dbl_click = [this] { sgrid_dataDblClick(); };
    btn_ok.on_click = [this] { btn_okClick(); };
    btn_obrazek.on_click = [this] { btn_obrazekClick(); };
    btn_edycja.on_click = [this] { btn_edycjaClick(); };
    on_resize = [this] { FormResize(); };
    on_destroy = [this] { save_layout(*this); };

    for (int c = 0; c < 6; ++c)
        sgrid_data.set_cell(c, 0, tr(titles[c]));
    // The grid always keeps at least one data row below the header, even before it is filled.
    sgrid_data.set_row_count(2);
    btn_obrazek.set_enabled(false);
    // Without a list, editing is disabled and the grid keeps one empty data row.
    if (list_) {
        sort_and_fill_grid();
        // A missing index, or one outside the full list, selects the first data row instead.
        const int at = index_ ? *index_ : -1;
        if (at >= 0 && at < list_length())
            select_profile(list_[at]);
        else
            sgrid_data.set_current(0, 1);
    } else {
        btn_edycja.set_enabled(false);
    }
    restore_layout(*this);
}

int Tfrm_sel::list_length() const
{
    // Counts the whole list, unlisted profiles included, because *index_ is a position in that
    // list.
    return static_cast<int>(list_of(list_).size());
}

catalogue_profile* Tfrm_sel::row_profile(int row) const
{
    // Row 0 is the header, and the blank row shown for an empty list lies beyond rows_; both give
    // null.
    if (row < 1 || row > static_cast<int>(rows_.size()))
        return nullptr;
    return rows_[row - 1];
}

void Tfrm_sel::show_row(int row, const catalogue_profile& p)
{
    // An owner value of 1 marks the user's profile; every other profile shows an empty type cell.
    sgrid_data.set_row_texts(row, {p.owner == 1 ? tr("profil użytkownika") : std::string(),
                                   text_of(p.code), text_of(p.description),
                                   number_text(p.quantity), text_of(p.unit),
                                   number_text(p.price)});
}

void Tfrm_sel::sort_and_fill_grid()
{
    if (sort_column_ < 0)
        return;
    // The current profile is remembered by pointer before rows_ is replaced, so the cursor follows
    // the same profile to its new row after the sort.
    const catalogue_profile* current = row_profile(sgrid_data.row());
    std::vector<catalogue_profile*> sorted = list_of(list_);
    sort_profiles(sorted, field_of_column(sort_column_));
    // The whole list is sorted first, then unlisted profiles are dropped, so rows_ holds only
    // listed ones.
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [](const catalogue_profile* p) { return !p->listed; }),
                 sorted.end());
    listed_rows_ = static_cast<int>(sorted.size());
    // With no listed profiles there are 2 rows and row 1 is blanked; with 5 listed profiles there
    // are 6 rows.
    sgrid_data.set_row_count(std::max(2, listed_rows_ + 1));
    if (sorted.empty())
        sgrid_data.set_row_texts(1, {"", "", "", "", "", ""});
    for (int i = 0; i < listed_rows_; ++i)
        show_row(i + 1, *sorted[i]);
    rows_ = sorted;
    select_profile(current);
}

void Tfrm_sel::select_profile(const catalogue_profile* p)
{
    // A null profile, or one not in rows_, leaves the cursor where it is; a found profile keeps
    // the current column.
    const auto at = std::find(rows_.begin(), rows_.end(), p);
    if (p && at != rows_.end())
        sgrid_data.set_current(sgrid_data.col(), static_cast<int>(at - rows_.begin()) + 1);
}

void Tfrm_sel::sgrid_dataSelectCell(int row)
{
    const catalogue_profile* p = row_profile(row);
    // The picture button is enabled only on a data row whose profile has a picture.
    btn_obrazek.set_enabled(p && has_picture(*p));
}

void Tfrm_sel::sgrid_dataMouseDown(kanforms::MouseButton button, int x, int y)
{
    search_.clear();
    int c = -1, r = -1;
    const bool header = sgrid_data.mouse_to_cell(x, y, c, r) && r == 0;
    // A press arms a sort only with the left button on a header cell; any other press disarms it
    // with -1.
    sort_column_ = button == kanforms::MouseButton::left && header ? c : -1;
}

void Tfrm_sel::sgrid_dataMouseUp(kanforms::MouseButton button, int x, int y)
{
    int c = -1, r = -1;
    const bool header = sgrid_data.mouse_to_cell(x, y, c, r) && r == 0;
    // The grid is sorted only when the left button is released on the same header column it was
    // pressed on, so a drag across the header does not sort.
    if (button == kanforms::MouseButton::left && header && c == sort_column_ && c >= 0) {
        sort_and_fill_grid();
        search_column_ = c;
    } else {
        sort_column_ = -1;
    }
}

void Tfrm_sel::sgrid_dataKeyPress(char& key)
{
    // type_search_key edits search_ within the length limit of the searched field, then the cursor
    // jumps to the row search_row finds.
    type_search_key(search_, key, field_limit(field_of_column(search_column_)));
    sgrid_data.set_current(sgrid_data.col(), search_row(sgrid_data, search_column_, search_));
}

void Tfrm_sel::sgrid_dataDblClick()
{
    search_.clear();
    int c = -1, r = -1;
    const kanforms::Point at = sgrid_data.mouse_pos();
    // A double-click on the header or outside the cells does nothing; on a data row it opens the
    // profile's tree with no owner window.
    if (!sgrid_data.mouse_to_cell(at.x, at.y, c, r) || r < 1)
        return;
    if (catalogue_profile* p = row_profile(r))
        show_tree(nullptr, p);
}

void Tfrm_sel::btn_okClick()
{
    // The grid row is mapped back to a position in the full list by pointer. On the blank row
    // *index_ is left unchanged, but the dialog still ends with mrOk.
    const catalogue_profile* chosen = row_profile(sgrid_data.row());
    const std::vector<catalogue_profile*> all = list_of(list_);
    const auto at = std::find(all.begin(), all.end(), chosen);
    if (chosen && at != all.end() && index_)
        *index_ = static_cast<int>(at - all.begin());
    set_modal_result(kanforms::mrOk);
}

void Tfrm_sel::btn_obrazekClick()
{
    const catalogue_profile* p = row_profile(sgrid_data.row());
    // No profile on the current row: a warning is shown and nothing opens.
    if (!p) {
        library_message(nullptr, tr("Osiągnięto konirec tablicy"), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::warning);
        return;
    }
    if (!has_picture(*p)) {
        library_message(handle(), tr("Ten profil nie ma przyporządkowanego obrazka"),
                        kanforms::MsgButtons::ok, kanforms::MsgIcon::information);
        return;
    }
    // The picture field is a fixed-size array that may have no terminator; strnlen keeps the read
    // within the array.
    const std::string path(p->picture, strnlen(p->picture, sizeof p->picture));
    auto preview = kanforms::make_form<Tfrm_pct>(handle(), path.c_str());
    translate_form(*preview);
    preview->show_modal();
    destroy_form(preview);
}

void Tfrm_sel::btn_edycjaClick()
{
    const int row = sgrid_data.row();
    catalogue_profile* p = row_profile(row);
    if (!p) {
        library_message(handle(), tr("Osiągnięto koniec tablicy"), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::warning);
        return;
    }
    // The editor works on a copy whose description and unit are new library buffers of the
    // editor's text size, so its edits reach the caller's record only on OK.
    catalogue_profile copy = *p;
    copy.description = new_text(Tfrm_new::edit_text_size, text_of(p->description));
    copy.unit = new_text(Tfrm_new::edit_text_size, text_of(p->unit));
    catalogue_profile** subs = nullptr;
    int result = kanforms::mrCancel;
    try {
        // The editor gets both the original and the copy; the chosen sub-profiles come back
        // through subs.
        auto editor = kanforms::make_form<Tfrm_new>(handle(), &subs, list_, p, &copy);
        translate_form(*editor);
        editor->show_for_edit();
        result = editor->show_modal();
        destroy_form(editor);
    } catch (...) {
        heap::release(copy.description);
        heap::release(copy.unit);
        if (subs)
            heap::release(subs);
        throw;
    }
    // Any result other than OK discards the copy's buffers and the sub-profile array and leaves p
    // unchanged.
    if (result != kanforms::mrOk) {
        heap::release(copy.description);
        heap::release(copy.unit);
        heap::release(subs);
        return;
    }
    // The links are made again from the editor's array, each sub-profile
    // keeping the required quantity of its old link (in order, when it was
    // linked more than once); a new one needs 0. What the library made
    // itself (the import's texts and links) is released; the caller's own
    // blocks stay the caller's.
    std::vector<std::pair<const catalogue_profile*, double>> old;
    // For example, with old links A (2), A (5) and B (1) and subs A, C, A: the first A gets 2, C
    // gets 0 and the second A gets 5; B's link is dropped.
    for (const profile_link* l = p->links; l; l = l->next)
        old.emplace_back(l->profile, l->required);
    // The struct copy still points at p's old links, which free_links releases below; the new
    // links start from an empty list.
    copy.links = nullptr;
    // subs is an array ended by a null pointer.
    for (int i = 0; subs[i]; ++i) {
        double required = 0;
        const auto was = std::find_if(old.begin(), old.end(), [&](const auto& o) { return o.first == subs[i]; });
        if (was != old.end()) {
            required = was->second;
            old.erase(was);
        }
        append_link(copy, subs[i], required);
    }
    heap::release(subs);
    // p's old links and the texts the library heap owns are released before p is overwritten;
    // texts the heap does not own belong to the caller and are not touched.
    free_links(*p);
    if (heap::owns(p->description))
        heap::release(p->description);
    if (heap::owns(p->unit))
        heap::release(p->unit);
    *p = copy;
    // Both flags are set, so the edited profile stays listed and is marked as stored.
    p->listed = 1;
    p->stored = 1;
    // The row is redrawn in place; the grid is not sorted again.
    show_row(row, *p);
}

void Tfrm_sel::FormResize()
{
    // The description column takes the width the other columns leave free.
    sgrid_data.set_col_width(
        2, free_column_width(sgrid_data.col_width(2), width(), sum_of_widths(sgrid_data)));
}

} // namespace

} // namespace kandlg

using namespace kandlg;

// Errors inside the dialog are caught by trap with the sel_profile error handling and shown in a
// plain error box; the value run_form returns is sel_profile's result.
KANDLG_EXPORT int sel_profile(kan_window owner, catalogue_profile** profiles, int* index)
{
    return trap(after_error::sel_profile, [&] {
        DialogFrame frame;
        frame.plain_error_box = true;
        return run_form<Tfrm_sel>(owner, frame, index, profiles);
    });
}
#endif
