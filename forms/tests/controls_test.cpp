// Controls driven as a user would: key filters, masks, lists, trees, layout,
// timers.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

#include "winport/cp1250.h"

using namespace kanforms;

namespace {

// Converts UTF-8 literals to the CP1250 bytes the control texts are compared in, so Polish letters
// match.
std::string P(const char* utf8) { return winport::utf8_to_cp1250(utf8); }

// The decimal-number key filter of the new-object dialog's height rows.
void double_key_press(Edit& field, char& key) {
    // Digits and backspace pass unchanged. A comma or point becomes '.' only while the text holds
    // no separator yet; any later one, and every other key, is set to 0 and so dropped, which is
    // how typing "1,2,3" gives "1.23".
    if (key == '\b' || (key >= '0' && key <= '9'))
        return;
    if (key == ',' || key == '.') {
        const std::string& t = field.text();
        key = t.find(',') == std::string::npos && t.find('.') == std::string::npos ? '.' : 0;
        return;
    }
    key = 0;
}

// The new-object dialog: p2 filters its keys through double_key_press, and b_ok ends the modal
// loop with mrOk.
struct Fields : Form {
    Fields() : Form("Tpmr_nowe", "pmr_nowe") {
        // p2 is already bound here, because members are initialized before the constructor body
        // runs.
        p2.on_key_press = [this](char& k) { double_key_press(p2, k); };
        b_ok.modal_result = mrOk;
    }
    MaskEdit& p2 = add<MaskEdit>("p2");
    MaskEdit& txt_dok = add<MaskEdit>("txt_dok");
    Memo& memo = add<Memo>("Memo1");
    Button& b_ok = add<Button>("b_ok");
};

// Registers the script under the form's class name, puts the driver in place through DriverScope,
// then runs the form modally, so the script's checks happen inside show_modal.
template <class F>
void run(F& form, ProgramDriver::FormScript script) {
    ProgramDriver d;
    d.form(form.class_name(), [&](FormSession& s) {
        script(s);
        // Closes the form only when the script has not already ended the modal loop itself, for
        // example by clicking b_ok.
        if (!form.modal_ended())
            s.close();
    });
    DriverScope scope(d);
    form.show_modal();
}

} // namespace

TEST(Controls, KeyFilterTurnsCommaIntoPointAndDropsTheRest) {
    // Each pair is the typed text and the field's expected text. Letters and '-' are dropped, "\b"
    // removes the digit before it, and a leading comma still becomes '.'.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1,5", "1.5"}, {"2.25", "2.25"}, {"1,2,3", "1.23"}, {"a1-b2", "12"}, {"12\b3", "13"}, {",5", ".5"},
    };
    for (const auto& c : cases) {
        // Named copies: a lambda may not capture a structured binding
        // before C++20.
        const std::string& typed = c.first;
        const std::string& shown = c.second;
        Fields f;
        run(f, [&](FormSession& s) {
            s.type("p2", typed);
            s.expect_text("p2", shown);
        });
        EXPECT_EQ(f.p2.text(), shown) << typed;
    }
}

TEST(Controls, EditChangeFiresForEveryTypedCharacter) {
    Fields f;
    std::vector<std::string> seen;
    // Logs the text after each change. The filter refuses 'x', which changes nothing, so only
    // three entries appear, with the comma already shown as '.'.
    f.p2.on_change = [&] { seen.push_back(f.p2.text()); };
    run(f, [](FormSession& s) { s.type("p2", "1,5x"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "1.", "1.5"}));
}

TEST(Controls, MaskLimitsWhatCanBeTyped) {
    struct Case {
        const char* mask;
        const char* typed;
        const char* shown;
    };
    // Each case gives a mask, the typed keys and the resulting text. With "9;0;_" only one
    // character fits, so "27" keeps "2". With "000-00;1;_" the mask supplies the '-', so a typed
    // '-' adds nothing. With "LL00", "1a2" leaves "a" because both digits fall on letter places.
    // An empty mask limits nothing.
    const std::vector<Case> cases = {
        {"9;0;_", "27", "2"}, {"9;0;_", "x", ""}, {"000-00;1;_", "12345", "123-45"}, {"000-00;1;_", "12-345", "123-45"},
        {"LL00", "ab12", "ab12"}, {"LL00", "1a2", "a"}, {"", "anything", "anything"},
    };
    for (const auto& c : cases) {
        Fields f;
        f.txt_dok.edit_mask = c.mask;
        run(f, [&](FormSession& s) { s.type("txt_dok", c.typed); });
        EXPECT_EQ(f.txt_dok.text(), c.shown) << c.mask << " / " << c.typed;
    }
}

TEST(Controls, SetTextOnAMaskEditMustFitTheMask) {
    Fields f;
    f.txt_dok.edit_mask = "9;0;_";
    f.txt_dok.set_text("2");
    run(f, [](FormSession& s) {
        s.set_text("txt_dok", "5");
        s.expect_text("txt_dok", "5");
        // The program's set_text is held to the mask too: "56" does not fit the single place, so
        // the text stays "5".
        s.set_text("txt_dok", "56");
        s.expect_text("txt_dok", "5");
    });
}

TEST(Controls, ReadOnlyEditRefusesTheUser) {
    Fields f;
    f.p2.read_only = true;
    f.p2.set_text("7");
    ProgramDriver d;
    d.form("Tpmr_nowe", [](FormSession& s) {
        s.type("p2", "1");
        s.expect_text("p2", "7");
        // Setting the text of a read-only field is an error, and the DriverError it raises passes
        // out of show_modal.
        s.set_text("p2", "8");
    });
    DriverScope scope(d);
    EXPECT_THROW(f.show_modal(), DriverError);
}

TEST(Controls, MemoKeepsLinesWithWindowsLineBreaks) {
    Fields f;
    // Lines split at both "\r\n" and a bare "\n", and the trailing break yields no empty last
    // line.
    f.memo.set_text(P("Kantemor\r\nwww\nul. Długa 1\r\n"));
    EXPECT_EQ(f.memo.lines(), (std::vector<std::string>{"Kantemor", "www", "ul. D\xb3uga 1"}));
    f.memo.set_lines({"a", "", "b"});
    // Joining puts "\r\n" between lines and none after the last, and an empty middle line survives
    // the round trip.
    EXPECT_EQ(f.memo.text(), "a\r\n\r\nb");
    EXPECT_EQ(f.memo.lines().size(), 3u);
}

TEST(Controls, SortedListsFollowThePolishAlphabet) {
    StringList l;
    // A sorted list places each added word itself. Case is ignored and each Polish letter follows
    // its base letter, so ł comes after l, ś after s and ż after z.
    l.set_sorted(true);
    for (const char* w : {"żeliwo", "zbrojenie", "łata", "lina", "ściana", "stal", "Ćwiek", "cegła", "Beton"})
        l.add(P(w));
    std::vector<std::string> want;
    for (const char* w : {"Beton", "cegła", "Ćwiek", "lina", "łata", "stal", "ściana", "zbrojenie", "żeliwo"})
        want.push_back(P(w));
    EXPECT_EQ(l.texts(), want);
    // Lookup ignores case and finds the lower-case entry at position 6.
    EXPECT_EQ(l.index_of(P("ŚCIANA")), 6);
    // Inserting at a chosen position in a sorted list throws, and so does reading past the end.
    EXPECT_THROW(l.insert(0, "x"), Error);
    EXPECT_THROW(l[42], Error);
}

// The keys of a long list's sort order every pair as compare_text does
// (case folded, Polish letters after their base letters, a prefix first),
// and a list given in that order is taken as sorted, in no other order.
TEST(Controls, CollationKeysOrderAsTextsCompareAndSortedListsTakeThem) {
    std::vector<std::string> words;
    for (const char* w : {"żeliwo", "Żeliwo", "zbrojenie", "łata", "lina", "ściana", "ŚCIANA", "stal", "Ćwiek",
                          "cegła", "Beton", "beton 2", "beton", "", "2*3", "a|b", "zz", "Z"})
        words.push_back(P(w));
    // Only the sign of each comparison is checked, because the two comparisons need not return the
    // same magnitudes.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const std::string& a : words)
        for (const std::string& b : words) {
            const std::u16string ka = collation_key(a), kb = collation_key(b);
            EXPECT_EQ(sign(ka.compare(kb)), sign(compare_text(a, b))) << a << " / " << b;
        }

    StringList l;
    std::vector<std::string> sorted;
    for (const char* w : {"Beton", "cegła", "Ćwiek", "lina", "łata", "ściana"})
        sorted.push_back(P(w));
    // Accepted because the words are already in collation order; the list then reports itself
    // sorted.
    l.assign_sorted(sorted);
    EXPECT_TRUE(l.sorted());
    EXPECT_EQ(l.texts(), sorted);
    EXPECT_EQ(l.add(P("stal")), 5);  // stays sorted: before ściana
    // Inserting stal moved ściana down one place, from 5 to 6.
    EXPECT_EQ(l[6], P("ściana"));

    StringList refused;
    refused.add("kept");
    // The words are out of order, since ł follows l, so the call throws and the list keeps its
    // earlier contents.
    EXPECT_THROW(refused.assign_sorted({P("łata"), P("lina")}), Error);
    EXPECT_EQ(refused.texts(), std::vector<std::string>{"kept"});
}

TEST(Controls, RadioButtonsOfOneParentExcludeEachOther) {
    struct F : Form {
        F() : Form("Tf_ust_ex", "f_ust_ex") {}
        GroupBox& g1 = add<GroupBox>("GroupBox1");
        GroupBox& g2 = add<GroupBox>("GroupBox2");
        RadioButton& a = add<RadioButton>("rad_grp1", &g1);
        RadioButton& b = add<RadioButton>("rad_grp3", &g1);
        RadioButton& c = add<RadioButton>("rad_fmt1", &g2);
    } f;
    f.a.set_checked(true);
    f.c.set_checked(true);
    run(f, [](FormSession& s) {
        // Checking rad_grp3 clears rad_grp1 in the same GroupBox, while rad_fmt1 in GroupBox2
        // stays checked. A radio button cannot be unchecked directly.
        s.check("rad_grp3", true);
        EXPECT_FALSE(s.checked("rad_grp1"));
        EXPECT_TRUE(s.checked("rad_fmt1"));
        EXPECT_THROW(s.check("rad_grp3", false), DriverError);
    });
}

TEST(Controls, SpeedButtonsToggleWithinTheirGroup) {
    struct F : Form {
        F() : Form("Tfrm_objmgr2", "frm_objmgr2") {}
        Panel& panel = add<Panel>("Panel1");
        Button& hide_name = add<Button>("SpeedButton1", &panel, ButtonKind::speed);
        Button& hide_desc = add<Button>("SpeedButton2", &panel, ButtonKind::speed);
    } f;
    // Different group indexes together with allow_all_up let each button go down or up on its own.
    f.hide_name.group_index = 1;
    f.hide_name.allow_all_up = true;
    f.hide_desc.group_index = 2;
    f.hide_desc.allow_all_up = true;
    int clicks = 0;
    f.hide_name.on_click = [&] { ++clicks; };
    run(f, [&](FormSession& s) {
        s.click("SpeedButton1");
        s.click("SpeedButton2");
        EXPECT_TRUE(s.checked("SpeedButton1"));
        EXPECT_TRUE(s.checked("SpeedButton2"));
        s.click("SpeedButton1");
        EXPECT_FALSE(s.checked("SpeedButton1"));
        // A speed button never takes the focus nor a modal result.
        EXPECT_EQ(f.active_control(), nullptr);
        EXPECT_EQ(f.modal_result(), mrNone);
    });
    // Only SpeedButton1 has a handler, and it was clicked twice.
    EXPECT_EQ(clicks, 2);
}

TEST(Controls, TreeViewSortsByCaptionAndFindsPaths) {
    struct F : Form {
        F() : Form("Tfrm_Bta", "frm_Bta") {}
        TreeView& tree = add<TreeView>("tree");
    } f;
    // With text sorting, children stay ordered by caption whatever the insertion order: Bloki
    // comes before Dachy, and 30 before 45.
    f.tree.set_sort_type(TreeSort::text);
    TreeNode* root = f.tree.add_child(nullptr, P("Współczynniki"));
    TreeNode* roofs = f.tree.add_child(root, "Dachy");
    // The node's data pointer carries the number, which is read back after the selection.
    f.tree.add_child(roofs, "45", reinterpret_cast<void*>(45));
    f.tree.add_child(roofs, "30", reinterpret_cast<void*>(30));
    f.tree.add_child(root, "Bloki");
    EXPECT_EQ(root->child(0)->text(), "Bloki");
    EXPECT_EQ(roofs->child(0)->text(), "30");
    std::vector<std::string> expanded;
    f.tree.on_expanded = [&](TreeNode* n) { expanded.push_back(n->text()); };
    int changes = 0;
    f.tree.on_change = [&] { ++changes; };
    run(f, [&](FormSession& s) {
        // A path is captions joined by '/', starting at a top-level node; an unknown path throws.
        s.expand_node("tree", "Współczynniki/Dachy");
        s.select_node("tree", "Współczynniki/Dachy/45");
        s.expect_text("tree", "45");
        EXPECT_THROW(s.select_node("tree", "Współczynniki/Ściany"), DriverError);
    });
    EXPECT_EQ(f.tree.selected()->data, reinterpret_cast<void*>(45));
    EXPECT_EQ(expanded, (std::vector<std::string>{"Dachy"}));
    // Expanding fired on_expanded once, and selecting fired on_change once.
    EXPECT_EQ(changes, 1);
    // Removing the branch that holds the selected node clears the selection and fires on_change a
    // second time.
    f.tree.remove(roofs);
    EXPECT_EQ(f.tree.selected(), nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(root->count(), 1);
}

TEST(Controls, AlignedControlsFollowTheFormAndTheSplitter) {
    struct F : Form {
        // The layout has a 41-high bottom panel, sg aligned top at 120 high and a 3-high splitter
        // under it. sg_comment fills the rest, so it starts at 120 + 3 = 123 and its height is the
        // client height less 123 and 41.
        F() : Form("Tfrm_ntk", "frm_ntk") {
            border_style = BorderStyle::sizeable;
            set_bounds(0, 0, 616, 439);
            bottom.set_height(41);
            bottom.set_align(Align::bottom);
            sg.set_height(120);
            sg.set_align(Align::top);
            split.set_height(3);
            split.set_top(120);
            split.set_align(Align::top);
            sg_comment.set_align(Align::client);
            ok.set_bounds(500, 8, 75, 25);
            ok.anchors = {false, true, true, false};
        }
        Panel& bottom = add<Panel>("Panel1");
        StringGrid& sg = add<StringGrid>("sg");
        Splitter& split = add<Splitter>("Splitter1");
        AdvStringGrid& sg_comment = add<AdvStringGrid>("sg_comment");
        Button& ok = add<Button>("btn_ok", &bottom);
    } f;
    EXPECT_EQ(f.sg.width(), f.client_width());
    EXPECT_EQ(f.sg_comment.top(), 123);
    EXPECT_EQ(f.sg_comment.height(), f.client_height() - 123 - 41);
    int moved = 0;
    f.split.on_moved = [&] { ++moved; };
    run(f, [&](FormSession& s) {
        // Growing the form by 100 each way moves ok from 500 to 600, because it keeps its distance
        // to the right edge. Moving the splitter to 200 makes sg 200 high and puts sg_comment at
        // 203.
        s.resize(716, 539);
        s.move_splitter("Splitter1", 200);
    });
    EXPECT_EQ(f.ok.left(), 600);
    EXPECT_EQ(f.sg.height(), 200);
    EXPECT_EQ(f.sg_comment.top(), 203);
    EXPECT_EQ(f.sg_comment.height(), f.client_height() - 203 - 41);
    EXPECT_EQ(f.split.position(), 200);
    EXPECT_EQ(moved, 1);
}

TEST(Controls, CollapsiblePanelShrinksToItsCaptionBar) {
    struct F : Form {
        F() : Form("Tfrm_sieciv2", "frm_sieciv2") {
            basic.collapsible = true;
            basic.set_bounds(0, 0, 300, 120);
            basic.set_align(Align::top);
            wells.set_bounds(0, 120, 300, 80);
            wells.set_align(Align::top);
        }
        Panel& basic = add<Panel>("pnl_basic");
        Panel& wells = add<Panel>("pnl_wells");
    } f;
    run(f, [&](FormSession& s) {
        // Collapsed, pnl_basic keeps only its caption bar, so the top-aligned pnl_wells moves up
        // to 20. Expanding restores 120. pnl_wells is not collapsible and refuses.
        s.collapse_panel("pnl_basic", true);
        EXPECT_EQ(f.wells.top(), 20);
        s.collapse_panel("pnl_basic", false);
        EXPECT_THROW(s.collapse_panel("pnl_wells", true), DriverError);
    });
    EXPECT_EQ(f.basic.height(), 120);
    EXPECT_EQ(f.wells.top(), 120);
}

TEST(Controls, TimersFireOnlyWhenTheDriverLetsTimePass) {
    struct Splash : Form {
        Splash() : Form("Tfrm_hi", "frm_hi") {
            Timer1.set_interval(3000);
            Timer1.on_timer = [this] {
                ++ticks;
                Timer1.set_enabled(false);
                set_modal_result(mrOk);
            };
        }
        Timer& Timer1 = add<Timer>("Timer1");
        int ticks = 0;
    } f;
    ProgramDriver d;
    d.form("Tfrm_hi", [&](FormSession& s) {
        // Time moves only through wait. 2999 ms is one short of the 3000 interval, and the next
        // millisecond fires the handler, which stops the timer and sets mrOk, ending show_modal.
        s.wait(2999);
        EXPECT_EQ(f.ticks, 0);
        s.wait(1);
    });
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), mrOk);
    EXPECT_EQ(f.ticks, 1);
}

TEST(Controls, RepeatingTimerFiresOncePerInterval) {
    struct F : Form {
        F() : Form("Tf", "f") {
            t.set_interval(500);
            t.on_timer = [this] { ++ticks; };
        }
        Timer& t = add<Timer>("tmr");
        int ticks = 0;
    } f;
    // 2250 ms covers four whole 500 ms intervals; the remaining 250 ms are not enough for a fifth
    // tick.
    run(f, [&](FormSession& s) { s.wait(2250); });
    EXPECT_EQ(f.ticks, 4);
}

TEST(Controls, MenusAndPopupsAreClickedByName) {
    struct F : Form {
        F() : Form("Texadv2", "exadv2") {
            MenuItem& settings = main.add_item("Ustawienia1", "&Ustawienia");
            settings.add_item("Zapisz1", "&Zapisz").on_click = [this] { ++saved; };
            Kopiuj1.on_click = [] { clipboard::set_text("abc"); };
            // on_popup runs before the menu is shown, so Wklej1 is enabled only while the
            // clipboard holds text.
            pm.on_popup = [this] { Wklej1.enabled = clipboard::has_text(); };
            sg.popup_menu = &pm;
            menu = &main;
        }
        MainMenu& main = add<MainMenu>("MainMenu1");
        PopupMenu& pm = add<PopupMenu>("pm");
        MenuItem& Kopiuj1 = pm.add_item("Kopiuj1", "Kopiuj");
        MenuItem& Wklej1 = pm.add_item("Wklej1", "Wklej");
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        int saved = 0;
    } f;
    // The clipboard outlives the test. It is cleared here so the popup starts with nothing to
    // paste, and again at the end so later tests do not see "abc".
    clipboard::clear();
    run(f, [&](FormSession& s) {
        s.click("Zapisz1");
        // Opening the grid's popup records the grid as popup_component. A disabled item cannot be
        // clicked.
        s.context_menu_cell("sg", 1, 1);
        EXPECT_FALSE(s.enabled("Wklej1"));
        EXPECT_THROW(s.click("Wklej1"), DriverError);
        s.click("Kopiuj1");
        s.context_menu("sg", {5, 5});
        EXPECT_TRUE(s.enabled("Wklej1"));
    });
    EXPECT_EQ(f.saved, 1);
    EXPECT_EQ(clipboard::text(), "abc");
    EXPECT_EQ(f.pm.popup_component, &f.sg);
    clipboard::clear();
}

TEST(Controls, TabMovesTheFocusInTabOrder) {
    struct F : Form {
        F() : Form("Tfrm_siec", "frm_siec") {
            // Tab order is set apart from declaration order: t_h1, then t_h2, then sg. The label
            // takes no focus and so logs nothing.
            t_h2.tab_order = 2;
            t_h1.tab_order = 1;
            sg.tab_order = 3;
            sg.options.tabs = true;
            for (Control* c : std::vector<Control*>{&t_h1, &t_h2, &sg, &label}) {
                c->on_enter = [this, c] { log.push_back("enter " + c->name()); };
                c->on_exit = [this, c] { log.push_back("exit " + c->name()); };
            }
        }
        Edit& t_h2 = add<Edit>("t_h2");
        Label& label = add<Label>("l_j2");
        Edit& t_h1 = add<Edit>("t_h1");
        StringGrid& sg = add<StringGrid>("sg");
        std::vector<std::string> log;
    } f;
    run(f, [&](FormSession& s) {
        // Focus opens on t_h1, the lowest in tab order. The shifted Tab in sg is also kept by the
        // grid, so no exit from sg is logged.
        s.key("t_h1", vkTab);
        s.key("t_h2", vkTab);
        s.key("sg", vkTab);  // the grid takes Tab itself
        s.key("sg", vkTab, ShiftState{true, false, false});
    });
    EXPECT_EQ(f.log, (std::vector<std::string>{"enter t_h1", "exit t_h1", "enter t_h2", "exit t_h2", "enter sg"}));
}

TEST(Controls, ControlsOnAHiddenPageCannotBeReached) {
    struct F : Form {
        F() : Form("Tfrm_config", "frm_config") {
            // on_changing can veto a page switch. locked starts true, so the first switch is
            // refused.
            PageControl1.on_changing = [this](bool& allow) { allow = !locked; };
            TabSkal.on_show = [this] { ++shown; };
        }
        PageControl& PageControl1 = add<PageControl>("PageControl1");
        TabSheet& TabStyl = add<TabSheet>("TabStyl", &PageControl1);
        TabSheet& TabSkal = add<TabSheet>("TabSkal", &PageControl1);
        Edit& txt_len = add<Edit>("txt_len", &TabSkal);
        bool locked = true;
        int shown = 0;
    } f;
    run(f, [&](FormSession& s) {
        // txt_len sits on the hidden TabSkal, so it cannot be set until that page is active.
        EXPECT_THROW(s.set_text("txt_len", "2"), DriverError);
        s.select("PageControl1", 1);  // refused by on_changing
        EXPECT_EQ(s.item_index("PageControl1"), 0);
        f.locked = false;
        s.select("PageControl1", 1);
        s.set_text("txt_len", "2");
    });
    // on_show fired once, for the one accepted switch.
    EXPECT_EQ(f.shown, 1);
    EXPECT_EQ(f.txt_len.text(), "2");
    f.TabStyl.set_caption("Styl");
    run(f, [&](FormSession& s) {
        // Pages can also be picked by caption; a caption that no page has throws.
        s.select_text("PageControl1", "Styl");
        EXPECT_FALSE(s.visible("txt_len"));
        EXPECT_THROW(s.select_text("PageControl1", "Obsługa"), DriverError);
    });
}

TEST(Controls, TypingInCombos) {
    struct F : Form {
        F() : Form("Tfrm_lymgr", "frm_lymgr") {
            // A drop-down list takes only its items' texts: typing jumps to an item, and setting
            // any other text throws.
            cmb_lys.style = ComboStyle::drop_down_list;
            cmb_lys.items().assign({"liniowe", "powierzchniowe", P("objętościowe")});
            c_rr.items().assign({"PCV", "beton"});
            c_rr.on_change = [this] { changes.push_back(c_rr.text()); };
        }
        ComboBox& cmb_lys = add<ComboBox>("cmb_lys");
        ComboBox& c_rr = add<ComboBox>("c_rr");
        std::vector<std::string> changes;
    } f;
    run(f, [&](FormSession& s) {
        s.type("cmb_lys", "p");  // a drop-down list jumps to the item
        EXPECT_EQ(s.item_index("cmb_lys"), 1);
        EXPECT_THROW(s.set_text("cmb_lys", "inne"), DriverError);
        s.type("c_rr", "pcv");
        EXPECT_EQ(s.item_index("c_rr"), 0);  // the text names an item (case ignored)
        // c_rr accepts free text, and its index follows whether the text names an item, so the
        // backspace back to "pc" drops it to -1.
        s.key("c_rr", vkBack);
        EXPECT_EQ(s.item_index("c_rr"), -1);
    });
    // One change per key: three typed letters, then the backspace.
    EXPECT_EQ(f.changes, (std::vector<std::string>{"p", "pc", "pcv", "pc"}));
}

TEST(Controls, NumbersShownWithTheToolkitsSeparator) {
    // The separator is shared state, so it is saved here and restored at the end.
    const char saved = decimal_separator();
    set_decimal_separator(',');
    struct Case {
        double v;
        const char* text;
    };
    // 0.1 + 0.2 shows as "0,3", not its full binary expansion. 0.000001 and 1e15 switch to
    // exponent form, while 0.00001 and the fifteen-digit 123456789012345 are written out.
    for (const Case& c : std::vector<Case>{{2.5, "2,5"}, {0.1 + 0.2, "0,3"}, {-1234.5, "-1234,5"}, {100, "100"},
                                           {0.00001, "0,00001"}, {0.000001, "1E-6"}, {1e15, "1E15"},
                                           {123456789012345.0, "123456789012345"}, {0, "0"}})
        EXPECT_EQ(float_to_text(c.v), c.text) << c.v;
    double v = 0;
    EXPECT_TRUE(text_to_float("2,5", v));
    EXPECT_DOUBLE_EQ(v, 2.5);
    // Parsing accepts either separator and ignores surrounding spaces; a second separator or empty
    // text fails.
    EXPECT_TRUE(text_to_float(" 7.25 ", v));
    EXPECT_DOUBLE_EQ(v, 7.25);
    EXPECT_FALSE(text_to_float("1,2,3", v));
    EXPECT_FALSE(text_to_float("", v));
    set_decimal_separator('.');
    EXPECT_EQ(float_to_text(2.5), "2.5");
    set_decimal_separator(saved);
}

TEST(Controls, CheckingGoesRoundTheStatesOfAThreeStateBox) {
    struct F : Form {
        F() : Form("Tf", "f") {
            box.allow_grayed = true;
            box.on_click = [this] { states.push_back(box.state()); };
        }
        CheckBox& box = add<CheckBox>("cb_pprof");
        std::vector<CheckState> states;
    } f;
    run(f, [](FormSession& s) {
        s.check("cb_pprof", true);
        s.check("cb_pprof", false);
    });
    // allow_grayed adds a third state. Going from checked to false passes through grayed, so two
    // check requests log three clicks.
    EXPECT_EQ(f.states, (std::vector<CheckState>{CheckState::checked, CheckState::grayed, CheckState::unchecked}));
}
