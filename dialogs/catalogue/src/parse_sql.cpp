// Named parameters are a convenience of this layer: the engine only knows
// "?". The scan follows the engine's lexical rules closely enough to tell
// text from parameters: 'literals' ('' inside), "quoted names" ("" inside),
// -- line comments and /* block comments */.
#include "kancatalog/database.h"

#include <cctype>

namespace kancatalog {

namespace {

bool is_name_start(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalpha(u) || c == '_';
}

bool is_name_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$';
}

// Copies a quoted run starting at sql[i] (the opening quote) and returns
// the index after it; a doubled quote stays inside the run.
size_t copy_quoted(std::string_view sql, size_t i, std::string& out)
{
    const char q = sql[i];
    out += q;
    ++i;
    while (i < sql.size()) {
        out += sql[i];
        if (sql[i] == q) {
            if (i + 1 < sql.size() && sql[i + 1] == q) {
                out += q;
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

} // namespace

ParsedSql parse_parameters(std::string_view sql)
{
    ParsedSql r;
    r.text.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            i = copy_quoted(sql, i, r.text);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t end = sql.find('\n', i);
            if (end == std::string_view::npos)
                end = sql.size();
            r.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            size_t end = sql.find("*/", i + 2);
            end = end == std::string_view::npos ? sql.size() : end + 2;
            r.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '?') {
            r.text += '?';
            r.names.emplace_back();
            ++i;
        } else if (c == ':' && i + 1 < sql.size() && is_name_start(sql[i + 1])) {
            size_t end = i + 1;
            while (end < sql.size() && is_name_char(sql[end]))
                ++end;
            std::string name(sql.substr(i + 1, end - i - 1));
            for (char& ch : name)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            r.text += '?';
            r.names.push_back(std::move(name));
            i = end;
        } else {
            r.text += c;
            ++i;
        }
    }
    return r;
}

} // namespace kancatalog
