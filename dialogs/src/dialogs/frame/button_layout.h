// Buttons of one size in a line: a column at the side of a form, or a row
// along its foot, each button with its caption (as the form holds its
// texts).
#pragma once

#include <kanforms/component.h>
#include <kanforms/controls.h>

#include <initializer_list>
#include <string>

namespace kandlg {

struct ColumnButton {
    kanforms::Button* button;
    std::string caption;
};

// The column: from top down, 32 pixels apart. A column at the form's right
// side keeps a margin there as wide as the one at its left: the form
// grows (its least width with it) when it is too narrow for that.
inline void lay_out_button_column(std::initializer_list<ColumnButton> buttons, int left, int top,
                                  int width)
{
    constexpr int margin = 8;
    if (buttons.size() > 0) {
        kanforms::Control* parent = buttons.begin()->button->parent();
        kanforms::Form* form = buttons.begin()->button->owner_form();
        const int need = left + width + margin - (parent ? parent->client_width() : 0);
        if (form && parent == form && need > 0) {
            if (form->constraints.min_width >= form->width())
                form->constraints.min_width = form->width() + need;
            form->set_width(form->width() + need);
        }
    }
    for (const ColumnButton& b : buttons) {
        b.button->set_caption(b.caption);
        b.button->set_bounds(left, top, width, 25);
        top += 32;
    }
}

struct RowButton {
    kanforms::Button* button;
    std::string caption;
    int result;  // the modal result it closes the form with; 0 for none
};

// The row: from the left edge on, step pixels apart.
inline void lay_out_button_row(std::initializer_list<RowButton> buttons, int top, int width,
                               int step)
{
    int left = 8;
    for (const RowButton& b : buttons) {
        b.button->set_caption(b.caption);
        b.button->modal_result = b.result;
        b.button->set_bounds(left, top, width, 25);
        left += step;
    }
}

} // namespace kandlg
