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
extern const char* const kOldSetupPattern;     // "kantemor1.*setup.exe"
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
};

// The settings of the updater in folder (section "update" of its settings
// file: "server", "public_key", "host_program"); what is missing or empty keeps its default.
UpdateSettings read_settings(const std::string& folder);

// major * 1000000 + minor * 1000 + third, without overflow.
long long version_number(int major, int minor, int third);
// The installed version text "major.minor.third"; false when it has fewer
// than two "." or an empty major part (the numbers are then left alone).
bool parse_version(std::string_view text, int& major, int& minor, int& third);
bool ReadInstalledVersion(int& major, int& minor, int& third);

// Fetches address into folder + "kantini.ini" and reads the server's
// version and setup address from it; what cannot be fetched or read stays 0
// and empty. Always true.
bool FetchServerVersion(const std::string& address, const std::string& folder, int& wersja,
                        int& subwersja, int& pomoc, std::string& setup);

// Exactly one argument, "acad" in any letter case, selects AutoCAD.
bool host_is_acad(const std::vector<std::string>& args);
const char* host_exe_name();

// The local name of the setup: the last "/"-separated segment of its
// address. None for an address that cannot be kept (1024 characters or
// more, no "/") and for a segment that would leave the folder or name none
// ("", ".", "..").
std::optional<std::string> setup_file_name(std::string_view setup_address);

// Deletes the files in folder that match "kantemor1.*setup.exe".
void delete_old_setups(const std::string& folder);

// Ids of processes, 0 for none.
int FindRunningHost();
// The IntelliCAD program that owns the main window of class
// "IntelliCADApplicationWindow"; the close request goes to it.
int FindIntelliCadWindow();
// Asks the program with that main window to close (as the window's close
// box does).
void post_close_request(int window_owner);
int StartProcess(const std::string& path);
bool GetHostExePath(std::string& path);
int ShowLastError();

enum class Authenticity { valid, no_key, no_signature, bad_signature };
// Checks the setup at local_path against the signature at setup_address +
// ".sig".
Authenticity verify_setup(const std::string& setup_address, const std::string& local_path,
                          const std::string& public_key);

// The whole procedure; true when a setup program was started (or failed to
// start after everything before it was done).
bool RunUpdate(const UpdateSettings& settings, const std::vector<std::string>& args);

} // namespace kanupdate
