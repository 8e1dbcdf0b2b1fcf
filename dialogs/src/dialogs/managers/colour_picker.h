// The colour picker: 16 by 16 panels in the palette's colours; the
// configuration dialog and the new-layer dialog choose a colour index with it.
#pragma once

#include <kandlg/boundary.h>
#include <kanforms/controls.h>

#include <optional>

namespace kandlg {

class Tfrm_col : public kanforms::Form {
public:
    // current: the index chosen at first (one outside 0 to 255 starts at 0);
    // settings gives the palette and may be none (panels without colour).
    Tfrm_col(kanforms::WindowHandle owner, int current, const settings_block* settings);

    int chosen() const { return chosen_; }

    kanforms::GroupBox& GroupBox1;
    kanforms::Panel& pnl_cur;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_anul;

private:
    void panelsClick(int index);
    void btn_okClick();
    void FormDestroy();

    const settings_block* settings_;
    int chosen_ = 0;
};

// Colours a panel with a palette entry; a panel whose index names no entry
// (or without a palette) gets the face colour.
void colour_panel(kanforms::Panel& panel, const settings_block* settings, long long index);

// Runs the picker for a colour index: the new index when the user chose one
// with OK, nothing when the picker was cancelled or closed.
std::optional<int> pick_colour(kanforms::WindowHandle owner, int current,
                               const settings_block* settings);

} // namespace kandlg
