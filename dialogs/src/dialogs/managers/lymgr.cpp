// lymgr: the layer manager over the caller's groups of measurement layers.
// The dialog only chooses; the caller does the work in the drawing and
// reopens the manager.
#include "dialogs/frame/button_layout.h"
#include "dialogs/managers/colour_picker.h"
#include "form_text.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "dialogs/managers/new_layer.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kandlg/layer_names.h>
#include <kanforms/dialogs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kandlg {

namespace {

// Results the caller acts on.
constexpr int result_choose = 1;
constexpr int result_delete = 3;
constexpr int result_new = 4;
constexpr int result_rename = 5;

struct LayerOutputs {
    // A null pointer here is skipped by write_int. Every other output pointer may be null as well,
    // except name.
    int* group_index;  // may be none
    // The caller's buffer of name_size bytes. lymgr refuses to open the dialog when it is null or
    // smaller than one byte.
    char* name;
    int name_size;
    int* first;        // plus colour of a new layer, or the renamed position
    int* minus;        // minus colour of a new layer
};

void write_name(const LayerOutputs& out, const std::string& text)
{
    // Copies at most name_size - 1 bytes and then adds the terminator. For example, a 12-character
    // name in an 8-byte buffer keeps only its first 7 bytes.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(out.name_size - 1));
    std::memcpy(out.name, text.data(), n);
    out.name[n] = '\0';
}

void write_int(int* out, int value)
{
    // Every output pointer is optional, so a null one simply does not receive the value.
    if (out)
        *out = value;
}

std::string text_of(const char* text)
{
    // Caption, prefix and value fields may be null; these are read as an empty text.
    return text ? std::string(text) : std::string();
}

class Tfrm_lymgr : public kanforms::Form {
public:
    Tfrm_lymgr(kanforms::WindowHandle owner, layer_group** groups, LayerOutputs out,
               const settings_block* settings);

    kanforms::ComboBox& cmb_lys;
    kanforms::ListBox& lst_names;
    kanforms::Button& btn_wyb;
    kanforms::Button& btn_new;
    kanforms::Button& btn_ed;
    kanforms::Button& btn_us;
    kanforms::Button& btn_zamk;

private:
    void fill_names();
    // The names of the current group, at most the table's last entry but one.
    std::vector<const char*> names() const;
    // This is null only when the caller passed no groups. Every handler that calls selected_name
    // first can therefore dereference it, because a group without a list shows no names to select.
    layer_group* group() const { return group_ >= 0 ? groups_[group_] : nullptr; }
    // The selected name's position, -1 (after the message) when none.
    int selected_name();
    bool name_taken(const std::string& name, int except) const;
    void say(const char* utf8_text, kanforms::MsgIcon icon = kanforms::MsgIcon::warning);

    void btn_wybClick();
    void btn_newClick();
    void btn_edClick();
    void btn_usClick();
    void cmb_lysChange();
    void FormDestroy();

    std::vector<layer_group*> groups_;
    // Index into groups_, or -1 while there are no groups at all.
    int group_ = -1;
    LayerOutputs out_;
    const settings_block* settings_;
};

Tfrm_lymgr::Tfrm_lymgr(kanforms::WindowHandle owner, layer_group** groups, LayerOutputs out,
                       const settings_block* settings)
    : Form("Tfrm_lymgr", "frm_lymgr", owner),
      cmb_lys(add<kanforms::ComboBox>("cmb_lys")),
      lst_names(add<kanforms::ListBox>("lst_names")),
      btn_wyb(add<kanforms::Button>("btn_wyb")),
      btn_new(add<kanforms::Button>("btn_new")),
      btn_ed(add<kanforms::Button>("btn_ed")),
      btn_us(add<kanforms::Button>("btn_us")),
      btn_zamk(add<kanforms::Button>("btn_zamk")),
      out_(out),
      settings_(settings)
{
    mask_fpu_exceptions();
    set_caption(design_text(N_("Kantemor - Manager warstw")));
    border_style = kanforms::BorderStyle::sizeable;
    constraints.min_width = 259;
    constraints.min_height = 248;
    set_bounds(0, 0, 259, 248);
    cmb_lys.style = kanforms::ComboStyle::drop_down_list;
    cmb_lys.set_bounds(8, 8, 150, 21);
    lst_names.set_bounds(8, 36, 150, 170);
    lay_out_button_column({{&btn_wyb, design_text(N_("Wybierz"))},
                           {&btn_new, design_text(N_("Nowa"))},
                           {&btn_ed, design_text(N_("Edycja"))},
                           {&btn_us, design_text(N_("Usuń"))},
                           {&btn_zamk, design_text(N_("Zamknij"))}},
                          168, 8, 75);
    btn_zamk.is_cancel = true;
    btn_zamk.modal_result = kanforms::mrCancel;
    btn_wyb.on_click = [this] { btn_wybClick(); };
    btn_new.on_click = [this] { btn_newClick(); };
    btn_ed.on_click = [this] { btn_edClick(); };
    btn_us.on_click = [this] { btn_usClick(); };
    cmb_lys.on_change = [this] { cmb_lysChange(); };
    lst_names.on_dbl_click = [this] { btn_edClick(); };
    on_destroy = [this] { FormDestroy(); };

    // The design texts are translated before the caller's captions and
    // names go in, so that a layer name is shown as it is.
    translate_form(*this);

    // The caller's array ends with a null pointer, and it is copied only up to that pointer. A
    // null array leaves the dialog with no groups, an empty combo box and an empty name list.
    if (groups)
        for (layer_group** g = groups; *g; ++g)
            groups_.push_back(*g);
    if (!groups_.empty()) {
        for (layer_group* g : groups_)
            cmb_lys.items().add(text_of(g->caption));
        // An index from the caller that is out of range falls back to the first group. For
        // example, 5 with three groups gives 0.
        int wanted = out_.group_index ? *out_.group_index : 0;
        group_ = wanted >= 0 && wanted < static_cast<int>(groups_.size()) ? wanted : 0;
        cmb_lys.set_item_index(group_);
        fill_names();
    }
    restore_layout(*this);
}

std::vector<const char*> Tfrm_lymgr::names() const
{
    std::vector<const char*> list;
    if (layer_group* g = group())
        for (int i = 0; i < KAN_LAYER_NAMES - 1 && g->names[i]; ++i)
            list.push_back(g->names[i]);
    return list;
}

void Tfrm_lymgr::fill_names()
{
    lst_names.items().clear();
    for (const char* name : names())
        lst_names.items().add(name);
    // The first name is selected whenever there is one, so the buttons work without a click into
    // the list first.
    lst_names.set_item_index(lst_names.items().empty() ? -1 : 0);
}

void Tfrm_lymgr::say(const char* utf8_text, kanforms::MsgIcon icon)
{
    library_message(handle(), tr(utf8_text), kanforms::MsgButtons::ok, icon);
}

int Tfrm_lymgr::selected_name()
{
    const int k = lst_names.item_index();
    // The position is checked against the same list that names() returns, so a stale or empty
    // selection shows the message instead of indexing outside it.
    if (k < 0 || k >= static_cast<int>(names().size())) {
        say(N_("Nie wskazano żadnej warstwy."));
        return -1;
    }
    return k;
}

bool Tfrm_lymgr::name_taken(const std::string& name, int except) const
{
    const std::vector<const char*> list = names();
    // The entry at position except is skipped, so a rename may keep its own name. A new layer
    // passes -1, which skips nothing.
    for (int j = 0; j < static_cast<int>(list.size()); ++j)
        if (j != except && kan_layers::layer_names_equal(std::string_view(list[j]), name))
            return true;
    return false;
}

void Tfrm_lymgr::cmb_lysChange()
{
    group_ = cmb_lys.item_index();
    // The caller's index follows the combo box straight away, so even closing the dialog hands
    // back the group that was last shown.
    write_int(out_.group_index, group_);
    fill_names();
}

void Tfrm_lymgr::btn_wybClick()
{
    const int k = selected_name();
    if (k < 0)
        return;
    // Only this result joins the group's prefix to the name. New, rename and delete all hand back
    // the name without the prefix.
    write_name(out_, text_of(group()->prefix) + names()[k]);
    write_int(out_.group_index, group_);
    set_modal_result(result_choose);
}

void Tfrm_lymgr::btn_newClick()
{
    layer_group* g = group();
    if (!g) {
        say(N_("Nie ma żadnej grupy warstw."));
        return;
    }
    auto dialog = kanforms::make_form<Tfrm_newl>(kanforms::WindowHandle{}, settings_);
    // The form is translated before set_group, so the group caption is shown as the caller gave
    // it.
    translate_form(*dialog);
    dialog->set_group(text_of(g->caption), text_of(g->prefix));
    if (dialog->show_modal() != kanforms::mrOk)
        return;
    const std::string name = dialog->txt_n.text();
    // A new name is checked against every name in the group, with layer_names_equal deciding
    // whether two names match.
    if (name_taken(name, -1)) {
        say(N_("Warstwa o podanej nazwie już istnieje."));
        return;
    }
    write_name(out_, name);
    // These are the dialog's defaults, 1 and 2, unless the user picked colours.
    write_int(out_.first, dialog->plus_index());
    write_int(out_.minus, dialog->minus_index());
    write_int(out_.group_index, group_);
    set_modal_result(result_new);
}

void Tfrm_lymgr::btn_edClick()
{
    const int k = selected_name();
    if (k < 0)
        return;
    layer_group& g = *group();
    auto dialog = kanforms::make_form<Tfrm_newl>(kanforms::WindowHandle{}, settings_);
    translate_form(*dialog);
    dialog->set_group(text_of(g.caption), text_of(g.prefix));
    // The dialog opens on the selected name and its colours. A negative colour hides that sign's
    // panel.
    dialog->txt_n.set_text(g.names[k]);
    dialog->set_colours(g.plus_colours[k], g.minus_colours[k]);
    // A cancelled rename leaves everything of the caller's as it was.
    if (dialog->show_modal() != kanforms::mrOk)
        return;
    const std::string name = dialog->txt_n.text();
    if (name_taken(name, k)) {
        say(N_("Warstwa o podanej nazwie już istnieje."));
        return;
    }
    write_name(out_, name);
    // For a rename, first carries the name's position in the group rather than a colour.
    write_int(out_.first, k);
    // A colour the user did not choose goes back as -1, so that the caller
    // leaves that layer's colour as the drawing has it; a sign without a
    // layer stays negative.
    if (g.plus_colours[k] >= 0)
        g.plus_colours[k] = dialog->plus_chosen() ? dialog->plus_index() : -1;
    if (g.minus_colours[k] >= 0)
        g.minus_colours[k] = dialog->minus_chosen() ? dialog->minus_index() : -1;
    write_int(out_.group_index, group_);
    set_modal_result(result_rename);
}

void Tfrm_lymgr::btn_usClick()
{
    const int k = selected_name();
    if (k < 0)
        return;
    const std::string name = names()[k];
    // The template is translated first, and then only its first %s is replaced with the name. A
    // translation without %s asks the question without the name.
    std::string question = tr("Czy napewno chcesz usunąć warstwę %s oraz wszystkie jej elementy?");
    std::size_t at = question.find("%s");
    if (at != std::string::npos)
        question.replace(at, 2, name);
    if (library_message(handle(), question, kanforms::MsgButtons::yes_no,
                        kanforms::MsgIcon::question) != kanforms::mrYes)
        return;
    // Delete, like rename, hands back the name without the group's prefix.
    write_name(out_, name);
    write_int(out_.group_index, group_);
    set_modal_result(result_delete);
}

void Tfrm_lymgr::FormDestroy()
{
    // Stores the window's size and position, which restore_layout put back when the dialog was
    // built.
    save_layout(*this);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int lymgr(kan_window owner, layer_group** groups, int* group_index, char* name,
                        int name_size, int* plus_colour, int* minus_colour,
                        settings_block* settings)
{
    return trap(after_error::lymgr, [&] {
        // Without a name buffer no choice could be handed back.
        if (!name || name_size < 1)
            return after_error::lymgr;
        DialogFrame frame;
        frame.owner_off = true;
        frame.translate = false;  // the form translates itself before it is filled
        LayerOutputs out{group_index, name, name_size, plus_colour, minus_colour};
        return run_form<Tfrm_lymgr>(owner, frame, groups, out, settings);
    });
}
