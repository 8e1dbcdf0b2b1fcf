/*
 * Emulates Windows registry values on top of INI files. Each hive maps to one file, each
 * normalized key path to a section, and each value name to an entry, with "@" for the unnamed
 * value. Strings are stored in double quotes and DWORDs as "dword:" plus hex digits, so readers
 * tell the types apart by the stored text. KAN_REGISTRY_DIR overrides the file folder; otherwise
 * the machine file is searched upward from the executable and the user file sits under the
 * application data folder. Every call opens the file afresh through IniFile.
 */
#include "winport/registry.h"

#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/paths.h"

#include <cstdio>
#include <cstdlib>

namespace winport {

namespace {

// Marks a stored DWORD; sizeof minus one gives its length without the terminating zero.
const char kDwordPrefix[] = "dword:";

// "/a/b" gives "/a"; "/a" and a path with no slash both give "/", so repeated calls stop at the
// root.
std::string parent_of(const std::string& p)
{
    auto pos = p.rfind('/');
    if (pos == std::string::npos || pos == 0) return "/";
    return p.substr(0, pos);
}

std::string override_dir()
{
    const char* d = std::getenv("KAN_REGISTRY_DIR");
    // An unset and an empty variable both mean no override.
    return d && *d ? std::string(d) : std::string();
}

// If no machine.ini is found, the path under the executable's own folder is returned, so a later
// write creates it there.
std::string machine_file()
{
    const std::string tail = "Kantemor/registry/machine.ini";
    std::string dir = exe_dir();
    std::string first = path_join(dir, tail);
    // Tries the executable's folder, its parent and its grandparent, stopping early at "/" because
    // parent_of("/") stays "/".
    for (int up = 0; up < 3; ++up) {
        std::string candidate = path_join(dir, tail);
        if (file_exists(candidate)) return candidate;
        if (dir == "/") break;
        dir = parent_of(dir);
    }
    return first;
}

// "\\SOFTWARE\\\\VELISTRA\\Kantemor\\" -> "SOFTWARE\\VELISTRA\\Kantemor".
std::string normal_key(std::string_view key)
{
    // Skipping a backslash when out is empty or already ends in one drops leading and doubled
    // separators; trailing ones go afterwards. A key of only backslashes gives "", which every
    // caller rejects.
    std::string out;
    for (char c : key) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// The key's unnamed (default) value has the name "@" in the file, as in
// exported registry files.
std::string_view stored_name(std::string_view name) { return name.empty() ? std::string_view("@") : name; }

bool same_text(std::string_view a, std::string_view b)
{
    // The size check rejects texts of different length before uppercasing both.
    return a.size() == b.size() && cp1250_upper(a) == cp1250_upper(b);
}

// Gives the stored text with quotes or prefix still on; nullopt for an empty key or an absent
// value.
std::optional<std::string> raw(RegistryHive hive, std::string_view key, std::string_view name)
{
    std::string k = normal_key(key);
    if (k.empty()) return std::nullopt;
    return IniFile(registry_file(hive)).read_raw(k, stored_name(name));
}

bool is_quoted(const std::string& v)
{
    return v.size() >= 2 && v.front() == '"' && v.back() == '"';
}

bool is_volatile_appdata(RegistryHive hive, std::string_view key, std::string_view name)
{
    // Lets registry_read_string answer APPDATA under Volatile Environment in the user hive even
    // when the file has no such entry.
    return hive == RegistryHive::current_user && same_text(normal_key(key), "Volatile Environment") &&
           same_text(name, "APPDATA");
}

bool write_raw(RegistryHive hive, std::string_view key, std::string_view name, const std::string& value)
{
    std::string k = normal_key(key);
    if (k.empty()) return false;
    std::string file = registry_file(hive);
    // The hive file's folder is created first, so the first write on a fresh system can succeed.
    make_dirs(parent_of(file));
    return IniFile(file).write_string(k, stored_name(name), value);
}

} // namespace

std::string registry_file(RegistryHive hive)
{
    std::string over = override_dir();
    bool machine = hive == RegistryHive::local_machine;
    // Both hives share the override folder, as machine.ini and user.ini side by side.
    if (!over.empty()) return path_join(over, machine ? "machine.ini" : "user.ini");
    if (machine) return machine_file();
    return path_join(appdata_dir(), "Kantemor/registry/user.ini");
}

bool registry_key_exists(RegistryHive hive, std::string_view key)
{
    std::string k = normal_key(key);
    if (k.empty()) return false;
    // Reported as present without any section, matching the APPDATA answer in
    // registry_read_string.
    if (hive == RegistryHive::current_user && same_text(k, "Volatile Environment")) return true;
    // The trailing backslash lets "SOFTWARE\\A" match the subkey section "SOFTWARE\\A\\B" but not
    // "SOFTWARE\\AB".
    std::string prefix = cp1250_upper(k) + "\\";
    for (const auto& s : IniFile(registry_file(hive)).sections()) {
        // Section names are normalized too, so stray backslashes in the file do not hide a key.
        std::string n = normal_key(s);
        if (same_text(n, k) || cp1250_upper(n).compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                std::string_view value_name)
{
    auto v = raw(hive, key, value_name);
    if (!v) {
        if (is_volatile_appdata(hive, key, value_name)) return appdata_dir();
        return std::nullopt;
    }
    // Only the outer pair of quotes is stripped; unquoted text without the DWORD prefix is
    // returned as stored.
    if (is_quoted(*v)) return v->substr(1, v->size() - 2);
    // A DWORD is not readable as a string.
    if (v->compare(0, sizeof kDwordPrefix - 1, kDwordPrefix) == 0) return std::nullopt;
    return v;
}

std::optional<uint32_t> registry_read_dword(RegistryHive hive, std::string_view key,
                                            std::string_view value_name)
{
    auto v = raw(hive, key, value_name);
    if (!v || v->compare(0, sizeof kDwordPrefix - 1, kDwordPrefix) != 0) return std::nullopt;
    std::string digits = v->substr(sizeof kDwordPrefix - 1);
    // More than eight hex digits would not fit in 32 bits.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t out = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        // "dword:0000002a" accumulates 2*16 + 10 = 42.
        out = out * 16 + static_cast<uint32_t>(d);
    }
    return out;
}

bool registry_write_string(RegistryHive hive, std::string_view key, std::string_view value_name,
                           std::string_view value)
{
    // Inner quotes survive a round trip because reading strips only the first and last character.
    return write_raw(hive, key, value_name, "\"" + std::string(value) + "\"");
}

bool registry_write_dword(RegistryHive hive, std::string_view key, std::string_view value_name,
                          uint32_t value)
{
    char buf[16];
    // 42 becomes "0000002a", eight lower-case digits, the most registry_read_dword accepts.
    std::snprintf(buf, sizeof buf, "%08x", value);
    return write_raw(hive, key, value_name, std::string(kDwordPrefix) + buf);
}

bool registry_erase_value(RegistryHive hive, std::string_view key, std::string_view value_name)
{
    std::string k = normal_key(key);
    if (k.empty()) return false;
    return IniFile(registry_file(hive)).erase_key(k, stored_name(value_name));
}

} // namespace winport
