// What a window of the host reads and moves: the view of the active
// drawing, the highlighted entities, the drawing area's size.
#include "api/commands.h"
#include "api/state.h"

namespace kanhost {

namespace {
// Holds the native main window; null until set_main_window_native stores one, and read only by
// host_window_native.
void* g_native_main_window = nullptr;
}

bool active_view(ViewState& out)
{
    auto* doc = cur_doc();
    if (!doc)
        return false;
    out.cx = doc->view.cx, out.cy = doc->view.cy;
    out.height = doc->view.height, out.width = doc->view.width;
    return true;
}

void set_active_view(const ViewState& v, bool remember_previous)
{
    auto* doc = cur_doc();
    // The !(x > 0) form turns away a zero, negative or NaN height or width, leaving the view
    // untouched.
    if (!doc || !(v.height > 0) || !(v.width > 0))
        return;
    // Copied before the new values land, so previous_view holds the view being replaced.
    if (remember_previous)
        doc->previous_view = doc->view;
    doc->view.cx = v.cx, doc->view.cy = v.cy;
    doc->view.height = v.height, doc->view.width = v.width;
}

std::vector<AcDbObjectId> highlighted_entities()
{
    std::vector<AcDbObjectId> out;
    auto* doc = cur_doc();
    if (!doc)
        return out;
    out.assign(doc->highlighted.begin(), doc->highlighted.end());
    // Pickfirst ids follow the highlighted ones with no merging: an id in both lists appears
    // twice.
    out.insert(out.end(), doc->pickfirst.begin(), doc->pickfirst.end());
    return out;
}

int regen_count()
{
    auto* doc = cur_doc();
    return doc ? doc->regen_count : 0;
}

std::wstring command_key(const std::wstring& name);

bool is_host_command(const std::wstring& name) { return find_command(command_key(name)) != nullptr; }

void set_main_window_native(void* window) { g_native_main_window = window; }

} // namespace kanhost

void* host_window_native(HostWindow w)
{
    // Every window other than the main one gets null.
    return w == adsw_acadMainWnd() ? kanhost::g_native_main_window : nullptr;
}
