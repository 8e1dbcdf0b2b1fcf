// The module inside the host: load and unload sequences, commands on every
// drawing, the dispatcher's kept state, reactors attached and removed.
#include "spine/application.h"
#include "spine/commands.h"
#include "spine/dialog_library.h"
#include "spine/reactors.h"
#include "spine/settings.h"
#include "test_support.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

using namespace kanplug;

namespace {

// Set by the fixture's SetUp, so that app_entry, a plain function the host calls, can reach the
// current test's app; null between tests.
CkanplugApp* g_app = nullptr;

AcRx::AppRetCode app_entry(AcRx::AppMsgCode msg, void* pkt) { return g_app->dispatch(msg, pkt); }

short short_var(const wchar_t* name)
{
    resbuf v{};
    EXPECT_EQ(acedGetVar(name, &v), RTNORM);
    // -999 marks a variable that is not a short, so a comparison with a real value fails visibly.
    return v.restype == RTSHORT ? v.resval.rint : -999;
}

std::wstring text_var(const wchar_t* name)
{
    resbuf v{};
    // "?" for a variable that cannot be read or is not a string; the host's string is copied and
    // then freed.
    if (acedGetVar(name, &v) != RTNORM || v.restype != RTSTR)
        return L"?";
    std::wstring s = v.resval.rstring ? v.resval.rstring : L"";
    acad_free(v.resval.rstring);
    return s;
}

void set_short(const wchar_t* name, short value)
{
    resbuf v{};
    v.restype = RTSHORT;
    v.resval.rint = value;
    // ASSERT in a void helper returns from the helper only; the test runs on and reports the
    // failure.
    ASSERT_EQ(acedSetVar(name, &v), RTNORM);
}

void set_text(const wchar_t* name, const wchar_t* value)
{
    resbuf v{};
    v.restype = RTSTR;
    v.resval.rstring = const_cast<wchar_t*>(value);
    ASSERT_EQ(acedSetVar(name, &v), RTNORM);
}

void add_layer(const std::wstring& name)
{
    // A plain layer with flags 0 and colour 7, enough for CLAYER to be set to it.
    kanhost::Tags tags{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, name),
                       kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 7)};
    kanhost::working_database()->addTableRecord(L"LAYER", tags);
}

class Plugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host and the event manager are reset before the dialogs are bound, and a document is
        // opened so that a drawing exists when the module loads.
        kanhost::reset_host();
        reset_event_manager_for_tests();
        bind_dialog_library(KANPLUG_FAKE_DIALOGS);
        g_app = &app;
        kanhost::new_document();
    }
    void TearDown() override
    {
        kanhost::reset_host();
        reset_event_manager_for_tests();
        unbind_dialog_library();
        g_app = nullptr;
    }
    bool load()
    {
        std::wstring err;
        bool ok = kanhost::load_module_entry("kanplug", &app_entry, &err);
        EXPECT_TRUE(ok) << std::string(err.begin(), err.end());
        return ok;
    }
    // A temporary configuration home, so the settings read during load do not touch the user's
    // own.
    kanplug_test::temp_config_home home;
    CkanplugApp app;
};

} // namespace

TEST(Title, CutBeforeTheFirstDash)
{
    // As the cases expect, the title is cut at its first dash, blanks before the cut are dropped
    // and the suffix is added. A title that starts with a dash, has no dash, or is empty is
    // returned unchanged.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Host - Rysunek1.dxf", L"Host + K"},
        {L"Host - a - b", L"Host + K"},
        {L"Host bez kreski", L"Host bez kreski"},
        {L"-zaczyna", L"-zaczyna"},
        {L"A-b", L" + K"},
        {L"", L""},
    };
    for (auto [title, expected] : cases)
        EXPECT_EQ(kantemor_title(title, L" + K"), expected) << title;
    std::wstring longest(600, L'x');
    longest += L" - d";
    // 600 characters plus the suffix come back cut to 511.
    EXPECT_EQ(kantemor_title(longest, L" + K").size(), 511u);
}

TEST_F(Plugin, LoadPrintsTitlesRegistersAndUnloadRemovesEverything)
{
    ACHAR before[1536];
    host_window_get_title(adsw_acadMainWnd(), before, 1536);
    ASSERT_TRUE(load());
    EXPECT_NE(kanhost::output().text().find(L"\nWczytywanie aplikacji Kantemor"), std::wstring::npos);
    ACHAR after[1536];
    host_window_get_title(adsw_acadMainWnd(), after, 1536);
    EXPECT_EQ(std::wstring(after), kantemor_title(before, L" + Kantemor"));
    for (const auto& row : command_table()) {
        std::wstring name = row.name;
        EXPECT_EQ(kanhost::invoke_function(name), RTNORM) << std::string(name.begin(), name.end());
    }
    auto* manager = dynamic_cast<event_manager_main*>(current_event_manager());
    ASSERT_NE(manager, nullptr);
    // One drawing is open at load, so one database is watched.
    EXPECT_EQ(manager->watched().size(), 1u);

    // A second drawing gets the commands and its own database reactor.
    AcApDocument* first = acDocManagerPtr()->curDocument();
    kanhost::new_document();
    EXPECT_EQ(kanhost::invoke_function(L"TIV_MYTEST"), RTNORM);
    EXPECT_EQ(manager->watched().size(), 2u);
    // The host names the drawing in its title at every switch: the
    // suffix comes back each time.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(acDocManagerPtr()->activateDocument(first), Acad::eOk);
        ACHAR switched[1536];
        host_window_get_title(adsw_acadMainWnd(), switched, 1536);
        EXPECT_EQ(std::wstring(switched), std::wstring(after));
        // Alternates between documents 1 and 0, so each activation really switches drawings.
        first = acDocManagerPtr()->document(i == 0 ? 1 : 0);
    }

    std::wstring err;
    ASSERT_TRUE(kanhost::unload_module("kanplug", &err));
    EXPECT_EQ(current_event_manager(), nullptr);
    // No second manager in the same process.
    EXPECT_EQ(create_event_manager(), RTNONE);
    EXPECT_EQ(delete_event_manager(), RTNONE);
    EXPECT_EQ(attach_database_reactor(), RTNONE);
}

// ---- the dispatcher's kept state ----------------------------------------------

namespace {

// What the handler saw while it ran, checked once the dispatcher has returned.
short g_seen_attmode = -1, g_seen_measurement = -1;
int g_runs = 0;
bool g_user_chose_layer = false;

// Changes CLAYER, ATTMODE and MEASUREMENT so that the test can see the dispatcher put them back;
// keep_current_layer is called only when a test asks for it.
int change_everything(const command_row&)
{
    ++g_runs;
    g_seen_attmode = short_var(L"ATTMODE");
    g_seen_measurement = short_var(L"MEASUREMENT");
    set_text(L"CLAYER", L"pmrlyrp.sciany");
    if (g_user_chose_layer)
        keep_current_layer();
    set_short(L"ATTMODE", 2);
    set_short(L"MEASUREMENT", 0);
    return 0;
}

const command_row kChanger = {160, L"C:ZMIENIACZ", &change_everything, 2, 0};

const command_row* lookup_with_changer(int code)
{
    // Code 160 goes to the test's row; every other code, including 101 of LUKA, goes to the
    // plug-in's own table.
    return code == kChanger.code ? &kChanger : command_of_code(code);
}

AcRx::AppRetCode changer_entry(AcRx::AppMsgCode msg, void*)
{
    // The functions are defined at init and again for each drawing loaded.
    if (msg == AcRx::kInitAppMsg || msg == AcRx::kLoadDwgMsg) {
        acedDefun(kChanger.name, kChanger.code);
        acedDefun(L"C:LUKA", 101);
    }
    if (msg == AcRx::kInvkSubrMsg)
        dispatch_command(&lookup_with_changer);
    return AcRx::kRetOK;
}

} // namespace

TEST(Dispatcher, LayerAndVariablesAreRestoredAfterEveryCommand)
{
    kanhost::reset_host();
    kanhost::new_document();
    add_layer(L"sciany");
    add_layer(L"pmrlyrp.sciany");
    std::wstring err;
    ASSERT_TRUE(kanhost::load_module_entry("zmieniacz", &changer_entry, &err));
    struct Case {
        short attmode, measurement;
    };
    // Each case starts from different values, so a restore to a fixed value would fail at least
    // one of them.
    for (Case c : {Case{0, 0}, Case{2, 1}, Case{1, 0}}) {
        set_short(L"ATTMODE", c.attmode);
        set_short(L"MEASUREMENT", c.measurement);
        set_text(L"CLAYER", L"sciany");
        g_runs = 0;
        EXPECT_EQ(kanhost::invoke_function(L"ZMIENIACZ"), RTNORM);
        EXPECT_EQ(g_runs, 1);
        // While the handler runs both variables are 1.
        EXPECT_EQ(g_seen_attmode, 1);
        EXPECT_EQ(g_seen_measurement, 1);
        EXPECT_EQ(short_var(L"ATTMODE"), c.attmode);
        EXPECT_EQ(short_var(L"MEASUREMENT"), c.measurement);
        EXPECT_EQ(text_var(L"CLAYER"), L"sciany");
    }
    // A code of the gaps runs nothing and changes nothing.
    set_short(L"ATTMODE", 0);
    g_runs = 0;
    kanhost::invoke_function(L"LUKA");
    EXPECT_EQ(g_runs, 0);
    EXPECT_EQ(short_var(L"ATTMODE"), 0);
    EXPECT_EQ(text_var(L"CLAYER"), L"sciany");
    // A layer the user made current ("Make current" of the layer manager)
    // stands; the next command restores as before.
    g_user_chose_layer = true;
    EXPECT_EQ(kanhost::invoke_function(L"ZMIENIACZ"), RTNORM);
    EXPECT_EQ(text_var(L"CLAYER"), L"pmrlyrp.sciany");
    EXPECT_EQ(short_var(L"ATTMODE"), 0);
    g_user_chose_layer = false;
    set_text(L"CLAYER", L"sciany");
    EXPECT_EQ(kanhost::invoke_function(L"ZMIENIACZ"), RTNORM);
    EXPECT_EQ(text_var(L"CLAYER"), L"sciany");
    // Not a fixture test, so the host is reset here by hand.
    kanhost::reset_host();
}
