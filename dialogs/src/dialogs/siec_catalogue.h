// Where the slope-coefficient tree and the pipe-network dialogs find the
// catalogue database, and the rule they open it by.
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
// The catalogue file and the configured password.
kancatalog::CatalogueSettings dialog_catalogue_settings();

// Gives db the catalogue's connection when the file can be read; otherwise
// shows "Nie można otworzyć bazy danych" (translated, caption "Kantemor")
// in a box owned by owner and gives false.
bool open_dialog_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner);
#endif

} // namespace kandlg
