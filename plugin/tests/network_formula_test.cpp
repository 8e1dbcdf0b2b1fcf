// The blocks of a pipe-network section against the trench computed here
// from its geometry: the longitudinal section of the trench is a trapezoid
// whose sides are the depths at the two manholes (height plus bedding), the
// excavation is that trapezoid times the trench width, the formwork both
// its walls, the bedding a slab under the pipe and the backfill the trench's
// cross section above the bedding less the pipe's. The stored formulas must
// give the same figures, at the unit multiplier 0.001 with only the
// section's length rescaled (the typed heights and widths are constants).
// Also the texts of the names, the three-decimal rounding of the summaries
// and the notebook entries they are written as.
#include "commands/network_commands.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/measurement.h"
#include "lists/notebook.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace kanplug;

namespace {

struct trench {
    double x, start, end, bedding, width, diameter, cover;
};

// The expected quantity of each block, by type code, for a section of
// length x (in real units).
double expected(const std::wstring& type, const trench& t, double x)
{
    const double side_area = x * ((t.start + t.bedding) + (t.end + t.bedding)) / 2;  // trapezoid
    const double pipe_section = 3.141592653589793 * std::pow(t.diameter / 2, 2);
    if (type == L"SIEC")
        return side_area * t.width;
    if (type == L"SZAL")
        return 2 * side_area;
    if (type == L"PODS")
        return x * t.width * t.bedding;
    if (type == L"RUR")
        return x;
    if (type == L"OBS")
        return x * (t.width * t.cover - pipe_section);
    ADD_FAILURE() << "unexpected type";
    return std::nan("");
}

network_segment_params params_of(const trench& t, const char* material)
{
    network_segment_params p{};
    p.start_height = t.start;
    p.end_height = t.end;
    p.pipe_diameter = t.diameter;
    p.trench_width = t.width;
    p.bedding = t.bedding;
    p.cover = t.cover;
    std::strncpy(p.pipe_material, material, sizeof p.pipe_material - 1);
    return p;
}

double shown(const std::wstring& formula, const std::wstring& type, double multiplier)
{
    double v = std::nan("");
    evaluate_formula_value(formula, type, multiplier, v);
    return v;
}

} // namespace

TEST(NetworkSection, BlocksMatchTheTrenchGeometryAtBothMultipliers)
{
    const trench cases[] = {
        {50, 2, 3, 0.1, 1, 0.2, 0.5},          // excavation 130, formwork 260
        {12.5, 1.2, 1.85, 0.15, 0.9, 0.315, 0.615},
        {100, 3, 1, 0, 1.2, 0.5, 1.0},         // no bedding
        {0.75, 0.8, 0.8, 0.2, 0.6, 0.11, 0.41}, // level, short
    };
    const wchar_t* const order[] = {L"SIEC", L"SZAL", L"PODS", L"RUR", L"OBS"};
    const wchar_t* const suffixes[] = {L"", L"_1", L"2", L"3", L"4"};
    for (const trench& t : cases) {
        SCOPED_TRACE(t.x);
        const auto blocks = network_section_blocks(t.x, params_of(t, "PVC"));
        ASSERT_EQ(blocks.size(), 5u);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const network_block_texts& b = blocks[i];
            SCOPED_TRACE(winport::wide_to_utf8(b.type_code));
            EXPECT_EQ(b.type_code, order[i]);
            EXPECT_EQ(b.suffix, suffixes[i]);
            EXPECT_NEAR(b.value, expected(b.type_code, t, t.x), 1e-9);
            EXPECT_NEAR(shown(b.formula, b.type_code, 1), b.value, 1e-9) << winport::wide_to_utf8(b.formula);
            EXPECT_NEAR(shown(b.formula, b.type_code, 0.001), expected(b.type_code, t, t.x * 0.001), 1e-9)
                << winport::wide_to_utf8(b.formula);
        }
    }
}

TEST(NetworkSection, FormulasKeepTheTypedValuesAsConstants)
{
    const auto blocks = network_section_blocks(50, params_of({50, 2, 3, 0.1, 1, 0.2, 0.5}, "PVC"));
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].formula,
              L"50.0000000000*((@2.0000000000 +@3.0000000000)/@2+@0.1000000000)*@1.0000000000");
    EXPECT_EQ(blocks[1].formula, L"50.0000000000*((@2.0000000000 +@3.0000000000)/@2+@0.1000000000)*@2");
    EXPECT_EQ(blocks[2].formula, L"50.0000000000*@1.0000000000*@0.1000000000");
    EXPECT_EQ(blocks[3].formula, L"50.0000000000");
    EXPECT_EQ(blocks[4].formula, L"50.0000000000*(@1.0000000000*@0.5000000000-pi*(@0.2000000000/@2)^@2)");
    EXPECT_NEAR(blocks[4].value, 50 * (0.5 - 0.031415926535897934), 1e-12);
}

TEST(NetworkSection, NamesOfThePipeAndTheManholes)
{
    const struct {
        double diameter;
        const wchar_t* text;
    } diameters[] = {
        {0.2, L"0.2"}, {0.200000, L"0.2"}, {200, L"200"}, {1.25, L"1.25"}, {0.0000001, L"0"}, {-0.5, L"-0.5"},
        {0.1234567, L"0.123457"},
    };
    for (const auto& d : diameters)
        EXPECT_EQ(pipe_diameter_text(d.diameter), d.text) << d.diameter;

    trench t = {10, 1, 1, 0.1, 1, 0.2, 0.5};
    // The material comes as the dialog library's code page text.
    const auto blocks = network_section_blocks(10, params_of(t, to_boundary(L"żeliwo").c_str()));
    EXPECT_EQ(winport::wide_to_utf8(blocks[3].name), "długość rury 0.2 żeliwo");
    EXPECT_EQ(winport::wide_to_utf8(blocks[0].name), "ilość wykopu");
    EXPECT_EQ(manhole_name(L"1000"), L"studnia 1000mm.");
}

TEST(NetworkSection, SummariesRoundToThreeDecimalsHalfDown)
{
    const struct {
        double value, rounded;
    } cases[] = {
        {2.5, 2.5},        {2.0 / 3, 0.667},   {1.0 / 3, 0.333},   {1.00051, 1.001},
        {1.00049, 1.0},    {-2.0 / 3, -0.667}, {0, 0},             {123.4565001, 123.457},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(round_to_thousandth(c.value), c.rounded) << c.value;
}

class NotebookEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        kanhost::new_document();
    }
    void TearDown() override { kanhost::reset_host(); }

    // The groups of the entry under the key, "code=text" joined by '|'.
    std::string stored(const wchar_t* key)
    {
        ads_name dictionary, object;
        EXPECT_EQ(open_notebook_dictionary(dictionary, false), 0);
        if (!find_dictionary_entry(dictionary, key, object))
            return "none";
        resbuf* data = acdbEntGet(object);
        std::string out;
        for (const resbuf* rb = data; rb; rb = rb->rbnext) {
            if (rb->restype == 2 || (rb->restype >= 3 && rb->restype <= 4) || (rb->restype >= 300 && rb->restype <= 303))
                out += std::to_string(rb->restype) + "=" + winport::wide_to_utf8(rb->resval.rstring) + "|";
            else if (rb->restype == 90)
                out += "90=" + std::to_string(rb->resval.rlong) + "|";
        }
        acutRelRb(data);
        return out;
    }
};

TEST_F(NotebookEntry, StoredUnderItsKeyAndReplacedByTheNextOfTheSameKey)
{
    EXPECT_EQ(write_notebook_entry(L"pmr_ntk_ct_studnia 1000mm.", L"studnia 1000mm. - ilość", L"", L"2", L"2", L"szt."),
              0);
    EXPECT_EQ(stored(L"pmr_ntk_ct_studnia 1000mm."),
              "2=pmr_ntk_ct_studnia 1000mm.|3=studnia 1000mm. - ilość|4=|300=2|301=2|302=szt.|303=|90=-1|");
    EXPECT_EQ(write_notebook_entry(L"pmr_ntk_ct_studnia 1000mm.", L"studnia 1000mm. - ilość", L"", L"3", L"3", L"szt."),
              0);
    EXPECT_EQ(stored(L"pmr_ntk_ct_studnia 1000mm."),
              "2=pmr_ntk_ct_studnia 1000mm.|3=studnia 1000mm. - ilość|4=|300=3|301=3|302=szt.|303=|90=-1|");

    ads_name dictionary;
    ASSERT_EQ(open_notebook_dictionary(dictionary, false), 0);
    resbuf* data = acdbEntGet(dictionary);
    int entries = 0;
    for (const resbuf* rb = data; rb; rb = rb->rbnext)
        entries += rb->restype == 3;
    acutRelRb(data);
    EXPECT_EQ(entries, 1);  // the old entry is gone, not kept beside the new one
}

TEST_F(NotebookEntry, MissingArgumentStoresNothing)
{
    const wchar_t* t = L"x";
    const wchar_t* args[6][6] = {
        {nullptr, t, t, t, t, t}, {t, nullptr, t, t, t, t}, {t, t, nullptr, t, t, t},
        {t, t, t, nullptr, t, t}, {t, t, t, t, nullptr, t}, {t, t, t, t, t, nullptr},
    };
    for (const auto& a : args)
        EXPECT_EQ(write_notebook_entry(a[0], a[1], a[2], a[3], a[4], a[5]), -3);
    EXPECT_EQ(stored(L"x"), "none");
}
