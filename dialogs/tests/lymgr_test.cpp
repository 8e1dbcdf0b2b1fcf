// The layer manager and its new-layer dialog, driven as the user works them,
// over layer groups as the plug-in makes them.
#include "config_fixture.h"

#include <kandlg/exports.h>
#include <kanforms/controls.h>
#include <kanforms/driver.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using config_test::cp;
using config_test::Settings;
using kanforms::FormSession;
using kanforms::ProgramDriver;

// One group with its own texts.
struct Group {
    // The strings are kept in cp1250 and record points into them, so a copy would leave record
    // pointing at another object's strings. Deleting the copy constructor also removes the
    // implicit move.
    std::string caption, prefix;
    std::vector<std::string> names;
    layer_group record{};

    // A null prefix keeps record.prefix null, which the volume group uses, rather than pointing it
    // at an empty string.
    Group(const char* caption_utf8, const char* prefix_text,
          std::vector<std::string> names_utf8, std::vector<int> plus, std::vector<int> minus)
        : caption(cp(caption_utf8)), prefix(prefix_text ? prefix_text : "")
    {
        // Every name is stored before any pointer is taken, so the vector no longer grows and
        // data() stays valid.
        for (const std::string& n : names_utf8)
            names.push_back(cp(n.c_str()));
        record.caption = caption.data();
        record.prefix = prefix_text ? prefix.data() : nullptr;
        // plus and minus must hold at least as many entries as there are names.
        for (std::size_t i = 0; i < names.size(); ++i) {
            record.names[i] = names[i].data();
            record.plus_colours[i] = plus[i];
            record.minus_colours[i] = minus[i];
        }
    }
    Group(const Group&) = delete;
};

// What the manager hands back, and the tables it may change.
struct Outcome {
    int result = 0;
    int group_index = 0;
    std::string name;  // UTF-8
    // -77 marks a pointer the manager did not write to.
    int first = -77;
    int minus = -77;
};

class Lymgr : public ::testing::Test {
protected:
    // Among the area group's names, posadzki has no plus colour (-1) and tynki no minus colour.
    // Renaming relies on this to hide a colour panel.
    Lymgr()
        : linear("Vivovuvev liniowy/punktowy", "pmrlyrpl.", {"vivovuvev_liniowy", "Ściana"},
                 {80, 5}, {30, 6}),
          area("Vivovuvev powierzchniowy", "pmrlyrp.", {"vivovuvev_powierzchniowy", "posadzki", "tynki"},
               {10, -1, 12}, {20, 21, -1}),
          volume("Vivovuvev objętościowy", nullptr, {"wykopy"}, {40}, {50})
    {
        // The null entry ends the table. Tests may point groups at another table before run.
        table = {&linear.record, &area.record, &volume.record, nullptr};
        groups = table.data();
    }

    // The name buffer starts as "unchanged", so a result that hands back no name leaves it that
    // way. The driver is installed only for this call. Afterwards the run must have caused no
    // driver failure and used every scripted form and message.
    Outcome run(ProgramDriver& driver, int group_index = 0)
    {
        Outcome o;
        o.group_index = group_index;
        char name[KAN_TEXT_SIZE];
        std::strcpy(name, "unchanged");
        kanforms::DriverScope scope(driver);
        o.result = lymgr(nullptr, groups, &o.group_index, name,
                         KAN_TEXT_SIZE, &o.first, &o.minus, &settings.block);
        // The manager writes cp1250, which is turned into UTF-8 for comparison with the cases.
        o.name = winport::cp1250_to_utf8(name);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
        return o;
    }

    // The colour tables of every group, to see what a run changed.
    std::vector<int> colours() const
    {
        // Plus and minus colours of every name are laid out group by group, so comparing two calls
        // shows whether a run wrote any colour.
        std::vector<int> all;
        for (const Group* g : {&linear, &area, &volume})
            for (std::size_t i = 0; i < g->names.size(); ++i) {
                all.push_back(g->record.plus_colours[i]);
                all.push_back(g->record.minus_colours[i]);
            }
        return all;
    }

    Settings settings;
    Group linear, area, volume;
    std::vector<layer_group*> table;
    layer_group** groups = nullptr;  // what the next run shows
};

TEST_F(Lymgr, ChoosingHandsBackPrefixAndName)
{
    struct Case {
        int group_in;
        int group_picked;  // -1: leave the group shown first
        int name;
        int group_out;
        const char* handed_back;
    };
    // A group index of -1 or past the table's end starts on the first group. The name handed back
    // is the group's prefix joined to the name, and a group with no prefix gives the bare name.
    const Case cases[] = {
        {-1, -1, 0, 0, "pmrlyrpl.vivovuvev_liniowy"},  // -1 on entry: the first group
        {7, -1, 1, 0, "pmrlyrpl.Ściana"},              // beyond the table: the first group
        {1, -1, 2, 1, "pmrlyrp.tynki"},
        {0, 1, 1, 1, "pmrlyrp.posadzki"},
        {0, 2, 0, 2, "wykopy"},                        // a group without a prefix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handed_back);
        ProgramDriver driver;
        driver.form("Tfrm_lymgr", [&](FormSession& s) {
            EXPECT_EQ(s.items("cmb_lys"),
                      (std::vector<std::string>{"Vivovuvev liniowy/punktowy",
                                                "Vivovuvev powierzchniowy",
                                                "Vivovuvev objętościowy"}));
            if (c.group_picked >= 0)
                s.select("cmb_lys", c.group_picked);
            // Every group shown starts with its first name selected.
            EXPECT_EQ(s.item_index("lst_names"), 0);
            s.select("lst_names", c.name);
            s.click("btn_wyb");
        });
        Outcome o = run(driver, c.group_in);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.name, c.handed_back);
        EXPECT_EQ(o.group_index, c.group_out);
        EXPECT_EQ(o.first, -77);
        EXPECT_EQ(o.minus, -77);
    }
}

// The group index is written as soon as the combo changes, so it reads 1 even though the manager
// is closed with result 2 and hands back no name.
TEST_F(Lymgr, ChangingTheGroupShowsItsNamesAndTellsTheCallerAtOnce)
{
    ProgramDriver driver;
    driver.form("Tfrm_lymgr", [](FormSession& s) {
        EXPECT_EQ(s.items("lst_names"), (std::vector<std::string>{"vivovuvev_liniowy", "Ściana"}));
        s.select("cmb_lys", 1);
        EXPECT_EQ(s.items("lst_names"),
                  (std::vector<std::string>{"vivovuvev_powierzchniowy", "posadzki", "tynki"}));
        s.click("btn_zamk");
    });
    Outcome o = run(driver);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.group_index, 1);
    EXPECT_EQ(o.name, "unchanged");
}

TEST_F(Lymgr, ANewLayer)
{
    struct Case {
        const char* what;
        std::function<void(FormSession&)> in_new_layer;
        std::vector<std::function<void(FormSession&)>> pickers;
        const char* name;
        int plus, minus;
    };
    // pick(index) scripts one colour picker: it chooses swatch col_index and accepts.
    auto pick = [](int index) {
        return [index](FormSession& s) {
            s.click("col_" + std::to_string(index));
            s.click("btn_ok");
        };
    };
    // A new layer gives result 4. The name comes back without a prefix, and the chosen colours
    // come in first and minus, defaulting to 1 and 2. The colour tables and messages must stay
    // untouched.
    const Case cases[] = {
        {"colours not touched",
         [](FormSession& s) {
             EXPECT_EQ(s.text("Label1"), "Vivovuvev powierzchniowy");
             EXPECT_EQ(s.text("txt_n"), "nowa warstwa");
             EXPECT_EQ(s.form().get_as<kanforms::Panel>("pnl_col").color,
                       config_test::toolkit_colour(1));
             EXPECT_EQ(s.form().get_as<kanforms::Panel>("pnl_min").color,
                       config_test::toolkit_colour(2));
             s.click("btn_ok");
         },
         {}, "nowa warstwa", 1, 2},
        {"both colours chosen",
         [](FormSession& s) {
             s.set_text("txt_n", "ściany działowe");
             s.click("pnl_col");
             // Each panel click opens one Tfrm_col, answered in order by the case's pickers.
             s.click("pnl_min");
             EXPECT_EQ(s.form().get_as<kanforms::Panel>("pnl_min").color,
                       config_test::toolkit_colour(255));
             // The Enter key accepts the dialog as btn_ok does, since the result is still 4.
             s.enter();
         },
         {pick(33), pick(255)}, "ściany działowe", 33, 255},
        {"a picker cancelled",
         [](FormSession& s) {
             s.set_text("txt_n", "x");
             s.click("pnl_col");
             s.click("btn_ok");
         },
         {[](FormSession& s) {
             s.click("col_9");
             s.click("btn_anul");
         }},
         "x", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver driver;
        // Every case first picks the area group, which is why Label1 shows its caption and the
        // group index comes back as 1.
        driver
            .form("Tfrm_lymgr", [](FormSession& s) {
                s.select("cmb_lys", 1);
                s.click("btn_new");
            })
            .form("Tfrm_newl", c.in_new_layer);
        for (const auto& p : c.pickers)
            driver.form("Tfrm_col", p);
        const std::vector<int> before = colours();
        Outcome o = run(driver);
        EXPECT_EQ(o.result, 4);
        EXPECT_EQ(o.name, c.name);
        EXPECT_EQ(o.first, c.plus);
        EXPECT_EQ(o.minus, c.minus);
        EXPECT_EQ(o.group_index, 1);
        EXPECT_EQ(colours(), before);
        EXPECT_TRUE(driver.messages().empty());
    }
}

TEST_F(Lymgr, NamesThatAreRefused)
{
    // A name the layer rules refuse stays in the new-layer dialog; a name
    // the group has already (in any letter case) goes back to the manager.
    struct Case {
        std::string name;  // UTF-8
        bool taken;
    };
    // Each name is tried both as a new name and as a rename. A refused name keeps the new-layer
    // dialog open with modal result 0, gives a message with no owner, and is left with btn_an. A
    // taken name closes the dialog and gives a message owned by the manager, which stays open
    // until btn_zamk gives result 2.
    const Case cases[] = {
        {"a,b", false},
        {"", false},
        {"a<b", false},
        {"piętro:1", false},
        {"ta\tb", false},
        {std::string(256 - std::strlen("pmrlyrpl."), 'x'), false},
        {"ŚCIANA", true},
        {"ściana", true},
        {"śCiAnA", true},
    };
    for (const Case& c : cases) {
        for (bool rename : {false, true}) {
            SCOPED_TRACE(c.name + (rename ? ", rename" : ", new"));
            const std::vector<int> before = colours();
            ProgramDriver driver;
            driver
                .form("Tfrm_lymgr", [&](FormSession& s) {
                    s.click(rename ? "btn_ed" : "btn_new");  // the first name is selected
                    EXPECT_EQ(s.form().modal_result(), 0);
                    s.click("btn_zamk");
                })
                .form("Tfrm_newl", [&](FormSession& s) {
                    s.set_text("txt_n", c.name);
                    s.click("btn_ok");
                    if (!c.taken) {
                        EXPECT_EQ(s.form().modal_result(), 0);
                        s.click("btn_an");
                    }
                })
                .message(kanforms::mrOk);
            Outcome o = run(driver);
            EXPECT_EQ(o.result, 2);
            EXPECT_EQ(o.name, "unchanged");
            EXPECT_EQ(o.first, -77);
            EXPECT_EQ(o.minus, -77);
            EXPECT_EQ(colours(), before);
            auto messages = driver.messages();
            ASSERT_EQ(messages.size(), 1u);
            if (c.taken) {
                EXPECT_EQ(messages[0].text, "Warstwa o podanej nazwie już istnieje.");
                EXPECT_FALSE(messages[0].owner_title.empty());  // the manager's box
            } else {
                EXPECT_EQ(messages[0].text, "Nieprawidłowa nazwa warstwy");
                EXPECT_TRUE(messages[0].owner_title.empty());  // owned by no window
            }
            EXPECT_EQ(messages[0].caption, "Kantemor");
        }
    }
}

TEST_F(Lymgr, TheLongestNameIsAccepted)
{
    // 255 - 9 = 246 characters, which make exactly 255 with the linear group's prefix.
    const std::string longest(255 - std::strlen("pmrlyrpl."), 'x');
    ProgramDriver driver;
    driver.form("Tfrm_lymgr", [](FormSession& s) { s.click("btn_new"); })
        .form("Tfrm_newl", [&](FormSession& s) {
            s.set_text("txt_n", longest);
            s.click("btn_ok");
        });
    Outcome o = run(driver);
    EXPECT_EQ(o.result, 4);
    EXPECT_EQ(o.name, longest);
}

TEST_F(Lymgr, Renaming)
{
    struct Case {
        const char* what;
        int group, name;
        const char* new_name;
        int pick_plus, pick_minus;  // -1: not picked
        bool plus_shown, minus_shown;
        int plus_after, minus_after;
    };
    // A rename gives result 5. The new name comes back without a prefix, first holds the renamed
    // name's index, and minus is left alone. The colours are written into that entry of the
    // group's tables, and a colour not picked is written as -1.
    const Case cases[] = {
        // A colour the user did not choose goes back as -1: the caller
        // leaves that layer's colour as it is.
        {"name only", 1, 0, "ogólna", -1, -1, true, true, -1, -1},
        {"to itself", 1, 2, "tynki", -1, -1, true, false, -1, -1},
        {"to itself in capitals", 1, 2, "TYNKI", -1, -1, true, false, -1, -1},
        {"plus colour chosen", 0, 1, "Ściana", 0, -1, true, true, 0, -1},
        {"both colours chosen", 0, 0, "linie", 200, 7, true, true, 200, 7},
        // A sign without a layer: its panel is hidden and the -1 stays.
        {"no plus layer", 1, 1, "posadzka", -1, 99, false, true, -1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Group* groups[] = {&linear, &area, &volume};
        layer_group& g = groups[c.group]->record;
        const int plus_before = g.plus_colours[c.name];
        const int minus_before = g.minus_colours[c.name];
        const std::string old_name = groups[c.group]->names[c.name];
        ProgramDriver driver;
        driver
            .form("Tfrm_lymgr", [&](FormSession& s) {
                s.select("cmb_lys", c.group);
                s.select("lst_names", c.name);
                s.click("btn_ed");
            })
            .form("Tfrm_newl", [&](FormSession& s) {
                EXPECT_EQ(s.text("txt_n"), winport::cp1250_to_utf8(old_name));
                EXPECT_EQ(s.visible("pnl_col"), c.plus_shown);
                EXPECT_EQ(s.visible("lbl_col"), c.plus_shown);
                EXPECT_EQ(s.visible("pnl_min"), c.minus_shown);
                EXPECT_EQ(s.visible("lbl_min"), c.minus_shown);
                s.set_text("txt_n", c.new_name);
                if (c.pick_plus >= 0)
                    s.click("pnl_col");
                if (c.pick_minus >= 0)
                    s.click("pnl_min");
                s.click("btn_ok");
            });
        // Pickers are queued plus first, then minus, the order the panels are clicked.
        for (int index : {c.pick_plus, c.pick_minus})
            if (index >= 0)
                driver.form("Tfrm_col", [index](FormSession& s) {
                    s.click("col_" + std::to_string(index));
                    s.click("btn_ok");
                });
        Outcome o = run(driver);
        EXPECT_EQ(o.result, 5);
        EXPECT_EQ(o.name, c.new_name);
        EXPECT_EQ(o.first, c.name);
        EXPECT_EQ(o.minus, -77);
        EXPECT_EQ(o.group_index, c.group);
        EXPECT_EQ(g.plus_colours[c.name], c.plus_after);
        EXPECT_EQ(g.minus_colours[c.name], c.minus_after);
        EXPECT_EQ(groups[c.group]->names[c.name], old_name);  // the caller renames
        // Put the tables back for the next case.
        g.plus_colours[c.name] = plus_before;
        g.minus_colours[c.name] = minus_before;
    }
}

TEST_F(Lymgr, ACancelledRenameChangesNothingAndSaysNothing)
{
    // A double click on the list opens the same rename dialog as the button. Cancelling it after a
    // colour is picked and a taken name is typed gives no message, changes no colour and ends with
    // result 2.
    for (bool double_click : {false, true}) {
        SCOPED_TRACE(double_click ? "double click" : "Edycja");
        const std::vector<int> before = colours();
        ProgramDriver driver;
        driver
            .form("Tfrm_lymgr", [&](FormSession& s) {
                s.select("lst_names", 1);
                if (double_click)
                    s.dbl_click("lst_names");
                else
                    s.click("btn_ed");
                EXPECT_EQ(s.form().modal_result(), 0);
                s.click("btn_zamk");
            })
            .form("Tfrm_newl", [](FormSession& s) {
                s.set_text("txt_n", "vivovuvev_liniowy");  // taken, but cancelled
                s.click("pnl_col");
                s.click("btn_an");
            })
            .form("Tfrm_col", [](FormSession& s) {
                s.click("col_44");
                s.click("btn_ok");
            });
        Outcome o = run(driver);
        EXPECT_EQ(o.result, 2);
        EXPECT_EQ(o.name, "unchanged");
        EXPECT_EQ(o.first, -77);
        EXPECT_EQ(colours(), before);
        EXPECT_TRUE(driver.messages().empty());
    }
}

// The first delete is answered mrNo and the manager stays open. The second, answered mrYes, gives
// result 3 with the bare name and no prefix.
TEST_F(Lymgr, DeletingAsksFirst)
{
    ProgramDriver driver;
    driver
        .form("Tfrm_lymgr", [](FormSession& s) {
            s.select("lst_names", 1);
            s.click("btn_us");
            EXPECT_EQ(s.form().modal_result(), 0);
            s.click("btn_us");
        })
        .message(kanforms::mrNo)
        .message(kanforms::mrYes);
    Outcome o = run(driver, 0);
    EXPECT_EQ(o.result, 3);
    EXPECT_EQ(o.name, "Ściana");
    EXPECT_EQ(o.group_index, 0);
    auto messages = driver.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text,
              "Czy napewno chcesz usunąć warstwę Ściana oraz wszystkie jej elementy?");
    EXPECT_EQ(messages[0].buttons, kanforms::MsgButtons::yes_no);
    EXPECT_EQ(messages[0].caption, "Kantemor");
}

// With no group, or no name to act on, btn_wyb, btn_ed and btn_us each give one message and leave
// the manager open. btn_new gives a fourth message only when there is no group. In the group
// without names it is not clicked, because it would open Tfrm_newl.
TEST_F(Lymgr, NothingToChooseFrom)
{
    // No group at all, and a group without names.
    Group empty("Vivovuvev powierzchniowy", "pmrlyrp.", {}, {}, {});
    layer_group* no_groups[] = {nullptr};
    layer_group* empty_group[] = {&empty.record, nullptr};
    struct Case {
        const char* what;
        layer_group** groups;
        const char* new_message;  // what "Nowa" says, or none when it opens
    };
    const Case cases[] = {
        {"no group", no_groups, "Nie ma żadnej grupy warstw."},
        {"no table", nullptr, "Nie ma żadnej grupy warstw."},
        {"a group without names", empty_group, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver driver;
        driver.form("Tfrm_lymgr", [&](FormSession& s) {
            EXPECT_EQ(s.item_index("lst_names"), -1);
            s.click("btn_wyb");
            s.click("btn_ed");
            s.click("btn_us");
            if (c.new_message)
                s.click("btn_new");
            EXPECT_EQ(s.form().modal_result(), 0);
            s.click("btn_zamk");
        });
        // One mrOk is queued for each message the case expects.
        for (int i = 0; i < (c.new_message ? 4 : 3); ++i)
            driver.message(kanforms::mrOk);
        // A null table is a valid input, handled like a table with no groups.
        groups = c.groups;
        Outcome o = run(driver, 0);
        EXPECT_EQ(o.result, 2);
        auto messages = driver.messages();
        ASSERT_EQ(messages.size(), c.new_message ? 4u : 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(messages[i].text, "Nie wskazano żadnej warstwy.");
        if (c.new_message) {
            EXPECT_EQ(messages[3].text, c.new_message);
        }
    }
}

TEST_F(Lymgr, AFullTableIsReadNoFurtherThanItsLastName)
{
    // Every entry of the table holds a name, the last one too: the manager
    // shows the first 511 and never reads past the table.
    std::vector<std::string> names;
    for (int i = 0; i < KAN_LAYER_NAMES; ++i)
        names.push_back("w" + std::to_string(i));
    // The group's own vectors stay empty. Its record is filled straight from the local names,
    // which outlive the run.
    Group full("Vivovuvev powierzchniowy", "pmrlyrp.", {}, {}, {});
    for (int i = 0; i < KAN_LAYER_NAMES; ++i) {
        full.record.names[i] = names[i].data();
        full.record.plus_colours[i] = full.record.minus_colours[i] = 1;
    }
    layer_group* one[] = {&full.record, nullptr};
    groups = one;
    ProgramDriver driver;
    driver
        .form("Tfrm_lymgr", [](FormSession& s) {
            auto shown = s.items("lst_names");
            // The last table entry is never shown, so the list ends at w510.
            ASSERT_EQ(shown.size(), static_cast<std::size_t>(KAN_LAYER_NAMES - 1));
            EXPECT_EQ(shown.back(), "w510");
            s.click("btn_new");
        })
        .form("Tfrm_newl", [](FormSession& s) {
            // w511 sits only in the unread last entry, so it is not taken and the new layer is
            // accepted.
            s.set_text("txt_n", "w511");  // only in the entry that is not read
            s.click("btn_ok");
        });
    Outcome o = run(driver);
    EXPECT_EQ(o.result, 4);
    EXPECT_EQ(o.name, "w511");
}

TEST_F(Lymgr, WithoutANameBufferNothingIsShown)
{
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    int group = 0, first = 0, minus = 0;
    char name[4];
    // A null name buffer, or a buffer size of 0, gives result 2 without any form being shown.
    EXPECT_EQ(lymgr(nullptr, table.data(), &group, nullptr, 512, &first, &minus, &settings.block), 2);
    EXPECT_EQ(lymgr(nullptr, table.data(), &group, name, 0, &first, &minus, &settings.block), 2);
    EXPECT_TRUE(driver.shown().empty());
    EXPECT_FALSE(driver.failure());
}

TEST_F(Lymgr, ANameLongerThanTheBufferIsCut)
{
    ProgramDriver driver;
    driver.form("Tfrm_lymgr", [](FormSession& s) { s.click("btn_wyb"); });
    kanforms::DriverScope scope(driver);
    int group = 0;
    char name[8];
    std::memset(name, '#', sizeof name);
    // With a buffer size of 6, the name is cut to 5 characters plus the terminator, and bytes 6
    // and 7 keep their '#'. Null first and minus pointers are allowed when the user chooses a
    // name.
    EXPECT_EQ(lymgr(nullptr, table.data(), &group, name, 6, nullptr, nullptr, &settings.block), 1);
    EXPECT_STREQ(name, "pmrly");
    EXPECT_EQ(name[6], '#');
    EXPECT_FALSE(driver.failure()) << *driver.failure();
}

} // namespace
