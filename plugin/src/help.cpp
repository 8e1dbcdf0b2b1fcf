#include "services.h"

#include "application.h"

#include "winport/paths.h"
#include "winport/process.h"

namespace kanplug {

std::string manual_path()
{
    return winport::path_join(winport::exe_dir(), "Kantemor/help/kantemor-instr.pdf");
}

int help_command(const command_row&)
{
    std::string path = manual_path();
    // The opener would start and then fail on its own; a missing manual
    // must not replace the viewer that is kept.
    if (!winport::file_exists(path))
        return 0;
    int pid = winport::open_document(path);
    if (pid != 0)
        help_viewer_process() = pid;
    return 0;
}

} // namespace kanplug
