// The event contract: which handlers fire when the program changes a value,
// and in which order a form's life runs.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kanforms;

namespace {

// Records handler names in the order they fire. The handlers that note returns hold this, so a
// Probe must outlive every form it is attached to.
struct Probe {
    std::vector<std::string> log;
    std::function<void()> note(const std::string& what) {
        return [this, what] { log.push_back(what); };
    }
};

// One control of each kind whose events are checked; each test fills the lists and the tree
// itself.
struct EventsForm : Form {
    EventsForm() : Form("TEventsForm", "events") {}
    Edit& edit = add<Edit>("e_nazwa");
    MaskEdit& mask = add<MaskEdit>("txt_dok");
    Memo& memo = add<Memo>("Memo1");
    CheckBox& check = add<CheckBox>("cb_x");
    RadioButton& r1 = add<RadioButton>("r_siec_1");
    RadioButton& r2 = add<RadioButton>("r_siec_2");
    RadioGroup& group = add<RadioGroup>("grpType");
    ComboBox& combo = add<ComboBox>("cmb_lys");
    ListBox& list = add<ListBox>("l_lst");
    TreeView& tree = add<TreeView>("tree");
    PageControl& pages = add<PageControl>("PageControl1");
    TabSheet& tab1 = add<TabSheet>("TabStyl", &pages);
    TabSheet& tab2 = add<TabSheet>("TabSkal", &pages);
};

} // namespace

TEST(EventContract, ProgrammaticChangesFireAsTheClassLibraryDoes) {
    struct Case {
        const char* what;
        std::function<void(EventsForm&, Probe&)> attach;
        std::function<void(EventsForm&)> change;
        std::vector<std::string> expected;
    };
    // Each case attaches handlers, makes a program change and lists what must fire. Setters fire
    // only on a real change: setting the edit to its current empty text fires nothing, two
    // set_checked(true) calls click once, and r2 taking the check clears r1 without firing r1.
    const std::vector<Case> cases = {
        {"edit text", [](EventsForm& f, Probe& p) { f.edit.on_change = p.note("change"); },
         [](EventsForm& f) { f.edit.set_text("abc"); }, {"change"}},
        {"edit text set to what it is", [](EventsForm& f, Probe& p) { f.edit.on_change = p.note("change"); },
         [](EventsForm& f) { f.edit.set_text(""); }, {}},
        {"mask edit text", [](EventsForm& f, Probe& p) { f.mask.on_change = p.note("change"); },
         [](EventsForm& f) { f.mask.set_text("2"); }, {"change"}},
        {"memo lines", [](EventsForm& f, Probe& p) { f.memo.on_change = p.note("change"); },
         [](EventsForm& f) { f.memo.set_lines({"a", "b"}); }, {"change"}},
        {"check box checked", [](EventsForm& f, Probe& p) { f.check.on_click = p.note("click"); },
         [](EventsForm& f) { f.check.set_checked(true); f.check.set_checked(true); f.check.set_checked(false); },
         {"click", "click"}},
        {"radio button checked", [](EventsForm& f, Probe& p) {
             f.r1.on_click = p.note("r1");
             f.r2.on_click = p.note("r2");
         },
         [](EventsForm& f) { f.r1.set_checked(true); f.r2.set_checked(true); f.r1.set_checked(false); },
         {"r1", "r2"}},
        {"radio group index", [](EventsForm& f, Probe& p) { f.group.on_click = p.note("click"); },
         [](EventsForm& f) { f.group.set_item_index(1); f.group.set_item_index(1); }, {"click"}},
        {"combo index and text", [](EventsForm& f, Probe& p) {
             // Program changes to a combo's index or text fire none of its three events, and the
             // list box case likewise expects nothing.
             f.combo.on_change = p.note("change");
             f.combo.on_click = p.note("click");
             f.combo.on_select = p.note("select");
         },
         [](EventsForm& f) { f.combo.set_item_index(1); f.combo.set_text("zzz"); }, {}},
        {"list box index", [](EventsForm& f, Probe& p) { f.list.on_click = p.note("click"); },
         [](EventsForm& f) { f.list.set_item_index(1); }, {}},
        {"tree selection", [](EventsForm& f, Probe& p) { f.tree.on_change = p.note("change"); },
         [](EventsForm& f) { f.tree.set_selected(f.tree.top(0)); f.tree.set_selected(f.tree.top(0)); }, {"change"}},
        {"active page", [](EventsForm& f, Probe& p) {
             // Switching the page by program hides the old tab and shows the new one, but fires no
             // on_change.
             f.pages.on_change = p.note("change");
             f.tab1.on_hide = p.note("hide 1");
             f.tab2.on_show = p.note("show 2");
         },
         [](EventsForm& f) { f.pages.set_active_page_index(1); }, {"hide 1", "show 2"}},
    };
    for (const auto& c : cases) {
        // A fresh form and probe for each case, with items and a tree node in place so that index
        // 1 and top(0) exist.
        EventsForm f;
        f.group.items().assign({"Okno", "Drzwi"});
        f.combo.items().assign({"a", "b", "c"});
        f.list.items().assign({"*", "lista"});
        f.tree.add_child(nullptr, "node");
        Probe p;
        c.attach(f, p);
        c.change(f);
        EXPECT_EQ(p.log, c.expected) << c.what;
    }
}

TEST(EventContract, UserPicksFireWhatProgramChangesDoNot) {
    EventsForm f;
    f.combo.items().assign({"a", "b"});
    f.list.items().assign({"*", "lista"});
    Probe p;
    f.combo.on_change = p.note("combo change");
    f.combo.on_click = p.note("combo click");
    f.list.on_click = p.note("list click");
    f.pages.on_changing = [&](bool&) { p.log.push_back("changing"); };
    f.pages.on_change = p.note("page change");
    // User picks do fire events. A combo pick logs click then change; with on_select attached, the
    // next pick logs click then select. A list pick logs click, and a page pick asks on_changing
    // before on_change.
    f.combo.user_select(1);
    f.combo.on_select = p.note("combo select");
    f.combo.user_select(0);
    f.list.user_select(1);
    f.pages.user_select(1);
    EXPECT_EQ(p.log, (std::vector<std::string>{"combo click", "combo change", "combo click", "combo select", "list click",
                                               "changing", "page change"}));
    // The last pick, index 0, leaves the text "a".
    EXPECT_EQ(f.combo.text(), "a");
}

TEST(EventContract, ComboTextFollowsItems) {
    EventsForm f;
    f.combo.items().assign({"mm", "cm", "m"});
    f.combo.style = ComboStyle::drop_down_list;
    // Setting text on a drop-down list matches an item ignoring case and takes the item's
    // spelling, so "CM" becomes "cm" at index 1; "km" matches nothing and clears both the index
    // and the text.
    f.combo.set_text("CM");
    EXPECT_EQ(f.combo.item_index(), 1);
    EXPECT_EQ(f.combo.text(), "cm");
    f.combo.set_text("km");
    EXPECT_EQ(f.combo.item_index(), -1);
    EXPECT_EQ(f.combo.text(), "");
    f.combo.set_item_index(2);
    // Clearing the items resets the index and the text; any index into the now-empty list throws.
    f.combo.items().clear();
    EXPECT_EQ(f.combo.item_index(), -1);
    EXPECT_EQ(f.combo.text(), "");
    EXPECT_THROW(f.combo.set_item_index(0), Error);
}

TEST(EventContract, ButtonSetsModalResultBeforeItsHandler) {
    struct F : Form {
        F() : Form("TF", "f") {}
        Button& ok = add<Button>("btn_ok");
    } f;
    f.ok.modal_result = mrOk;
    int seen = -1;
    f.ok.on_click = [&] {
        seen = f.modal_result();
        f.set_modal_result(mrNone);  // a check that fails keeps the form open
    };
    // click sets modal_result to mrOk before on_click runs, so the handler sees it and can reset
    // it.
    f.ok.click();
    EXPECT_EQ(seen, mrOk);
    EXPECT_EQ(f.modal_result(), mrNone);
}

TEST(EventContract, FormLifeRunsInOrder) {
    Probe p;
    struct F : Form {
        F() : Form("TOrder", "order") {}
        Edit& first = add<Edit>("first");
        Button& ok = add<Button>("ok");
    };
    {
        // The form lives in this block, so on_destroy fires only after show_modal returns and the
        // FormPtr goes out of scope.
        FormPtr<F> f = make_form<F>();
        f->on_show = p.note("show");
        f->on_resize = p.note("resize");
        f->on_activate = p.note("activate");
        f->first.on_enter = p.note("enter first");
        f->first.on_exit = p.note("exit first");
        f->ok.on_enter = p.note("enter ok");
        f->on_close_query = [&](bool&) { p.log.push_back("close query"); };
        f->on_close = [&](CloseAction&) { p.log.push_back("close"); };
        f->on_deactivate = p.note("deactivate");
        f->on_hide = p.note("hide");
        f->on_destroy = p.note("destroy");
        f->ok.modal_result = mrOk;
        f->ok.on_click = p.note("click ok");
        ProgramDriver d;
        // Clicking ok moves the focus from first to ok before the click runs, so the exit and
        // enter entries come before click ok.
        d.form("TOrder", [](FormSession& s) { s.click("ok"); });
        DriverScope scope(d);
        EXPECT_EQ(f->show_modal(), mrOk);
        p.log.push_back("returned");
    }
    EXPECT_EQ(p.log, (std::vector<std::string>{"show", "resize", "activate", "enter first", "exit first", "enter ok",
                                               "click ok", "close query", "close", "deactivate", "hide", "returned",
                                               "destroy"}));
}

TEST(EventContract, CloseQueryAndCloseActionCanKeepTheFormOpen) {
    struct F : Form {
        F() : Form("TKeep", "keep") {}
        Button& ok = add<Button>("ok");
        Button& cancel = add<Button>("cancel");
    } f;
    f.ok.modal_result = mrOk;
    f.cancel.modal_result = mrCancel;
    int refusals = 2;
    // refusals starts at 2. The first ok click gets can = false (2 <= 1) and leaves 1. The second
    // gets true and leaves 0, so on_close sets CloseAction::none. At cancel refusals becomes -1,
    // on_close changes nothing and the form closes.
    f.on_close_query = [&](bool& can) { can = refusals-- <= 1; };
    f.on_close = [&](CloseAction& a) {
        if (refusals == 0)
            a = CloseAction::none;
    };
    ProgramDriver d;
    d.form("keep", [&](FormSession& s) {
        s.click("ok");      // close query refuses
        EXPECT_FALSE(f.modal_ended());
        s.click("ok");      // close action none
        EXPECT_FALSE(f.modal_ended());
        s.click("cancel");  // now it closes
    });
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), mrCancel);
}

TEST(EventContract, ResizeAsksCanResizeAndKeepsConstraints) {
    struct F : Form {
        F() : Form("TSize", "size") {}
    } f;
    // The constraints clamp from below, so the 100-wide request ends 300 wide.
    f.constraints.min_width = 300;
    f.constraints.min_height = 200;
    std::vector<std::pair<int, int>> resized;
    f.on_resize = [&] { resized.emplace_back(f.width(), f.height()); };
    bool height_locked = true;
    // Pins the requested height to the current one while height_locked is true; on_resize still
    // records the size each set_bounds leaves.
    f.on_can_resize = [&](int&, int& h, bool&) {
        if (height_locked)
            h = f.height();
    };
    f.set_bounds(0, 0, 500, 300);  // height stays 300 (it was 300)
    f.set_bounds(0, 0, 100, 900);  // width held at 300, height locked
    height_locked = false;
    // Once unlocked, 250 is taken because it is above min_height 200.
    f.set_bounds(0, 0, 300, 250);
    EXPECT_EQ(resized, (std::vector<std::pair<int, int>>{{500, 300}, {300, 300}, {300, 250}}));
}
