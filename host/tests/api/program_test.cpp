// The kanhost program end to end: scripts that load the test module,
// invoke its commands, pick, answer message boxes and save.
#include "kanhost/database.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class KanhostProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kanhost_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string file(const std::string& name, const std::string& content)
    {
        std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    Outcome run(const std::string& args)
    {
        Outcome r;
        std::string cmd = "cd '" + dir + "' && KANHOST_MODULE_PATH='" KANHOST_TEST_MODULE_DIR "' '" KANHOST_PROGRAM "' " +
                          args + " >out.txt 2>err.txt";
        int st = std::system(cmd.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(dir + "/out.txt");
        r.err = slurp(dir + "/err.txt");
        return r;
    }
    std::string dir;
};

TEST_F(KanhostProgram, ScriptLoadsTheModuleInvokesItsCommandPicksAndSaves)
{
    file("plan.scr",
         "# load the module by name, as the host finds its plug-in\n"
         "_ARXLOAD kanhost_testmodule\n"
         "tm_box\n"
         "0,0\n"
         "10,5\n"
         "_.PLINE\n"
         "20,0\n"
         "24,0\n"
         "_A\n"
         "24,2\n"
         "_L\n"
         "20,2\n"
         "_C\n"
         "TM_AREA\n"
         "pick 25,1\n"
         "tm_ask\n"
         "no\n"
         "_SAVEAS wynik.dxf\n");
    Outcome r = run("--script plan.scr");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Box made."), std::string::npos);
    // 4 x 2 rectangle with a half disc of radius 1 on its right side
    EXPECT_NE(r.out.find("Measured area 9.5708"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[Kantemor] Zapisać zmiany?"), std::string::npos);
    EXPECT_NE(r.out.find("Answer 7"), std::string::npos);  // "no"
    auto db = kanhost::load_dxf(dir + "/wynik.dxf");
    ASSERT_TRUE(db);
    auto ents = db->modelSpaceEntities();
    ASSERT_EQ(ents.size(), 2u);
    EXPECT_EQ(db->objectType(ents[0]), L"LWPOLYLINE");
    const kanhost::Tags* t = db->recordTags(ents[0]);
    ASSERT_NE(t, nullptr);
    std::vector<std::pair<double, double>> pts;
    for (const auto& g : *t)
        if (g.code == 10)
            pts.emplace_back(g.r[0], g.r[1]);
    EXPECT_EQ(pts, (std::vector<std::pair<double, double>>{{0, 0}, {0, 5}, {10, 5}, {10, 0}}));
}

TEST_F(KanhostProgram, DrawingsAndModulesFromTheCommandLine)
{
    file("a.scr", "tm_count\n_SAVE\n");
    // a drawing written by the host itself, with a wall on layer "walls-1"
    file("first.scr", "_SETVAR CLAYER 0\n_LINE\n0,0\n5,0\n\n_SAVEAS in.dxf\n");
    Outcome made = run("--script first.scr");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    Outcome r = run("--load kanhost_testmodule --script a.scr in.dxf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Test module loaded."), std::string::npos);
    EXPECT_NE(r.out.find("On walls layers: 0"), std::string::npos);

    // After "--" every argument is a drawing, also one that begins with "-".
    ASSERT_EQ(std::system(("cp '" + dir + "/in.dxf' '" + dir + "/-x.dxf'").c_str()), 0);
    file("b.scr", "_LINE\n1,1\n2,2\n\n_SAVE\n");
    Outcome dashed = run("--script b.scr -- -x.dxf");
    EXPECT_EQ(dashed.status, 0) << dashed.out << dashed.err;
    EXPECT_NE(dashed.out.find("Saved " + dir + "/-x.dxf"), std::string::npos) << dashed.out;
    std::unique_ptr<AcDbDatabase> saved = kanhost::load_dxf(dir + "/-x.dxf");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->modelSpaceEntities().size(), 2u);
    EXPECT_EQ(run("--script b.scr -x.dxf").status, 2) << "an option it does not know";
}

TEST_F(KanhostProgram, BadScriptLineEndsWithAMessageNamingIt)
{
    struct Row {
        const char* what;
        std::string script;
        const char* where;
        const char* says;
    };
    const Row rows[] = {
        {"unknown command", "_LINE\n0,0\n1,1\n\nNOSUCHCOMMAND\n_SAVEAS x.dxf\n", "bad.scr:5:", "unknown command"},
        {"not a point", "_LINE\n0,0\nhere\n", "bad.scr:3:", "a point was expected"},
        {"input ends inside a command", "_LINE\n0,0\n", "bad.scr:1:", "input ended"},
        {"failed save", "_SAVEAS /nonexistent-folder/x.dxf\n", "bad.scr:1:", "SAVEAS"},
        {"not a message-box answer", "_ARXLOAD kanhost_testmodule\ntm_ask\nperhaps\n", "bad.scr:3:", "button"},
    };
    for (const auto& r : rows) {
        file("bad.scr", r.script);
        Outcome res = run("--script bad.scr");
        EXPECT_EQ(res.status, 1) << r.what << res.out << res.err;
        EXPECT_NE(res.err.find(r.where), std::string::npos) << r.what << ": " << res.err;
        EXPECT_NE(res.err.find(r.says), std::string::npos) << r.what << ": " << res.err;
    }
    // nothing after the failing line ran
    file("bad.scr", "NOSUCHCOMMAND\n_SAVEAS after.dxf\n");
    run("--script bad.scr");
    EXPECT_FALSE(std::ifstream(dir + "/after.dxf").good());
}

TEST_F(KanhostProgram, DamagedDrawingEndsWithAClearMessage)
{
    file("broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\nnot a number\n");
    file("s.scr", "_SAVE\n");
    Outcome r = run("--script s.scr broken.dxf");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("broken.dxf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line"), std::string::npos) << r.err;
    Outcome missing = run("--script s.scr nothere.dxf");
    EXPECT_EQ(missing.status, 4);
    Outcome noscript = run("--script none.scr");
    EXPECT_EQ(noscript.status, 2);
    EXPECT_NE(noscript.err.find("none.scr"), std::string::npos);
    Outcome badopt = run("--frobnicate");
    EXPECT_EQ(badopt.status, 2);
}

TEST_F(KanhostProgram, LinesNotValidInTheDrawingsEncodingAreNamedOnceAndSavedAsTheirLetters)
{
    // an R2018 drawing whose second text another program wrote in code page
    // 1250 ("Łódź"), not in UTF-8
    file("plan.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1032\n  9\n$DWGCODEPAGE\n  3\nANSI_1250\n"
                     "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
                     "  0\nTEXT\n  8\n0\n 10\n0.0\n 20\n0.0\n 40\n1.0\n  1\nplain\n"
                     "  0\nTEXT\n  8\n0\n 10\n0.0\n 20\n2.0\n 40\n1.0\n  1\n\xA3\xF3" "d\x9F\n"
                     "  0\nENDSEC\n  0\nEOF\n");
    file("s.scr", "_SAVEAS out.dxf\n");
    Outcome r = run("--script s.scr plan.dxf");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = "plan.dxf: line 42 is not valid UTF-8";
    std::size_t at = r.out.find(said);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not valid", at + said.size()), std::string::npos) << "said more than once:\n" << r.out;
    // --quiet hides the command line's text, not this: standard error says it
    // once.
    Outcome quiet = run("--quiet --script s.scr plan.dxf");
    ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    at = quiet.err.find(said);
    EXPECT_NE(at, std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("not valid", at + said.size()), std::string::npos) << quiet.err;
    file("read.py", "import sys, ezdxf\n"
                    "doc = ezdxf.readfile('out.dxf')\n"
                    "print('|'.join(t.dxf.text for t in doc.modelspace().query('TEXT')))\n");
    ASSERT_EQ(std::system(("cd '" + dir + "' && /usr/bin/python3 read.py > texts.txt 2>&1").c_str()), 0)
        << slurp(dir + "/texts.txt");
    EXPECT_EQ(slurp(dir + "/texts.txt"), "plain|\xC5\x81\xC3\xB3" "d\xC5\xBA\n");
}

TEST_F(KanhostProgram, DrawingWithASpentHandleSeedTakesNewObjectsOrRefusesThemWithoutEnding)
{
    // a drawing as the host writes it, with the seed at the end of the range
    // and, in the second, an object holding the highest handle there is
    AcDbDatabase empty;
    std::string text = kanhost::save_dxf_text(empty);
    const std::string key = "$HANDSEED\n  5\n";
    std::size_t at = text.find(key) + key.size();
    ASSERT_GT(at, key.size());
    text.replace(at, text.find('\n', at) - at, "FFFFFFFFFFFFFFFF");
    file("spent.dxf", text);
    std::size_t entities = text.find("ENTITIES\n") + 9;
    text.insert(entities, "  0\nPOINT\n  5\nFFFFFFFFFFFFFFFF\n100\nAcDbEntity\n  8\n0\n100\nAcDbPoint\n 10\n1\n 20\n1\n 30\n0\n");
    file("full.dxf", text);
    file("s.scr", "_LINE\n0,0\n1,1\n\n_LINE\n2,2\n3,3\n\n_COPY\nall\n\n0,0\n5,5\n\n_SAVEAS out.dxf\n");

    Outcome spent = run("--script s.scr spent.dxf");
    EXPECT_EQ(spent.status, 0) << spent.err;
    std::unique_ptr<AcDbDatabase> out = kanhost::load_dxf(dir + "/out.dxf");
    ASSERT_TRUE(out) << winport::wide_to_utf8(kanhost::last_error());
    std::vector<kanhost::Handle> lines;
    for (const AcDbObjectId& id : out->modelSpaceEntities()) lines.push_back(id.handle());
    ASSERT_EQ(lines.size(), 4u);
    for (kanhost::Handle h : lines) {
        EXPECT_NE(h, 0u);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), h), 1);
    }

    Outcome full = run("--script s.scr full.dxf");
    EXPECT_EQ(full.status, 1) << full.err;  // the script stops at its line; the host ends in order
    EXPECT_NE(full.err.find("s.scr:1:"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find("no handle is left"), std::string::npos) << full.err;
}

} // namespace
