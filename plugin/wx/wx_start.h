// The toolkit inside the plug-in: started when the object manager first
// runs, a locale with the catalogue "wxgui" for each run, and the runner
// that the command calls.
#pragma once

#include "managers/objmgr_backend.h"

#include <string>

class wxAppConsole;

namespace kanplug {

// The application factory registered while the module loads.
wxAppConsole* create_wx_app();

// Starts the toolkit (once per process) and makes the locale; false when
// the toolkit cannot start (no display).
bool start_wx_locale();
void delete_wx_locale();

// Where the catalogues are looked up: the host program's folder followed by
// "/Kantemor/locale".
std::string wx_catalogue_prefix();

// Shows GUIObjMgr modally over the session; false, with one line on the
// command line, when there is no display.
bool run_objmgr_dialog(objmgr_session& session);

} // namespace kanplug
