#include "settings.h"

#include "form_text.h"
#include "frame.h"
#include "text.h"

#include "winport/cp1250.h"

#include <cstring>

namespace kandlg {

namespace {

char path_buffer[KAN_SETTINGS_PATH_MAX + 1];

} // namespace

const char* settings_path()
{
    return path_buffer;
}

bool keep_settings_path(const char* path)
{
    if (!path)
        path = "";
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

} // namespace kandlg
