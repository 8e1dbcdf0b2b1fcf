// A catalogue server that takes connections and never answers them: the open
// rule waits for it as long as the setting allows, once, and says that the
// server did not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fb_server.h"
#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"
#include "winport/ini.h"

using namespace kancatalog;
using kancatalog_test::CountingRelay;
using kancatalog_test::FirebirdServer;
using kancatalog_test::TempCatalogue;

namespace {

struct Opened {
    bool connected = false;
    std::vector<CatalogueNotice> notices;
};

// The open rule in a thread of its own: a rule that never returns fails the
// test instead of holding it (the bound is far above the setting's).
Opened open_within_a_minute(const CatalogueSettings& settings)
{
    auto done = std::make_shared<std::promise<Opened>>();
    std::future<Opened> result = done->get_future();
    std::thread([done, settings] {
        Opened o;
        Database db;
        db.set_end_action(EndAction::rollback);
        o.connected = open_catalogue_database(
            db, settings, [&o](const CatalogueNotice& n) { o.notices.push_back(n); }, CatalogueUse::read);
        done->set_value(std::move(o));
    }).detach();
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the open rule did not return";
        std::abort();  // the thread still holds the test's objects
    }
    return result.get();
}

} // namespace

TEST(CatalogueServer, AServerThatNeverAnswersIsToldOnceAsSilent)
{
    FirebirdServer server;
    if (!server.failure().empty())
        GTEST_SKIP() << server.failure();
    TempCatalogue office;
    CountingRelay relay(server.port());
    const std::string ini = office.dir() + "/Kantemor.ini";
    winport::IniFile f(ini);
    ASSERT_TRUE(f.write_string("KATALOG", "KatalogPlik", relay.connection(office.path())));
    ASSERT_TRUE(f.write_string("KATALOG", "KatalogHaslo", server.password()));
    ASSERT_TRUE(f.write_string("KATALOG", "KatalogCzasOczekiwania", "2"));
    const CatalogueSettings settings = installed_catalogue_settings(ini, "/nowhere");
    ASSERT_TRUE(settings.server);
    EXPECT_EQ(settings.answer_timeout_s, 2);

    server.stop_answering();
    const Opened silent = open_within_a_minute(settings);
    EXPECT_FALSE(silent.connected);
    ASSERT_EQ(silent.notices.size(), 1u);
    EXPECT_EQ(silent.notices[0].kind, CatalogueNotice::Kind::cannot_open);
    EXPECT_EQ(silent.notices[0].file, relay.connection(office.path()));
    EXPECT_EQ(silent.notices[0].detail, "Serwer katalogu nie odpowiedział w ciągu 2 s.");
    EXPECT_EQ(relay.connections(), 1) << "one attempt";

    // The same settings reach the server once it answers again.
    server.answer_again();
    const Opened answering = open_within_a_minute(settings);
    EXPECT_TRUE(answering.connected);
    EXPECT_TRUE(answering.notices.empty());
    EXPECT_EQ(relay.connections(), 2);
}

// The setting's seconds: missing, empty, not a number or out of range keep
// the default of 10.
TEST(CatalogueServer, TheAnswerTimeoutSettingKeepsItsDefaultUnlessItIsSound)
{
    TempCatalogue office;
    const std::string ini = office.dir() + "/Kantemor.ini";
    EXPECT_EQ(catalogue_answer_timeout(""), 10);
    EXPECT_EQ(catalogue_answer_timeout(ini), 10);
    const struct {
        const char* text;
        int seconds;
    } cases[] = {{"1", 1}, {"30", 30}, {"600", 600}, {"0", 10}, {"601", 10}, {"-5", 10}, {"", 10}, {"pięć", 10}};
    for (const auto& c : cases) {
        ASSERT_TRUE(winport::IniFile(ini).write_string("KATALOG", "KatalogCzasOczekiwania", c.text));
        EXPECT_EQ(catalogue_answer_timeout(ini), c.seconds) << c.text;
        EXPECT_EQ(connection_params(installed_catalogue_settings(ini, office.dir())).answer_timeout_s, c.seconds)
            << c.text;
    }
}
