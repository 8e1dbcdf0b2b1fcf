// Where the dialogs find the catalogue database, and the rule the
// slope-coefficient tree and the pipe-network dialogs open it by.
#pragma once

#include <kanforms/base.h>

#include <string>

#if __has_include(<kancatalog/catalogue.h>)
#include <kancatalog/catalogue.h>
#define KANDLG_HAS_CATALOGUE 1
#else
#define KANDLG_HAS_CATALOGUE 0
#endif

namespace kandlg {

// The folder that holds "parts.fdb": the library's own folder unless a test
// program names another one (empty goes back to the library's folder).
void set_dialog_catalogue_dir(const std::string& dir);

#if KANDLG_HAS_CATALOGUE
// The catalogue as every dialog opens it: the file in override_dir when a
// test program names one; otherwise the user's own copy of the catalogue
// installed beside the library (or the file the settings name), the engine
// configured from beside the library too. With the configured password.
kancatalog::CatalogueSettings library_catalogue_settings(const std::string& override_dir);
// The same for the slope tree and the pipe-network dialogs' folder.
kancatalog::CatalogueSettings dialog_catalogue_settings();

// Gives db the catalogue's connection when the file can be read; otherwise
// shows "Nie można otworzyć bazy danych" (translated, caption "Kantemor")
// in a box owned by owner and gives false.
bool open_dialog_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner);
#endif

} // namespace kandlg
