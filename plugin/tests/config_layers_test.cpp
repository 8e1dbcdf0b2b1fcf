// The configuration command and the measurement-layer manager in the kanhost
// program with the real dialog library, the dialogs answered by script
// lines: a drawing with measurements (made here in the test's own host) is
// configured, cancelled, and has its layer pairs created, renamed and
// deleted; the saved drawing is read back by the host and audited by ezdxf.
#include "model/blocks.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "drawing_fixture.h"
#include "managers/layer_manager.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

using namespace kanplug;

namespace {

// Exercises the configuration command and the layer manager end to end by driving a separate host
// process with a script. Each test builds a drawing in this process's working database, mostly
// through measurement(), and writes it with save_fixture() as plan.dxf in a temporary folder.
// run() then starts the host on that file with a script that always ends by saving wynik.dxf,
// capturing its exit status and output. The results are read back through ezdxf_view(), which
// audits the file, and through open_result(), after which displayed(), has_note() and direct
// entity walks inspect the reopened drawing. Calls must keep that order: measurements,
// save_fixture, run, then the readers.
struct Outcome {
    int status = -1;
    std::string out, err;
};

class ConfigLayers : public ::testing::Test {
protected:
    // The temporary folder is made first because run(), the settings file and all outputs live
    // there; a fatal failure while starting the plugin ends SetUp and the test body is skipped.
    void SetUp() override
    {
        dir = kanplug_test::make_temp_dir("kanplug_cfglyr");
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_FAKE_DIALOGS, true));
        kanplug_test::start_measuring();
        // A fresh working document, which measurement() and save_fixture() then fill and write.
        kanhost::new_document();
    }
    // Undoes SetUp in reverse order, so the dialog library is unbound before the folder holding
    // its files is removed.
    void TearDown() override
    {
        kanplug_test::end_measuring();
        unbind_dialog_library();
        kanplug_test::remove_tree(dir);
    }

    // One linear measurement of the formula on the layer of list `list`
    // (mode 0), with a note entry under its key; the block's name.
    std::wstring measurement(const std::wstring& list, const std::wstring& formula)
    {
        // Mode 0 takes the first prefix; the expectations below show these pairs as
        // pmrlyrpl.<list> and pmrlyrml.<list>.
        const std::wstring layer = measurement_layer_prefixes[0] + list;
        // This colour later reads back as rgb=80FF00 on the mode-0 layer.
        add_layer(layer, 0x80FF00);
        // The partner layer of the other prefix is made too, so every list has its full pair, here
        // with rgb=FF4000.
        add_layer(measurement_layer_prefixes[1] + list, 0xFF4000);
        // A unique block name lets two measurements on the same list coexist without a name clash.
        std::wstring block = unique_block_name(L"tiv_lin_" + list);
        // The two points are 2.5 apart, which matches the stored value 2.5000000000.
        ads_point pts[2] = {{0, 0, 0}, {2.5, 0, 0}};
        begin_measurement_block(block, pts[0], layer);
        EXPECT_EQ(add_outline_polyline(pts, 2, false, layer.c_str()), RTNORM);
        measurement_texts t;
        t.name = L"Ściana";
        t.description = list;
        t.formula = formula;
        t.value = L"2.5000000000";
        t.type_code = L"L";
        ads_name ref;
        // ref receives the entity written for the measurement; its handle is used below to form
        // the note key.
        EXPECT_EQ(write_measurement(pts[0], pts[1], t, ref), RTNORM);
        resbuf* rec = acdbEntGet(ref);
        // The key is the fixed prefix followed by the entity's handle (group 5), so each
        // measurement has its own note key; the code assumes the handle is present.
        std::wstring key = std::wstring(L"pmr_ntk") + find_dxf_group(rec, 5)->resval.rstring;
        acutRelRb(rec);
        ads_name nod, dict, note;
        EXPECT_EQ(acdbNamedObjDict(nod), RTNORM);
        // The notes dictionary is made on the first call and reused on later ones, so all
        // measurements' notes share one dictionary.
        resbuf* found = acdbDictSearch(nod, L"pmrntkspec", 0);
        if (!found) {
            resbuf* d = acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 281, 0, 0);
            EXPECT_EQ(acdbEntMakeX(d, dict), RTNORM);
            acutRelRb(d);
            EXPECT_EQ(acdbDictAdd(nod, L"pmrntkspec", dict), RTNORM);
        } else {
            // Group -1 of the found entry is the entity name of the existing dictionary.
            ads_name_set(find_dxf_group(found, -1)->resval.rlname, dict);
            acutRelRb(found);
        }
        // The note contents are fixed; the tests only check whether an entry exists under its key.
        resbuf* data = acutBuildList(91, 0, 300, L"tynk", 301, L"", 302, L"2", 303, L"2", 304, L"m2", 0);
        EXPECT_EQ(create_xrecord(data, note), RTNORM);
        acutRelRb(data);
        EXPECT_EQ(acdbDictAdd(dict, key.c_str(), note), RTNORM);
        // Keys are kept in creation order, so keys[0] belongs to the first measurement() call of a
        // test.
        keys.push_back(key);
        return block;
    }
    void save_fixture()
    {
        // plan.dxf is the file run() hands to the host, so this must come after all drawing
        // changes and before run().
        ASSERT_TRUE(kanhost::save_dxf(*kanhost::working_database(), dir + "/plan.dxf"))
            << winport::wide_to_utf8(kanhost::last_error());
    }

    Outcome run(const std::string& script)
    {
        // The appended save writes wynik.dxf beside the script, which ezdxf_view() and
        // open_result() read afterwards.
        kanplug_test::write_file(dir + "/run.scr", script + "_SAVEAS wynik.dxf\n");
        Outcome r;
        // The cd makes run.scr, plan.dxf and wynik.dxf resolve inside the test folder, and
        // XDG_CONFIG_HOME places the settings file under dir/config, where the tests read it.
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" KANHOST_PROGRAM
                          "' --load kanplug --script run.scr plan.dxf >out.txt 2>err.txt";
        int st = std::system(cmd.c_str());
        // A host killed by a signal gives -1, so the callers' check for status 0 fails and prints
        // the captured output.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = kanplug_test::read_file(dir + "/out.txt");
        r.err = kanplug_test::read_file(dir + "/err.txt");
        return r;
    }

    // The saved drawing as ezdxf reads it.
    std::string ezdxf_view()
    {
        std::string out = dir + "/ezdxf.txt";
        // The checker script path is relative, so it resolves against the test process's working
        // directory; stderr is merged so failures show the checker's own message.
        std::string cmd = "/usr/bin/python3 tests/check_measurement.py '" + dir + "/wynik.dxf' >'" + out + "' 2>&1";
        // A nonzero exit of the checker is reported but not fatal, and the output is returned
        // either way.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kanplug_test::read_file(out);
        return kanplug_test::read_file(out);
    }

    // The saved drawing opened in this host.
    void open_result()
    {
        std::wstring error;
        // A fatal assertion here only leaves this helper; the calling test goes on with its next
        // statement.
        ASSERT_NE(kanhost::open_document(dir + "/wynik.dxf", &error), nullptr) << winport::wide_to_utf8(error);
    }

    // The displayed values of the drawing's measurements, by their
    // description.
    std::map<std::wstring, std::wstring> displayed()
    {
        // Walks every entity in drawing order, remembering the last description and
        // displayed-value attribute seen. At each SEQEND it stores the pair, so one entry is made
        // per block reference. A repeated description overwrites the earlier value.
        std::map<std::wstring, std::wstring> shown;
        ads_name e = {0, 0}, next;
        std::wstring description, value;
        // The first call passes no entity to get the first one; later calls step on from e, and
        // the loop ends when no entity follows.
        for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
            ads_name_set(next, e);
            resbuf* d = acdbEntGet(e);
            const resbuf* tag = find_dxf_group(d, 2);
            const resbuf* text = find_dxf_group(d, 1);
            std::wstring t = tag && tag->resval.rstring ? tag->resval.rstring : L"";
            if (t == L"att_opis")
                description = text->resval.rstring;
            if (t == L"att_wartosc_wysw")
                value = text->resval.rstring;
            if (std::wstring(find_dxf_group(d, 0)->resval.rstring) == L"SEQEND")
                shown[description] = value;
            acutRelRb(d);
        }
        return shown;
    }

    // False when the notes dictionary does not exist yet, or when it has no entry under the key.
    bool has_note(const std::wstring& key)
    {
        ads_name nod, dict;
        acdbNamedObjDict(nod);
        resbuf* found = acdbDictSearch(nod, L"pmrntkspec", 0);
        if (!found)
            return false;
        ads_name_set(find_dxf_group(found, -1)->resval.rlname, dict);
        acutRelRb(found);
        resbuf* entry = acdbDictSearch(dict, key.c_str(), 0);
        acutRelRb(entry);
        // Only whether the search found something is used, not the entry itself.
        return entry != nullptr;
    }

    std::string dir;
    std::vector<std::wstring> keys;
};

// Substring test used on the host's output, the ezdxf report and the settings file.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(ConfigLayers, ScalingSegmentPickedAndConfirmedRecomputesEveryDisplayedValue)
{
    // A holds a single number; B has an unmarked 1.0 and a 3.0 marked with @.
    measurement(L"A", L"(2.5000000000)");
    measurement(L"B", L"(1.0000000000)+(@3.0000000000)");
    save_fixture();
    // The pick from 0,0 to 2.5,0 fills lbl_len with 2,50000 (decimal comma); a real length of 5
    // and a precision of 4 are then confirmed.
    Outcome r = run("TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "select PageControl1 1\n"
                    "click Button1\n"
                    "0,0\n"
                    "2.5,0\n"
                    "form Tfrm_config\n"
                    "expect-text lbl_len \"2,50000\"\n"
                    "set txt_len \"5\"\n"
                    "set txt_dokld \"4\"\n"
                    "click btn_ok\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    open_result();
    units_record units;
    read_units_record(units);
    EXPECT_DOUBLE_EQ(units.drawing_length, 2.5);
    EXPECT_DOUBLE_EQ(units.real_length, 5);
    // Multiplier 5 / 2.5 = 2.
    EXPECT_DOUBLE_EQ(units.multiplier, 2);
    // Unmarked numbers take the new multiplier; a marked one stays.
    auto shown = displayed();
    // A: 2.5 × 2 = 5.000.
    EXPECT_EQ(shown[L"A"], L"5.000");
    // B: the unmarked 1.0 becomes 2.0 and the marked 3.0 is kept, giving 2.0 + 3.0 = 5.000.
    EXPECT_EQ(shown[L"B"], L"5.000");
    std::string ini = kanplug_test::read_file(dir + "/config/Kantemor/Kantemor.ini");
    // The precision entered in txt_dokld is written to the settings file under this key.
    EXPECT_TRUE(contains(ini, "dokladnosc=4")) << ini;
    EXPECT_TRUE(contains(ezdxf_view(), "audit errors=0 fixes=0"));
}

TEST_F(ConfigLayers, CancelledConfigurationChangesNothingAlsoAfterAReopeningPick)
{
    // With the default multiplier 1, A displays 2.500, which the end of the test checks again.
    measurement(L"A", L"(2.5000000000)");
    save_fixture();
    // Changes, a pick that reopens the dialog, then Anuluj; the second run
    // must open with the settings of before and confirm them unchanged.
    Outcome r = run("TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "set txt_dodatni_l \"inna\"\n"
                    "select PageControl1 1\n"
                    "set txt_dokld \"7\"\n"
                    "set txt_len \"9\"\n"
                    "click Button1\n"
                    "0,0\n"
                    "4,0\n"
                    "form Tfrm_config\n"
                    "click btn_anuluj\n"
                    "TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "expect-text txt_dodatni_l \"vivovuvev_liniowy\"\n"
                    "select PageControl1 1\n"
                    "expect-text txt_dokld \"2\"\n"
                    "expect-text txt_len \"1\"\n"
                    "expect-text lbl_len \"1\"\n"
                    "click btn_anuluj\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    open_result();
    units_record units;
    read_units_record(units);
    EXPECT_DOUBLE_EQ(units.multiplier, 1);
    EXPECT_DOUBLE_EQ(units.drawing_length, 1);
    // Still 2.5 × 1: no change reached the measurements.
    EXPECT_EQ(displayed()[L"A"], L"2.500");
    // Nothing was confirmed: no settings were written.
    EXPECT_FALSE(contains(kanplug_test::read_file(dir + "/config/Kantemor/Kantemor.ini"), "dokladnosc"));
}

TEST_F(ConfigLayers, LayerPairCreatedRenamedAndDeletedWithItsMeasurements)
{
    // gone sits on the list that is deleted below, and kept on list B, which is renamed to C.
    const std::wstring gone = measurement(L"vivovuvev_liniowy", L"(2.5000000000)");
    const std::wstring kept = measurement(L"B", L"(1.0000000000)");
    save_fixture();
    // Creates Piętro 1, renames it to Piętro 2, cancels a rename of B to X, renames B to C with B
    // still selected, and deletes vivovuvev_liniowy, answering yes to the confirmation.
    Outcome r = run("TIV_LYRS\n"
                    "form Tfrm_lymgr\n"
                    "click btn_new\n"
                    "form Tfrm_newl\n"
                    "set txt_n \"Piętro 1\"\n"
                    "click btn_ok\n"
                    // reopened after the pair was made
                    "form Tfrm_lymgr\n"
                    "select lst_names \"Piętro 1\"\n"
                    "click btn_ed\n"
                    "form Tfrm_newl\n"
                    "set txt_n \"Piętro 2\"\n"
                    "click btn_ok\n"
                    "form Tfrm_lymgr\n"
                    // a rename cancelled: nothing changes, nothing is said
                    "select lst_names \"B\"\n"
                    "click btn_ed\n"
                    "form Tfrm_newl\n"
                    "set txt_n \"X\"\n"
                    "click btn_an\n"
                    // the layer with a measurement renamed: it goes along
                    "click btn_ed\n"
                    "form Tfrm_newl\n"
                    "set txt_n \"C\"\n"
                    "click btn_ok\n"
                    "form Tfrm_lymgr\n"
                    "select lst_names \"vivovuvev_liniowy\"\n"
                    "click btn_us\n"
                    "msgbox yes\n"
                    "form Tfrm_lymgr\n"
                    "click btn_zamk\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // None of these steps prints a message from the plugin.
    EXPECT_FALSE(contains(r.out, "[Kantemor]")) << r.out;

    std::string view = ezdxf_view();
    EXPECT_TRUE(contains(view, "audit errors=0 fixes=0")) << view;
    // Both Piętro 2 layers exist; the renamed C pair keeps the colours that measurement() gave to
    // B, and the kept measurement's block reference now lies on pmrlyrpl.C.
    const char* present[] = {"layer pmrlyrpl.Piętro 2 rgb=", "layer pmrlyrml.Piętro 2 rgb=",
                             "layer pmrlyrpl.C rgb=80FF00", "layer pmrlyrml.C rgb=FF4000",
                             "layer=pmrlyrpl.C attribs=8"};
    for (const char* p : present)
        EXPECT_TRUE(contains(view, p)) << p << "\n" << view;
    // The intermediate name, the deleted pair, the old name B and the cancelled X all leave no
    // trace.
    const char* absent[] = {"Piętro 1", "vivovuvev_liniowy", "pmrlyrpl.B", "layer=pmrlyrpl.B", "X rgb"};
    for (const char* a : absent)
        EXPECT_FALSE(contains(view, a)) << a << "\n" << view;
    // The measurement on the deleted layer is removed together with its block.
    EXPECT_FALSE(contains(view, "block " + winport::wide_to_utf8(gone))) << view;
    EXPECT_TRUE(contains(view, "block " + winport::wide_to_utf8(kept))) << view;

    open_result();
    // keys[0] is the deleted measurement's note, which goes with it; keys[1] belongs to the kept
    // one.
    EXPECT_FALSE(has_note(keys[0]));
    EXPECT_TRUE(has_note(keys[1]));
}

TEST_F(ConfigLayers, LayerColourIndexFromTrueColourOrGroup62)
{
    // Palette entry 5 is set so that a true colour equal to it maps back to index 5.
    palette()[5] = 0x123456;
    struct Case {
        int group62;
        long long rgb;  // negative: no true colour
        int expected;   // -1: none
    };
    // Worked through: a true colour equal to entry 5 gives 5 whatever the sign of 62; without one,
    // |−30| gives 30 and 7 gives 7; 0 stays 0, and 300 gives no index.
    const Case cases[] = {
        {7, 0x123456, 5},  // the palette entry of the true colour
        {-7, 0x123456, 5},
        {7, -1, 7},
        {-30, -1, 30},     // a layer that is off keeps its colour
        {0, -1, 0},
        {300, -1, -1},
    };
    for (const Case& c : cases) {
        // Group 420 is added only when the case has a true colour.
        resbuf* rec = c.rgb < 0 ? acutBuildList(2, L"x", 62, c.group62, 0)
                                : acutBuildList(2, L"x", 62, c.group62, 420, static_cast<int>(c.rgb), 0);
        std::optional<int> got = layer_palette_index(rec);
        // value_or(-1) lets "no index" compare with the expected −1.
        EXPECT_EQ(got.value_or(-1), c.expected) << c.group62;
        acutRelRb(rec);
    }
}

TEST_F(ConfigLayers, MeasuringWithoutTextStyleRunsTheConfigurationBeforeItsBlock)
{
    // With no units record and no text style known, the measuring command first opens the
    // configuration.
    save_fixture();  // a drawing without units record: no text style is known
    // The first "ok" answers the notice; the configuration sets a real length of 2; then a segment
    // of length 3 is measured and described as A.
    Outcome r = run("TIV_DIM_LINE_P\n"
                    "ok\n"
                    "form Tfrm_config\n"
                    "select PageControl1 1\n"
                    "set txt_len \"2\"\n"
                    "click btn_ok\n"
                    "0,0\n"
                    "3,0\n"
                    "\n"
                    "form Tpmr_nowe\n"
                    "set p1 \"Ściana\"\n"
                    "set p2 \"A\"\n"
                    "click Button1\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The notice asking for a style is printed before the dialog opens.
    EXPECT_TRUE(contains(r.out, "[Kantemor] Wybierz styl")) << r.out;
    std::string view = ezdxf_view();
    EXPECT_TRUE(contains(view, "audit errors=0 fixes=0")) << view;
    open_result();
    units_record units;
    read_units_record(units);
    // The entered real length of 2, divided by the default drawing length of 1, gives multiplier
    // 2.
    EXPECT_DOUBLE_EQ(units.multiplier, 2);
    // The measurement made after the configuration takes its multiplier.
    EXPECT_EQ(displayed()[L"A"], L"6.000");
}

// Default list names in the settings file that the configuration dialog
// would refuse as layer names are not taken either: each is replaced by its
// built-in default with a word naming the file and the key, so that the
// layers made from them are layers other programs read.
TEST_F(ConfigLayers, HostileListNamesOfTheSettingsFileGiveTheDefaultsWithAWord)
{
    save_fixture();
    const std::string ini = dir + "/config/Kantemor/Kantemor.ini";
    mkdir((dir + "/config").c_str(), 0755);
    mkdir((dir + "/config/Kantemor").c_str(), 0755);
    // Two of the list names are not valid layer names; nazwa_plus_3 is a valid one.
    kanplug_test::write_file(ini, "[VIVOVUVEV]\nnazwa_plus=a|b\nnazwa_plus_l=../../etc\nnazwa_plus_3=Kubatury\n");
    // The configuration dialog shows the built-in defaults for the two rejected keys and the
    // file's value for the third.
    Outcome r = run("OK\n"
                    "OK\n"
                    "TIV_DIM_LINE_P\n"
                    "ok\n"
                    "form Tfrm_config\n"
                    "expect-text txt_dodatni \"vivovuvev\"\n"
                    "expect-text txt_dodatni_l \"vivovuvev_liniowy\"\n"
                    "expect-text txt_obj \"Kubatury\"\n"
                    "click btn_ok\n"
                    "0,0\n"
                    "3,0\n"
                    "\n"
                    "form Tpmr_nowe\n"
                    "set p1 \"Ściana\"\n"
                    "click Button1\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // One warning per rejected key, naming the file and the key.
    for (const std::string key : {"nazwa_plus", "nazwa_plus_l"})
        EXPECT_TRUE(contains(r.out, "[Kantemor] Plik ustawień " + ini + ": klucz " + key +
                                        " nie jest prawidłową nazwą warstwy"))
            << key << r.out;
    // A valid name draws no warning.
    EXPECT_FALSE(contains(r.out, "nazwa_plus_3 nie jest")) << r.out;
    const std::string view = ezdxf_view();
    EXPECT_TRUE(contains(view, "audit errors=0 fixes=0")) << view;
    EXPECT_TRUE(contains(view, "layer pmrlyrpl.vivovuvev_liniowy ")) << view;
    EXPECT_TRUE(contains(view, "layer pmrlyrml.vivovuvev_liniowy ")) << view;
    // The rejected value never reaches any layer or other part of the saved drawing.
    EXPECT_FALSE(contains(view, "etc")) << view;
    // Confirmed, the settings file holds the names in force.
    const std::string saved = kanplug_test::read_file(ini);
    // Confirming the dialog rewrites the file with the names in force: the default replaces the
    // rejected value, and the valid one is kept.
    EXPECT_TRUE(contains(saved, "nazwa_plus_l=vivovuvev_liniowy")) << saved;
    EXPECT_TRUE(contains(saved, "nazwa_plus_3=Kubatury")) << saved;
}

// A settings file that cannot be written (its folder's place is taken by a
// file, which stops root too) is told once, with the file and the system's
// reason, when the configuration is confirmed; the session goes on. The
// dialog library, which cannot keep the dialog's layout there either, says
// so once too, and not again when the dialog closes the second time.
TEST_F(ConfigLayers, ASettingsFileThatCannotBeWrittenIsToldOnceWithItsReason)
{
    save_fixture();
    mkdir((dir + "/config").c_str(), 0755);
    // A plain file where the settings folder belongs makes every write under it fail with ENOTDIR.
    kanplug_test::write_file(dir + "/config/Kantemor", "not a folder\n");
    const std::string ini = dir + "/config/Kantemor/Kantemor.ini";
    // The message box is answered once; the second TIV_CONFIG shows that the changed name stays in
    // force for the session even though it could not be saved.
    Outcome r = run("TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "set txt_dodatni_l \"nowa\"\n"
                    "click btn_ok\n"
                    "msgbox ok like \"Nie można zapisać ustawień w pliku\"\n"
                    "OK\n"
                    "TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "expect-text txt_dodatni_l \"nowa\"\n"
                    "click btn_anuluj\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The system's reason in the host's language (the suite runs under a
    // Polish locale too): between the brackets, and not empty.
    const std::string said = "[Kantemor] Nie można zapisać ustawień w pliku " + ini + " (";
    const std::size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The first and last occurrences coincide, so the message is printed exactly once.
    EXPECT_EQ(at, r.out.rfind(said)) << r.out;
    const std::size_t close = r.out.find("). Zmienione ustawienia", at);
    ASSERT_NE(close, std::string::npos) << r.out;
    // The reason between " (" and "). Zmienione ustawienia" is not empty.
    EXPECT_GT(close, at + said.size()) << r.out;
    const std::string reason = r.out.substr(at + said.size(), close - at - said.size());
    // The reason is the C library's text for ENOTDIR, or its Polish wording under a Polish locale.
    EXPECT_TRUE(reason == std::strerror(ENOTDIR) || reason == "Nie jest katalogiem") << reason;
}

TEST_F(ConfigLayers, SeveralLayersOfTheModeAreChosenInTheManagerOrTheCommandStops)
{
    measurement(L"A", L"(1.0000000000)");
    measurement(L"B", L"(1.0000000000)");
    units_record units;
    read_units_record(units);
    // Writing the units record back keeps a known text style, so the measuring command does not
    // open the configuration.
    ASSERT_EQ(write_units_record(units), 0);  // keeps the text style
    save_fixture();
    // With two mode-0 layers, A and B, the command opens the manager to choose one; closing the
    // manager without a choice ends the command.
    Outcome closed = run("TIV_DIM_LINE_P\n"
                         "form Tfrm_lymgr\n"
                         "click btn_zamk\n");
    // The command stopped: the next line is the host's again (as a point it
    // would fail the script).
    ASSERT_EQ(closed.status, 0) << closed.out << closed.err;
    // The measurement form was never reached.
    EXPECT_FALSE(contains(closed.out, "Tpmr_nowe")) << closed.out;

    // B is chosen once; the second TIV_DIM_LINE_P goes straight to its points, so the choice is
    // kept for the next command of that mode.
    Outcome r = run("TIV_DIM_LINE_P\n"
                    "form Tfrm_lymgr\n"
                    "select lst_names \"B\"\n"
                    "click btn_wyb\n"
                    "0,0\n"
                    "3,0\n"
                    "\n"
                    "form Tpmr_nowe\n"
                    "set p1 \"Nowa\"\n"
                    "set p2 \"wybrana\"\n"
                    "click Button1\n"
                    // the chosen layer is kept for the next command of its mode
                    "TIV_DIM_LINE_P\n"
                    "0,0\n"
                    "4,0\n"
                    "\n"
                    "form Tpmr_nowe\n"
                    "set p1 \"Nowa\"\n"
                    "set p2 \"druga\"\n"
                    "click Button1\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string view = ezdxf_view();
    EXPECT_TRUE(contains(view, "audit errors=0 fixes=0")) << view;
    open_result();
    std::map<std::wstring, std::wstring> layers;
    ads_name e = {0, 0}, next;
    std::wstring layer;
    // Each INSERT sets the current layer, and its att_opis attribute that follows is mapped to
    // that layer.
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* d = acdbEntGet(e);
        std::wstring type = find_dxf_group(d, 0)->resval.rstring;
        if (type == L"INSERT")
            layer = find_dxf_group(d, 8)->resval.rstring;
        const resbuf* tag = find_dxf_group(d, 2);
        if (type == L"ATTRIB" && std::wstring(tag->resval.rstring) == L"att_opis")
            layers[find_dxf_group(d, 1)->resval.rstring] = layer;
        acutRelRb(d);
    }
    EXPECT_EQ(layers[L"wybrana"], L"pmrlyrpl.B");
    EXPECT_EQ(layers[L"druga"], L"pmrlyrpl.B");
    // Four descriptions: A and B from the fixture, plus wybrana and druga.
    EXPECT_EQ(layers.size(), 4u);
}

TEST_F(ConfigLayers, ChosenStyleGivenToAllStoredAttributesButTheDisplayedValue)
{
    // Style Duzy with text height (group 40) 0.5.
    kanhost::Tags style = {kanhost::Tag::text(2, L"Duzy"), kanhost::Tag::integer(70, 0),
                           kanhost::Tag::real(40, 0.5),   kanhost::Tag::real(41, 1),
                           kanhost::Tag::real(50, 10),    kanhost::Tag::integer(71, 0),
                           kanhost::Tag::real(42, 0.5),   kanhost::Tag::text(3, L"txt")};
    ASSERT_FALSE(kanhost::working_database()->addTableRecord(L"STYLE", style).isNull());
    measurement(L"A", L"(1.0000000000)");
    save_fixture();
    // For each attribute tag, collects the style name, the height and the Y of the insertion
    // point.
    auto attributes = [&] {
        std::map<std::wstring, std::pair<std::wstring, std::array<double, 2>>> found;
        ads_name e = {0, 0}, next;
        for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
            ads_name_set(next, e);
            resbuf* d = acdbEntGet(e);
            if (std::wstring(find_dxf_group(d, 0)->resval.rstring) == L"ATTRIB") {
                // emplace keeps the first attribute seen under a tag, so the later measurement
                // does not overwrite the fixture's.
                const resbuf* s = find_dxf_group(d, 7);
                // the first measurement's (a later one keeps its own style)
                found.emplace(find_dxf_group(d, 2)->resval.rstring,
                              std::make_pair(std::wstring(s ? s->resval.rstring : L""),
                                             std::array<double, 2>{find_dxf_group(d, 40)->resval.rreal,
                                                                   find_dxf_group(d, 10)->resval.rpoint[1]}));
            }
            acutRelRb(d);
        }
        return found;
    };
    auto before = attributes();
    // Applying the style to all attributes takes effect although the dialog is then cancelled; the
    // cancelled choice must not become the style used by the next measurement.
    Outcome r = run("TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "select lst_style \"Duzy\"\n"
                    "click btn_chg_all\n"
                    "form Tfrm_config\n"
                    "click btn_anuluj\n"
                    // the cancelled style is not the one the next measurement takes
                    "TIV_DIM_LINE_P\n0,5\n4,5\n\n"
                    "form Tpmr_nowe\nset p1 \"po\"\nclick Button1\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(ezdxf_view(), "audit errors=0 fixes=0"));
    open_result();
    std::wstring later_style;
    {
        ads_name e = {0, 0}, next;
        for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
            ads_name_set(next, e);
            resbuf* d = acdbEntGet(e);
            const resbuf* text = find_dxf_group(d, 1);
            if (std::wstring(find_dxf_group(d, 0)->resval.rstring) == L"ATTRIB" && text &&
                std::wstring(text->resval.rstring) == L"po") {
                const resbuf* st = find_dxf_group(d, 7);
                later_style = st ? st->resval.rstring : L"";
            }
            acutRelRb(d);
        }
    }
    EXPECT_FALSE(later_style.empty());
    // The later measurement has a style, and it is not the cancelled one.
    EXPECT_NE(later_style, L"Duzy");
    auto after = attributes();
    for (const wchar_t* tag : {L"att_nazwa", L"att_opis", L"att_wzor", L"att_typ", L"att_wartosc"}) {
        EXPECT_EQ(after[tag].first, L"Duzy") << winport::wide_to_utf8(tag);
        EXPECT_DOUBLE_EQ(after[tag].second[0], 0.5) << winport::wide_to_utf8(tag);
    }
    // The displayed value keeps its style, height and place.
    EXPECT_EQ(after[L"att_wartosc_wysw"], before[L"att_wartosc_wysw"]);
    const double grown = 0.5 - before[L"att_opis"].second[0];
    // The description moves down by 1.5 times the growth in height; for example, from 0.25 to 0.5
    // the growth is 0.25 and the text drops by 0.375.
    EXPECT_NEAR(after[L"att_opis"].second[1], before[L"att_opis"].second[1] - 1.5 * grown, 1e-9);
    // The name attribute does not move.
    EXPECT_DOUBLE_EQ(after[L"att_nazwa"].second[1], before[L"att_nazwa"].second[1]);
}

// A layer of a true colour that is no palette entry (its group 62 only the
// nearest index) keeps that colour when renamed.
TEST_F(ConfigLayers, RenameKeepsATrueColourThatIsNoPaletteEntry)
{
    // sign 0 makes the first prefix's T with true colour 654321; sign 1 makes the partner with
    // 123457. Both carry only the nearest index 3 in group 62.
    for (int sign = 0; sign < 2; ++sign) {
        kanhost::Tags layer = {kanhost::Tag::text(2, std::wstring(measurement_layer_prefixes[sign]) + L"T"),
                               kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 3),
                               kanhost::Tag::integer(420, sign ? 0x123457 : 0x654321),
                               kanhost::Tag::text(6, L"CONTINUOUS")};
        ASSERT_FALSE(kanhost::working_database()->addTableRecord(L"LAYER", layer).isNull());
    }
    save_fixture();
    Outcome r = run("TIV_LYRS\n"
                    "form Tfrm_lymgr\n"
                    "select lst_names \"T\"\n"
                    "click btn_ed\n"
                    "form Tfrm_newl\n"
                    "set txt_n \"U\"\n"
                    "click btn_ok\n"
                    "form Tfrm_lymgr\n"
                    "click btn_zamk\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string view = ezdxf_view();
    // After the rename each layer keeps its own true colour, not the colour of index 3.
    for (const char* p : {"layer pmrlyrpl.U rgb=654321", "layer pmrlyrml.U rgb=123457"})
        EXPECT_TRUE(contains(view, p)) << p << "\n" << view;
}

TEST_F(ConfigLayers, RenameOntoALayerOfThePartnerSignIsReportedAndChangesNothing)
{
    measurement(L"A", L"(1.0000000000)");
    measurement(L"B", L"(1.0000000000)");
    // An existing layer with the second prefix named Z makes the rename of A to Z clash for the
    // partner layer.
    add_layer(std::wstring(measurement_layer_prefixes[1]) + L"Z", 0x00FF00);
    units_record units;
    read_units_record(units);
    // Keeps the text style, so the command opens the manager and not the configuration.
    ASSERT_EQ(write_units_record(units), 0);
    save_fixture();
    // The chooser of the linear-plus command shows A and B; the rename to Z
    // would give pmrlyrml.A the name of an existing layer.
    Outcome r = run("TIV_DIM_LINE_P\n"
                    "form Tfrm_lymgr\n"
                    "select lst_names \"A\"\n"
                    "click btn_ed\n"
                    "form Tfrm_newl\n"
                    "set txt_n \"Z\"\n"
                    "click btn_ok\n"
                    "ok\n"
                    "form Tfrm_lymgr\n"
                    "click btn_zamk\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "[Kantemor] Warstwa o podanej nazwie już istnieje: pmrlyrml.Z.")) << r.out;
    open_result();
    // Both A layers and the existing Z are untouched, and no mode-0 Z layer was made.
    for (const wchar_t* kept : {L"pmrlyrpl.A", L"pmrlyrml.A", L"pmrlyrml.Z"})
        EXPECT_TRUE(layer_exists(kept)) << winport::wide_to_utf8(kept);
    EXPECT_FALSE(layer_exists(L"pmrlyrpl.Z"));
}

TEST_F(ConfigLayers, ConfirmedColoursRecolourTheDefaultLayersKeepingThemOff)
{
    // The list vivovuvev_liniowy is the default list name, and B is not.
    measurement(L"vivovuvev_liniowy", L"(1.0000000000)");
    measurement(L"B", L"(1.0000000000)");
    {
        AcDbLayerTable* table = nullptr;
        ASSERT_EQ(kanhost::working_database()->getLayerTable(table, AcDb::kForRead), Acad::eOk);
        AcDbLayerTableRecord* rec = nullptr;
        ASSERT_EQ(table->getAt(L"pmrlyrpl.vivovuvev_liniowy", rec, AcDb::kForWrite), Acad::eOk);
        table->close();
        // The default layer is switched off before saving, to show that recolouring keeps it off.
        rec->setIsOff(true);
        rec->close();
    }
    save_fixture();
    // The colour panel of the default list opens the colour dialog, where index 5 is picked and
    // both dialogs are confirmed.
    Outcome r = run("TIV_CONFIG\n"
                    "form Tfrm_config\n"
                    "click pnl_dodatni_l\n"
                    "form Tfrm_col\n"
                    "click col_5\n"
                    "click btn_ok\n"
                    "form Tfrm_config\n"
                    "click btn_ok\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    char rgb[16];
    // The palette entry in the six hex digits the checker prints.
    std::snprintf(rgb, sizeof rgb, "rgb=%06X", static_cast<unsigned>(palette()[5] & 0xFFFFFF));
    std::string view = ezdxf_view();
    EXPECT_TRUE(contains(view, std::string("layer pmrlyrpl.vivovuvev_liniowy ") + rgb)) << view;
    // B keeps the colour it was made with.
    EXPECT_TRUE(contains(view, "layer pmrlyrpl.B rgb=80FF00")) << view;  // not a default layer
    open_result();
    resbuf* rec = acdbTblSearch(L"LAYER", L"pmrlyrpl.vivovuvev_liniowy", 0);
    ASSERT_NE(rec, nullptr);
    // A negative group 62 marks the layer as still off.
    EXPECT_LT(find_dxf_group(rec, 62)->resval.rint, 0);
    acutRelRb(rec);
    // The chosen index is saved to the settings file under this key.
    EXPECT_TRUE(contains(kanplug_test::read_file(dir + "/config/Kantemor/Kantemor.ini"), "kolor_plus_l=5"));
}
