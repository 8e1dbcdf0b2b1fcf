// The list of dimensions whose text no longer matches the length measured
// for them: the user looks at one in the drawing, corrects one or corrects
// them all; the plug-in carries the action out and opens the list again.
#include <kandlg/exports.h>

#include "dialogs/frame/glyphs.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kanforms/kanforms.h>
#include <winport/cp1250.h>

#include <string>

using namespace kanforms;
using kandlg::design_text;

namespace {

// The result each button sets as its modal result; show_dim returns it to the plug-in, and only
// kShow and kChange also report a chosen dimension.
constexpr int kShow = 1;
constexpr int kChange = 6;
constexpr int kChangeAll = 8;
constexpr int kClose = 2;


// The dimensions array ends with an entry whose first two name characters are both zero; fill and
// nothing else walks the array, and it stops there.
bool last_entry(const dimension_ref& ref) { return ref.name[0] == 0 && ref.name[1] == 0; }

class Tfrm_dim : public Form {
public:
    // design runs first and restore_layout after it, so whatever the restored layout sets is not
    // overwritten by the design values; the grid is filled last.
    Tfrm_dim(WindowHandle parent, const dimension_ref* dimensions, char* const* texts,
             char* const* computed)
        : Form("Tfrm_dim", "frm_dim", parent),
          sg(add<StringGrid>("sg")),
          Panel1(add<Panel>("Panel1")),
          btn_show(add<Button>("btn_show", &Panel1, ButtonKind::bit)),
          btn_chg(add<Button>("btn_chg", &Panel1, ButtonKind::bit)),
          b_all(add<Button>("b_all", &Panel1, ButtonKind::bit)),
          btn_anuluj(add<Button>("btn_anuluj", &Panel1))
    {
        design();
        on_resize = [this] { FormResize(); };
        on_destroy = [this] { FormDestroy(); };
        kandlg::restore_layout(*this);
        fill(dimensions, texts, computed);
    }

    StringGrid& sg;
    Panel& Panel1;
    Button& btn_show;
    Button& btn_chg;
    Button& b_all;
    Button& btn_anuluj;

private:
    void design()
    {
        set_caption(design_text(N_("Kantemor - Błędne wymiary")));
        border_style = BorderStyle::sizeable;
        position = FormPosition::owner_center;
        constraints.min_width = 330;
        constraints.min_height = 339;
        set_bounds(0, 0, 330, 339);

        // The panel docks at the bottom and the grid takes the rest of the client area, so
        // resizing the form only resizes the grid.
        Panel1.set_align(Align::bottom);
        Panel1.set_height(41);
        Panel1.bevel_outer = Bevel::none;

        sg.set_align(Align::client);
        sg.set_col_count(3);
        sg.set_row_count(2);
        sg.set_fixed_cols(0);
        sg.set_fixed_rows(1);
        sg.set_default_row_height(16);
        sg.options.row_select = true;
        sg.options.col_sizing = true;
        sg.set_col_width(0, 40);
        sg.set_col_width(1, 144);
        sg.set_col_width(2, 131);

        struct {
            Button& button;
            const char* hint;
            int result;
            kandlg::Glyph glyph;
        } pictures[] = {{btn_show, N_("Pokaż wymiar"), kShow, kandlg::Glyph::zoom},
                        {btn_chg, N_("Zmień wymiar"), kChange, kandlg::Glyph::edit},
                        {b_all, N_("Zmień wszystkie wymiary"), kChangeAll, kandlg::Glyph::edit_all}};
        // The picture buttons are 33 wide and step by 41, which puts them at x 8, 49 and 90.
        int left = 8;
        for (auto& p : pictures) {
            p.button.glyph = kandlg::glyph_picture(p.glyph);
            p.button.set_bounds(left, 8, 33, 25);
            p.button.hint = design_text(p.hint);
            p.button.show_hint = true;
            p.button.modal_result = p.result;
            left += 41;
        }
        btn_anuluj.set_caption(design_text(N_("Zamknij")));
        // Anchored to the right, Close follows the form's right edge. Being both default and
        // cancel, Enter and Esc each close the dialog with kClose.
        btn_anuluj.set_bounds(232, 8, 75, 25);
        btn_anuluj.anchors.left = false;
        btn_anuluj.anchors.right = true;
        btn_anuluj.modal_result = kClose;
        btn_anuluj.is_default = true;
        btn_anuluj.is_cancel = true;
    }

    // The grid is left out of the form's translation (it holds data): its
    // headers are translated here.
    void fill(const dimension_ref* dimensions, char* const* texts, char* const* computed)
    {
        sg.set_cell(0, 0, kandlg::tr("L. p."));
        sg.set_cell(1, 0, kandlg::tr("Wartość"));
        sg.set_cell(2, 0, kandlg::tr("Wartość wyliczona"));
        // One fixed header row plus one empty row: with no dimensions the grid still shows a
        // single blank data row.
        sg.set_row_count(2);
        if (!dimensions)
            return;
        // The text tables end with a null entry: one that ends before the
        // array leaves the later cells empty instead of reading past it.
        bool have_text = texts != nullptr, have_value = computed != nullptr;
        // Entry i goes to row i + 1, below the header; the row count grows one row per entry.
        for (int i = 0; !last_entry(dimensions[i]); ++i) {
            sg.set_row_count(i + 2);
            sg.set_cell(0, i + 1, std::to_string(i + 1));
            // Once a null text is met, have_text stays false, so every later row is empty too.
            have_text = have_text && texts[i];
            have_value = have_value && computed[i];
            sg.set_cell(1, i + 1, have_text ? texts[i] : "");
            sg.set_cell(2, i + 1, have_value ? computed[i] : "");
        }
    }

    void FormResize()
    {
        // Columns 1 and 2 share the width left after column 0 and a 10-pixel margin. A 330-wide
        // grid gives 330 - 50 = 280, so 140 each. At 20 pixels or less the widths are left as they
        // are.
        int w = sg.width() - (sg.col_width(0) + 10);
        if (w > 20) {
            sg.set_col_width(1, w / 2);
            sg.set_col_width(2, w / 2);
        }
    }

    void FormDestroy() { kandlg::save_layout(*this); }
};

} // namespace

int show_dim(kan_window owner, dimension_ref* dimensions, char** texts, char** computed,
             dimension_ref** chosen)
{
    // Cleared first, so closing, "change all" or an error all leave no chosen dimension.
    if (chosen)
        *chosen = nullptr;
    return kandlg::trap(kandlg::after_error::show_dim, [&] {
        kandlg::DialogFrame frame;
        frame.mask_fpu = true;
        return kandlg::run_dialog(
            owner, frame,
            [&](WindowHandle parent) {
                return make_form<Tfrm_dim>(parent, dimensions, texts, computed);
            },
            [&](Tfrm_dim& form, int result) {
                // The selected grid row; row 0 is the header, so data row r is dimensions[r - 1].
                int row = form.sg.row();
                if ((result == kShow || result == kChange) && chosen && dimensions && row > 0)
                    *chosen = &dimensions[row - 1];
                return result;
            });
    });
}
