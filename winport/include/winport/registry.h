// A small stand-in for the Windows registry: the few values that the
// installation, the dialog library and the updater share.
//
// Two hives, each an ini file (one section per key, one entry per value):
// - local machine: written by the install step; by default
//   "<exe_dir()>/Kantemor/registry/machine.ini". A program that runs from
//   inside the "Kantemor" folder (the updater in "Kantemor/update") finds the
//   same file by looking one and two folders up when its own has none.
// - current user: "<appdata_dir()>/Kantemor/registry/user.ini".
// With KAN_REGISTRY_DIR set, both live in that folder (machine.ini and
// user.ini), so tests and odd installations can point elsewhere.
//
// Key paths are like "SOFTWARE\\VELISTRA\\Kantemor"; key and value names are
// compared ignoring case; doubled and outer backslashes do not count. Values
// are texts (REG_SZ) or 32-bit numbers (REG_DWORD); a value read as the other
// type is absent. The empty value name is the key's unnamed value ("@" in
// the file). In the file a text is written in double quotes and a
// number as "dword:" and eight hexadecimal digits; an unquoted text written
// by hand is read as a text.
//
// The current user's "Volatile Environment" key answers "APPDATA" with
// appdata_dir() when the hive holds no such value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winport {

enum class RegistryHive { local_machine, current_user };

// The file that holds the hive.
std::string registry_file(RegistryHive hive);

// True when the key holds values or has subkeys.
bool registry_key_exists(RegistryHive hive, std::string_view key);

std::optional<std::string> registry_read_string(RegistryHive hive, std::string_view key,
                                                std::string_view value_name);
std::optional<uint32_t> registry_read_dword(RegistryHive hive, std::string_view key,
                                            std::string_view value_name);

// Creates the hive's folder and key when missing. False when the file cannot
// be written or the text cannot be stored (a line end in it or in a name).
bool registry_write_string(RegistryHive hive, std::string_view key, std::string_view value_name,
                           std::string_view value);
bool registry_write_dword(RegistryHive hive, std::string_view key, std::string_view value_name,
                          uint32_t value);
bool registry_erase_value(RegistryHive hive, std::string_view key, std::string_view value_name);

} // namespace winport
