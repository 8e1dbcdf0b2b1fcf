// The new-layer dialog: a layer name with its plus and minus colours, for a
// new layer pair or a renamed one.
#pragma once

#include <kandlg/boundary.h>
#include <kanforms/controls.h>

#include <string>

namespace kandlg {

class Tfrm_newl : public kanforms::Form {
public:
    Tfrm_newl(kanforms::WindowHandle owner, const settings_block* settings);

    // The group the layer belongs to: its caption (shown) and its prefix
    // (it counts towards the length of the name).
    void set_group(const std::string& caption, const std::string& prefix);
    // The colours of an existing name; a negative index hides its panel (the
    // name has no layer of that sign).
    void set_colours(int plus, int minus);

    int plus_index() const { return plus_; }
    int minus_index() const { return minus_; }
    // Whether the user chose that colour in the picker.
    bool plus_chosen() const { return plus_chosen_; }
    bool minus_chosen() const { return minus_chosen_; }

    kanforms::Label& Label1;
    kanforms::Edit& txt_n;
    kanforms::Label& lbl_col;
    kanforms::Panel& pnl_col;
    kanforms::Label& lbl_min;
    kanforms::Panel& pnl_min;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_an;

private:
    void btn_okClick();
    void pnl_colClick();
    void pnl_minClick();
    void FormDestroy();

    const settings_block* settings_;
    std::string prefix_;
    int plus_ = 1;
    int minus_ = 2;
    bool plus_chosen_ = false;
    bool minus_chosen_ = false;
};

} // namespace kandlg
