// Several hosts of one user writing to the user's copy at once, the copy
// made while they start, the catalogue built again and then a newer one
// installed while they write: every row a host was told it committed is in
// the user's catalogue afterwards, read by isql-fb.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_tools.h"
#include "temp_catalogue.h"

using kancatalog_test::TempCatalogue;
using kancatalog_test::quoted;
using kancatalog_test::text_lines;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

TEST(CatalogueWriters, FourHostsOfOneUserLoseNoCommittedRow)
{
    constexpr int hosts = 4;
    constexpr int seconds = 45;
    TempCatalogue shipped;
    const std::string home = shipped.dir() + "/user", go = shipped.dir() + "/go";
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    // One account: one data folder, one runtime folder; no copy yet. The
    // engine as the dialog library sets it up.
    const std::string env = "env -u FIREBIRD_LOCK FIREBIRD=" + quoted(KAN_ENGINE_DIR) + " XDG_DATA_HOME=" + quoted(home + "/data") +
                            " XDG_RUNTIME_DIR=" + quoted(home + "/run") + " XDG_CACHE_HOME=" +
                            quoted(home + "/cache") + " ";
    std::vector<std::string> outs;
    for (int h = 0; h < hosts; ++h) {
        const std::string out = shipped.dir() + "/host" + std::to_string(h);
        outs.push_back(out);
        const std::string cmd = "(" + env + quoted(KAN_WRITER_PROBE) + " " + quoted(shipped.dir()) + " " +
                                quoted(KAN_ENGINE_DIR) + " host" + std::to_string(h) + " " +
                                std::to_string(seconds) + " " + quoted(go) + " >" + quoted(out) + " 2>" + quoted(out + ".err") + "; echo $? >" +
                                quoted(out + ".rc") + ") &";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::ofstream(go) << "go\n";
    // While they write: the same catalogue built again, then a newer one,
    // with a built-in material that takes the number of a host's first row.
    ::sleep(seconds / 3);
    ASSERT_EQ(kancatalog_test::build_catalogue(shipped.path()), "");
    ::sleep(seconds / 3);
    const std::string newer = shipped.dir() + "/newer.sql";
    std::ofstream(newer) << "INSERT INTO RODZAJ_RURY VALUES (9, 'PE-HD', 1, 1);\n"
                            "SET GENERATOR RODZAJ_RURY_GEN TO 9;\n";
    ASSERT_EQ(kancatalog_test::build_catalogue(shipped.path(), newer), "");
    for (int i = 0; i < (seconds + 60) * 10; ++i) {
        int ended = 0;
        for (const std::string& out : outs)
            ended += std::filesystem::exists(out + ".rc");
        if (ended == hosts)
            break;
        ::usleep(100000);
    }
    std::map<std::string, int> committed;
    int notices = 0;
    for (const std::string& out : outs) {
        ASSERT_TRUE(std::filesystem::exists(out + ".rc")) << out << " did not end";
        EXPECT_EQ(read_file(out + ".rc"), "0\n") << read_file(out) << read_file(out + ".err");
        int mine = 0;
        for (const std::string& line : text_lines(read_file(out))) {
            if (line.rfind("committed ", 0) == 0) {
                ++committed[line.substr(10)];
                ++mine;
            } else if (line.rfind("notice ", 0) == 0) {
                ++notices;
            } else {
                EXPECT_EQ(line.rfind("done ", 0), 0u) << out << ": " << line;
            }
        }
        EXPECT_GT(mine, 0) << out << " committed nothing";
    }
    // The copy is renewed at the latest by the next dialog once no host has
    // it open; the user is told once.
    const std::string reader = shipped.dir() + "/reader";
    const std::string read = env + quoted(KAN_OPEN_PROBE) + " " + quoted(shipped.dir()) + " '' - - >" +
                             quoted(reader) + " 2>&1";
    EXPECT_EQ(std::system(read.c_str()), 0) << read_file(reader);
    for (const std::string& line : text_lines(read_file(reader)))
        notices += line.rfind("notice ", 0) == 0;
    EXPECT_EQ(notices, 1);
    // The catalogue as every later host reads it.
    const std::string copy = home + "/data/Kantemor/parts.fdb";
    const std::string script = shipped.dir() + "/count.sql", result = shipped.dir() + "/count.txt";
    std::ofstream(script) << "SET HEADING OFF;\nSELECT RODZAJ FROM RODZAJ_RURY WHERE WBUDOWANY = 0;\n"
                             "SELECT 'built-in ' || RODZAJ FROM RODZAJ_RURY WHERE RODZAJ = 'PE-HD';\n";
    const std::string isql = "FIREBIRD_LOCK=" + quoted(home + "/locks") + " " + quoted(KAN_ISQL) +
                             " -q -user SYSDBA " + quoted(copy) + " -i " + quoted(script) + " >" + quoted(result) +
                             " 2>&1";
    ASSERT_EQ(std::system(isql.c_str()), 0) << read_file(result);
    std::map<std::string, int> stored;
    bool renewed = false;
    for (const std::string& name : text_lines(read_file(result))) {
        if (name == "built-in PE-HD")
            renewed = true;
        else
            ++stored[name];
    }
    EXPECT_TRUE(renewed) << "the newer catalogue did not reach the user";
    std::vector<std::string> lost;
    for (const auto& [name, n] : committed) {
        EXPECT_EQ(n, 1) << name;
        if (stored.count(name) == 0)
            lost.push_back(name);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << committed.size() << " committed rows lost, the first "
                              << lost.front();
    EXPECT_EQ(stored.size(), committed.size());
    // One copy kept aside, by the renewal.
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(home + "/data/Kantemor"))
        aside += e.path().filename().string().rfind("parts-", 0) == 0;
    EXPECT_EQ(aside, 1);
}
