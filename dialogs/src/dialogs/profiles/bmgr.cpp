// bmgr: the catalogue's tree of standard slope coefficients (table wspol),
// to choose a coefficient for a measurement or only to edit the tree.
#include <kandlg/exports.h>

#include "dialogs/frame/button_layout.h"
#include "dialogs/measure/new_mul.h"
#include "dialogs/profiles/siec_catalogue.h"
#include "form_text.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if KANDLG_HAS_CATALOGUE

namespace kandlg {

namespace {


// Node texts are cut to 255 characters both when read from wspol and before being written to it.
constexpr std::size_t text_limit = 255;

// One node of the tree, mirroring one row of wspol; the root has no row
// (ID 0). A coefficient of 0 marks a group.
struct coefficient_node {
    std::string text;
    double coefficient = 0;
    // The root's id is 0, so the top level is read as the rows whose ID_NAD is 0.
    std::int64_t id = 0;
    std::int64_t parent_id = 0;
    // The tree view's entries point into these vectors, so a vector must not grow after the
    // addresses of its elements have been handed to the tree.
    std::vector<coefficient_node> children;
};

// A group shows its text alone. A coefficient entry shows its text, then a comma, eight spaces and
// "B=", then the number as float_to_text writes it: "Piasek" with 1.5 becomes "Piasek,        B="
// followed by float_to_text(1.5).
std::string caption_of(const coefficient_node& node)
{
    if (node.coefficient == 0)
        return node.text;
    return node.text + ",        B=" + kanforms::float_to_text(node.coefficient);
}

// root_ is an in-memory copy of wspol, and the tree view is its picture. Every change is written
// to the database inside in_sequence, and then rebuild reads the whole tree again. Node pointers
// taken before a change are therefore not used after rebuild.
class Tfrm_Bta : public kanforms::Form {
public:
    Tfrm_Bta(kanforms::WindowHandle owner, char* name, int name_size, double& result,
             bool selection);

    kanforms::TreeView& tree;
    kanforms::Button& btn_new;
    kanforms::Button& btn_ed;
    kanforms::Button& btn_del;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_close;

private:
    void load_children(coefficient_node& node, kanforms::TreeNode* tree_node, std::vector<std::int64_t>& path);
    void free_subtree(coefficient_node& node) { node.children.clear(); }
    void delete_subtree(const coefficient_node& node);
    void rebuild();
    coefficient_node* selected_node() const;

    void treeChange();
    void btn_newClick();
    void btn_edClick();
    void btn_delClick();
    void btn_okClick();
    void say(const char* utf8_text);

    // name_ and name_size_ describe the caller's buffer for the chosen text.
    char* name_;
    int name_size_;
    // Written only when OK picks a coefficient.
    double& result_;
    bool selection_;
    bool database_ok_ = false;
    kancatalog::Database db_;
    coefficient_node root_;
};

Tfrm_Bta::Tfrm_Bta(kanforms::WindowHandle owner, char* name, int name_size, double& result,
                   bool selection)
    : Form("Tfrm_Bta", "frm_Bta", owner),
      tree(add<kanforms::TreeView>("tree")),
      btn_new(add<kanforms::Button>("btn_new")),
      btn_ed(add<kanforms::Button>("btn_ed")),
      btn_del(add<kanforms::Button>("btn_del")),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_close(add<kanforms::Button>("btn_close")),
      name_(name),
      name_size_(name_size),
      result_(result),
      selection_(selection)
{
    set_caption(design_text(N_("Kantemor - nachylenia standardowe")));
    border_style = kanforms::BorderStyle::sizeable;
    constraints.min_width = 316;
    constraints.min_height = 334;
    set_bounds(0, 0, 316, 334);
    tree.set_bounds(8, 8, 200, 285);
    tree.read_only = true;
    tree.set_sort_type(kanforms::TreeSort::text);
    lay_out_button_column({{&btn_new, design_text(N_("Nowy"))},
                           {&btn_ed, design_text(N_("Zmień"))},
                           {&btn_del, design_text(N_("Usuń"))},
                           {&btn_ok, design_text(N_("OK"))},
                           {&btn_close, design_text(N_("Zamknij"))}},
                          216, 8, 84);
    btn_ok.is_default = true;
    btn_close.is_cancel = true;
    btn_close.modal_result = kanforms::mrCancel;
    tree.on_change = [this] { treeChange(); };
    btn_new.on_click = [this] { btn_newClick(); };
    btn_ed.on_click = [this] { btn_edClick(); };
    btn_del.on_click = [this] { btn_delClick(); };
    btn_ok.on_click = [this] { btn_okClick(); };
    on_destroy = [this] {
        free_subtree(root_);
        save_layout(*this);
    };

    // Translated before the tree is filled: the entries are the catalogue's
    // own texts.
    translate_form(*this);
    restore_layout(*this);
    // The name is cleared at once, so every way out except OK leaves it empty.
    if (name_ && name_size_ > 0)
        name_[0] = '\0';

    // Without the catalogue, the tree stays empty and the New, Edit and Delete buttons return at
    // once because database_ok_ is false.
    database_ok_ = open_dialog_catalogue(db_, owner);
    if (!database_ok_)
        return;
    root_.text = tr("Współczynniki");
    rebuild();
    // OK stays off until treeChange finds a coefficient selected; in edit-only mode it never turns
    // on.
    btn_ok.set_enabled(false);
}

void Tfrm_Bta::say(const char* utf8_text)
{
    library_message(handle(), tr(utf8_text), kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
}

// path: the ids from the root down to node. A row whose id is not above 0
// (the root's own) or already on the path would make the tree endless.
void Tfrm_Bta::load_children(coefficient_node& node, kanforms::TreeNode* tree_node, std::vector<std::int64_t>& path)
{
    try {
        // :ID selects the direct children of node; the root's id of 0 gives the top level.
        kancatalog::Statement query(db_,
                                    "SELECT ID, ID_NAD, TEKST, B_TA FROM wspol WHERE ID_NAD = :ID");
        query.param("ID").set_int(node.id);
        query.execute();
        while (query.fetch()) {
            coefficient_node child;
            child.text = query.as_text("TEKST").substr(0, text_limit);
            // A NULL coefficient reads as 0, which makes the row a group.
            child.coefficient = query.is_null("B_TA") ? 0.0 : query.as_double("B_TA");
            child.id = query.as_int("ID");
            child.parent_id = query.as_int("ID_NAD");
            // Rows that carry the root's id or an id already on the path are skipped; a row that
            // is its own ancestor would otherwise recurse forever.
            if (child.id <= 0 || std::find(path.begin(), path.end(), child.id) != path.end())
                continue;
            node.children.push_back(std::move(child));
        }
    } catch (const std::exception& error) {
        // On any error this level is emptied, so no half-read children reach the tree.
        node.children.clear();
        // The box waits for the user: the catalogue is let go first.
        db_.abandon();
        kanforms::message_box(handle(), error.what(), tr("Kantemor - błąd"),
                              kanforms::MsgButtons::ok, kanforms::MsgIcon::error);
        return;
    }
    // The whole level is read before any level below it is asked for.
    for (coefficient_node& child : node.children) {
        // path holds the ids from the root down. Each child is pushed for its own subtree and
        // popped afterwards, so siblings never see each other's ids.
        path.push_back(child.id);
        // &child stays valid here because node.children is complete and does not change again
        // during the recursion.
        load_children(child, tree.add_child(tree_node, caption_of(child), &child), path);
        path.pop_back();
    }
}

void Tfrm_Bta::rebuild()
{
    // The old nodes and tree entries are dropped first, and then the whole tree is read again from
    // wspol.
    free_subtree(root_);
    tree.clear();
    kanforms::TreeNode* top = tree.add_child(nullptr, root_.text, &root_);
    std::vector<std::int64_t> path{root_.id};
    // All the reads of one rebuild run inside a single in_sequence call on db_.
    kancatalog::in_sequence(db_, [&] { load_children(root_, top, path); });
    // Selecting the root lets treeChange set the buttons as it does for a group.
    tree.set_selected(top);
}

coefficient_node* Tfrm_Bta::selected_node() const
{
    kanforms::TreeNode* at = tree.selected();
    // A tree entry's data is the coefficient_node that was passed to add_child; the result is null
    // when nothing is selected.
    return at ? static_cast<coefficient_node*>(at->data) : nullptr;
}

void Tfrm_Bta::treeChange()
{
    coefficient_node* node = selected_node();
    if (!node)
        return;
    // New entries go only under groups, the root included, since its coefficient is 0.
    const bool coefficient = node->coefficient != 0;
    btn_new.set_enabled(!coefficient);
    if (selection_)
        btn_ok.set_enabled(coefficient);
}

void Tfrm_Bta::btn_newClick()
{
    coefficient_node* node = selected_node();
    if (!database_ok_ || !node)
        return;
    auto entry = kanforms::make_form<Tfrm_new_mul>(handle());
    translate_form(*entry);
    if (entry->show_modal() != kanforms::mrOk)
        return;
    const std::string text = entry->txt_naz.text().substr(0, text_limit);
    // A ticked box makes a group with coefficient 0. Otherwise the typed coefficient is read, and
    // a field that is not a number throws before anything is inserted.
    const double coefficient = entry->cb.checked() ? 0.0 : read_float(entry->txt_mul.text());
    // The entry form is destroyed before the database is touched.
    entry.reset();
    kancatalog::in_sequence(db_, [&] {
        kancatalog::Statement insert(
            db_, "INSERT INTO wspol (ID, ID_NAD, TEKST, B_TA) VALUES (:ID, :ID_NAD, :TEKST, :B_TA)");
        // The new ID comes from generator wsp_gen, stepped by 1; ID_NAD links the new row to the
        // selected group.
        insert.param("ID").set_int(db_.generator("wsp_gen", 1));
        insert.param("ID_NAD").set_int(node->id);
        insert.param("TEKST").set_text(text);
        insert.param("B_TA").set_double(coefficient);
        insert.execute();
    });
    // rebuild replaces the node that node points to, so node is not used past this point.
    rebuild();
}

void Tfrm_Bta::btn_edClick()
{
    coefficient_node* node = selected_node();
    if (!database_ok_ || !node)
        return;
    if (node == &root_) {
        say(N_("Nie można modyfikować węzła głównego."));
        return;
    }
    auto entry = kanforms::make_form<Tfrm_new_mul>(handle());
    translate_form(*entry);
    entry->txt_naz.set_text(node->text);
    if (node->coefficient != 0) {
        entry->txt_mul.set_text(kanforms::float_to_text(node->coefficient));
    } else {
        // A group keeps its coefficient of 0: only its name can change.
        entry->cb.set_checked(true);
    }
    // An entry's kind, group or coefficient, cannot change while it is being edited.
    entry->cb.set_enabled(false);
    if (entry->show_modal() != kanforms::mrOk)
        return;
    const std::string text = entry->txt_naz.text().substr(0, text_limit);
    const double coefficient = read_float(entry->txt_mul.text());
    entry.reset();
    kancatalog::in_sequence(db_, [&] {
        kancatalog::Statement update(db_, "UPDATE wspol SET TEKST = :TEKST, B_TA = :B_TA WHERE ID = :ID");
        update.param("TEKST").set_text(text);
        update.param("B_TA").set_double(coefficient);
        update.param("ID").set_int(node->id);
        update.execute();
    });
    rebuild();
}

void Tfrm_Bta::delete_subtree(const coefficient_node& node)
{
    // Children are deleted before their parent, depth first, so no row is removed while rows below
    // it remain.
    for (const coefficient_node& child : node.children)
        delete_subtree(child);
    kancatalog::Statement remove(db_, "DELETE FROM wspol WHERE ID = :ID");
    remove.param("ID").set_int(node.id);
    remove.execute();
}

void Tfrm_Bta::btn_delClick()
{
    coefficient_node* node = selected_node();
    if (!database_ok_ || !node)
        return;
    if (node == &root_) {
        say(N_("Nie można usunąć węzła głównego."));
        return;
    }
    // A lone entry is deleted without asking; a group with contents is deleted only after the user
    // answers Yes.
    if (!node->children.empty() &&
        library_message(handle(), tr(N_("Usunąć grupę razem z całą jej zawartością?")), kanforms::MsgButtons::yes_no,
                        kanforms::MsgIcon::question) != kanforms::mrYes)
        return;
    // The whole subtree is deleted inside one in_sequence call.
    kancatalog::in_sequence(db_, [&] { delete_subtree(*node); });
    rebuild();
}

void Tfrm_Bta::btn_okClick()
{
    coefficient_node* node = selected_node();
    // Groups cannot be chosen; OK closes the dialog only when a coefficient is selected.
    if (!node || node->coefficient == 0)
        return;
    if (name_ && name_size_ > 0) {
        // At most name_size_-1 bytes are copied, followed by a terminating zero. With name_size 8
        // and the text "Piasek gliniasty", the buffer receives "Piasek " and the terminator.
        const std::size_t n = std::min(node->text.size(), static_cast<std::size_t>(name_size_ - 1));
        std::memcpy(name_, node->text.data(), n);
        name_[n] = '\0';
    }
    result_ = node->coefficient;
    set_modal_result(kanforms::mrOk);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT double bmgr(kan_window owner, char* name, int name_size, int mode)
{
    return trap(after_error::bmgr, [&] {
        DialogFrame frame;
        frame.owner_off = true;
        frame.translate = false;
        double chosen = 0.0;
        // Only the low byte of mode counts: mode 0x100 opens the tree for editing only, while mode
        // 1 lets the user choose.
        const bool selection = (mode & 0xFF) != 0;
        return run_dialog(
            owner, frame,
            [&](kanforms::WindowHandle parent) {
                return kanforms::make_form<Tfrm_Bta>(parent, name, name_size, chosen, selection);
            },
            [&](Tfrm_Bta&, int modal_result) {
                // Cancel or close gives 0.0, a value no coefficient entry holds, since a
                // coefficient of 0 marks a group.
                return modal_result == kanforms::mrOk ? chosen : 0.0;
            });
    });
}

#else

// Built without the catalogue: the name is cleared, the user is told the database cannot be
// opened, and 0 is returned.
KANDLG_EXPORT double bmgr(kan_window owner, char* name, int name_size, int)
{
    return kandlg::trap(kandlg::after_error::bmgr, [&] {
        if (name && name_size > 0)
            name[0] = '\0';
        kandlg::library_message(kandlg::window_of(owner), kandlg::tr("Nie można otworzyć bazy danych"),
                                kanforms::MsgButtons::ok, kanforms::MsgIcon::error);
        return 0.0;
    });
}

#endif
