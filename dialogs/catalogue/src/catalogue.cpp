#include "kancatalog/catalogue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/paths.h"
#include "winport/private_dir.h"
#include "kancatalog/upgrade.h"

namespace kancatalog {

std::string catalogue_path_in(const std::string& app_dir)
{
    return winport::path_join(app_dir, catalogue_file_name);
}

std::string default_app_dir()
{
    return winport::path_join(winport::exe_dir(), "Kantemor");
}

std::string default_catalogue_path()
{
    return catalogue_path_in(default_app_dir());
}

std::string catalogue_password(const std::string& ini_path)
{
    if (ini_path.empty())
        return default_password;
    return winport::IniFile(ini_path).read_string(password_section, password_key,
                                                  default_password);
}

int catalogue_answer_timeout(const std::string& ini_path)
{
    if (ini_path.empty())
        return default_answer_timeout_s;
    const int s = winport::IniFile(ini_path).read_integer(password_section, answer_timeout_key,
                                                          default_answer_timeout_s);
    return s >= 1 && s <= 600 ? s : default_answer_timeout_s;
}

CatalogueSettings catalogue_settings(const std::string& ini_path)
{
    CatalogueSettings s;
    s.path = default_catalogue_path();
    s.password = catalogue_password(ini_path);
    s.answer_timeout_s = catalogue_answer_timeout(ini_path);
    return s;
}

std::string user_data_dir() { return winport::user_data_dir(); }

bool is_server_connection(std::string_view name)
{
    for (std::string_view prefix : {"inet://", "inet4://", "inet6://"}) {
        if (name.substr(0, prefix.size()) == prefix)
            return name.size() > prefix.size();
    }
    auto host_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    };
    size_t i = 0;
    if (!name.empty() && name[0] == '[') {
        i = name.find(']');
        if (i == std::string_view::npos)
            return false;
        ++i;
    } else {
        if (name.empty() || !std::isalnum(static_cast<unsigned char>(name[0])))
            return false;
        while (i < name.size() && host_char(name[i]))
            ++i;
        if (i < 2)  // a drive letter
            return false;
    }
    if (i < name.size() && name[i] == '/') {
        const size_t port = ++i;
        while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '_' ||
                                   name[i] == '-'))
            ++i;
        if (i == port)
            return false;
    }
    return i + 1 < name.size() && name[i] == ':';
}

namespace {

bool valid_utf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

// The setting's bytes name the file; a settings file written in code page
// 1250 (which is not UTF-8 once it holds a Polish letter) still finds its
// file.
std::string local_file_name(const std::string& named)
{
    if (winport::file_exists(named) || valid_utf8(named))
        return named;
    const std::string decoded = winport::cp1250_to_utf8(named);
    return winport::file_exists(decoded) ? decoded : named;
}

} // namespace

std::string user_lock_dir(std::string* refusal)
{
    // The reasons are told to the user, in the session's language.
    winport::PrivateDirWords words;
    words.no_folder = translated("brak folderu");
    words.symbolic_link = translated("%1 jest dowiązaniem symbolicznym");
    words.not_a_folder = translated("%1 nie jest folderem");
    words.another_users = translated("%1 należy do innego użytkownika");
    return winport::private_user_dir("engine-locks", refusal, words).value_or(std::string());
}

std::string colon_path_detail(const std::string& path)
{
    const std::size_t colon = path.find(':');
    const std::size_t end = colon == std::string::npos ? path.size() : path.find('/', colon);
    return "Ścieżka zawiera dwukropek (" + path.substr(0, end) +
           "), a silnik bazy danych bierze każdą taką nazwę za adres serwera, więc tego pliku nie otworzy. "
           "Katalog musi leżeć w folderze, w którego ścieżce nie ma dwukropka.";
}

std::string no_private_folder_detail(const std::string& refusal)
{
    return translated("Nie ma folderu, do którego dostęp ma tylko ten użytkownik, na pliki blokad katalogu:") + " " +
           refusal;
}

CatalogueSettings installed_catalogue_settings(const std::string& ini_path,
                                               const std::string& shipped_dir)
{
    CatalogueSettings s;
    s.password = catalogue_password(ini_path);
    s.answer_timeout_s = catalogue_answer_timeout(ini_path);
    const std::string named =
        ini_path.empty() ? std::string()
                         : winport::IniFile(ini_path).read_string(password_section, catalogue_file_key, "");
    if (!named.empty()) {
        s.server = is_server_connection(named);
        s.path = s.server ? named : local_file_name(named);
        return s;
    }
    s.template_path = catalogue_path_in(shipped_dir);
    s.path = catalogue_path_in(user_data_dir());
    s.lock_dir = user_lock_dir(&s.lock_dir_fault);
    return s;
}

namespace {

// Which installed file a user's copy was made from.
struct InstalledStamp {
    long long size = -1;
    long long mtime_ns = 0;
    std::uint64_t hash = 0;
};

std::string stamp_path(const std::string& copy) { return copy + ".installed"; }

std::uint64_t bytes_hash(std::string_view bytes, std::uint64_t h = 1469598103934665603ull)  // FNV-1a
{
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::uint64_t file_hash(const std::string& path)
{
    std::uint64_t h = bytes_hash({});
    std::ifstream in(path, std::ios::binary);
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        h = bytes_hash(std::string_view(buf, static_cast<size_t>(in.gcount())), h);
    return h;
}

bool stat_stamp(const std::string& path, InstalledStamp& out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.size = static_cast<long long>(st.st_size);
    out.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

std::optional<InstalledStamp> read_stamp(const std::string& copy)
{
    const std::optional<std::string> text = winport::read_file_bytes(stamp_path(copy));
    InstalledStamp s;
    unsigned long long hash = 0;
    if (!text || std::sscanf(text->c_str(), "%lld %lld %llx", &s.size, &s.mtime_ns, &hash) != 3)
        return std::nullopt;
    s.hash = hash;
    return s;
}

// Written beside the copy under a new name and renamed into place.
void write_stamp(const InstalledStamp& s, const std::string& copy)
{
    char text[96];
    const int n = std::snprintf(text, sizeof text, "%lld %lld %016llx\n", s.size, s.mtime_ns,
                                static_cast<unsigned long long>(s.hash));
    std::string part = stamp_path(copy) + ".XXXXXX";
    const int fd = ::mkstemp(part.data());
    if (fd < 0)
        return;
    const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    if (!written || ::rename(part.c_str(), stamp_path(copy).c_str()) != 0)
        ::unlink(part.c_str());
}

void stamp_copy(const std::string& template_path, const std::string& copy)
{
    InstalledStamp s;
    if (!stat_stamp(template_path, s))
        return;
    s.hash = file_hash(template_path);
    write_stamp(s, copy);
}

} // namespace

std::optional<std::string> read_only_snapshot(const std::string& path)
{
    const std::optional<std::string> dir = winport::private_user_dir("read-only");
    InstalledStamp now;
    if (!dir || !stat_stamp(path, now))
        return std::nullopt;
    const std::uint64_t key = bytes_hash(path);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.fdb", static_cast<unsigned long long>(key));
    const std::string copy = winport::path_join(*dir, name);
    const std::optional<InstalledStamp> made = read_stamp(copy);
    if (!made || made->size != now.size || made->mtime_ns != now.mtime_ns) {
        ::unlink(copy.c_str());
        ::unlink(stamp_path(copy).c_str());
    }
    if (!make_user_copy(path, copy))
        return std::nullopt;
    return copy;
}

namespace {

// The installed file's bytes written to a new file beside path: created
// exclusively (mode 0600), every byte written, synced, closed and its size
// checked. The file's name; empty with the system's reason on failure, the
// part written removed.
std::string write_bytes_beside(const std::string& bytes, const std::string& path, std::string& reason)
{
    std::string part = path + ".XXXXXX";
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::string();
    }
    ::fchmod(fd, 0600);
    int failed = 0;
    for (size_t off = 0; off < bytes.size() && !failed;) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n > 0)
            off += static_cast<size_t>(n);
        else if (n == 0)
            failed = ENOSPC;
        else if (errno != EINTR)
            failed = errno;
    }
    if (!failed && ::fsync(fd) != 0)
        failed = errno;
    struct stat st {};
    if (!failed && (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != bytes.size()))
        failed = EIO;
    if (::close(fd) != 0 && !failed)
        failed = errno;
    if (failed) {
        ::unlink(part.c_str());
        reason = std::strerror(failed);
        return std::string();
    }
    return part;
}

std::string write_beside(const std::string& template_path, const std::string& path, std::string& reason)
{
    const std::optional<std::string> bytes = winport::read_file_bytes(template_path);
    if (!bytes) {
        reason = std::strerror(errno);
        return std::string();
    }
    return write_bytes_beside(*bytes, path, reason);
}

// Makes the name's folder durable in its new entry.
void sync_folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A whole copy of the installed file at path, written beside it and renamed
// over what is there.
bool replace_with_copy(const std::string& template_path, const std::string& path, std::string& reason)
{
    const std::string part = write_beside(template_path, path, reason);
    if (part.empty())
        return false;
    if (::rename(part.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        ::unlink(part.c_str());
        return false;
    }
    sync_folder_of(path);
    return true;
}

// The installed catalogue as it was when the user's copy was made from it:
// what the user did is what differs from it.
std::string base_path(const std::string& copy) { return copy + ".base"; }
std::string guard_path(const std::string& copy) { return copy + ".lock"; }

} // namespace

bool make_user_copy(const std::string& template_path, const std::string& path, std::string* failure)
{
    std::string reason;
    auto fail = [&](std::string why) {
        if (failure)
            *failure = std::move(why);
        return false;
    };
    if (winport::file_exists(path))
        return true;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !winport::make_dirs(path.substr(0, slash)))
        return fail(std::strerror(errno));
    // Written under the copy's lock, so that the next start's clearing of
    // what a killed process left beside the copy never takes this part.
    const GuardLock lock(guard_path(path), ConnectionParams{}.guard_wait_ms);
    if (winport::file_exists(path))
        return true;
    const std::string part = write_beside(template_path, path, reason);
    if (part.empty())
        return fail(reason);
    // link() never replaces a file another process put there meanwhile: a
    // process that has the first copy open goes on writing to the file
    // every later one opens.
    const bool mine = ::link(part.c_str(), path.c_str()) == 0;
    const int e = errno;
    ::unlink(part.c_str());
    if (!mine && e != EEXIST)
        return fail(std::strerror(e));
    if (mine) {
        sync_folder_of(path);
        stamp_copy(template_path, path);
    }
    return winport::file_exists(path) || fail(std::strerror(ENOENT));
}

namespace {

// A second name for path, "<name>-YYYY-MM-DD-HHMMSS<extension>" beside it
// (a further "-2", "-3", ... when taken); empty when none could be made.
std::string link_aside(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = has_ext ? path.substr(0, dot) : path;
    const std::string ext = has_ext ? path.substr(dot) : std::string();
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "-%Y-%m-%d-%H%M%S", &local);
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = stem + date + (n > 1 ? "-" + std::to_string(n) : std::string()) + ext;
        // link() never replaces a file that is there already.
        if (::link(path.c_str(), aside.c_str()) == 0)
            return aside;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

} // namespace

namespace {

// path under its second name alone; that name, or empty when none could be
// made (path is then left as it is).
std::string keep_file_aside(const std::string& path)
{
    const std::string aside = link_aside(path);
    if (!aside.empty())
        ::unlink(path.c_str());
    return aside;
}

} // namespace

std::string keep_aside(const std::string& path)
{
    const std::string aside = link_aside(path);
    if (!aside.empty()) {
        ::unlink(path.c_str());
        ::unlink(stamp_path(path).c_str());
        ::unlink(base_path(path).c_str());
    }
    return aside;
}

namespace {

// Every connection to a user's copy holds "<copy>.lock" exclusively (the
// connection's guard file) for one statement sequence; moving or replacing
// the copy takes the same lock, waiting as long as a connection waits, so
// that no connection ever writes to a file that has left its name. Not
// taken while a connection of this process has the copy open.
class CopyLock {
public:
    explicit CopyLock(const std::string& copy) : lock_(guard_path(copy), ConnectionParams{}.guard_wait_ms) {}
    bool held() const { return lock_.held(); }

private:
    GuardLock lock_;
};

ConnectionParams file_params(const std::string& path, const std::string& password)
{
    CatalogueSettings s;
    s.path = path;
    s.password = password;
    return connection_params(s);
}

std::optional<std::string> version_of(const std::string& path, const std::string& password)
{
    try {
        return catalogue_version(file_params(path, password));
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

} // namespace

namespace {

// What a renewal leaves beside the copy until it is told: "<copy>.renewed"
// names the former copy's second name, the new catalogue's part written to
// become the base, and the text told. Written before the new copy takes the
// copy's name, so that a renewal killed after that step is still told (and
// its base put in place) by the next start.
std::string renewal_record_path(const std::string& copy) { return copy + ".renewed"; }

struct RenewalRecord {
    std::string aside, base_part, detail;
};

bool write_renewal_record(const std::string& copy, const RenewalRecord& r)
{
    std::string reason;
    const std::string part =
        write_bytes_beside(r.aside + "\n" + r.base_part + "\n" + r.detail, renewal_record_path(copy), reason);
    if (part.empty())
        return false;
    if (::rename(part.c_str(), renewal_record_path(copy).c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

std::optional<RenewalRecord> read_renewal_record(const std::string& copy)
{
    const std::optional<std::string> text = winport::read_file_bytes(renewal_record_path(copy));
    if (!text)
        return std::nullopt;
    const std::size_t first = text->find('\n');
    const std::size_t second = first == std::string::npos ? first : text->find('\n', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    return RenewalRecord{text->substr(0, first), text->substr(first + 1, second - first - 1), text->substr(second + 1)};
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// "<name>.XXXXXX" as mkstemp makes it.
bool is_part_of(const std::string& file, const std::string& name)
{
    if (file.size() != name.size() + 7 || file.compare(0, name.size(), name) != 0 || file[name.size()] != '.')
        return false;
    for (size_t i = name.size() + 1; i < file.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(file[i])))
            return false;
    return true;
}

// The parts a process killed while it wrote beside the copy left there,
// and a second name it gave the copy itself to keep it under ("parts-<date>
// .fdb" still naming the file in use).
std::vector<std::string> leftover_parts(const std::string& copy)
{
    const std::size_t slash = copy.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : copy.substr(0, slash);
    const std::string name = slash == std::string::npos ? copy : copy.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot) + "-", ext = dot == std::string::npos ? "" : name.substr(dot);
    std::vector<std::string> parts;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string file = e.path().filename().string(), path = winport::path_join(dir, file);
        bool part = false;
        for (const char* suffix : {"", ".base", ".installed", ".renewed"})
            part = part || is_part_of(file, name + suffix);
        const bool second_name = file.size() > stem.size() + ext.size() && file.compare(0, stem.size(), stem) == 0 &&
                                 file.compare(file.size() - ext.size(), ext.size(), ext) == 0 && same_file(path, copy);
        if (part || second_name)
            parts.push_back(path);
    }
    return parts;
}

std::string base_not_kept_line(const std::string& base, const std::string& reason)
{
    return filled_text(translated("Nie udało się zachować nowego katalogu obok Twojej kopii (%1: %2). Przy następnej "
                                  "aktualizacji zostaną przeniesione tylko wiersze oznaczone jako Twoje."),
                       {base, reason});
}

} // namespace

std::optional<CatalogueNotice> finish_killed_renewal(const std::string& path)
{
    const std::vector<std::string> parts = leftover_parts(path);
    if (parts.empty() && !winport::file_exists(renewal_record_path(path)))
        return std::nullopt;
    const CopyLock lock(path);
    if (!lock.held())
        return std::nullopt;  // in use: finished by a later dialog
    std::optional<CatalogueNotice> told;
    if (const std::optional<RenewalRecord> r = read_renewal_record(path)) {
        // Killed before the new copy took the copy's name, nothing was done
        // (the copy's second name goes with the parts below); after it, the
        // renewal is finished.
        if (!same_file(r->aside, path) && winport::file_exists(r->aside)) {
            // Its base: in place already, still to be put there, or never
            // written (the old one is of another version).
            if (r->base_part.empty())
                ::unlink(base_path(path).c_str());
            else if (winport::file_exists(r->base_part) &&
                     ::rename(r->base_part.c_str(), base_path(path).c_str()) != 0)
                ::unlink(base_path(path).c_str());
            told = CatalogueNotice{CatalogueNotice::Kind::copy_outdated, copy_outdated_message(), r->aside, r->detail};
        }
    }
    for (const std::string& part : leftover_parts(path))
        ::unlink(part.c_str());
    if (!told)
        ::unlink(renewal_record_path(path).c_str());
    sync_folder_of(path);
    return told;
}

void renewal_told(const std::string& path) { ::unlink(renewal_record_path(path).c_str()); }

std::optional<CatalogueNotice> renew_user_copy(const std::string& template_path, const std::string& path,
                                               const std::string& password)
{
    InstalledStamp now;
    if (!stat_stamp(template_path, now) || !winport::file_exists(path))
        return std::nullopt;
    std::optional<InstalledStamp> made = read_stamp(path);
    auto same_stamp = [&now](const std::optional<InstalledStamp>& m) {
        return m && now.size == m->size && now.mtime_ns == m->mtime_ns;
    };
    if (same_stamp(made))
        return std::nullopt;
    std::string reason;
    const CopyLock lock(path);
    if (!lock.held())
        return std::nullopt;  // in use: renewed by a later dialog
    made = read_stamp(path);
    if (!made) {
        // A copy made before copies kept a record: from the file installed now.
        stamp_copy(template_path, path);
        return std::nullopt;
    }
    if (same_stamp(made))
        return std::nullopt;  // renewed by another process meanwhile
    // The installed file was written again. Whether its content is another
    // is for the versions the catalogues hold to say, never the bytes: a
    // catalogue built again from the same files differs in a few of them.
    // The installed file is read once: the new copy and the base kept
    // beside it are the same bytes, whatever is installed meanwhile.
    const std::optional<std::string> installed_bytes = winport::read_file_bytes(template_path);
    if (!installed_bytes)
        return std::nullopt;
    const std::string fresh = write_bytes_beside(*installed_bytes, path, reason);
    if (fresh.empty())
        return std::nullopt;
    struct Removed {
        std::vector<std::string> paths;
        ~Removed()
        {
            for (const std::string& p : paths)
                if (!p.empty())
                    ::unlink(p.c_str());
        }
    } removed{{fresh}};
    const std::optional<std::string> installed = version_of(fresh, password);
    const std::optional<std::string> mine = version_of(path, password);
    now.hash = bytes_hash(*installed_bytes);
    if ((installed && mine) ? *installed == *mine : now.hash == made->hash) {
        write_stamp(now, path);
        return std::nullopt;
    }
    // The base tells the user's changes only when it is the catalogue the
    // copy was made from: of the copy's version.
    const std::string base = base_path(path);
    std::vector<std::string> notes;
    bool use_base = false;
    // A base that cannot be read is kept aside, told once (the next renewal
    // no longer finds it) and not used.
    auto set_base_aside = [&](const std::string& why) {
        const std::string aside = keep_file_aside(base);
        notes.push_back(filled_text(translated("Katalogu zachowanego obok Twojej kopii nie można odczytać (%1). "
                                               "Odłożono go pod nazwą %2; przeniesiono tylko wiersze oznaczone "
                                               "jako Twoje."),
                                    {why, aside.empty() ? base : aside}));
    };
    if (!winport::file_exists(base)) {
        notes.push_back(translated("Obok Twojej kopii nie było katalogu, z którego ją utworzono: przeniesiono tylko "
                                   "wiersze oznaczone jako Twoje."));
    } else {
        try {
            use_base = catalogue_version(file_params(base, password)) == mine;
            if (!use_base)
                notes.push_back(translated("Katalog zachowany obok Twojej kopii pochodzi z innej wersji niż ona: "
                                           "przeniesiono tylko wiersze oznaczone jako Twoje."));
        } catch (const DatabaseError& e) {
            set_base_aside(e.what());
        }
    }
    const ConnectionParams base_params = file_params(base, password);
    CarriedRows carried;
    try {
        try {
            carried = carry_user_rows(use_base ? &base_params : nullptr, file_params(path, password),
                                      file_params(fresh, password));
        } catch (const UnreadableBase& e) {
            set_base_aside(e.what());
            carried = carry_user_rows(nullptr, file_params(path, password), file_params(fresh, password));
        }
    } catch (const DatabaseError& e) {
        return CatalogueNotice{CatalogueNotice::Kind::copy_outdated, copy_not_renewed_message(), path, e.what()};
    }
    // The base of the new copy: the same bytes, beside it before it takes
    // the copy's name.
    const std::string base_part = write_bytes_beside(*installed_bytes, base, reason);
    removed.paths.push_back(base_part);
    if (base_part.empty())
        notes.push_back(base_not_kept_line(base, reason));
    std::string detail = carried.summary();
    for (const std::string& note : notes)
        detail += "\n\n" + note;
    // The old copy keeps a second name; the whole new one then takes the
    // copy's name in one step, so no process ever finds no copy there.
    const std::string aside = link_aside(path);
    if (aside.empty())
        return std::nullopt;
    write_renewal_record(path, RenewalRecord{aside, base_part, detail});
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(aside.c_str());
        renewal_told(path);
        return std::nullopt;
    }
    removed.paths[0].clear();
    // What the new copy was made from; without it (a disk too full) the
    // next renewal carries what the copy marks as the user's.
    if (base_part.empty() || ::rename(base_part.c_str(), base.c_str()) != 0)
        ::unlink(base.c_str());
    removed.paths[1].clear();
    sync_folder_of(path);
    write_stamp(now, path);
    return CatalogueNotice{CatalogueNotice::Kind::copy_outdated, copy_outdated_message(), aside, detail};
}

namespace {

// The installed file beside a copy made from it as it is now, when the copy
// does not keep one yet (it was just made, or made before copies kept it).
// A base that cannot be written is told, once in a process for one reason.
void keep_installed_beside(const std::string& template_path, const std::string& path,
                           const std::function<void(const CatalogueNotice&)>& tell)
{
    InstalledStamp now;
    const std::optional<InstalledStamp> made = read_stamp(path);
    if (winport::file_exists(base_path(path)) || !made || !stat_stamp(template_path, now) ||
        now.size != made->size || now.mtime_ns != made->mtime_ns)
        return;
    const CopyLock lock(path);
    std::string reason;
    if (!lock.held() || winport::file_exists(base_path(path)) ||
        replace_with_copy(template_path, base_path(path), reason))
        return;
    static std::set<std::string> told;
    if (told.insert(base_path(path) + "\n" + reason).second)
        tell(CatalogueNotice{CatalogueNotice::Kind::base_not_kept, base_not_kept_message(), base_path(path),
                             reason});
}

} // namespace

ConnectionParams connection_params(const CatalogueSettings& settings)
{
    ConnectionParams p;
    p.path = settings.path;
    p.server = settings.server;
    p.user = catalogue_user;
    p.password = settings.password;
    p.charset = "WIN1250";
    p.dialect = 1;
    p.answer_timeout_s = settings.answer_timeout_s;
    if (!settings.template_path.empty()) {
        p.guard_file = guard_path(settings.path);
        p.guard_wait_ms = settings.guard_wait_ms;
    }
    return p;
}

std::string open_failure_message()
{
    return winport::utf8_to_cp1250("Nie można otworzyć bazy danych");
}

std::string no_answer_detail(int seconds)
{
    return "Serwer katalogu nie odpowiedział w ciągu " + std::to_string(seconds) + " s.";
}

std::string copy_damaged_message()
{
    return winport::utf8_to_cp1250("Twoja kopia katalogu jest uszkodzona. Zachowano ją pod nazwą podaną niżej "
                                   "i utworzono nową kopię z zainstalowanego katalogu.");
}

std::string read_only_message()
{
    return winport::utf8_to_cp1250("Katalog jest tylko do odczytu: zmian nie można w nim zapisać.");
}

std::string copy_outdated_message()
{
    return winport::utf8_to_cp1250("Zainstalowano nowszy katalog. Utworzono z niego nową kopię i przeniesiono do "
                                   "niej Twoje dane (wykaz poniżej); dotychczasową kopię zachowano pod nazwą "
                                   "podaną niżej.");
}

std::string copy_not_renewed_message()
{
    return winport::utf8_to_cp1250("Zainstalowano nowszy katalog, ale nie udało się przenieść do niego Twoich "
                                   "danych. Nadal używana jest dotychczasowa kopia, podana niżej.");
}

std::string base_not_kept_message()
{
    return winport::utf8_to_cp1250("Nie udało się zachować obok Twojej kopii katalogu, z którego ją utworzono. "
                                   "Gdy zostanie zainstalowany nowszy katalog, przeniesione zostaną tylko wiersze "
                                   "oznaczone jako Twoje.");
}

std::string copy_failed_detail() { return "Nie można zapisać kopii katalogu w tym folderze: "; }

namespace {

// A folder opens for reading on Linux but not as a file on Windows, so
// only a regular file counts. Otherwise the system's reason.
std::optional<std::string> unreadable_file(const std::string& path)
{
    if (path.empty())
        return std::string(std::strerror(ENOENT));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string(std::strerror(errno));
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok)
        return std::string(std::strerror(EISDIR));
    return std::nullopt;
}

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

namespace {

// A read-only catalogue (the database itself, or a file read through a
// copy) is read in read-only transactions; a writer is told.
void read_only_when_the_database_is(Database& db, const CatalogueSettings& settings, CatalogueUse use,
                                    const OpenFailureNotice& notice, bool snapshot)
{
    if (!snapshot && !db.read_only_database())
        return;
    if (db.transaction_kind() == TransactionKind::read_write)
        db.set_transaction_kind(TransactionKind::read_only);
    if (use == CatalogueUse::write && notice)
        notice(CatalogueNotice{CatalogueNotice::Kind::read_only, read_only_message(), settings.path, ""});
}

} // namespace

bool open_catalogue_database(Database& db, const CatalogueSettings& settings,
                             const OpenFailureNotice& notice, CatalogueUse use)
{
    auto tell = [&notice](CatalogueNotice::Kind kind, std::string message, std::string file,
                          std::string detail) {
        if (notice)
            notice(CatalogueNotice{kind, std::move(message), std::move(file), std::move(detail)});
    };
    const bool own_copy = !settings.template_path.empty();
    // No two processes are ever attached to the user's copy at once, so its
    // locks need not be shared: a host killed while it held one of the
    // engine's mutexes leaves it in a folder no later host uses.
    if (!settings.lock_dir.empty())
        use_engine_lock_folder(settings.lock_dir, own_copy);
    // Without a folder of the user's own the engine would keep the copy's
    // locks in the machine's shared folder, which another user may hold.
    const char* named_locks = std::getenv("FIREBIRD_LOCK");
    if (own_copy && settings.lock_dir.empty() && !settings.lock_dir_fault.empty() && !(named_locks && *named_locks)) {
        db.set_params(ConnectionParams{});
        tell(CatalogueNotice::Kind::cannot_open, open_failure_message(), settings.path,
             no_private_folder_detail(settings.lock_dir_fault));
        return false;
    }
    if (own_copy) {
        db.set_params(ConnectionParams{});  // its own connection would keep the copy in use
        // A renewal killed on its way is finished (and told) or undone first.
        for (const std::optional<CatalogueNotice>& renewed :
             {finish_killed_renewal(settings.path),
              renew_user_copy(settings.template_path, settings.path, settings.password)}) {
            if (renewed) {
                tell(renewed->kind, renewed->message, renewed->file, renewed->detail);
                renewal_told(settings.path);
            }
        }
        std::string reason;
        if (!make_user_copy(settings.template_path, settings.path, &reason)) {
            const std::size_t slash = settings.path.rfind('/');
            tell(CatalogueNotice::Kind::cannot_open, open_failure_message(),
                 slash == std::string::npos ? settings.path : settings.path.substr(0, slash),
                 copy_failed_detail() + reason);
            return false;
        }
        keep_installed_beside(settings.template_path, settings.path, [&](const CatalogueNotice& n) {
            tell(n.kind, n.message, n.file, n.detail);
        });
    }
    std::optional<std::string> failure;
    if (!settings.server)
        failure = unreadable_file(settings.path);
    // The engine attaches no file that this user cannot write (unless the
    // database itself is read-only), so such a file is read through a copy
    // of the user's own, made again whenever the file changes.
    CatalogueSettings opened = settings;
    bool snapshot = false;
    if (!failure && !settings.server && !own_copy && ::access(settings.path.c_str(), W_OK) != 0) {
        if (const std::optional<std::string> copy = read_only_snapshot(settings.path)) {
            opened.path = *copy;
            snapshot = true;
            use_engine_lock_folder(user_lock_dir());
        }
    }
    // A file, never a server: the engine itself reads a ":" as a server's
    // name, which is said so rather than as its "unavailable database".
    if (!failure && !settings.server && opened.path.find(':') != std::string::npos)
        failure = colon_path_detail(opened.path);
    auto attach = [&](const CatalogueSettings& where) {
        db.set_params(connection_params(where));
        db.connect();
        read_only_when_the_database_is(db, settings, use, notice, snapshot);
        // The user's copy is attached for one statement sequence at a time,
        // so the dialog holds it only while it reads or writes.
        if (own_copy)
            db.disconnect();
    };
    if (!failure) {
        try {
            attach(opened);
            return true;
        } catch (const DatabaseError& refused) {
            // The engine names a silent server a refusing one.
            failure = refused.no_answer() ? no_answer_detail(settings.answer_timeout_s) : refused.what();
            std::string aside;
            if (own_copy && refused.file_refused()) {
                db.set_params(ConnectionParams{});
                // A copy another host has open is read there: not ours to
                // put aside.
                const CopyLock lock(settings.path);
                if (lock.held())
                    aside = keep_aside(settings.path);
            }
            if (!aside.empty() && make_user_copy(settings.template_path, settings.path)) {
                tell(CatalogueNotice::Kind::copy_damaged, copy_damaged_message(), aside, refused.what());
                try {
                    attach(settings);
                    return true;
                } catch (const DatabaseError& again) {
                    failure = again.what();
                }
            }
        }
    }
    db.set_params(ConnectionParams{});
    tell(CatalogueNotice::Kind::cannot_open, open_failure_message(), settings.path, *failure);
    return false;
}

std::string notes_key(std::string_view type_code)
{
    std::string key(type_code);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::vector<StandardNote> get_ntk_from_db(const CatalogueSettings& settings,
                                          std::string_view type_code,
                                          const OpenFailureNotice& notice)
{
    Database db;
    db.set_end_action(EndAction::rollback);  // a reader never commits
    if (!open_catalogue_database(db, settings, notice, CatalogueUse::read))
        return {};
    Statement q(db, "SELECT note FROM param_dod WHERE typ_sds=:typsds");
    q.param("typsds").set_text(notes_key(type_code));
    q.execute();
    std::vector<StandardNote> notes;
    const auto note = q.find_field("note");
    if (!note) {
        q.close();
        return notes;
    }
    while (q.fetch()) {
        StandardNote n;
        n.kind = static_cast<int>(notes.size()) + 1;
        n.name = trimmed(q.as_text(*note));
        notes.push_back(std::move(n));
    }
    q.close();
    db.disconnect();
    return notes;
}

std::int32_t insert_profile(Database& db, const ProfileRow& row)
{
    const std::int64_t number = db.generator("GEN_AAA", 1);
    Statement ins(db,
                  "INSERT INTO PROFILES (ID, ID2, WERSJA, OWN, KOD, OPIS, JEDNOSTKA, CENA, WARTOSC) "
                  "VALUES (:NUMBER, :NUMBER, 1, 1, :KOD, :OPIS, :JEDNOSTKA, :CENA, :WARTOSC)");
    ins.param("NUMBER").set_int(number);
    ins.param("KOD").set_text(row.code);
    ins.param("OPIS").set_text(row.description);
    ins.param("JEDNOSTKA").set_text(row.unit);
    ins.param("CENA").set_double(row.price);
    ins.param("WARTOSC").set_double(row.quantity);
    ins.execute();
    return static_cast<std::int32_t>(number);
}

std::optional<std::string> read_profile_picture(Database& db, std::int32_t id)
{
    Statement q(db, "SELECT OBRAZ FROM PROFILES WHERE ID=:ID");
    q.param("ID").set_int(id);
    q.execute();
    std::optional<std::string> picture;
    if (q.fetch() && !q.is_null(size_t{0}))
        picture = q.as_bytes(size_t{0});
    q.close();
    return picture;
}

bool write_profile_picture(Database& db, std::int32_t id, std::string_view bytes)
{
    Statement u(db, "UPDATE PROFILES SET OBRAZ=:OBRAZ WHERE ID=:ID");
    u.param("OBRAZ").set_bytes(bytes);
    u.param("ID").set_int(id);
    u.execute();
    return u.rows_affected() > 0;
}

} // namespace kancatalog
