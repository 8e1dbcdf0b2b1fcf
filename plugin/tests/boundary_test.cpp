// Texts that cross to the dialog library: translations, code page 1250,
// fixed fields, the text allocator, and the bound exports.
#include "spine/dialog_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace kanplug;

// Each test of this fixture runs with the fake dialog library bound and unbinds it afterwards.
class FakeLibrary : public ::testing::Test {
protected:
    void SetUp() override { bind_dialog_library(KANPLUG_FAKE_DIALOGS); }
    void TearDown() override { unbind_dialog_library(); }
};

TEST_F(FakeLibrary, TranslationsLoseTheirCarriageReturns)
{
    struct Case {
        const wchar_t* source;
        const wchar_t* expected;
    };
    // Every case expects a value, even the empty source. A character that code page 1250 lacks
    // comes back as a question mark, and the carriage returns the library adds are dropped.
    const Case cases[] = {
        {L"jeden\ndwa\n", L"jeden\ndwa\n"},          // the library gives CR LF
        {L"bez końca linii", L"bez końca linii"},
        {L"Zażółć gęślą jaźń ŁÓDŹ", L"Zażółć gęślą jaźń ŁÓDŹ"},
        {L"kąt α", L"kąt ?"},                        // outside the code page
        {L"", L""},
    };
    for (const Case& c : cases) {
        owned_text t = translate_text(c.source);
        // The expected text is streamed on failure to name the case that gave no value.
        ASSERT_FALSE(t.empty()) << c.expected;
        EXPECT_STREQ(owned_text_get(t), c.expected);
    }
}

TEST_F(FakeLibrary, NoTranslationIsAnEmptyValue)
{
    // A text the fake library does not translate gives an empty owned_text whose pointer is null,
    // while tr falls back to the source text.
    owned_text t = translate_text(L"brak");
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(owned_text_get(t), nullptr);
    EXPECT_EQ(tr(L"brak"), L"brak");
}

TEST_F(FakeLibrary, ExportsTheLibraryLacksStayEmptyAndAreNamed)
{
    // Four exports resolve in the fake library and two do not; missing_exports names only the
    // absent ones.
    EXPECT_NE(dialog().translate, nullptr);
    EXPECT_NE(dialog().set_lang, nullptr);
    EXPECT_NE(dialog().set_ini, nullptr);
    EXPECT_NE(dialog().on_exit, nullptr);
    EXPECT_EQ(dialog().show_hello, nullptr);
    EXPECT_EQ(dialog().configure, nullptr);
    EXPECT_NE(missing_exports().find("show_hello"), std::string::npos);
    EXPECT_EQ(missing_exports().find("translate"), std::string::npos);
    // Calling a missing export through its wrapper does nothing.
    EXPECT_EQ(call_show_hello(nullptr, 3000), -2);
}

TEST_F(FakeLibrary, SettingsPathAndExitReachTheLibrary)
{
    // Opening a library that is already loaded returns that same loaded copy, so these probes see
    // what the bound exports received.
    void* fake = dlopen(KANPLUG_FAKE_DIALOGS, RTLD_NOW);
    ASSERT_NE(fake, nullptr);
    auto last_ini = reinterpret_cast<const char* (*)()>(dlsym(fake, "fake_last_ini"));
    auto exits = reinterpret_cast<int (*)()>(dlsym(fake, "fake_exits"));
    // A path is a file-system name: it crosses as the file system's bytes,
    // a Polish letter and one that code page 1250 lacks alike.
    for (const char* path : {"/home/użytkownik/.config/Kantemor/Kantemor.ini",
                             "/home/u/ustawienia Ω/Kantemor/Kantemor.ini"}) {
        call_set_ini(path);
        EXPECT_STREQ(last_ini(), path);
    }
    // The exit count is compared with its value just before the call, so calls made earlier do not
    // matter.
    int before = exits();
    call_on_exit();
    EXPECT_EQ(exits(), before + 1);
    dlclose(fake);
}

TEST(RealLibrary, PolishTextsComeBackUnchanged)
{
    // This test binds the real library itself rather than using the fixture.
    bind_dialog_library(KANPLUG_DIALOG_LIBRARY);
    ASSERT_TRUE(dialog_library_bound());
    EXPECT_NE(dialog().translate, nullptr);
    EXPECT_NE(dialog().add_obj, nullptr);
    EXPECT_EQ(tr(L"Nie można otworzyć pliku z paletą"), L"Nie można otworzyć pliku z paletą");
    unbind_dialog_library();
    // Unbinding clears the export table, so the pointer is null again.
    EXPECT_FALSE(dialog_library_bound());
    EXPECT_EQ(dialog().translate, nullptr);
    // Without a library there is no translation at all.
    EXPECT_TRUE(translate_text(L"tekst").empty());
}

TEST(BoundaryTexts, ConversionsAndFixedFields)
{
    // Four wide letters become four single bytes and come back unchanged; a null pointer reads as
    // an empty text.
    EXPECT_EQ(to_boundary(L"łódź"), "\xb3\xf3\x64\x9f");
    EXPECT_EQ(from_boundary("\xb3\xf3\x64\x9f"), L"łódź");
    EXPECT_EQ(from_boundary(nullptr), L"");
    char field[6];
    // The field is filled with 'x' first, so the checks prove that put_boundary_field writes its
    // own terminator. Six bytes keep five characters, each Polish letter takes one byte, and one
    // byte holds only the terminator.
    std::memset(field, 'x', sizeof field);
    put_boundary_field(field, sizeof field, L"abcdefgh");
    EXPECT_STREQ(field, "abcde");
    put_boundary_field(field, sizeof field, L"ąę");
    EXPECT_STREQ(field, "\xb9\xea");
    put_boundary_field(field, 1, L"abc");
    EXPECT_STREQ(field, "");
}

TEST(BoundaryTexts, Allocator)
{
    // Zero and negative sizes give null, and free_text accepts null.
    EXPECT_EQ(alloc_text(0), nullptr);
    EXPECT_EQ(alloc_text(-5), nullptr);
    char* t = alloc_text(4);
    ASSERT_NE(t, nullptr);
    std::memcpy(t, "abc", 4);
    free_text(t);
    free_text(nullptr);
}

TEST(BoundaryTexts, OwnedTextCopiesAndReplaces)
{
    // The copy keeps its own text when the original is reassigned. reset empties it, but an empty
    // string is still a value.
    owned_text a(L"pierwszy");
    owned_text b = a;
    a.assign(L"drugi");
    EXPECT_EQ(b.str(), L"pierwszy");
    EXPECT_EQ(a.str(), L"drugi");
    a.reset();
    EXPECT_TRUE(a.empty());
    owned_text empty_text(L"");
    EXPECT_FALSE(empty_text.empty());
    EXPECT_STREQ(empty_text.get(), L"");
}
