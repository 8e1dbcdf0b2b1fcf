// The profile editor: a new profile, or the edit of one from the selection.
#pragma once

#include <kandlg/boundary.h>
#include <kancatalog/database.h>
#include <kanforms/component.h>
#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <kanforms/grids.h>

namespace kandlg {

class Tfrm_new : public kanforms::Form {
public:
    // sub_profiles receives the editor's sub-profile array (256 entries of
    // the library's heap, null-ended), which then belongs to the caller;
    // without it the editor keeps the array to itself. all_profiles and
    // edited may be none; record is the record that "OK" fills.
    Tfrm_new(kanforms::WindowHandle owner, catalogue_profile*** sub_profiles,
             catalogue_profile** all_profiles, catalogue_profile* edited,
             catalogue_profile* record);
    ~Tfrm_new() override;

    // The edit of a profile of the selection: the record's texts, numbers
    // and picture are shown, its name cannot be changed, and "OK" writes the
    // description and unit into buffers of 512 characters.
    void show_for_edit();

    static constexpr int max_sub_profiles = 255;
    static constexpr std::size_t edit_text_size = 512;

    kanforms::Label& lbl_nazwa;
    kanforms::Edit& txt_nazwa;
    kanforms::Label& lbl_opis;
    kanforms::Edit& txt_opis;
    kanforms::Label& lbl_koszt;
    kanforms::MaskEdit& txt_koszt;
    kanforms::Label& Label1;
    kanforms::Edit& txt_il;
    kanforms::Label& lbl_jednostka;
    kanforms::ComboBox& txt_jednostka;
    kanforms::Label& lbl_obraz;
    kanforms::Button& btn_otworz;
    kanforms::Button& Button1;
    kanforms::Label& lbl_plik;
    kanforms::Image& img_obraz;
    kanforms::Label& Label2;
    kanforms::StringGrid& sg_podprof;
    kanforms::Button& btn_addpp;
    kanforms::Button& btn_delpp;
    kanforms::Button& btn_up;
    kanforms::Button& btn_down;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_anuluj;
    kanforms::OpenDialog& op;

private:
    void read_units();
    void select_unit(const std::string& unit);
    int sub_count() const;
    void fill_sub_profile_grid();
    void show_picture_file(const std::string& path);
    void btn_otworzClick();
    void Button1Click();
    void btn_addppClick();
    void btn_delppClick();
    void btn_upClick();
    void btn_downClick();
    void btn_okClick();
    void FormResize();

    kancatalog::Database db_;
    catalogue_profile** subs_ = nullptr;
    bool owns_subs_ = false;
    catalogue_profile** all_;
    catalogue_profile* edited_;
    catalogue_profile* record_;
    bool edit_mode_ = false;
};

} // namespace kandlg
