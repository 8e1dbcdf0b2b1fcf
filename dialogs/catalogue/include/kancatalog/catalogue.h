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
    std::string path;      // the database file
    std::string password = default_password;
};

// "<app_dir>/parts.fdb".
std::string catalogue_path_in(const std::string& app_dir);
// The folder "Kantemor" beside the host program, and the file in it.
std::string default_app_dir();
std::string default_catalogue_path();
// The password setting; ini_path may be empty (no settings file known).
std::string catalogue_password(const std::string& ini_path);
// Default path and the configured password.
CatalogueSettings catalogue_settings(const std::string& ini_path);

// The connection parameters every dialog uses: user "SYSDBA", dialect 1,
// texts in code page 1250, no prompt.
ConnectionParams connection_params(const CatalogueSettings& settings);

// "Nie można otworzyć bazy danych", in code page 1250, untranslated.
std::string open_failure_message();

// Called once when the catalogue cannot be opened, with the untranslated
// message; the dialog frame translates it and shows its message box.
using OpenFailureNotice = std::function<void(const std::string& message)>;

// The rule every dialog runs when it is made: when the file can be opened
// for reading, db gets the connection parameters (it connects when it
// first runs a query) and the result is true; otherwise notice is called
// once, db is left without a file, and the result is false.
bool open_catalogue_database(Database& db, const CatalogueSettings& settings,
                             const OpenFailureNotice& notice);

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
