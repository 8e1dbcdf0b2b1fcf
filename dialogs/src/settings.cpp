#include "settings.h"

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

} // namespace kandlg
