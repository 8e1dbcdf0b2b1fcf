// Translation of a form's texts with exclusions, and what layout
// persistence reads of a form.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

using namespace kanforms;

namespace {

// The button and combo box sit on a tab sheet inside a page control, so translation must walk
// nested parents.
struct ConfigForm : Form {
    ConfigForm() : Form("Tfrm_config", "frm_config") {
        set_caption("Konfiguracja");
        hint = "okno";
        style.set_caption("Styl");
        ok.set_caption("Zatwierdź");
        ok.hint = "Zapisz";
        units.items().assign({"mm", "m"});
        units.set_text("mm");
        units.hint = "Jednostka";
        grid.set_cell(1, 1, "dane");
        radios.items().assign({"Okno", "Drzwi"});
        memo.set_lines({"Kantemor", "adres"});
        status.panels.push_back({"Gotowe", 50, TextAlign::left});
        item.caption = "&Zapisz";
        sd.title = "Zapisz jako";
        // An empty caption: the check at the end of the first test shows that empty texts are
        // never passed to the translator.
        lbl.set_caption("");
    }
    PageControl& pages = add<PageControl>("PageControl1");
    TabSheet& style = add<TabSheet>("TabStyl", &pages);
    Button& ok = add<Button>("btn_ok", &style);
    ComboBox& units = add<ComboBox>("txt_jd", &style);
    AdvStringGrid& grid = add<AdvStringGrid>("sg");
    RadioGroup& radios = add<RadioGroup>("grpType");
    Memo& memo = add<Memo>("Memo1");
    StatusBar& status = add<StatusBar>("sb");
    PopupMenu& pm = add<PopupMenu>("pm");
    MenuItem& item = pm.add_item("Zapisz1", "");
    SaveDialog& sd = add<SaveDialog>("sd");
    Label& lbl = add<Label>("lbl_len");
};

} // namespace

TEST(Translation, WalkerTranslatesCaptionsHintsAndItemsButNotExcluded) {
    ConfigForm f;
    TranslationExclusions ex;
    // Excluding TAdvStringGrid keeps the grid's cells untouched.
    for (const char* cls : {"TAdvStringGrid", "TIBDatabase", "TIBTransaction", "TIBDataSet", "TFont", "TIBSQL"})
        ex.exclude_class(cls);
    // Only Items and Text of combo boxes are excluded, so the combo box's hint is still
    // translated.
    ex.exclude_property("TComboBox", "Items");
    ex.exclude_property("TComboBox", "Text");
    std::vector<std::string> asked;
    // The translator wraps each text in brackets and records what it was asked, so translated and
    // untouched texts are easy to tell apart.
    translate_component(f, ex, [&](const std::string& t) {
        asked.push_back(t);
        return "[" + t + "]";
    });
    EXPECT_EQ(f.caption(), "[Konfiguracja]");
    EXPECT_EQ(f.hint, "[okno]");
    EXPECT_EQ(f.style.caption(), "[Styl]");
    EXPECT_EQ(f.ok.caption(), "[Zatwierdź]");
    EXPECT_EQ(f.ok.hint, "[Zapisz]");
    EXPECT_EQ(f.units.text(), "mm");
    EXPECT_EQ(f.units.items()[1], "m");
    EXPECT_EQ(f.units.hint, "[Jednostka]");
    EXPECT_EQ(f.grid.cell(1, 1), "dane");
    EXPECT_EQ(f.radios.items()[1], "[Drzwi]");
    EXPECT_EQ(f.memo.lines(), (std::vector<std::string>{"[Kantemor]", "[adres]"}));
    EXPECT_EQ(f.status.panels[0].text, "[Gotowe]");
    // The accelerator ampersand stays inside the text passed to the translator.
    EXPECT_EQ(f.item.caption, "[&Zapisz]");
    EXPECT_EQ(f.sd.title, "[Zapisz jako]");
    for (const auto& t : asked)
        EXPECT_FALSE(t.empty());
}

TEST(Translation, ExclusionsFollowClassInheritance) {
    ConfigForm f;
    TranslationExclusions ex;
    // An exclusion of a base class reaches every class derived from it.
    ex.exclude_class("TCustomGroupBox");  // radio groups derive from it
    // The memo's Lines are excluded through its TCustomEdit base.
    ex.exclude_property("TCustomEdit", "Lines");
    translate_component(f, ex, [](const std::string& t) { return "[" + t + "]"; });
    EXPECT_EQ(f.radios.items()[0], "Okno");
    EXPECT_EQ(f.memo.lines()[0], "Kantemor");
    // Combo boxes have no exclusion here, so their items are translated.
    EXPECT_EQ(f.units.items()[0], "[mm]");
    EXPECT_TRUE(f.grid.inherits("TStringGrid"));
    EXPECT_TRUE(f.grid.inherits("TCustomGrid"));
    EXPECT_FALSE(f.ok.inherits("TStringGrid"));
}

TEST(LayoutData, FormExposesWhatItsLayoutKeeps) {
    ConfigForm f;
    f.border_style = BorderStyle::dialog;
    // A dialog border cannot be resized, while a sizing tool window can.
    EXPECT_FALSE(f.sizeable());
    f.border_style = BorderStyle::size_tool_win;
    EXPECT_TRUE(f.sizeable());
    f.set_bounds(10, 20, 500, 400);
    f.set_window_state(WindowState::maximized);
    EXPECT_EQ(f.left(), 10);
    EXPECT_EQ(f.window_state(), WindowState::maximized);
    // Components in the order they were made, grids and pages among them.
    std::vector<std::string> kinds;
    // components() keeps creation order; only the page control and the grid match, in that order.
    for (Component* c : f.components())
        if (auto* g = dynamic_cast<StringGrid*>(c))
            kinds.push_back(g->name() + "_col" + std::to_string(g->col_count() - 1));
        else if (auto* p = dynamic_cast<PageControl*>(c))
            kinds.push_back(p->name() + "_active" + std::to_string(p->active_page_index()));
    // "sg_col4" means the grid has 5 columns after set_cell(1, 1), and the page control's active
    // index is 0.
    EXPECT_EQ(kinds, (std::vector<std::string>{"PageControl1_active0", "sg_col4"}));
    EXPECT_EQ(f.find("nope"), nullptr);
    // find returns nullptr for an unknown name, while get throws Error.
    EXPECT_THROW(f.get("nope"), Error);
    // get_as throws when the named component is of another type.
    EXPECT_THROW(f.get_as<Edit>("btn_ok"), Error);
    // A second component named btn_ok is refused with Error.
    EXPECT_THROW(f.add<Edit>("btn_ok"), Error);
    // Adding a control with a button as its parent throws Error.
    EXPECT_THROW(f.add<Edit>("e_in_button", &f.ok), Error);
}
