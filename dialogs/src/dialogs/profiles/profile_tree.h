// The sub-profile chooser of the profile editor.
#pragma once

#include <kandlg/boundary.h>
#include <kanforms/component.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>

#include <string>
#include <vector>

namespace kandlg {

// Offers the profiles of the list that have no sub-profiles of their own and
// are not the profile being edited: only such profiles become sub-profiles.
// A choice that is the edited profile itself after all (the same stored
// number and owner) is refused with a message.
class Tfrm_pprof : public kanforms::Form {
public:
    Tfrm_pprof(kanforms::WindowHandle owner, const catalogue_profile* edited,
               catalogue_profile** all_profiles);

    // The profile chosen when the dialog ended with 1; none when there was
    // no candidate.
    catalogue_profile* chosen() const { return chosen_; }

    kanforms::StringGrid& sg;
    kanforms::Panel& pnl;
    kanforms::Button& Button1;
    kanforms::Button& Button2;

private:
    void sort_and_fill_grid();
    void sgSelectCell(int row);
    void sgMouseDown(kanforms::MouseButton button, int x, int y);
    void sgMouseUp(kanforms::MouseButton button, int x, int y);
    void sgKeyPress(char& key);
    void Button1Click();
    void FormResize();

    const catalogue_profile* edited_;
    std::vector<catalogue_profile*> candidates_;
    catalogue_profile* chosen_ = nullptr;
    int pressed_column_ = 0;
    int sort_column_ = 0;
    std::string search_;
};

} // namespace kandlg
