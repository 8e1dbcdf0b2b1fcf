// Where the dialogs find the catalogue database, and the rule the
// slope-coefficient tree and the pipe-network dialogs open it by.
#pragma once

#include <kanforms/base.h>
#include <kanforms/dialogs.h>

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

// What the open rule tells the user, as shown: the translated message, the
// catalogue (or the copy kept aside) on a line of its own, and the
// engine's text after "Szczegóły:".
std::string catalogue_notice_text(const kancatalog::CatalogueNotice& notice);
// A notice that shows that text in a message box owned by owner; a failure
// with failure_icon, a renewed copy as information.
kancatalog::OpenFailureNotice catalogue_notice(kanforms::WindowHandle owner,
                                               kanforms::MsgIcon failure_icon = kanforms::MsgIcon::error);

// Gives db the catalogue's connection when the file can be read; otherwise
// shows "Nie można otworzyć bazy danych" (translated, caption "Kantemor")
// in a box owned by owner and gives false.
// A dialog that only reads (use) reads a read-only catalogue without a word.
bool open_dialog_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner,
                           kancatalog::CatalogueUse use = kancatalog::CatalogueUse::write);
#endif

} // namespace kandlg
