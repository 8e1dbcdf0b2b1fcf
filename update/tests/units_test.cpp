// The updater's small pieces: version texts and numbers, the host kind,
// the setup's local name, the version-file access object, the time-left
// text and the signature check.
#include "fixture.h"
#include "form.h"
#include "inifile.h"
#include "signature.h"
#include "update.h"

#include "kanforms/base.h"

#include "winport/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kanupdate;
using kanupdate_test::ScratchDir;

TEST(InstalledVersion, TextsAreParsedFromTheirLastTwoDots)
{
    struct Row {
        const char* text;
        bool ok;
        int major, minor, third;
    } rows[] = {
        {"2.5.10", true, 2, 5, 10},
        {"1.1.0", true, 1, 1, 0},
        {"10.20.30.40", true, 10, 30, 40}, // all before the minor part is the major
        {"2x.5b.7 beta", true, 2, 5, 7},   // leading digits count
        {"a.b.c", true, 0, 0, 0},
        {"2..3", true, 2, 0, 3},
        {"3.1", false, -1, -1, -1},       // one "." only
        {"31", false, -1, -1, -1},
        {".5.10", false, -1, -1, -1},     // empty major part
        {"", false, -1, -1, -1},
    };
    for (const Row& r : rows) {
        int major = -1, minor = -1, third = -1;
        EXPECT_EQ(parse_version(r.text, major, minor, third), r.ok) << r.text;
        EXPECT_EQ(major, r.major) << r.text;
        EXPECT_EQ(minor, r.minor) << r.text;
        EXPECT_EQ(third, r.third) << r.text;
    }
}

// The weights follow from 1.2.3 giving 1002003: a major counts 1000000, a minor 1000 and a third
// 1. So 1.999.999 is 1999999, still below 2.0.0 at 2000000.
TEST(InstalledVersion, NumbersCompareThroughTheirWeightedSum)
{
    struct Row {
        int a[3], b[3];
        int order; // sign of a - b
    } rows[] = {
        {{2, 5, 10}, {2, 5, 11}, -1},
        {{2, 5, 10}, {2, 5, 10}, 0},
        {{2, 5, 10}, {2, 4, 99}, 1},
        {{1, 999, 999}, {2, 0, 0}, -1},
        {{999, 999, 999}, {999, 999, 998}, 1},
        {{0, 0, 0}, {0, 0, 1}, -1},
    };
    for (const Row& r : rows) {
        const std::optional<long long> a = version_number(r.a[0], r.a[1], r.a[2]);
        const std::optional<long long> b = version_number(r.b[0], r.b[1], r.b[2]);
        ASSERT_TRUE(a && b);
        // The expression (d > 0) - (d < 0) reduces the difference to -1, 0 or 1 so it can be
        // compared with the row's order.
        const long long d = *a - *b;
        EXPECT_EQ((d > 0) - (d < 0), r.order) << r.a[0] << "." << r.a[1] << "." << r.a[2];
    }
}

// A part outside 0-999 would reach into its neighbour (a minor of 1000 is a
// major of 1) or turn the order round (-1.99999.0 above 1.1.0): no version.
TEST(InstalledVersion, APartOutsideZeroTo999IsNoVersion)
{
    // Each triple has at least one part outside 0-999. In {-1, 99999, 0} both the major and the
    // minor are out.
    const int refused[][3] = {{2, 1000, 0}, {-1, 99999, 0}, {1000, 0, 0}, {0, -1, 0}, {1, 1, 1000}, {3000, 0, 0}};
    for (const auto& v : refused)
        EXPECT_EQ(version_number(v[0], v[1], v[2]), std::nullopt) << v[0] << "." << v[1] << "." << v[2];
}

// The fixture records 1.2.3 as installed, which reads back as 1002003. Setting it to "3.1" leaves
// only one dot, so parse_version fails and the read reports false.
TEST(InstalledVersion, IsReadFromTheRegistry)
{
    kanupdate_test::Installation inst("1.2.3");
    int major = 0, minor = 0, third = 0;
    ASSERT_TRUE(ReadInstalledVersion(major, minor, third));
    EXPECT_EQ(version_number(major, minor, third), 1002003);
    inst.set_installed("3.1");
    EXPECT_FALSE(ReadInstalledVersion(major, minor, third));
}

// Only a single argument that equals "acad" in any letter case selects AutoCAD. "acad.exe" fails,
// so the whole argument must match, and a second argument fails even when it is also "acad".
TEST(HostKind, OnlyOneArgumentAcadSelectsAutoCad)
{
    struct Row {
        std::vector<std::string> args;
        bool acad;
    } rows[] = {
        {{"acad"}, true}, {{"ACAD"}, true}, {{"AcAd"}, true},
        {{}, false}, {{"acad", "acad"}, false}, {{"icad"}, false}, {{"acad.exe"}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(host_is_acad(r.args), r.acad) << (r.args.empty() ? "(none)" : r.args[0]);
}

TEST(SetupName, IsTheLastSegmentAndStaysInTheFolder)
{
    struct Row {
        std::string address;
        std::optional<std::string> name;
    } rows[] = {
        {"http://serwer.pl/pliki/kantemor1.2setup.exe", "kantemor1.2setup.exe"},
        {"http://serwer.pl/a/b/c/../x.exe", "x.exe"},
        {"http://serwer.pl/pliki/..", std::nullopt},
        {"http://serwer.pl/pliki/.", std::nullopt},
        {"http://serwer.pl/pliki/", std::nullopt},
        {"kantemor1.2setup.exe", std::nullopt},       // no "/"
        {"http://s/" + std::string(1015, 'a'), std::nullopt}, // 1024 characters
        {"http://s/" + std::string(1014, 'a'), std::string(1014, 'a')},
    };
    for (const Row& r : rows)
        EXPECT_EQ(setup_file_name(r.address), r.name) << r.address.substr(0, 60);
}

// Accepted names start with "kantemor1" in any case and go on to "setup". Another major version,
// the program's own files, a leading "x", a backslash path and an embedded newline are all
// refused.
TEST(SetupName, OnlyTheProductsSetupsAreAcceptable)
{
    struct Row {
        const char* name;
        bool acceptable;
    } rows[] = {
        {"kantemor1.2setup.exe", true},   {"KANTEMOR1.1-Setup.EXE", true}, {"kantemor1setup", true},
        {"kantemor2.0setup.exe", false},  {"update.app", false},           {"update.ini", false},
        {"kantini.ini", false},           {"kantemor1.2setup\\..\\update.app", false},
        {"kantemor1.2setup\n.exe", false}, {"xkantemor1setup", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(setup_name_acceptable(r.name), r.acceptable) << r.name;
}

// With no update.ini every field keeps its default, and the folder gains a trailing "/". With the
// file present, trailing slashes are stripped from the server and an empty public_key falls back
// to the default.
TEST(Settings, MissingOrEmptyEntriesKeepTheirDefaults)
{
    ScratchDir dir;
    UpdateSettings none = read_settings(dir.path());
    EXPECT_EQ(none.folder, dir.path() + "/");
    EXPECT_EQ(none.server, kDefaultServer);
    EXPECT_EQ(none.public_key, kDefaultPublicKey);
    EXPECT_EQ(none.host_program, "kanhost");

    kanupdate_test::write_text(dir / "update.ini",
                               "[update]\nserver=http://127.0.0.1:8080//\npublic_key=\nhost_program=cad\n");
    UpdateSettings some = read_settings(dir.path() + "/");
    EXPECT_EQ(some.server, "http://127.0.0.1:8080");
    EXPECT_EQ(some.public_key, kDefaultPublicKey);
    EXPECT_EQ(some.host_program, "cad");
}

// TMyIniFile keeps one instance for the whole process. TearDown frees it so the next test starts
// without one.
class IniInstance : public ::testing::Test {
protected:
    void TearDown() override { TMyIniFile::FreeInstance(); }
    ScratchDir dir;
};

// Two cases are tried: no instance at all, then an instance whose section is empty. Each case is
// checked through both ReadInteger and ReadString, and each must throw kanforms::Error with the
// given message.
TEST_F(IniInstance, ReadsNeedAnInstanceAndASection)
{
    std::string value;
    struct Row {
        bool with_instance;
        const char* section;
        const char* message;
    } rows[] = {
        {false, "", "IniFile _instance is NULL"},
        {true, "", "IniFile _section is empty"},
    };
    for (const Row& r : rows) {
        // The instance left by the previous row is freed first, so the first row really runs
        // without one.
        TMyIniFile::FreeInstance();
        if (r.with_instance)
            TMyIniFile::GetInstance(dir / "v.ini", false)->_section = r.section;
        for (int integer = 0; integer < 2; ++integer) {
            try {
                if (integer)
                    TMyIniFile::ReadInteger("wersja");
                else
                    TMyIniFile::ReadString("setup", value);
                // This line is reached only when the read did not throw.
                ADD_FAILURE() << "no error for " << r.message;
            } catch (const kanforms::Error& e) {
                EXPECT_STREQ(e.what(), r.message);
            }
        }
    }
}

// ReadInteger turns text that is not a number, an empty value or a missing key into 0, and reads
// "$1F" as hexadecimal 31. ReadString strips the surrounding spaces and sets a missing key to "",
// replacing "old". Keys are looked up only in the current section, so "wersja" is 12 here but 99
// under INNA. INNA matches [inna] despite the different case.
TEST_F(IniInstance, ReadsKeysOfTheCurrentSection)
{
    kanupdate_test::write_text(dir / "v.ini",
                               "[kantemor]\nwersja=12\nsubwersja=abc\npomoc=$1F\nzero=\nsetup= http://a/b.exe \n"
                               "[inna]\nwersja=99\n");
    TMyIniFile* ini = TMyIniFile::GetInstance(dir / "v.ini", false);
    ASSERT_NE(ini, nullptr);
    // While an instance exists, GetInstance returns it whatever path is passed.
    EXPECT_EQ(TMyIniFile::GetInstance(dir / "other.ini", false), ini) << "one instance for the process";
    ini->_section = "kantemor";
    struct Row {
        const char* key;
        int value;
    } rows[] = {{"wersja", 12}, {"subwersja", 0}, {"pomoc", 31}, {"zero", 0}, {"brak", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(TMyIniFile::ReadInteger(r.key), r.value) << r.key;
    std::string value = "old";
    TMyIniFile::ReadString("setup", value);
    EXPECT_EQ(value, "http://a/b.exe");
    TMyIniFile::ReadString("brak", value);
    EXPECT_EQ(value, "");
    ini->_section = "INNA";
    EXPECT_EQ(TMyIniFile::ReadInteger("wersja"), 99);
}

// With true, a relative name is placed in the program's own folder. After FreeInstance, an
// absolute name given with false is kept as it stands.
TEST_F(IniInstance, ARelativeNameIsTakenInTheProgramsFolder)
{
    TMyIniFile* ini = TMyIniFile::GetInstance("kantini.ini", true);
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->path(), winport::exe_dir() + "/kantini.ini");
    TMyIniFile::FreeInstance();
    EXPECT_EQ(TMyIniFile::GetInstance("/x/kantini.ini", false)->path(), "/x/kantini.ini");
}

TEST(TimeLeft, SplitsTheEstimateIntoHoursMinutesAndSeconds)
{
    // One second expressed as a fraction of a day, to match elapsed_days.
    const double second = 1.0 / 86400;
    struct Row {
        long long length, received;
        double elapsed_days;
        const char* text;
    } rows[] = {
        {2000, 1000, 3930 * second, "Pozostało: 1h 5m"},  // 1 h 5 min 30 s
        {2000, 1000, 247 * second, "Pozostało: 4m 7s"},
        {3000, 1000, 10 * second, "Pozostało: 0m 20s"},
        {2000, 2000, 50 * second, "Pozostało: 0m 0s"},
        {2000, 1000, 1.5, "Pozostało: 12h 0m"},            // whole days dropped
    };
    for (const Row& r : rows)
        EXPECT_EQ(remaining_time_text(r.length, r.received, r.elapsed_days), r.text) << r.text;
}

// Any change makes the check fail: one added or removed byte of data, another key's signature, one
// flipped bit, a signature cut to 63 bytes or a key cut to 31 bytes.
TEST(Signature, OnlyTheKeysSignatureOfTheWholeFileIsValid)
{
    kanupdate_test::SigningKey key, other;
    const std::string data = "#!/bin/sh\necho setup\n";
    const std::string sig = key.sign(data);
    auto pub = decode_public_key(key.public_base64());
    ASSERT_TRUE(pub);
    EXPECT_TRUE(signature_valid(data, sig, *pub));
    EXPECT_FALSE(signature_valid(data + " ", sig, *pub));
    EXPECT_FALSE(signature_valid(data.substr(1), sig, *pub));
    EXPECT_FALSE(signature_valid(data, other.sign(data), *pub));
    std::string flipped = sig;
    flipped[10] ^= 1;
    EXPECT_FALSE(signature_valid(data, flipped, *pub));
    EXPECT_FALSE(signature_valid(data, sig.substr(0, 63), *pub));
    EXPECT_FALSE(signature_valid(data, sig, pub->substr(0, 31)));
}

TEST(Signature, KeysAndSignaturesAreDecodedFromTheirForms)
{
    kanupdate_test::SigningKey key;
    const std::string raw = *base64_decode(key.public_base64());
    // The raw key is wrapped in the fixed 12-byte prefix shown, so decode_public_key can be tested
    // on this wrapped form as well.
    const std::string der = std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) + raw;
    EXPECT_EQ(decode_public_key(key.public_base64()), raw);
    // The wrapped form, with surrounding whitespace, decodes back to the raw key. A key one byte
    // short or with a changed first prefix byte is refused.
    EXPECT_EQ(decode_public_key(" " + base64_encode(der) + "\n"), raw);
    EXPECT_FALSE(decode_public_key(base64_encode(raw.substr(1))));
    EXPECT_FALSE(decode_public_key(base64_encode("\x31" + der.substr(1))));
    EXPECT_FALSE(decode_public_key("not a key"));
    EXPECT_TRUE(decode_public_key(kDefaultPublicKey));

    const std::string sig = key.sign("x");
    // A signature is accepted either as raw bytes or as base64 followed by CRLF. A raw signature
    // one byte short or an HTML page is refused.
    EXPECT_EQ(decode_signature(sig), sig);
    EXPECT_EQ(decode_signature(base64_encode(sig) + "\r\n"), sig);
    EXPECT_FALSE(decode_signature(sig.substr(1)));
    EXPECT_FALSE(decode_signature("<html>not here</html>"));
}

TEST(Signature, Base64RoundTripsAndRefusesDamagedText)
{
    // The round trip covers 1, 2 and 3 bytes, so every padding case is exercised, along with NUL
    // and high bytes.
    for (std::string s : {std::string("a"), std::string("ab"), std::string("abc"), std::string("\0\xff\x10\x80", 4)})
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    // Decoding refuses empty text, missing padding, "=" before the end, too much padding, spaces,
    // and padding followed by more text.
    for (const char* bad : {"", "YWI", "YW=I", "Y===", "YW I", "YWI=YWI="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}
