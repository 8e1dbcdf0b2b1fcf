/*
 * Keeps one process-wide catalogue folder override and opens the catalogue database from it.
 * dialog_catalogue_settings starts from the settings file, then points the path into the override
 * folder or the library's own folder. open_dialog_catalogue passes those settings, with a notice
 * that shows an error box, to the catalogue library's opener.
 */
#include "dialogs/siec_catalogue.h"

#include "frame.h"
#include "settings.h"
#include "text.h"

#include <winport/cp1250.h>
#include <winport/paths.h>

namespace kandlg {

namespace {

std::string& catalogue_dir_override()
{
    static std::string dir;
    return dir;
}

} // namespace

void set_dialog_catalogue_dir(const std::string& dir)
{
    catalogue_dir_override() = dir;
}

#if KANDLG_HAS_CATALOGUE
kancatalog::CatalogueSettings dialog_catalogue_settings()
{
    kancatalog::CatalogueSettings where =
        kancatalog::catalogue_settings(settings_path());
    // The address of this static only marks the module it lives in, so module_dir yields the
    // library's folder rather than the host's.
    static const char here = 0;
    const std::string& dir = catalogue_dir_override();
    where.path = kancatalog::catalogue_path_in(dir.empty() ? winport::module_dir(&here) : dir);
    return where;
}

bool open_dialog_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner)
{
    auto notice = [owner](const std::string& message) {
        library_message(owner, translate_text(message), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::error);
    };
    return kancatalog::open_catalogue_database(db, dialog_catalogue_settings(), notice);
}
#endif

} // namespace kandlg
