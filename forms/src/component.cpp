/*
 * Implements components, controls and forms: each control is linked into its parent's children,
 * children are laid out by anchors and alignment when a client area changes, simulated keys and
 * clicks are delivered, focus moves with enter and exit events, and Tab order is worked out. A
 * form owns every component it adopts (owned_) and keeps them in adoption order (order_) for
 * lookup by name and for default and cancel buttons. Showing, hiding, closing and modal runs tell
 * the installed driver. run_user_action wraps each user action and then calls check_modal_end,
 * which ends a modal run once a result is set and the close events let it. show_modal requires the
 * driver to return only after that has happened.
 */
#include "kanforms/component.h"

#include "kanforms/controls.h"
#include "kanforms/dialogs.h"
#include "kanforms/driver.h"
#include "internal.h"

#include <algorithm>

namespace kanforms {

// ---- Component ------------------------------------------------------------

Component::Component(Form* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
Component::~Component() = default;

// The base answer is TComponent or the component's own class name; subclasses add names through
// their own overrides.
bool Component::inherits(std::string_view cls) const { return cls == "TComponent" || cls == class_name(); }

void Component::visit_texts(const TextVisitor&) {}

// ---- Control --------------------------------------------------------------

Control::Control(Form* owner, std::string name) : Component(owner, std::move(name)) {}

// Unlinks from the parent and clears the form's active control, so that neither keeps a pointer to
// a dead control.
Control::~Control() {
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    if (Form* f = owner_form(); f && f->active_ == this)
        f->active_ = nullptr;
}

// Children keep the order they were attached in; layout sorts and Tab order fall back on it when
// positions tie.
void Control::attach_to(Control* parent) {
    parent_ = parent;
    parent->children_.push_back(this);
}

// text_changed fires only on a real change, so setting the same text again is silent.
void Control::set_text(const std::string& text) {
    if (text == text_)
        return;
    text_ = text;
    text_changed();
}

// Negative sizes clamp to 0. The old client size is read before bounds_ changes, so realign can
// work from the difference. A pure move neither lays out children nor fires on_resize.
void Control::set_bounds(int left, int top, int width, int height) {
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    const int old_cw = client_width(), old_ch = client_height();
    const bool resized = width != bounds_.width() || height != bounds_.height();
    bounds_ = {left, top, left + width, top + height};
    if (!resized)
        return;
    if (!children_.empty())
        realign(old_cw, old_ch);
    if (on_resize)
        on_resize();
}

// The frame stays fixed: a sizeable form of 400x300 without a menu has a 384x261 client, and
// set_client_size(500, 400) makes it 516x439.
void Control::set_client_size(int w, int h) {
    set_bounds(left(), top(), w + (width() - client_width()), h + (height() - client_height()));
}

// The parent is realigned at its current size, so the difference is zero: anchored children stay
// put and only aligned ones are laid out again.
void Control::set_align(Align a) {
    align_ = a;
    if (parent_)
        parent_->realign(parent_->client_width(), parent_->client_height());
}

// Two passes. Unaligned children first follow their anchors by the change in client size. Aligned
// children then split the whole client area again.
void Control::realign(int old_cw, int old_ch) {
    const int cw = client_width(), ch = client_height();
    const int dw = cw - old_cw, dh = ch - old_ch;
    // Anchored controls first keep their distances to the anchored edges.
    for (Control* c : children_) {
        if (c->align_ != Align::none)
            continue;
        int l = c->left(), t = c->top(), w = c->width(), h = c->height();
        // With dw = +50, a control at left 10 and width 100 that is anchored right only moves to
        // left 60; one anchored both left and right keeps left 10 and grows to width 150.
        if (c->anchors.right) {
            if (c->anchors.left)
                w += dw;
            else
                l += dw;
        }
        if (c->anchors.bottom) {
            if (c->anchors.top)
                h += dh;
            else
                t += dh;
        }
        // A zero change moves nothing, so calls from set_align and set_visible leave anchored
        // controls alone.
        if (dw || dh)
            c->set_bounds(l, t, w, h);
    }
    // free shrinks as edges are claimed. Top and bottom controls take the full width first, left
    // and right ones fit between them, and client controls get what is left. Hidden aligned
    // controls are not picked, so they take no room.
    Rect free{0, 0, cw, ch};
    auto of = [&](Align a) {
        std::vector<Control*> list;
        for (Control* c : children_)
            if (c->align_ == a && c->visible_)
                list.push_back(c);
        return list;
    };
    auto tops = of(Align::top);
    // Stable sorts keep attach order among equal positions. Tops go by their current top; bottoms
    // by bottom descending, so the lowest sits against the edge.
    std::stable_sort(tops.begin(), tops.end(), [](Control* a, Control* b) { return a->top() < b->top(); });
    for (Control* c : tops) {
        c->set_bounds(free.left, free.top, free.width(), c->height());
        free.top += c->height();
    }
    auto bottoms = of(Align::bottom);
    std::stable_sort(bottoms.begin(), bottoms.end(), [](Control* a, Control* b) { return a->bounds_.bottom > b->bounds_.bottom; });
    for (Control* c : bottoms) {
        c->set_bounds(free.left, free.bottom - c->height(), free.width(), c->height());
        free.bottom -= c->height();
    }
    auto lefts = of(Align::left);
    std::stable_sort(lefts.begin(), lefts.end(), [](Control* a, Control* b) { return a->left() < b->left(); });
    for (Control* c : lefts) {
        c->set_bounds(free.left, free.top, c->width(), free.height());
        free.left += c->width();
    }
    auto rights = of(Align::right);
    std::stable_sort(rights.begin(), rights.end(), [](Control* a, Control* b) { return a->bounds_.right > b->bounds_.right; });
    for (Control* c : rights) {
        c->set_bounds(free.right - c->width(), free.top, c->width(), free.height());
        free.right -= c->width();
    }
    // Every client-aligned control gets the same remaining rectangle.
    for (Control* c : of(Align::client))
        c->set_bounds(free.left, free.top, free.width(), free.height());
}

// Only an aligned control frees or takes room when its visibility changes, so only then is the
// parent laid out again.
void Control::set_visible(bool v) {
    if (v == visible_)
        return;
    visible_ = v;
    if (parent_ && align_ != Align::none)
        parent_->realign(parent_->client_width(), parent_->client_height());
}

void Control::set_enabled(bool v) { enabled_ = v; }

// A tab sheet is showing only while it is its page control's active page, and every ancestor must
// be showing too.
bool Control::showing() const {
    if (!visible_)
        return false;
    if (auto* sheet = dynamic_cast<const TabSheet*>(this)) {
        PageControl* pc = sheet->page_control();
        if (pc && pc->active_page() != sheet)
            return false;
    }
    return parent_ ? parent_->showing() : true;
}

bool Control::enabled_in_tree() const { return enabled_ && (!parent_ || parent_->enabled_in_tree()); }

bool Control::focused() const {
    const Form* f = owner_form();
    return f && f->active_ == this;
}

void Control::set_focus() {
    if (Form* f = owner_form())
        f->focus_changed(this);
}

namespace {

// Key-down code of a character key, as the keyboard would report it.
int key_code_of_char(char ch) {
    // 'a' reports 65, like 'A'; ',' and '.' and '-' have their own codes. Any other punctuation
    // gives 0, which means it gets no key-down or key-up event, only the character.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == 8 || c == 13 || c == 27 || c == 9)
        return c;
    if (c == ',')
        return 188;
    if (c == '.')
        return 190;
    if (c == '-')
        return 189;
    return 0;
}

} // namespace

void Control::user_click() {
    if (on_click)
        on_click();
}

void Control::user_dbl_click() {
    if (on_dbl_click)
        on_dbl_click();
}

// The order is key down, the form's key preview, the control's on_key_press, accept_char, then key
// up with a code taken from the final character. Every step after key down is skipped for a zero
// character.
void Control::user_key_char(char key) {
    int code = key_code_of_char(key);
    if (code && on_key_down) {
        on_key_down(code, {});
        if (code == 0)
            return;
    }
    Form* f = owner_form();
    if (f && f != this && f->key_preview && f->on_key_press)
        f->on_key_press(key);
    if (key && on_key_press)
        on_key_press(key);
    if (key)
        accept_char(key);
    if (int up = key_code_of_char(key); up && on_key_up)
        on_key_up(up, {});
}

void Control::user_key(int key, ShiftState shift) {
    Form* f = owner_form();
    // Enter and Escape go to the form's default and cancel buttons unless
    // the control takes them itself; with no such button the key reaches
    // the control as any other.
    if (f && f != this && ((key == vkReturn && !internal::wants_return(*this)) || (key == vkEscape && !internal::wants_escape(*this)))) {
        Button* b = key == vkReturn ? f->default_button() : f->cancel_button();
        // The button must be showing and enabled all the way up its parents. Otherwise the key
        // falls through to the control.
        if (b && b->showing() && b->enabled_in_tree()) {
            b->click();
            return;
        }
    }
    // Tab goes through a grid's cells and on from its last one.
    if (f && f != this && key == vkTab) {
        // tab_within returns true when the control moved within itself (a grid's cells); Shift
        // reverses the direction.
        if (!tab_within(!shift.shift))
            f->select_next(!shift.shift);
        return;
    }
    // These keys take the character path, so they reach on_key_press and accept_char as typed
    // characters do.
    if (key == vkBack || key == vkReturn || key == vkEscape) {
        user_key_char(static_cast<char>(key));
        return;
    }
    // A copy that on_key_down may change or set to 0; 0 swallows the key before accept_key and key
    // up.
    int k = key;
    if (on_key_down)
        on_key_down(k, shift);
    if (k == 0)
        return;
    accept_key(k, shift);
    if (on_key_up)
        on_key_up(k, shift);
}

// ---- Form -----------------------------------------------------------------

namespace {

std::vector<Form*>& shown_list() {
    static std::vector<Form*> list;
    return list;
}

void drop_shown(Form* f) {
    auto& l = shown_list();
    l.erase(std::remove(l.begin(), l.end(), f), l.end());
}

struct FrameSize {
    int w, h;
};

// Outer size minus client size for each border style; the menu's 20 pixels of height are added in
// client_height.
FrameSize frame_of(BorderStyle b) {
    switch (b) {
    case BorderStyle::none: return {0, 0};
    case BorderStyle::single:
    case BorderStyle::dialog: return {6, 29};
    case BorderStyle::sizeable: return {16, 39};
    case BorderStyle::tool_window: return {6, 25};
    case BorderStyle::size_tool_win: return {16, 35};
    }
    return {0, 0};
}

} // namespace

std::vector<Form*> shown_forms() { return shown_list(); }

Form::Form(std::string class_name, std::string name, WindowHandle owner)
    : Control(nullptr, std::move(name)), class_name_(std::move(class_name)), owner_window_(owner) {
    // The form gets its own registered window for its title and for enabling, starts hidden and
    // measures 400x300.
    handle_ = register_window("");
    Control::set_visible(false);
    Control::set_bounds(0, 0, 400, 300);
}

Form::~Form() {
    drop_shown(this);
    // Components go in reverse order of adoption, and they go inside the destructor body, where
    // active_ and the child lists are still alive for each control's destructor to update.
    while (!owned_.empty())
        owned_.pop_back();
    unregister_window(handle_);
}

bool Form::inherits(std::string_view cls) const {
    return cls == class_name_ || cls == "TForm" || cls == "TCustomForm" || cls == "TControl" || Component::inherits(cls);
}

void Form::adopt(std::unique_ptr<Component> c) {
    // Empty names may repeat. A named duplicate throws before anything is stored, so the
    // unique_ptr destroys the rejected component.
    if (!c->name().empty() && find(c->name()))
        throw Error("form " + name() + " already has a component named " + c->name());
    order_.push_back(c.get());
    owned_.push_back(std::move(c));
}

void Form::place(Control& c, Control* parent) {
    // A null parent means the form itself.
    if (!parent)
        parent = this;
    if (parent != this && parent->owner_form() != this)
        throw Error("control " + c.name() + " cannot be placed in a control of another form");
    if (!parent->accepts_children())
        throw Error("control " + c.name() + " cannot be placed in " + parent->name() + " (" + parent->class_name() + ")");
    c.attach_to(parent);
}

Component* Form::find(std::string_view name) const {
    // An empty name never matches, even though unnamed components exist. The search is linear in
    // adoption order.
    if (name.empty())
        return nullptr;
    for (Component* c : order_)
        if (c->name() == name)
            return c;
    return nullptr;
}

Component& Form::get(std::string_view name) const {
    if (Component* c = find(name))
        return *c;
    throw Error("form " + this->name() + " has no component " + std::string(name));
}

void Form::throw_wrong_kind(const Component& c) const {
    throw Error("component " + c.name() + " of form " + name() + " is a " + c.class_name());
}

bool Form::sizeable() const {
    return border_style == BorderStyle::sizeable || border_style == BorderStyle::size_tool_win;
}

void Form::set_window_state(WindowState s) { window_state_ = s; }

// A sizeable form of 400x300 has a 384-pixel client width and, with a menu, a 241-pixel client
// height.
int Form::client_width() const { return std::max(0, width() - frame_of(border_style).w); }

int Form::client_height() const { return std::max(0, height() - frame_of(border_style).h - (menu ? 20 : 0)); }

void Form::set_bounds(int left, int top, int w, int h) {
    // Constraints apply only when the size changes, and 0 means no limit: with min_width 300 a
    // width of 200 becomes 300. A refused on_can_resize keeps the old size but still moves the
    // form.
    if (w != width() || h != height()) {
        if (constraints.min_width && w < constraints.min_width)
            w = constraints.min_width;
        if (constraints.min_height && h < constraints.min_height)
            h = constraints.min_height;
        if (constraints.max_width && w > constraints.max_width)
            w = constraints.max_width;
        if (constraints.max_height && h > constraints.max_height)
            h = constraints.max_height;
        if (on_can_resize) {
            bool allow = true;
            on_can_resize(w, h, allow);
            if (!allow) {
                w = width();
                h = height();
            }
        }
    }
    Control::set_bounds(left, top, w, h);
}

void Form::set_text(const std::string& text) {
    Control::set_text(text);
    // Keeps the registered window's title in step with the caption.
    set_window_title(handle_, text);
}

Button* Form::default_button() const {
    // Returns the first visible default button in adoption order; user_key also checks that it is
    // showing and enabled.
    for (Component* c : order_)
        if (auto* b = dynamic_cast<Button*>(c); b && b->is_default && b->visible())
            return b;
    return nullptr;
}

Button* Form::cancel_button() const {
    for (Component* c : order_)
        if (auto* b = dynamic_cast<Button*>(c); b && b->is_cancel && b->visible())
            return b;
    return nullptr;
}

void Form::set_active_control(Control* c) {
    // A hidden form only remembers the control; a shown one moves focus with its exit and enter
    // events.
    if (!visible())
        active_ = c;
    else if (c)
        c->set_focus();
}

void Form::focus_changed(Control* to) {
    // Moving to the control that already has focus fires nothing.
    if (to == active_)
        return;
    Control* from = active_;
    if (from && from->on_exit) {
        // arriving_ tells on_exit where focus is going. It is cleared even when on_exit throws,
        // and then active_ stays unchanged.
        arriving_ = to;
        try {
            from->on_exit();
        } catch (...) {
            arriving_ = nullptr;
            throw;
        }
        arriving_ = nullptr;
    }
    active_ = to;
    if (to && to->on_enter)
        to->on_enter();
}

namespace {

bool can_take_focus(const Control& c) {
    return c.focusable() && c.tab_stop && c.showing() && c.enabled_in_tree();
}

// The children of a control in the order Tab visits them: by tab order
// where one was set, else as they are shown, row by row from the top and
// from the left within a row. Controls whose tops lie within half the
// lower one's height of each other are on one row (a label beside its
// field).
std::vector<Control*> in_tab_order(const Control& parent) {
    std::vector<Control*> kids = parent.children();
    std::stable_sort(kids.begin(), kids.end(), [](Control* a, Control* b) {
        return a->tab_order != b->tab_order ? a->tab_order < b->tab_order : a->top() < b->top();
    });
    std::vector<Control*> out;
    out.reserve(kids.size());
    for (std::size_t i = 0; i < kids.size();) {
        // The row is that of its first shown control; a hidden one (or one
        // of no height) stands in any row.
        auto stands = [](const Control* c) { return c->visible() && c->height() > 0; };
        std::size_t anchor = i;
        // The anchor is the first control of the group that is visible and has height, found
        // within the same tab_order. Controls skipped before it join its row.
        while (anchor + 1 < kids.size() && !stands(kids[anchor]) && kids[anchor + 1]->tab_order == kids[i]->tab_order)
            ++anchor;
        const Control* first = kids[anchor];
        auto joins = [first, &stands](const Control* c) {
            // A control is on the row when its top is within half the smaller height of the two:
            // with a first top of 10 and height 21, a control at top 18 and height 25 joins (8 <=
            // 10), while one at top 22 starts a new row.
            return !stands(c) || c->top() - first->top() <= std::max(1, std::min(first->height(), c->height())) / 2;
        };
        std::size_t end = i + 1;
        while (end < kids.size() && kids[end]->tab_order == kids[i]->tab_order && (end <= anchor || joins(kids[end])))
            ++end;
        std::vector<Control*> row(kids.begin() + static_cast<std::ptrdiff_t>(i),
                                  kids.begin() + static_cast<std::ptrdiff_t>(end));
        std::stable_sort(row.begin(), row.end(), [](Control* a, Control* b) { return a->left() < b->left(); });
        out.insert(out.end(), row.begin(), row.end());
        i = end;
    }
    return out;
}

void tab_list(Control& parent, std::vector<Control*>& out) {
    // Depth first: each control, then its children. A container that cannot take focus still lends
    // its children their place.
    for (Control* c : in_tab_order(parent)) {
        if (can_take_focus(*c))
            out.push_back(c);
        tab_list(*c, out);
    }
}

Control* first_in_tab_order(Control& parent) {
    for (Control* c : in_tab_order(parent)) {
        if (can_take_focus(*c))
            return c;
        if (Control* inner = first_in_tab_order(*c))
            return inner;
    }
    return nullptr;
}

} // namespace

void Form::select_next(bool forward) {
    std::vector<Control*> list;
    tab_list(*this, list);
    if (list.empty())
        return;
    auto it = std::find(list.begin(), list.end(), active_);
    // When the active control is not in the list, forward starts at the first control and backward
    // at the last. Otherwise the index wraps: with 3 controls, forward from index 2 goes to 0.
    std::size_t i = it == list.end() ? (forward ? list.size() - 1 : 0) : static_cast<std::size_t>(it - list.begin());
    i = forward ? (i + 1) % list.size() : (i + list.size() - 1) % list.size();
    focus_changed(list[i]);
}

int Form::show_modal() {
    Driver* driver = installed_driver();
    if (!driver)
        throw DriverError("form " + class_name_ + " (" + internal::to_utf8(caption()) +
                          ") cannot be shown: there is no display and no driver");
    if (modal_ || visible())
        throw Error("form " + name() + " is already shown");
    const bool owner_known = is_window(owner_window_);
    // The owner is disabled for the run. Cleanup restores its earlier state and clears the modal
    // and shown state even when a handler or the driver throws.
    const bool owner_was_enabled = owner_known && enable_window(owner_window_, false);
    struct Cleanup {
        Form& f;
        bool owner_known, owner_was_enabled;
        ~Cleanup() {
            f.modal_ = false;
            f.Control::set_visible(false);
            drop_shown(&f);
            if (owner_known)
                enable_window(f.owner_window_, owner_was_enabled);
        }
    } cleanup{*this, owner_known, owner_was_enabled};
    modal_ = true;
    modal_ended_ = false;
    modal_result_ = mrNone;
    Control::set_visible(true);
    shown_list().push_back(this);
    if (on_show)
        on_show();
    if (on_resize)
        on_resize();
    if (on_activate)
        on_activate();
    // The remembered control gets focus if it still can, else the first one in Tab order. active_
    // is cleared first so that focus_changed does not return early and on_enter fires.
    Control* first = active_ && can_take_focus(*active_) ? active_ : first_in_tab_order(*this);
    active_ = nullptr;
    if (first)
        focus_changed(first);
    driver->run_modal(*this);
    // The driver may return only after check_modal_end has ended the run. Returning earlier is a
    // driver error.
    if (!modal_ended_)
        throw DriverError("the driver returned while form " + class_name_ + " was still open");
    if (on_deactivate)
        on_deactivate();
    if (on_hide)
        on_hide();
    return modal_result_;
}

void Form::show() {
    // Showing a visible form does nothing. The driver is told after on_show and on_activate.
    if (visible())
        return;
    Control::set_visible(true);
    shown_list().push_back(this);
    if (on_show)
        on_show();
    if (on_activate)
        on_activate();
    if (Driver* d = installed_driver())
        d->form_shown(*this);
}

void Form::hide() {
    // A modal form is never hidden here: its run ends through its result.
    if (!visible() || modal_)
        return;
    if (on_deactivate)
        on_deactivate();
    if (on_hide)
        on_hide();
    Control::set_visible(false);
    drop_shown(this);
    if (Driver* d = installed_driver())
        d->form_hidden(*this);
}

void Form::close() {
    // On a modal form this only sets mrCancel; the close events run later in check_modal_end.
    if (modal_) {
        modal_result_ = mrCancel;
        return;
    }
    bool can = true;
    if (on_close_query)
        on_close_query(can);
    if (!can)
        return;
    CloseAction action = CloseAction::hide;
    if (on_close)
        on_close(action);
    // CloseAction::none keeps the form open; any other action only hides it here.
    if (action != CloseAction::none)
        hide();
}

void Form::destroy() {
    // on_destroy fires at most once; nothing is freed here.
    if (destroyed_)
        return;
    destroyed_ = true;
    if (on_destroy)
        on_destroy();
}

bool Form::check_modal_end() {
    // Returns whether the modal run has ended. A refusal by on_close_query, or CloseAction::none,
    // resets the result to mrNone so the run goes on.
    if (!modal_ || modal_ended_)
        return modal_ended_;
    if (modal_result_ == mrNone)
        return false;
    bool can = true;
    if (on_close_query)
        on_close_query(can);
    if (!can) {
        modal_result_ = mrNone;
        return false;
    }
    CloseAction action = CloseAction::hide;
    if (on_close)
        on_close(action);
    if (action == CloseAction::none) {
        modal_result_ = mrNone;
        return false;
    }
    modal_ended_ = true;
    return true;
}

// Errors from the action or from the end check are shown against the form's window, except
// DriverError, which passes to the driver. The end check runs even after the action failed. If the
// check throws, the result is reset to mrNone so the form stays open.
void Form::run_user_action(const std::function<void()>& action) {
    auto trapped = [this](const std::function<void()>& f) {
        try {
            f();
            return true;
        } catch (const DriverError&) {
            throw;
        } catch (const std::exception& e) {
            show_exception(e, handle_);
        } catch (...) {
            show_exception(Error("unknown error"), handle_);
        }
        return false;
    };
    trapped(action);
    if (!trapped([this] { check_modal_end(); }))
        modal_result_ = mrNone;
}

} // namespace kanforms
