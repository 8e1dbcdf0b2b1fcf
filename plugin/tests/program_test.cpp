// The plug-in in the kanhost program: loaded beside its dialog library on
// the sample drawing, every command callable from a script and answered
// with Escape, with ATTMODE, MEASUREMENT and CLAYER as they were; and a
// missing dialog library refusing the module while the host keeps the
// user's drawing.
#include "commands/area_commands.h"
#include "spine/commands.h"
#include "commands/cross_sections.h"
#include "commands/length_commands.h"
#include "commands/network_commands.h"
#include "commands/openings.h"
#include "commands/roof_commands.h"
#include "commands/wall_commands.h"
#include "test_support.h"

#include "kanhost/database.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <map>
#include <set>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override { dir = kanplug_test::make_temp_dir("kanplug_e2e"); }
    void TearDown() override { kanplug_test::remove_tree(dir); }
    Outcome run(const std::string& program, const std::string& args)
    {
        Outcome r;
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" + program +
                          "' " + args + " >out.txt 2>err.txt";
        int st = std::system(cmd.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = kanplug_test::read_file(dir + "/out.txt");
        r.err = kanplug_test::read_file(dir + "/err.txt");
        return r;
    }
    std::string dir;
};

std::int64_t int_header(const AcDbDatabase& db, const wchar_t* name)
{
    const kanhost::Tags* t = db.headerVariable(name);
    return t && !t->empty() ? t->front().i : -1;
}

std::wstring text_header(const AcDbDatabase& db, const wchar_t* name)
{
    const kanhost::Tags* t = db.headerVariable(name);
    return t && !t->empty() ? t->front().s : L"?";
}

} // namespace

TEST_F(Program, EveryCommandRunsOnTheSampleDrawingAndLeavesItsStateAlone)
{
    // The measuring commands: the first one asks for a text style and runs
    // the configuration, and each is cancelled at its first input.
    const std::set<kanplug::command_handler> measuring = {
        &kanplug::line_chain_command,       &kanplug::arc_length_command,
        &kanplug::circle_length_command,    &kanplug::polyline_length_command,
        &kanplug::selected_chain_command,   &kanplug::selected_lengths_command,
        &kanplug::typed_length_command,
        &kanplug::wall_command,             &kanplug::wall_two_heights_command,
        &kanplug::flights_polygon_command,  &kanplug::landings_polygon_command,
        &kanplug::flights_rectangle_command, &kanplug::landings_rectangle_command,
        &kanplug::count_command,            &kanplug::door_command,
        &kanplug::window_command,           &kanplug::offset_command,
        &kanplug::rectangle_area_command,   &kanplug::triangle_area_command,
        &kanplug::polygon_area_command,     &kanplug::arc_segment_area_command,
        &kanplug::circle_area_command,      &kanplug::polyline_area_command,
        &kanplug::selected_chain_area_command, &kanplug::cross_section_area_command,
        &kanplug::roof_rectangle_command,   &kanplug::roof_triangle_command,
        &kanplug::roof_polygon_command,     &kanplug::dim_linear_command,
    };
    // Each command answered with Escape at whatever it shows first: a
    // prompt, a message box or a dialog. The sample has no units record
    // and its header says metres: no text style is asked for.
    std::string script;
    for (const auto& row : kanplug::command_table()) {
        std::string name = winport::wide_to_utf8(row.name + 2);
        script += name + "\n";
        if (measuring.count(row.handler)) {
            script += "<esc>\n";
        }
        static const std::map<std::string, const char*> answers = {
            {"TIV_DIM_POPRZLCZ", "<esc>"}, // no cross section: a box says so
            {"TIV_CPY", "<esc>"},          // nothing selected: a box says so
            {"TIV_OBJ_SHOW", "<esc>"},     // no measurement in the list: a box says so
            {"TIV_EXP_ADV", "<esc>"},      // likewise
            {"TIV_LEN_TEST", "<esc>"},     // the sample's dimensions need no change: a box says so
            {"TIV_NTK", "escape"},         // the dialogs
            {"TIV_INFO", "escape"},
            {"TIV_CONFIG", "escape"},
            {"TIV_LYRS", "escape"},
            {"TIV_ROOF_MUL", "escape"},
            {"tiv_lists", "escape"},
        };
        if (auto a = answers.find(name); a != answers.end())
            script += std::string(a->second) + "\n";
    }
    script += "_SAVEAS wynik.dxf\n";
    kanplug_test::write_file(dir + "/all.scr", script);
    std::string sample = kanplug_test::read_file("samples/sample.dxf");
    ASSERT_FALSE(sample.empty());
    kanplug_test::write_file(dir + "/sample.dxf", sample);

    Outcome r = run(KANHOST_PROGRAM, "--load kanplug --script all.scr sample.dxf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nWczytywanie aplikacji Kantemor"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("nie jest jeszcze zbudowane"), std::string::npos) << r.out;
    auto db = kanhost::load_dxf(dir + "/wynik.dxf");
    ASSERT_TRUE(db);
    EXPECT_EQ(int_header(*db, L"$ATTMODE"), 0);
    EXPECT_EQ(int_header(*db, L"$MEASUREMENT"), 0);
    EXPECT_EQ(text_header(*db, L"$CLAYER"), L"sciany");
}

TEST_F(Program, MissingDialogLibraryRefusesTheModuleAndTheHostKeepsTheDrawing)
{
    // A host installation whose "Kantemor" folder lacks the dialog library.
    std::string stage = dir + "/stage";
    std::string copy = "mkdir -p '" + stage + "/Kantemor' && cp '" KANHOST_PROGRAM "' '" + stage +
                       "/kanhost' && cp '" KANPLUG_STAGE_DIR "/libkanhost.so' '" + stage +
                       "/' && cp '" KANPLUG_MODULE "' '" + stage + "/Kantemor/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // Loaded from the command line: the host says why and ends as for any
    // module that cannot load.
    Outcome r = run(stage + "/kanhost", "--load kanplug");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("[GetLastError]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Kantemor/libkandlg.so"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Kantemor internal error!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Wczytywanie aplikacji"), std::string::npos) << r.out;

    // Loaded while the user works: the line drawn before is still there to
    // be saved.
    kanplug_test::write_file(dir + "/typed.txt", "_LINE\n0,0\n3,4\n\n_ARXLOAD kanplug\nok\n_SAVEAS kept.dxf\n");
    r = run(stage + "/kanhost", "<typed.txt");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Kantemor/libkandlg.so"), std::string::npos) << r.out;
    std::string check = "cd '" + dir + "' && /usr/bin/python3 -c \"import ezdxf; d = ezdxf.readfile('kept.dxf'); "
                        "l = d.modelspace().query('LINE'); "
                        "assert len(l) == 1 and tuple(l[0].dxf.end)[:2] == (3, 4), list(l)\"";
    EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

TEST_F(Program, ASettingsFolderOutsideTheCodePageKeepsTheDialogsSettings)
{
    std::string sample = kanplug_test::read_file("samples/sample.dxf");
    ASSERT_FALSE(sample.empty());
    kanplug_test::write_file(dir + "/sample.dxf", sample);
    kanplug_test::write_file(dir + "/config.scr", "_ARXLOAD kanplug\nform Tfrm_hi\nclick SpeedButton1\nTIV_CONFIG\nescape\n");
    // The folder's name holds a letter that code page 1250 does not have.
    const std::string config = dir + "/ustawienia Ω";
    Outcome r = run("/usr/bin/env", "'XDG_CONFIG_HOME=" + config + "' '" KANHOST_PROGRAM
                    "' --script config.scr sample.dxf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string ini = kanplug_test::read_file(config + "/Kantemor/Kantemor.ini");
    EXPECT_NE(ini.find("[frm_config]"), std::string::npos) << "the dialog's layout is kept: " << ini;
    EXPECT_NE(ini.find("[HELLO]"), std::string::npos) << "the splash's choice is kept: " << ini;
}
