#include "update.h"

#include "form.h"
#include "http_client.h"
#include "inifile.h"
#include "signature.h"

#include "kanforms/kanforms.h"
#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/numbers.h"
#include "winport/paths.h"
#include "winport/process.h"
#include "winport/registry.h"

#include <dirent.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

namespace kanupdate {

const char* const kUpdateCaption = "Kantemor update";
const char* const kVersionFilePath = "/downloads/wersja/kant_v1.ini";
const char* const kVersionFileName = "kantini.ini";
const char* const kOldSetupPattern = "kantemor1.*setup.exe";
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
constexpr std::size_t kVersionFileLimit = 64 * 1024;
constexpr std::size_t kSignatureLimit = 4096;
constexpr long kSmallFileTimeoutS = 60;

const char* const kDownloadQuestion = "Na serwerze dostępna jest aktualizacja.\nCzy chcesz ją teraz pobrać?";
const char* const kInstallQuestion = "Czy zainstalować aktualizację?";
const char* const kSetupLiesIn = "Program instalacyjny znajduje się w katalogu ";
const char* const kCloseHostNotice = "Przed rozpoczęciem aktualizacji należy zamknąć aplikację!";
const char* const kRefusedTail = "\nAktualizacja została przerwana, a pobrany plik usunięty.";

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

std::string refusal_text(Authenticity a)
{
    switch (a) {
    case Authenticity::no_key:
        return std::string("Klucz do sprawdzania podpisu programu instalacyjnego jest nieprawidłowy.") + kRefusedTail;
    case Authenticity::no_signature:
        return std::string("Nie znaleziono podpisu programu instalacyjnego na serwerze.") + kRefusedTail;
    default:
        return std::string("Podpis programu instalacyjnego jest nieprawidłowy.") + kRefusedTail;
    }
}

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
    return s;
}

long long version_number(int major, int minor, int third)
{
    return major * 1000000LL + minor * 1000LL + third;
}

bool parse_version(std::string_view text, int& major, int& minor, int& third)
{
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

bool FetchServerVersion(const std::string& address, const std::string& folder, int& wersja, int& subwersja,
                        int& pomoc, std::string& setup)
{
    wersja = subwersja = pomoc = 0;
    setup.clear();
    const std::string path = folder + kVersionFileName;
    try {
        std::string body;
        HttpReply reply = http_get(address, body, kVersionFileLimit, kSmallFileTimeoutS);
        // A failed fetch must not leave last run's file to be read.
        if (!reply.received || reply.status >= 400) {
            std::remove(path.c_str());
            return true;
        }
        if (!winport::write_file_replacing(path, body))
            return true;
        TMyIniFile* ini = TMyIniFile::GetInstance(path, false);
        if (!ini)
            return true;
        struct Release {
            ~Release() { TMyIniFile::FreeInstance(); }
        } release;
        ini->_section = "kantemor";
        if (ini->key_exists(ini->_section, "wersja"))
            wersja = TMyIniFile::ReadInteger("wersja");
        if (ini->key_exists(ini->_section, "subwersja"))
            subwersja = TMyIniFile::ReadInteger("subwersja");
        if (ini->key_exists(ini->_section, "pomoc"))
            pomoc = TMyIniFile::ReadInteger("pomoc");
        if (ini->key_exists(ini->_section, "setup"))
            TMyIniFile::ReadString("setup", setup);
    } catch (const kanforms::Error&) {
    } catch (const std::bad_alloc&) {
    }
    return true;
}

bool host_is_acad(const std::vector<std::string>& args)
{
    return args.size() == 1 && winport::cp1250_upper(args[0]) == "ACAD";
}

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

void delete_old_setups(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        if (fnmatch(kOldSetupPattern, e->d_name, FNM_CASEFOLD) != 0)
            continue;
        std::string path = folder + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            std::remove(path.c_str());
    }
    closedir(dir);
}

int FindRunningHost()
{
    auto found = winport::find_processes(host_exe_name());
    return found.empty() ? 0 : found.front();
}

int FindIntelliCadWindow()
{
    auto found = winport::find_processes("icad.exe");
    return found.empty() ? 0 : found.front();
}

void post_close_request(int window_owner)
{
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
    return 0;
}

Authenticity verify_setup(const std::string& setup_address, const std::string& local_path,
                          const std::string& public_key)
{
    auto key = decode_public_key(public_key);
    if (!key)
        return Authenticity::no_key;
    std::string fetched;
    HttpReply reply = http_get(setup_address + ".sig", fetched, kSignatureLimit, kSmallFileTimeoutS);
    if (!reply.received || reply.status < 200 || reply.status >= 300)
        return Authenticity::no_signature;
    auto signature = decode_signature(fetched);
    if (!signature)
        return Authenticity::bad_signature;
    auto data = winport::read_file_bytes(local_path);
    if (!data || !signature_valid(*data, *signature, *key))
        return Authenticity::bad_signature;
    return Authenticity::valid;
}

bool RunUpdate(const UpdateSettings& settings, const std::vector<std::string>& args)
{
    int major = 0, minor = 0, third = 0;
    const bool installed = ReadInstalledVersion(major, minor, third);
    int wersja = 0, subwersja = 0, pomoc = 0;
    std::string setup;
    FetchServerVersion(settings.server + kVersionFilePath, settings.folder, wersja, subwersja, pomoc, setup);
    if (setup.empty())
        return false;
    g_acadHost = host_is_acad(args);
    g_acadProgram = settings.host_program;
    auto name = setup_file_name(setup);
    if (!name)
        return false;
    const std::string local = settings.folder + *name;
    // Without a readable installed version there is nothing to compare.
    if (!installed || version_number(major, minor, third) >= version_number(wersja, subwersja, pomoc))
        return false;

    if (!winport::file_exists(local)) {
        if (ask(kDownloadQuestion) != kanforms::mrYes)
            return false;
        delete_old_setups(settings.folder);
        auto discard = [&] {
            delete_old_setups(settings.folder);
            std::remove(local.c_str());
        };
        try {
            if (DownloadSetup(setup, local) == -1)
                return false;
        } catch (const kanforms::DriverError&) {
            discard();
            throw;
        } catch (const std::exception&) {
            discard();
            return false;
        }
    }

    Authenticity authenticity = verify_setup(setup, local, settings.public_key);
    if (authenticity != Authenticity::valid) {
        std::remove(local.c_str());
        tell(refusal_text(authenticity), kanforms::MsgIcon::warning);
        return false;
    }

    if (ask(kInstallQuestion) != kanforms::mrYes) {
        tell(kSetupLiesIn + local);
        return false;
    }

    const int host = FindRunningHost();
    if (host) {
        if (int window = FindIntelliCadWindow())
            post_close_request(window);
        tell(kCloseHostNotice);
        winport::wait_process(host, -1);
    }

    // Only the verified file is made runnable.
    chmod(local.c_str(), 0700);
    if (int pid = StartProcess(local))
        winport::wait_process(pid, -1);

    std::string host_path;
    if (host && GetHostExePath(host_path))
        StartProcess(host_path);
    return true;
}

} // namespace kanupdate
