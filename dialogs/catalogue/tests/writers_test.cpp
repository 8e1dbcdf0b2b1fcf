// Several hosts of one user writing to the user's copy at once, the copy
// made while they start: every row a host was told it committed is in the
// catalogue afterwards, read by isql-fb.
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

#include "temp_catalogue.h"

using kancatalog_test::TempCatalogue;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos)
            out.push_back(line.substr(start));
    }
    return out;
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
    // One account: one data folder, one runtime folder; no copy yet.
    const std::string env = "XDG_DATA_HOME=" + quoted(home + "/data") + " XDG_RUNTIME_DIR=" +
                            quoted(home + "/run") + " XDG_CACHE_HOME=" + quoted(home + "/cache") + " ";
    std::vector<std::string> outs;
    for (int h = 0; h < hosts; ++h) {
        const std::string out = shipped.dir() + "/host" + std::to_string(h);
        outs.push_back(out);
        const std::string cmd = "(" + env + quoted(KAN_WRITER_PROBE) + " " + quoted(shipped.dir()) + " " +
                                quoted(KAN_ENGINE_DIR) + " host" + std::to_string(h) + " " +
                                std::to_string(seconds) + " " + quoted(go) + " >" + quoted(out) + " 2>&1; echo $? >" +
                                quoted(out + ".rc") + ") &";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::ofstream(go) << "go\n";
    for (int i = 0; i < (seconds + 60) * 10; ++i) {
        int ended = 0;
        for (const std::string& out : outs)
            ended += std::filesystem::exists(out + ".rc");
        if (ended == hosts)
            break;
        ::usleep(100000);
    }
    std::map<std::string, int> committed;
    for (const std::string& out : outs) {
        ASSERT_TRUE(std::filesystem::exists(out + ".rc")) << out << " did not end";
        EXPECT_EQ(read_file(out + ".rc"), "0\n") << read_file(out);
        int mine = 0;
        for (const std::string& line : lines_of(read_file(out))) {
            if (line.rfind("committed ", 0) == 0) {
                ++committed[line.substr(10)];
                ++mine;
            } else {
                EXPECT_EQ(line.rfind("done ", 0), 0u) << out << ": " << line;
            }
        }
        EXPECT_GT(mine, 0) << out << " committed nothing";
    }
    // The catalogue as every later host reads it.
    const std::string copy = home + "/data/Kantemor/parts.fdb";
    const std::string script = shipped.dir() + "/count.sql", result = shipped.dir() + "/count.txt";
    std::ofstream(script) << "SET HEADING OFF;\nSELECT RODZAJ FROM RODZAJ_RURY WHERE WBUDOWANY = 0;\n";
    const std::string isql = "FIREBIRD_LOCK=" + quoted(home + "/locks") + " " + quoted(KAN_ISQL) +
                             " -q -user SYSDBA " + quoted(copy) + " -i " + quoted(script) + " >" + quoted(result) +
                             " 2>&1";
    ASSERT_EQ(std::system(isql.c_str()), 0) << read_file(result);
    std::map<std::string, int> stored;
    for (const std::string& name : lines_of(read_file(result)))
        ++stored[name];
    std::vector<std::string> lost;
    for (const auto& [name, n] : committed) {
        EXPECT_EQ(n, 1) << name;
        if (stored.count(name) == 0)
            lost.push_back(name);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << committed.size() << " committed rows lost, the first "
                              << lost.front();
    EXPECT_EQ(stored.size(), committed.size());
    // No copy kept aside: every host wrote to the one copy.
    for (const auto& e : std::filesystem::directory_iterator(home + "/data/Kantemor"))
        EXPECT_EQ(e.path().filename().string().rfind("parts-", 0), std::string::npos) << e.path();
}
