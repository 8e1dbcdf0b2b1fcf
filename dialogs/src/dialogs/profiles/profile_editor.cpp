// show_new_profile: the profile editor Tfrm_new, also run by the selection
// dialog to edit a profile.
#if __has_include(<kancatalog/catalogue.h>)
#include "dialogs/profiles/profile_editor.h"

#include "dialogs/frame/button_layout.h"
#include "frame.h"
#include "heap.h"
#include "layout.h"
#include "dialogs/measure/new_obj_fields.h"
#include "dialogs/profiles/profile_common.h"
#include "dialogs/profiles/profile_picture.h"
#include "dialogs/profiles/profile_tree.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kancatalog/database.h>
#include <winport/cp1250.h>

#include <algorithm>
#include <cstring>
#include <cstdio>

namespace kandlg {

using namespace profiles;

namespace {

// The picture label shows this word when there is no picture; btn_okClick turns it back into an
// empty picture field.
const char* const no_picture_text = "brak";

} // namespace

// Builds every control, reads the units from the catalogue, then makes the sub-profile array. A
// caller passing sub_profiles receives that array and sees every add, delete and move; otherwise
// the form frees it in its destructor.
Tfrm_new::Tfrm_new(kanforms::WindowHandle owner, catalogue_profile*** sub_profiles,
                   catalogue_profile** all_profiles, catalogue_profile* edited,
                   catalogue_profile* record)
    : Form("Tfrm_new", "frm_new", owner),
      lbl_nazwa(add<kanforms::Label>("lbl_nazwa")),
      txt_nazwa(add<kanforms::Edit>("txt_nazwa")),
      lbl_opis(add<kanforms::Label>("lbl_opis")),
      txt_opis(add<kanforms::Edit>("txt_opis")),
      lbl_koszt(add<kanforms::Label>("lbl_koszt")),
      txt_koszt(add<kanforms::MaskEdit>("txt_koszt")),
      Label1(add<kanforms::Label>("Label1")),
      txt_il(add<kanforms::Edit>("txt_il")),
      lbl_jednostka(add<kanforms::Label>("lbl_jednostka")),
      txt_jednostka(add<kanforms::ComboBox>("txt_jednostka")),
      lbl_obraz(add<kanforms::Label>("lbl_obraz")),
      btn_otworz(add<kanforms::Button>("btn_otworz")),
      Button1(add<kanforms::Button>("Button1")),
      lbl_plik(add<kanforms::Label>("lbl_plik")),
      img_obraz(add<kanforms::Image>("img_obraz")),
      Label2(add<kanforms::Label>("Label2")),
      sg_podprof(add<kanforms::StringGrid>("sg_podprof")),
      btn_addpp(add<kanforms::Button>("btn_addpp")),
      btn_delpp(add<kanforms::Button>("btn_delpp")),
      btn_up(add<kanforms::Button>("btn_up")),
      btn_down(add<kanforms::Button>("btn_down")),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_anuluj(add<kanforms::Button>("btn_anuluj")),
      op(add<kanforms::OpenDialog>("op")),
      all_(all_profiles),
      edited_(edited),
      record_(record)
{
    set_caption(design_text(N_("Kantemor - Nowy profil")));
    set_bounds(0, 0, 720, 560);
    // OK and Cancel below the sub-profile grid, with the side margin.
    set_client_size(704, 557);
    struct Row {
        kanforms::Label* label;
        const char* caption;
        kanforms::Control* input;
    };
    const Row rows[] = {{&lbl_nazwa, N_("Nazwa profilu"), &txt_nazwa},
                        {&lbl_opis, N_("Opis profilu"), &txt_opis},
                        {&lbl_koszt, N_("Koszt"), &txt_koszt},
                        {&Label1, N_("Ilość"), &txt_il},
                        {&lbl_jednostka, N_("jednostka"), &txt_jednostka}};
    // Each row sits 28 pixels below the last, with the label 3 pixels lower than its input. After
    // five rows, top is 148 for the picture row.
    int top = 8;
    for (const Row& r : rows) {
        r.label->set_caption(design_text(r.caption));
        r.label->set_bounds(8, top + 3, 100, 13);
        r.input->set_bounds(112, top, 260, 21);
        top += 28;
    }
    txt_opis.set_text(design_text(N_("opis")));
    txt_koszt.set_text("0");
    txt_il.set_text("0");
    // Each key is passed through filter_decimal_key with the field's current text, and the key it
    // returns replaces the typed one.
    txt_koszt.on_key_press = [this](char& key) { key = filter_decimal_key(txt_koszt.text(), key); };
    txt_il.on_key_press = [this](char& key) { key = filter_decimal_key(txt_il.text(), key); };
    // A sorted drop-down list, so only listed units can be picked. select_unit adds a record's
    // unit when the catalogue lacks it.
    txt_jednostka.style = kanforms::ComboStyle::drop_down_list;
    txt_jednostka.set_sorted(true);

    lbl_obraz.set_caption(design_text(N_("Plik obrazka")));
    lbl_obraz.set_bounds(8, top + 3, 100, 13);
    btn_otworz.set_caption("...");
    btn_otworz.set_bounds(112, top, 25, 21);
    Button1.set_caption(design_text(N_("Usuń")));
    Button1.set_bounds(142, top, 60, 21);
    lbl_plik.set_caption(no_picture_text);
    lbl_plik.set_visible(false);
    img_obraz.set_bounds(384, 8, 320, 240);
    img_obraz.center = true;
    op.filter = design_text(N_("Obrazy (*.bmp;*.jpg;*.jpeg)|*.bmp;*.jpg;*.jpeg"));

    Label2.set_caption(design_text(N_("Profile składowe:")));
    Label2.set_bounds(8, 256, 120, 13);
    sg_podprof.set_bounds(8, 272, 560, 240);
    design_profile_columns(sg_podprof, {74, 202, 57, 67, 57});
    lay_out_button_column({{&btn_addpp, design_text(N_("Dodaj podprofil"))},
                           {&btn_delpp, design_text(N_("Usuń podprofil"))},
                           {&btn_up, design_text(N_("W górę"))},
                           {&btn_down, design_text(N_("W dół"))}},
                          576, 272, 120);
    btn_ok.set_caption(design_text(N_("OK")));
    btn_ok.is_default = true;
    btn_ok.set_bounds(540, 524, 75, 25);
    btn_anuluj.set_caption(design_text(N_("Anuluj")));
    btn_anuluj.is_cancel = true;
    btn_anuluj.modal_result = kanforms::mrCancel;
    btn_anuluj.set_bounds(621, 524, 75, 25);

    btn_otworz.on_click = [this] { btn_otworzClick(); };
    Button1.on_click = [this] { Button1Click(); };
    btn_addpp.on_click = [this] { btn_addppClick(); };
    btn_delpp.on_click = [this] { btn_delppClick(); };
    btn_up.on_click = [this] { btn_upClick(); };
    btn_down.on_click = [this] { btn_downClick(); };
    btn_ok.on_click = [this] { btn_okClick(); };
    on_resize = [this] { FormResize(); };
    // The layout is saved on destroy and restored at the end of the constructor, after the design
    // bounds, so saved sizes take precedence.
    on_destroy = [this] { save_layout(*this); };

    // The units must be loaded before select_unit, which looks the unit up in the list.
    read_units();
    select_unit(record_ ? text_of(record_->unit) : std::string());

    // max_sub_profiles + 1 slots leave room for the null that ends the list even when it is full.
    subs_ = heap::allocate_array<catalogue_profile*>(max_sub_profiles + 1);
    subs_[0] = nullptr;
    if (sub_profiles)
        *sub_profiles = subs_;
    else
        owns_subs_ = true;
    const int links = record_ ? link_count(*record_) : 0;
    sg_podprof.set_row_count(std::max(2, links + 1));
    // Links are copied only when both the list and the record are given. Links with a null profile
    // are skipped, so the array can hold fewer entries than link_count.
    if (all_ && record_) {
        // A profile with more links than the array holds keeps its first ones.
        int n = 0;
        for (const profile_link* l = record_->links; l && n < max_sub_profiles; l = l->next)
            if (l->profile)
                subs_[n++] = l->profile;
        subs_[n] = nullptr;
    }
    fill_sub_profile_grid();
    restore_layout(*this);
}

Tfrm_new::~Tfrm_new()
{
    destroy();
    // The form is torn down first. The array is released only when no caller took it.
    if (owns_subs_)
        heap::release(subs_);
}

void Tfrm_new::read_units()
{
    // Opened for reading. If the open fails, the unit list stays empty and the form still opens.
    if (!open_profile_catalogue(db_, owner_window(), true))
        return;
    kancatalog::Statement q(db_, "SELECT nazwa FROM jednostki ORDER BY nazwa");
    q.execute();
    while (q.fetch())
        txt_jednostka.items().add(q.as_text("NAZWA"));
    q.close();
    db_.disconnect();
}

void Tfrm_new::select_unit(const std::string& unit)
{
    // The first unit is selected by default. A record with no unit therefore gets that unit
    // written on OK whenever the list has one.
    if (txt_jednostka.items().count() > 0)
        txt_jednostka.set_item_index(0);
    if (unit.empty())
        return;
    int at = txt_jednostka.items().index_of(unit);
    // A unit that the catalogue does not offer stays the profile's unit.
    if (at < 0)
        at = txt_jednostka.items().add(unit);
    txt_jednostka.set_item_index(at);
}

void Tfrm_new::show_for_edit()
{
    edit_mode_ = true;
    set_caption(tr("Kantemor - Edycja profilu"));
    // Requires a record. The name field is disabled because btn_okClick leaves the code untouched
    // in edit mode.
    const catalogue_profile& p = *record_;
    txt_nazwa.set_text(text_of(p.code));
    txt_nazwa.set_enabled(false);
    txt_opis.set_text(text_of(p.description));
    select_unit(text_of(p.unit));
    txt_koszt.set_text(number_text(p.price));
    txt_il.set_text(number_text(p.quantity));
    const std::string path(p.picture, strnlen(p.picture, sizeof p.picture));
    lbl_plik.set_caption(no_picture(p.picture) ? std::string(no_picture_text) : path);
    if (!no_picture(p.picture)) {
        // The picture is shown only if its file opens. A missing file keeps its path in the label
        // but shows no image.
        if (std::FILE* f = std::fopen(winport::cp1250_to_utf8(path).c_str(), "rb")) {
            std::fclose(f);
            show_picture_file(path);
        }
    }
}

int Tfrm_new::sub_count() const
{
    int n = 0;
    // Counting stops at the first null or at max_sub_profiles, whichever comes first.
    while (n < max_sub_profiles && subs_[n])
        ++n;
    return n;
}

void Tfrm_new::fill_sub_profile_grid()
{
    const int n = sub_count();
    // There are always at least two rows, the header and one data row. That row is blanked when
    // there are no sub-profiles.
    sg_podprof.set_row_count(std::max(2, n + 1));
    fill_profile_titles(sg_podprof);
    for (int i = 0; i < n; ++i)
        fill_profile_row(sg_podprof, i + 1, *subs_[i]);
    if (n == 0)
        sg_podprof.set_row_texts(1, {"", "", "", "", ""});
}

void Tfrm_new::show_picture_file(const std::string& path)
{
    load_picture_file(img_obraz, path);
    fit_editor_picture(img_obraz);
}

void Tfrm_new::btn_otworzClick()
{
    // A cancelled file dialog leaves both the image and the label unchanged.
    if (!op.execute(handle()))
        return;
    show_picture_file(op.file_name);
    lbl_plik.set_caption(op.file_name);
}

void Tfrm_new::Button1Click()
{
    // Only the label and image change; the record's picture is written only by OK.
    lbl_plik.set_caption(no_picture_text);
    img_obraz.picture.clear();
}

void Tfrm_new::btn_addppClick()
{
    auto chooser = kanforms::make_form<Tfrm_pprof>(handle(), edited_, all_);
    translate_form(*chooser);
    const int result = chooser->show_modal();
    // chosen() is read before destroy_form frees the chooser. A cancel, no choice or a full array
    // then drops the choice silently.
    catalogue_profile* chosen = chooser->chosen();
    destroy_form(chooser);
    const int n = sub_count();
    if (result != kanforms::mrOk || !chosen || n >= max_sub_profiles)
        return;
    // n < max_sub_profiles guarantees that slot n + 1 exists for the moved null.
    subs_[n] = chosen;
    subs_[n + 1] = nullptr;
    fill_sub_profile_grid();
}

void Tfrm_new::btn_delppClick()
{
    const int n = sub_count();
    // Grid row 1 holds sub-profile 0, so the header row and the blank row are ignored.
    const int i = sg_podprof.row() - 1;
    if (i < 0 || i >= n)
        return;
    // The copy includes the null at n, so the end marker moves down too. Example: n = 3, i = 1
    // moves slots 2 and 3 to slots 1 and 2.
    std::copy(subs_ + i + 1, subs_ + n + 1, subs_ + i);
    fill_sub_profile_grid();
}

void Tfrm_new::btn_upClick()
{
    const int r = sg_podprof.row();
    // Grid row r holds index r - 1. Row 1 cannot move up, and the row must hold a sub-profile.
    if (r < 2 || r > sub_count())
        return;
    std::swap(subs_[r - 1], subs_[r - 2]);
    // The selection follows the moved entry before the grid is refilled.
    sg_podprof.set_row(r - 1);
    fill_sub_profile_grid();
}

void Tfrm_new::btn_downClick()
{
    const int r = sg_podprof.row();
    // The last sub-profile, where r equals sub_count(), cannot move down.
    if (r < 1 || r >= sg_podprof.row_count() - 1 || r >= sub_count())
        return;
    std::swap(subs_[r - 1], subs_[r]);
    sg_podprof.set_row(r + 1);
    fill_sub_profile_grid();
}

void Tfrm_new::btn_okClick()
{
    // With no name, a warning is shown and the dialog stays open with no modal result.
    if (txt_nazwa.text().empty()) {
        library_message(handle(), tr("Należy podać nazwę profilu"), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::warning);
        return;
    }
    // Both numbers are read before anything is written, so that a refused
    // number leaves the record as it was.
    const double price = number_of(txt_koszt.text());
    const double quantity = number_of(txt_il.text());
    catalogue_profile& p = *record_;
    // Every saved record gets owner 1, whatever value it had before.
    p.owner = 1;
    // Edit mode writes the description and unit with edit_text_size and keeps the code. A new
    // record also gets its code, all three sized by p.text_capacity.
    if (edit_mode_) {
        put_text(p.description, edit_text_size, txt_opis.text());
        put_text(p.unit, edit_text_size, txt_jednostka.text());
    } else {
        put_text(p.code, p.text_capacity, txt_nazwa.text());
        put_text(p.description, p.text_capacity, txt_opis.text());
        put_text(p.unit, p.text_capacity, txt_jednostka.text());
    }
    const std::string path = lbl_plik.caption();
    // The label's text becomes the picture path, and the no-picture word becomes an empty field.
    put_text(p.picture, sizeof p.picture, path == no_picture_text ? std::string() : path);
    p.price = price;
    p.quantity = quantity;
    // Reached only after every field is written. Setting the result closes the modal form with OK.
    set_modal_result(kanforms::mrOk);
}

void Tfrm_new::FormResize()
{
    // Column 1, the description, takes up the width the other columns leave free when the form is
    // resized.
    sg_podprof.set_col_width(1, free_column_width(sg_podprof.col_width(1),
                                                  sg_podprof.client_width(),
                                                  sum_of_widths(sg_podprof)));
}

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int show_new_profile(kan_window owner, catalogue_profile* profile,
                                   catalogue_profile** all_profiles,
                                   catalogue_profile*** sub_profiles)
{
    // A null profile returns after_error::show_new_profile without building a form.
    return trap(after_error::show_new_profile, [&] {
        // Without a record there is nothing to fill.
        if (!profile)
            return after_error::show_new_profile;
        DialogFrame frame;
        // No profile is passed as edited, and the given profile is the record that OK fills.
        // run_form's result is what the export returns.
        return run_form<Tfrm_new>(owner, frame, sub_profiles, all_profiles, nullptr, profile);
    });
}
#endif
