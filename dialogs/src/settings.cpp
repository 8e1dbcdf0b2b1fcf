/*
 * Keeps the settings-file path in a static buffer and tells the user of settings files that could
 * not be written. A path is copied only when it fits whole, so a refused one leaves the earlier
 * path in place. Both tell_unwritten_settings overloads share one set of told (path, errno) pairs:
 * the automatic one is silent on a pair already in it, while the one the user asked for always
 * shows and adds its pair.
 */
#include "settings.h"

#include "form_text.h"
#include "frame.h"
#include "text.h"

#include "winport/cp1250.h"
#include "winport/process.h"

#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>

namespace kandlg {

namespace {

char path_buffer[KAN_SETTINGS_PATH_MAX + 1];

// The files and reasons told in this loading of the library.
std::set<std::pair<std::string, int>>& told_failures()
{
    static std::set<std::pair<std::string, int>> told;
    return told;
}

// "Nie można zapisać ustawień w pliku <file> (<reason>)." in code page 1250.
std::string unwritten_settings_text(const std::string& path, int error)
{
    const std::string reason =
        error ? winport::utf8_to_cp1250(winport::system_error_text(error)) : tr("nieznana przyczyna");
    std::string text = tr("Nie można zapisać ustawień w pliku %s (%s).");
    // from moves past each inserted value, so a "%s" inside the path is never filled: with the
    // path "a%sb" the reason still goes into the template's second %s. A translation without a
    // second %s keeps the rest of its text as it is.
    std::size_t from = 0;
    for (const std::string& value : {winport::utf8_to_cp1250(path), reason}) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

} // namespace

const char* settings_path()
{
    return path_buffer;
}

bool keep_settings_path(const char* path)
{
    if (!path)
        path = "";
    // Counting stops at one past the limit, so n above the limit means too long without reading
    // the whole string; the buffer is then left untouched.
    std::size_t n = strnlen(path, KAN_SETTINGS_PATH_MAX + 1);
    if (n > KAN_SETTINGS_PATH_MAX)
        return false;
    std::memcpy(path_buffer, path, n);
    path_buffer[n] = '\0';
    return true;
}

void use_settings_file(const char* path)
{
    register_translation_exclusions();
    if (keep_settings_path(path))
        return;
    // Cutting the path would name another file: nothing is kept.
    show_warning(tr("Ścieżka pliku ustawień jest dłuższa niż 519 znaków i nie została "
                    "przyjęta:") +
                 "\n" + winport::utf8_to_cp1250(std::string(path, 200)) + "...");
}

void tell_unwritten_settings(const std::string& path, int error)
{
    if (!told_failures().emplace(path, error).second)
        return;
    show_warning(unwritten_settings_text(path, error));
}

void tell_unwritten_settings(kanforms::WindowHandle owner, const std::string& cp1250_heading,
                             const std::string& path, int error)
{
    std::string text = cp1250_heading;
    if (!path.empty()) {
        told_failures().emplace(path, error);
        text += "\n" + unwritten_settings_text(path, error);
    }
    library_message(owner, text, kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
}

} // namespace kandlg
