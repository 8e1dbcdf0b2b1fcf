/*
 * Checks the registry emulation that keeps each hive as an INI-style text file: machine.ini for
 * the local machine and user.ini for the current user. The Registry fixture gives each test a
 * fresh scratch folder and points KAN_REGISTRY_DIR at it, so both hive files land there. The tests
 * cover case-insensitive and backslash-tolerant key lookup, string and dword parsing, writes that
 * change a value's type, refused writes that leave the file untouched, and a derived APPDATA
 * value. The RegistryFiles tests drop the override to check the default hive locations, including
 * from a copied probe program.
 */
#include "winport/registry.h"

#include "winport/paths.h"
#include "winport/process.h"
#include "test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace winport;
using winport_test::read_file;
using winport_test::ScratchFolder;
using winport_test::write_file;

namespace {

// Section name used by most lookups; cases that spell it differently check that it is matched
// regardless of case and stray separators.
const char kProductKey[] = "SOFTWARE\\VELISTRA\\Kantemor";
const RegistryHive kMachine = RegistryHive::local_machine;
const RegistryHive kUser = RegistryHive::current_user;

// An environment variable set for one test and restored after it.
class ScopedEnv {
public:
    // The previous value is captured before setenv overwrites it (the third argument 1 forces the
    // overwrite), so the destructor can put it back.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it was unset before the constructor
    // ran.
    ~ScopedEnv()
    {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; every use here passes a
    // string literal.
    const char* name_;
    // Empty when the variable did not exist before the constructor ran.
    std::optional<std::string> old_;
};

class Registry : public ::testing::Test {
protected:
    ScratchFolder dir;
    // Declared after dir because members are built in declaration order and this initializer reads
    // dir.path(); in reverse order at teardown the variable is restored before the folder is
    // removed.
    ScopedEnv env{"KAN_REGISTRY_DIR", dir.path()};
};

} // namespace

// The machine hive as the install step writes it by hand.
TEST_F(Registry, ReadsTheInstalledMachineHive)
{
    // Mixes quoted and bare strings, a hex dword, the @ default value, names containing spaces and
    // colons, and two malformed dwords.
    write_file(dir.file("machine.ini"),
               "[SOFTWARE\\VELISTRA\\Kantemor]\n"
               "v_info=1.2.3\n"
               "app_path=\"/opt/cad host/\"\n"
               "Threads=dword:0000002a\n"
               "@=\"default\"\n"
               "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{K-1}_is1]\n"
               "DisplayName=Kantemor 1.2\n"
               "Inno Setup: User Info: Name=\"Jan Kowalski\"\n"
               "Bad=dword:xyz\n"
               "Long=dword:123456789\n");
    // A case with both text and number empty expects neither reader to find a value.
    struct Case {
        const char* key;
        const char* name;
        std::optional<std::string> text;
        std::optional<uint32_t> number;
    } cases[] = {
        {kProductKey, "v_info", "1.2.3", std::nullopt},
        {"software\\velistra\\KANTEMOR", "V_INFO", "1.2.3", std::nullopt},
        {"\\SOFTWARE\\\\VELISTRA\\Kantemor\\", "v_info", "1.2.3", std::nullopt},
        {kProductKey, "app_path", "/opt/cad host/", std::nullopt},
        {kProductKey, "threads", std::nullopt, 42u},
        {kProductKey, "", "default", std::nullopt},
        {kProductKey, "missing", std::nullopt, std::nullopt},
        {"SOFTWARE\\VELISTRA", "v_info", std::nullopt, std::nullopt},
        {"SOFTWARE\\VELISTRA\\Kantemor\\Sub", "v_info", std::nullopt, std::nullopt},
        {"", "v_info", std::nullopt, std::nullopt},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{K-1}_is1", "DisplayName", "Kantemor 1.2",
         std::nullopt},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{K-1}_is1", "Inno Setup: User Info: Name",
         "Jan Kowalski", std::nullopt},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{K-1}_is1", "Bad", std::nullopt, std::nullopt},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{K-1}_is1", "Long", std::nullopt, std::nullopt},
    };
    // Per the cases, 0000002a reads back as 42, while "Bad" (not hex) and "Long" (nine hex digits,
    // more than 32 bits) yield no dword. The parent key and the unlisted subkey carry no values,
    // and an empty name selects the @ entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.name);
        // Each stored value answers only the reader of its own type; a string yields no dword, and
        // a dword yields no string.
        EXPECT_EQ(registry_read_string(kMachine, c.key, c.name), c.text);
        EXPECT_EQ(registry_read_dword(kMachine, c.key, c.name), c.number);
        // The other hive is another file.
        EXPECT_EQ(registry_read_string(kUser, c.key, c.name), std::nullopt);
    }
    EXPECT_TRUE(registry_key_exists(kMachine, kProductKey));
    EXPECT_TRUE(registry_key_exists(kMachine, "software\\velistra")); // has a subkey
    // A key also exists when it is only an ancestor of a stored section.
    EXPECT_TRUE(registry_key_exists(kMachine, "SOFTWARE"));
    // A partial segment name does not count as an ancestor.
    EXPECT_FALSE(registry_key_exists(kMachine, "SOFTWARE\\VELI"));
    EXPECT_FALSE(registry_key_exists(kMachine, "SOFTWARE\\VELISTRA\\Kantemor\\Sub"));
    EXPECT_FALSE(registry_key_exists(kUser, kProductKey));
}

// Runs once per hive, writing every case with one spelling of the key and reading it back with two
// others.
TEST_F(Registry, WritesAndReadsBackEachType)
{
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<uint32_t> number;
    } cases[] = {
        {"plain", "1.1.0", std::nullopt},
        {"blanks", "  kept  ", std::nullopt},
        {"quotes", "\"quoted\"", std::nullopt},
        {"looks like a number", "dword:00000001", std::nullopt},
        {"empty", "", std::nullopt},
        {"polish", "Zak\xB3" "ad", std::nullopt},
        {"zero", std::nullopt, 0u},
        {"max", std::nullopt, 0xFFFFFFFFu},
        {"", "unnamed", std::nullopt},
    };
    // Padding blanks, embedded quotes, an empty string and text shaped like a dword must all read
    // back unchanged as strings.
    for (RegistryHive hive : {kMachine, kUser}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.text) EXPECT_TRUE(registry_write_string(hive, "Software\\New\\Key", c.name, *c.text));
            else EXPECT_TRUE(registry_write_dword(hive, "Software\\New\\Key", c.name, *c.number));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(registry_read_string(hive, "SOFTWARE\\NEW\\KEY", c.name), c.text);
            EXPECT_EQ(registry_read_dword(hive, "software\\new\\key", c.name), c.number);
        }
        // Rewriting a string value as a dword replaces it, so afterwards only the dword reader
        // finds it.
        EXPECT_TRUE(registry_write_dword(hive, "Software\\New\\Key", "plain", 7)); // changes the type
        EXPECT_EQ(registry_read_string(hive, "Software\\New\\Key", "plain"), std::nullopt);
        EXPECT_EQ(registry_read_dword(hive, "Software\\New\\Key", "plain"), 7u);
        EXPECT_TRUE(registry_erase_value(hive, "Software\\New\\Key", "plain"));
        EXPECT_EQ(registry_read_dword(hive, "Software\\New\\Key", "plain"), std::nullopt);
    }
    EXPECT_EQ(registry_file(kMachine), dir.file("machine.ini"));
    EXPECT_EQ(registry_file(kUser), dir.file("user.ini"));
    // Dwords are stored as eight lowercase hex digits; 0xFFFFFFFF becomes ffffffff.
    EXPECT_NE(read_file(dir.file("user.ini")).find("max=dword:ffffffff\n"), std::string::npos);
}

// Values with a newline, names with "=", empty or separator-only keys, and keys with "]" are all
// refused, and the file stays byte-for-byte as it was.
TEST_F(Registry, RefusesWhatCannotBeStored)
{
    const std::string before = "[K]\nv=\"1\"\n";
    write_file(dir.file("user.ini"), before);
    EXPECT_FALSE(registry_write_string(kUser, "K", "v", "two\nlines"));
    EXPECT_FALSE(registry_write_string(kUser, "K", "a=b", "x"));
    EXPECT_FALSE(registry_write_string(kUser, "", "v", "x"));
    EXPECT_FALSE(registry_write_string(kUser, "\\\\", "v", "x"));
    EXPECT_FALSE(registry_write_string(kUser, "K]", "v", "x"));
    EXPECT_EQ(read_file(dir.file("user.ini")), before);
}

// In the user hive, APPDATA under this key is derived from XDG_CONFIG_HOME and equals
// appdata_dir(); no other name there and no machine-hive lookup gets a derived value.
TEST_F(Registry, VolatileEnvironmentAnswersAppdata)
{
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    EXPECT_EQ(registry_read_string(kUser, "Volatile Environment", "APPDATA"), dir.file("config"));
    EXPECT_EQ(registry_read_string(kUser, "volatile environment", "appdata"), appdata_dir());
    EXPECT_TRUE(registry_key_exists(kUser, "Volatile Environment"));
    EXPECT_EQ(registry_read_string(kUser, "Volatile Environment", "USERNAME"), std::nullopt);
    EXPECT_EQ(registry_read_string(kMachine, "Volatile Environment", "APPDATA"), std::nullopt);
    // A stored value wins.
    EXPECT_TRUE(registry_write_string(kUser, "Volatile Environment", "APPDATA", "/elsewhere"));
    EXPECT_EQ(registry_read_string(kUser, "Volatile Environment", "APPDATA"), "/elsewhere");
}

// A plain TEST without the fixture, so KAN_REGISTRY_DIR is saved and unset by hand to expose the
// default paths.
TEST(RegistryFiles, DefaultLocations)
{
    ScratchFolder dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    const char* over = std::getenv("KAN_REGISTRY_DIR");
    std::optional<std::string> saved = over ? std::optional<std::string>(over) : std::nullopt;
    unsetenv("KAN_REGISTRY_DIR");
    // The user hive lives under the config home, and the machine hive lives beside the running
    // executable.
    EXPECT_EQ(registry_file(kUser), dir.file("config") + "/Kantemor/registry/user.ini");
    EXPECT_EQ(registry_file(kMachine), exe_dir() + "/Kantemor/registry/machine.ini");
    // The current user's hive is made where it belongs on the first write.
    EXPECT_TRUE(registry_write_dword(kUser, "Software\\Test", "n", 5));
    // The first write creates the missing hive file at its default location.
    EXPECT_TRUE(file_exists(dir.file("config") + "/Kantemor/registry/user.ini"));
    EXPECT_EQ(registry_read_dword(kUser, "Software\\Test", "n"), 5u);
    if (saved) setenv("KAN_REGISTRY_DIR", saved->c_str(), 1);
}

// The host finds the hive in "Kantemor/registry" beside itself; a program
// installed inside the "Kantemor" folder (the updater in "Kantemor/update")
// finds the same file further up.
TEST(RegistryFiles, MachineHiveSeenFromTheHostAndFromInsideItsFolder)
{
    ScratchFolder dir;
    const char* over = std::getenv("KAN_REGISTRY_DIR");
    std::optional<std::string> saved = over ? std::optional<std::string>(over) : std::nullopt;
    unsetenv("KAN_REGISTRY_DIR");
    std::string host = dir.file("cad");
    std::string hive = host + "/Kantemor/registry/machine.ini";
    ASSERT_TRUE(make_dirs(host + "/Kantemor/update"));
    ASSERT_TRUE(make_dirs(host + "/Kantemor/registry"));
    // Copies the probe binary to folder/probe and runs it there, because the machine hive location
    // depends on where the executable sits; each run overwrites the same output file.
    auto probe_from = [&](const std::string& folder) {
        std::string program = folder + "/probe";
        std::string out = dir.file("probe.out");
        EXPECT_EQ(run_process("/bin/cp", {WINPORT_REGISTRY_PROBE, program}), 0);
        EXPECT_EQ(run_process(program, {out}), 0);
        return read_file(out);
    };
    // Before the install step wrote it, the host's own place is the answer.
    EXPECT_EQ(probe_from(host), hive);
    write_file(hive, "[SOFTWARE\\VELISTRA\\Kantemor]\nv_info=1.1.0\n");
    EXPECT_EQ(probe_from(host), hive);
    // Once the hive file exists, programs started from inside the Kantemor folder tree resolve the
    // same file further up.
    EXPECT_EQ(probe_from(host + "/Kantemor/update"), hive);
    EXPECT_EQ(probe_from(host + "/Kantemor"), hive);
    if (saved) setenv("KAN_REGISTRY_DIR", saved->c_str(), 1);
}
