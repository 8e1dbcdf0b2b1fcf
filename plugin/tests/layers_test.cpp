// The per-command choice of the measurement layer: the pair of a mode made
// in the palette's colours when the drawing has none, the current layer or
// the remembered one taken, the partner's layer name followed, several
// layers handed to the chooser; and the text-style question.
#include "spine/dialog_library.h"
#include "drawing_fixture.h"
#include "model/layers.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

using namespace kanplug;

namespace {

// Reads the CLAYER system variable. It returns "?" when the read fails or the value is not a
// string, so a failed read never equals a real layer name. The host-allocated string is freed once
// it has been copied.
std::wstring clayer()
{
    resbuf v{};
    std::wstring s = L"?";
    if (acedGetVar(L"CLAYER", &v) == RTNORM && v.restype == RTSTR) {
        s = v.resval.rstring;
        acad_free(v.resval.rstring);
    }
    return s;
}

void set_clayer(const std::wstring& name)
{
    // The resbuf points straight at the caller's string, so `name` must stay alive until
    // acedSetVar returns. ASSERT_EQ in a void helper only returns from the helper, so a failed set
    // does not stop the calling test.
    resbuf v{};
    v.restype = RTSTR;
    v.resval.rstring = const_cast<wchar_t*>(name.c_str());
    ASSERT_EQ(acedSetVar(L"CLAYER", &v), RTNORM);
}

void plain_layer(const std::wstring& name)
{
    // DXF group 0 gives the table, 2 the name, 70 the flags and 62 colour index 7. There is no 420
    // tag, so true_colour reports -1 for layers made here, unlike layers made by
    // ready_measurement_layer.
    kanhost::Tags tags{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, name), kanhost::Tag::integer(70, 0),
                       kanhost::Tag::integer(62, 7)};
    ASSERT_FALSE(kanhost::working_database()->addTableRecord(L"LAYER", tags).isNull());
}

// The layer's true colour (0x00RRGGBB), or -1 when it has none.
long true_colour(const std::wstring& name)
{
    // For a missing layer the search yields no chain, the loop never runs and -1 comes back. If
    // several 420 entries were present, the last one would win.
    resbuf* rec = acdbTblSearch(L"LAYER", name.c_str(), 0);
    long colour = -1;
    for (resbuf* rb = rec; rb; rb = rb->rbnext)
        if (rb->restype == 420)
            colour = rb->resval.rlong;
    acutRelRb(rec);
    return colour;
}

// choose ignores its argument, counts its calls and returns g_chosen. An empty answer stands for a
// cancelled choice, which prepare_measurement_layer turns into -1. SetUp resets the count but not
// g_chosen.
std::wstring g_chosen;
int g_chooser_calls = 0;
std::wstring choose(int) { ++g_chooser_calls; return g_chosen; }

class Layers : public ::testing::Test {
protected:
    // The plugin starts with fake dialogs before measuring begins. The chooser is reset to null,
    // so a test that does not install one gets the first layer in table order. Each test then
    // works in a fresh drawing.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kanplug_test::start_plugin(KANPLUG_FAKE_DIALOGS, true));
        kanplug_test::start_measuring();
        set_measurement_layer_chooser(nullptr);
        g_chooser_calls = 0;
        kanhost::new_document();
    }
    void TearDown() override
    {
        // Clearing the chooser keeps the pointer to choose from leaking into tests outside this
        // suite.
        set_measurement_layer_chooser(nullptr);
        kanplug_test::end_measuring();
        unbind_dialog_library();
    }
};

} // namespace

TEST_F(Layers, FirstCommandOfEachModeMakesItsPairInThePalettesColours)
{
    struct Case {
        int mode;
        const wchar_t* own;
        const wchar_t* partner;
        int own_index;
        int partner_index;
    };
    // Modes pair up as 0/1, 2/3 and 4/5. Each mode's partner is the other mode's own layer, and
    // the two palette indices swap.
    const Case cases[] = {
        {0, L"pmrlyrpl.vivovuvev_liniowy", L"pmrlyrml.vivovuvev_liniowy", 80, 30},
        {1, L"pmrlyrml.vivovuvev_liniowy", L"pmrlyrpl.vivovuvev_liniowy", 30, 80},
        {2, L"pmrlyrp.vivovuvev", L"pmrlyrm.vivovuvev", 70, 20},
        {3, L"pmrlyrm.vivovuvev", L"pmrlyrp.vivovuvev", 20, 70},
        {4, L"pmrlyrp3.vivovuvev_kubaturowy", L"pmrlyrm3.vivovuvev_kubaturowy", 90, 40},
        {5, L"pmrlyrm3.vivovuvev_kubaturowy", L"pmrlyrp3.vivovuvev_kubaturowy", 40, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        kanhost::new_document();
        // Clearing the remembered layer makes each case start as a first command, with nothing
        // carried over from the previous mode.
        current_measurement_layer().clear();
        EXPECT_EQ(prepare_measurement_layer(c.mode), 0);
        EXPECT_EQ(current_measurement_layer(), c.own);
        // Only named until the command draws: a cancelled one adds nothing.
        EXPECT_EQ(true_colour(c.own), -1);
        EXPECT_EQ(true_colour(c.partner), -1);
        EXPECT_EQ(clayer(), L"0");
        // ready_measurement_layer makes both layers of the pair with true colours (group 420),
        // sets CLAYER to the own layer and returns its name.
        EXPECT_EQ(ready_measurement_layer(), c.own);
        EXPECT_EQ(clayer(), c.own);
        EXPECT_EQ(true_colour(c.own), static_cast<long>(palette()[c.own_index]));
        EXPECT_EQ(true_colour(c.partner), static_cast<long>(palette()[c.partner_index]));
        EXPECT_NE(palette()[c.own_index], 0u);
    }
    // The default palette entries of the linear pair, as shipped.
    EXPECT_EQ(palette()[80], 0x40FF00u);
    EXPECT_EQ(palette()[30], 0xFF8000u);
}

TEST_F(Layers, ColoursFollowTheSettings)
{
    // For mode 2, colour_area_plus colours the "p" layer and colour_area_minus colours the "m"
    // layer, both read when the layers are made.
    settings().colour_area_plus = 5;
    settings().colour_area_minus = 6;
    ASSERT_EQ(prepare_measurement_layer(2), 0);
    ready_measurement_layer();
    EXPECT_EQ(true_colour(L"pmrlyrp.vivovuvev"), static_cast<long>(palette()[5]));
    EXPECT_EQ(true_colour(L"pmrlyrm.vivovuvev"), static_cast<long>(palette()[6]));
}

TEST_F(Layers, CurrentLayerOfTheModeIsTakenAndThatOfAnotherModeIsNot)
{
    // The upper-case name is taken for mode 0, so the prefix comparison ignores case.
    plain_layer(L"PMRLYRPL.sciany");
    set_clayer(L"PMRLYRPL.sciany");
    EXPECT_EQ(prepare_measurement_layer(0), 0);
    EXPECT_EQ(current_measurement_layer(), L"PMRLYRPL.sciany");
    // "pmrlyrpl." begins with the letters of "pmrlyrp." but is a linear layer.
    EXPECT_EQ(prepare_measurement_layer(2), 0);
    EXPECT_EQ(current_measurement_layer(), L"pmrlyrp.vivovuvev");
    // Readying replaces the user's current layer with the newly made one.
    ready_measurement_layer();
    EXPECT_EQ(clayer(), L"pmrlyrp.vivovuvev");
}

TEST_F(Layers, PartnersLayerNameIsFollowedWhenThatLayerExists)
{
    // With current layer pmrlyrm.X, mode 2 looks for pmrlyrp.X, the same suffix under its own
    // prefix. It takes that layer over pmrlyrp.A without asking the chooser and makes it current
    // at once.
    plain_layer(L"pmrlyrp.A");
    plain_layer(L"pmrlyrp.X");
    plain_layer(L"pmrlyrm.X");
    set_clayer(L"pmrlyrm.X");
    EXPECT_EQ(prepare_measurement_layer(2), 0);
    EXPECT_EQ(current_measurement_layer(), L"pmrlyrp.X");
    EXPECT_EQ(clayer(), L"pmrlyrp.X");
    EXPECT_EQ(g_chooser_calls, 0);

    // Without the partner's layer the walk decides: one layer of the mode.
    kanhost::new_document();
    current_measurement_layer().clear();
    plain_layer(L"pmrlyrp.A");
    plain_layer(L"pmrlyrm.Y");
    set_clayer(L"pmrlyrm.Y");
    EXPECT_EQ(prepare_measurement_layer(2), 0);
    EXPECT_EQ(current_measurement_layer(), L"pmrlyrp.A");
}

TEST_F(Layers, RememberedLayerIsReusedWhileTheDrawingHasIt)
{
    // The first mode-4 command makes the pair and remembers the own layer's name.
    ASSERT_EQ(prepare_measurement_layer(4), 0);
    ready_measurement_layer();
    plain_layer(L"pmrlyrp3.inny");
    set_clayer(L"0");
    // pmrlyrp3.inny now also has the mode's prefix, yet the remembered layer wins and the chooser
    // is not called.
    EXPECT_EQ(prepare_measurement_layer(4), 0);
    EXPECT_EQ(current_measurement_layer(), L"pmrlyrp3.vivovuvev_kubaturowy");
    EXPECT_EQ(clayer(), L"0");  // used as it is, the user's layer left alone
    EXPECT_EQ(g_chooser_calls, 0);

    // Another drawing lacks the remembered layer: the pair is made there.
    kanhost::new_document();
    EXPECT_EQ(prepare_measurement_layer(4), 0);
    ready_measurement_layer();
    EXPECT_EQ(clayer(), L"pmrlyrp3.vivovuvev_kubaturowy");
    EXPECT_NE(true_colour(L"pmrlyrm3.vivovuvev_kubaturowy"), -1);
}

TEST_F(Layers, SeveralLayersOfTheModeGoToTheChooser)
{
    // Two linear layers and no current one of the mode mean the chooser must decide. prepare then
    // sets CLAYER itself, without ready_measurement_layer.
    plain_layer(L"pmrlyrpl.B");
    plain_layer(L"pmrlyrpl.C");
    set_measurement_layer_chooser(&choose);
    g_chosen = L"pmrlyrpl.C";
    EXPECT_EQ(prepare_measurement_layer(0), 0);
    EXPECT_EQ(g_chooser_calls, 1);
    EXPECT_EQ(clayer(), L"pmrlyrpl.C");

    current_measurement_layer().clear();
    set_clayer(L"0");
    g_chosen.clear();
    // On a cancelled choice, prepare returns -1, leaves the remembered layer empty and leaves
    // CLAYER untouched.
    EXPECT_EQ(prepare_measurement_layer(0), -1);
    EXPECT_TRUE(current_measurement_layer().empty());
    EXPECT_EQ(clayer(), L"0");

    // A chooser that names a layer the drawing does not have chose nothing.
    g_chosen = L"pmrlyrpl.nie_ma";
    EXPECT_EQ(prepare_measurement_layer(0), -1);

    // Without a chooser the first of them in table order.
    set_measurement_layer_chooser(nullptr);
    // Without a chooser the first record in table order wins: B was added before C.
    EXPECT_EQ(prepare_measurement_layer(0), 0);
    EXPECT_EQ(current_measurement_layer(), L"pmrlyrpl.B");
}

TEST_F(Layers, DefaultListNameTooLongForALayerMakesNoLayer)
{
    std::string long_name(300, 'x');
    // snprintf cuts the 300 characters to fit area_list_name. The record count taken first shows
    // that the failing call adds no layer at all.
    std::snprintf(settings().area_list_name, KAN_TEXT_SIZE, "%s", long_name.c_str());
    std::size_t before = kanhost::working_database()->tableRecords(L"LAYER").size();
    EXPECT_EQ(prepare_measurement_layer(2), -1);
    EXPECT_EQ(kanhost::working_database()->tableRecords(L"LAYER").size(), before);
    EXPECT_TRUE(current_measurement_layer().empty());
}

TEST_F(Layers, PrefixesAndEntitiesOnMeasurementLayers)
{
    struct Case {
        const wchar_t* layer;
        bool measurement;
    };
    const Case cases[] = {
        {L"pmrlyrpl.x", true}, {L"PMRLYRM3.x", true}, {L"pmrlyrp.", true}, {L"pmrlyrp", false},
        {L"pmrlyrx.a", false}, {L"0", false},          {L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_measurement_layer_prefix(c.layer), c.measurement) << winport::wide_to_utf8(c.layer);
        // Group 8 carries the entity's layer, which is_on_measurement_layer checks with the same
        // prefix rule.
        resbuf* data = acutBuildList(RTDXF0, L"LINE", 8, c.layer, 0);
        EXPECT_EQ(is_on_measurement_layer(data), c.measurement);
        acutRelRb(data);
    }
    EXPECT_FALSE(has_measurement_layer_prefix(nullptr));
    EXPECT_FALSE(is_on_measurement_layer(nullptr));
    // A list without a group 8 entry counts as not on a measurement layer.
    resbuf* no_layer = acutBuildList(RTDXF0, L"LINE", 0);
    EXPECT_FALSE(is_on_measurement_layer(no_layer));
    acutRelRb(no_layer);
}

TEST_F(Layers, ChangeLayerRenamesAndRecolours)
{
    ASSERT_EQ(add_layer(L"pmrlyrp.stara", 0x102030), RTNORM);
    // Matching an existing name differing only in case still returns RTNORM, and the first colour
    // stays.
    EXPECT_EQ(add_layer(L"PMRLYRP.STARA", 0x405060), RTNORM);  // exists: nothing added
    EXPECT_EQ(true_colour(L"pmrlyrp.stara"), 0x102030);
    EXPECT_EQ(change_layer(L"pmrlyrp.stara", L"pmrlyrp.nowa", 70), RTNORM);
    EXPECT_FALSE(layer_exists(L"pmrlyrp.stara"));
    EXPECT_EQ(true_colour(L"pmrlyrp.nowa"), static_cast<long>(palette()[70]));
    // A null new name leaves the name as it is. The colour stays palette()[70], so index 0 does
    // not recolour here.
    EXPECT_EQ(change_layer(L"pmrlyrp.nowa", nullptr, 0), RTNORM);
    EXPECT_EQ(true_colour(L"pmrlyrp.nowa"), static_cast<long>(palette()[70]));
    // An unknown source layer still returns RTNORM, and nothing is created under the new name.
    EXPECT_EQ(change_layer(L"nie_ma", L"cos", 5), RTNORM);
    EXPECT_FALSE(layer_exists(L"cos"));
}

TEST_F(Layers, NoTextStyleAsksForOneAndFallsBackToStandard)
{
    // An empty style makes prepare show one message box owned by the main window, then prompt. The
    // pushed Enter accepts the default, STANDARD.
    set_current_text_style(L"");
    kanhost::input().push(kanhost::InputAnswer::enter());
    EXPECT_EQ(prepare_measurement_layer(0), 0);
    ASSERT_EQ(kanhost::message_boxes().size(), 1u);
    EXPECT_EQ(kanhost::message_boxes()[0].text, L"Wybierz styl");
    EXPECT_EQ(kanhost::message_boxes()[0].caption, L"Kantemor");
    EXPECT_TRUE(kanhost::message_boxes()[0].owned_by_main_window);
    EXPECT_EQ(current_text_style(), L"STANDARD");

    // A style the drawing does not have is asked about again.
    set_current_text_style(L"nie_ma_takiego");
    kanhost::input().push(kanhost::InputAnswer::enter());
    // ensure_text_style checks that the style exists in the drawing, not merely that a name is
    // set.
    ensure_text_style();
    EXPECT_EQ(kanhost::message_boxes().size(), 2u);
    EXPECT_EQ(current_text_style(), L"STANDARD");
    ensure_text_style();  // a style of the drawing: no question
    EXPECT_EQ(kanhost::message_boxes().size(), 2u);
}
