// TIV_LEN_TEST in the kanhost program with the dialog library: a drawing of
// right and wrong dimensions, the wrong ones listed in the dimension list,
// corrected one by one and all at once from a script, and the saved drawing
// read back.
#include "spine/units_record.h"
#include "test_support.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <map>
#include <optional>
#include <string>

namespace {

class LenTest : public ::testing::Test {
protected:
    void SetUp() override { dir = kanplug_test::make_temp_dir("kanplug_lentest"); }
    void TearDown() override
    {
        kanhost::reset_host();
        kanplug_test::remove_tree(dir);
    }

    int run(const std::string& script, std::string& out)
    {
        kanplug_test::write_file(dir + "/check.scr", script);
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' '" +
                          KANHOST_PROGRAM "' --load kanplug --script check.scr wymiary.dxf" +
                          " >out.txt 2>&1";
        int st = std::system(cmd.c_str());
        out = kanplug_test::read_file(dir + "/out.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // The drawing: each dimension is told apart by its definition point's x.
    void make_drawing()
    {
        kanhost::reset_host();
        AcApDocument* doc = kanhost::new_document();
        kanplug::units_record units;
        kanplug::read_units_record(units);
        units.multiplier = 1.0;
        units.precision = 2;
        units.last_check_date = 0;
        ASSERT_EQ(kanplug::write_units_record(units), 0);
        struct Dim {
            double x;
            double measured;
            const wchar_t* text;  // none: no override
        };
        const Dim dims[] = {
            {1, 2.5, L"2.5"},     // right
            {2, 2.5, L"7"},       // wrong
            {3, 2.5, nullptr},    // right: shows its measurement at multiplier 1
            {4, 1.25, L"1,3"},    // wrong
            {5, 4.0, L"9"},       // wrong
            {6, 3.0, L"patrz rys. 2"},  // no number: never judged
        };
        for (const Dim& d : dims) {
            ads_point def = {d.x, 0, 0}, text_point = {d.x, 1, 0};
            resbuf* data = d.text ? acutBuildList(RTDXF0, L"DIMENSION", 10, def, 11, text_point, 70,
                                                  32, 42, d.measured, 1, d.text, 0)
                                  : acutBuildList(RTDXF0, L"DIMENSION", 10, def, 11, text_point, 70,
                                                  32, 42, d.measured, 0);
            ASSERT_EQ(acdbEntMake(data), RTNORM);
            acutRelRb(data);
        }
        std::wstring error;
        ASSERT_TRUE(kanhost::save_document(doc, dir + "/wymiary.dxf", &error))
            << std::string(error.begin(), error.end());
        kanhost::reset_host();
    }

    // The override of every dimension of the saved drawing by its x.
    std::map<int, std::optional<std::wstring>> overrides(const std::string& file)
    {
        kanhost::reset_host();
        std::wstring error;
        std::map<int, std::optional<std::wstring>> out;
        if (!kanhost::open_document(dir + "/" + file, &error)) {
            ADD_FAILURE() << std::string(error.begin(), error.end());
            return out;
        }
        ads_name at = {0, 0}, next;
        while (acdbEntNext(at, next) == RTNORM) {
            ads_name_set(next, at);
            resbuf* data = acdbEntGet(at);
            int x = -1;
            std::optional<std::wstring> text;
            bool dimension = false;
            for (resbuf* rb = data; rb; rb = rb->rbnext) {
                if (rb->restype == 0)
                    dimension = std::wstring(rb->resval.rstring) == L"DIMENSION";
                else if (rb->restype == 10)
                    x = static_cast<int>(rb->resval.rpoint[0]);
                else if (rb->restype == 1 && rb->resval.rstring)
                    text = rb->resval.rstring;
            }
            acutRelRb(data);
            if (dimension)
                out[x] = text;
        }
        return out;
    }

    std::string dir;
};

} // namespace

TEST_F(LenTest, WrongDimensionsAreListedAndCorrectedOnRequest)
{
    make_drawing();
    const std::string script =
        "TIV_LEN_TEST\n"
        // The three wrong dimensions in drawing order, with their texts and
        // the values measured for them.
        "form Tfrm_dim\n"
        "expect-cell sg 0 0 \"L. p.\"\n"
        "expect-cell sg 0 1 \"1\"\n"
        "expect-cell sg 1 1 \"7\"\n"
        "expect-cell sg 2 1 \"2.50\"\n"
        "expect-cell sg 0 2 \"2\"\n"
        "expect-cell sg 1 2 \"1,3\"\n"
        "expect-cell sg 2 2 \"1.25\"\n"
        "expect-cell sg 0 3 \"3\"\n"
        "expect-cell sg 1 3 \"9\"\n"
        "expect-cell sg 2 3 \"4.00\"\n"
        // Correct the second: the list comes back without it.
        "pick sg 1 2\n"
        "click btn_chg\n"
        "form Tfrm_dim\n"
        "expect-cell sg 1 1 \"7\"\n"
        "expect-cell sg 0 2 \"2\"\n"
        "expect-cell sg 1 2 \"9\"\n"
        // Show the first in the drawing, then close.
        "pick sg 1 1\n"
        "click btn_show\n"
        "form Tfrm_dim\n"
        "expect-cell sg 1 1 \"7\"\n"
        "click btn_anuluj\n"
        "_SAVEAS po_jednym.dxf\n"
        // The next run lists the two left; change all of them.
        "TIV_LEN_TEST\n"
        "form Tfrm_dim\n"
        "expect-cell sg 1 1 \"7\"\n"
        "expect-cell sg 1 2 \"9\"\n"
        "click b_all\n"
        // Nothing is wrong any more.
        "TIV_LEN_TEST\n"
        "ok\n"
        "_SAVEAS wynik.dxf\n";
    std::string out;
    ASSERT_EQ(run(script, out), 0) << out;
    EXPECT_EQ(out.find("Wymiary są poprawne"), out.rfind("Wymiary są poprawne")) << out;
    EXPECT_NE(out.find("[Kantemor] Wymiary są poprawne"), std::string::npos) << out;

    using texts = std::map<int, std::optional<std::wstring>>;
    const texts after_one = {{1, L"2.5"}, {2, L"7"},  {3, std::nullopt},
                             {4, L"1.25"}, {5, L"9"}, {6, L"patrz rys. 2"}};
    EXPECT_EQ(overrides("po_jednym.dxf"), after_one);
    const texts after_all = {{1, L"2.5"}, {2, L"2.50"}, {3, std::nullopt},
                             {4, L"1.25"}, {5, L"4.00"}, {6, L"patrz rys. 2"}};
    EXPECT_EQ(overrides("wynik.dxf"), after_all);
}

TEST_F(LenTest, ClosingTheListChangesNothing)
{
    make_drawing();
    std::string out;
    ASSERT_EQ(run("TIV_LEN_TEST\nform Tfrm_dim\nescape\n_SAVEAS wynik.dxf\n", out), 0) << out;
    const std::map<int, std::optional<std::wstring>> unchanged = {
        {1, L"2.5"}, {2, L"7"}, {3, std::nullopt}, {4, L"1,3"}, {5, L"9"}, {6, L"patrz rys. 2"}};
    EXPECT_EQ(overrides("wynik.dxf"), unchanged);
}
