/*
 * Drives the tests' outside tools through the shell. build_catalogue runs the build's CMake script
 * that makes a catalogue from SQL files. isql_rows writes a one-query script, runs isql on it and
 * returns the printed rows trimmed and sorted. Both commands start with tool_env(), whose lock
 * folder is made once per process on first use and removed at exit.
 */
#include "catalogue_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace kancatalog_test {

std::string read_text(const std::string& path)
{
    // Binary mode keeps any '\r' bytes; a file that cannot be opened gives an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

namespace {

// The lock folder of the tools' engines: one of this test process's own,
// so that a machine's shared folder (which any process may leave in a state
// that stops every later engine there) never holds up a test.
class ToolLocks {
public:
    ToolLocks()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kancatalog-tools-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; on failure dir_ stays empty and env() unsets
        // FIREBIRD_LOCK instead.
        if (::mkdtemp(pattern.data()))
            dir_ = pattern;
    }
    ~ToolLocks()
    {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    std::string env() const { return dir_.empty() ? "env -u FIREBIRD_LOCK " : "env FIREBIRD_LOCK=" + quoted(dir_) + " "; }

private:
    std::string dir_;
};

std::string tool_env()
{
    // Function-local static: built on the first call, shared by every later one, and its folder
    // removed when the process exits.
    static const ToolLocks locks;
    return locks.env();
}

} // namespace

std::string build_catalogue(const std::string& path, const std::string& extra_sql)
{
    // Adjacent literals join at compile time, giving schema then rows as one ';'-separated list
    // for the script.
    std::string files = KAN_SCHEMA_SQL ";" KAN_ROWS_SQL;
    if (!extra_sql.empty())
        files += ";" + extra_sql;
    const std::string log = path + ".log";
    const std::string cmd = tool_env() + quoted(KAN_CMAKE) + " -DISQL=" + quoted(KAN_ISQL) + " " + quoted("-DOUTPUT=" + path) +
                            " " + quoted("-DSQL_FILES=" + files) + " -P " + quoted(KAN_MAKE_CATALOGUE) + " >" +
                            quoted(log) + " 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return "build failed: " + read_text(log);
    // Dates the file five seconds into the future, so it reads as newer than anything written just
    // before.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    return std::string();
}

std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Trailing spaces and '\r', then leading spaces, are cut: "  ab \r" becomes "ab"; an
        // all-blank line is dropped.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos)
            rows.push_back(line.substr(start));
    }
    return rows;
}

std::vector<std::string> isql_rows(const std::string& db, const std::string& query)
{
    const std::string script = db + ".query.sql", out = db + ".query.txt";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << "SET HEADING OFF;\n" + query + ";\n";
    const std::string cmd = tool_env() + quoted(KAN_ISQL) + " -q -ch UTF8 -user SYSDBA " + quoted(db) + " -i " + quoted(script) +
                            " >" + quoted(out) + " 2>&1";
    // A non-zero exit fails the test with the tool's output, but the rows are still read and
    // returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_text(out);
    std::vector<std::string> rows = text_lines(read_text(out));
    // Sorted so that callers can compare rows whatever order the engine printed them in.
    std::sort(rows.begin(), rows.end());
    std::filesystem::remove(script);
    std::filesystem::remove(out);
    return rows;
}

} // namespace kancatalog_test
