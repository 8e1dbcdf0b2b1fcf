// Ini files with Windows private-profile semantics.
//
// - Section and key names are compared ignoring case (ASCII and code page
//   1250 letters); the spelling of the first writer is kept in the file.
// - A missing file, section or key gives the caller's default.
// - No cache: every read of an IniFile opens and parses the file, every
//   write rewrites it, so two users of one file (the plug-in and the dialog
//   library) always see each other's values. A use that reads many keys at
//   once takes an IniSnapshot (below): the file read once for that use; a
//   use that writes many keys collects them in an IniBatch (below): the file
//   read and replaced once for that use.
// - Writes cannot lose the file: the new contents go to a temporary file in
//   the same folder, which is then renamed over the old one. A write that
//   fails returns false and leaves the old file as it was.
// - Texts are stored as the caller gives them (8-bit, normally code page
//   1250); the wide overloads convert to and from code page 1250.
// - Lines are "key=value"; blanks around the key and the value are trimmed
//   when read; a value in double or single quotes has them removed (as
//   Windows does). Comment lines (";"), blank lines and lines that are
//   neither section nor key are kept when the file is rewritten, and so are
//   the file's line ends (CRLF stays CRLF) and a leading UTF-8 byte-order mark.
// - A name that could not be read back as written (a line end anywhere, a
//   section name with "]", a key with "=" or starting with "[" or ";", an
//   empty name) is refused: the write returns false (errno EINVAL) and
//   changes nothing.
// - A file that exists but cannot be read is never rewritten (the write
//   returns false), so an unreadable file is not replaced by a stub.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winport {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    std::string read_string(std::string_view section, std::string_view key,
                            std::string_view def) const;
    std::wstring read_wstring(std::string_view section, std::string_view key,
                              std::wstring_view def) const;
    // The value's leading decimal integer (GetPrivateProfileInt); def when the
    // key is missing or its value is empty, 0 when its text holds no integer.
    int read_int(std::string_view section, std::string_view key, int def) const;
    // The value as a whole integer, as the GUI class library's ini reader
    // takes it: optional sign and decimal digits, or hexadecimal after "$" or
    // "0x"; def when the key is missing or the text is anything else.
    int read_integer(std::string_view section, std::string_view key, int def) const;
    // The class library's booleans: read_integer(..., def ? 1 : 0) != 0;
    // written as "1" or "0".
    bool read_bool(std::string_view section, std::string_view key, bool def) const;
    // The value as it stands in the file: trimmed, but quotes kept.
    std::optional<std::string> read_raw(std::string_view section, std::string_view key) const;
    bool key_exists(std::string_view section, std::string_view key) const;
    bool section_exists(std::string_view section) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    bool write_wstring(std::string_view section, std::string_view key, std::wstring_view value);
    bool write_int(std::string_view section, std::string_view key, int value);
    bool write_bool(std::string_view section, std::string_view key, bool value);
    // Removes every entry of the key in the section; true also when there was none.
    bool erase_key(std::string_view section, std::string_view key);
    bool erase_section(std::string_view section);

private:
    std::string path_;
};

// Several writes of one use, made with one reading and one replacement of
// the file: the writes are collected, and commit() reads the file as it is
// at that moment, applies them in their order exactly as IniFile's writes
// one by one would have, and replaces the file once. So what another writer
// stored since this use began stays, but for the keys written here, and the
// file is never seen half written. Nothing is written before commit(); a
// batch that is never committed writes nothing.
class IniBatch {
public:
    explicit IniBatch(std::string path);

    const std::string& path() const { return path_; }

    // Collected for commit(); false (errno EINVAL), and nothing collected,
    // for a name or a value that IniFile would refuse.
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    bool write_wstring(std::string_view section, std::string_view key, std::wstring_view value);
    bool write_int(std::string_view section, std::string_view key, int value);
    bool write_bool(std::string_view section, std::string_view key, bool value);
    std::size_t size() const { return writes_.size(); }

    // The collected writes into the file, in one replacement; true also when
    // nothing was collected (then the file is neither read nor made). False,
    // with errno set, when the file could not be read or replaced: the old
    // file stays as it was and the writes stay collected.
    bool commit();

private:
    struct Write {
        std::string section, key, value;
    };
    std::string path_;
    std::vector<Write> writes_;
};

// The same file read once and kept: every read below answers from that
// one reading, as IniFile would have answered at that moment, so that a
// use that needs many keys parses the file once. Lines longer than
// `longest_line` characters (line end not counted) can hold no value the
// reader takes: they are skipped as if they were not there, and counted.
class IniSnapshot {
public:
    static constexpr std::size_t no_limit = static_cast<std::size_t>(-1);
    explicit IniSnapshot(const std::string& path, std::size_t longest_line = no_limit);
    ~IniSnapshot();
    IniSnapshot(const IniSnapshot&) = delete;
    IniSnapshot& operator=(const IniSnapshot&) = delete;

    const std::string& path() const { return path_; }

    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    std::string read_string(std::string_view section, std::string_view key, std::string_view def) const;
    int read_int(std::string_view section, std::string_view key, int def) const;
    int read_integer(std::string_view section, std::string_view key, int def) const;
    bool read_bool(std::string_view section, std::string_view key, bool def) const;
    bool key_exists(std::string_view section, std::string_view key) const;
    bool section_exists(std::string_view section) const;
    // The lines skipped for their length.
    std::size_t long_lines() const;

private:
    struct contents;
    std::string path_;
    contents* contents_;
};

} // namespace winport
