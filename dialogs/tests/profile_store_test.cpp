// Profiles stored with export_db and export_db_s and read back with
// import_db, over a copy of the catalogue.
#include "profile_fixture.h"

#include "heap.h"
#include "test_lock_folder.h"

#include <kandlg/exports.h>
#include <kancatalog/catalogue.h>
#include <kancatalog/profiles.h>
#include <kanforms/controls.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace profile_test;
namespace kp = kandlg::profiles;

// Runs the storing and import dialogs over this test's own copy of the catalogue. The helpers
// below read the copy back to check what was written.
class ProfileStore : public profile_test::ProfileTest {
protected:
    // One row of PROFILES as the tests compare it. KOD is the code, OPIS the description, CENA the
    // price, WARTOSC the quantity and OWN the owner.
    struct Row {
        std::string code, description;
        double price, quantity;
        int owner;
    };
    // Reads every stored profile in ID order, so rows appear in the order they were inserted. The
    // texts are turned from CP1250 into UTF-8.
    std::vector<Row> rows() const
    {
        kancatalog::Database db(params());
        kancatalog::Statement q(db, "SELECT * FROM PROFILES ORDER BY ID");
        q.execute();
        std::vector<Row> out;
        while (q.fetch())
            out.push_back({winport::cp1250_to_utf8(q.as_text("KOD")),
                           winport::cp1250_to_utf8(q.as_text("OPIS")), q.as_double("CENA"),
                           q.as_double("WARTOSC"), static_cast<int>(q.as_int("OWN"))});
        return out;
    }
    // Runs a storing export with the driver; the driver must be used up.
    template <class F>
    int store(ProgramDriver& driver, F&& f)
    {
        return run(driver, std::forward<F>(f));
    }

    catalogue_profile** import(ProgramDriver& driver, int& count)
    {
        // Set to -1 first, so a test can see that import_db wrote the count.
        count = -1;
        return run(driver, [&] { return import_db(nullptr, &count); });
    }
    // One value of this test's catalogue, read by the engine's own isql.
    std::string isql_value(const std::string& query) const
    {
        // Runs isql in list mode, where the output is a field name followed by its value. The lock
        // folder is shared with the engine's other users, and the output and errors go to a file.
        // Only the first two words are read, so a value containing a space would come back cut at
        // that space. Reading from another process shows what the catalogue file really holds.
        const std::string out = path("isql.txt");
        const std::string cmd = "echo \"set list on; " + query + ";\" | FIREBIRD_LOCK='" +
                                kan_test::engine_lock_folder() + "' '" KAN_ISQL "' -q -user SYSDBA -password " +
                                kancatalog::default_password + " '" + params().path + "' >'" + out + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << profile_test::read_bytes(out);
        std::istringstream in(profile_test::read_bytes(out));
        std::string field, value;
        in >> field >> value;
        return value;
    }
    // Runs a statement of the test's own on its catalogue (a fixture's
    // trigger, say) and commits it.
    void run_sql(const std::string& sql)
    {
        kancatalog::Database db(params());
        kancatalog::Statement st(db, sql);
        st.execute();
        db.commit();
    }
    void add_built_in(std::int32_t number, const std::string& code)
    {
        kancatalog::Database db(params());
        // Inserts a built-in profile directly (OWN 0), using the same number for both ID and ID2.
        kancatalog::Statement ins(db, "INSERT INTO PROFILES (ID, ID2, WERSJA, OWN, KOD, OPIS, "
                                      "JEDNOSTKA, CENA, WARTOSC) VALUES (:N, :N, 1, 0, :KOD, "
                                      "'katalogowy', 'm', 1, 1)");
        ins.param("N").set_int(number);
        ins.param("KOD").set_text(cp(code));
        ins.execute();
        db.commit();
    }
};

// Gathers one column of the import grid from row 1 down, skipping the title row.
std::vector<std::string> grid_column(FormSession& s, int column)
{
    std::vector<std::string> out;
    const auto& grid = s.form().get_as<kanforms::StringGrid>("DBGrid1");
    for (int r = 1; r < grid.row_count(); ++r)
        out.push_back(s.cell("DBGrid1", column, r));
    return out;
}

TEST_F(ProfileStore, AStoredTreeImportsBackEqualWithItsPicture)
{
    const std::string bmp = picture_file("rura.bmp", 30, 20);
    // A links B once and C twice (1.5 and 0.5), and B links D. That makes four profiles and four
    // links, and the second C link must keep its own row.
    Record a("Zestaw", "zestaw rur", 10, 1, "kpl."), b("Rura", "rura PVC ø110", 2.5, 3, "m"),
        c("Kolano", "kolano 45°", 1, 2, "szt."), d("Uszczelka", "uszczelka", 0.25, 4, "szt.");
    b.set_picture(bmp);
    a.link(b, 2);
    a.link(c, 1.5);
    a.link(c, 0.5);
    b.link(d, 4);
    ProgramDriver none;
    // Storing a tree into an empty catalogue asks nothing. Every record gets stored = 1 and a
    // number from the catalogue.
    EXPECT_EQ(store(none, [&] { return export_db_s(nullptr, &a.p); }), 1);
    EXPECT_TRUE(none.shown().empty()) << "nothing is asked";
    EXPECT_EQ(count_rows("PROFILES"), 4);
    EXPECT_EQ(count_rows("CON"), 4);
    for (Record* r : {&a, &b, &c, &d}) {
        EXPECT_EQ(r->p.stored, 1) << r->code;
        EXPECT_GT(r->p.number, 0) << r->code;
    }

    ProgramDriver driver;
    driver.form("Tfrm_imp", [](FormSession& s) {
        EXPECT_EQ(s.cell("DBGrid1", 0, 0), "TYP PROFILU");
        // At first only top-level profiles are listed: Zestaw, the one no other profile links to.
        // Checking cb_pprof lists the sub-profiles too, sorted by code.
        EXPECT_EQ(grid_column(s, 1), std::vector<std::string>{"Zestaw"}) << "top-level profiles";
        EXPECT_EQ(s.cell("DBGrid1", 0, 1), "Użytkownika");
        EXPECT_FALSE(s.enabled("btn_ob"));
        s.check("cb_pprof", true);
        EXPECT_EQ(grid_column(s, 1), (std::vector<std::string>{"Kolano", "Rura", "Uszczelka", "Zestaw"}));
        // Row 2 is Rura, the only profile with a picture, so the picture button becomes enabled
        // there.
        s.pick_cell("DBGrid1", 1, 2);
        EXPECT_TRUE(s.enabled("btn_ob"));
        s.check("cb_pprof", false);
        s.pick_cell("DBGrid1", 1, 1);
        s.click("btn_imp");
    });
    int count = 0;
    catalogue_profile** table = import(driver, count);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, 4);
    // Importing Zestaw brings its whole tree: four records followed by a null. Only the first
    // record, the one picked, is marked as listed.
    ASSERT_EQ(table[4], nullptr);
    EXPECT_EQ(std::string(table[0]->code), "Zestaw");
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(table[i]->listed, i == 0) << table[i]->code;
    for (Record* r : {&a, &b, &c, &d}) {
        catalogue_profile* got = kp::find_by_code(table, r->code, false);
        ASSERT_NE(got, nullptr) << r->code;
        EXPECT_STREQ(got->description, r->description);
        EXPECT_STREQ(got->unit, r->unit);
        EXPECT_EQ(got->price, r->p.price);
        EXPECT_EQ(got->quantity, r->p.quantity);
        EXPECT_EQ(got->number, r->p.number);
        EXPECT_EQ(got->owner, 1);
        EXPECT_EQ(got->stored, 1);
        // Imported texts come from the library's heap and record no capacity, just as in the edit
        // test.
        EXPECT_EQ(got->text_capacity, 0u);
        EXPECT_EQ(profile_test::link_codes(*got), profile_test::link_codes(r->p)) << r->code;
        const profile_link* want = r->p.links;
        for (const profile_link* l = got->links; l && want; l = l->next, want = want->next)
            EXPECT_EQ(l->required, want->required) << r->code;
    }
    catalogue_profile* rura = kp::find_by_code(table, "Rura", false);
    const std::string extracted = rura->picture;
    // In a folder of the user's own: no one else may read the picture or
    // swap it for a link.
    EXPECT_EQ(extracted.substr(0, (picture_dir() + "/imp").size()), picture_dir() + "/imp");
    // The extracted picture keeps the extension of its kind, here .bmp. Its bytes are exactly
    // those of the original file.
    EXPECT_EQ(extracted.substr(extracted.size() - 4), ".bmp");
    EXPECT_EQ(profile_test::read_bytes(extracted), profile_test::read_bytes(bmp));
    for (const auto& [file, mode] : {std::pair{picture_dir(), 0700u}, std::pair{path("run/Kantemor"), 0700u},
                                     std::pair{extracted, 0600u}}) {
        struct stat st {};
        // lstat checks each path itself rather than what it might point to. The folders must be
        // 0700, the file 0600, and all of them owned by the running user.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 07777, mode) << file;
        EXPECT_EQ(st.st_uid, ::geteuid()) << file;
    }
    EXPECT_STREQ(kp::find_by_code(table, "Kolano", false)->picture, "");
    // Both links to Kolano point to its one record.
    catalogue_profile* zestaw = table[0];
    // Zestaw's second and third links both go to Kolano. The import builds Kolano once, so both
    // links point to that same record.
    EXPECT_EQ(zestaw->links->next->profile, zestaw->links->next->next->profile);
    kp::free_records(table);
    // The caller is done with the records: their pictures go with them.
    EXPECT_FALSE(std::filesystem::exists(extracted));
}

TEST_F(ProfileStore, AListStoresSubProfilesFirstAndASecondRunWritesNothing)
{
    Record a("A", "nadrzędny", 1, 1), b("B", "składowy", 2, 2), x("X", "katalogowy");
    // X is built-in. It is never stored, but A's link to it is.
    x.p.owner = 0;
    a.link(b, 3);
    a.link(x, 1);
    List list{&a, &b, &x};
    for (int run_no = 0; run_no < 2; ++run_no) {
        ProgramDriver none;
        // For a list, export_db returns 0. The second run finds A and B stored unchanged and adds
        // neither rows nor questions.
        EXPECT_EQ(store(none, [&] { return export_db(nullptr, list.data()); }), 0);
        EXPECT_TRUE(none.shown().empty()) << "run " << run_no;
        EXPECT_EQ(count_rows("PROFILES"), 2) << "run " << run_no;
        EXPECT_EQ(count_rows("CON"), 2) << "run " << run_no;
    }
    kancatalog::Database db(params());
    // The key is the number and owner. The link to X is stored with owner 0, pointing to the
    // built-in profile.
    const std::vector<kancatalog::StoredLink> links = kancatalog::sub_profile_links(db, {a.p.number, 1});
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].sub, (kancatalog::ProfileKey{b.p.number, 1}));
    EXPECT_EQ(links[0].required, 3);
    EXPECT_EQ(links[1].sub.owner, 0);
    // The connection is closed before the next export opens the catalogue.
    db.disconnect();

    List built_in{&x};
    List empty{};
    ProgramDriver none;
    // A list of built-in profiles only still returns 0. An empty list or a null one returns -1.
    EXPECT_EQ(store(none, [&] { return export_db(nullptr, built_in.data()); }), 0);
    EXPECT_EQ(store(none, [&] { return export_db(nullptr, empty.data()); }), -1);
    EXPECT_EQ(store(none, [&] { return export_db(nullptr, nullptr); }), -1);
    EXPECT_EQ(count_rows("PROFILES"), 2);
}

TEST_F(ProfileStore, ABuiltInCodeCannotBeReplacedAndANewCodeMustBeFree)
{
    // "Kolano" is taken by a built-in profile, and "Wspólny" by a user's profile.
    add_built_in(900, "Kolano");
    {
        kancatalog::Database db(params());
        kancatalog::insert_profile(db, {cp("Wspólny"), "w", "m", 1, 1});
        db.commit();
    }
    Record k("Kolano", "moje kolano", 3, 1);
    ProgramDriver driver;
    driver
        .form("Tfrm_export",
              [](FormSession& s) {
                  // Button1 (replace) is disabled for a built-in code. Closing the window does not
                  // give up: the question comes back in the next Tfrm_export.
                  EXPECT_EQ(s.text("lbl_pname"), "Kolano");
                  EXPECT_FALSE(s.enabled("Button1")) << "a built-in profile is not replaced";
                  s.close();
              })
        .form("Tfrm_export",
              [](FormSession& s) {
                  // An empty new code is refused, so the question is asked again.
                  s.set_text("txt_nazwa", "");
                  s.click("Button3");
              })
        .form("Tfrm_export",
              [](FormSession& s) {
                  // "WSPÓLNY" matches the stored "Wspólny" when case is ignored, including the
                  // Polish letter. It is refused too, and the next question names it.
                  s.set_text("txt_nazwa", "WSPÓLNY");
                  s.click("Button3");
              })
        .form("Tfrm_export", [](FormSession& s) {
            EXPECT_EQ(s.text("lbl_pname"), "WSPÓLNY");
            s.set_text("txt_nazwa", "Kolano 2");
            s.click("Button3");
        });
    EXPECT_EQ(store(driver, [&] { return export_db_s(nullptr, &k.p); }), 1);
    // The profile is stored under the new code, but the caller's record keeps "Kolano". Only the
    // number is written back to it.
    EXPECT_EQ(std::string(k.code), "Kolano") << "the record keeps its own code";
    const std::vector<Row> stored = rows();
    ASSERT_EQ(stored.size(), 3u);
    const auto made = std::find_if(stored.begin(), stored.end(),
                                   [](const Row& r) { return r.code == "Kolano 2"; });
    ASSERT_NE(made, stored.end());
    EXPECT_EQ(made->description, "moje kolano");
    EXPECT_EQ(made->owner, 1);
    kancatalog::Database db(params());
    EXPECT_EQ(kancatalog::profiles_with_code(db, "Kolano 2").at(0).key.number, k.p.number);
}

TEST_F(ProfileStore, ATakenCodeIsReplacedOrSkippedAsAnswered)
{
    struct Case {
        const char* button;
        const char* description;
        double price;
    } cases[] = {{"Button1", "nowy", 7}, {"Button2", "inny", 1}};
    for (const Case& c : cases) {
        // Calling SetUp again copies the built catalogue afresh, so each case starts with only the
        // "abc" row.
        SetUp();
        std::int32_t abc = 0;
        {
            kancatalog::Database db(params());
            abc = kancatalog::insert_profile(db, {"abc", "inny", "m", 1, 5});
            db.commit();
        }
        Record p("ABC", "nowy", 7, 2);
        ProgramDriver driver;
        driver.form("Tfrm_export", [&](FormSession& s) {
            // "ABC" matches "abc" when case is ignored. Unlike a built-in profile, this one can be
            // replaced.
            EXPECT_EQ(s.text("lbl_pname"), "ABC");
            EXPECT_TRUE(s.enabled("Button1"));
            s.click(c.button);
        });
        EXPECT_EQ(store(driver, [&] { return export_db_s(nullptr, &p.p); }), 1);
        const std::vector<Row> stored = rows();
        ASSERT_EQ(stored.size(), 1u) << c.button;
        // A replaced row keeps its stored code "abc" and takes the record's other values. The
        // record then takes that row's number.
        EXPECT_EQ(stored[0].code, "abc");
        EXPECT_EQ(stored[0].description, c.description) << c.button;
        EXPECT_EQ(stored[0].price, c.price) << c.button;
        EXPECT_EQ(stored[0].quantity, std::string(c.button) == "Button1" ? 2 : 5)
            << "the quantity is replaced with the rest";
        if (std::string(c.button) == "Button1") {
            EXPECT_EQ(p.p.number, abc);
        }
    }
}

TEST_F(ProfileStore, AChangedPictureOrLinkCountIsNoIdenticalCopy)
{
    const std::string first = picture_file("a.bmp", 4, 4, 0x10);
    const std::string second = picture_file("b.bmp", 4, 4, 0x20);
    Record s("S", "składowy"), p("P", "z obrazkiem", 1, 1);
    p.set_picture(first);
    // Two links to the same sub-profile are stored as two CON rows.
    p.link(s);
    p.link(s);
    ProgramDriver none;
    EXPECT_EQ(store(none, [&] { return export_db_s(nullptr, &p.p); }), 1);
    // Storing the same record a second time finds an identical stored copy and asks nothing.
    EXPECT_EQ(store(none, [&] { return export_db_s(nullptr, &p.p); }), 1);
    EXPECT_TRUE(none.shown().empty()) << "the same picture and both links: stored already";
    EXPECT_EQ(count_rows("CON"), 2);

    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"another picture", [&] { p.set_picture(second); }},
        {"no picture", [&] { p.set_picture(""); }},
        {"one link less", [&] {
             p.set_picture(first);
             p.clear_links();
             p.link(s);
         }},
    };
    for (const Change& c : changes) {
        c.apply();
        ProgramDriver driver;
        // Each change counts as a different profile with a taken code, so it is asked about.
        // Button2 skips it, and no row is added.
        driver.form("Tfrm_export", [](FormSession& f) { f.click("Button2"); });
        EXPECT_EQ(store(driver, [&] { return export_db_s(nullptr, &p.p); }), 1) << c.what;
    }
    EXPECT_EQ(count_rows("PROFILES"), 2) << "every question was answered with Pomiń";
    // The compared copies are not left behind (the pictures are compared
    // in memory: no copy is made at all).
    if (std::filesystem::exists(picture_dir()))
        for (const auto& e : std::filesystem::directory_iterator(picture_dir()))
            EXPECT_NE(e.path().filename().string().substr(0, 3), "pmr") << e.path();
}

TEST_F(ProfileStore, SubProfilesThatNeverGetStoredStopTheirParentsWithAMessage)
{
    // A and B only link each other, so neither can be stored before the other.
    Record a("A"), b("B"), y("Y");
    a.link(b);
    b.link(a);
    List cycle{&a, &b};
    Record c("C");
    // Y is neither in the list nor stored, so C must wait for it forever.
    c.link(y);  // Y is neither in the list nor stored
    List waiting{&c};
    ProgramDriver driver;
    // Three messages are answered. The three calls share one driver, so they run under a
    // DriverScope of their own instead of through store().
    driver.message(kanforms::mrOk).message(kanforms::mrOk).message(kanforms::mrOk);
    {
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(export_db_s(nullptr, &a.p), 1);
        EXPECT_EQ(export_db(nullptr, cycle.data()), 0);
        EXPECT_EQ(export_db(nullptr, waiting.data()), 0);
    }
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    const std::string text = "Nie zapisano profili, których profile składowe nie są zapisane: ";
    // Each message names the profiles that were left out, joined by ", " in list order. Since
    // nothing could be stored, PROFILES stays empty.
    EXPECT_EQ(profile_test::message_texts(driver),
              (std::vector<std::string>{text + "A", text + "A, B", text + "C"}));
    EXPECT_EQ(count_rows("PROFILES"), 0);
}

TEST_F(ProfileStore, WithoutTheCatalogueNothingIsStoredOrImported)
{
    // The catalogue folder now exists but holds no catalogue file.
    without_catalogue();
    Record a("A");
    List list{&a};
    const std::string missing = "Nie można otworzyć bazy danych";
    ProgramDriver driver;
    driver.message(kanforms::mrOk).message(kanforms::mrOk);
    {
        kanforms::DriverScope scope(driver);
        // Without a catalogue, export_db returns -1 while export_db_s still returns 1. Each shows
        // the message that the database cannot be opened.
        EXPECT_EQ(export_db(nullptr, list.data()), -1);
        EXPECT_EQ(export_db_s(nullptr, &a.p), 1);
    }
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    EXPECT_EQ(message_heads(profile_test::message_texts(driver)), (std::vector<std::string>{missing, missing}));

    ProgramDriver imp;
    // The import shows the same message first, then its form with a single empty row.
    imp.message(kanforms::mrOk)
        .form("Tfrm_imp",
              [](FormSession& s) {
                  EXPECT_EQ(grid_column(s, 1), std::vector<std::string>{""});
                  // Importing from the empty grid shows the second message, with the database's
                  // own error as its detail. Leaving then makes import_db return null with a count
                  // of 0.
                  s.click("btn_imp");
                  s.click("btn_wyjdz");
              })
        .message(kanforms::mrOk);
    int count = -1;
    EXPECT_EQ(import(imp, count), nullptr);
    EXPECT_EQ(count, 0);
    const std::vector<std::string> texts = profile_test::message_texts(imp);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(message_head(texts[0]), missing);
    EXPECT_EQ(texts[1], "Nie można wykonać operacji na katalogu (bazie danych).\n\nSzczegóły:\n"
                        "no database file is set")
        << "the system's message with the database's own error as its detail";
}

// A picture is taken from a regular file of at most 8 MB that begins as a
// BMP or a JPEG picture. Anything else stops the export before the
// catalogue is touched: nothing of the list is stored, and the message
// names the profile, the file and the reason.
TEST_F(ProfileStore, APictureFileThatIsNoSmallPictureStopsTheExportBeforeTheCatalogue)
{
    // These are the first bytes of a JPEG file, enough for it to be taken as one.
    const std::string jpeg_head("\xFF\xD8\xFF\xE0", 4);
    // Sparse files: their size is what counts, not their blocks.
    auto sized = [&](const std::string& name, off_t size) {
        const std::string p = path(name);
        write_bytes(p, jpeg_head);
        EXPECT_EQ(::truncate(p.c_str(), size), 0);
        return p;
    };
    const std::string fifo = path("potok.jpg"), folder = path("folder.jpg"), text = path("opis.jpg");
    // A FIFO with no writer: opening it for reading would block, so this case ends only if the
    // file is refused without waiting for it.
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    write_bytes(text, "to nie jest obrazek");
    const std::string not_plain = "To nie jest zwykły plik (jest folderem, potokiem albo urządzeniem).";
    const std::string too_large = "Plik jest większy niż 8 MB.";
    const struct {
        const char* what;
        std::string file;
        std::string reason;
    } cases[] = {
        {"300 MB of zeros", sized("zera.jpg", 300LL * 1024 * 1024), too_large},
        {"one byte over 8 MB", sized("duzy.jpg", 8LL * 1024 * 1024 + 1), too_large},
        {"endless", "/dev/zero", not_plain},
        {"a FIFO no one writes", fifo, not_plain},
        {"a folder", folder, not_plain},
        {"no picture", text, "Plik nie jest obrazkiem BMP ani JPEG."},
        {"missing", path("brak.jpg"), "Nie można otworzyć pliku: " + std::string(std::strerror(ENOENT))},
    };
    // In every case the good profile is not stored either, because the check on the bad picture
    // stops the export before the catalogue is touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record good("Dobry", "bez obrazka"), bad("Zły", "z obrazkiem");
        bad.set_picture(c.file);
        List list{&good, &bad};
        ProgramDriver driver;
        driver.message(kanforms::mrOk).message(kanforms::mrOk);
        {
            kanforms::DriverScope scope(driver);
            EXPECT_EQ(export_db(nullptr, list.data()), 0);
            // export_db returns 0 and export_db_s returns 1. Both show the same text naming the
            // profile, the file and the reason.
            EXPECT_EQ(export_db_s(nullptr, &bad.p), 1);
        }
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        const std::string said = "Nie zapisano żadnego profilu: obrazka profilu nie można zapisać w katalogu.\n\n"
                                 "Profil: Zły\nPlik obrazka: " + c.file + "\n" + c.reason;
        EXPECT_EQ(profile_test::message_texts(driver), (std::vector<std::string>{said, said}));
        // The count is read through isql from another process, so it reflects the catalogue file
        // itself.
        EXPECT_EQ(isql_value("SELECT COUNT(*) FROM PROFILES"), "0");
    }
}

TEST_F(ProfileStore, APictureOfExactly8MBIsStoredWhole)
{
    // 8 × 1024 × 1024 = 8,388,608 bytes, exactly the limit, which is still allowed. Only the first
    // four bytes are replaced, to mark the file as a JPEG.
    std::string bytes(8 * 1024 * 1024, '\x5A');
    bytes.replace(0, 4, std::string("\xFF\xD8\xFF\xE0", 4));
    write_bytes(path("duze.jpg"), bytes);
    Record r("Duży", "duży obrazek");
    r.set_picture(path("duze.jpg"));
    ProgramDriver none;
    EXPECT_EQ(store(none, [&] { return export_db_s(nullptr, &r.p); }), 1);
    EXPECT_TRUE(none.shown().empty());
    // The stored size is read through isql. The picture read back with the library must match the
    // file byte for byte.
    EXPECT_EQ(isql_value("SELECT OCTET_LENGTH(OBRAZ) FROM PROFILES"), std::to_string(bytes.size()));
    kancatalog::Database db(params());
    EXPECT_EQ(kancatalog::read_profile_picture(db, r.p.number), bytes);
}

// A profile is stored in one transaction of its own: a failure on the way
// (here a link the catalogue refuses, after the row and its picture were
// written) leaves nothing of it, the profiles committed before it stay, and
// storing the list again makes each profile once.
TEST_F(ProfileStore, AFailedProfileLeavesNothingOfItselfAndARetryStoresItOnce)
{
    run_sql("CREATE EXCEPTION LINK_REFUSED 'the test refuses links'");
    // The trigger fails every insert into CON. A's row and picture are written first, and then A's
    // link to B is refused.
    run_sql("CREATE TRIGGER REFUSE_LINKS FOR CON BEFORE INSERT AS BEGIN EXCEPTION LINK_REFUSED; END");
    Record a("A", "nadrzędny", 1, 1), b("B", "składowy", 2, 2);
    a.set_picture(picture_file("a.bmp", 6, 4));
    a.link(b, 3);
    List list{&a, &b};
    ProgramDriver driver;
    driver.message(kanforms::mrOk);
    // B is stored first as A's sub-profile, and its own transaction commits. A's transaction is
    // rolled back, and its error is shown once.
    EXPECT_EQ(store(driver, [&] { return export_db(nullptr, list.data()); }), 0) << "the error is shown";
    const std::vector<std::string> said = profile_test::message_texts(driver);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the test refuses links"), std::string::npos) << said[0];
    EXPECT_EQ(isql_value("SELECT CAST(LIST(KOD) AS VARCHAR(200)) FROM PROFILES"), "B") << "nothing of A stays";
    EXPECT_EQ(isql_value("SELECT COUNT(*) FROM PROFILES WHERE OBRAZ IS NOT NULL"), "0");
    // A was never stored, so its record keeps the zero number it started with.
    EXPECT_EQ(a.p.number, 0) << "the record keeps the number it had";

    run_sql("DROP TRIGGER REFUSE_LINKS");
    ProgramDriver none;
    EXPECT_EQ(store(none, [&] { return export_db(nullptr, list.data()); }), 0);
    // On the retry B is found stored unchanged and is not asked about again. A is stored once,
    // with one link whose IDPOD is B's number.
    EXPECT_TRUE(none.shown().empty()) << "B is found stored as it is: no question";
    EXPECT_EQ(isql_value("SELECT COUNT(*) FROM PROFILES WHERE KOD = 'A'"), "1");
    EXPECT_EQ(isql_value("SELECT COUNT(*) FROM PROFILES WHERE KOD = 'B'"), "1");
    EXPECT_EQ(isql_value("SELECT COUNT(*) FROM CON"), "1");
    EXPECT_EQ(isql_value("SELECT IDPOD FROM CON"), std::to_string(b.p.number));
}

class ProfileImport : public ProfileStore {
protected:
    void SetUp() override
    {
        // A stored catalogue with three profiles. Their codes double as descriptions, each has
        // unit "m" and quantity 1, and the prices are 12, 5 and 30.
        ProfileStore::SetUp();
        kancatalog::Database db(params());
        auto put = [&](const char* code, double price, const std::string& picture) {
            const std::int32_t n = kancatalog::insert_profile(db, {code, code, "m", price, 1});
            if (!picture.empty())
                kancatalog::write_profile_picture(db, n, picture);
            return n;
        };
        // Alfa's stored picture is the four bytes of an Exif-style JPEG followed by "Exif". Beta's
        // picture is an 8×8 bitmap, and Gamma has none.
        alfa = put("Alfa", 12, std::string("\xFF\xD8\xFF\xE1", 4) + "Exif");
        beta = put("Beta", 5, profile_test::bitmap(8, 8));
        gamma = put("Gamma", 30, "");
        // Gamma's links, in order: Beta (required 2), a profile 999 that does not exist, then Beta
        // again (required 3).
        kancatalog::insert_profile_link(db, {gamma, 1}, {beta, 1}, 2);
        kancatalog::insert_profile_link(db, {gamma, 1}, {999, 1}, 1);
        kancatalog::insert_profile_link(db, {gamma, 1}, {beta, 1}, 3);
        db.commit();
    }
    std::int32_t alfa = 0, beta = 0, gamma = 0;
};

TEST_F(ProfileImport, TitlesSortTheListAndTypingFindsTheFirstValueReached)
{
    ProgramDriver driver;
    driver
        .form("Tfrm_imp",
              [](FormSession& s) {
                  s.check("cb_pprof", true);
                  EXPECT_EQ(grid_column(s, 1), (std::vector<std::string>{"Alfa", "Beta", "Gamma"}));
                  // Clicking the price title orders the rows by price: Beta 5, Alfa 12, Gamma 30.
                  s.pick_cell("DBGrid1", 5, 0);
                  EXPECT_EQ(grid_column(s, 1), (std::vector<std::string>{"Beta", "Alfa", "Gamma"}));
                  const auto& label = s.form().get_as<kanforms::Label>("txt_s");
                  // The label sits 10 pixels in, past five columns plus 2 pixels of gap after
                  // each: 10 + 107 + 66 + 283 + 66 + 66 = 598, which is the left edge of the
                  // clicked column.
                  EXPECT_EQ(label.left(), 10 + (105 + 2) + (64 + 2) + (281 + 2) + (64 + 2) + (64 + 2))
                      << "over the clicked column";
                  // Typing finds the first row whose value reaches the typed number. "1" reaches
                  // Beta's 5 in row 1, and "12" reaches Alfa's 12 in row 2.
                  s.type("DBGrid1", "1");
                  EXPECT_EQ(s.current_cell("DBGrid1").y, 1) << "5 is the first price from 1";
                  s.type("DBGrid1", "2");
                  EXPECT_EQ(s.current_cell("DBGrid1").y, 2) << "12 is the first price from 12";
                  EXPECT_TRUE(s.visible("txt_s"));
                  EXPECT_EQ(s.text("txt_s"), "12");
                  // After a second without typing the label hides. The typed text stays, though,
                  // since the next "0" makes 120.
                  s.wait(1000);
                  EXPECT_FALSE(s.visible("txt_s"));
                  s.type("DBGrid1", "0");
                  EXPECT_EQ(s.current_cell("DBGrid1").y, 3) << "none reaches 120: the last row";
                  // Picking another column starts the typed text afresh, so "B" alone finds Beta
                  // in row 2.
                  s.pick_cell("DBGrid1", 2, 0);
                  s.type("DBGrid1", "B");
                  EXPECT_EQ(grid_column(s, 2), (std::vector<std::string>{"Alfa", "Beta", "Gamma"}));
                  EXPECT_EQ(s.current_cell("DBGrid1").y, 2);
                  // The Alfa picture is stored, but its bytes read as no picture.
                  s.pick_cell("DBGrid1", 1, 1);
                  EXPECT_TRUE(s.enabled("btn_ob"));
                  // Alfa's bytes are stored but do not read as a picture. Instead of a preview the
                  // message "Błąd w bazie" is shown, while Beta's bitmap opens the 8-pixel-wide
                  // preview.
                  s.click("btn_ob");
                  s.pick_cell("DBGrid1", 1, 2);
                  s.click("btn_ob");
                  s.dbl_click_cell("DBGrid1", 1, 3);
                  s.click("btn_wyjdz");
              })
        .form("Tfrm_pct",
              [](FormSession& s) {
                  EXPECT_EQ(s.form().get_as<kanforms::Image>("Image1").picture.width(), 8);
                  s.click("BitBtn1");
              })
        .message(kanforms::mrOk)
        .form("Tfrm_tree", [](FormSession& s) {
            std::vector<std::string> nodes;
            for (const kanforms::TreeNode* n : s.form().get_as<kanforms::TreeView>("TreeView1").all_nodes())
                nodes.push_back(n->path());
            // The tree shows Beta once. Gamma's links stop at the missing profile 999, so the
            // second link to Beta after it is never reached.
            EXPECT_EQ(nodes, (std::vector<std::string>{"Gamma 1 m", "Gamma 1 m/Beta 1 m"}))
                << "the links end before the missing sub-profile";
            s.click("btn_ok");
        });
    int count = -1;
    EXPECT_EQ(import(driver, count), nullptr) << "the tree preview imports nothing";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(profile_test::message_texts(driver), std::vector<std::string>{"Błąd w bazie"});
}

// A JPEG whose first segment is no JFIF one (FF D8 FF E1, as cameras
// write them) is a picture like any other: handed out with its bytes.
TEST_F(ProfileImport, PicturesOfOtherKindsAreExtractedWithTheirBytesToo)
{
    ProgramDriver driver;
    driver.form("Tfrm_imp", [](FormSession& s) {
        // Only top-level profiles are shown, Alfa and Gamma, because Beta is Gamma's sub-profile.
        // Alfa is in row 1.
        s.pick_cell("DBGrid1", 1, 1);
        EXPECT_EQ(s.cell("DBGrid1", 1, 1), "Alfa");
        s.click("btn_imp");
    });
    int count = -1;
    catalogue_profile** table = import(driver, count);
    ASSERT_EQ(count, 1);
    const std::string picture = table[0]->picture;
    EXPECT_EQ(picture.substr(picture.size() - 4), ".jpg");
    // The picture is handed out as .jpg with exactly the stored bytes, even though they do not
    // read as a picture.
    EXPECT_EQ(profile_test::read_bytes(picture), std::string("\xFF\xD8\xFF\xE1", 4) + "Exif");
    EXPECT_EQ(table[0]->links, nullptr);
    EXPECT_EQ(table[0]->listed, 1);
    // Released block by block, as clear_tab and clear_single do for the
    // caller: the picture goes with its record.
    for (void* text : {static_cast<void*>(table[0]->code), static_cast<void*>(table[0]->description),
                       static_cast<void*>(table[0]->unit)})
        kandlg::heap::release(text);
    // Releasing the record itself deletes its extracted picture.
    kandlg::heap::release(table[0]);
    EXPECT_FALSE(std::filesystem::exists(picture));
    // Cleared so that free_records releases only the array and not the record a second time.
    table[0] = nullptr;
    kp::free_records(table);
}

// Every import hands out pictures of its own, and every release takes them
// away again: many imports leave the folder as it was.
TEST_F(ProfileImport, ReleasedImportsLeaveNoPicturesBehind)
{
    // Each round imports Beta and its picture again and frees them again. The picture folder must
    // be empty after every round.
    for (int round = 0; round < 3; ++round) {
        ProgramDriver driver;
        driver.form("Tfrm_imp", [](FormSession& s) {
            s.check("cb_pprof", true);
            s.pick_cell("DBGrid1", 1, 2);
            EXPECT_EQ(s.cell("DBGrid1", 1, 2), "Beta");
            s.click("btn_imp");
        });
        int count = -1;
        catalogue_profile** table = import(driver, count);
        ASSERT_EQ(count, 1);
        EXPECT_TRUE(std::filesystem::exists(table[0]->picture));
        kp::free_records(table);
        EXPECT_TRUE(std::filesystem::is_empty(picture_dir())) << "round " << round;
    }
}

} // namespace
