/*
 * Edits one layer name and its plus and minus colour indices; the manager uses it both for a new
 * layer and for a rename. Call set_group before showing it, so that OK can check the name together
 * with the group's prefix; set_colours is optional and, when used, replaces the defaults 1 and 2.
 * Each colour panel opens the picker and repaints itself with the index it holds. After show_modal
 * returns OK, the caller reads the name from txt_n, the two indices, and whether the user actually
 * picked each colour.
 */
#include "dialogs/managers/new_layer.h"

#include "dialogs/managers/colour_picker.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kandlg/layer_names.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>

namespace kandlg {

Tfrm_newl::Tfrm_newl(kanforms::WindowHandle owner, const settings_block* settings)
    : Form("Tfrm_newl", "frm_newl", owner),
      Label1(add<kanforms::Label>("Label1")),
      txt_n(add<kanforms::Edit>("txt_n")),
      lbl_col(add<kanforms::Label>("lbl_col")),
      pnl_col(add<kanforms::Panel>("pnl_col")),
      lbl_min(add<kanforms::Label>("lbl_min")),
      pnl_min(add<kanforms::Panel>("pnl_min")),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_an(add<kanforms::Button>("btn_an")),
      settings_(settings)
{
    set_caption(design_text(N_("Kantemor - Nowa warstwa")));
    border_style = kanforms::BorderStyle::sizeable;
    constraints.min_width = 426;
    // Tall enough for OK and Cancel one above the other.
    constraints.min_height = 112;
    set_bounds(0, 0, 426, 112);
    Label1.set_bounds(8, 8, 200, 13);
    // The edit refuses input beyond 700 characters; whether the whole name is allowed is decided
    // only when OK is pressed.
    txt_n.max_length = 700;
    txt_n.set_text(design_text(N_("nowa warstwa")));
    txt_n.set_bounds(8, 28, 200, 21);
    lbl_col.set_caption(design_text(N_("Kolor +")));
    lbl_col.set_bounds(216, 8, 54, 13);
    pnl_col.set_bounds(216, 28, 21, 21);
    lbl_min.set_caption(design_text(N_("Kolor -")));
    lbl_min.set_bounds(274, 8, 50, 13);
    pnl_min.set_bounds(274, 28, 21, 21);
    btn_ok.set_caption(design_text(N_("OK")));
    btn_ok.is_default = true;
    btn_ok.set_bounds(330, 8, 75, 25);
    btn_an.set_caption(design_text(N_("Anuluj")));
    btn_an.is_cancel = true;
    btn_an.modal_result = kanforms::mrCancel;
    btn_an.set_bounds(330, 40, 75, 25);
    // Both panels start out painted with the default indices; set_colours repaints them if it is
    // called later.
    colour_panel(pnl_col, settings_, plus_);
    colour_panel(pnl_min, settings_, minus_);
    btn_ok.on_click = [this] { btn_okClick(); };
    pnl_col.on_click = [this] { pnl_colClick(); };
    pnl_min.on_click = [this] { pnl_minClick(); };
    on_destroy = [this] { FormDestroy(); };
    restore_layout(*this);
}

void Tfrm_newl::set_group(const std::string& caption, const std::string& prefix)
{
    Label1.set_caption(caption);
    prefix_ = prefix;
}

void Tfrm_newl::set_colours(int plus, int minus)
{
    plus_ = plus;
    minus_ = minus;
    // A negative index hides both the panel and its label, so the user cannot pick a colour for a
    // sign that has no layer.
    pnl_col.set_visible(plus >= 0);
    lbl_col.set_visible(plus >= 0);
    pnl_min.set_visible(minus >= 0);
    lbl_min.set_visible(minus >= 0);
    colour_panel(pnl_col, settings_, plus_);
    colour_panel(pnl_min, settings_, minus_);
}

void Tfrm_newl::btn_okClick()
{
    // The group's prefix goes into the check because it counts towards the layer name. Any refusal
    // resets the modal result to none, which keeps the dialog open for another try.
    if (kan_layers::layer_name_fault(prefix_, txt_n.text()) != kan_layers::LayerNameFault::none) {
        set_modal_result(kanforms::mrNone);
        // This one check speaks in the source language, in a box of its own.
        kanforms::message_box(kanforms::WindowHandle{},
                              winport::utf8_to_cp1250("Nieprawidłowa nazwa warstwy"), "Kantemor",
                              kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
        return;
    }
    set_modal_result(kanforms::mrOk);
}

void Tfrm_newl::pnl_colClick()
{
    // The picker opens at the current index. If it is cancelled, the index and the chosen flag
    // stay as they were; the panel is repainted in either case.
    if (std::optional<int> index = pick_colour(kanforms::WindowHandle{}, plus_, settings_)) {
        plus_ = *index;
        plus_chosen_ = true;
    }
    colour_panel(pnl_col, settings_, plus_);
}

void Tfrm_newl::pnl_minClick()
{
    if (std::optional<int> index = pick_colour(kanforms::WindowHandle{}, minus_, settings_)) {
        minus_ = *index;
        minus_chosen_ = true;
    }
    colour_panel(pnl_min, settings_, minus_);
}

void Tfrm_newl::FormDestroy()
{
    save_layout(*this);
}

} // namespace kandlg
