// Well-known folders, in place of the Windows ones.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace winport {

// Folder of the running executable (no trailing "/"): /proc/self/exe's folder.
std::string exe_dir();
// Folder of the shared object that holds the given address (dladdr), so a
// library can find files installed beside itself.
std::string module_dir(const void* address_in_module);
// The per-user settings folder that stands in for APPDATA:
// $XDG_CONFIG_HOME when absolute, else $HOME/.config, else the account's
// home folder + "/.config" (no trailing "/").
std::string appdata_dir();
// The user's data folder of the system: "$XDG_DATA_HOME/Kantemor" (an
// absolute XDG_DATA_HOME only), else "$HOME/.local/share/Kantemor" (no
// trailing "/"). What the user's work needs kept lives there.
std::string user_data_dir();
// The user's temporary folder: $TMPDIR, else /tmp (no trailing "/").
std::string temp_dir();
// Creates the folder and its parents when missing; true when it exists after.
bool make_dirs(const std::string& path);
bool file_exists(const std::string& path);
// "a" + "/" + "b" without doubling a "/" at the seam.
std::string path_join(const std::string& a, const std::string& b);

// The whole file as bytes; nothing when it cannot be read (missing, a
// folder, no permission).
std::optional<std::string> read_file_bytes(const std::string& path);

// What read_small_file found.
enum class SmallFileFault { none, cannot_open, not_regular, too_large, read_failed };
struct SmallFile {
    std::optional<std::string> bytes;  // the whole file, when it was read
    SmallFileFault fault = SmallFileFault::none;
    int error = 0;                     // errno of cannot_open and read_failed
};
// A file from outside that must be a regular file of at most limit bytes,
// read whole. Opened without waiting (a FIFO or a device never holds the
// call) and checked through the open descriptor: anything but a regular
// file is refused unread, and so is a file larger than limit, also one that
// grows while it is read (at most limit + 1 bytes are ever read).
SmallFile read_small_file(const std::string& path, std::size_t limit);
// Replaces the file's contents so that no failure can lose it: the bytes go
// to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the old one (which keeps its permission
// bits; a symbolic link stays a link and its target is replaced). False,
// with errno set and the old file untouched, when any step fails.
bool write_file_replacing(const std::string& path, std::string_view data);
// The same, for a file that must stay in its folder: the temporary file is
// created exclusively without following links, and a symbolic link at path
// is itself replaced by the file, never followed, so nothing outside the
// folder is written.
bool write_file_in_folder(const std::string& path, std::string_view data);

} // namespace winport
