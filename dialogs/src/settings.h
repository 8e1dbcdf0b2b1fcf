// The settings-file path of the library (set_ini).
#pragma once

#include <kandlg/boundary.h>
#include <kanforms/base.h>

#include <cstddef>
#include <string>

namespace kandlg {

// The per-user settings file of every dialog; empty until set_ini, and then
// forms neither restore nor save their layout.
const char* settings_path();

// The longest line the library reads from a settings file: no value it
// writes (a folder's path with its key) comes near it. A longer line is
// skipped while it is read, never held whole, so a damaged or foreign file
// with a line of many megabytes costs no more memory than a sound one.
constexpr std::size_t longest_settings_line = 16384;

// Keeps path (none counts as empty). A path of more than 519 characters is
// not kept, since cutting it would name another file: false, and the path
// kept so far stays.
bool keep_settings_path(const char* path);

// What set_ini does: registers the translation exclusions again and keeps
// the path; a path that is too long is refused with a message and the path
// kept so far stays.
void use_settings_file(const char* path);

// Tells the user that the settings file at path (a file-system name) could
// not be written, naming the file and the system's reason (error: the errno
// of the failed write; 0 when none is known), in a library message box.
// The library writes the file on the user's behalf without being asked (a
// form's layout as it closes, the export's last folder, the splash's
// choice): one file and one reason are told once in a loading of the
// library, so a user who closes dialog after dialog on a file that cannot
// be written hears of it at the first; another file or another reason is
// told again.
void tell_unwritten_settings(const std::string& path, int error);

// The answer to a write the user asked for by name: always shown, heading
// (code page 1250, translated) followed by the file and the reason, which
// are then not told again by the writes above. An empty path shows the
// heading alone.
void tell_unwritten_settings(kanforms::WindowHandle owner, const std::string& cp1250_heading,
                             const std::string& path, int error);

} // namespace kandlg
