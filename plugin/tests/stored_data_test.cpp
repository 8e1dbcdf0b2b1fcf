// What the user stored survives the lists, notebook, object show and
// new-object dialogs: a drawing written by ezdxf (tests/stored_data.py)
// with every kind of data they keep, one scripted run of kanhost that makes
// one change or none, and the saved drawing compared with the original,
// field by field, by the same script: exactly the intended change.
#include "test_support.h"
#include "workbook_test_support.h"

#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class StoredData : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kanplug_test::make_temp_dir("kanplug_stored");
        ASSERT_EQ(python("make '" + dir + "/stored.dxf'"), "");
    }
    void TearDown() override
    {
        if (!std::getenv("KANPLUG_KEEP_TEST_DIR"))
            kanplug_test::remove_tree(dir);
    }

    // The script on the drawing, then saved; the differences from the
    // original. `load_first` loads the plug-in from the script instead of
    // the command line.
    std::string differences(const std::string& script, bool load_first = false)
    {
        // Loaded from the script, the plug-in shows its splash there.
        kanplug_test::write_file(dir + "/run.scr", (load_first ? "_ARXLOAD kanplug\nform Tfrm_hi\nclose\n" : "") +
                                                       script + "_SAVEAS wynik.dxf\n");
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" + KANHOST_PROGRAM + "' " +
                          (load_first ? "" : "--load kanplug ") + "--script run.scr stored.dxf >out.txt 2>&1";
        const int st = std::system(cmd.c_str());
        out = kanplug_test::read_file(dir + "/out.txt");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
        return python("compare '" + dir + "/stored.dxf' '" + dir + "/wynik.dxf'");
    }

    std::string python(const std::string& args)
    {
        const std::string cmd = "/usr/bin/python3 tests/stored_data.py " + args + " >'" + dir + "/py.txt' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kanplug_test::read_file(dir + "/py.txt");
        return kanplug_test::read_file(dir + "/py.txt");
    }

    std::string dir;
    std::string out;
};

// The drawing's active list "A" is in force for a drawing opened with the
// plug-in, however the plug-in was loaded: the notebook shows A's entries
// and those of every list only, and its OK with no edit changes nothing
// (the foreign xrecord of A, the ticks, an explicit 90=-1, the text the
// code page cannot hold, an entry of every list, a name at the length
// limit, control characters, B's entries, the comments' order).
TEST_F(StoredData, TheNotebookOfTheActiveListUntouchedChangesNothing)
{
    for (bool load_first : {false, true}) {
        SCOPED_TRACE(load_first ? "_ARXLOAD" : "--load");
        EXPECT_EQ(differences("TIV_NTK\n"
                              "form Tfrm_ntk\n"
                              "expect-cell sg 1 1 \"Zapas\"\n"
                              "expect-cell sg 3 2 \"3\"\n"
                              "expect-cell sg 1 3 \"Wszędzie\"\n"
                              "expect-cell sg 1 5 \"\"\n"
                              "expect-cell sg_comment 1 1 \"Uwaga A\"\n"
                              "click btn_ok\n",
                              load_first),
                  "")
            << out;
    }
}

TEST_F(StoredData, ANotebookEditChangesItsEntryAlone)
{
    EXPECT_EQ(differences("TIV_NTK\n"
                          "form Tfrm_ntk\n"
                          "cell sg 3 1 \"2*3\"\n"
                          "click btn_ok\n"),
              "changed xrecord ntkpmrdct/pmr_ntk_A_1: 2='pmr_ntk_A_1' 3='Zapas' 4='' 300='2*2' 301='4.00' 302='m' "
              "303='A' 90=1 -> 2='pmr_ntk_A_1' 3='Zapas' 4='' 300='2*3' 301='6.00' 302='m' 303='A' 90=1\n")
        << out;
}

// "Zapisz" of the export with nothing changed writes nothing: the ticks,
// the notes' flags, the notebook entries and the options stay as stored.
TEST_F(StoredData, TheExportSavedUntouchedChangesNothing)
{
    EXPECT_EQ(differences("TIV_EXP_ADV\n"
                          "form Texadv2\n"
                          "click btnSave\n"),
              "")
        << out;
}

TEST_F(StoredData, TheObjectShowUntouchedChangesNothing)
{
    EXPECT_EQ(differences("TIV_OBJ_SHOW\n"
                          "form frm_objmgr2\n"
                          "click b_ok\n"),
              "")
        << out;
}

// A renamed wall keeps its description that the code page cannot hold and
// its note with the parameters' flags and the tick word; a parameter
// edited keeps its flags.
TEST_F(StoredData, TheObjectShowWritesWhatWasEditedAlone)
{
    EXPECT_EQ(differences("TIV_OBJ_SHOW\n"
                          "form frm_objmgr2\n"
                          "cell sg 2 2 \"Pokój 2\"\n"
                          "node sg 1\n"
                          "cell sg 4 2 \"2*4\"\n"
                          "click b_ok\n"),
              "changed measurement tiv_rt_pokoj att_nazwa: Pokój -> Pokój 2\n"
              "changed xrecord pmrntkspec/pmr_ntk<tiv_rt_wall>: 91=31 300='tynk' 301='gips' 302='2*3' 303='6.00' "
              "304='m2' 91=5 300='farba' 301='biała' 302='1+1' 303='2.00' 304='m2' 90=0 -> 91=31 300='tynk' "
              "301='gips' 302='2*4' 303='8.00' 304='m2' 91=5 300='farba' 301='biała' 302='1+1' 303='2.00' "
              "304='m2' 90=0\n")
        << out;
}

// Both counts of the merged item take the new name, and their shared note
// goes with them to its new key.
TEST_F(StoredData, ARenamedCountTakesItsSharedNoteAlong)
{
    EXPECT_EQ(differences("TIV_OBJ_SHOW\n"
                          "form frm_objmgr2\n"
                          "expect-cell sg 2 3 \"Klamka\"\n"
                          "cell sg 2 3 \"Zamek\"\n"
                          "click b_ok\n"),
              "changed measurement tiv_rt_klamka0 att_nazwa: Klamka -> Zamek\n"
              "changed measurement tiv_rt_klamka1 att_nazwa: Klamka -> Zamek\n"
              "gone xrecord pmrntkspec/pmr_ntk-Klamka-drzwi-A: 91=3 300='Klamka' 301='' 302='2*2' 303='4.00' "
              "304='szt.'\n"
              "new xrecord pmrntkspec/pmr_ntk-Zamek-drzwi-A: 91=3 300='Klamka' 301='' 302='2*2' 303='4.00' "
              "304='szt.'\n")
        << out;
}

// A new count named as two that share a note: the first run's dialog
// offers the catalogue's parameters, which are merged into the shared note
// (its own parameter and flags kept); the next run offers the shared note.
TEST_F(StoredData, ANewCountMergesItsParametersIntoTheSharedNote)
{
    const std::string found = differences("TIV_DIM_POINT\n50,5\n51,5\n\n"
                                          "form Tpmr_nowe\n"
                                          "set p1 \"Klamka\"\n"
                                          "set p2 \"drzwi\"\n"
                                          "click Button1\n"
                                          "TIV_DIM_POINT\n60,5\n\n"
                                          "form Tpmr_nowe\n"
                                          "expect-cell sg_ntk 1 1 \"Klamka\"\n"
                                          "expect-cell sg_ntk 3 1 \"2*2\"\n"
                                          "click Button1\n");
    // The new measurements' attributes and the units record the measuring
    // commands complete are set apart; what is left is the note.
    std::string rest;
    int attributes = 0;
    for (std::size_t at = 0, end; at < found.size(); at = end + 1) {
        end = found.find('\n', at);
        const std::string line = found.substr(at, end - at);
        if (line.rfind("new measurement tyv_pdm_point", 0) == 0)
            ++attributes;
        else if (line.rfind("changed xrecord pm_jednostka", 0) != 0)
            rest += line + "\n";
    }
    EXPECT_EQ(attributes, 2 * 8 * 2) << found;
    // The catalogue's parameters follow without flags, so they are ticked.
    const std::string note = "changed xrecord pmrntkspec/pmr_ntk-Klamka-drzwi-A: 91=3 300='Klamka' 301='' "
                             "302='2*2' 303='4.00' 304='szt.' -> 91=3 300='Klamka' 301='' 302='2*2' 303='4.00' "
                             "304='szt.' 300='typ elementu' 301='' 302='' 303='' 304=''";
    EXPECT_EQ(rest.rfind("changed entities INSERT: 7 -> 10\n" + note, 0), 0u) << found;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << found;
}

// A count whose name and description together would make a note key too
// long is refused with a word and asked for again, with what was typed; the
// one then accepted keeps its parameters in its note.
TEST_F(StoredData, ACountNamedTooLongWithItsDescriptionIsAskedAgain)
{
    const std::string name(511, 'n'), description(511, 'd');
    const std::string found = differences("TIV_DIM_POINT\n70,5\n\n"
                                          "form Tpmr_nowe\n"
                                          "set p1 \"" + name + "\"\n"
                                          "set p2 \"" + description + "\"\n"
                                          "click Button1\n"
                                          "OK\n"
                                          "form Tpmr_nowe\n"
                                          "expect-text p2 \"" + description + "\"\n"
                                          "set p2 \"krótki\"\n"
                                          "click Button1\n");
    EXPECT_NE(found.find("new xrecord pmrntkspec/pmr_ntk-" + name + "-krótki-A: "), std::string::npos) << found;
    EXPECT_NE(out.find("Nazwa i opis są razem za długie"), std::string::npos) << out;
    EXPECT_EQ(out.find("Nie można dodać notatki"), std::string::npos) << out;
}

// The take-off file's lines but its date, which differs from run to run.
std::vector<std::string> takeoff_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(kanplug_test::read_file(path));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#Data utworzenia", 0) != 0)
            lines.push_back(line);
    return lines;
}

// A take-off file that a script exports anew: an earlier one of that name is
// removed first, since the export asks before it replaces a file.
std::string exported(const std::string& dir, const std::string& file)
{
    std::remove((dir + "/" + file).c_str());
    return "TIV_EXP_ADV\nform Texadv2\nclick b_ex\nfile \"" + file +
           "\"\nmsgbox ok like \"wyeksportowane\"\nclick b_can\n";
}

// Two counts of 400-character names and descriptions share a note of
// 811 characters' key. Every path that renames them or their list, driven
// to a name that would make that key longer than a key can be, refuses
// in words before anything changes: the drawing read back holds what it
// held, and the take-off file written after the refusal is the one written
// before, the shared parameter under the count.
TEST_F(StoredData, ARenameThatWouldMakeASharedKeyTooLongIsRefusedOnEveryPath)
{
    ASSERT_EQ(python("make '" + dir + "/stored.dxf' long"), "");
    const std::string name(400, 'n'), description(400, 'd');
    const std::string longest(511, 'x');
    struct path {
        const char* what;
        std::string script;
        const char* said;
    };
    const path paths[] = {
        {"the lists dialog renaming the list",
         "tiv_lists\nform Tf_lists\nselect l_lst \"A\"\nset t_new \"" + std::string(300, 'L') +
             "\"\nclick b_ed\nOK\nform Tf_lists\nclick b_close\n",
         "Nazwa listy jest za długa"},
        {"the object show renaming the counts",
         "TIV_OBJ_SHOW\nform frm_objmgr2\nexpect-cell sg 2 5 \"" + name + "\"\ncell sg 2 5 \"" + longest +
             "\"\ncell sg 3 5 \"" + longest + "\"\nclick b_ok\nOK\n",
         "Nazwa i opis są razem za długie"},
    };
    for (const path& p : paths) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(differences(exported(dir, "przed.tvx") + p.script + exported(dir, "po.tvx")), "") << out;
        EXPECT_NE(out.find(p.said), std::string::npos) << out;
        EXPECT_EQ(out.find("Nie można dodać notatki"), std::string::npos) << out;
        const std::vector<std::string> before = takeoff_lines(dir + "/przed.tvx");
        const std::vector<std::string> after = takeoff_lines(dir + "/po.tvx");
        EXPECT_EQ(after, before);
        const auto count = std::find_if(after.begin(), after.end(), [&](const std::string& line) {
            return line.rfind("|" + name + "|" + description + "|", 0) == 0;
        });
        ASSERT_NE(count, after.end());
        ASSERT_NE(count + 1, after.end());
        EXPECT_EQ(count[1], "?kotwa||7|7.00|szt\r");
    }
}

// The items of a take-off file in order: each item line (UTF-8, without
// its line end) with the parameter lines that follow it.
struct takeoff_item {
    std::string line;
    std::vector<std::string> parameters;
    bool operator==(const takeoff_item& o) const { return line == o.line && parameters == o.parameters; }
};

std::vector<takeoff_item> takeoff_items(const std::string& path)
{
    std::vector<takeoff_item> items;
    for (std::string line : takeoff_lines(path)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = winport::cp1250_to_utf8(line);
        if (line.rfind("|", 0) == 0)
            items.push_back({line, {}});
        else if (line.rfind("?", 0) == 0 && !items.empty())
            items.back().parameters.push_back(line);
    }
    return items;
}

std::ostream& operator<<(std::ostream& out, const takeoff_item& item)
{
    out << item.line;
    for (const std::string& p : item.parameters)
        out << " / " << p;
    return out;
}

// The items of the file whose line is `line`.
std::vector<takeoff_item> items_named(const std::vector<takeoff_item>& items, const std::string& line)
{
    std::vector<takeoff_item> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [&](const takeoff_item& i) { return i.line == line; });
    return out;
}

// What items_named gives for one item.
std::vector<takeoff_item> one_item(const std::string& line, const std::vector<std::string>& parameters)
{
    return {takeoff_item{line, parameters}};
}

// The catalogue's standard parameters of a count, as the take-off file
// writes them when nothing was given for them.
const std::vector<std::string> kCountStandard = {"?typ elementu||||", "?producent||||", "?sposób montażu||||"};

std::vector<std::string> with_standard(std::vector<std::string> given)
{
    std::vector<std::string> all = kCountStandard;
    all.insert(all.end(), given.begin(), given.end());
    return all;
}

// Counts whose texts hold "-" (stored_data.py "colliding"): each path that
// would give a count the note key of counts of other texts refuses in
// words before anything changes. Across texts ("p"/"q" renamed "a"/"b-c"
// has the key of "a-b"/"c"), across types (a count "LPP-Listwa"/"" has the
// key of the typed length "Listwa"/""), across lists (list C renamed "D"
// gives "x-y"/"A" the key of "x"/"y" in list "A-D", which has no note yet).
// The drawing keeps what it held, and the take-off file written after the
// refusal is the one written before: each count with its own parameter.
TEST_F(StoredData, ANameThatWouldGiveTheNoteKeyOfOtherTextsIsRefusedOnEveryPath)
{
    ASSERT_EQ(python("make '" + dir + "/stored.dxf' colliding"), "");
    const char* shared_key = "miałby ten sam klucz notatki co obiekty";
    struct path {
        const char* what;
        std::string script;
        const char* said;
    };
    const path paths[] = {
        {"the object show across texts",
         "TIV_OBJ_SHOW\nform frm_objmgr2\nexpect-cell sg 2 6 \"p\"\ncell sg 2 6 \"a\"\ncell sg 3 6 \"b-c\"\n"
         "click b_ok\nOK\n",
         shared_key},
        {"the object show across types",
         "TIV_OBJ_SHOW\nform frm_objmgr2\nexpect-cell sg 2 6 \"p\"\ncell sg 2 6 \"LPP-Listwa\"\n"
         "cell sg 3 6 \"\"\nclick b_ok\nOK\n",
         shared_key},
        {"the lists dialog across lists",
         "tiv_lists\nform Tf_lists\nselect l_lst \"C\"\nset t_new \"D\"\nclick b_ed\nOK\nform Tf_lists\n"
         "click b_close\n",
         "Notatki listy pokryłyby się z notatkami innych obiektów: lista nie została zmieniona."},
        {"the new-object dialog across texts, then cancelled",
         "TIV_DIM_POINT\n80,5\n\nform Tpmr_nowe\nset p1 \"a\"\nset p2 \"b-c\"\nclick Button1\nOK\n"
         "form Tpmr_nowe\nclick Button2\n",
         shared_key},
    };
    for (const path& p : paths) {
        SCOPED_TRACE(p.what);
        std::string found = differences(exported(dir, "przed.tvx") + p.script + exported(dir, "po.tvx"));
        // a measuring command completes the units record before it asks
        if (found.rfind("changed xrecord pm_jednostka:", 0) == 0)
            found.erase(0, found.find('\n') + 1);
        EXPECT_EQ(found, "") << out;
        EXPECT_NE(out.find(p.said), std::string::npos) << out;
        const std::vector<takeoff_item> before = takeoff_items(dir + "/przed.tvx");
        EXPECT_EQ(takeoff_items(dir + "/po.tvx"), before);
        EXPECT_EQ(items_named(before, "|a-b|c|1|1|||szt."),
                  one_item("|a-b|c|1|1|||szt.", {"?parX||11|11.00|szt"}));
        EXPECT_EQ(items_named(before, "|p|q|1|1|||szt."), one_item("|p|q|1|1|||szt.", {}));
    }
}

// A count without a note given a parameter in the object show and renamed
// as counts that share a note would write its row over their note: the
// rename is refused in words, the row stays its own, and their note stays.
TEST_F(StoredData, AParameterGivenInARenameNeverReplacesTheNoteOfTheCountsJoined)
{
    ASSERT_EQ(python("make '" + dir + "/stored.dxf' colliding"), "");
    EXPECT_EQ(differences("TIV_OBJ_SHOW\nform frm_objmgr2\nexpect-cell sg 2 6 \"p\"\npick sg 2 6\nclick BitBtn1\n"
                          "cell sg 2 7 \"nowy\"\ncell sg 4 7 \"5\"\ncell sg 2 6 \"Klamka\"\ncell sg 3 6 \"drzwi\"\n"
                          "click b_ok\nOK\n" +
                          exported(dir, "po.tvx")),
              "new xrecord pmrntkspec/pmr_ntk-p-q-A: 300='nowy' 301='' 302='5' 303='5.00' 304=''\n")
        << out;
    EXPECT_NE(out.find("obiekty o tej nazwie i opisie mają już własną notatkę"), std::string::npos) << out;
    const std::vector<takeoff_item> items = takeoff_items(dir + "/po.tvx");
    EXPECT_EQ(items_named(items, "|Klamka|drzwi|1+1|2|||szt."), one_item("|Klamka|drzwi|1+1|2|||szt.", {"?Klamka||||"}));
    EXPECT_EQ(items_named(items, "|p|q|1|1|||szt."), one_item("|p|q|1|1|||szt.", {"?nowy||5|5.00|"}));
}

// A new count whose key other counts' texts already give is refused and
// asked for again with what was typed; named apart, it is stored with the
// parameters of its own name (the catalogue's), and the count whose key it
// was offered keeps its own alone.
TEST_F(StoredData, ANewCountGivenTheKeyOfOtherTextsIsAskedAgain)
{
    ASSERT_EQ(python("make '" + dir + "/stored.dxf' colliding"), "");
    const struct {
        const char* name;
        const char* refused;
        const char* accepted;
    } cases[] = {
        {"a", "b-c", "bc"},         // the key of "a-b"/"c"
        {"LPP-Listwa", "", "nowa"}, // the key of the typed length "Listwa"/""
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        differences("TIV_DIM_POINT\n80,5\n\nform Tpmr_nowe\nset p1 \"" + std::string(c.name) + "\"\nset p2 \"" +
                    c.refused + "\"\nclick Button1\nOK\nform Tpmr_nowe\nexpect-text p2 \"" + c.refused +
                    "\"\nset p2 \"" + c.accepted + "\"\nclick Button1\n" + exported(dir, "po.tvx"));
        EXPECT_NE(out.find("miałby ten sam klucz notatki co obiekty"), std::string::npos) << out;
        const std::vector<takeoff_item> items = takeoff_items(dir + "/po.tvx");
        const std::string made = "|" + std::string(c.name) + "|" + c.accepted + "|1|1|||szt.";
        EXPECT_EQ(items_named(items, made), one_item(made, kCountStandard));
        EXPECT_EQ(items_named(items, "|a-b|c|1|1|||szt."),
                  one_item("|a-b|c|1|1|||szt.", {"?parX||11|11.00|szt"}));
        EXPECT_EQ(items_named(items, "|Listwa||2.50+2.50|5.00|||m"),
                  one_item("|Listwa||2.50+2.50|5.00|||m", {"?kotwa||||"}));
    }
}

// The new-object dialog offers the fields' last texts and the parameters
// of that name; a count confirmed under another name is stored with that
// name's parameters (the shared note when there is one, else the
// catalogue's), never the offered name's, and a row typed in the grid
// stays its own.
TEST_F(StoredData, ACountNamedOtherwiseThanOfferedTakesItsOwnNamesParameters)
{
    differences("TIV_DIM_POINT\n80,5\n\nform Tpmr_nowe\nset p1 \"Okucie\"\nset p2 \"x\"\n"
                "cell sg_ntk 1 4 \"zawias\"\ncell sg_ntk 3 4 \"3*2\"\nclick Button1\n"
                // offered Okucie with its note, confirmed Kratka, grid untouched
                "TIV_DIM_POINT\n82,5\n\nform Tpmr_nowe\nexpect-cell sg_ntk 1 4 \"zawias\"\n"
                "set p1 \"Kratka\"\nset p2 \"wentylacyjna\"\nclick Button1\n"
                // offered Kratka, confirmed Okucie: its shared note
                "TIV_DIM_POINT\n84,5\n\nform Tpmr_nowe\nset p1 \"Okucie\"\nset p2 \"x\"\nclick Button1\n"
                // offered Okucie, confirmed Krata with a row typed
                "TIV_DIM_POINT\n86,5\n\nform Tpmr_nowe\nset p1 \"Krata\"\n"
                "cell sg_ntk 1 5 \"siatka\"\ncell sg_ntk 3 5 \"2\"\nclick Button1\n"
                // offered Krata, confirmed Klamka/drzwi, whose twins share a note
                "TIV_DIM_POINT\n88,5\n\nform Tpmr_nowe\nset p1 \"Klamka\"\nset p2 \"drzwi\"\nclick Button1\n" +
                exported(dir, "po.tvx"));
    const std::vector<takeoff_item> items = takeoff_items(dir + "/po.tvx");
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"|Okucie|x|1+1|2|||szt.", with_standard({"?zawias||3*2|6.00|"})},
        {"|Kratka|wentylacyjna|1|1|||szt.", kCountStandard},
        {"|Krata|x|1|1|||szt.", with_standard({"?siatka||2|2.00|"})},
        {"|Klamka|drzwi|1+1+1|3|||szt.", {"?Klamka||||", "?typ elementu||||", "?producent||||",
                                           "?sposób montażu||||"}},
    };
    for (const auto& e : expected)
        EXPECT_EQ(items_named(items, e.first), one_item(e.first, e.second)) << out;
}

// Counts another program named with characters code page 1250 cannot
// hold: the three "Rura 😀" make one item with their shared parameter
// once, "Rura 🙂" its own, in the take-off file and the workbook alike,
// and both names are told, since the file writes both as "Rura ?".
TEST_F(StoredData, CountsNamedOutsideTheCodePageAreMergedByTheirOwnNames)
{
    ASSERT_EQ(python("make '" + dir + "/stored.dxf' unwritable"), "");
    EXPECT_EQ(differences("TIV_EXP_ADV\nOK\nform Texadv2\nclick b_ex\nfile \"rury.tvx\"\n"
                          "msgbox ok like \"wyeksportowane\"\nclick b_ex\nfile \"rury.xls\"\n"
                          "msgbox ok like \"wyeksportowane\"\nclick b_can\n"),
              "")
        << out;
    EXPECT_NE(out.find("nie można zapisać w pliku obmiaru (strona kodowa 1250): znaki spoza niej zapisano jako "
                       "\"?\".\nRura 😀\nRura 🙂\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(items_named(takeoff_items(dir + "/rury.tvx"), "|Rura ?|x|1+1+1|3|||szt.").size(), 1u);
    const std::vector<takeoff_item> rury = [&] {
        std::vector<takeoff_item> r;
        for (const takeoff_item& i : takeoff_items(dir + "/rury.tvx"))
            if (i.line.rfind("|Rura ?|", 0) == 0)
                r.push_back(i);
        return r;
    }();
    EXPECT_EQ(rury, (std::vector<takeoff_item>{{"|Rura ?|x|1+1+1|3|||szt.", {"?zawias||3*2|6.00|szt"}},
                                               {"|Rura ?|x|1|1|||szt.", {}}}));
    // The workbook: one row of each, one parameter. (Two names that the
    // code page writes alike are written so there too.)
    const std::string cells = kanplug_test::xlrd_cells(dir + "/rury.xls");
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = cells.find(text); at != std::string::npos; at = cells.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\t1\tT\tRura "), 2u) << cells;
    EXPECT_EQ(count("\t1\tT\tzawias\n"), 1u) << cells;
}

// Blocks another program put on a measurement layer, of type "XYZ" and
// values "abc", "nan", "1e400" and "-1e400", have no quantity either file
// could state: each is named and left out of both files, which then hold
// the same items, and the drawing keeps them as they were.
TEST_F(StoredData, ForeignBlocksWhoseValueIsNoFiniteNumberAreLeftOutOfBothFiles)
{
    ASSERT_EQ(python("make '" + dir + "/stored.dxf' foreign"), "");
    EXPECT_EQ(differences("TIV_EXP_ADV\nOK\nform Texadv2\nclick b_ex\nfile \"obce.tvx\"\n"
                          "msgbox ok like \"wyeksportowane\"\nclick b_ex\nfile \"obce.xls\"\n"
                          "msgbox ok like \"wyeksportowane\"\nclick b_can\n"),
              "")
        << out;
    const char* const foreign[][2] = {{"Obcy", "abc"}, {"F_nan", "nan"}, {"F_inf", "1e400"}, {"F_minus_inf", "-1e400"}};
    EXPECT_NE(out.find("pominięto w eksporcie:\n"), std::string::npos) << out;
    for (const auto& f : foreign)
        EXPECT_NE(out.find("\n" + std::string(f[0]) + " (" + f[1] + ")"), std::string::npos) << f[0] << out;
    std::vector<std::string> in_takeoff, in_workbook;
    for (const std::string& line : takeoff_lines(dir + "/obce.tvx"))
        if (line.rfind("|", 0) == 0 || line.rfind("?", 0) == 0)
            in_takeoff.push_back(winport::cp1250_to_utf8(line.substr(1, line.find('|', 1) - 1)));
    // The workbook's items and parameters: the names of column 1 below the
    // header row.
    std::istringstream cells(kanplug_test::xlrd_cells(dir + "/obce.xls"));
    for (std::string line; std::getline(cells, line);) {
        std::istringstream fields(line);
        std::string row, column, kind, text;
        std::getline(fields, row, '\t');
        std::getline(fields, column, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, text);
        if (column == "1" && kind == "T" && row != "2")
            in_workbook.push_back(text);
        if (kind == "N")
            EXPECT_TRUE(std::isfinite(std::strtod(text.c_str(), nullptr))) << line;
    }
    for (const auto& f : foreign) {
        EXPECT_EQ(std::count(in_takeoff.begin(), in_takeoff.end(), f[0]), 0) << f[0];
        EXPECT_EQ(std::count(in_workbook.begin(), in_workbook.end(), f[0]), 0) << f[0];
    }
    EXPECT_FALSE(in_takeoff.empty());
    EXPECT_EQ(in_workbook, in_takeoff);
}

// "$wsp" states the multiplier the values were computed with: a hand-made
// one the units record refuses (negative, zero, beyond what any quantity
// can state) is replaced by 1, said once however often the record is read,
// and the room of 2 x 2 is exported as 4; one it takes scales the room.
TEST_F(StoredData, TheTakeOffFileStatesTheMultiplierItsValuesWereComputedWith)
{
    const struct {
        const char* stored;
        const char* wsp;
        bool refused;
    } cases[] = {
        {"-0.001", "$wsp=1.0000000000\r", true},
        {"0", "$wsp=1.0000000000\r", true},
        {"1e308", "$wsp=1.0000000000\r", true},
        {"2.5", "$wsp=2.5000000000\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(python("make '" + dir + "/stored.dxf' multiplier=" + c.stored), "");
        EXPECT_EQ(differences(exported(dir, "wsp.tvx") + exported(dir, "wsp2.tvx")), "") << out;
        const std::vector<std::string> lines = takeoff_lines(dir + "/wsp.tvx");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.wsp), lines.end());
        for (const std::string& line : lines)
            if (line.rfind("$wsp=", 0) == 0)
                EXPECT_LE(line.size(), 30u) << line;
        const auto room = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return winport::cp1250_to_utf8(l).rfind("|Pokój|", 0) == 0;
        });
        ASSERT_NE(room, lines.end());
        // The room's value field: 4 at 1, 4 x 2.5 squared at 2.5.
        const std::string room_line = winport::cp1250_to_utf8(*room);
        std::vector<std::string> fields;
        for (std::size_t at = 0, bar; (bar = room_line.find('|', at)) != std::string::npos; at = bar + 1)
            fields.push_back(room_line.substr(at, bar - at));
        ASSERT_GE(fields.size(), 5u) << room_line;
        EXPECT_EQ(fields[4], c.refused ? "4.00" : "25.00") << room_line;
        const std::string said = "Zapis jednostek rysunku: wartość ";
        const std::size_t first = out.find(said);
        EXPECT_EQ(first != std::string::npos, c.refused) << out;
        if (first != std::string::npos) {
            EXPECT_EQ(out.find(said, first + 1), std::string::npos) << out;
            EXPECT_NE(out.find("(kod 40) jest nieprawidłowa; przyjęto 1."), std::string::npos) << out;
        }
    }
}

// Choosing list B changes the active list alone; the dialog offered the
// drawing's active list when it opened.
TEST_F(StoredData, ChoosingAListChangesTheActiveListAlone)
{
    EXPECT_EQ(differences("tiv_lists\n"
                          "form Tf_lists\n"
                          "select l_lst \"B\"\n"
                          "click b_wyb\n"),
              "changed xrecord pm_jednostka: 300='m' 40=1.0 90=2 302='Standard' 301='A' 301='B' 303='A' -> "
              "300='m' 40=1.0 90=2 302='Standard' 301='A' 301='B' 303='B'\n")
        << out;
}

} // namespace
