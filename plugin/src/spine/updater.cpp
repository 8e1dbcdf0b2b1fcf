#include "spine/services.h"

#include "winport/paths.h"
#include "winport/process.h"

namespace kanplug {

std::string updater_path()
{
    return winport::path_join(winport::exe_dir(), "Kantemor/update/update.app");
}

int LaunchUpdater()
{
    // The updater outlives the host when it installs a new version, so it is
    // not kept as a child; "acad" tells it which host to close and restart.
    int pid = winport::start_detached(updater_path(), {"acad"});
    return pid != 0 ? 0 : -1;
}

} // namespace kanplug
