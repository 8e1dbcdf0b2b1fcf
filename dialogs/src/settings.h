// The settings-file path of the library (set_ini).
#pragma once

#include <kandlg/boundary.h>

#include <string>

namespace kandlg {

// The per-user settings file of every dialog; empty until set_ini, and then
// forms neither restore nor save their layout.
const char* settings_path();

// Keeps path (none counts as empty). A path of more than 519 characters is
// not kept, since cutting it would name another file: false, and the path
// kept so far stays.
bool keep_settings_path(const char* path);

// What set_ini does: registers the translation exclusions again and keeps
// the path; a path that is too long is refused with a message and the path
// kept so far stays.
void use_settings_file(const char* path);

} // namespace kandlg
