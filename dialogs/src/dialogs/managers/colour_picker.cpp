/*
 * Shows a modal 16 by 16 grid of panels painted from the palette in the settings block and reports
 * the index the user picks. Clicking a panel stores its index in chosen_ and repaints pnl_cur to
 * match. OK turns chosen_ into a modal result offset by first_colour_result. pick_colour builds
 * and runs the form, destroys it, and maps that result back to an index, or to nothing.
 */
#include "dialogs/managers/colour_picker.h"

#include "form_text.h"
#include "layout.h"
#include "text.h"

#include <kandlg/settings_rules.h>

#include <string>

namespace kandlg {

namespace {

constexpr int grid = 16;
// A chosen colour comes back as 10 + its index; 2 is Anuluj.
constexpr int first_colour_result = 10;

kanforms::Color toolkit_colour(std::uint32_t rrggbb)
{
    // Splits a 0xRRGGBB value into its three bytes: 0x336699 gives red 51, green 102 and blue 153.
    return kanforms::rgb((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

} // namespace

void colour_panel(kanforms::Panel& panel, const settings_block* settings, long long index)
{
    auto rgb = kan_settings::palette_rgb(settings ? settings->palette : nullptr, index);
    // When the palette has no entry for the index, or there is no palette, the panel falls back to
    // the button face colour.
    panel.color = rgb ? toolkit_colour(*rgb) : kanforms::clBtnFace;
}

Tfrm_col::Tfrm_col(kanforms::WindowHandle owner, int current, const settings_block* settings)
    : Form("Tfrm_col", "frm_col", owner),
      GroupBox1(add<kanforms::GroupBox>("GroupBox1")),
      pnl_cur(add<kanforms::Panel>("pnl_cur")),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_anul(add<kanforms::Button>("btn_anul")),
      settings_(settings),
      chosen_(kan_settings::colour_index_valid(current) ? current : 0)
{
    set_caption(design_text(N_("Kantemor - Wybierz kolor")));
    border_style = kanforms::BorderStyle::tool_window;
    GroupBox1.set_caption(design_text(N_("Dostępne kolory")));
    GroupBox1.set_bounds(8, 8, 335, 345);
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            // Row-major index: i = 2 and j = 3 give 35, which is drawn at left 70 and top 60
            // inside the group box.
            const int index = grid * i + j;
            auto& p = add<kanforms::Panel>("col_" + std::to_string(index), &GroupBox1);
            p.set_bounds(20 * j + 10, 20 * i + 20, 15, 15);
            p.tag = index;
            colour_panel(p, settings_, index);
            // The index is captured by value, so each panel reports its own index rather than the
            // last one the loop made.
            p.on_click = [this, index] { panelsClick(index); };
        }
    }
    // The width is the group box plus the same margin on both sides: 335 + 2 * 8 = 351.
    set_bounds(0, 0, GroupBox1.width() + 2 * GroupBox1.left(), 420);
    pnl_cur.hint = design_text(N_("Wybrany kolor"));
    pnl_cur.show_hint = true;
    pnl_cur.set_bounds(8, 360, 60, 25);
    colour_panel(pnl_cur, settings_, chosen_);
    btn_ok.set_caption(design_text(N_("OK")));
    btn_ok.is_default = true;
    btn_ok.set_bounds(180, 360, 75, 25);
    btn_ok.on_click = [this] { btn_okClick(); };
    btn_anul.set_caption(design_text(N_("Anuluj")));
    btn_anul.is_cancel = true;
    btn_anul.modal_result = kanforms::mrCancel;
    btn_anul.set_bounds(264, 360, 75, 25);
    on_destroy = [this] { FormDestroy(); };
    // The layout is restored last, so a stored position overrides the bounds set above.
    restore_layout(*this);
}

void Tfrm_col::panelsClick(int index)
{
    chosen_ = index;
    colour_panel(pnl_cur, settings_, index);
}

void Tfrm_col::btn_okClick()
{
    // The offset keeps every colour result at 10 or above, clear of the cancel result; index 0
    // comes back as 10.
    set_modal_result(first_colour_result + chosen_);
}

void Tfrm_col::FormDestroy()
{
    save_layout(*this);
}

std::optional<int> pick_colour(kanforms::WindowHandle owner, int current,
                               const settings_block* settings)
{
    auto picker = kanforms::make_form<Tfrm_col>(owner, current, settings);
    translate_form(*picker);
    const int result = picker->show_modal();
    // Destroying the form here runs FormDestroy, which saves the layout, before the result is
    // interpreted.
    picker.reset();
    if (result < first_colour_result)
        return std::nullopt;
    const int index = result - first_colour_result;
    // A result that is 10 or above but gives an index outside the palette range is treated like a
    // cancel.
    if (!kan_settings::colour_index_valid(index))
        return std::nullopt;
    return index;
}

} // namespace kandlg
