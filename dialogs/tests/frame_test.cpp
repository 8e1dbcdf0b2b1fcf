// The frame of the dialog exports: the run of a form, the owner window, the
// translation of the form and the results after errors.
#include "form_text.h"
#include "frame.h"
#include "layout.h"
#include "settings.h"
#include "text.h"

#include <kanforms/controls.h>
#include <kanforms/driver.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include "scratch.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kandlg;
using kanforms::FormSession;
using kanforms::ProgramDriver;

// Turns the form's cp1250 texts back into UTF-8 for comparison.
std::string utf8(const std::string& cp1250) { return winport::cp1250_to_utf8(cp1250); }
// Gives the form its texts in cp1250, the encoding the library's forms hold.
std::string cp(const char* utf8_text) { return winport::utf8_to_cp1250(utf8_text); }

// What a dialog of the library looks like to the frame.
struct Hooks {
    // Thrown before on_destroy is installed, so destroyed stays false and no layout is restored.
    bool throw_in_constructor = false;
    bool throw_on_show = false;
    bool throw_on_destroy = false;
    // Set by on_destroy when it runs; left null, nothing is recorded.
    bool* destroyed = nullptr;
};

// Class Tfrm_test, named frm_test, which is the name the driver scripts wait for.
class TestDialog : public kanforms::Form {
public:
    TestDialog(kanforms::WindowHandle owner, const Hooks& hooks)
        : Form("Tfrm_test", "frm_test", owner)
    {
        // The throw comes first, so neither on_destroy nor restore_layout is reached.
        if (hooks.throw_in_constructor)
            throw kanforms::Error("constructor failed");
        set_caption(cp("Lista obiektów"));
        // Closing on btn_ok gives modal result 1, which dialog_export maps to 10.
        ok.modal_result = 1;
        ok.set_caption(cp("Zamknij"));
        ok.hint = cp("Pokaż wymiar");
        // The item list, combo text and grid cell are data; the translation test expects them
        // unchanged while the caption and hints are translated.
        lst.items().add(cp("Pozycja"));
        lst.set_text(cp("Wartość"));
        lst.hint = cp("Pozycja");
        grid.set_cell(0, 0, cp("Wartość"));
        if (hooks.throw_on_show)
            on_show = [] { throw std::runtime_error("show failed"); };
        // Hooks is captured by value, so the handler keeps its own copy of the flags. The layout
        // is saved before the optional throw, so it is stored even when destruction fails.
        on_destroy = [this, hooks] {
            if (hooks.destroyed)
                *hooks.destroyed = true;
            save_layout(*this);
            if (hooks.throw_on_destroy)
                throw kanforms::Error("destroy failed");
        };
        // Runs last, after every member and caption has been set up.
        restore_layout(*this);
    }
    // Default member initializers run before the constructor body, so ok, lst and grid already
    // exist when the body uses them.
    kanforms::Button& ok = add<kanforms::Button>("btn_ok");
    kanforms::ComboBox& lst = add<kanforms::ComboBox>("cmb_lst");
    kanforms::AdvStringGrid& grid = add<kanforms::AdvStringGrid>("sg");
};

// A dialog export written through the frame, as the exports are.
int dialog_export(kan_window owner, bool owner_off, const Hooks& hooks, int after_error = 2,
                  bool plain_error_box = false)
{
    // trap turns any exception from making, showing or destroying the form into after_error.
    return trap(after_error, [&] {
        DialogFrame frame;
        frame.owner_off = owner_off;
        frame.plain_error_box = plain_error_box;
        return run_dialog(
            owner, frame,
            [&](kanforms::WindowHandle parent) {
                return kanforms::make_form<TestDialog>(parent, hooks);
            },
            [](TestDialog&, int modal_result) { return modal_result * 10; });
    });
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host window is titled "Host", the title the plain error boxes are expected to name
        // as their owner.
        owner_ = kanforms::register_window("Host");
        set_catalogue_dir(KANDLG_TEST_LOCALE);
        use_language("pl");
    }
    void TearDown() override
    {
        // Undoes the settings path and language that tests change, so each test starts the same
        // way.
        kanforms::unregister_window(owner_);
        keep_settings_path("");
        use_language("pl");
    }
    // Converts the toolkit handle into the kan_window the exports take.
    kan_window owner() const { return boundary_window(owner_); }

    kanforms::WindowHandle owner_ = nullptr;
};

TEST_F(Frame, ResultsAndTheOwnerWindow)
{
    struct Case {
        const char* what;
        bool owner_off;
        Hooks hooks;
        bool script_runs;  // the driver gets to act on the form
        int expected;
        const char* message;  // the error shown, or none
    };
    const Case cases[] = {
        {"modal result", true, {}, true, 10, nullptr},
        {"owner left on", false, {}, true, 10, nullptr},
        {"error while the form is made", true, {true, false, false}, false, 2,
         "constructor failed"},
        {"error while the form is shown", true, {false, true, false}, false, 2, "show failed"},
        {"error while the form is destroyed keeps the result", true, {false, false, true}, true,
         10, "destroy failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool owner_was_off = false;
        bool ran = false;
        bool destroyed = false;
        // A copy, so the case's hooks stay constant while destroyed is wired to this run's flag.
        Hooks hooks = c.hooks;
        hooks.destroyed = &destroyed;
        ProgramDriver driver;
        kanforms::DriverScope scope(driver);
        // A script is queued only when the form gets as far as being shown.
        if (c.script_runs)
            driver.form("frm_test", [&](FormSession& s) {
                ran = true;
                owner_was_off = !kanforms::is_window_enabled(owner_);
                s.click("btn_ok");
            });
        // The reply that closes the error box.
        if (c.message)
            driver.message(kanforms::mrOk);

        EXPECT_EQ(dialog_export(owner(), c.owner_off, hooks), c.expected);
        EXPECT_EQ(ran, c.script_runs);
        if (c.script_runs) {
            EXPECT_TRUE(owner_was_off);  // the toolkit's modal run disables it too
        }
        // After every case the owner is enabled again, including the error cases.
        EXPECT_TRUE(kanforms::is_window_enabled(owner_));
        // The destroy hook runs in every case except the one that fails in the constructor.
        EXPECT_EQ(destroyed, !c.hooks.throw_in_constructor);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        auto messages = driver.messages();
        // ASSERT, so messages[0] below is only read when a box was shown.
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, "Kantemor");
            EXPECT_EQ(messages[0].icon, kanforms::MsgIcon::error);
        }
    }
}

TEST_F(Frame, ErrorsInAPlainBoxOwnedByTheOwner)
{
    struct Case {
        const char* what;
        Hooks hooks;
        bool script_runs;
        int expected;
        std::vector<std::pair<std::string, std::string>> messages;  // text, caption
    };
    const Case cases[] = {
        {"error while the form is made", {true, false, false}, false, 2,
         {{"constructor failed", ""}}},
        {"error while the form is shown", {false, true, false}, false, 2, {{"show failed", ""}}},
        {"error while the form is shown and destroyed", {false, true, true}, false, 2,
         {{"show failed", ""}, {"destroy failed", "Kantemor"}}},
        {"error only while destroyed: the standard display, the result stands",
         {false, false, true}, true, 10, {{"destroy failed", "Kantemor"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver driver;
        kanforms::DriverScope scope(driver);
        if (c.script_runs)
            driver.form("frm_test", [](FormSession& s) { s.click("btn_ok"); });
        // One OK reply is queued for each box the case expects.
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            driver.message(kanforms::mrOk);
        // With plain_error_box set, errors from making or showing the form come in a box with no
        // caption, while an error while destroying keeps the "Kantemor" caption.
        EXPECT_EQ(dialog_export(owner(), false, c.hooks, 2, true), c.expected);
        auto messages = driver.messages();
        ASSERT_EQ(messages.size(), c.messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].text, c.messages[i].first);
            EXPECT_EQ(messages[i].caption, c.messages[i].second);
        }
        // Only a plain box is checked for its owner's title and for having no icon.
        if (!messages.empty() && messages[0].caption.empty()) {
            EXPECT_EQ(messages[0].owner_title, "Host");
            EXPECT_EQ(messages[0].icon, kanforms::MsgIcon::none);
        }
        EXPECT_TRUE(kanforms::is_window_enabled(owner_));
    }
}

TEST_F(Frame, TheOwnerIsEnabledAgainEvenWhenItWasOffBefore)
{
    // Turned off beforehand; the frame still leaves it enabled.
    kanforms::enable_window(owner_, false);
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    driver.form("frm_test", [](FormSession& s) { s.click("btn_ok"); });
    EXPECT_EQ(dialog_export(owner(), true, {}), 10);
    EXPECT_TRUE(kanforms::is_window_enabled(owner_));
}

TEST_F(Frame, NothingLeavesWithoutADriverOrWithAFailedScript)
{
    // No driver at all: the run cannot happen and nothing can be shown.
    EXPECT_EQ(dialog_export(owner(), true, {}, 7), 7);
    EXPECT_TRUE(kanforms::is_window_enabled(owner_));

    // A driver that expected another form: it reports, the frame shows nothing.
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    driver.form("frm_other", [](FormSession& s) { s.click("btn_ok"); });
    // The script for another form fails the run; the frame gives the default 2 and shows no box of
    // its own.
    EXPECT_EQ(dialog_export(owner(), true, {}), 2);
    EXPECT_TRUE(driver.failure());
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_TRUE(kanforms::is_window_enabled(owner_));
}

TEST_F(Frame, TrapGivesTheResultAfterAnyError)
{
    struct Case {
        const char* what;
        std::function<int()> body;
        const char* message;
    };
    const Case cases[] = {
        {"class-library error", [] () -> int { throw kanforms::Error(cp("zły indeks")); }, "zły indeks"},
        {"memory exhausted", [] () -> int { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"not a std::exception", [] () -> int { throw 42; },
         "Nieznany błąd w bibliotece okien dialogowych."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver driver;
        kanforms::DriverScope scope(driver);
        driver.message(kanforms::mrOk);
        EXPECT_EQ(trap(-9, c.body), -9);
        auto messages = driver.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
    }
    // With no throw, trap passes the body's own result through.
    EXPECT_EQ(trap(-9, [] { return 4; }), 4);
}

TEST_F(Frame, TheProductCaptionIsTranslatedAndTheHostTitleKept)
{
    kanforms::set_application_title("Host");
    // Even in English the caption stays "Kantemor", and the application title set just before is
    // left as "Host".
    use_language("en");
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    driver.message(kanforms::mrOk);
    show_error(kanforms::Error("x"));
    EXPECT_EQ(kanforms::application_title(), "Host");
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].caption, "Kantemor");
}

TEST_F(Frame, TheFormIsTranslatedButNotItsData)
{
    // Registered before the language switch, so the exclusions already apply when the form is
    // translated.
    register_translation_exclusions();
    use_language("en");
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    std::string caption, button, hint, combo_text, combo_hint, cell;
    std::vector<std::string> items;
    driver.form("frm_test", [&](FormSession& s) {
        // The cast reaches the hints and captions that the session does not expose.
        auto& form = static_cast<TestDialog&>(s.form());
        caption = utf8(form.caption());
        button = utf8(form.ok.caption());
        hint = utf8(form.ok.hint);
        combo_text = s.text("cmb_lst");
        combo_hint = utf8(form.lst.hint);
        items = s.items("cmb_lst");
        cell = s.cell("sg", 0, 0);
        s.click("btn_ok");
    });
    EXPECT_EQ(dialog_export(owner(), true, {}), 10);
    EXPECT_EQ(caption, "Object list");
    EXPECT_EQ(button, "Close");
    EXPECT_EQ(hint, "Show dimension");
    EXPECT_EQ(combo_hint, "Item");
    EXPECT_EQ(items, std::vector<std::string>{"Pozycja"});
    EXPECT_EQ(combo_text, "Wartość");
    EXPECT_EQ(cell, "Wartość");
}

TEST_F(Frame, ALayoutThatCannotBeWrittenChangesNoResult)
{
    // The directory is never created, so saving the layout fails; the run must still return 10 and
    // show no box.
    std::string dir = winport::path_join(scratch_dir(), "kandlg_frame_missing");
    keep_settings_path(winport::path_join(dir, "settings.ini").c_str());
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    driver.form("frm_test", [](FormSession& s) { s.click("btn_ok"); });
    EXPECT_EQ(dialog_export(owner(), true, {}), 10);
    EXPECT_TRUE(driver.messages().empty());
}

TEST_F(Frame, LayoutIsRestoredWhenMadeAndSavedWhenDestroyed)
{
    std::string path = winport::path_join(scratch_dir(), "kandlg_frame_layout.ini");
    // Removed first, so the width read later can only come from this run.
    std::remove(path.c_str());
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);
    // A path that is too long is refused and does not replace the good one.
    driver.message(kanforms::mrOk);
    use_settings_file(path.c_str());
    use_settings_file(std::string(600, 'x').c_str());
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(settings_path(), path);
    // Scripts are used in the order queued: the first run resizes to 520×410 and the layout is
    // saved when it is destroyed, and the second run reads the width restored from the file.
    driver.form("frm_test", [](FormSession& s) {
        s.resize(520, 410);
        s.click("btn_ok");
    });
    int first_width = 0;
    driver.form("frm_test", [&](FormSession& s) {
        first_width = s.form().width();
        s.click("btn_ok");
    });
    EXPECT_EQ(dialog_export(owner(), true, {}), 10);
    // Read between the runs to show the save happened when the first form was destroyed.
    EXPECT_EQ(winport::IniFile(path).read_int("frm_test", "width", 0), 520);
    EXPECT_EQ(dialog_export(owner(), true, {}), 10);
    EXPECT_EQ(first_width, 520);
    std::remove(path.c_str());
}

TEST_F(Frame, FloatingPointMaskingBeforeAndAfterTheForm)
{
    struct Case {
        const char* what;
        bool mask_fpu, mask_fpu_on_return;
        bool enable_in_form;  // the form's code unmasks traps while it runs
        bool masked_in_form, masked_after;
    };
    const Case cases[] = {
        {"left as the caller set it", false, false, false, false, false},
        {"masked first", true, false, false, true, true},
        {"masked first and again on return", true, true, true, true, true},
        {"unmasked by the form, not masked again", true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Division-by-zero traps are enabled before each case, so masking seen later can only come
        // from the frame.
        feenableexcept(FE_DIVBYZERO);
        bool masked_in_form = false;
        ProgramDriver driver;
        kanforms::DriverScope scope(driver);
        driver.form("frm_test", [&](FormSession& s) {
            // No exception enabled means every one is masked.
            masked_in_form = fegetexcept() == 0;
            // The overflow trap turned on here is what decides whether masking again on return is
            // visible afterwards.
            if (c.enable_in_form)
                feenableexcept(FE_OVERFLOW);
            s.click("btn_ok");
        });
        DialogFrame frame;
        frame.mask_fpu = c.mask_fpu;
        frame.mask_fpu_on_return = c.mask_fpu_on_return;
        int result = trap(2, [&] {
            return run_dialog(
                owner(), frame,
                [](kanforms::WindowHandle parent) {
                    return kanforms::make_form<TestDialog>(parent, Hooks{});
                },
                [](TestDialog&, int modal_result) { return modal_result; });
        });
        bool masked_after = fegetexcept() == 0;
        // Disables every trap, so the next case and later tests start with all exceptions masked.
        fedisableexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(masked_in_form, c.masked_in_form);
        EXPECT_EQ(masked_after, c.masked_after);
    }
}

TEST(FloatingPoint, EveryExceptionIsMasked)
{
    // Two traps are enabled first, so the check below shows mask_fpu_exceptions masked them.
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    mask_fpu_exceptions();
    EXPECT_EQ(fegetexcept() & FE_ALL_EXCEPT, 0);
#if defined(__x86_64__)
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // Bits 7 to 12 of MXCSR are its six SSE exception masks, so the check also covers denormal
    // operands, which feenableexcept does not report.
    EXPECT_EQ(mxcsr & 0x1F80u, 0x1F80u);  // denormal operand included
#endif
    // volatile keeps the division at run time, where an unmasked trap would stop the test.
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;  // would trap with the exception on
    // With the trap masked, 1.0 / 0.0 gives positive infinity, which is larger than 1e300.
    EXPECT_GT(r, 1e300);
}

} // namespace
