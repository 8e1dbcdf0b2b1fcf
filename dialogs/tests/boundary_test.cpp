// The dialog library as the plug-in uses it: loaded by path with dlopen, its
// exports bound by name with dlsym, and called across the boundary with
// texts in code page 1250.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <winport/cp1250.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kanforms::ProgramDriver;

// Every export of the library, and whether it is built yet.
struct ExportName {
    // Export name as the test looks it up with dlsym and expects to find in the library's dynamic
    // symbol table.
    const char* name;
    // False marks an export that must be absent from the library; it is set from a build switch,
    // as get_ntk_from_db is.
    bool built;
};
// get_ntk_from_db is expected only when KANDLG_WITH_CATALOGUE is nonzero, so one table serves
// builds with and without the catalogue.
const ExportName all_exports[] = {
    {"translate", true},      {"set_lang", true},       {"set_ini", true},
    {"configure", true},      {"show_new_profile", true}, {"sel_profile", true},
    {"export_db_s", true},   {"import_db", true},     {"clear_single", true},
    {"clear_tab", true},      {"export_db", true},     {"show_tree", true},
    {"show_dim", true},       {"lymgr", true},          {"bmgr", true},
    {"obj_mgr", true},        {"ntk", true},            {"add_obj", true},
    {"del_obj_list", true},   {"del_obj", true},        {"get_ntk_from_db", KANDLG_WITH_CATALOGUE != 0},
    {"app_nfo", true},        {"ex_adv", true},         {"new_obj", true},
    {"obj_mgr2", true},       {"new_char_b", true},     {"new_char_ptr", true},
    {"on_exit", true},        {"get_linear", true},    {"show_lists", true},
    {"show_hello", true},     {"sieci_start", true},   {"exp_wneki", true},
};

// The exports bound the way the plug-in binds them.
struct Kandlg {
    // Handle from dlopen in library(); it is never closed, so it stays valid for the whole test
    // program.
    void* handle = nullptr;
    // Each slot takes its pointer type from the header declaration, so a call through it is
    // checked against the declared signature.
    decltype(&::translate) translate = nullptr;
    decltype(&::set_lang) set_lang = nullptr;
    decltype(&::set_ini) set_ini = nullptr;
    decltype(&::add_obj) add_obj = nullptr;
    decltype(&::del_obj_list) del_obj_list = nullptr;
    decltype(&::del_obj) del_obj = nullptr;
    decltype(&::new_char_b) new_char_b = nullptr;
    decltype(&::new_char_ptr) new_char_ptr = nullptr;
    decltype(&::clear_tab) clear_tab = nullptr;
    decltype(&::clear_single) clear_single = nullptr;
    decltype(&::kandlg_on_exit) on_exit = nullptr;

    // A missing export only records a failure and leaves the slot null, so the remaining bindings
    // still run and every missing name is reported.
    template <class F>
    void bind(F& slot, const char* name)
    {
        slot = reinterpret_cast<F>(dlsym(handle, name));
        if (!slot)
            ADD_FAILURE() << "export " << name << " is missing";
    }
};

// Loads and binds once per process through a static initializer, and every test shares the same
// handle and slots.
Kandlg& library()
{
    static Kandlg lib = [] {
        Kandlg k;
        // RTLD_NOW resolves all the library's undefined symbols at load, and RTLD_LOCAL keeps its
        // symbols out of global lookup, so exports are reached only through dlsym.
        k.handle = dlopen(KANDLG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!k.handle) {
            ADD_FAILURE() << "cannot load " << KANDLG_LIBRARY << ": " << dlerror();
            // No test can run without the library, so the program stops here instead of letting
            // later calls go through null slots.
            std::abort();
        }
        k.bind(k.translate, "translate");
        k.bind(k.set_lang, "set_lang");
        k.bind(k.set_ini, "set_ini");
        k.bind(k.add_obj, "add_obj");
        k.bind(k.del_obj_list, "del_obj_list");
        k.bind(k.del_obj, "del_obj");
        k.bind(k.new_char_b, "new_char_b");
        k.bind(k.new_char_ptr, "new_char_ptr");
        k.bind(k.clear_tab, "clear_tab");
        k.bind(k.clear_single, "clear_single");
        k.bind(k.on_exit, "on_exit");
        return k;
    }();
    return lib;
}

// Test literals are UTF-8, but the library takes texts in code page 1250.
std::string cp(const char* utf8) { return winport::utf8_to_cp1250(utf8); }

// The plug-in's text allocator, counting its calls.
int alloc_calls = 0;
// Size of the most recent request, read after translate to see how many bytes the library asked
// for.
int last_alloc_size = 0;
// Uses malloc, so callers release the result with std::free; a size of zero or below gives null
// without allocating.
char* alloc_text(int n)
{
    ++alloc_calls;
    last_alloc_size = n;
    return n > 0 ? static_cast<char*>(std::malloc(n)) : nullptr;
}
// Allocator that yields nothing, used to check that translate returns null when it gets no buffer.
char* alloc_nothing(int) { return nullptr; }
// The Errors test expects this exception's text to appear in a message box, with translate
// returning null.
char* alloc_throwing(int) { throw std::runtime_error("plug-in heap failed"); }

std::string translated(const char* utf8_text)
{
    char* text = library().translate(cp(utf8_text).c_str(), alloc_text);
    if (!text)
        return "<none>";
    std::string result = winport::cp1250_to_utf8(text);
    std::free(text);
    return result;
}

// Blocks of some other heap.
struct Foreign {
    // Storage owned by the test, not made by the library's allocator; the library's release
    // functions are expected to report it.
    char text[32] = "obcy";
    object_node node{};
};

// Checks both directions: each built name resolves and each unbuilt one does not, then nm lists
// the dynamic symbols so that no extra export goes unnoticed.
TEST(Exports, ExactlyTheBuiltExportsLeaveTheLibrary)
{
    std::set<std::string> expected;
    for (const ExportName& e : all_exports) {
        void* symbol = dlsym(library().handle, e.name);
        EXPECT_EQ(symbol != nullptr, e.built) << e.name;
        if (e.built)
            expected.insert(e.name);
    }

    // --defined-only drops the undefined imports, such as libc functions, leaving only what the
    // library itself exports.
    std::string command = std::string("nm -D --defined-only '") + KANDLG_LIBRARY + "'";
    // pclose as the deleter closes the pipe on every exit, including the early return of a failed
    // ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> exported;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // Each field width is one less than its buffer, leaving room for the terminator; lines
        // with fewer than three fields are skipped.
        char address[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3)
            exported.insert(name);
    }
    // Sets compare regardless of order and ignore duplicate names.
    EXPECT_EQ(exported, expected);
}

TEST(Lists, MadeAndFreedAcrossTheBoundary)
{
    Kandlg& k = library();
    object_node* head = nullptr;
    // add_obj appends and returns the first node, so head stays the first node added through the
    // three calls.
    head = k.add_obj(head, 1, cp("Ściana").c_str(), "opis", "2*3", "6", "m2", "Lista A", -1, "k1");
    head = k.add_obj(head, 2, "b", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    head = k.add_obj(head, 3, "c", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(head->name), cp("Ściana"));
    EXPECT_STREQ(head->list_name, "Lista A");
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->previous, head);
    // A null text stays null in the node, but list_name is an array and reads as empty.
    EXPECT_EQ(head->next->description, nullptr);
    EXPECT_STREQ(head->next->list_name, "");

    // The tail, then the head, then the rest.
    object_node* tail = head->next->next;
    // del_obj returns the remaining first node: removing the tail gives head, removing head gives
    // second, and removing the last node gives null.
    EXPECT_EQ(k.del_obj(tail), head);
    EXPECT_EQ(head->next->next, nullptr);
    object_node* second = head->next;
    EXPECT_EQ(k.del_obj(head), second);
    EXPECT_EQ(second->previous, nullptr);
    EXPECT_EQ(k.del_obj(second), nullptr);
    EXPECT_EQ(k.del_obj(nullptr), nullptr);

    head = k.add_obj(nullptr, 1, "a", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    head = k.add_obj(head, 2, "b", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    // Frees the whole chain starting from its first node; null is accepted and does nothing.
    k.del_obj_list(head);
    k.del_obj_list(nullptr);
}

TEST(Tables, MadeAndFreedAcrossTheBoundary)
{
    Kandlg& k = library();
    char** table = k.new_char_ptr(3);
    ASSERT_NE(table, nullptr);
    // Six bytes fit "Uwaga" and its terminator exactly, and eight fit "Lista A".
    table[0] = k.new_char_b(6);
    table[1] = k.new_char_b(8);
    // The null entry ends the loop below.
    table[2] = nullptr;
    std::strcpy(table[0], "Uwaga");
    std::strcpy(table[1], "Lista A");
    for (char** text = table; *text; ++text)
        k.clear_tab(*text);
    // The strings are released first, then the pointer table itself, both through clear_tab.
    k.clear_tab(table);
    k.clear_tab(nullptr);
    k.clear_single(nullptr);

    EXPECT_EQ(k.new_char_ptr(0), nullptr);
    EXPECT_EQ(k.new_char_b(-1), nullptr);
    EXPECT_EQ(k.new_char_b(0), nullptr);

    // One allocator behind both releases: the other release frees it too.
    k.clear_single(k.new_char_b(4));
    k.clear_single(k.new_char_ptr(2));
}

TEST(Translate, PolishAndEnglish)
{
    Kandlg& k = library();
    struct Case {
        const char* language;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "Nieznany błąd w bibliotece okien dialogowych.",
         "Unknown error in the dialog library."},
        {"en_GB", "Nieznany błąd w bibliotece okien dialogowych.",
         "Unknown error in the dialog library."},
        {"en", "Kantemor", "Kantemor"},
        {"en", "Tekst bez tłumaczenia ąęłńóśźż", "Tekst bez tłumaczenia ąęłńóśźż"},
        {"pl", "Nieznany błąd w bibliotece okien dialogowych.",
         "Nieznany błąd w bibliotece okien dialogowych."},
        {"en", "Wiersz\r\ndrugi", "Wiersz\r\ndrugi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.source);
        // "en_GB" gives the same translation as "en"; texts without a translation, including
        // cp1250 letters and CRLF, come back unchanged.
        k.set_lang(c.language);
        EXPECT_EQ(translated(c.source), c.expected);
    }

    // The empty text gives the empty text, never the catalogue's header.
    k.set_lang("en");
    alloc_calls = 0;
    char* empty = k.translate("", alloc_text);
    ASSERT_NE(empty, nullptr);
    // One byte, just the terminator, shows the allocator is asked for the text length plus one.
    EXPECT_EQ(last_alloc_size, 1);
    EXPECT_STREQ(empty, "");
    std::free(empty);

    alloc_calls = 0;
    EXPECT_EQ(k.translate(nullptr, alloc_text), nullptr);
    // A null text returns before the allocator is called.
    EXPECT_EQ(alloc_calls, 0);
    EXPECT_EQ(k.translate("Kantemor", alloc_nothing), nullptr);
    EXPECT_EQ(k.translate("Kantemor", nullptr), nullptr);
    // A null language leaves "en" in place, as the next expectation confirms.
    k.set_lang(nullptr);  // ignored
    EXPECT_EQ(translated("Nieznany błąd w bibliotece okien dialogowych."),
              "Unknown error in the dialog library.");
    // Leaves the language at "pl" for the tests that follow.
    k.set_lang("pl");
}

TEST(Arguments, NoneAndSizesBelowOneAreAnsweredWithoutAMessage)
{
    Kandlg& k = library();
    struct Case {
        const char* what;
        // Each call runs under a fresh driver, so any form or message it opens is seen in that
        // case alone.
        std::function<bool()> call;  // true when the answer is the expected one
    };
    const Case cases[] = {
        {"translate of no text gives none and asks no allocator", [&] {
             alloc_calls = 0;
             return k.translate(nullptr, alloc_text) == nullptr && alloc_calls == 0;
         }},
        {"translate without an allocator gives none",
         [&] { return k.translate("Kantemor", nullptr) == nullptr; }},
        {"translate with an allocator that gives nothing gives none",
         [&] { return k.translate("Kantemor", alloc_nothing) == nullptr; }},
        {"new_char_b of 0", [&] { return k.new_char_b(0) == nullptr; }},
        {"new_char_b of -1", [&] { return k.new_char_b(-1) == nullptr; }},
        {"new_char_ptr of 0", [&] { return k.new_char_ptr(0) == nullptr; }},
        {"new_char_ptr of -5", [&] { return k.new_char_ptr(-5) == nullptr; }},
        {"del_obj of none", [&] { return k.del_obj(nullptr) == nullptr; }},
        {"del_obj_list of none", [&] { k.del_obj_list(nullptr); return true; }},
        {"clear_tab of none", [&] { k.clear_tab(nullptr); return true; }},
        {"clear_single of none", [&] { k.clear_single(nullptr); return true; }},
        {"add_obj on no list with no texts", [&] {
             object_node* n = k.add_obj(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0, nullptr);
             // A node made with no texts keeps null name and key and an empty list_name, and has
             // no neighbours.
             bool fine = n && !n->name && !n->key && !n->next && !n->previous &&
                         n->list_name[0] == '\0';
             k.del_obj(n);
             return fine;
         }},
        {"set_lang of none keeps the language", [&] {
             k.set_lang("en");
             k.set_lang(nullptr);
             bool fine = translated("Nieznany błąd w bibliotece okien dialogowych.") ==
                         "Unknown error in the dialog library.";
             k.set_lang("pl");
             return fine;
         }},
        {"set_ini of none empties the path", [&] { k.set_ini(nullptr); return true; }},
        {"set_ini of 519 characters is kept", [&] {
             // 519 characters is the longest path accepted; the Errors test shows a message for
             // 520. The empty path then resets the setting.
             k.set_ini(std::string(519, 'a').c_str());
             k.set_ini("");
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DriverScope installs the driver until the end of the iteration, so each case starts with
        // nothing shown.
        ProgramDriver driver;
        kanforms::DriverScope scope(driver);
        EXPECT_TRUE(c.call());
        EXPECT_TRUE(driver.shown().empty());
        // gtest evaluates the streamed message only when the expectation fails, which is only when
        // failure() holds a value.
        EXPECT_FALSE(driver.failure()) << *driver.failure();
    }
}

TEST(Errors, ResultsAfterAnErrorAndWhatIsShown)
{
    Kandlg& k = library();
    struct Case {
        const char* what;
        std::function<bool()> call;  // true when the result is the one after an error
        const char* message;         // start of the message shown, UTF-8
    };
    // Static, so the node and text stay at one address for every lambda and for the check after
    // the loop.
    static Foreign foreign;
    const Case cases[] = {
        {"del_obj of a node the library did not make gives the node back",
         [&] { return k.del_obj(&foreign.node) == &foreign.node; },
         "Blok pamięci nie pochodzi z biblioteki"},
        {"del_obj_list stops at a node the library did not make",
         [&] {
             object_node* head =
                 k.add_obj(nullptr, 1, "a", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
             // A foreign node is linked after a library node; del_obj_list frees the first and
             // reports the second.
             head->next = &foreign.node;
             foreign.node.previous = head;
             k.del_obj_list(head);  // frees a, stops at the foreign node
             foreign.node.previous = nullptr;
             return true;
         },
         "Blok pamięci nie pochodzi z biblioteki"},
        {"clear_tab of a text of another heap", [&] {
             k.clear_tab(foreign.text);
             return true;
         },
         "Blok pamięci nie pochodzi z biblioteki"},
        {"clear_single of a block of another heap", [&] {
             static char other[64];
             k.clear_single(other);
             return true;
         },
         "Blok pamięci nie pochodzi z biblioteki"},
        {"clear_tab of a table released before", [&] {
             char** table = k.new_char_ptr(2);
             k.clear_tab(table);
             // A table already released is no longer recognised as the library's, so the second
             // release shows the message.
             k.clear_tab(table);
             return true;
         },
         "Blok pamięci nie pochodzi z biblioteki"},
        {"translate with an allocator that fails",
         [&] { return k.translate("Kantemor", alloc_throwing) == nullptr; },
         "plug-in heap failed"},
        {"set_ini with a path longer than 519 characters",
         [&] {
             // One character over the 519 accepted.
             k.set_ini(std::string(520, 'a').c_str());
             return true;
         },
         "Ścieżka pliku ustawień jest dłuższa niż 519 znaków"},
    };
    // The expected message starts are the Polish texts.
    k.set_lang("pl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDriver driver;
        kanforms::DriverScope scope(driver);
        // Queues an OK answer for the one message box each case is expected to open.
        driver.message(kanforms::mrOk);
        EXPECT_TRUE(c.call());
        auto messages = driver.messages();
        ASSERT_EQ(messages.size(), 1u);
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the expected text.
        EXPECT_EQ(messages[0].text.rfind(c.message, 0), 0u) << messages[0].text;
        EXPECT_EQ(messages[0].caption, "Kantemor");
    }

    // Without any display the error cannot be shown, and still nothing leaves.
    EXPECT_EQ(k.del_obj(&foreign.node), &foreign.node);

    // Calls that are no errors show nothing.
    ProgramDriver quiet;
    kanforms::DriverScope scope(quiet);
    k.set_ini(std::string(519, 'a').c_str());
    k.set_ini("");
    // A second on_exit call after the first also shows nothing.
    k.on_exit();
    k.on_exit();
    EXPECT_TRUE(quiet.shown().empty());
    EXPECT_FALSE(quiet.failure());
}

#if KANDLG_WITH_CATALOGUE
TEST(StandardNotes, ListsOfTheCatalogueAcrossTheBoundary)
{
    Kandlg& k = library();
    auto get_ntk_from_db =
        reinterpret_cast<decltype(&::get_ntk_from_db)>(dlsym(k.handle, "get_ntk_from_db"));
    ASSERT_NE(get_ntk_from_db, nullptr);
    ProgramDriver driver;
    kanforms::DriverScope scope(driver);

    object_node* notes = get_ntk_from_db(nullptr, "L");  // stored under "l"
    std::vector<std::string> names;
    unsigned kind = 1;
    for (object_node* n = notes; n; n = n->next, ++kind) {
        // Kinds are numbered 1, 2, 3 in list order, so each node must follow the one before it.
        EXPECT_EQ(n->kind, kind);
        EXPECT_EQ(n->flags, 0);
        EXPECT_STREQ(n->list_name, "");
        EXPECT_EQ(n->description, nullptr);
        ASSERT_NE(n->name, nullptr);
        names.push_back(winport::cp1250_to_utf8(n->name));
    }
    // Sorting makes the comparison independent of the order the catalogue returns the names in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"materiał", "przekrój", "sposób montażu"}));
    // The list was made by the library and is released through its own export.
    k.del_obj_list(notes);

    // An unknown list name and a null name both give no list and show nothing.
    EXPECT_EQ(get_ntk_from_db(nullptr, "NIE_MA"), nullptr);
    EXPECT_EQ(get_ntk_from_db(nullptr, nullptr), nullptr);
    EXPECT_TRUE(driver.shown().empty());
    EXPECT_FALSE(driver.failure()) << *driver.failure();
}
#endif

TEST(FloatingPoint, MaskedByTheExportsThatMaskAndLeftByTheOthers)
{
    Kandlg& k = library();
    struct Case {
        const char* name;
        std::function<void()> call;
        bool masks;
    };
    const Case cases[] = {
        {"translate", [&] { std::free(k.translate("x", alloc_text)); }, true},
        {"set_ini", [&] { k.set_ini(""); }, true},
        {"add_obj", [&] {
             k.del_obj_list(k.add_obj(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 0, nullptr));
         }, true},
        {"del_obj", [&] { k.del_obj(nullptr); }, true},
        {"del_obj_list", [&] { k.del_obj_list(nullptr); }, true},
        {"new_char_b", [&] { k.clear_single(k.new_char_b(1)); }, true},
        {"new_char_ptr", [&] { k.clear_single(k.new_char_ptr(1)); }, true},
        {"clear_tab", [&] { k.clear_tab(nullptr); }, true},
        {"clear_single", [&] { k.clear_single(nullptr); }, false},
        {"set_lang", [&] { k.set_lang("pl"); }, false},
        {"on_exit", [&] { k.on_exit(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Traps for divide-by-zero and overflow are enabled before each call; a masking export
        // leaves none enabled afterwards, and the others leave them as they were.
        feenableexcept(FE_DIVBYZERO | FE_OVERFLOW);
        c.call();
        // fegetexcept and feenableexcept are glibc extensions returning the set of enabled traps;
        // zero means all are masked.
        int enabled = fegetexcept();
        // Turned off before the next case, so traps left on by an export do not reach later cases
        // or tests.
        fedisableexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(enabled == 0, c.masks) << "enabled exceptions " << enabled;
    }
}

} // namespace
