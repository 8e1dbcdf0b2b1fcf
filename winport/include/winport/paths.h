// Well-known folders, in place of the Windows ones.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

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
// Replaces the file's contents so that no failure can lose it, through a
// FileReplacement (below): the old file keeps its permission bits (and its
// owner and group where the user may give them); a symbolic link stays a
// link and its target is replaced; a file the user may not write is not
// replaced (EACCES). False, with errno set and the old file untouched, when
// any step fails.
bool write_file_replacing(const std::string& path, std::string_view data);
// The same, for a file that must stay in its folder: a symbolic link at path
// is itself replaced by the file, never followed, so nothing outside the
// folder is written.
bool write_file_in_folder(const std::string& path, std::string_view data);

// Removes the temporaries of every file of the folder that killed writers
// left (those no writer holds; only regular files of the user's own), as a
// replacement does for its own file's. For a file system without O_TMPFILE,
// where a killed save leaves a hidden file up to the drawing's size.
void remove_stray_temporaries(const std::string& folder);

// The one way the product replaces a file. The new contents go to a
// temporary file made exclusively in the target's folder, never through a
// link: one without a name where the file system can (O_TMPFILE, given its
// name by linkat when it is whole), else one of a unique hidden name that
// is never longer than 27 bytes, whatever the target's name, and does not
// end in the target's extension. Written, synced, given the old file's mode,
// owner and group, and renamed over the target; a replacement that is not
// committed leaves nothing behind, and a stray left by a killed writer is
// removed by the next replacement of that file. The temporary file is
// locked (flock) for as long as its writer holds it, which is how a stray
// is told from a file still being written.
class FileReplacement {
public:
    struct Options {
        // A symbolic link at the name: its target is replaced (false: the
        // link itself, and the file keeps only the default mode).
        bool follow_link = true;
        // An existing file that the user may not write stays (EACCES).
        bool keep_read_only = true;
        // Always a temporary file of a name, as on a file system without
        // O_TMPFILE.
        bool named_temporary = false;
        // The new file's permission bits whatever the old file's (0: the
        // old file's, or a new file's default), for files no one else may
        // read.
        mode_t mode = 0;
    };

    explicit FileReplacement(const std::string& path) : FileReplacement(path, Options{}) {}
    FileReplacement(const std::string& path, const Options& options);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False once a step failed; error() is its errno.
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    // The file that is replaced (a link's target when links are followed).
    const std::string& target() const { return target_; }
    // Whether a file was at the target when the replacement began.
    bool replaces_existing() const { return existed_; }

    // Appends bytes; the disk is started on every 2 MB written, so that the
    // sync at the end waits only for the last pieces.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view data) { return write(data.data(), data.size()); }
    // Syncs the contents to the disk (commit does it when this was not
    // called).
    bool finish();
    // Puts the new file in the target's place; false, with errno set and the
    // temporary file gone, when any step failed.
    bool commit();
    // After a commit: the new file's status (device, inode, size, times) as
    // it is in place.
    const struct stat& committed() const { return committed_; }
    // After a commit: the new file's descriptor, still locked, for a caller
    // that marks the file as its own while it runs (-1 before a commit or
    // once taken); the caller closes it.
    int release();

private:
    bool fail(int error);
    void discard();

    std::string target_, base_;
    int dir_ = -1, fd_ = -1;
    bool unnamed_ = false, existed_ = false, finished_ = false, committed_flag_ = false;
    std::string name_;  // the temporary file's name in the folder, when it has one
    int error_ = 0;
    std::size_t written_ = 0, started_ = 0;
    struct stat committed_ {};
};

} // namespace winport
