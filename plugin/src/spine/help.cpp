#include "spine/services.h"

#include "winport/paths.h"
#include "winport/process.h"
#include "winport/cp1250.h"

#include "spine/dialog_library.h"
#include "kanhost/edapi.h"

#include <cstdlib>

namespace kanplug {

int& help_viewer_process()
{
    static int pid = 0;
    return pid;
}

std::string manual_path()
{
    return winport::path_join(winport::exe_dir(), "Kantemor/help/kantemor-instr.pdf");
}

namespace {

// How long the opener has to say that it found no viewer; one still running
// then is showing the manual itself.
constexpr int kOpenerVerdictMs = 1500;

// Where the manual is, for a user whose viewer cannot be started (no
// display, no opener): the command line says it.
void tell_manual_place(const std::wstring& what, const std::string& path)
{
    const std::wstring text = tr(what) + winport::utf8_to_wide(path) + L"\n";
    acutPrintf(L"%ls", text.c_str());
}

bool display_named()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace

int help_command(const command_row&)
{
    std::string path = manual_path();
    // The opener would start and then fail on its own; a missing manual
    // must not replace the viewer that is kept.
    if (!winport::file_exists(path)) {
        tell_manual_place(L"\nNie znaleziono podręcznika: ", path);
        return 0;
    }
    int pid = winport::open_document(path, kOpenerVerdictMs);
    if (pid != 0)
        help_viewer_process() = pid;
    // An opener that is missing or fails (no viewer for the file), or no
    // display to show a viewer on: the user opens the manual by its path.
    if (pid == 0 || !display_named())
        tell_manual_place(L"\nPodręcznik programu: ", path);
    return 0;
}

} // namespace kanplug
