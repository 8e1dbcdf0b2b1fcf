/*
 * Works out where the dialogs' catalogue database lives, opens it, and turns its notices and
 * errors into message boxes in code page 1250. A folder set through set_dialog_catalogue_dir
 * replaces only the catalogue path of the settings read from the ini file; with none set, the
 * installed settings beside the library module are used. While the library is loaded, a static
 * object installs an error describer and the catalogue layer's text translation, and removes them
 * when it is destroyed. open_dialog_catalogue joins these settings and the notice handler in one
 * open call.
 */
#include "dialogs/profiles/siec_catalogue.h"

#include "frame.h"
#include "settings.h"
#include "text.h"

#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

namespace kandlg {

namespace {

// A function-local static gives one override shared by the whole process, made on first use; an
// empty string means no override.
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
kancatalog::CatalogueSettings library_catalogue_settings(const std::string& override_dir)
{
    const std::string ini = settings_path();
    // The address of an object inside this module tells module_dir which module's folder to look
    // up.
    static const char here = 0;
    const std::string shipped = winport::module_dir(&here);
    // The engine configuration is set on every call, whichever branch follows.
    kancatalog::use_engine_configuration(winport::path_join(shipped, "engine"));
    if (override_dir.empty())
        return kancatalog::installed_catalogue_settings(ini, shipped);
    // With an override, the other settings still come from the ini file; only the path is
    // replaced.
    kancatalog::CatalogueSettings where = kancatalog::catalogue_settings(ini);
    where.path = kancatalog::catalogue_path_in(override_dir);
    return where;
}

kancatalog::CatalogueSettings dialog_catalogue_settings()
{
    return library_catalogue_settings(catalogue_dir_override());
}

namespace {

// The catalogue's faults are the system's own message; the engine's text
// follows as the detail.
std::string describe_error(const std::exception& error)
{
    // A database error gets a translated lead text followed by the engine's UTF-8 text converted
    // to code page 1250; any other exception shows its what() text unchanged.
    if (dynamic_cast<const kancatalog::DatabaseError*>(&error))
        return tr("Nie można wykonać operacji na katalogu (bazie danych).") + "\n\n" + tr("Szczegóły:") + "\n" +
               winport::utf8_to_cp1250(error.what());
    return error.what();
}

// The catalogue layer's own texts (UTF-8) in the session's language.
std::string catalogue_translation(const char* utf8_text)
{
    // The translated text is converted back to UTF-8, the encoding the catalogue layer works in.
    return winport::cp1250_to_utf8(tr(utf8_text));
}

// Installed for every display of an error (the library's frames and the
// toolkit's own, for an error in a form's handler) while the library is
// loaded; and the catalogue layer's translation with it.
struct DescriberInstalled {
    DescriberInstalled()
    {
        kanforms::set_error_describer(&describe_error);
        kancatalog::use_text_translation(&catalogue_translation);
    }
    ~DescriberInstalled()
    {
        // The describer is cleared only if it is still this one, so a describer installed later by
        // other code stays in place.
        if (kanforms::error_describer() == &describe_error)
            kanforms::set_error_describer(nullptr);
        kancatalog::use_text_translation(nullptr);
    }
} describer_installed;

} // namespace

// The open rule's own texts, for the translation catalogue.
[[maybe_unused]] const char* const catalogue_texts[] = {
    N_("Nie można otworzyć bazy danych"),
    N_("Twoja kopia katalogu jest uszkodzona. Zachowano ją pod nazwą podaną niżej i utworzono nową kopię z "
       "zainstalowanego katalogu."),
    N_("Zainstalowano nowszy katalog. Utworzono z niego nową kopię i przeniesiono do niej Twoje dane (wykaz "
       "poniżej); dotychczasową kopię zachowano pod nazwą podaną niżej."),
    N_("Zainstalowano nowszy katalog, ale nie udało się przenieść do niego Twoich danych. Nadal używana jest "
       "dotychczasowa kopia, podana niżej."),
    N_("Katalog jest tylko do odczytu: zmian nie można w nim zapisać."),
    // The catalogue layer's texts, which it translates through the library.
    N_("Katalog %1 jest używany przez inne okno programu i nie został zwolniony w ciągu %2 s (plik blokady %3). "
       "Nic nie zostało zapisane; spróbuj ponownie za chwilę."),
    N_("Nie ma folderu, do którego dostęp ma tylko ten użytkownik, na pliki blokad katalogu:"),
    N_("brak folderu"),
    N_("%1 jest dowiązaniem symbolicznym"),
    N_("%1 nie jest folderem"),
    N_("%1 należy do innego użytkownika"),
    N_("Obok Twojej kopii nie było katalogu, z którego ją utworzono: przeniesiono tylko wiersze oznaczone jako "
       "Twoje."),
    N_("Katalog zachowany obok Twojej kopii pochodzi z innej wersji niż ona: przeniesiono tylko wiersze oznaczone "
       "jako Twoje."),
    N_("Katalogu zachowanego obok Twojej kopii nie można odczytać (%1). Odłożono go pod nazwą %2; przeniesiono "
       "tylko wiersze oznaczone jako Twoje."),
    N_("Nie udało się zachować nowego katalogu obok Twojej kopii (%1: %2). Przy następnej aktualizacji zostaną "
       "przeniesione tylko wiersze oznaczone jako Twoje."),
    N_("Nie udało się zachować obok Twojej kopii katalogu, z którego ją utworzono. Gdy zostanie zainstalowany "
       "nowszy katalog, przeniesione zostaną tylko wiersze oznaczone jako Twoje."),
};

std::string catalogue_notice_text(const kancatalog::CatalogueNotice& notice)
{
    // File names and the engine's texts are UTF-8; the boxes show code page 1250.
    std::string text = translate_text(notice.message);
    // The file and the detail are each added after an empty line, and only when they are not
    // empty.
    if (!notice.file.empty())
        text += "\n\n" + winport::utf8_to_cp1250(notice.file);
    if (!notice.detail.empty())
        text += "\n\n" + tr("Szczegóły:") + "\n" + winport::utf8_to_cp1250(notice.detail);
    return text;
}

kancatalog::OpenFailureNotice catalogue_notice(kanforms::WindowHandle owner, kanforms::MsgIcon failure_icon)
{
    // The handler keeps its own copies of the owner and the icon, so it stays usable after this
    // function returns.
    return [owner, failure_icon](const kancatalog::CatalogueNotice& notice) {
        using Kind = kancatalog::CatalogueNotice::Kind;
        // A failure to open uses the caller's icon, read-only uses a warning, and every other kind
        // is shown as information.
        const kanforms::MsgIcon icon = notice.kind == Kind::cannot_open ? failure_icon
                                       : notice.kind == Kind::read_only ? kanforms::MsgIcon::warning
                                                                        : kanforms::MsgIcon::information;
        library_message(owner, catalogue_notice_text(notice), kanforms::MsgButtons::ok, icon);
    };
}

bool open_dialog_catalogue(kancatalog::Database& db, kanforms::WindowHandle owner, kancatalog::CatalogueUse use)
{
    return kancatalog::open_catalogue_database(db, dialog_catalogue_settings(), catalogue_notice(owner), use);
}
#endif

} // namespace kandlg
