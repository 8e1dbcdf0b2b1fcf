// The catalogue database "parts.fdb": where it is, how every dialog opens
// it, and the catalogue's own queries (standard notes, new profiles).
//
// Texts are code page 1250 bytes, as the dialog library's boundary has them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kancatalog/database.h"

namespace kancatalog {

// The password is a setting of the dialog library: key "KatalogHaslo" of
// section "KATALOG" in the settings file. A missing key (or no settings
// file) keeps the built-in default. The embedded engine does not check it;
// a server does.
inline constexpr const char* password_section = "KATALOG";
inline constexpr const char* password_key = "KatalogHaslo";
inline constexpr const char* default_password = "masterkey";

inline constexpr const char* catalogue_file_name = "parts.fdb";
inline constexpr const char* catalogue_user = "SYSDBA";

struct CatalogueSettings {
    // The database file, as the file system's bytes; with server set, a
    // server's connection string.
    std::string path;
    std::string password = default_password;
    // The shipped file that path is copied from on first use (the user's
    // own copy); empty: path is used as it is.
    std::string template_path;
    bool server = false;
    // The folder of the embedded engine's lock files; empty: the engine's
    // own. The user's own copy is opened with a folder of the user's, so
    // that users of one machine never meet in one folder; a file that
    // several users open must share the engine's folder (or a server).
    std::string lock_dir;
    // Why the user's own copy has no lock folder of the user's (the folders
    // tried and what is wrong with each); empty when it has one.
    std::string lock_dir_fault;
    // How long a server may take to answer the connection (seconds).
    int answer_timeout_s = 10;
    // How long a connection to the user's own copy waits while another
    // process is attached to it (milliseconds).
    int guard_wait_ms = ConnectionParams{}.guard_wait_ms;
};

// The setting that names another catalogue: key "KatalogPlik" of the
// section "KATALOG". A path is the file system's bytes, taken as they are
// written (a path in code page 1250 from an older settings file is still
// found); a text in the engine's connection form ("host:/path/parts.fdb",
// "host/port:/path", "inet://host/path") names a catalogue on a Firebird
// server, which is reached through that server.
inline constexpr const char* catalogue_file_key = "KatalogPlik";
// Beside it, "KatalogCzasOczekiwania": how many seconds (1 to 600) a server
// may take to answer the connection before the dialog goes on without the
// catalogue; default 10.
inline constexpr const char* answer_timeout_key = "KatalogCzasOczekiwania";
inline constexpr int default_answer_timeout_s = 10;
// The setting's seconds; the default when it is missing or out of range.
int catalogue_answer_timeout(const std::string& ini_path);

// Whether the name is in the engine's connection form for a server: a
// protocol prefix ("inet://", "inet4://", "inet6://"), or a host name
// (letters, digits, ".", "-", "_"; or an address in brackets), optionally
// "/port", followed by ":" and the path on the server. A path beginning with
// "/", "." or "~", and a drive letter ("C:"), are local.
bool is_server_connection(std::string_view name);

// "<app_dir>/parts.fdb".
std::string catalogue_path_in(const std::string& app_dir);
// The folder "Kantemor" beside the host program, and the file in it.
std::string default_app_dir();
std::string default_catalogue_path();
// The password setting; ini_path may be empty (no settings file known).
std::string catalogue_password(const std::string& ini_path);
// Default path and the configured password.
CatalogueSettings catalogue_settings(const std::string& ini_path);

// The user's data folder of the system: "$XDG_DATA_HOME/Kantemor" (an
// absolute XDG_DATA_HOME only), else "$HOME/.local/share/Kantemor".
std::string user_data_dir();
// The catalogue as installed in shipped_dir: the shipped file is the
// template of the user's own copy "parts.fdb" in user_data_dir(), which is
// the file opened, with the user's own lock folder; a catalogue named by the
// setting is opened instead, as it is.
CatalogueSettings installed_catalogue_settings(const std::string& ini_path,
                                               const std::string& shipped_dir);
// The lock folder of the user's own copies (a private folder of the user's);
// empty when none can be made, and then refusal (when given) says why.
std::string user_lock_dir(std::string* refusal = nullptr);
// The detail told for a file whose path holds a ":" (UTF-8): the engine
// takes any such name for a server's, so the file cannot be opened where it
// is; the folder (or file) with the ":" is named.
std::string colon_path_detail(const std::string& path);
// The detail told when the user's own copy has no lock folder of the user's
// (UTF-8): what the folder is for, then the refusal.
std::string no_private_folder_detail(const std::string& refusal);
// Makes path a copy of template_path when path does not exist yet. The copy
// is written under a name of its own (every byte written, synced, closed and
// its size checked) and linked into place, so a second process starting at
// the same moment finds either no file or the whole one, and a copy once in
// place is never replaced by another first copy; beside it
// "<path>.installed" records which installed file it was made from. True
// when path exists afterwards; otherwise the part written is removed and
// failure (when given) holds the system's reason.
bool make_user_copy(const std::string& template_path, const std::string& path,
                    std::string* failure = nullptr);
// A copy of a catalogue file this user cannot write, in a folder of the
// user's own, made again when the file's size or time changes; its path.
std::optional<std::string> read_only_snapshot(const std::string& path);
// Renames path to "<name>-YYYY-MM-DD-HHMMSS<extension>" beside it (a further
// "-2", "-3", ... when taken), never over another file, and drops its
// records. The new path; empty when it could not be renamed.
std::string keep_aside(const std::string& path);

// The connection parameters every dialog uses: user "SYSDBA", dialect 1,
// texts in code page 1250, no prompt.
ConnectionParams connection_params(const CatalogueSettings& settings);

// "Nie można otworzyć bazy danych", in code page 1250, untranslated.
std::string open_failure_message();
// The detail of a server that gave no answer in time (UTF-8, as the
// engine's texts): "Serwer katalogu nie odpowiedział w ciągu 10 s."
std::string no_answer_detail(int seconds);

// What the open rule tells the user.
struct CatalogueNotice {
    enum class Kind {
        cannot_open,    // the catalogue cannot be opened: file, detail
        copy_damaged,   // the user's copy was refused and made again: file is
                        // where the refused copy was kept, detail the engine's text
        copy_outdated,  // a newer catalogue was installed: file is where the
                        // user's former copy was kept, detail what was
                        // carried into the new copy (UTF-8)
        read_only,      // a dialog that writes opened a read-only catalogue
        base_not_kept   // the installed catalogue could not be kept beside
                        // the copy: file is where, detail the system's reason
    };
    Kind kind = Kind::cannot_open;
    std::string message;  // untranslated, code page 1250
    std::string file;     // file system bytes (or a server's connection string)
    std::string detail;   // the engine's (or the system's) own text
};
// The dialog frame translates the message and shows its message box.
using OpenFailureNotice = std::function<void(const CatalogueNotice& notice)>;

// The texts of the two renewals and of a read-only catalogue, in code page
// 1250, untranslated; the text before the system's reason when no copy
// could be written (UTF-8, a notice's detail).
std::string copy_damaged_message();
std::string copy_outdated_message();
std::string copy_not_renewed_message();
std::string read_only_message();
std::string copy_failed_detail();
std::string base_not_kept_message();

// A user's copy (path) made from an earlier installed catalogue than
// template_path is made again from it with the user's rows carried over
// (carry_user_rows): when the installed file was written again since the
// copy was made and the version of its content (not its bytes) is another.
// The installed file is read once: the new copy and the base kept beside it
// ("<path>.base") are its same bytes. The base in use is only one of the
// copy's own version (WERSJA_KATALOGU); one of another version, or none,
// carries only what the copy marks as the user's, and one that cannot be
// read is kept aside under a dated name and told. What the notice's detail
// adds: how the base was used, and a new base that could not be written.
// The former copy is kept under a dated name (as keep_aside names it), and
// the whole new copy takes its place in one step. The notice to show:
// copy_outdated with the kept copy and the list of what was carried, or
// copy_not_renewed_message() with the engine's text when the rows could not
// be carried (the copy is then kept as it is). A copy made before copies
// kept a record gets the record of the file installed now.
std::optional<CatalogueNotice> renew_user_copy(const std::string& template_path, const std::string& path,
                                               const std::string& password);

// A renewal that gives a notice leaves its record ("<path>.renewed") until
// the notice is told: renewal_told removes it, and until then the next
// start tells it again (finish_killed_renewal).
void renewal_told(const std::string& path);
// What a renewal killed on its way left beside the user's copy (path):
// the parts it was writing are removed, a renewal killed before the new
// copy took the copy's name is undone, and one killed after it is finished
// (its base put in place) and its notice given back, as renew_user_copy
// would have. Under the copy's lock; nothing when another process has the
// copy open.
std::optional<CatalogueNotice> finish_killed_renewal(const std::string& path);

// What a dialog does with the catalogue.
enum class CatalogueUse { read, write };

// The rule every dialog runs when it is made. For the user's own copy
// (settings with a template): the copy is renewed when a newer catalogue
// is installed (renew_user_copy) and made when missing (a copy that cannot
// be written is told as cannot_open, naming the folder, with
// copy_failed_detail() and the system's reason); when the engine refuses
// the copy it is made again from the installed file, the former copy kept
// aside (keep_aside), and notice told. Then db connects: true when it did; otherwise notice is called
// once (cannot_open, naming the catalogue, with the engine's or the system's
// text as detail), db is left without a file, and the result is false.
// A read-only catalogue is read in read-only transactions (a file this user
// cannot write through read_only_snapshot); a dialog that writes (use) is
// told (read_only) that its changes cannot be stored.
bool open_catalogue_database(Database& db, const CatalogueSettings& settings,
                             const OpenFailureNotice& notice, CatalogueUse use = CatalogueUse::write);

// One standard note: kind is its position (1, 2, ...) in reading order,
// name the note's text without surrounding blanks and control characters.
struct StandardNote {
    int kind = 0;
    std::string name;
};

// The standard notes of a measurement type code (looked up in lower case).
// Empty when the catalogue cannot be opened (after notice), when the query
// has no field "note", or when no row matches. A database error on the way
// is thrown as DatabaseError for the caller's trap to show.
std::vector<StandardNote> get_ntk_from_db(const CatalogueSettings& settings,
                                          std::string_view type_code,
                                          const OpenFailureNotice& notice);

// The type code as the notes are keyed: letters A to Z in lower case,
// every other byte unchanged.
std::string notes_key(std::string_view type_code);

// A catalogue profile as stored in PROFILES.
struct ProfileRow {
    std::string code;         // KOD
    std::string description;  // OPIS
    std::string unit;         // JEDNOSTKA
    double price = 0;         // CENA
    double quantity = 0;      // WARTOSC
};

// Stores a user profile (WERSJA 1, OWN 1) and returns its number. The
// number is drawn from GEN_AAA once and used for both ID and ID2, so no
// other insert can come between the draw and the row. Runs in db's
// transaction; the caller commits.
std::int32_t insert_profile(Database& db, const ProfileRow& row);

// The picture of the profile with this ID (OBRAZ); nothing when it has none.
std::optional<std::string> read_profile_picture(Database& db, std::int32_t id);
// Stores the bytes as the picture of the profile with this ID; false when
// there is no such row.
bool write_profile_picture(Database& db, std::int32_t id, std::string_view bytes);

} // namespace kancatalog
