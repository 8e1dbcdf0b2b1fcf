// show_tree: a profile with all its sub-profiles as a tree; and the
// sub-profile chooser of the profile editor.
#if __has_include(<kancatalog/catalogue.h>)
#include "dialogs/profiles/profile_tree.h"

#include "frame.h"
#include "layout.h"
#include "dialogs/profiles/profile_common.h"
#include "text.h"

#include <kandlg/exports.h>

#include <algorithm>
#include <set>

namespace kandlg {

using namespace profiles;

namespace {


// The chooser's columns: code, description, quantity, unit, price.
ProfileField field_of_column(int column)
{
    // A column outside 0..4 falls back to the code field.
    const ProfileField fields[] = {ProfileField::code, ProfileField::description,
                                   ProfileField::quantity, ProfileField::unit, ProfileField::price};
    return column >= 0 && column < 5 ? fields[column] : ProfileField::code;
}

// One stored profile: the same record, or the same number and owner.
bool same_profile(const catalogue_profile& a, const catalogue_profile& b)
{
    // A number of 0 marks an unstored profile, which matches only itself by address.
    return &a == &b || (a.number != 0 && a.number == b.number && a.owner == b.owner);
}

// The profile is p or lies below it: linking p under it closes a cycle.
bool contains(const catalogue_profile& p, const catalogue_profile& profile)
{
    // An iterative depth-first walk; the seen set makes shared or cyclic links end. If the chosen
    // X links Y and Y links a record with the edited profile's number and owner, the walk returns
    // true.
    std::set<const catalogue_profile*> seen;
    std::vector<const catalogue_profile*> open{&p};
    while (!open.empty()) {
        const catalogue_profile* q = open.back();
        open.pop_back();
        if (!seen.insert(q).second)
            continue;
        if (same_profile(*q, profile))
            return true;
        for (const profile_link* l = q->links; l; l = l->next)
            if (l->profile)
                open.push_back(l->profile);
    }
    return false;
}

} // namespace

Tfrm_pprof::Tfrm_pprof(kanforms::WindowHandle owner, const catalogue_profile* edited,
                       catalogue_profile** all_profiles)
    : Form("Tfrm_pprof", "frm_pprof", owner),
      sg(add<kanforms::StringGrid>("sg")),
      pnl(add<kanforms::Panel>("pnl")),
      Button1(add<kanforms::Button>("Button1", &pnl)),
      Button2(add<kanforms::Button>("Button2", &pnl)),
      edited_(edited)
{
    set_caption(design_text(N_("Kantemor - Dodaj profil składowy")));
    set_bounds(0, 0, 560, 320);
    design_profile_table(pnl, sg, {79, 250, 67, 64, 64});
    Button1.set_caption(design_text(N_("Wybierz")));
    Button1.is_default = true;
    Button1.on_click = [this] { Button1Click(); };
    Button1.set_bounds(8, 8, 75, 25);
    Button2.set_caption(design_text(N_("Anuluj")));
    Button2.is_cancel = true;
    Button2.modal_result = kanforms::mrCancel;
    Button2.set_bounds(90, 8, 75, 25);

    // Only profiles with no links, other than the edited record itself, become candidates. Another
    // record of the same stored profile can still appear, which is why Button1Click checks again.
    for (catalogue_profile* p : list_of(all_profiles))
        if (!p->links && p != edited)
            candidates_.push_back(p);
    // At least one data row, even when there are no candidates.
    sg.set_row_count(std::max<int>(2, static_cast<int>(candidates_.size()) + 1));
    sg.on_select_cell = [this](int, int r, bool&) { sgSelectCell(r); };
    sg.on_mouse_down = [this](kanforms::MouseButton b, kanforms::ShiftState, int x, int y) {
        sgMouseDown(b, x, y);
    };
    sg.on_mouse_up = [this](kanforms::MouseButton b, kanforms::ShiftState, int x, int y) {
        sgMouseUp(b, x, y);
    };
    sg.on_key_press = [this](char& key) { sgKeyPress(key); };
    on_resize = [this] { FormResize(); };
    on_destroy = [this] { save_layout(*this); };
    sort_and_fill_grid();
    restore_layout(*this);
}

void Tfrm_pprof::sort_and_fill_grid()
{
    // Sorting reorders candidates_ itself, so row r still shows candidates_[r - 1].
    fill_profile_titles(sg);
    sort_profiles(candidates_, field_of_column(sort_column_));
    for (std::size_t i = 0; i < candidates_.size(); ++i)
        fill_profile_row(sg, static_cast<int>(i) + 1, *candidates_[i]);
    // With no candidates chosen_ stays null.
    if (candidates_.empty())
        return;
    // After every sort the cursor returns to the first row, and the choice follows it.
    sg.set_current(0, 1);
    chosen_ = candidates_.front();
}

void Tfrm_pprof::sgSelectCell(int row)
{
    // The row shows a candidate: never another profile of a like code.
    if (row < 1 || row > static_cast<int>(candidates_.size()))
        return;
    chosen_ = candidates_[row - 1];
}

void Tfrm_pprof::Button1Click()
{
    // The choice is refused when it is the edited profile, or has it somewhere below.
    if (chosen_ && edited_ && contains(*chosen_, *edited_)) {
        library_message(handle(), tr("Profil nie może być swoim własnym profilem składowym."),
                        kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
        return;
    }
    // Button1 has no modal result of its own; 1 is the value that marks an accepted choice.
    set_modal_result(1);
}

void Tfrm_pprof::sgMouseDown(kanforms::MouseButton button, int x, int y)
{
    search_.clear();
    int c = -1, r = -1;
    // The pressed header column is also the column that typed searches look in; other presses
    // leave it unchanged.
    if (button == kanforms::MouseButton::left && sg.mouse_to_cell(x, y, c, r) && r == 0)
        pressed_column_ = c;
}

void Tfrm_pprof::sgMouseUp(kanforms::MouseButton button, int x, int y)
{
    int c = -1, r = -1;
    // The grid is sorted only when the left button is released on the header column it was pressed
    // on.
    if (button == kanforms::MouseButton::left && sg.mouse_to_cell(x, y, c, r) && r == 0 &&
        c == pressed_column_) {
        sort_column_ = c;
        sort_and_fill_grid();
    }
}

void Tfrm_pprof::sgKeyPress(char& key)
{
    type_search_key(search_, key, field_limit(field_of_column(pressed_column_)));
    sg.set_current(sg.col(), search_row(sg, pressed_column_, search_));
}

void Tfrm_pprof::FormResize()
{
    // The description column takes the free part of the grid's client width.
    sg.set_col_width(1, free_column_width(sg.col_width(1), sg.client_width(), sum_of_widths(sg)));
}

namespace {

// Shows a profile and, below it, its sub-profiles through their links, read-only.
class Tfrm_tree : public kanforms::Form {
public:
    Tfrm_tree(kanforms::WindowHandle owner, catalogue_profile* profile);

    kanforms::TreeView& TreeView1;
    kanforms::Panel& pnl;
    kanforms::Button& btn_ok;

private:
    static std::string node_caption(const catalogue_profile& p);
    void add_links(kanforms::TreeNode* node, const catalogue_profile& p,
                   std::set<const catalogue_profile*>& path);
};

Tfrm_tree::Tfrm_tree(kanforms::WindowHandle owner, catalogue_profile* profile)
    : Form("Tfrm_tree", "frm_tree", owner),
      TreeView1(add<kanforms::TreeView>("TreeView1")),
      pnl(add<kanforms::Panel>("pnl")),
      btn_ok(add<kanforms::Button>("btn_ok", &pnl))
{
    set_caption(design_text(N_("Kantemor - drzewo podprofili")));
    set_bounds(0, 0, 400, 360);
    pnl.set_align(kanforms::Align::bottom);
    pnl.set_height(41);
    TreeView1.set_align(kanforms::Align::client);
    TreeView1.indent = 19;
    TreeView1.read_only = true;
    btn_ok.set_caption(design_text(N_("Zamknij")));
    btn_ok.modal_result = kanforms::mrOk;
    btn_ok.is_default = true;
    btn_ok.is_cancel = true;
    btn_ok.set_bounds(0, 8, 75, 25);
    pnl.on_resize = [this] { btn_ok.set_left((pnl.client_width() - btn_ok.width()) / 2); };
    on_destroy = [this] { save_layout(*this); };
    // A null profile leaves the tree empty.
    if (profile) {
        kanforms::TreeNode* root = TreeView1.add_child(nullptr, node_caption(*profile), profile);
        // path holds the profiles on the route from the root down to the node being filled.
        std::set<const catalogue_profile*> path{profile};
        add_links(root, *profile, path);
        root->expand(true);
    }
    restore_layout(*this);
}

std::string Tfrm_tree::node_caption(const catalogue_profile& p)
{
    std::string caption = text_of(p.description);
    // The quantity and unit follow the description, separated by spaces, only when the quantity is
    // not 0.
    if (p.quantity != 0)
        caption += " " + number_text(p.quantity) + " " + text_of(p.unit);
    return caption;
}

void Tfrm_tree::add_links(kanforms::TreeNode* node, const catalogue_profile& p,
                          std::set<const catalogue_profile*>& path)
{
    for (const profile_link* l = p.links; l; l = l->next) {
        // Links without a profile are skipped.
        if (!l->profile)
            continue;
        kanforms::TreeNode* child = TreeView1.add_child(node, node_caption(*l->profile), l->profile);
        // A sub-profile that is already above this node (links that form a
        // cycle) is shown once more but not opened again.
        if (path.insert(l->profile).second) {
            add_links(child, *l->profile, path);
            // Leaving a branch takes the profile out of path, so one profile under two different
            // branches is opened in both; only its ancestors stop the recursion.
            path.erase(l->profile);
        }
    }
}

} // namespace

} // namespace kandlg

using namespace kandlg;

// Errors are caught by trap_void; nothing is returned to the caller.
KANDLG_EXPORT void show_tree(kan_window owner, catalogue_profile* profile)
{
    trap_void([&] {
        DialogFrame frame;
        run_form<Tfrm_tree>(owner, frame, profile);
    });
}
#endif
