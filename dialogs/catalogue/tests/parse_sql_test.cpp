#include <gtest/gtest.h>

#include "kancatalog/database.h"

using kancatalog::parse_parameters;

namespace {

struct ParseCase {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
};

const ParseCase parse_cases[] = {
    {"SELECT note FROM param_dod WHERE typ_sds=:typsds",
     "SELECT note FROM param_dod WHERE typ_sds=?", {"TYPSDS"}},
    {"INSERT INTO t VALUES (:A, ?, :b_2, :A)", "INSERT INTO t VALUES (?, ?, ?, ?)",
     {"A", "", "B_2", "A"}},
    // Marks inside literals, quoted names and comments are text.
    {"SELECT ':x', '?', 'it''s :y' FROM t", "SELECT ':x', '?', 'it''s :y' FROM t", {}},
    {"SELECT \"a:b\" FROM t WHERE c=:c", "SELECT \"a:b\" FROM t WHERE c=?", {"C"}},
    {"SELECT 1 -- :nope ?\nFROM t WHERE a=?", "SELECT 1 -- :nope ?\nFROM t WHERE a=?", {""}},
    {"SELECT /* :nope ? */ a FROM t WHERE b=:B", "SELECT /* :nope ? */ a FROM t WHERE b=?",
     {"B"}},
    // A colon not followed by a name start is kept.
    {"SELECT a FROM t WHERE b = :1", "SELECT a FROM t WHERE b = :1", {}},
    // An unterminated literal ends the text without inventing parameters.
    {"SELECT 'abc :x", "SELECT 'abc :x", {}},
};

} // namespace

TEST(ParseParameters, RewritesNamesAndKeepsQuotedText)
{
    for (const ParseCase& c : parse_cases) {
        SCOPED_TRACE(c.sql);
        const auto r = parse_parameters(c.sql);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.names, c.names);
    }
}
