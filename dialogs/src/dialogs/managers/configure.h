// The configuration dialog: the settings of the settings block edited in
// three pages, and the rules its fields are checked by.
#pragma once

#include <kandlg/boundary.h>
#include <kanforms/controls.h>

#include <optional>
#include <string>
#include <vector>

namespace kandlg {

// The fields of the dialog that must be numbers, as the user left them.
struct ConfigNumbers {
    std::string real_length;        // txt_len, with the toolkit's separator or "."
    double drawing_length = 1;      // kept by the dialog, shown in lbl_len
    std::string drawing_precision;  // txt_dokl
    std::string default_precision;  // txt_dokld
};

struct CheckedConfigNumbers {
    double real_length = 1;
    double drawing_length = 1;
    int drawing_precision = 2;
    int default_precision = 2;
};

// Every field checked before any is stored: the values, or the message (a
// UTF-8 source text to translate) of the first field refused.
struct ConfigCheck {
    std::optional<CheckedConfigNumbers> values;
    const char* refusal = nullptr;
};
ConfigCheck check_config_numbers(const ConfigNumbers& fields);

// The default list names become layer names after their kind's prefix: the
// first of the area, linear and volume names that the layer rules refuse,
// none when all three may be used.
std::optional<std::string> refused_list_name(const std::string& area, const std::string& linear,
                                             const std::string& volume);

// Highest number of decimal places a precision field takes.
inline constexpr int max_precision = 10;

// The folder of the catalogue that the dialog reads its units from; empty
// (the default) for the catalogue beside the library.
void set_units_catalogue_dir(const std::string& dir);

class Tfrm_config : public kanforms::Form {
public:
    Tfrm_config(kanforms::WindowHandle owner, settings_block* settings);

    kanforms::PageControl& PageControl1;
    kanforms::TabSheet& TabStyl;
    kanforms::TabSheet& TabSkal;
    kanforms::TabSheet& TabSheet1;
    // Styl
    kanforms::Edit& txt_obj;
    kanforms::Panel& pnl_dodatni_3;
    kanforms::Panel& pnl_ujemny_3;
    kanforms::MaskEdit& txt_dodatni;
    kanforms::Panel& pnl_dodatni;
    kanforms::Panel& pnl_ujemny;
    kanforms::MaskEdit& txt_dodatni_l;
    kanforms::Panel& pnl_dodatni_l;
    kanforms::Panel& pnl_ujemny_l;
    kanforms::ListBox& lst_style;
    kanforms::Button& btn_chg_all;
    // Skalowanie
    kanforms::GroupBox& GroupBox1;
    kanforms::ComboBox& txt_jd;
    kanforms::MaskEdit& txt_dokld;
    kanforms::CheckBox& cbxMutliline;
    kanforms::GroupBox& GroupBox2;
    kanforms::ComboBox& txt_jr;
    kanforms::MaskEdit& txt_dokl;
    kanforms::Button& Button1;
    kanforms::Label& lbl_len;
    kanforms::Edit& txt_len;
    kanforms::CheckBox& cbxUsingZ;
    kanforms::CheckBox& cbxNotScaleZAxis;
    // Obsługa
    kanforms::GroupBox& GroupBox3;
    kanforms::GroupBox& GroupBox4;
    kanforms::RadioButton& r_siec_1;
    kanforms::RadioButton& r_siec_2;
    kanforms::Button& BitBtn2;
    kanforms::Button& b_lyr;
    kanforms::Button& BitBtn1;
    // Below the pages
    kanforms::Button& btn_ok;
    kanforms::Button& btn_anuluj;

private:
    enum Colour { area_plus, area_minus, linear_plus, linear_minus, volume_plus, volume_minus };

    void make_controls();
    void fill();
    void read_units();
    // Stores the fields into the block; false (with its message shown and
    // nothing stored) when a field is refused.
    bool store();
    // Stores, then ends the dialog with result; a refused field keeps it open.
    void store_and_end(int result);
    void restore_opening_settings();
    void pick_panel_colour(Colour colour, kanforms::Panel& panel);

    void btn_okClick() { store_and_end(1); }
    void btn_chg_allClick();
    void Button1Click();
    void BitBtn1Click() { store_and_end(10); }
    void b_lyrClick() { store_and_end(11); }
    void BitBtn2Click();
    void lst_styleClick();
    void txt_lenKeyPress(char& key);
    void txt_dokldKeyPress(char& key);
    void FormDestroy();

    kanforms::WindowHandle caller_;
    settings_block* settings_;
    // The block as it was when the dialog opened, with the texts it points to.
    settings_block opening_{};
    std::vector<std::string> opening_texts_;
    bool opened_ = false;  // opening_ holds the block
    bool stored_ = false;
    int colours_[6] = {};
    kanforms::Panel* panels_[6] = {};
    double drawing_length_ = 1;
    std::vector<std::string> units_;
};

} // namespace kandlg
