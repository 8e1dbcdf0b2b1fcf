/*
 * Runs the whole update: takes a per-user lock, fetches the version file and its detached
 * signature, checks the signature before reading anything, and compares the signed version with
 * the installed one from the registry. When the offer is newer, it downloads the named setup into
 * a fresh private folder, opens it without following links, makes it read-only, checks its size
 * and SHA-256 against the signed file, and executes those same bytes through the descriptor.
 * Around that it asks the user, asks the running host to close and waits, and restarts the host
 * once the setup has ended. PrivateFolder, UserLock and FileDescriptor tie cleanup to scope, so
 * each early return before keep() removes the download and releases the lock.
 */
#include "update.h"

#include "form.h"
#include "http_client.h"
#include "inifile.h"
#include "signature.h"

#include "kanforms/kanforms.h"
#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/numbers.h"
#include "winport/private_dir.h"
#include "winport/paths.h"
#include "winport/process.h"
#include "winport/registry.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kanupdate {

const char* const kUpdateCaption = "Kantemor update";
const char* const kVersionFilePath = "/downloads/wersja/kant_v1.ini";
const char* const kVersionFileName = "kantini.ini";
const char* const kSetupPattern = "kantemor1*setup*";
const char* const kSettingsFileName = "update.ini";
const char* const kDefaultServer = "http://www.velistra.pl";
// The project's signing key; its private half never leaves the release
// machine.
const char* const kDefaultPublicKey = "MCowBQYDK2VwAyEAQH/mokmkfbsw0fuOX6d16tFfqkrylauVSkyHyvPKIPM=";

bool g_acadHost = false;
std::string g_acadProgram = "kanhost";

namespace {

const char* const kInstallationKey = "SOFTWARE\\VELISTRA\\Kantemor";
const char* const kSettingsSection = "update";
constexpr std::size_t kSetupAddressLimit = 1024;
// Caps on the two small fetches: the version file may be at most 64 KiB and its signature 4096
// bytes, and each fetch gets kSmallFileTimeoutS seconds.
constexpr std::size_t kVersionFileLimit = 64 * 1024;
constexpr std::size_t kSignatureLimit = 4096;
constexpr long kSmallFileTimeoutS = 60;
// The folder of the user's own that holds the lock, and the version file
// when the updater's folder is not the user's to write.
const char* const kOwnFolderName = "update";
// A version file that gives no size: no setup is larger than this.
constexpr long long kLargestSetup = 512LL * 1024 * 1024;

const char* const kDownloadQuestion = "Na serwerze dostępna jest aktualizacja.\nCzy chcesz ją teraz pobrać?";
const char* const kInstallQuestion = "Czy zainstalować aktualizację?";
const char* const kSetupLiesIn = "Program instalacyjny znajduje się w katalogu ";
const char* const kCloseHostNotice = "Przed rozpoczęciem aktualizacji należy zamknąć aplikację!";
// Appended where the downloaded setup is removed along with its PrivateFolder; kStoppedTail is
// used where nothing was downloaded, or nothing is left to remove.
const char* const kRefusedTail = "\nAktualizacja została przerwana, a pobrany plik usunięty.";
const char* const kStoppedTail = "\nAktualizacja została przerwana.";

// Returns the button the user pressed, for comparison with kanforms::mrYes; the texts here are
// UTF-8 and are converted to CP1250 before display.
int ask(const std::string& utf8_text)
{
    return kanforms::message_box(nullptr, winport::utf8_to_cp1250(utf8_text), kUpdateCaption,
                                 kanforms::MsgButtons::yes_no, kanforms::MsgIcon::information);
}

void tell(const std::string& utf8_text, kanforms::MsgIcon icon = kanforms::MsgIcon::information)
{
    kanforms::message_box(nullptr, winport::utf8_to_cp1250(utf8_text), kUpdateCaption, kanforms::MsgButtons::ok,
                          icon);
}

// Failures the user need not act on go only to standard error.
void note(const std::string& why) { std::cerr << "update: " << why << "\n"; }

std::string without_trailing_slashes(std::string s)
{
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

UpdateSettings read_settings(const std::string& folder)
{
    UpdateSettings s;
    // "/opt/kan" becomes "/opt/kan/", so the file names appended later land inside the folder; an
    // empty folder stays empty, and the files are then looked up relative to the working
    // directory.
    s.folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    winport::IniFile ini(s.folder + kSettingsFileName);
    std::string server = without_trailing_slashes(ini.read_string(kSettingsSection, "server", ""));
    if (!server.empty())
        s.server = server;
    std::string key = ini.read_string(kSettingsSection, "public_key", "");
    if (!key.empty())
        s.public_key = key;
    std::string host = ini.read_string(kSettingsSection, "host_program", "");
    if (!host.empty())
        s.host_program = host;
    std::string lock = ini.read_string(kSettingsSection, "lock_file", "");
    if (!lock.empty())
        s.lock_file = lock;
    return s;
}

std::string UpdateSettings::default_lock_file(std::string* refusal)
{
    // Where only this user can write: another user's file can neither hold
    // the lock nor stand in its place. Without such a folder there is no
    // lock, and no update runs.
    auto own = winport::private_user_dir(kOwnFolderName, refusal);
    return own ? *own + "/update.lock" : std::string();
}

std::optional<long long> version_number(int major, int minor, int third)
{
    for (int part : {major, minor, third})
        if (part < 0 || part > 999)
            return std::nullopt;
    // For example 1.2.3 gives 1002003; since each part is capped at 999, no part can carry into
    // the next one.
    return major * 1000000LL + minor * 1000LL + third;
}

bool parse_version(std::string_view text, int& major, int& minor, int& third)
{
    // For "12.3.45" last is 4 and before is 2, which gives 12, 3 and 45. Text that starts with the
    // dot it splits at (".3.45") or has a single dot is refused, and the outputs are left
    // untouched.
    auto last = text.rfind('.');
    if (last == std::string_view::npos || last == 0)
        return false;
    auto before = text.rfind('.', last - 1);
    if (before == std::string_view::npos || before == 0)
        return false;
    major = winport::parse_leading_int(text.substr(0, before));
    minor = winport::parse_leading_int(text.substr(before + 1, last - before - 1));
    third = winport::parse_leading_int(text.substr(last + 1));
    return true;
}

bool ReadInstalledVersion(int& major, int& minor, int& third)
{
    auto text = winport::registry_read_string(winport::RegistryHive::local_machine, kInstallationKey, "v_info");
    return text && parse_version(*text, major, minor, third);
}

namespace {

// Only these errors mean the updater's folder is not the user's to write; any other error (such as
// a full disk) stops without trying the user's folder.
bool cannot_write_there(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Keeps the checked version file beside the updater, or, where the user
// cannot write there (a system install), in the user's own folder; the
// path it was kept at, or nothing, with the path tried last and errno.
std::optional<std::string> keep_version_file(const std::string& folder, const std::string& body,
                                             std::string& tried, int& error)
{
    tried = folder + kVersionFileName;
    if (winport::write_file_in_folder(tried, body))
        return tried;
    error = errno;
    if (!cannot_write_there(error))
        return std::nullopt;
    auto own = winport::private_user_dir(kOwnFolderName);
    // When no user folder can be had, tried and error still describe the first attempt beside the
    // updater.
    if (!own)
        return std::nullopt;
    tried = *own + "/" + kVersionFileName;
    if (!winport::write_file_in_folder(tried, body)) {
        error = errno;
        return std::nullopt;
    }
    return tried;
}

// Reads the signed version file kept at path.
void read_version_file(const std::string& path, ServerVersion& v)
{
    // Every return after a successful GetInstance passes through Release, and so does an
    // exception, so FreeInstance is always paired with it.
    TMyIniFile* ini = TMyIniFile::GetInstance(path, false);
    if (!ini)
        return;
    struct Release {
        ~Release() { TMyIniFile::FreeInstance(); }
    } release;
    // The key reads below take only a key name, so the section is set first; keys that are missing
    // leave the defaults of ServerVersion.
    ini->_section = "kantemor";
    if (ini->key_exists(ini->_section, "wersja"))
        v.wersja = TMyIniFile::ReadInteger("wersja");
    if (ini->key_exists(ini->_section, "subwersja"))
        v.subwersja = TMyIniFile::ReadInteger("subwersja");
    if (ini->key_exists(ini->_section, "pomoc"))
        v.pomoc = TMyIniFile::ReadInteger("pomoc");
    if (ini->key_exists(ini->_section, "setup"))
        TMyIniFile::ReadString("setup", v.setup);
    std::string text;
    if (ini->key_exists(ini->_section, "sha256")) {
        TMyIniFile::ReadString("sha256", text);
        // A value that is not 64 hex digits becomes empty, and RunUpdate then refuses to download.
        v.sha256 = sha256_from_hex(text).value_or(std::string());
    }
    if (ini->key_exists(ini->_section, "rozmiar")) {
        TMyIniFile::ReadString("rozmiar", text);
        auto size = winport::parse_number(std::string_view(text));
        // "1048576" is accepted; "12.5", "-1" and anything above kLargestSetup are refused, which
        // leaves rozmiar at -1.
        if (size && *size >= 0 && *size <= static_cast<double>(kLargestSetup) && *size == static_cast<long long>(*size))
            v.rozmiar = static_cast<long long>(*size);
    }
}

} // namespace

VersionFile FetchServerVersion(const std::string& address, const std::string& folder, const std::string& public_key,
                               ServerVersion& version, std::string* kept_path, int* kept_error)
{
    // Reset first, so that every return other than `read`, including the catch paths, leaves the
    // defaults.
    version = ServerVersion();
    const std::string path = folder + kVersionFileName;
    try {
        std::string body, signature;
        HttpReply reply = http_get(address, body, kVersionFileLimit, kSmallFileTimeoutS);
        // A failed fetch must not leave last run's file to be read.
        if (!reply.received || reply.status < 200 || reply.status >= 300) {
            // Only the copy beside the updater is removed; a copy kept earlier in the user's own
            // folder stays.
            std::remove(path.c_str());
            return VersionFile::unavailable;
        }
        // The key is decoded only after the body has arrived, so a broken key is reported only
        // when the server can be reached.
        auto key = decode_public_key(public_key);
        if (!key)
            return VersionFile::no_key;
        reply = http_get(address + ".sig", signature, kSignatureLimit, kSmallFileTimeoutS);
        if (!reply.received || reply.status < 200 || reply.status >= 300)
            return VersionFile::no_signature;
        auto decoded = decode_signature(signature);
        // Nothing of the file is read before its signature holds.
        if (!decoded || !signature_valid(body, *decoded, *key))
            return VersionFile::bad_signature;
        std::string tried;
        int error = 0;
        auto kept = keep_version_file(folder, body, tried, error);
        if (!kept) {
            if (kept_path)
                *kept_path = tried;
            if (kept_error)
                *kept_error = error;
            return VersionFile::not_kept;
        }
        read_version_file(*kept, version);
    } catch (const kanforms::Error&) {
        version = ServerVersion();
        return VersionFile::unavailable;
    } catch (const std::bad_alloc&) {
        version = ServerVersion();
        return VersionFile::unavailable;
    }
    return VersionFile::read;
}

bool host_is_acad(const std::vector<std::string>& args)
{
    // {"acad"} or {"ACAD"} selects the alternative host; {"acad", "x"} or no arguments do not.
    return args.size() == 1 && winport::cp1250_upper(args[0]) == "ACAD";
}

// The pointer refers to g_acadProgram's buffer and stays valid only until g_acadProgram is
// assigned again.
const char* host_exe_name() { return g_acadHost ? g_acadProgram.c_str() : "icad.exe"; }

std::optional<std::string> setup_file_name(std::string_view setup_address)
{
    if (setup_address.size() >= kSetupAddressLimit)
        return std::nullopt;
    auto slash = setup_address.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string name(setup_address.substr(slash + 1));
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

bool setup_name_acceptable(std::string_view name)
{
    // Separators and control characters are refused before the pattern check. FNM_CASEFOLD makes
    // "KANTEMOR1_SETUP.EXE" match, and "kantemor1-v2-setup.exe" matches as well.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return fnmatch(kSetupPattern, std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

int FindRunningHost()
{
    auto found = winport::find_processes(host_exe_name(), true);
    // When several processes match, the first one found is taken.
    return found.empty() ? 0 : found.front();
}

int FindIntelliCadWindow()
{
    // The name is fixed: this always looks for "icad.exe", whichever host was selected.
    auto found = winport::find_processes("icad.exe", true);
    return found.empty() ? 0 : found.front();
}

void post_close_request(int window_owner)
{
    // Ids of 0 or below are skipped because kill would then signal a whole process group.
    if (window_owner > 0)
        kill(window_owner, SIGTERM);
}

int StartProcess(const std::string& path)
{
    // Detached: a restarted host outlives the updater, and a setup may
    // replace the updater itself.
    int pid = winport::start_detached(path);
    if (!pid)
        ShowLastError();
    return pid;
}

bool GetHostExePath(std::string& path)
{
    // The folder must exist in the registry; the program's file is not required to, and the ".exe"
    // name is used when neither form is found.
    auto folder = winport::registry_read_string(winport::RegistryHive::local_machine, kInstallationKey, "app_path");
    if (!folder)
        return false;
    std::string p = *folder;
    if (p.empty() || p.back() != '/')
        p += '/';
    std::string exe = host_exe_name();
    // A Linux host may be installed without the ".exe".
    bool with_suffix = exe.size() > 4 && winport::cp1250_upper(exe.substr(exe.size() - 4)) == ".EXE";
    std::string bare = with_suffix ? exe.substr(0, exe.size() - 4) : exe;
    path = !winport::file_exists(p + exe) && winport::file_exists(p + bare) ? p + bare : p + exe;
    return true;
}

int ShowLastError()
{
    kanforms::message_box(nullptr, winport::utf8_to_cp1250(winport::last_error_text()), "Kantemor update error",
                          kanforms::MsgButtons::ok, kanforms::MsgIcon::information);
    // Returns 0 so that callers can pass it on as their own failure value.
    return 0;
}

int StartVerifiedProcess(int fd, const std::string& argv0)
{
    // The child says through this pipe why the program did not start; the
    // pipe closes unread when it did.
    int report[2];
    // Close-on-exec on both ends: a successful fexecve closes the child's write end, and the
    // parent's read then sees end of file.
    if (pipe2(report, O_CLOEXEC) != 0) {
        winport::set_last_error(errno);
        return 0;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        winport::set_last_error(e);
        return 0;
    }
    if (pid == 0) {
        // A script's interpreter reads the program through the descriptor.
        fcntl(fd, F_SETFD, 0);
        char* const argv[] = {const_cast<char*>(argv0.c_str()), nullptr};
        fexecve(fd, argv, environ);
        int e = errno;
        if (write(report[1], &e, sizeof e) < 0) {}
        // _exit skips the exit handlers and stream flushing inherited from the parent.
        _exit(127);
    }
    // The parent must close its own write end, otherwise read would never see end of file after a
    // successful exec.
    close(report[1]);
    int e = 0;
    ssize_t n;
    do
        n = read(report[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    // A full errno value means the exec failed: the child is reaped and the error is recorded. End
    // of file means the setup is running.
    if (n == static_cast<ssize_t>(sizeof e)) {
        winport::wait_process(pid, -1);
        winport::set_last_error(e);
        return 0;
    }
    return pid;
}

bool setup_matches(int fd, const std::string& sha256)
{
    auto digest = sha256_of_file(fd);
    // An empty expected digest never matches, so a version file without a valid "sha256" can never
    // approve a setup.
    return digest && !sha256.empty() && *digest == sha256;
}

PrivateFolder::PrivateFolder(const std::string& parent)
{
    std::string templ = parent + "kantemor-update-XXXXXX";
    // mkdtemp replaces the XXXXXX and creates the folder; on failure path_ stays empty and made()
    // is false.
    if (mkdtemp(templ.data()))
        path_ = templ + "/";
}

PrivateFolder::~PrivateFolder()
{
    if (!made() || kept_)
        return;
    if (!file_.empty())
        std::remove((path_ + file_).c_str());
    // rmdir removes only an empty folder, so anything besides the named file keeps the folder in
    // place.
    rmdir(path_.c_str());
}

namespace {

// One updater per user: the lock is held while the procedure runs.
class UserLock {
public:
    enum class State { held, busy, unusable };

    explicit UserLock(const std::string& path)
    {
        // O_NOFOLLOW refuses a symbolic link at the path, and O_CREAT makes the file with mode
        // 0600 when it is missing.
        fd_ = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Captured right after open; it matters only when the lock ends up unusable.
        error_ = path.empty() ? ENOENT : errno;
        struct stat st;
        // The file must be a regular file owned by the real user; otherwise it counts as unusable,
        // reported as EPERM.
        if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())) {
            ::close(fd_);
            fd_ = -1;
            error_ = EPERM;
        }
        if (fd_ < 0)
            state_ = State::unusable;
        else
            state_ = flock(fd_, LOCK_EX | LOCK_NB) == 0 ? State::held : State::busy;
    }
    ~UserLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    State state() const { return state_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    State state_ = State::unusable;
};

// The user can make files in the folder.
bool folder_writable(const std::string& folder)
{
    // Writing and searching the folder are both needed to create entries in it; AT_EACCESS checks
    // with the effective ids.
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Bytes of the file at path; 0 when there is none.
long long size_of(const std::string& path)
{
    struct stat st;
    // lstat reports a symbolic link's own size rather than its target's.
    return lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the downloaded setup for checking and running; -1 when it is not a
// plain file of the expected size.
int open_downloaded(const std::string& path, long long expected_size)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // An expected_size of -1 (no "rozmiar" in the signed file) skips the size check.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    (expected_size >= 0 && st.st_size != expected_size))) {
        ::close(fd);
        return -1;
    }
    // Readable and runnable, no longer writable: the checked bytes stay.
    if (fd >= 0)
        fchmod(fd, 0500);
    return fd;
}

bool version_file_usable(VersionFile got, const std::string& kept_path, int kept_error)
{
    // The key and keep failures are shown as warnings; signature problems go only to standard
    // error; an unreachable server stays silent.
    switch (got) {
    case VersionFile::not_kept:
        tell("Nie można zapisać pliku wersji " + kept_path + ": " + std::strerror(kept_error) + kStoppedTail,
             kanforms::MsgIcon::warning);
        return false;
    case VersionFile::read:
        return true;
    case VersionFile::no_key:
        tell(std::string("Klucz do sprawdzania podpisu pliku wersji jest nieprawidłowy.") + kStoppedTail,
             kanforms::MsgIcon::warning);
        return false;
    case VersionFile::no_signature:
        note("the version file on the server has no signature; it is not read");
        return false;
    case VersionFile::bad_signature:
        note("the version file's signature is not valid; it is not read");
        return false;
    case VersionFile::unavailable:
        return false;
    }
    return false;
}

} // namespace

bool RunUpdate(const UpdateSettings& settings, const std::vector<std::string>& args)
{
    std::string no_folder;
    const std::string lock_file =
        settings.lock_file.empty() ? UpdateSettings::default_lock_file(&no_folder) : settings.lock_file;
    if (lock_file.empty()) {
        note("no folder of this user's own for the lock (" + no_folder + "); no update runs");
        return false;
    }
    UserLock lock(lock_file);
    if (lock.state() == UserLock::State::busy) {
        note("another update runs for this user");
        return false;
    }
    if (lock.state() == UserLock::State::unusable) {
        note("the lock " + lock_file + " cannot be used (" + std::strerror(lock.error()) + "); no update runs");
        return false;
    }
    int major = 0, minor = 0, third = 0;
    const bool installed = ReadInstalledVersion(major, minor, third);
    ServerVersion server;
    std::string kept_path;
    int kept_error = 0;
    const VersionFile fetched = FetchServerVersion(settings.server + kVersionFilePath, settings.folder,
                                                   settings.public_key, server, &kept_path, &kept_error);
    if (!version_file_usable(fetched, kept_path, kept_error))
        return false;
    // A version file without a "setup" entry stops without any message.
    if (server.setup.empty())
        return false;
    // Set before any host lookup, because host_exe_name depends on both values.
    g_acadHost = host_is_acad(args);
    g_acadProgram = settings.host_program;
    // Without a readable installed version there is nothing to compare; a
    // signed but older version file (a replay) offers nothing either, and
    // a version with a part outside 0-999 is no version.
    const std::optional<long long> have = version_number(major, minor, third);
    const std::optional<long long> offered = version_number(server.wersja, server.subwersja, server.pomoc);
    if (!offered)
        note("the version file's version " + std::to_string(server.wersja) + "." + std::to_string(server.subwersja) +
             "." + std::to_string(server.pomoc) + " has a part outside 0-999; it is not offered");
    // For example, installed 1.2.3 (1002003) against offered 1.2.3 offers nothing, while 1.2.4
    // (1002004) goes on.
    if (!installed || !have || !offered || *have >= *offered)
        return false;
    auto name = setup_file_name(server.setup);
    if (!name || !setup_name_acceptable(*name)) {
        tell("Nazwa programu instalacyjnego w pliku wersji jest nieprawidłowa: " + (name ? *name : server.setup) +
                 kStoppedTail,
             kanforms::MsgIcon::warning);
        return false;
    }
    if (server.sha256.empty()) {
        tell(std::string("Plik wersji nie podaje skrótu SHA-256 programu instalacyjnego.") + kStoppedTail,
             kanforms::MsgIcon::warning);
        return false;
    }

    // A system install: the user is told, and the administrator installs.
    if (!folder_writable(settings.folder)) {
        tell("Na serwerze dostępna jest nowsza wersja programu (" + std::to_string(server.wersja) + "." +
             std::to_string(server.subwersja) + "." + std::to_string(server.pomoc) +
             ").\nProgram jest zainstalowany dla wszystkich użytkowników komputera: aktualizację może "
             "zainstalować administrator.");
        return false;
    }

    if (ask(kDownloadQuestion) != kanforms::mrYes)
        return false;
    PrivateFolder folder(settings.folder);
    if (!folder.made()) {
        ShowLastError();
        return false;
    }
    // Named before the download starts, so a part that arrived is removed with the folder on every
    // early return.
    folder.holds(*name);
    const std::string local = folder.path() + *name;
    try {
        if (DownloadSetup(server.setup, local, server.rozmiar >= 0 ? server.rozmiar : kLargestSetup,
                          settings.download_time_limit_s) == -1)
            return false;
    } catch (const kanforms::DriverError&) {
        // A DriverError is passed on to the caller; other exceptions become a message below.
        throw;
    } catch (const std::exception& e) {
        // The part that arrived goes with its folder; a refused request or
        // an unreachable server left nothing to delete.
        tell("Nie udało się pobrać programu instalacyjnego: " + std::string(e.what()) +
                 (size_of(local) > 0 ? kRefusedTail : kStoppedTail),
             kanforms::MsgIcon::warning);
        return false;
    }

    FileDescriptor setup;
    // The server's rozmiar is passed as given: -1 skips the size check, which differs from the cap
    // used for the download.
    setup.fd = open_downloaded(local, server.rozmiar);
    if (setup.fd < 0 || !setup_matches(setup.fd, server.sha256)) {
        tell(std::string("Program instalacyjny nie zgadza się z podpisanym plikiem wersji.") + kRefusedTail,
             kanforms::MsgIcon::warning);
        return false;
    }

    if (ask(kInstallQuestion) != kanforms::mrYes) {
        // The checked setup stays on disk for the user to run later, and the folder is not
        // removed.
        folder.keep();
        tell(kSetupLiesIn + local);
        return false;
    }

    const int host = FindRunningHost();
    if (host) {
        // SIGTERM goes only to an "icad.exe" process, and the notice blocks until it is dismissed,
        // before the wait for the host starts.
        if (int window = FindIntelliCadWindow())
            post_close_request(window);
        tell(kCloseHostNotice);
        if (winport::wait_process(host, settings.host_close_wait_ms) != winport::WaitResult::ended) {
            tell(std::string("Aplikacja nie została zamknięta.") + kRefusedTail, kanforms::MsgIcon::warning);
            return false;
        }
    }

    // Runs the bytes that were hashed, through the still-open descriptor, and waits for the setup
    // to end.
    if (int pid = StartVerifiedProcess(setup.fd, local))
        winport::wait_process(pid, -1);
    else
        ShowLastError();

    std::string host_path;
    // The host is restarted only if it was running before, and also when the setup failed to
    // start.
    if (host && GetHostExePath(host_path))
        StartProcess(host_path);
    return true;
}

} // namespace kanupdate
