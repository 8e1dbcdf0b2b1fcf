// A column of buttons at the side of a form: from top down, 32 pixels apart,
// all of one width, each with its caption (as the form holds its texts).
#pragma once

#include <kanforms/controls.h>

#include <initializer_list>
#include <string>

namespace kandlg {

struct ColumnButton {
    kanforms::Button* button;
    std::string caption;
};

inline void lay_out_button_column(std::initializer_list<ColumnButton> buttons, int left, int top,
                                  int width)
{
    for (const ColumnButton& b : buttons) {
        b.button->set_caption(b.caption);
        b.button->set_bounds(left, top, width, 25);
        top += 32;
    }
}

} // namespace kandlg
