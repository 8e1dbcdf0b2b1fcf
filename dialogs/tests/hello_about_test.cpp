// The start-up splash and the about box, driven as the user would through
// the library loaded the way the plug-in loads it. The splash is made once
// per loading of the library, so every splash case loads a fresh copy.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include "library_copy.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

// A copy of the library with the pictures and the catalogues of the built
// one beside it.
struct FreshLibrary {
    // The callback runs on the copy's folder and links the built library's img and locale folders
    // into it, so the copy finds its pictures and catalogues next to itself.
    LibraryCopy copy{"library", [](const std::string& dir) {
                         for (const char* sub : {"img", "locale"})
                             EXPECT_EQ(symlink((library_folder() + "/" + sub).c_str(),
                                               (dir + "/" + sub).c_str()),
                                       0);
                     }};
    // Each entry point is looked up by name in this copy, not in the already-loaded library. The
    // tests assert they are non-null before calling them.
    decltype(&::show_hello) show_hello = copy.symbol<decltype(&::show_hello)>("show_hello");
    decltype(&::app_nfo) app_nfo = copy.symbol<decltype(&::app_nfo)>("app_nfo");
    decltype(&::set_ini) set_ini = copy.symbol<decltype(&::set_ini)>("set_ini");
    decltype(&::set_lang) set_lang = copy.symbol<decltype(&::set_lang)>("set_lang");
};

// Removes any file left by an earlier case. It then writes the contents only when they are given.
// With a null content the returned path names no file, which lets a case check that nothing was
// written there. An empty string still creates an empty file.
std::string fresh_ini(const char* name, const char* content)
{
    std::string path = winport::path_join(scratch_dir(), name);
    std::remove(path.c_str());
    if (content) {
        EXPECT_TRUE(winport::write_file_replacing(path, content));
    }
    return path;
}

// Raw value of autohide in the HELLO section, read from the file as it is now. It is compared as
// an optional, and the case that writes nothing expects std::nullopt.
std::optional<std::string> stored(const std::string& ini)
{
    return winport::IniFile(ini).read_raw("HELLO", "autohide");
}

} // namespace

TEST(Splash, TheBoxTheTimerAndTheCloseButton)
{
    // One way a user meets the splash: the starting settings, what the user does while the form is
    // up, and the autohide value expected once show_hello has returned.
    struct Case {
        const char* what;
        const char* ini;  // the settings file's contents; none: no settings path
        std::function<void(FormSession&, const std::string& ini)> user;
        std::optional<std::string> after;  // "autohide" once the splash is gone
    };
    const Case cases[] = {
        {"first start: unticked, still there after three seconds, closed unticked", "",
         [](FormSession& s, const std::string&) {
             EXPECT_FALSE(s.checked("cb"));
             s.wait(3000);
             // The box was left unticked, so even a long wait past the three seconds must not
             // close the splash; only the button does.
             s.wait(60000);
             s.click("SpeedButton1");
         },
         "0"},
        {"ticked and closed with the button", "",
         [](FormSession& s, const std::string&) {
             s.check("cb", true);
             s.click("SpeedButton1");
         },
         "1"},
        {"the label ticks the box, which then closes the splash at three seconds", "",
         [](FormSession& s, const std::string&) {
             s.click("Label1");
             EXPECT_TRUE(s.checked("cb"));
             s.wait(3000);
         },
         "1"},
        {"stored true: ticked, and gone after three seconds, not before",
         "[HELLO]\r\nautohide=1\r\n",
         [](FormSession& s, const std::string&) {
             EXPECT_TRUE(s.checked("cb"));
             // At 2999 ms the splash must still be up, and the final 1 ms brings it to 3000, where
             // the ticked box lets it close on its own.
             s.wait(2999);
             EXPECT_TRUE(s.visible("Image1"));
             s.wait(1);
         },
         "1"},
        {"unticked before three seconds: stays, and false is written only at the close",
         "[HELLO]\r\nautohide=1\r\n",
         [](FormSession& s, const std::string& ini) {
             s.click("Label1");
             EXPECT_FALSE(s.checked("cb"));
             s.wait(3000);
             // Unticking does not write at once: the stored value is still the starting 1 until
             // the close button is pressed.
             EXPECT_EQ(stored(ini), std::string("1"));
             s.click("SpeedButton1");
         },
         "0"},
        {"closed from the keyboard with Escape, ticked", "",
         [](FormSession& s, const std::string&) {
             s.check("cb", true);
             s.escape();
         },
         "1"},
        {"closed from the keyboard with Enter, unticked", "",
         [](FormSession& s, const std::string&) { s.enter(); },
         "0"},
        {"no settings path: unticked and nothing written", nullptr,
         [](FormSession& s, const std::string&) {
             EXPECT_FALSE(s.checked("cb"));
             s.check("cb", true);
             s.click("SpeedButton1");
         },
         std::nullopt},
    };
    kanforms::WindowHandle host = kanforms::register_window("Host");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, because the splash is made once per loading of the library and
        // a shared copy would show nothing after the first case.
        FreshLibrary k;
        ASSERT_TRUE(k.show_hello && k.set_ini);
        std::string ini = fresh_ini("hello.ini", c.ini);
        // The no-settings-path case skips set_ini entirely, so the library has no settings file to
        // write to.
        if (c.ini)
            k.set_ini(ini.c_str());
        ProgramDriver driver;
        // Runs when the driver sees the Tfrm_hi form appear. It checks the fixed text and size
        // first, then plays the case's user actions.
        driver.form("Tfrm_hi", [&](FormSession& s) {
            EXPECT_FALSE(kanforms::is_window_enabled(host));
            EXPECT_EQ(s.text("Label1"), " Ukryj automatycznie przy kolejnym uruchomieniu");
            EXPECT_EQ(s.form().width(), 596);
            EXPECT_EQ(s.form().height(), 359);
            c.user(s, ini);
        });
        kanforms::DriverScope scope(driver);
        // 1 means the splash was shown and closed. The 3000 passed here is the same span the timed
        // cases wait out.
        EXPECT_EQ(k.show_hello(reinterpret_cast<kan_window>(host), 3000), 1);
        // The streamed message is only built when the assertion fails, and only then does
        // failure() hold a value to dereference.
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_TRUE(kanforms::is_window_enabled(host));
        EXPECT_EQ(stored(ini), c.after);
        if (!c.ini) {
            EXPECT_FALSE(winport::file_exists(ini));
        }

        // Once per loading of the library: the second call shows nothing.
        ProgramDriver again;
        kanforms::DriverScope second(again);
        // The same loaded copy is asked again: it answers -1 and the fresh driver records no form
        // at all.
        EXPECT_EQ(k.show_hello(reinterpret_cast<kan_window>(host), 3000), -1);
        EXPECT_TRUE(again.shown().empty());
    }
    kanforms::unregister_window(host);
}

// Checks the picture and the button glyph were loaded from the linked img folder. The picture is
// as large as the form measured in the first test. A null owner is accepted.
TEST(Splash, PicturesOfTheInstallation)
{
    FreshLibrary k;
    ProgramDriver driver;
    driver.form("Tfrm_hi", [](FormSession& s) {
        auto& image = s.form().get_as<kanforms::Image>("Image1");
        EXPECT_EQ(image.picture.width(), 596);
        EXPECT_EQ(image.picture.height(), 359);
        auto& button = s.form().get_as<kanforms::Button>("SpeedButton1");
        EXPECT_EQ(button.glyph.width(), 14);
        EXPECT_EQ(button.glyph.height(), 14);
        s.click("SpeedButton1");
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(k.show_hello(nullptr, 3000), 1);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
}

namespace {

const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{T}_is1";

// The texts the about box showed: its caption and its four value labels.
struct Shown {
    std::string caption, app, ver, us, comp;
};

// Drives one showing of the about box. It records its texts, closes it with Button1, and checks
// that exactly one form appeared. When an owner is given, it must be disabled while the box is up.
Shown about_box(FreshLibrary& k, const char* key, kanforms::WindowHandle owner = nullptr)
{
    Shown shown;
    ProgramDriver driver;
    driver.form("Tfrm_nfo", [&](FormSession& s) {
        if (owner) {
            EXPECT_FALSE(kanforms::is_window_enabled(owner));
        }
        shown = {s.text("Tfrm_nfo"), s.text("lbl_app"), s.text("lbl_ver"), s.text("lbl_us"),
                 s.text("lbl_comp")};
        s.click("Button1");
    });
    kanforms::DriverScope scope(driver);
    k.app_nfo(reinterpret_cast<kan_window>(owner), key);
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(driver.shown().size(), 1u);
    return shown;
}

} // namespace

TEST(AboutBox, ValuesOfTheInstallation)
{
    // Product section holding the version value that the uninstall entry cases expect to see.
    const std::string product = "[SOFTWARE\\VELISTRA\\Kantemor]\nv_info=\"1.2.10\"\n";
    const std::string entry = std::string("[") + kUninstall + "]\n";
    struct Case {
        const char* what;
        std::string registry;  // UTF-8; stored in code page 1250
        const char* key;
        Shown expected;        // caption not compared
    };
    // The application label falls back to the bare product name whenever DisplayName is not read.
    // The version, user and organisation stay empty when there is no entry or no key.
    const Case cases[] = {
        {"everything installed", product + entry +
             "DisplayName=\"Kantemor 1.2\"\nInno Setup: User Info: Name=\"Jan Kowalski\"\n"
             "Inno Setup: User Info: Organization=\"Pracownia Łąka\"\n",
         kUninstall, {"", "Kantemor 1.2", "1.2.10", "Jan Kowalski", "Pracownia Łąka"}},
        {"an entry without the user's values", product + entry + "DisplayName=\"Kantemor 1.2\"\n",
         kUninstall, {"", "Kantemor 1.2", "1.2.10", "", ""}},
        {"no uninstall entry: the version is not read either", product, kUninstall,
         {"", "Kantemor", "", "", ""}},
        {"no key given", product + entry + "DisplayName=\"Kantemor 1.2\"\n", nullptr,
         {"", "Kantemor", "", "", ""}},
        {"a product key without the version", "[SOFTWARE\\VELISTRA\\Kantemor]\napp_path=\"/opt\"\n" +
             entry + "DisplayName=\"Kantemor 1.2\"\n",
         kUninstall, {"", "Kantemor 1.2", "", "", ""}},
        {"a value longer than 511 characters is not read", product + entry + "DisplayName=\"" +
             std::string(512, 'n') + "\"\nInno Setup: User Info: Name=\"" + std::string(511, 'u') + "\"\n",
         kUninstall, {"", "Kantemor", "1.2.10", std::string(511, 'u'), ""}},
    };
    std::string registry_dir = winport::path_join(scratch_dir(), "registry");
    winport::make_dirs(registry_dir);
    // Points the library's registry at a folder of files. Each case rewrites machine.ini before
    // opening the box, so the box shows the file as it stands at that call.
    setenv("KAN_REGISTRY_DIR", registry_dir.c_str(), 1);
    FreshLibrary k;
    ASSERT_TRUE(k.app_nfo);
    kanforms::WindowHandle host = kanforms::register_window("Host");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(winport::write_file_replacing(registry_dir + "/machine.ini",
                                                  winport::utf8_to_cp1250(c.registry)));
        Shown s = about_box(k, c.key, host);
        EXPECT_TRUE(kanforms::is_window_enabled(host));
        EXPECT_EQ(s.caption, "Kantemor - Informacje o programie");
        EXPECT_EQ(s.app, c.expected.app);
        EXPECT_EQ(s.ver, c.expected.ver);
        EXPECT_EQ(s.us, c.expected.us);
        EXPECT_EQ(s.comp, c.expected.comp);
    }
    kanforms::unregister_window(host);
    unsetenv("KAN_REGISTRY_DIR");
}

// The language switch changes the box's own texts but leaves values read from the installation as
// they are, even one equal to a catalogue text.
TEST(AboutBox, TranslatedButTheInstalledValuesAreNot)
{
    std::string registry_dir = winport::path_join(scratch_dir(), "registry_en");
    winport::make_dirs(registry_dir);
    setenv("KAN_REGISTRY_DIR", registry_dir.c_str(), 1);
    // An organisation whose name happens to be a text of the catalogue.
    ASSERT_TRUE(winport::write_file_replacing(
        registry_dir + "/machine.ini", std::string("[") + kUninstall +
                                           "]\nInno Setup: User Info: Organization=\"Produkt:\"\n"));
    FreshLibrary k;
    std::string ini = fresh_ini("about.ini", "");
    k.set_ini(ini.c_str());
    // The language is set after the settings file, on the same copy that is then shown.
    k.set_lang("en");
    Shown s = about_box(k, kUninstall);
    EXPECT_EQ(s.caption, "Kantemor - Program information");
    EXPECT_EQ(s.comp, "Produkt:");
    // The box keeps its layout in the settings file.
    EXPECT_TRUE(winport::IniFile(ini).section_exists("frm_nfo"));
    unsetenv("KAN_REGISTRY_DIR");
}

// A settings file that cannot be written, as it fails for root too: a folder
// of its path is a plain file, or the path names a folder. The splash's
// choice and the about box's layout go to the library's settings file as
// they close; the user hears of the first write that fails, with the file
// and the system's reason, and not again for the same file and reason, so
// closing one form after another brings no flood of boxes. Another file is
// told again.
TEST(SettingsFile, AWriteThatFailsIsToldOnceForAFileAndAReason)
{
    const std::string plain = winport::path_join(scratch_dir(), "plain_file");
    ASSERT_TRUE(winport::write_file_replacing(plain, "not a folder\n"));
    // Its folder part is a plain file, so the write fails with ENOTDIR. The directory named
    // folder.ini makes it fail with EISDIR instead.
    const std::string under_plain = plain + "/Kantemor.ini";
    const std::string folder = winport::path_join(scratch_dir(), "folder.ini");
    winport::make_dirs(folder);
    auto told = [](const std::string& path, int error) {
        return "Nie można zapisać ustawień w pliku " + path + " (" + std::strerror(error) + ").";
    };
    // A message answer is queued only when one is expected. pending() being zero then proves any
    // queued answer was used. The returned list is every message box shown during that close.
    auto close_about = [](FreshLibrary& k, bool expect_message) {
        ProgramDriver driver;
        driver.form("Tfrm_nfo", [](FormSession& s) { s.click("Button1"); });
        if (expect_message)
            driver.message(kanforms::mrOk);
        kanforms::DriverScope scope(driver);
        k.app_nfo(nullptr, nullptr);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
        return driver.messages();
    };

    FreshLibrary k;
    ASSERT_TRUE(k.show_hello && k.app_nfo && k.set_ini && k.set_lang);
    // Polish is chosen so the message matches the text built by told.
    k.set_lang("pl");
    k.set_ini(under_plain.c_str());
    {
        ProgramDriver driver;
        driver.form("Tfrm_hi", [](FormSession& s) {
                  s.check("cb", true);
                  s.click("SpeedButton1");
              })
            .message(kanforms::mrOk);
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(k.show_hello(nullptr, 3000), 1);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].text, told(under_plain, ENOTDIR));
        EXPECT_EQ(driver.messages()[0].caption, "Kantemor");
    }
    // Same file and same reason as the splash's failure, so closing the about box twice shows
    // nothing more.
    EXPECT_TRUE(close_about(k, false).empty());
    EXPECT_TRUE(close_about(k, false).empty());

    // A different file is told again, once, and then not again.
    k.set_ini(folder.c_str());
    std::vector<kanforms::ShownRecord> first = close_about(k, true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, told(folder, EISDIR));
    EXPECT_TRUE(close_about(k, false).empty());
    // The failed writes left no file behind under the plain file.
    EXPECT_FALSE(winport::file_exists(under_plain));
}
