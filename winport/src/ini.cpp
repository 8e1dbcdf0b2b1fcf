#include "winport/ini.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace winport {

namespace {

struct Line {
    std::string text;  // without its line end
};

struct Parsed {
    std::vector<Line> lines;
    bool crlf = false;
};

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (cp1250_toupper(static_cast<unsigned char>(a[i])) != cp1250_toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

Parsed load(const std::string& path)
{
    Parsed p;
    std::ifstream in(path, std::ios::binary);
    if (!in) return p;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            p.crlf = true;
        }
        p.lines.push_back({line});
    }
    return p;
}

// "[name]" -> name; nothing for other lines.
bool section_name(const std::string& line, std::string_view& name)
{
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

bool key_value(const std::string& line, std::string_view& key, std::string_view& value)
{
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return true;
}

// Index range [begin, end) of the body of the first section with that name;
// begin = npos when absent.
void find_section(const Parsed& p, std::string_view section, size_t& header, size_t& end)
{
    header = std::string::npos;
    end = p.lines.size();
    for (size_t i = 0; i < p.lines.size(); ++i) {
        std::string_view name;
        if (!section_name(p.lines[i].text, name)) continue;
        if (header != std::string::npos) {
            end = i;
            return;
        }
        if (same_name(name, section)) header = i;
    }
}

bool save(const std::string& path, const Parsed& p)
{
    std::string data;
    for (const auto& l : p.lines) {
        data += l.text;
        data += p.crlf ? "\r\n" : "\n";
    }
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    else fchmod(fd, 0644);
    size_t off = 0;
    bool ok = true;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n <= 0) { ok = false; break; }
        off += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(name.data());
    return ok;
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) return std::nullopt;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (key_value(p.lines[i].text, k, v) && same_name(k, key)) return std::string(v);
    }
    return std::nullopt;
}

std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view def) const
{
    auto v = read(section, key);
    return v ? *v : std::string(def);
}

std::wstring IniFile::read_wstring(std::string_view section, std::string_view key, std::wstring_view def) const
{
    auto v = read(section, key);
    return v ? cp1250_to_wide(*v) : std::wstring(def);
}

int IniFile::read_int(std::string_view section, std::string_view key, int def) const
{
    auto v = read(section, key);
    return v ? parse_leading_int(std::string_view(*v)) : def;
}

bool IniFile::key_exists(std::string_view section, std::string_view key) const
{
    return read(section, key).has_value();
}

bool IniFile::section_exists(std::string_view section) const
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    return header != std::string::npos;
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> out;
    Parsed p = load(path_);
    for (const auto& l : p.lines) {
        std::string_view name;
        if (!section_name(l.text, name)) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || same_name(s, name);
        if (!seen) out.emplace_back(name);
    }
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) return out;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (key_value(p.lines[i].text, k, v)) out.emplace_back(k);
    }
    return out;
}

bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    // A line end inside a value or name would split the entry in two.
    for (std::string_view s : {section, key, value})
        if (s.find_first_of("\r\n") != std::string_view::npos) return false;
    if (trim(key).empty() || trim(section).empty() || key.find('=') != std::string_view::npos)
        return false;
    Parsed p = load(path_);
    std::string entry = std::string(trim(key)) + "=" + std::string(value);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) {
        if (!p.lines.empty() && !trim(p.lines.back().text).empty()) p.lines.push_back({""});
        p.lines.push_back({"[" + std::string(trim(section)) + "]"});
        p.lines.push_back({entry});
        return save(path_, p);
    }
    size_t last_entry = header;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (!key_value(p.lines[i].text, k, v)) continue;
        if (same_name(k, key)) {
            p.lines[i].text = std::string(k) + "=" + std::string(value);
            return save(path_, p);
        }
        last_entry = i;
    }
    p.lines.insert(p.lines.begin() + static_cast<long>(last_entry + 1), {entry});
    return save(path_, p);
}

bool IniFile::write_wstring(std::string_view section, std::string_view key, std::wstring_view value)
{
    return write_string(section, key, wide_to_cp1250(value));
}

bool IniFile::write_int(std::string_view section, std::string_view key, int value)
{
    return write_string(section, key, std::to_string(value));
}

bool IniFile::erase_key(std::string_view section, std::string_view key)
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) return true;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (key_value(p.lines[i].text, k, v) && same_name(k, key)) {
            p.lines.erase(p.lines.begin() + static_cast<long>(i));
            return save(path_, p);
        }
    }
    return true;
}

bool IniFile::erase_section(std::string_view section)
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) return true;
    p.lines.erase(p.lines.begin() + static_cast<long>(header), p.lines.begin() + static_cast<long>(end));
    return save(path_, p);
}

} // namespace winport
