// The plug-in's small services: the crash report, the updater started at
// load, the user manual and the about box.
#pragma once

#include "spine/command_row.h"

#include <string>

namespace kanplug {

// ---- Crash report ----------------------------------------------------------

// Installs the crash-report handler for the application (an empty name
// counts as "Aplikacja"): on a fatal signal the user is asked whether to
// write the report "<temporary folder>/<name>.dmp", is told how that went,
// and the signal goes on to the handler installed before. False when the
// handler could not be installed.
bool install_crash_filter(const std::wstring& name);
// Takes the handler away again (before the module's code is unmapped).
void remove_crash_filter();
// The name kept for the crash messages.
std::wstring crash_application_name();

// The crash messages, with the path and the system's error code filled in
// and cut to 259 characters, as the message boxes show them.
std::wstring crash_question();
std::wstring crash_written_message(const std::string& path);
std::wstring crash_cannot_create_message(const std::string& path, int error);
std::wstring crash_cannot_write_message(const std::string& path, int error);

// ---- Updater ---------------------------------------------------------------

// The updater's program: <host folder>/Kantemor/update/update.app.
std::string updater_path();
// Starts the updater with the argument "acad" (the host kind) and does not
// wait for it: 0 when it was started, -1 when it could not be (missing or
// not executable); nothing is reported either way.
int LaunchUpdater();

// ---- Help and about --------------------------------------------------------

// The user manual: <host folder>/Kantemor/help/kantemor-instr.pdf.
std::string manual_path();
// Opens the manual with the desktop's opener; the opener's process becomes
// help_viewer_process. A manual that is missing is named on the command
// line; an opener that is missing or fails (finds no viewer), or no display,
// keeps the viewer kept before and prints the manual's path. 0.
int help_command(const command_row& row);
// The help viewer that the help command started last (0: none).
int& help_viewer_process();

// The installer's product code: the value "product_code" of the product's
// key in the local machine's registry, else the code this build was made
// with.
std::string product_code();
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\" + code + "_is1".
std::string uninstall_key(const std::string& code);
// Shows the dialog library's about box owned by the host's main window. 0.
int about_command(const command_row& row);

} // namespace kanplug
