// The access layer against a private copy of the built catalogue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kancatalog/catalogue.h"
#include "kancatalog/database.h"
#include "temp_catalogue.h"
#include "winport/cp1250.h"

using namespace kancatalog;
using kancatalog_test::TempCatalogue;

namespace {

// Gives the code page 1250 bytes of a UTF-8 literal, the form these tests pass to the access layer
// and expect back.
std::string cp(const char* utf8)
{
    return winport::utf8_to_cp1250(utf8);
}

// A table of our own for the value tests; the catalogue's tables keep
// their rows.
void make_scratch_table(Database& db)
{
    // Integer, double, text and binary blob columns; committed at once so the statements that
    // follow can use the table.
    Statement ddl(db,
                  "CREATE TABLE SCRATCH (N INTEGER, D DOUBLE PRECISION, T VARCHAR(40), "
                  "B BLOB SUB_TYPE 0)");
    ddl.execute();
    db.commit();
}

int count_rows(Database& db, const char* sql, const std::string& value)
{
    Statement q(db, sql);
    // Binds value to the first parameter by position; the result is the number of fetch() calls
    // that returned true.
    q.param(size_t{0}).set_text(value);
    q.execute();
    int n = 0;
    while (q.fetch())
        ++n;
    return n;
}

} // namespace

TEST(DatabaseValues, NullsNumbersAndTextsComeBackAsStored)
{
    TempCatalogue cat;
    Database db(cat.params());
    make_scratch_table(db);

    struct Row {
        std::optional<std::int64_t> n;
        std::optional<double> d;
        std::optional<std::string> t;
    };
    // A plain row, an all-null row, the int32 minimum with a tiny negative double and empty text,
    // and the int32 maximum with a huge double and text whose trailing spaces must survive.
    const std::vector<Row> rows = {
        {1, 2.5, std::string("abc")},
        {std::nullopt, std::nullopt, std::nullopt},
        {-2147483647 - 1, -1e-300, std::string("")},
        {2147483647, 1e300, std::string("a b  ")},
    };
    // The named :D still takes a position, index 1, so the third value is param(2).
    Statement ins(db, "INSERT INTO SCRATCH (N, D, T) VALUES (?, :D, ?)");
    for (const Row& r : rows) {
        r.n ? ins.param(size_t{0}).set_int(*r.n) : ins.param(size_t{0}).set_null();
        // Parameter names are matched without regard to case: "d" and "D" both reach :D.
        r.d ? ins.param("d").set_double(*r.d) : ins.param("D").set_null();
        r.t ? ins.param(2).set_text(*r.t) : ins.param(2).set_null();
        ins.execute();
        EXPECT_EQ(ins.rows_affected(), 1);
    }

    Statement q(db, "SELECT N, D, T AS TEXT_COL FROM SCRATCH");
    q.execute();
    // Lookup is case-insensitive and goes by the alias TEXT_COL, so the column's own name T is not
    // found.
    ASSERT_TRUE(q.has_field("text_col"));
    EXPECT_FALSE(q.has_field("T"));  // fields go by their output names
    for (const Row& r : rows) {
        ASSERT_TRUE(q.fetch());
        EXPECT_EQ(q.is_null("N"), !r.n);
        EXPECT_EQ(q.is_null("d"), !r.d);
        EXPECT_EQ(q.is_null("TEXT_COL"), !r.t);
        if (r.n) {
            EXPECT_EQ(q.as_int("N"), *r.n);
        }
        if (r.d) {
            EXPECT_EQ(q.as_double("D"), *r.d);
        }
        // A null text reads back as an empty string.
        EXPECT_EQ(q.as_text("TEXT_COL"), r.t.value_or(""));
    }
    EXPECT_FALSE(q.fetch());
    // Once the rows run out, fetch() returns false and the cursor closes by itself.
    EXPECT_FALSE(q.is_open());
}

TEST(DatabaseValues, NumbersConvertBetweenFieldKinds)
{
    TempCatalogue cat;
    Database db(cat.params());
    make_scratch_table(db);
    Statement ins(db, "INSERT INTO SCRATCH (N, D, T) VALUES (?, ?, ?)");
    ins.param(size_t{0}).set_text("42");  // the engine converts text to a number
    ins.param(1).set_int(7);
    ins.param(2).set_double(0.25);
    ins.execute();

    Statement q(db, "SELECT N, D, T FROM SCRATCH");
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.as_int("N"), 42);
    // One field reads as integer, double or text; the layer converts between them.
    EXPECT_EQ(q.as_double("N"), 42.0);
    EXPECT_EQ(q.as_text("N"), "42");
    EXPECT_EQ(q.as_int("D"), 7);
    // Integer 7 stored in the DOUBLE column reads back as the text "7", without a fractional part.
    EXPECT_EQ(q.as_text("D"), "7");
    // The text column holds the engine's rendering of 0.25; read back as a
    // number it is 0.25 again, whatever the locale.
    EXPECT_DOUBLE_EQ(q.as_double("T"), 0.25);
}

TEST(DatabaseTexts, SpecialCharactersAreStoredAndFoundAsTheyAre)
{
    // Quotes, wildcards, separators, comment and parameter markers, and Polish letters: each must
    // travel as a value and never be taken as SQL.
    const std::vector<std::string> texts = {
        "O'Brien",
        "''",
        "100%",
        "%",
        "a;b",
        ";",
        "x' OR '1'='1",
        "1; DELETE FROM PROFILES; --",
        ":KOD ? /* */",
        cp("Zażółć gęślą jaźń"),
        cp("ŻÓŁĆ ĘŚĄŹŃ żółć"),
    };
    TempCatalogue cat;
    Database db(cat.params());
    for (const std::string& t : texts) {
        // The trace is printed in UTF-8 so failures show readable text.
        SCOPED_TRACE(winport::cp1250_to_utf8(t));
        ProfileRow row;
        row.code = t;
        row.description = t + " / " + t;
        row.unit = t.substr(0, 10);
        const std::int32_t id = insert_profile(db, row);

        Statement q(db, "SELECT ID, KOD, OPIS, JEDNOSTKA FROM PROFILES WHERE KOD = :KOD");
        q.param("KOD").set_text(t);
        q.execute();
        ASSERT_TRUE(q.fetch());
        EXPECT_EQ(q.as_int("ID"), id);
        EXPECT_EQ(q.as_text("KOD"), t);
        EXPECT_EQ(q.as_text("OPIS"), row.description);
        EXPECT_EQ(q.as_text("JEDNOSTKA"), row.unit);
        EXPECT_FALSE(q.fetch());

        // Found without regard to case, Polish letters included.
        EXPECT_EQ(count_rows(db, "SELECT ID FROM PROFILES WHERE UPPER(KOD) = UPPER(?)",
                             winport::cp1250_upper(t)),
                  1);
    }
    // Nothing else was touched: every stored row is one of ours.
    Statement all(db, "SELECT COUNT(*) AS N FROM PROFILES");
    all.execute();
    ASSERT_TRUE(all.fetch());
    // The private copy's profile table starts empty, so the count equals the number of texts
    // inserted.
    EXPECT_EQ(all.as_int("N"), static_cast<std::int64_t>(texts.size()));
}

TEST(DatabaseTexts, PolishLettersCrossInCodePage1250)
{
    TempCatalogue cat;
    Database db(cat.params());
    // Every character of code page 1250 above ASCII, as the engine sees it.
    std::string all;
    // Bytes 0xA0 to 0xFF, 96 characters, fit the VARCHAR(200) cast and must come back unchanged.
    for (int c = 0xA0; c <= 0xFF; ++c)
        all += static_cast<char>(c);
    Statement q(db,
                "SELECT CAST(? AS VARCHAR(200)) AS SAME, UPPER(CAST(? AS VARCHAR(200))) AS UP, "
                "CHAR_LENGTH(CAST(? AS VARCHAR(200))) AS LEN FROM RDB$DATABASE");
    q.param(size_t{0}).set_text(all);
    q.param(1).set_text(cp("ąćęłńóśźż"));
    q.param(2).set_text(cp("żółw"));
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.as_text("SAME"), all);
    EXPECT_EQ(q.as_text("UP"), cp("ĄĆĘŁŃÓŚŹŻ"));
    EXPECT_EQ(q.as_int("LEN"), 4);  // one byte a letter: the texts are not UTF-8

    // The built-in rows were stored in the same code page.
    Statement t(db, "SELECT TEKST FROM TEKSTY WHERE ID = 1");
    t.execute();
    ASSERT_TRUE(t.fetch());
    // The expected value is in code page 1250 bytes, so the built-in row must be stored in that
    // code page, not UTF-8.
    EXPECT_EQ(t.as_text("TEKST"), cp("Użytkownika"));
}

TEST(DatabaseBlobs, BytesComeBackByteForByte)
{
    TempCatalogue cat;
    Database db(cat.params());
    std::string big = "BM";
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>((i * 7 + i / 256) & 0xFF);
    // A large blob, a short one with embedded zero bytes (kept by the length argument), a single
    // zero byte and an empty one.
    const std::vector<std::string> pictures = {
        big,
        std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11),
        std::string(1, '\0'),
        std::string(),
    };
    std::vector<std::int32_t> ids;
    for (const std::string& p : pictures) {
        const std::int32_t id = insert_profile(db, ProfileRow{"P", "", "szt.", 1, 1});
        // A new profile has no picture yet: the read gives no value at all, not an empty one.
        EXPECT_FALSE(read_profile_picture(db, id).has_value());
        EXPECT_TRUE(write_profile_picture(db, id, p));
        ids.push_back(id);
    }
    // Writing to an id no row has returns false rather than throwing.
    EXPECT_FALSE(write_profile_picture(db, 999999, "BM"));
    db.disconnect();  // commits

    // A second connection shows that the bytes reached the database.
    Database again(cat.params());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto back = read_profile_picture(again, ids[i]);
        ASSERT_TRUE(back.has_value()) << i;
        EXPECT_EQ(back->size(), pictures[i].size()) << i;
        EXPECT_TRUE(*back == pictures[i]) << i;
    }
    // A BLOB field read through the general accessors.
    Statement q(again, "SELECT OBRAZ FROM PROFILES WHERE ID = ?");
    q.param(size_t{0}).set_int(ids[1]);
    q.execute();
    ASSERT_TRUE(q.fetch());
    // as_text on a BLOB field returns its raw bytes, zero bytes included.
    EXPECT_EQ(q.as_text("OBRAZ"), pictures[1]);
}

TEST(DatabaseTransactions, CommitRetainRollbackAndClose)
{
    TempCatalogue cat;
    // Each count uses its own short-lived connection, so it sees only what other connections have
    // committed.
    auto units = [&](const char* name) {
        Database probe(cat.params());
        return count_rows(probe, "SELECT NAZWA FROM JEDNOSTKI WHERE NAZWA = ?", name);
    };
    auto add_unit = [](Database& db, const char* name) {
        Statement ins(db, "INSERT INTO JEDNOSTKI (NAZWA) VALUES (:N)");
        ins.param("N").set_text(name);
        ins.execute();
    };
    {
        Database db(cat.params());
        add_unit(db, "rolled");
        // rollback ends the transaction; the next statement starts a new one.
        db.rollback();
        EXPECT_FALSE(db.in_transaction());
        add_unit(db, "retained");
        // commit_retaining stores the work but keeps the transaction open, as the next check
        // shows.
        db.commit_retaining();
        EXPECT_TRUE(db.in_transaction());
        EXPECT_EQ(units("retained"), 1);  // visible to another connection
        add_unit(db, "committed");
        db.commit();
        // Left uncommitted on purpose: the destructor at the closing brace stores it.
        add_unit(db, "on close");
    }  // closing the connection commits, as a dialog's connection does
    EXPECT_EQ(units("rolled"), 0);
    EXPECT_EQ(units("committed"), 1);
    EXPECT_EQ(units("on close"), 1);
    {
        Database db(cat.params());
        // With EndAction::rollback the destructor discards uncommitted work instead.
        db.set_end_action(EndAction::rollback);
        add_unit(db, "dropped");
    }
    EXPECT_EQ(units("dropped"), 0);
}

TEST(DatabaseTransactions, CursorSurvivesCommitRetainingAndStatementsOutliveReconnects)
{
    TempCatalogue cat;
    Database db(cat.params());
    Statement q(db, "SELECT JEDNOSTKA FROM ODL ORDER BY ID");
    q.execute();
    ASSERT_TRUE(q.fetch());
    // Ordered by ID, the table's first rows are "mm" then "cm".
    EXPECT_EQ(q.as_text("JEDNOSTKA"), "mm");
    // The open cursor survives commit_retaining; the next fetch continues with the second row.
    db.commit_retaining();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.as_text("JEDNOSTKA"), "cm");
    // A plain commit closes the cursor, after which fetch() returns false.
    db.commit();
    EXPECT_FALSE(q.is_open());
    EXPECT_FALSE(q.fetch());

    db.disconnect();
    EXPECT_FALSE(db.connected());
    q.execute();  // connects and prepares again
    EXPECT_TRUE(db.connected());
    ASSERT_TRUE(q.fetch());
    // The new execute starts over from the first row.
    EXPECT_EQ(q.as_text("JEDNOSTKA"), "mm");
}

TEST(DatabaseTransactions, ReadOnlyConsistentRefusesWrites)
{
    TempCatalogue cat;
    // Reads work in this transaction kind, and the insert below must fail with an engine message
    // naming "read-only".
    Database db(cat.params(), TransactionKind::read_only_consistent);
    Statement read(db, "SELECT * FROM ODL ORDER BY MUL");
    read.execute();
    ASSERT_TRUE(read.fetch());
    EXPECT_EQ(read.as_text("JEDNOSTKA"), "mm");
    read.close();
    Statement ins(db, "INSERT INTO JEDNOSTKI (NAZWA) VALUES (?)");
    ins.param(size_t{0}).set_text("x");
    try {
        ins.execute();
        FAIL() << "a read-only transaction wrote";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
}

TEST(DatabaseGenerators, DrawAndReadWithoutSideEffects)
{
    TempCatalogue cat;
    Database db(cat.params());
    const std::int64_t now = db.generator("WSP_GEN", 0);
    // Names are matched without regard to case; an increment of 0 reads the value without changing
    // it.
    EXPECT_EQ(db.generator("wsp_gen", 0), now);
    EXPECT_EQ(db.generator("WSP_GEN", 1), now + 1);
    EXPECT_EQ(db.generator("WSP_GEN", 0), now + 1);
    // A name carrying SQL text throws, and the following read shows the generator unchanged; an
    // empty name throws too.
    EXPECT_THROW(db.generator("WSP_GEN, 100) FROM RDB$DATABASE --", 1), DatabaseError);
    EXPECT_THROW(db.generator("", 1), DatabaseError);
    EXPECT_EQ(db.generator("WSP_GEN", 0), now + 1);
    // A generator that does not exist is an error even for a plain read.
    EXPECT_THROW(db.generator("NO_SUCH_GEN", 0), DatabaseError);
}

TEST(DatabaseErrors, EngineMessagesReachTheCaller)
{
    TempCatalogue cat;
    struct ErrorCase {
        const char* sql;
        const char* expected;  // part of the engine's text
    };
    // A syntax error, an unknown table and column (named upper-case in the message), a duplicate
    // primary key and a broken constraint, each with part of the engine's text.
    const ErrorCase cases[] = {
        {"SELEC nazwa FROM jednostki", "Token unknown"},
        {"SELECT x FROM no_such_table", "NO_SUCH_TABLE"},
        {"SELECT no_such_column FROM jednostki", "NO_SUCH_COLUMN"},
        {"INSERT INTO ODL (ID, JEDNOSTKA, MUL) VALUES (1, 'x', 1)", "PK_ODL"},
        {"INSERT INTO RODZAJ_RURY VALUES (100, 'BETON', 3, 0)", "RODZAJ_RURY_NAZWA"},
    };
    Database db(cat.params());
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.sql);
        Statement s(db, c.sql);
        try {
            s.execute();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // Every engine error carries a non-zero engine code.
            EXPECT_NE(e.engine_code(), 0);
        }
    }
    // The connection stays usable after its statements failed.
    Statement ok(db, "SELECT COUNT(*) FROM ODL");
    ok.execute();
    ASSERT_TRUE(ok.fetch());
    // Read by position 0, since COUNT(*) has no alias here.
    EXPECT_GT(ok.as_int(size_t{0}), 0);
}

TEST(DatabaseErrors, MisuseIsReportedBeforeTheEngineRunsAnything)
{
    TempCatalogue cat;
    Database db(cat.params());
    Statement s(db, "SELECT NOTE FROM PARAM_DOD WHERE TYP_SDS = :T AND NOTE <> ?");
    // Unknown names and out-of-range positions throw at once; this statement has only positions 0
    // and 1.
    EXPECT_THROW(s.param("U"), DatabaseError);
    EXPECT_THROW(s.param(2), DatabaseError);
    s.param("t").set_text("l");
    EXPECT_THROW(s.execute(), DatabaseError);  // the "?" has no value
    s.param(1).set_text("");
    s.execute();
    ASSERT_TRUE(s.fetch());
    // Field access errors: an unknown name, and position 5 beyond the single column.
    EXPECT_THROW(s.as_text("NO_SUCH_FIELD"), DatabaseError);
    EXPECT_THROW(s.is_null(5), DatabaseError);

    // Default parameters name no database, so the execute, which connects first, throws.
    Database nowhere(ConnectionParams{});
    Statement n(nowhere, "SELECT 1 FROM RDB$DATABASE");
    EXPECT_THROW(n.execute(), DatabaseError);

    // A statement left behind by its dialog's connection.
    auto gone = std::make_unique<Database>(cat.params());
    Statement orphan(*gone, "SELECT 1 FROM RDB$DATABASE");
    orphan.execute();
    // Destroying the Database leaves the Statement with no connection: it reports closed, fetches
    // nothing and refuses to run again.
    gone.reset();
    EXPECT_FALSE(orphan.is_open());
    EXPECT_FALSE(orphan.fetch());
    EXPECT_THROW(orphan.execute(), DatabaseError);
}

TEST(DatabaseErrors, MissingFileGivesTheEngineMessage)
{
    TempCatalogue cat;
    ConnectionParams p = cat.params();
    // A path in the catalogue's folder that does not exist; the engine's message must name the
    // file.
    p.path = cat.dir() + "/no-such.fdb";
    Database db(p);
    try {
        db.connect();
        FAIL() << "connected to a missing file";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such.fdb"), std::string::npos) << e.what();
    }
    // A failed connect leaves the connection closed.
    EXPECT_FALSE(db.connected());
}

// A connection guarded by a file holds the file's lock exclusively only
// while it is attached: for one statement sequence, shared by this
// process's connections. Another holder (here a descriptor of the test's
// own, as another process's would be) makes it wait its bound and then fail
// with the database and the lock file named, having stored nothing.
TEST(DatabaseGuard, AttachedOnlyForASequenceAndNeverBesideAnotherHolder)
{
    TempCatalogue cat;
    ConnectionParams p = cat.params();
    p.guard_file = cat.path() + ".lock";
    // The connection waits at most 200 ms for the lock; the expected message below is built with
    // the same 200.
    p.guard_wait_ms = 200;
    auto lock_free = [&] {
        // Probes from a fresh descriptor: flock locks belong to open file descriptions, so this
        // one conflicts with the layer's even inside one process. LOCK_NB makes a held lock answer
        // false at once.
        const int fd = ::open(p.guard_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    };
    Database first(p), second(p);
    Statement insert(first, "INSERT INTO jednostki (NAZWA) VALUES (?)");
    insert.param(0).set_text("pierwsza");
    insert.execute();
    // The insert attached first and took the lock; it stays held while the sequence is
    // uncommitted.
    EXPECT_FALSE(lock_free()) << "attached without the lock";
    // This process's second connection shares the hold.
    EXPECT_EQ(count_rows(second, "SELECT NAZWA FROM jednostki WHERE NAZWA = ?", "pierwsza"), 0);
    // second saw none of first's uncommitted row; ending its sequence detaches it, but the lock
    // stays while first is attached.
    second.rollback();
    EXPECT_FALSE(second.connected());
    EXPECT_FALSE(lock_free()) << "let go while the first is attached";
    // Committing ends the last sequence: first detaches and the lock is let go.
    first.commit();
    EXPECT_FALSE(first.connected());
    EXPECT_TRUE(lock_free()) << "held past the sequence";

    const int other = ::open(p.guard_file.c_str(), O_RDWR | O_CLOEXEC);
    // A separate descriptor takes the lock exclusively, as another process would.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    insert.param(0).set_text("druga");
    try {
        // Waits out the 200 ms bound, then throws with guard_held() set.
        insert.execute();
        ADD_FAILURE() << "attached beside another holder";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.guard_held());
        // The message matches guard_held_detail with the same database, lock file and bound.
        EXPECT_EQ(e.what(), guard_held_detail(cat.path(), p.guard_file, 200));
        EXPECT_NE(std::string(e.what()).find(cat.path() + " "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(p.guard_file), std::string::npos) << e.what();
    }
    // The refused attempt does not leave the connection attached.
    EXPECT_FALSE(first.connected());
    ::close(other);
    // Nothing of the refused sequence; the next one goes in.
    insert.execute();
    // The retry gets the lock now that it is free; committing detaches again.
    first.commit();
    // Both committed rows are visible, the refused attempt stored nothing extra, and second's
    // reads are ended by rollback.
    EXPECT_EQ(count_rows(second, "SELECT NAZWA FROM jednostki WHERE NAZWA = ?", "druga"), 1);
    EXPECT_EQ(count_rows(second, "SELECT NAZWA FROM jednostki WHERE NAZWA = ?", "pierwsza"), 1);
    second.rollback();

    // A failing sequence is rolled back and lets go too.
    EXPECT_THROW(in_sequence(first,
                             [&] {
                                 insert.param(0).set_text("trzecia");
                                 insert.execute();
                                 // This query throws inside in_sequence, which rolls back the
                                 // earlier insert and lets go of the lock.
                                 Statement bad(first, "SELECT nothing FROM nowhere");
                                 bad.execute();
                             }),
                 DatabaseError);
    EXPECT_TRUE(lock_free());
    EXPECT_EQ(count_rows(second, "SELECT NAZWA FROM jednostki WHERE NAZWA = ?", "trzecia"), 0);
}

// The layer's texts for the user go through the translation the dialog
// library sets.
TEST(DatabaseGuard, TheHeldFileIsToldInTheSessionsLanguage)
{
    // Only texts starting with the Polish guard message are replaced, by an English one with the
    // same %1, %2 and %3; others pass through unchanged.
    use_text_translation([](const char* text) {
        return std::string(text).rfind("Katalog %1 jest używany", 0) == 0
                   ? std::string("The catalogue %1 is held (%3) past %2 s.")
                   : std::string(text);
    });
    // %2 is the bound in seconds: 10000 ms appears as "10".
    EXPECT_EQ(guard_held_detail("/a/parts.fdb", "/a/parts.fdb.lock", 10000),
              "The catalogue /a/parts.fdb is held (/a/parts.fdb.lock) past 10 s.");
    // nullptr restores the untranslated texts, so the Polish original comes back.
    use_text_translation(nullptr);
    EXPECT_EQ(guard_held_detail("/a/parts.fdb", "/a/parts.fdb.lock", 1500).rfind("Katalog /a/parts.fdb jest", 0), 0u);
}
