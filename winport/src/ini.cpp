/*
 * Reads and edits INI-style text files made of section headers and key=value lines, with names
 * matched case-insensitively through cp1250_toupper. Each IniFile call loads the whole file into a
 * Parsed (its lines, line-end style and byte-order mark), looks up or edits lines there, and a
 * write rebuilds and replaces the whole file through write_file_replacing. IniBatch queues writes
 * and applies them all in one load and save at commit. IniSnapshot loads once, with an optional
 * line-length limit, and answers every later read from that copy. A file that exists but can't be
 * read is never rewritten: save returns false with the read's errno.
 */
#include "winport/ini.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"
#include "winport/paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winport {

namespace {

// The byte-order mark that load strips from the start of the file and save puts back when
// Parsed::bom is set.
const char kBom[] = "\xEF\xBB\xBF";

// The file as lines, plus what save needs to write them back in the same style.
struct Parsed {
    std::vector<std::string> lines; // without their line ends
    // Set when any line ended in "\r\n"; save then ends every line with "\r\n".
    bool crlf = false;
    bool bom = false;
    bool unreadable = false; // exists, but could not be read: never rewrite it
    int read_error = 0;      // errno of that reading
    std::vector<size_t> long_lines; // indices of lines blanked for their length
};

// Byte-by-byte comparison after cp1250_toupper; names of different length never match.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (cp1250_toupper(static_cast<unsigned char>(a[i])) != cp1250_toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips only spaces and tabs; the result views s, so s's storage must outlive it.
std::string_view trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// The file is read in pieces, line by line, so that a line past
// longest_line never stands whole in memory: its characters are dropped as
// they come, and it is kept in place as an empty line, counted.
Parsed load(const std::string& path, size_t longest_line = static_cast<size_t>(-1))
{
    Parsed p;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file or directory (ENOENT, ENOTDIR) gives an empty, writable Parsed, so a first
    // write creates the file. Any other open error marks it unreadable so that save refuses.
    if (fd < 0) {
        p.unreadable = errno != ENOENT && errno != ENOTDIR;
        p.read_error = errno;
        return p;
    }
    // A '\r' before the line end is no character of the line: one more
    // may be held until the end shows whether it is.
    const size_t held = longest_line == static_cast<size_t>(-1) ? longest_line : longest_line + 1;
    std::string line;
    // Lets a last line that has no final '\n' still be kept when reading ends.
    bool pending = false; // characters since the last line end
    // Set once the line passes held; its remaining characters are dropped until the next '\n'.
    bool skipping = false;
    // Last byte before the '\n', used to detect a "\r\n" line end.
    char last = 0;
    bool first = true;
    // Closes the current line. With longest_line 3 (held 4), "abc\r" gives "abc" once the '\r' is
    // removed and is kept; "abcd" stays under held but its size 4 > 3, so it is stored blank and
    // its index goes to long_lines.
    const auto end_line = [&] {
        if (last == '\r') p.crlf = true;
        if (!skipping && !line.empty() && line.back() == '\r') line.pop_back();
        if (skipping || line.size() > longest_line) {
            p.long_lines.push_back(p.lines.size());
            p.lines.emplace_back();
        } else {
            p.lines.push_back(std::move(line));
        }
        line.clear();
        pending = skipping = false;
        last = 0;
    };
    // A line can span several reads; its pieces are appended to line.
    char buf[65536];
    size_t filled = 0;
    for (;;) {
        // filled is non-zero here only while the first three bytes are still being gathered for
        // the byte-order mark check.
        const ssize_t n = ::read(fd, buf + filled, sizeof buf - filled);
        // A read error throws away everything parsed so far and returns a Parsed marked
        // unreadable, so nothing is written back.
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            Parsed failed;
            failed.unreadable = true;
            failed.read_error = e;
            return failed;
        }
        filled += static_cast<size_t>(n);
        // The byte-order mark is looked for in the file's first three bytes.
        if (first && n > 0 && filled < 3) continue;
        size_t pos = 0;
        if (first) {
            first = false;
            if (filled >= 3 && std::memcmp(buf, kBom, 3) == 0) {
                p.bom = true;
                pos = 3;
            }
        }
        while (pos < filled) {
            const char* nl = static_cast<const char*>(std::memchr(buf + pos, '\n', filled - pos));
            const size_t stop = nl ? static_cast<size_t>(nl - buf) : filled;
            if (stop > pos) {
                pending = true;
                last = buf[stop - 1];
                // The limit is checked before appending, so line never grows past held;
                // shrink_to_fit frees what was already held.
                if (!skipping && line.size() + (stop - pos) > held) {
                    skipping = true;
                    line.clear();
                    line.shrink_to_fit();
                }
                if (!skipping) line.append(buf + pos, stop - pos);
            }
            // No '\n' in the rest of the buffer: the line continues in the next read.
            if (!nl) break;
            end_line();
            pos = stop + 1;
        }
        // End of file, reached only after the last bytes have been split.
        if (n == 0) break;
        // After the first pass each read starts at the buffer's start, since partial lines live in
        // line.
        filled = 0;
    }
    ::close(fd);
    // A file without a final '\n' still yields its last line.
    if (pending) end_line();
    return p;
}

// "[name]" -> name; false for other lines.
bool section_name(const std::string& line, std::string_view& name)
{
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// Removes one pair of matching quotes; "'a\"" stays as it is.
std::string_view unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Lines starting with ';' are comments and lines starting with '[' are headers. The split is at
// the first '=', so "a = b=c" gives key "a" and value "b=c".
bool key_value(const std::string& line, std::string_view& key, std::string_view& value)
{
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

// The header line of the first section with that name and the end of its
// body (the next header or the end of the file); header = npos when absent.
void find_section(const Parsed& p, std::string_view section, size_t& header, size_t& end)
{
    section = trim(section);
    header = std::string::npos;
    end = p.lines.size();
    for (size_t i = 0; i < p.lines.size(); ++i) {
        std::string_view name;
        if (!section_name(p.lines[i], name)) continue;
        if (header != std::string::npos) {
            end = i;
            return;
        }
        if (same_name(name, section)) header = i;
    }
}

// Index of the key's first line in the section, npos when absent.
size_t find_key(const Parsed& p, size_t header, size_t end, std::string_view key)
{
    key = trim(key);
    if (header == std::string::npos) return std::string::npos;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (key_value(p.lines[i], k, v) && same_name(k, key)) return i;
    }
    return std::string::npos;
}

// The value comes back trimmed, with any quotes kept.
std::optional<std::string> raw_value_of(const Parsed& p, std::string_view section, std::string_view key)
{
    size_t header, end;
    find_section(p, section, header, end);
    size_t i = find_key(p, header, end, key);
    if (i == std::string::npos) return std::nullopt;
    std::string_view k, v;
    key_value(p.lines[i], k, v);
    return std::string(v);
}

// Each call reads the whole file again.
std::optional<std::string> raw_value(const std::string& path, std::string_view section, std::string_view key)
{
    return raw_value_of(load(path), section, key);
}

// Every line gets a line end, including the last, so a file without a final newline gains one.
// size is computed so that the reserve matches the output exactly.
bool save(const std::string& path, const Parsed& p)
{
    if (p.unreadable) {
        errno = p.read_error;
        return false;
    }
    const char* line_end = p.crlf ? "\r\n" : "\n";
    size_t size = p.bom ? 3 : 0;
    for (const auto& l : p.lines) size += l.size() + (p.crlf ? 2 : 1);
    std::string data = p.bom ? kBom : "";
    data.reserve(size);
    for (const auto& l : p.lines) {
        data += l;
        data += line_end;
    }
    return write_file_replacing(path, data);
}

// Views borrow the caller's strings, which must outlive put_entries.
struct Entry {
    std::string_view section, key, value;
};

// The entries written into the parsed file, in their order: an existing key
// gets its new value (the first writer's spelling stays); a missing one goes
// after its section's last entry, so that blank lines and comments that
// lead into the next section stay in front of it; a missing section goes to
// the end of the file, after a blank line. The section of each name is
// looked for once, whatever number of its keys is written.
void put_entries(Parsed& p, const std::vector<Entry>& entries)
{
    // Marks entries handled by an earlier section group, so each section is searched for only
    // once.
    std::vector<bool> placed(entries.size(), false);
    for (size_t first = 0; first < entries.size(); ++first) {
        if (placed[first]) continue;
        const std::string_view section = trim(entries[first].section);
        size_t header, end;
        find_section(p, section, header, end);
        if (header == std::string::npos) {
            // A blank line separates a new section unless the file is empty or already ends with a
            // blank line.
            if (!p.lines.empty() && !trim(p.lines.back()).empty()) p.lines.emplace_back();
            p.lines.push_back("[" + std::string(section) + "]");
            header = p.lines.size() - 1;
            end = p.lines.size();
        }
        // Starts at the header, so new keys in a section with no entries go right after the
        // header.
        size_t last_entry = header;
        for (size_t i = header + 1; i < end; ++i) {
            std::string_view k, v;
            if (key_value(p.lines[i], k, v)) last_entry = i;
        }
        for (size_t n = first; n < entries.size(); ++n) {
            if (placed[n] || !same_name(trim(entries[n].section), section)) continue;
            placed[n] = true;
            const Entry& e = entries[n];
            // end includes lines inserted earlier in this pass. Two writes of "a" in one batch
            // therefore insert "a=1", then rewrite that same line to "a=2".
            size_t at = find_key(p, header, end, e.key);
            if (at != std::string::npos) {
                std::string_view k, v;
                key_value(p.lines[at], k, v);
                // The line is rebuilt with no spaces around '='; the value is written exactly as
                // given.
                p.lines[at] = std::string(k) + "=" + std::string(e.value);
                continue;
            }
            p.lines.insert(p.lines.begin() + static_cast<long>(last_entry + 1),
                           std::string(trim(e.key)) + "=" + std::string(e.value));
            // Keeps the insertion point and the section's range in step with the inserted line.
            ++last_entry;
            ++end;
        }
    }
}

// Rejects names that would not read back as written: line breaks, ']' in a section, '=' in a key,
// or a key starting with '[' or ';', which would parse as a header or a comment.
bool valid_names(std::string_view section, std::string_view key)
{
    for (std::string_view s : {section, key})
        if (s.find_first_of("\r\n") != std::string_view::npos) return false;
    std::string_view s = trim(section), k = trim(key);
    if (s.empty() || s.find(']') != std::string_view::npos) return false;
    if (k.empty() || k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';')
        return false;
    return true;
}

// A line end inside a value would split the entry in two.
bool valid_write(std::string_view section, std::string_view key, std::string_view value)
{
    // Invalid input sets errno to EINVAL before any file is touched.
    if (valid_names(section, key) && value.find_first_of("\r\n") == std::string_view::npos) return true;
    errno = EINVAL;
    return false;
}

// Whole-text integer as the GUI class library converts it.
std::optional<int> whole_integer(std::string_view t)
{
    t = trim(t);
    bool neg = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (!t.empty() && t.front() == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;
    long long v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
        // Stops once the value passes 32 bits, so v can't overflow long long.
        if (v > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (base == 16) { // hexadecimal covers the 32-bit pattern
        int r = static_cast<int>(static_cast<unsigned int>(v));
        return neg ? -r : r;
    }
    if (neg) v = -v;
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::optional<std::string> IniFile::read_raw(std::string_view section, std::string_view key) const
{
    return raw_value(path_, section, key);
}

// Like read_raw, but with one pair of surrounding quotes removed.
std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const
{
    auto v = raw_value(path_, section, key);
    if (!v) return v;
    return std::string(unquote(*v));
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

// An empty value gives def. Any other value goes to parse_leading_int, and its result is returned
// with no fallback to def.
int IniFile::read_int(std::string_view section, std::string_view key, int def) const
{
    auto v = read(section, key);
    if (!v || v->empty()) return def;
    return parse_leading_int(std::string_view(*v));
}

// The whole value must be a number; an empty or partly numeric value gives def.
int IniFile::read_integer(std::string_view section, std::string_view key, int def) const
{
    auto v = read(section, key);
    if (!v) return def;
    return whole_integer(*v).value_or(def);
}

// Goes through read_integer: "2" is true, and "yes" gives def.
bool IniFile::read_bool(std::string_view section, std::string_view key, bool def) const
{
    return read_integer(section, key, def ? 1 : 0) != 0;
}

// A key with an empty value still counts as present.
bool IniFile::key_exists(std::string_view section, std::string_view key) const
{
    return raw_value(path_, section, key).has_value();
}

bool IniFile::section_exists(std::string_view section) const
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    return header != std::string::npos;
}

// File order, with each name listed once in its first spelling, compared case-insensitively.
std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> out;
    Parsed p = load(path_);
    for (const auto& l : p.lines) {
        std::string_view name;
        if (!section_name(l, name)) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || same_name(s, name);
        if (!seen) out.emplace_back(name);
    }
    return out;
}

// Keys of the first section with that name only, each listed once in its first spelling.
std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) return out;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (!key_value(p.lines[i], k, v)) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || same_name(s, k);
        if (!seen) out.emplace_back(k);
    }
    return out;
}

// Loads the file fresh. An unreadable file makes save return false with the read errno; a missing
// file is created holding just this section.
bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    if (!valid_write(section, key, value)) return false;
    Parsed p = load(path_);
    if (p.unreadable) return save(path_, p);
    put_entries(p, {{section, key, value}});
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

bool IniFile::write_bool(std::string_view section, std::string_view key, bool value)
{
    return write_string(section, key, value ? "1" : "0");
}

bool IniFile::erase_key(std::string_view section, std::string_view key)
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    bool changed = false;
    // Removes every line of the key within the first matching section; --end keeps the range
    // matching the shrunken vector. An absent section or key returns true without saving.
    for (size_t i; (i = find_key(p, header, end, key)) != std::string::npos; --end) {
        p.lines.erase(p.lines.begin() + static_cast<long>(i));
        changed = true;
    }
    return changed ? save(path_, p) : true;
}

bool IniFile::erase_section(std::string_view section)
{
    Parsed p = load(path_);
    size_t header, end;
    find_section(p, section, header, end);
    if (header == std::string::npos) return true;
    // Removes the header through the line before the next header, including blank lines and
    // comments that lead into that next section.
    p.lines.erase(p.lines.begin() + static_cast<long>(header), p.lines.begin() + static_cast<long>(end));
    return save(path_, p);
}

IniBatch::IniBatch(std::string path) : path_(std::move(path)) {}

// Validates now and copies the strings, since Entry only borrows views.
bool IniBatch::write_string(std::string_view section, std::string_view key, std::string_view value)
{
    if (!valid_write(section, key, value)) return false;
    writes_.push_back({std::string(section), std::string(key), std::string(value)});
    return true;
}

bool IniBatch::write_wstring(std::string_view section, std::string_view key, std::wstring_view value)
{
    return write_string(section, key, wide_to_cp1250(value));
}

bool IniBatch::write_int(std::string_view section, std::string_view key, int value)
{
    return write_string(section, key, std::to_string(value));
}

bool IniBatch::write_bool(std::string_view section, std::string_view key, bool value)
{
    return write_string(section, key, value ? "1" : "0");
}

bool IniBatch::commit()
{
    // An empty batch returns true without touching the file.
    if (writes_.empty()) return true;
    // Read now, not when the batch began: what others wrote since stays.
    Parsed p = load(path_);
    if (p.unreadable) return save(path_, p);
    std::vector<Entry> entries;
    entries.reserve(writes_.size());
    for (const Write& w : writes_) entries.push_back({w.section, w.key, w.value});
    put_entries(p, entries);
    // On failure writes_ is kept, so commit can be retried.
    if (!save(path_, p)) return false;
    writes_.clear();
    return true;
}

struct IniSnapshot::contents {
    Parsed parsed;
};

// The file is read once here; later changes to it are not seen. A missing or unreadable file
// behaves as one with no sections, and lines over longest_line read as blank.
IniSnapshot::IniSnapshot(const std::string& path, std::size_t longest_line)
    : path_(path), contents_(new contents{load(path, longest_line)})
{
}

IniSnapshot::~IniSnapshot() { delete contents_; }

std::optional<std::string> IniSnapshot::read(std::string_view section, std::string_view key) const
{
    auto v = raw_value_of(contents_->parsed, section, key);
    if (!v) return v;
    return std::string(unquote(*v));
}

std::string IniSnapshot::read_string(std::string_view section, std::string_view key, std::string_view def) const
{
    auto v = read(section, key);
    return v ? *v : std::string(def);
}

int IniSnapshot::read_int(std::string_view section, std::string_view key, int def) const
{
    auto v = read(section, key);
    if (!v || v->empty()) return def;
    return parse_leading_int(std::string_view(*v));
}

int IniSnapshot::read_integer(std::string_view section, std::string_view key, int def) const
{
    auto v = read(section, key);
    if (!v) return def;
    return whole_integer(*v).value_or(def);
}

bool IniSnapshot::read_bool(std::string_view section, std::string_view key, bool def) const
{
    return read_integer(section, key, def ? 1 : 0) != 0;
}

bool IniSnapshot::key_exists(std::string_view section, std::string_view key) const
{
    return raw_value_of(contents_->parsed, section, key).has_value();
}

bool IniSnapshot::section_exists(std::string_view section) const
{
    size_t header, end;
    find_section(contents_->parsed, section, header, end);
    return header != std::string::npos;
}

// The number of lines blanked because they were longer than longest_line when the snapshot was
// taken.
std::size_t IniSnapshot::long_lines() const { return contents_->parsed.long_lines.size(); }

} // namespace winport
