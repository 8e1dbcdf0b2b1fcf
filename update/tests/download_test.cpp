// The download window: a setup arrives through it from a local server,
// with its progress, byte count and time left, and ends by itself, by the
// user's cancel or by a broken transfer.
#include "fixture.h"
#include "form.h"

#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

using namespace kanupdate;
using namespace kanupdate_test;

namespace {

// Lets virtual time pass (the window's loop takes what has arrived) until
// done() or the window has closed.
void wait_for(kanforms::FormSession& s, const std::function<bool()>& done)
{
    // Each step lets 100 ms of virtual time pass, and there are at most 400 steps, so the wait is
    // at most 40 s. The loop stops early once the window's modal loop has ended or done() holds,
    // so callers must check for themselves which of the two ended it.
    for (int i = 0; i < 400 && !s.form().modal_ended() && !done(); ++i)
        s.wait(100);
}

// The condition given to wait_for never holds, so only the window closing or the 40 s bound ends
// the wait. The assertion then tells these two apart.
void wait_until_closed(kanforms::FormSession& s)
{
    wait_for(s, [] { return false; });
    ASSERT_TRUE(s.form().modal_ended()) << "the window did not close by itself";
}

// The session's form is cast to the updater's own window class to reach its progress bar, its
// client and its clock. The dynamic_cast to a reference throws std::bad_cast if the session holds
// another form.
Tfrm_update& window(kanforms::FormSession& s) { return dynamic_cast<Tfrm_update&>(s.form()); }

// Each test gets a fresh scratch folder, its own local server and a driver that scripts the window
// DownloadSetup opens. The body is 2000 bytes, so half of it is 1000.
class Download : public ::testing::Test {
protected:
    ScratchDir dir;
    TestHttpServer server;
    kanforms::ProgramDriver driver;
    std::string url(const std::string& path) const { return server.base() + path; }
    std::string body = std::string(2000, 's');
};

} // namespace

// With hold_after at 0 the server sends the headers, Content-Length: 2000 among them, but no body
// bytes until release(). The window can therefore show the total while nothing has arrived, and
// its timer fires with no change to report.
TEST_F(Download, ADocumentOf2000BytesFillsTheBarAndClosesTheWindow)
{
    Document doc;
    doc.body = body;
    doc.hold_after = 0;
    server.put("/kantemor1.2setup.exe", doc);
    std::vector<std::string> sizes;
    driver.form("Tfrm_update", [&](kanforms::FormSession& s) {
        EXPECT_EQ(s.form().caption(), "Pobieranie aktualizacji");
        EXPECT_EQ(s.text("l_fname"), "kantemor1.2setup.exe");
        EXPECT_EQ(s.text("Button1"), "Anuluj");
        wait_for(s, [&] { return !s.text("l_size").empty(); });
        sizes.push_back(s.text("l_size"));
        s.wait(600); // the timer runs while nothing arrives
        // The size is read a second time after the timer has run; the expected list holds two
        // equal texts, so a tick with nothing received must not change the count.
        sizes.push_back(s.text("l_size"));
        EXPECT_EQ(s.text("l_time"), "") << "no estimate before the first byte";
        EXPECT_EQ(window(s).progre.position(), 0);
        // Only now do the 2000 bytes go out. The window is expected to close itself at the end
        // with the bar at 100.
        server.release();
        wait_until_closed(s);
        EXPECT_EQ(window(s).progre.position(), 100);
    });
    kanforms::DriverScope scope(driver);
    // The DriverScope makes the scripted driver answer the window DownloadSetup opens. 0 is the
    // result expected for a finished download.
    EXPECT_EQ(DownloadSetup(url("/kantemor1.2setup.exe"), dir / "kantemor1.2setup.exe"), 0);
    EXPECT_EQ(sizes, (std::vector<std::string>{"Pobrano:0 z 2000B", "Pobrano:0 z 2000B"}));
    EXPECT_EQ(read_text(dir / "kantemor1.2setup.exe"), body);
    EXPECT_FALSE(driver.failure());
}

TEST_F(Download, HalfwayTheBarAndTheTextsShowTheProgress)
{
    Document doc;
    doc.body = body;
    doc.hold_after = 1000;
    server.put("/s.exe", doc);
    driver.form("Tfrm_update", [&](kanforms::FormSession& s) {
        Tfrm_update& w = window(s);
        // The document begins at day 1.0; every later look at the clock is
        // 1 h 5 min 30 s on.
        int looks = 0;
        w.now = [&] { return looks++ == 0 ? 1.0 : 1.0 + 3930.0 / 86400; };
        // The server holds after 1000 bytes, so the received count stops at exactly half. The
        // extra 500 ms lets the timer refresh the labels.
        wait_for(s, [&] { return w.cli.rcvd_count() >= 1000; });
        s.wait(500);
        // 1000 of 2000 bytes is 50 percent. The first 1000 bytes took 3930 s, so at the same rate
        // the other 1000 take another 3930 s, which is 1 h 5 min 30 s, shown without the seconds.
        EXPECT_EQ(w.progre.position(), 50);
        EXPECT_EQ(s.text("l_size"), "Pobrano:1000 z 2000B");
        EXPECT_EQ(s.text("l_time"), "Pozostało: 1h 5m");
        server.release();
        wait_until_closed(s);
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(DownloadSetup(url("/s.exe"), dir / "s.exe"), 0);
    EXPECT_EQ(read_text(dir / "s.exe"), body);
}

// Without Content-Length the total is unknown, so the bar is expected to stay at 0 even though the
// whole body arrives and is written.
TEST_F(Download, WithoutALengthTheBarStays)
{
    Document doc;
    doc.body = body;
    doc.send_length = false;
    server.put("/s.exe", doc);
    int position = -1;
    driver.form("Tfrm_update", [&](kanforms::FormSession& s) {
        wait_until_closed(s);
        position = window(s).progre.position();
    });
    kanforms::DriverScope scope(driver);
    EXPECT_EQ(DownloadSetup(url("/s.exe"), dir / "s.exe"), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(read_text(dir / "s.exe"), body);
}

// The server holds after 700 bytes. Clicking Button1 must end the modal loop at once;
// DownloadSetup then returns -1 and removes the file, including the older file that had the same
// name before the download.
TEST_F(Download, CancellingDeletesThePartialFile)
{
    Document doc;
    doc.body = body;
    doc.hold_after = 700;
    server.put("/s.exe", doc);
    write_text(dir / "s.exe", "an older file of that name");
    driver.form("Tfrm_update", [&](kanforms::FormSession& s) {
        wait_for(s, [&] { return window(s).cli.rcvd_count() >= 700; });
        s.click("Button1");
        EXPECT_TRUE(s.form().modal_ended());
    });
    kanforms::DriverScope scope(driver);
    // The flag is cleared before the call so that the later check sees only what DownloadSetup
    // leaves in it.
    g_cancelled = false;
    EXPECT_EQ(DownloadSetup(url("/s.exe"), dir / "s.exe"), -1);
    EXPECT_FALSE(g_cancelled) << "the cancellation is reported once";
    EXPECT_FALSE(exists(dir / "s.exe"));
}

// A transfer breaks in one of two ways: the server closes the connection after 500 of 2000 bytes,
// or the address names a port where nothing listens. In both cases the window must close by itself
// and DownloadSetup must throw kanforms::Error.
TEST_F(Download, ABrokenTransferClosesTheWindowWithAnError)
{
    struct Row {
        const char* what;
        std::string base;
        std::size_t cut_after;
    } rows[] = {
        {"cut off", server.base(), 500},
        {"no server", unreachable_base(), std::string::npos},
    };
    for (const Row& r : rows) {
        Document doc;
        doc.body = body;
        doc.cut_after = r.cut_after;
        server.put("/s.exe", doc);
        // A driver of its own for each row keeps each row's window script and failure record
        // apart.
        kanforms::ProgramDriver d;
        d.form("Tfrm_update", [&](kanforms::FormSession& s) { wait_until_closed(s); });
        kanforms::DriverScope scope(d);
        EXPECT_THROW(DownloadSetup(r.base + "/s.exe", dir / "s.exe"), kanforms::Error) << r.what;
        EXPECT_FALSE(d.failure()) << r.what;
    }
}

// The target folder does not exist, so the error must come before any window is shown, and the
// driver records nothing.
TEST_F(Download, AFileThatCannotBeCreatedIsAnError)
{
    kanforms::DriverScope scope(driver);
    EXPECT_THROW(DownloadSetup(url("/s.exe"), dir / "no-such-folder/s.exe"), kanforms::Error);
    EXPECT_TRUE(driver.shown().empty());
}
