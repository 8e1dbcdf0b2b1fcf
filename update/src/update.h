// The update procedure: compare the installed version with the server's,
// download the newer setup program beside the updater, verify it, close
// the CAD host, run the setup and start the host again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanupdate {

extern const char* const kUpdateCaption;       // "Kantemor update"
extern const char* const kVersionFilePath;     // on the update server
extern const char* const kVersionFileName;     // "kantini.ini", beside the updater
extern const char* const kSetupPattern;        // "kantemor1*setup*"
extern const char* const kSettingsFileName;    // "update.ini", beside the updater
extern const char* const kDefaultServer;
extern const char* const kDefaultPublicKey;

// Which host the updater closes and restarts: AutoCAD ("acad.exe") when
// set, else IntelliCAD ("icad.exe").
extern bool g_acadHost;

struct UpdateSettings {
    // The updater's folder, with a trailing "/": the version file, the setup
    // and the settings file live there.
    std::string folder;
    // Scheme, host and port of the update server, without a trailing "/".
    std::string server = kDefaultServer;
    // Base64 of the Ed25519 key that signs the setup programs.
    std::string public_key = kDefaultPublicKey;
    // The program of the host that the plug-in names "acad": this system's
    // own host program (its name, not a path).
    std::string host_program = "kanhost";
    // The file whose lock lets one updater run per user; empty for
    // default_lock_file().
    std::string lock_file;
    // How long the user has to close the running host.
    int host_close_wait_ms = 10 * 60 * 1000;
    // How long the whole download of the setup may take.
    long download_time_limit_s = 60 * 60;

    // "update.lock" in the folder "Kantemor/update" of the user's own
    // (under $XDG_RUNTIME_DIR, else the user's cache folder), made when
    // missing; empty when no such folder can be had (then no update runs),
    // and then refusal (when given) names the folders tried and why not.
    static std::string default_lock_file(std::string* refusal = nullptr);
};

// The settings of the updater in folder (section "update" of its settings
// file: "server", "public_key", "host_program", "lock_file"); what is
// missing or empty keeps its default.
UpdateSettings read_settings(const std::string& folder);

// What the signed version file says: the server's version, the setup
// program's address, its SHA-256 (32 bytes, empty when not given) and its
// size in bytes (-1 when not given).
struct ServerVersion {
    int wersja = 0, subwersja = 0, pomoc = 0;
    std::string setup;
    std::string sha256;
    long long rozmiar = -1;
};

// not_kept: the checked file could not be written (FetchServerVersion's
// kept_error says why).
enum class VersionFile { read, unavailable, no_signature, bad_signature, no_key, not_kept };

// major * 1000000 + minor * 1000 + third; nothing when a part is outside
// 0-999 (such a version is no version of the product: -1.99999.0 would
// otherwise weigh more than 1.1.0).
std::optional<long long> version_number(int major, int minor, int third);
// The installed version text "major.minor.third"; false when it has fewer
// than two "." or an empty major part (the numbers are then left alone).
bool parse_version(std::string_view text, int& major, int& minor, int& third);
bool ReadInstalledVersion(int& major, int& minor, int& third);

// Fetches the version file at address and its signature at address +
// ".sig", checks the signature with public_key before anything of the file
// is read, then keeps the file as folder + "kantini.ini" and reads it.
// Anything but `read` leaves version at its defaults.
// A version file that cannot be kept (a full folder) gives not_kept, with
// the path tried and the system's error in kept_path and kept_error when
// given.
VersionFile FetchServerVersion(const std::string& address, const std::string& folder,
                               const std::string& public_key, ServerVersion& version,
                               std::string* kept_path = nullptr, int* kept_error = nullptr);

// Exactly one argument, "acad" in any letter case, selects AutoCAD.
bool host_is_acad(const std::vector<std::string>& args);
const char* host_exe_name();

// The local name of the setup: the last "/"-separated segment of its
// address. None for an address that cannot be kept (1024 characters or
// more, no "/") and for a segment that would leave the folder or name none
// ("", ".", "..").
std::optional<std::string> setup_file_name(std::string_view setup_address);
// A name that the updater downloads under: the product's setup pattern,
// no folder part (neither "/" nor "\\"), no control characters.
bool setup_name_acceptable(std::string_view name);

// Ids of processes, 0 for none; only the user's own processes count.
int FindRunningHost();
// The IntelliCAD program that owns the main window of class
// "IntelliCADApplicationWindow"; the close request goes to it.
int FindIntelliCadWindow();
// Asks the program with that main window to close (as the window's close
// box does).
void post_close_request(int window_owner);
int StartProcess(const std::string& path);
// Runs the program open at fd (the bytes that were checked, not whatever a
// path names by then), named argv0; its process id (a child of this
// process), or 0 with the error recorded for ShowLastError.
int StartVerifiedProcess(int fd, const std::string& argv0);
bool GetHostExePath(std::string& path);
int ShowLastError();

// True when the file open at fd holds exactly the bytes whose SHA-256 the
// signed version file gives.
bool setup_matches(int fd, const std::string& sha256);

// A folder of the updater's own for one download: made fresh (mode 0700)
// beside the updater; only what was downloaded into it is ever deleted.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& parent);
    ~PrivateFolder();
    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Keeps the folder and the file named in it (the user was told where).
    void keep() { kept_ = true; }
    // The file downloaded into it, deleted with it.
    void holds(const std::string& name) { file_ = name; }

private:
    std::string path_;
    std::string file_;
    bool kept_ = false;
};

// The whole procedure; true when a setup program was started (or failed to
// start after everything before it was done).
bool RunUpdate(const UpdateSettings& settings, const std::vector<std::string>& args);

} // namespace kanupdate
