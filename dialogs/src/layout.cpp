#include "layout.h"

#include "settings.h"

#include <kanforms/component.h>
#include <kanforms/controls.h>
#include <kanforms/driver.h>
#include <kanforms/grids.h>
#include <winport/ini.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kandlg {

namespace {

using kanforms::Form;
using kanforms::WindowState;

int state_number(WindowState s)
{
    switch (s) {
    case WindowState::minimized:
        return 1;
    case WindowState::maximized:
        return 2;
    default:
        return 0;
    }
}

// The class library's boolean keys hold "1" or "0" and read as integers.
bool checked_state(const kanforms::Component& c, bool& checked)
{
    if (auto* box = dynamic_cast<const kanforms::CheckBox*>(&c)) {
        checked = box->checked();
        return true;
    }
    if (auto* radio = dynamic_cast<const kanforms::RadioButton*>(&c)) {
        checked = radio->checked();
        return true;
    }
    return false;
}

// A rectangle moved (and, when allowed, shrunk) to lie inside area.
kanforms::Rect inside(kanforms::Rect r, const kanforms::Rect& area, bool may_shrink)
{
    int w = r.width(), h = r.height();
    if (may_shrink) {
        w = std::min(w, area.width());
        h = std::min(h, area.height());
    }
    int left = std::max(area.left, std::min(r.left, area.right - w));
    int top = std::max(area.top, std::min(r.top, area.bottom - h));
    return {left, top, left + w, top + h};
}

// Only the plain sizeable border keeps its size; a sizeable tool window is
// kept like a dialog.
bool keeps_size(const Form& form)
{
    return form.border_style == kanforms::BorderStyle::sizeable;
}

// A column width from the file, on the screen: never so narrow that the
// column is lost nor wider than the screen. A column the form hides stays
// hidden.
int column_width(int stored, int designed)
{
    constexpr int kNarrowest = 8;
    if (designed <= 0)
        return designed;
    return std::clamp(stored, kNarrowest, work_area().width());
}

} // namespace

kanforms::Rect work_area()
{
    if (const kanforms::Driver* d = kanforms::installed_driver())
        if (std::optional<kanforms::Rect> area = d->work_area())
            return *area;
    return {0, 0, 1920, 1080};
}

int save_form_layout(const char* path, Form* form, int flag)
{
    if (!path || !form)
        return -1;
    const bool with_checks = (flag & 0xFF) != 0;
    // A file-system name: its bytes as they are, never through the code page.
    // All the form's keys go in with one replacement of the file.
    winport::IniBatch ini(path);
    const std::string& section = form->name();
    bool written = true;
    int first_error = 0;
    auto wrote = [&](bool ok) {
        if (!ok && written)
            first_error = errno;
        written = written && ok;
    };
    auto put = [&](const std::string& key, int value) { wrote(ini.write_int(section, key, value)); };

    put("state", state_number(form->window_state()));
    if (form->window_state() == WindowState::normal) {
        put("left", form->left());
        put("top", form->top());
        if (keeps_size(*form)) {
            put("width", form->width());
            put("height", form->height());
        }
    }
    for (const kanforms::Component* c : form->components()) {
        const std::string& name = c->name();
        if (name.empty())
            continue;
        if (auto* grid = dynamic_cast<const kanforms::StringGrid*>(c)) {
            for (int i = 0; i < grid->col_count(); ++i)
                put(name + "_col" + std::to_string(i), grid->col_width(i));
        } else if (auto* pages = dynamic_cast<const kanforms::PageControl*>(c)) {
            put(name + "_active", pages->active_page_index());
        } else if (auto* splitter = dynamic_cast<const kanforms::Splitter*>(c)) {
            put(name + "_top", splitter->top());
        } else if (bool checked = false; with_checks && checked_state(*c, checked)) {
            put(name + "_en", checked ? 1 : 0);
        }
    }
    wrote(ini.commit());
    if (written)
        return 0;
    errno = first_error;
    return -2;
}

int restore_form_layout(const char* path, Form* form, int flag)
{
    if (!path || !form)
        return -1;
    const bool with_checks = (flag & 0xFF) != 0;
    // Read once for all the form's keys.
    const winport::IniSnapshot ini(path, kandlg::longest_settings_line);
    const std::string& section = form->name();
    if (!ini.section_exists(section))
        return 0;
    auto get = [&](const std::string& key, int def) { return ini.read_int(section, key, def); };

    kanforms::Rect r = form->bounds();
    int left = get("left", r.left);
    int top = get("top", r.top);
    int width = r.width(), height = r.height();
    if (keeps_size(*form)) {
        width = get("width", width);
        height = get("height", height);
    }
    if (width <= 0 || height <= 0) {
        width = r.width();
        height = r.height();
    }
    r = inside({left, top, left + width, top + height}, work_area(), keeps_size(*form));
    form->set_bounds(r.left, r.top, r.width(), r.height());
    // A form left minimised would reopen as an icon that the user may never
    // find behind a modal run: it comes back in the normal state.
    int state = get("state", state_number(form->window_state()));
    form->set_window_state(state == 2 ? WindowState::maximized : WindowState::normal);

    for (kanforms::Component* c : form->components()) {
        const std::string& name = c->name();
        if (name.empty())
            continue;
        if (auto* grid = dynamic_cast<kanforms::StringGrid*>(c)) {
            for (int i = 0; i < grid->col_count(); ++i) {
                std::string key = name + "_col" + std::to_string(i);
                if (ini.key_exists(section, key))
                    grid->set_col_width(i, column_width(get(key, grid->col_width(i)), grid->col_width(i)));
            }
        } else if (auto* pages = dynamic_cast<kanforms::PageControl*>(c)) {
            int page = get(name + "_active", -1);
            if (page >= 0 && page < pages->page_count())
                pages->set_active_page_index(page);
        } else if (auto* splitter = dynamic_cast<kanforms::Splitter*>(c)) {
            int position = get(name + "_top", 0);
            if (position > 0)
                splitter->set_top(position);
        } else if (with_checks) {
            std::string key = name + "_en";
            if (!ini.key_exists(section, key))
                continue;
            bool on = get(key, 0) != 0;
            if (auto* box = dynamic_cast<kanforms::CheckBox*>(c))
                box->set_checked(on);
            else if (auto* radio = dynamic_cast<kanforms::RadioButton*>(c))
                radio->set_checked(on);
        }
    }
    return 0;
}

void restore_layout(Form& form)
{
    if (*settings_path())
        restore_form_layout(settings_path(), &form, 0);
}

void save_layout(Form& form)
{
    save_layout(settings_path(), form);
}

void save_layout(const std::string& path, Form& form)
{
    if (!path.empty() && save_form_layout(path.c_str(), &form, 0) == -2)
        tell_unwritten_settings(path, errno);
}

} // namespace kandlg
