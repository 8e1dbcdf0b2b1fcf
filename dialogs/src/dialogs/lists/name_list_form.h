// The design of the forms that keep a list of names (the pipe materials, the
// drawing's named lists): an edit for a name above the list, and right of
// them a column of the buttons Dodaj, Wybierz, Zmień nazwę, Usuń and
// Zamknij; Wybierz is the default button, Zamknij cancels.
#pragma once

#include "dialogs/frame/button_layout.h"
#include "text.h"

#include <kanforms/component.h>
#include <kanforms/controls.h>

#include <string>

namespace kandlg {

class NameListForm : public kanforms::Form {
public:
    kanforms::Edit& t_new;
    kanforms::ListBox& l_lst;
    kanforms::Button& b_dod;
    kanforms::Button& b_wyb;
    kanforms::Button& b_ed;
    kanforms::Button& b_us;
    kanforms::Button& b_close;

protected:
    NameListForm(const char* class_name, const char* name, kanforms::WindowHandle owner)
        : Form(class_name, name, owner),
          t_new(add<kanforms::Edit>("t_new")),
          l_lst(add<kanforms::ListBox>("l_lst")),
          b_dod(add<kanforms::Button>("b_dod")),
          b_wyb(add<kanforms::Button>("b_wyb")),
          b_ed(add<kanforms::Button>("b_ed")),
          b_us(add<kanforms::Button>("b_us")),
          b_close(add<kanforms::Button>("b_close"))
    {
    }

    struct Design {
        int width;
        int height;  // the form's, also its smallest size
        int list_width;
        int list_height;
        int buttons_left;
    };

    void lay_out_names(const Design& d)
    {
        border_style = kanforms::BorderStyle::sizeable;
        constraints.min_width = d.width;
        constraints.min_height = d.height;
        set_bounds(0, 0, d.width, d.height);
        t_new.set_bounds(8, 8, d.list_width, 21);
        l_lst.set_bounds(8, 36, d.list_width, d.list_height);
        lay_out_button_column({{&b_dod, design_text(N_("Dodaj"))},
                               {&b_wyb, design_text(N_("Wybierz"))},
                               {&b_ed, design_text(N_("Zmień nazwę"))},
                               {&b_us, design_text(N_("Usuń"))},
                               {&b_close, design_text(N_("Zamknij"))}},
                              d.buttons_left, 8, 83);
        b_wyb.is_default = true;
        b_close.is_cancel = true;
        b_close.modal_result = kanforms::mrCancel;
    }
};

} // namespace kandlg
