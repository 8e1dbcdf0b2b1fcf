// The tests' independent tools on a catalogue: the build's own script that
// makes one from SQL files, and isql-fb reading one. Both run with a lock
// folder of the test process's own, not the one this process's engine was
// given, nor the machine's shared one.
#pragma once

#include <string>
#include <vector>

namespace kancatalog_test {

// "'text'" for a shell command line (the tests' paths hold no quote).
std::string quoted(const std::string& s);
// Makes the catalogue at path as the build does, from the catalogue's SQL
// files and then extra_sql (when given); dated a few seconds ahead, as an
// install made later. Empty on success, else the build's output.
std::string build_catalogue(const std::string& path, const std::string& extra_sql = std::string());
// A file's bytes; empty when it cannot be read.
std::string read_text(const std::string& path);
// The lines of a text without surrounding blanks, empty ones left out.
std::vector<std::string> text_lines(const std::string& text);
// The rows of a query of one column as isql-fb prints them (UTF-8),
// sorted; a failing isql-fb fails the calling test.
std::vector<std::string> isql_rows(const std::string& db, const std::string& query);

} // namespace kancatalog_test
