// The roof measurements end to end: kanhost runs the roof commands on the
// sample plan with the plug-in and the real dialog library, the script
// answering the new-object dialog and choosing a coefficient from the
// catalogue's tree of standard slopes.
#include "program_fixture.h"

#include <cmath>
#include <string>

namespace {

using kanplug_test::number_of;
using kanplug_test::plan_program;
using kanplug_test::shown_value;

class RoofProgram : public ::testing::Test, protected plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(RoofProgram, RoofsTakeTheSharedCoefficientTypedOrChosenFromTheTree)
{
    make_plan(0.001);
    const std::string script =
        // A triangle of 6 m2 with the coefficient typed.
        "TIV_DIM_TRANG_P_R\n0,0\n4,0\n0,3\n"
        "form Tpmr_nowe\nset p1 \"dach trójkątny\"\nset p3 \"1.5\"\nclick Button1\n"
        // A minus rectangle of 12 m2: the coefficient is offered again.
        "TIV_DIM_ARRAY_M_R\n0,0\n4,3\n"
        "form Tpmr_nowe\nexpect-text p3 \"1.5\"\nset p1 \"świetlik\"\nclick Button1\n"
        // A polygon of 10 m2 whose coefficient comes from the tree.
        "TIV_DIM_AREA_P_R\n0,0\n5,0\n5,2\n0,2\n\n"
        "form Tpmr_nowe\nset p1 \"połać\"\nclick b3\n"
        "form Tfrm_Bta\n"
        "tree tree \"Współczynniki/Dachy o średnim nachyleniu (12°-30°)/30°,        B=1,155\"\n"
        "click btn_ok\n"
        "expect-text p3 \"1.155\"\nclick Button1\n"
        // A coefficient of 0 is refused in the dialog with a message; the
        // user gives up and nothing is measured.
        "TIV_DIM_ARRAY_P_R\n0,0\n2,2\n"
        "form Tpmr_nowe\nset p1 \"zero\"\nset p3 \"0\"\nclick Button1\n"
        "msgbox ok \"Współczynnik nachylenia musi być większy od 0\"\nclick Button2\n"
        // A zero plan area is alerted before the dialog.
        "TIV_DIM_TRANG_P_R\n1,1\n2,2\n3,3\nok\n"
        // The tree alone: nothing can be confirmed there.
        "TIV_ROOF_MUL\nform Tfrm_Bta\n"
        "tree tree \"Współczynniki/Dachy strome (ponad 30°)/45°,        B=1,414\"\n"
        "expect-enabled btn_ok off\nclick btn_close\n"
        "_SAVEAS roofs.dxf\n";
    std::string out;
    ASSERT_EQ(run_script("roofs.scr", script, "plan.dxf", out, false), 0) << out;
    EXPECT_EQ(count_of(out, "Wskazany obszar ma zerową powierzchnię!"), 1) << out;

    auto found = read_measurements(dir + "/roofs.dxf");
    ASSERT_EQ(found.size(), 3u) << out;
    const struct {
        const char* name;
        const char* type;
        double value;
        const char* layer_prefix;
        const char* formula_start;
        const char* formula_end;
    } expected[] = {
        {"dach trójkątny", "RF", 6 * 1.5, "pmrlyrp.", "sqrt(", "*@1.5000000000 gdzie p=(4.0000000000+5.0000000000+3.0000000000)/@2.0"},
        {"świetlik", "RF", -12 * 1.5, "pmrlyrm.", "-(", ")*@1.5000000000"},
        {"połać", "RPF", 10 * 1.155, "pmrlyrp.", "10.0000000000", "*@1.1550000000"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        auto at = found.find(e.name);
        ASSERT_NE(at, found.end());
        const kanplug::measurement_record& r = at->second.record;
        const std::string formula = winport::wide_to_utf8(r.formula);
        EXPECT_EQ(winport::wide_to_utf8(r.type_code), e.type);
        EXPECT_NEAR(number_of(r.value), e.value, 1e-9);
        EXPECT_NEAR(shown_value(r, 0.001), e.value * 1e-6, 1e-15);
        EXPECT_NEAR(shown_value(r, 1), e.value, 1e-9);
        EXPECT_EQ(formula.rfind(e.formula_start, 0), 0u) << formula;
        EXPECT_EQ(formula.substr(formula.size() - std::string(e.formula_end).size()), e.formula_end) << formula;
        EXPECT_EQ(at->second.layer.rfind(e.layer_prefix, 0), 0u) << at->second.layer;
    }
}

} // namespace
