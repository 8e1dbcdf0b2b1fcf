/*
 * Lets a program's forms be driven without a real window system. A process-wide installed Driver,
 * a simulated millisecond clock and a list of timers live in function-local statics, and
 * advance_clock moves the clock forward and fires due timers in due order. FormSession wraps one
 * Form and turns actions on named controls into calls run through the form's run_user_action,
 * after checking that the control exists, is showing and is enabled, and it converts text between
 * the caller's UTF-8 and the controls' encoding. ProgramDriver keeps a queue of scripted steps,
 * and each modal form, message box, file chooser or colour chooser the program opens must take the
 * front step of matching kind. Each one is recorded in the shown list, and the first failure is
 * remembered and blocks every later dialog.
 */
#include "kanforms/driver.h"

#include "internal.h"
#include "kanforms/controls.h"
#include "winport/cp1250.h"

#include <algorithm>

namespace kanforms {

// ---- installation, clock, timers ------------------------------------------

namespace {

// Function-local statics are built on first use, whatever order static initialisation runs in
// across files; current holds the installed driver and may be null.
Driver*& current() {
    static Driver* d = nullptr;
    return d;
}

// Simulated clock in milliseconds; it starts at 0 and only advance_clock changes it.
long long& now() {
    static long long t = 0;
    return t;
}

// Holds non-owning timer pointers; advance_clock dereferences every entry, so each must stay valid
// while it is listed.
std::vector<Timer*>& timers() {
    static std::vector<Timer*> all;
    return all;
}

} // namespace

Driver::~Driver() = default;

// Replaces any driver installed before; passing null leaves no driver installed.
void install_driver(Driver* driver) { current() = driver; }
Driver* installed_driver() { return current(); }

// Gives nullopt when no driver is installed; otherwise the text is converted from code page 1250
// to UTF-8 and measured by the driver with the control's font size and weight.
std::optional<int> shown_text_width(const Control& control, const std::string& text)
{
    const Driver* d = current();
    return d ? d->text_width(winport::cp1250_to_utf8(text), control.font_size, control.font_bold) : std::nullopt;
}

long long clock_ms() { return now(); }

namespace internal {
void register_timer(Timer* t) { timers().push_back(t); }
// Removes every occurrence of t, keeping the order of the other timers; a pointer that is not
// listed is a no-op.
void unregister_timer(Timer* t) {
    auto& all = timers();
    all.erase(std::remove(all.begin(), all.end(), t), all.end());
}
} // namespace internal

// Fires timers one at a time, each time picking the earliest due time not beyond now plus ms, so a
// timer rescheduled inside the window fires again in the same call. Example: clock 0, interval
// 100, due at 100; advance_clock(250) fires it at 100 and at 200 (next due 300), then sets the
// clock to 250. On equal due times the timer listed first wins, since only a strictly smaller due
// time replaces the pick.
void advance_clock(long long ms) {
    if (ms < 0)
        throw DriverError("time cannot go back (" + std::to_string(ms) + " ms)");
    const long long target = now() + ms;
    while (true) {
        Timer* next = nullptr;
        for (Timer* t : timers()) {
            // Negative due values are never picked.
            long long due = t->due();
            if (due >= 0 && due <= target && (!next || due < next->due()))
                next = t;
        }
        if (!next)
            break;
        // max keeps the clock from going back if a due time lies behind it.
        now() = std::max(now(), next->due_);
        // The next due time is set before the handler runs, so the handler sees and may change it;
        // an interval below 1 counts as 1 ms, so each firing moves the due time forward and the
        // loop ends.
        next->due_ = now() + std::max(1, next->interval_);
        // Handlers of timers owned by a form run as a user action of that form; timers without a
        // form call their handler directly.
        Form* f = next->owner_form();
        auto fire = [next] {
            if (next->on_timer)
                next->on_timer();
        };
        if (f)
            f->run_user_action(fire);
        else
            fire();
    }
    // The clock ends exactly at the target whether or not any timer fired.
    now() = target;
}

// ---- FormSession ----------------------------------------------------------

namespace {

std::string form_label(const Form& f) { return "form " + std::string(f.class_name()); }

// Linear search; the first exact match wins, and -1 means none.
int index_of_text(const StringList& items, const std::string& text) {
    for (int i = 0; i < items.count(); ++i)
        if (items[i] == text)
            return i;
    return -1;
}

// utf8 turns control text into UTF-8 for callers; cp turns caller UTF-8 into the encoding the
// controls hold.
std::string utf8(const std::string& cp) { return internal::to_utf8(cp); }
std::string cp(const std::string& u) { return internal::from_utf8(u, true); }

} // namespace

// Matches either the class name or the component name; the first shown form that matches wins.
FormSession FormSession::other(const std::string& form_name) const {
    for (Form* f : shown_forms())
        if (form_name == f->class_name() || form_name == f->name())
            return FormSession(*f);
    throw DriverError("no form " + form_name + " is shown");
}

// Resolves a component by name and requires it to be a Control. With for_action it also refuses a
// form whose modal run has ended and a control that is not showing or fails enabled_in_tree; reads
// pass false and skip these checks.
Control& FormSession::control(const std::string& name, bool for_action) const {
    Component* c = form_.find(name);
    if (!c)
        throw DriverError(form_label(form_) + " has no control " + name);
    auto* ctl = dynamic_cast<Control*>(c);
    if (!ctl)
        throw DriverError(name + " of " + form_label(form_) + " is a " + c->class_name() + ", not a control");
    if (for_action) {
        if (form_.modal_ended())
            throw DriverError(form_label(form_) + " is closed");
        if (!ctl->showing())
            throw DriverError(name + " of " + form_label(form_) + " is not showing");
        if (!ctl->enabled_in_tree())
            throw DriverError(name + " of " + form_label(form_) + " is disabled");
    }
    return *ctl;
}

// Same lookup as control, then a downcast to T; what only names the wanted kind in the error
// message.
template <class T>
T& FormSession::as(const std::string& name, const char* what, bool for_action) const {
    Control& c = control(name, for_action);
    if (auto* t = dynamic_cast<T*>(&c))
        return *t;
    throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + ", not " + what);
}

// Every user action goes through here so it runs inside the form's run_user_action; a closed form
// is refused before anything runs.
void FormSession::act(const std::function<void()>& action) {
    if (form_.modal_ended())
        throw DriverError(form_label(form_) + " is closed");
    form_.run_user_action(action);
}

namespace {
// Gives focus only when the control accepts it, so actions on unfocusable controls still go ahead.
void focus_first(Control& c) {
    if (c.focusable())
        c.set_focus();
}

// Indices are zero-based and checked against the grid's current counts; e.g. a grid of 3 columns
// and 2 rows accepts (2, 1) but not (3, 0).
void check_grid_cell(const StringGrid& g, int c, int r) {
    if (c < 0 || r < 0 || c >= g.col_count() || r >= g.row_count())
        throw DriverError("grid " + g.name() + " has no cell (" + std::to_string(c) + ", " + std::to_string(r) + "); it has " +
                          std::to_string(g.col_count()) + " columns and " + std::to_string(g.row_count()) + " rows");
}
} // namespace

// Chooses how text is entered by control type, tested in this order; a MaskEdit with an empty mask
// goes on to the later tests.
void FormSession::set_text(const std::string& name, const std::string& text) {
    Control& c = control(name, true);
    const std::string t = cp(text);
    if (auto* m = dynamic_cast<MaskEdit*>(&c); m && !m->edit_mask.empty()) {
        if (m->read_only)
            throw DriverError(name + " is read-only");
        // A mask edit takes only what could be typed into it.
        act([&] {
            // Select all and one backspace clear the old text, then each converted character is
            // typed, so the mask decides what is kept.
            focus_first(c);
            m->select_all();
            m->user_key_char('\b');
            for (char ch : t)
                m->user_key_char(ch);
        });
        return;
    }
    // Edits and combo boxes take the whole converted text in one user_set_text call.
    if (auto* e = dynamic_cast<Edit*>(&c)) {
        act([&] {
            focus_first(c);
            e->user_set_text(t);
        });
        return;
    }
    if (auto* cb = dynamic_cast<ComboBox*>(&c)) {
        act([&] {
            focus_first(c);
            cb->user_set_text(t);
        });
        return;
    }
    throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and takes no text");
}

// Sends each byte of the converted text as a key character, whatever the control type, all inside
// one user action.
void FormSession::type(const std::string& name, const std::string& chars) {
    Control& c = control(name, true);
    const std::string t = cp(chars);
    act([&] {
        focus_first(c);
        for (char ch : t)
            c.user_key_char(ch);
    });
}

void FormSession::key(const std::string& name, int virtual_key, ShiftState shift) {
    Control& c = control(name, true);
    act([&] {
        focus_first(c);
        c.user_key(virtual_key, shift);
    });
}

// Menu items are looked up before controls, so a name shared by both resolves to the menu item.
// Disabled is reported before hidden. After the click, every popup menu of the form is hidden.
void FormSession::click(const std::string& name) {
    if (auto* item = form_.find_as<MenuItem>(name)) {
        if (!item->enabled || !item->visible)
            throw DriverError("menu item " + name + " of " + form_label(form_) + " is " + (item->enabled ? "hidden" : "disabled"));
        act([&] {
            item->click();
            for (Component* comp : form_.components())
                if (auto* pm = dynamic_cast<PopupMenu*>(comp))
                    pm->set_shown(false);
        });
        return;
    }
    Control& c = control(name, true);
    act([&] {
        focus_first(c);
        c.user_click();
    });
}

void FormSession::dbl_click(const std::string& name) {
    Control& c = control(name, true);
    act([&] {
        focus_first(c);
        c.user_dbl_click();
    });
}

// Only records the position and calls on_mouse_move with no shift keys; focus does not change.
void FormSession::mouse_move(const std::string& name, Point at) {
    Control& c = control(name, true);
    act([&] {
        c.set_mouse_pos(at);
        if (c.on_mouse_move)
            c.on_mouse_move({}, at.x, at.y);
    });
}

// On a grid the point is mapped to a cell and given to the grid's own click handling. Elsewhere
// the order is the down handler, then for the left button a list item selection or a plain click,
// then the up handler; other buttons get only down and up.
void FormSession::click_at(const std::string& name, Point at, MouseButton b) {
    Control& c = control(name, true);
    if (auto* g = dynamic_cast<StringGrid*>(&c)) {
        int col, row;
        if (!g->mouse_to_cell(at.x, at.y, col, row))
            throw DriverError("no cell of grid " + name + " lies under (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
        check_grid_cell(*g, col, row);
        act([&] { g->user_click_at(col, row, at, b); });
        return;
    }
    act([&] {
        c.set_mouse_pos(at);
        focus_first(c);
        if (c.on_mouse_down)
            c.on_mouse_down(b, {}, at.x, at.y);
        if (b == MouseButton::left) {
            auto* lb = dynamic_cast<ListBox*>(&c);
            // A negative index means no list item lies under the point, and a plain click is sent
            // instead.
            int item = lb ? lb->item_at_pos(at) : -1;
            if (item >= 0)
                lb->user_select(item);
            else
                c.user_click();
        }
        if (c.on_mouse_up)
            c.on_mouse_up(b, {}, at.x, at.y);
    });
}

// Check boxes are clicked until they reach the wanted state, at most three times; e.g. turning off
// a checked box that allows grayed takes two clicks, through grayed.
void FormSession::check(const std::string& name, bool on) {
    Control& c = control(name, true);
    if (auto* cb = dynamic_cast<CheckBox*>(&c)) {
        act([&] {
            focus_first(c);
            // Clicks go round unchecked, checked (and grayed when allowed).
            for (int i = 0; i < 3 && (on ? !cb->checked() : cb->state() != CheckState::unchecked); ++i)
                cb->user_click();
        });
        return;
    }
    // Radio buttons can only be turned on; one that is already checked gets no action.
    if (auto* rb = dynamic_cast<RadioButton*>(&c)) {
        if (!on)
            throw DriverError("radio button " + name + " is unchecked by checking another one");
        if (!rb->checked())
            act([&] {
                focus_first(c);
                rb->user_click();
            });
        return;
    }
    // Only speed buttons take part; one is clicked once when its down state differs from on.
    if (auto* b = dynamic_cast<Button*>(&c); b && b->kind() == ButtonKind::speed) {
        if (b->down() != on)
            act([&] { b->click(); });
        return;
    }
    throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and cannot be checked");
}

// range checks the index against the item count before any action runs, so an index out of range
// never reaches the control; page controls change page without taking focus.
void FormSession::select(const std::string& name, int index) {
    Control& c = control(name, true);
    auto range = [&](int count) {
        if (index < 0 || index >= count)
            throw DriverError(name + " of " + form_label(form_) + " has no item " + std::to_string(index) + " (" +
                              std::to_string(count) + " items)");
    };
    if (auto* cb = dynamic_cast<ComboBox*>(&c)) {
        range(cb->items().count());
        act([&] {
            focus_first(c);
            cb->user_select(index);
        });
    } else if (auto* lb = dynamic_cast<ListBox*>(&c)) {
        range(lb->items().count());
        act([&] {
            focus_first(c);
            lb->user_select(index);
        });
    } else if (auto* rg = dynamic_cast<RadioGroup*>(&c)) {
        range(rg->items().count());
        act([&] {
            focus_first(c);
            rg->user_select(index);
        });
    } else if (auto* pc = dynamic_cast<PageControl*>(&c)) {
        range(pc->page_count());
        act([&] { pc->user_select(index); });
    } else {
        throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and has no items");
    }
}

// The item text is converted, looked up, and then passed through select, which repeats the control
// checks. Lists take the first matching item, while the page loop keeps the last page with that
// caption.
void FormSession::select_text(const std::string& name, const std::string& item) {
    Control& c = control(name, true);
    const std::string t = cp(item);
    int index = -1;
    if (auto* cb = dynamic_cast<ComboBox*>(&c))
        index = index_of_text(cb->items(), t);
    else if (auto* lb = dynamic_cast<ListBox*>(&c))
        index = index_of_text(lb->items(), t);
    else if (auto* rg = dynamic_cast<RadioGroup*>(&c))
        index = index_of_text(rg->items(), t);
    else if (auto* pc = dynamic_cast<PageControl*>(&c)) {
        for (int i = 0; i < pc->page_count(); ++i)
            if (pc->page(i)->caption() == t)
                index = i;
    } else
        throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and has no items");
    if (index < 0)
        throw DriverError(name + " of " + form_label(form_) + " has no item \"" + item + "\"");
    select(name, index);
}

// Returns what the grid's user_click_cell reports, captured from inside the action.
bool FormSession::pick_cell(const std::string& grid, int c, int r, MouseButton b) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, c, r);
    bool became = false;
    act([&] { became = g.user_click_cell(c, r, b); });
    return became;
}

void FormSession::edit_cell(const std::string& grid, int c, int r, const std::string& text) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, c, r);
    const std::string t = cp(text);
    act([&] { g.user_edit_cell(c, r, t); });
}

void FormSession::toggle_check_box(const std::string& grid, int c, int r) {
    auto& g = as<AdvStringGrid>(grid, "an advanced grid");
    check_grid_cell(g, c, r);
    act([&] {
        focus_first(g);
        g.user_toggle_check_box(c, r);
    });
}

// Only the row is checked, using column 0.
void FormSession::toggle_node(const std::string& grid, int r) {
    auto& g = as<AdvStringGrid>(grid, "an advanced grid");
    check_grid_cell(g, 0, r);
    act([&] {
        focus_first(g);
        g.user_toggle_node(r);
    });
}

// Both rows are checked before the move, using column 0 only to test the row index.
void FormSession::move_row(const std::string& grid, int from, int to) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, 0, from);
    check_grid_cell(g, 0, to);
    act([&] {
        focus_first(g);
        g.user_move_row(from, to);
    });
}

void FormSession::dbl_click_cell(const std::string& grid, int c, int r) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, c, r);
    act([&] {
        focus_first(g);
        g.user_dbl_click_cell(c, r);
    });
}

// Only the column is checked, using row 0; the width is passed on as given.
void FormSession::size_col(const std::string& grid, int c, int width) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, c, 0);
    act([&] { g.user_size_col(c, width); });
}

// Both corners must be cells of the grid before the range is selected.
void FormSession::select_range(const std::string& grid, const GridRect& range) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, range.left, range.top);
    check_grid_cell(g, range.right, range.bottom);
    act([&] {
        focus_first(g);
        g.user_select_range(range);
    });
}

// The path is converted and resolved before the action, so a missing node fails without touching
// focus.
void FormSession::select_node(const std::string& tree, const std::string& path) {
    auto& t = as<TreeView>(tree, "a tree view");
    TreeNode* node = t.find_path(cp(path));
    if (!node)
        throw DriverError("tree view " + tree + " has no node \"" + path + "\"");
    act([&] {
        focus_first(t);
        t.user_select(node);
    });
}

void FormSession::expand_node(const std::string& tree, const std::string& path, bool expand) {
    auto& t = as<TreeView>(tree, "a tree view");
    TreeNode* node = t.find_path(cp(path));
    if (!node)
        throw DriverError("tree view " + tree + " has no node \"" + path + "\"");
    // Expanding or collapsing does not move focus.
    act([&] { expand ? node->expand() : node->collapse(); });
}

void FormSession::move_splitter(const std::string& splitter, int position) {
    auto& s = as<Splitter>(splitter, "a splitter");
    act([&] { s.user_move(position); });
}

void FormSession::collapse_panel(const std::string& panel, bool collapsed) {
    auto& p = as<Panel>(panel, "a panel");
    if (!p.collapsible)
        throw DriverError("panel " + panel + " of " + form_label(form_) + " is not collapsible");
    act([&] { p.set_collapsed(collapsed); });
}

// The control's own on_context_popup runs first and can set handled to stop the popup menu.
// Otherwise the menu records which control called it, runs on_popup, and is then shown.
void FormSession::context_menu(const std::string& name, Point at) {
    Control& c = control(name, true);
    act([&] {
        c.set_mouse_pos(at);
        bool handled = false;
        if (c.on_context_popup)
            c.on_context_popup(at, handled);
        if (!handled && c.popup_menu) {
            c.popup_menu->popup_component = &c;
            if (c.popup_menu->on_popup)
                c.popup_menu->on_popup();
            c.popup_menu->set_shown(true);
        }
    });
}

// A right click on the cell runs as its own action, then the context menu opens at the cell's
// centre as a second action; e.g. a cell from (10, 20) to (50, 40) gives the point (30, 30).
void FormSession::context_menu_cell(const std::string& grid, int c, int r) {
    auto& g = as<StringGrid>(grid, "a grid");
    check_grid_cell(g, c, r);
    act([&] { g.user_click_cell(c, r, MouseButton::right); });
    Rect rect = g.cell_rect(c, r);
    context_menu(grid, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

// Keeps the form's left and top and sets only the size.
void FormSession::resize(int width, int height) {
    if (!form_.sizeable())
        throw DriverError(form_label(form_) + " cannot be resized by the user");
    act([&] { form_.set_bounds(form_.left(), form_.top(), width, height); });
}

void FormSession::set_window_state(WindowState s) {
    act([&] { form_.set_window_state(s); });
}

// An active control gets Return; only when there is none is the default button clicked, and then
// only if it is showing and enabled.
void FormSession::enter() {
    act([&] {
        if (Control* a = form_.active_control())
            a->user_key(vkReturn);
        else if (Button* b = form_.default_button(); b && b->showing() && b->enabled_in_tree())
            b->click();
    });
}

// Same rule as enter, with Escape and the cancel button.
void FormSession::escape() {
    act([&] {
        if (Control* a = form_.active_control())
            a->user_key(vkEscape);
        else if (Button* b = form_.cancel_button(); b && b->showing() && b->enabled_in_tree())
            b->click();
    });
}

void FormSession::close() {
    act([&] { form_.close(); });
}

// Advances the shared clock, so timers of every form fire, not only this form's timers.
void FormSession::wait(long long ms) {
    if (form_.modal_ended())
        throw DriverError(form_label(form_) + " is closed");
    advance_clock(ms);
}

// Returns what a user would read: the caption for the form's own name, and the selected item for
// list boxes, radio groups and trees, or empty when none is selected. Status bars give their
// simple text or their panels joined by "|", e.g. "Ready" and "12" give "Ready|12". A progress bar
// gives its position as a number, and anything else gives its text, always in UTF-8.
std::string FormSession::text(const std::string& name) const {
    if (name == form_.name() || name == form_.class_name())
        return utf8(form_.caption());
    Control& c = control(name, false);
    if (auto* lb = dynamic_cast<ListBox*>(&c))
        return lb->item_index() >= 0 ? utf8(lb->items()[lb->item_index()]) : std::string();
    if (auto* rg = dynamic_cast<RadioGroup*>(&c))
        return rg->item_index() >= 0 ? utf8(rg->items()[rg->item_index()]) : std::string();
    if (auto* tv = dynamic_cast<TreeView*>(&c))
        return tv->selected() ? utf8(tv->selected()->text()) : std::string();
    if (auto* sb = dynamic_cast<StatusBar*>(&c)) {
        if (sb->simple_panel)
            return utf8(sb->simple_text);
        std::string all;
        for (std::size_t i = 0; i < sb->panels.size(); ++i)
            all += (i ? "|" : "") + sb->panels[i].text;
        return utf8(all);
    }
    if (auto* pb = dynamic_cast<ProgressBar*>(&c))
        return std::to_string(pb->position());
    return utf8(c.text());
}

std::string FormSession::cell(const std::string& grid, int c, int r) const {
    // Reads without the showing and enabled checks, but the cell must exist.
    auto& g = as<StringGrid>(grid, "a grid", false);
    check_grid_cell(g, c, r);
    return utf8(g.cell(c, r));
}

// Menu items are tested first; any Button reports its down state, not only speed buttons.
bool FormSession::checked(const std::string& name) const {
    if (auto* item = form_.find_as<MenuItem>(name))
        return item->checked;
    Control& c = control(name, false);
    if (auto* cb = dynamic_cast<CheckBox*>(&c))
        return cb->checked();
    if (auto* rb = dynamic_cast<RadioButton*>(&c))
        return rb->checked();
    if (auto* b = dynamic_cast<Button*>(&c))
        return b->down();
    throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and has no checked state");
}

int FormSession::item_index(const std::string& name) const {
    Control& c = control(name, false);
    if (auto* cb = dynamic_cast<ComboBox*>(&c))
        return cb->item_index();
    if (auto* lb = dynamic_cast<ListBox*>(&c))
        return lb->item_index();
    if (auto* rg = dynamic_cast<RadioGroup*>(&c))
        return rg->item_index();
    if (auto* pc = dynamic_cast<PageControl*>(&c))
        return pc->active_page_index();
    throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and has no item index");
}

// Item lists and page captions are returned as new UTF-8 copies; controls of other types throw.
std::vector<std::string> FormSession::items(const std::string& name) const {
    Control& c = control(name, false);
    const StringList* list = nullptr;
    if (auto* cb = dynamic_cast<ComboBox*>(&c))
        list = &cb->items();
    else if (auto* lb = dynamic_cast<ListBox*>(&c))
        list = &lb->items();
    else if (auto* rg = dynamic_cast<RadioGroup*>(&c))
        list = &rg->items();
    std::vector<std::string> out;
    if (list) {
        for (int i = 0; i < list->count(); ++i)
            out.push_back(utf8((*list)[i]));
        return out;
    }
    if (auto* pc = dynamic_cast<PageControl*>(&c)) {
        for (int i = 0; i < pc->page_count(); ++i)
            out.push_back(utf8(pc->page(i)->caption()));
        return out;
    }
    throw DriverError(name + " of " + form_label(form_) + " is a " + c.class_name() + " and has no items");
}

// Menu items report their own flag; controls report enabled_in_tree, which takes in their parents.
bool FormSession::enabled(const std::string& name) const {
    if (auto* item = form_.find_as<MenuItem>(name))
        return item->enabled;
    return control(name, false).enabled_in_tree();
}

// Menu items report their own flag; controls report showing rather than their own visible flag.
bool FormSession::visible(const std::string& name) const {
    if (auto* item = form_.find_as<MenuItem>(name))
        return item->visible;
    return control(name, false).showing();
}

Point FormSession::current_cell(const std::string& grid) const {
    auto& g = as<StringGrid>(grid, "a grid", false);
    return {g.col(), g.row()};
}

// Compares the UTF-8 text from text with the expected string exactly.
void FormSession::expect_text(const std::string& name, const std::string& expected) const {
    std::string shown = text(name);
    if (shown != expected)
        throw DriverError(name + " of " + form_label(form_) + " shows \"" + shown + "\", expected \"" + expected + "\"");
}

// ---- HeadlessDriver -------------------------------------------------------

std::vector<ShownRecord> HeadlessDriver::messages() const {
    // Copies only message-box records, in the order they were shown.
    std::vector<ShownRecord> out;
    for (const auto& r : shown_)
        if (r.kind == ShownRecord::Kind::message)
            out.push_back(r);
    return out;
}

// Records the form without taking a step or running any script.
void HeadlessDriver::form_shown(Form& form) {
    ShownRecord r;
    r.kind = ShownRecord::Kind::form;
    r.form_class = form.class_name();
    r.form_name = form.name();
    r.caption = internal::to_utf8(form.caption());
    shown_.push_back(r);
}

// Only the first failure is kept, so check_alive reports the earliest cause; every call still
// throws.
void HeadlessDriver::fail(const std::string& message) {
    if (!failure_)
        failure_ = message;
    throw DriverError(message);
}

// Once a failure is stored, every later check throws.
void HeadlessDriver::check_alive() const {
    if (failure_)
        throw DriverError("the run failed before: " + *failure_);
}

// The returned reference stays valid only until the next push onto shown_.
ShownRecord& HeadlessDriver::record(ShownRecord r) {
    shown_.push_back(std::move(r));
    return shown_.back();
}

// A form still open after its script counts as a failure. Otherwise the modal result goes into the
// form's record by index, because records pushed by nested dialogs may have moved it.
void HeadlessDriver::finish_modal(Form& form, std::size_t record_index) {
    if (!form.modal_ended())
        fail("form " + std::string(form.class_name()) + " was left open by the driver's steps");
    shown_.at(record_index).answer = form.modal_result();
}

// ---- ProgramDriver --------------------------------------------------------

ProgramDriver& ProgramDriver::form(const std::string& form_name, FormScript script) {
    // Steps are queued in call order, and each adding method returns this driver so calls can be
    // chained.
    Step s{Step::Kind::form, form_name, std::move(script), nullptr, std::nullopt, std::nullopt};
    steps_.push_back(std::move(s));
    return *this;
}

// Wraps a fixed answer in a function that ignores the request.
ProgramDriver& ProgramDriver::message(int answer) {
    return message([answer](const MessageRequest&) { return answer; });
}

ProgramDriver& ProgramDriver::message(MessageAnswer answer) {
    Step s{Step::Kind::message, {}, nullptr, std::move(answer), std::nullopt, std::nullopt};
    steps_.push_back(std::move(s));
    return *this;
}

ProgramDriver& ProgramDriver::file(std::optional<std::string> name, int filter_index) {
    Step s{Step::Kind::file, {}, nullptr, nullptr, std::move(name), std::nullopt, filter_index};
    steps_.push_back(std::move(s));
    return *this;
}

ProgramDriver& ProgramDriver::color(std::optional<Color> c) {
    Step s{Step::Kind::color, {}, nullptr, nullptr, std::nullopt, c};
    steps_.push_back(std::move(s));
    return *this;
}

namespace {
// Indexed by the Step::Kind value, so the order of these names must match the order of the kinds.
const char* step_name(int kind) {
    static const char* names[] = {"a form", "a message box", "a file chooser", "a colour chooser"};
    return names[kind];
}
} // namespace

// Takes the front step only when its kind matches. An empty queue or a mismatch goes through fail,
// which throws, so any returned step has matched; a stored earlier failure stops every later
// dialog.
ProgramDriver::Step ProgramDriver::take(Step::Kind kind, const std::string& what) {
    check_alive();
    if (steps_.empty())
        fail(what + " appeared, but no step is left for it");
    if (steps_.front().kind != kind) {
        std::string next = step_name(static_cast<int>(steps_.front().kind));
        if (steps_.front().kind == Step::Kind::form)
            next += " (" + steps_.front().form_name + ")";
        fail(what + " appeared, but the next step expects " + next);
    }
    Step s = std::move(steps_.front());
    steps_.pop_front();
    return s;
}

// Form steps match either the class name or the component name. The record is pushed before the
// script runs, so dialogs opened by the script are recorded after it, and its index is kept for
// finish_modal. A DriverError from the script goes through fail so that it becomes the stored
// failure; other exceptions skip finish_modal.
void ProgramDriver::run_modal(Form& form) {
    const std::string what = "form " + std::string(form.class_name()) + " (" + internal::to_utf8(form.caption()) + ")";
    Step s = take(Step::Kind::form, what);
    if (s.form_name != form.class_name() && s.form_name != form.name())
        fail(what + " appeared, but the next step expects form " + s.form_name);
    ShownRecord r;
    r.kind = ShownRecord::Kind::form;
    r.form_class = form.class_name();
    r.form_name = form.name();
    r.caption = internal::to_utf8(form.caption());
    record(r);
    const std::size_t index = shown().size() - 1;
    FormSession session(form);
    try {
        if (s.script)
            s.script(session);
    } catch (const DriverError& e) {
        fail(e.what());
    }
    finish_modal(form, index);
}

// The answer is recorded before it is checked against the buttons, so a rejected answer still
// shows up in the records.
int ProgramDriver::message_box(const MessageRequest& request) {
    Step s = take(Step::Kind::message, "message box \"" + request.text + "\"");
    int answer = s.answer(request);
    ShownRecord r;
    r.kind = ShownRecord::Kind::message;
    r.caption = request.caption;
    r.text = request.text;
    r.owner_title = request.owner_title;
    r.buttons = request.buttons;
    r.icon = request.icon;
    r.answer = answer;
    record(r);
    if (!answer_fits(request.buttons, answer))
        fail("the step's answer " + std::to_string(answer) + " is not a button of message box \"" + request.text + "\"");
    return answer;
}

// A step without a file name returns nullopt, and its record holds an empty file.
std::optional<FileChoice> ProgramDriver::choose_file(const FileRequest& request) {
    Step s = take(Step::Kind::file, std::string(request.save ? "save" : "open") + " chooser \"" + request.title + "\"");
    ShownRecord r;
    r.kind = ShownRecord::Kind::file;
    r.caption = request.title;
    r.file = s.file.value_or("");
    record(r);
    if (!s.file)
        return std::nullopt;
    return FileChoice(*s.file, s.filter_index);
}

std::optional<Color> ProgramDriver::choose_color(const ColorRequest&) {
    Step s = take(Step::Kind::color, "colour chooser");
    ShownRecord r;
    r.kind = ShownRecord::Kind::color;
    // -1 in the answer marks a colour step that holds no colour.
    r.answer = s.color ? static_cast<int>(*s.color) : -1;
    record(r);
    return s.color;
}

} // namespace kanforms
