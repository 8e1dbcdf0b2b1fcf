// The one way a file is replaced: a temporary file beside it, made
// exclusively and never through a link, written, synced and renamed.
#include "winport/paths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace winport {

namespace {

constexpr std::size_t kStartEvery = 2u << 20;
constexpr std::size_t kRandomChars = 6;

std::string folder_of(const std::string& p)
{
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// A link's target, link after link; a relative target is taken from the
// link's own folder. A file that is not there yet is where it would be made.
std::string resolve_links(const std::string& path)
{
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return p;
        const std::string to(buf, static_cast<std::size_t>(n));
        p = to.front() == '/' ? to : path_join(folder_of(p), to);
    }
    return p;
}

// The mode a new file gets: 0666 less the process's umask, read without
// changing it (umask() would race with other threads creating files).
mode_t new_file_mode()
{
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(0666 & ~mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// ".kantmp-<12 hex digits of the target's name>-": every temporary of one
// target starts so, and nothing else does.
std::string stray_prefix(const std::string& base)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : base) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char hex[13];
    std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(h >> 16));
    return std::string(".kantmp-") + hex + "-";
}

std::string temporary_name(const std::string& base)
{
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    unsigned char bytes[kRandomChars];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy to be had: the process and a counter still make the
        // name unique among this process's files, and O_EXCL does the rest.
        static unsigned counter = 0;
        unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v * 1103515245u + 12345u;
        }
    }
    std::string name = stray_prefix(base);
    for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
    return name;
}

// Temporaries of base that no writer holds any more (a killed save) go; one
// still being written is locked by its writer.
// Whether name is one a temporary of any target takes: ".kantmp-", 12 hex
// digits, "-", the random characters.
bool any_stray_name(const std::string& name)
{
    static const std::string lead = ".kantmp-";
    if (name.size() != lead.size() + 12 + 1 + kRandomChars || name.compare(0, lead.size(), lead) != 0) return false;
    for (std::size_t k = lead.size(); k < lead.size() + 12; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(name[k]))) return false;
    if (name[lead.size() + 12] != '-') return false;
    for (std::size_t k = lead.size() + 13; k < name.size(); ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
    return true;
}

// The strays of base, or of every target when base is empty.
void remove_strays(int dir, const std::string& base)
{
    const std::string prefix = base.empty() ? std::string() : stray_prefix(base);
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (prefix.empty() ? !any_stray_name(name)
                           : name.size() != prefix.size() + kRandomChars || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A link planted at such a name is no file of ours to read;
            // taking the link away harms nothing.
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                ::unlinkat(dir, name.c_str(), 0);
            continue;
        }
        struct stat held {}, there {};
        // Only a regular file of the user's own is a stray of ours.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            held.st_uid == ::geteuid() &&
            ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == there.st_dev &&
            held.st_ino == there.st_ino)
            ::unlinkat(dir, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

// Where the file system keeps no modes (FAT through FUSE, bindfs): the
// file is as the file system makes it.
bool modes_not_kept(int error) { return error == ENOSYS || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

// The old file's extended attributes on the new one (the access control
// list goes apart, through libacl). One the file system or the user may
// not set is left out: the contents matter more.
void copy_attributes(int from, int to)
{
    std::vector<char> names(1024);
    ssize_t n = 0;
    for (;;) {
        n = ::flistxattr(from, names.data(), names.size());
        if (n >= 0 || errno != ERANGE || names.size() > (1u << 20)) break;
        names.resize(names.size() * 4);
    }
    if (n <= 0) return;
    std::vector<char> value(4096);
    for (const char* name = names.data(); name < names.data() + n; name += std::strlen(name) + 1) {
        if (std::strncmp(name, "system.posix_acl_", 17) == 0) continue;
        ssize_t size = ::fgetxattr(from, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t need = ::fgetxattr(from, name, nullptr, 0);
            if (need <= 0 || need > (1 << 24)) continue;
            value.resize(static_cast<std::size_t>(need));
            size = ::fgetxattr(from, name, value.data(), value.size());
        }
        if (size >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

// The old file's access control list on the new one. Where it cannot be
// set the new file's group gets what the list gave the owning group (the
// mode's group bits of a file with a list are its mask, which may be
// wider): a replacement never opens a file to more than it was.
mode_t copy_acl(int from, int to, mode_t mode)
{
    acl_t acl = ::acl_get_fd(from);
    if (!acl) return mode;
    if (::acl_equiv_mode(acl, nullptr) != 0 && ::acl_set_fd(to, acl) != 0) {
        acl_entry_t entry;
        for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            acl_permset_t perms;
            if (::acl_get_tag_type(entry, &tag) != 0 || tag != ACL_GROUP_OBJ || ::acl_get_permset(entry, &perms) != 0)
                continue;
            mode_t group = 0;
            if (::acl_get_perm(perms, ACL_READ) == 1) group |= 040;
            if (::acl_get_perm(perms, ACL_WRITE) == 1) group |= 020;
            if (::acl_get_perm(perms, ACL_EXECUTE) == 1) group |= 010;
            mode = (mode & ~mode_t(070)) | (mode & group);
        }
        ::fchmod(to, mode);
    }
    ::acl_free(acl);
    return mode;
}

} // namespace

FileReplacement::FileReplacement(const std::string& path, const Options& options)
{
    target_ = options.follow_link ? resolve_links(path) : path;
    const std::size_t slash = target_.rfind('/');
    base_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base_.empty() || base_ == "." || base_ == "..") {
        fail(EISDIR);
        return;
    }
    dir_ = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        fail(errno);
        return;
    }
    struct stat old {};
    bool plain = false;
    if (::fstatat(dir_, base_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        existed_ = true;
        if (S_ISDIR(old.st_mode)) {
            fail(EISDIR);
            return;
        }
        if (S_ISLNK(old.st_mode) && options.follow_link) {
            fail(ELOOP);  // links without end
            return;
        }
        plain = S_ISREG(old.st_mode);
        if (plain && options.keep_read_only && ::faccessat(dir_, base_.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM || errno == EROFS)) {
            fail(errno == EROFS ? EROFS : EACCES);
            return;
        }
    } else if (errno != ENOENT) {
        fail(errno);
        return;
    }

    if (!options.named_temporary) fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        name_ = temporary_name(base_);
        fd_ = ::openat(dir_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) {
            name_.clear();
            fail(errno);
            return;
        }
    }
    if (fd_ < 0) {
        name_.clear();
        fail(EEXIST);
        return;
    }
    // Held until the writer lets the file go: a temporary nobody holds is a
    // stray.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (plain && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // The owner only the administrator may give; the group where the
        // user is one of it.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
        }
    }
    const mode_t mode = options.mode ? options.mode : plain ? (old.st_mode & 07777) : new_file_mode();
    if (::fchmod(fd_, mode) != 0 && !modes_not_kept(errno)) {
        fail(errno);
        return;
    }
    if (plain && !options.mode) {
        // Read through the old file itself, opened without waiting: the
        // one that was checked above, or nothing is taken from it.
        const int from = ::openat(dir_, base_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat same {};
        if (from >= 0 && ::fstat(from, &same) == 0 && same.st_dev == old.st_dev && same.st_ino == old.st_ino) {
            copy_attributes(from, fd_);
            copy_acl(from, fd_, mode);
        }
        if (from >= 0) ::close(from);
    }
}

FileReplacement::~FileReplacement()
{
    if (committed_flag_) {
        if (fd_ >= 0) ::close(fd_);
    } else {
        discard();
    }
    if (dir_ >= 0) ::close(dir_);
}

bool FileReplacement::fail(int error)
{
    if (!error) error = EIO;
    if (!error_) error_ = error;
    discard();
    errno = error_;
    return false;
}

void FileReplacement::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!name_.empty() && dir_ >= 0) ::unlinkat(dir_, name_.c_str(), 0);
    name_.clear();
}

bool FileReplacement::write(const void* data, std::size_t size)
{
    if (!ok()) {
        errno = error_;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    for (std::size_t off = 0; off < size;) {
        const ssize_t n = ::write(fd_, p + off, size - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        off += static_cast<std::size_t>(n);
    }
    written_ += size;
#ifdef __linux__
    // A hint: where the system does not take it, the sync does all.
    if (written_ - started_ >= kStartEvery) {
        ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
#endif
    return true;
}

bool FileReplacement::finish()
{
    if (!ok()) {
        errno = error_;
        return false;
    }
    if (finished_) return true;
    // On the disk before it takes the old file's place: a crash after the
    // rename must not leave the file empty.
    if (::fsync(fd_) != 0) return fail(errno);
    if (::fstat(fd_, &committed_) != 0) return fail(errno);
    finished_ = true;
    return true;
}

bool FileReplacement::commit()
{
    if (!finish()) return false;
    if (unnamed_) {
        // A name for the whole file; only now can anyone see it.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        for (int attempt = 0; name_.empty() && attempt < 100; ++attempt) {
            const std::string name = temporary_name(base_);
            if (::linkat(AT_FDCWD, self, dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(fd_, "", dir_, name.c_str(), AT_EMPTY_PATH) == 0)) {
                name_ = name;
                break;
            }
            if (errno != EEXIST) return fail(errno);
        }
        if (name_.empty()) return fail(EEXIST);
    }
    if (::renameat(dir_, name_.c_str(), dir_, base_.c_str()) != 0) return fail(errno);
    name_.clear();
    committed_flag_ = true;
    // The file as it now is in place (a rename moves the inode's change
    // time on most file systems).
    ::fstat(fd_, &committed_);
    // The rename on the disk too (a file system without it says EINVAL).
    ::fsync(dir_);
    remove_strays(dir_, base_);
    return true;
}

void remove_stray_temporaries(const std::string& folder)
{
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    remove_strays(dir, std::string());
    ::close(dir);
}

int FileReplacement::release()
{
    if (!committed_flag_) return -1;
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

} // namespace winport
