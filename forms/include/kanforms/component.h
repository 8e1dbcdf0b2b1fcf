// The component tree: components, controls and forms.
//
// A form owns every component made on it (Form::add), keeps them in the order
// they were made (the component order that walkers follow) and finds them by
// name. Controls additionally sit in a parent (the form, a panel, a group box,
// a tab sheet ...). Nothing here knows about a display: a view or a driver
// shows the tree (driver.h).
//
// Event contract (the class library's, kept here once):
// - A handler runs when the user acts (through a driver) and also when the
//   program changes a value, as follows:
//     * Edit, MaskEdit, Memo: on_change fires on every text change, by the
//       program (set_text with a different text) or the user.
//     * CheckBox: on_click fires whenever `checked` changes, by the program or
//       the user. RadioButton: on_click fires when it becomes checked, by the
//       program or the user (siblings in the same parent are unchecked
//       silently). RadioGroup: on_click fires when item_index changes, by the
//       program or the user.
//     * ComboBox: on_change fires only for the user (typing in an editable
//       combo; picking an item runs on_click, then on_select when attached,
//       else on_change). set_item_index and set_text by the program fire
//       nothing.
//     * ListBox: on_click fires only for the user; set_item_index is silent.
//     * PageControl: on_changing / on_change only for the user; the tab
//       sheet that becomes active (also by the program) gets on_show, the one
//       left on_hide.
//     * TreeView: on_change fires whenever the selected node changes, by the
//       program or the user.
//     * Grids: setting the current cell (also by the program) asks
//       on_select_cell, which can refuse; cell texts set by the program fire
//       nothing (see grids.h).
//     * Timer: on_timer only while the form's run lets time pass (a driver's
//       wait).
//     * Button::click() by the program behaves as the user's click.
// - Order of a form's life: the constructor makes the components; show_modal
//   runs on_show, on_resize, on_activate, then on_enter of the control that
//   gets the focus; then the user's work; when the modal result becomes
//   non-zero: on_close_query (can refuse: the result goes back to 0),
//   on_close (CloseAction::none also refuses), on_deactivate, on_hide;
//   show_modal returns the modal result. on_destroy runs once when the form is
//   destroyed (FormPtr's deleter, or Form::destroy in a destructor), while
//   the dialog's own members still exist.
// - Enter and Escape go to the form's default and cancel buttons (when one
//   is showing and enabled) unless the focused control takes them itself
//   (a memo with want_returns, an editing grid, a focused button, which
//   clicks itself); otherwise they reach the focused control's key handlers.
//   Tab moves the focus in tab order (on_exit, then on_enter) unless the
//   control takes it (a grid with tabs).
// - A button's click first sets the form's modal result to the button's own
//   (0 included), then runs on_click, which may change it again.
// - Size changes (by the program or the user) ask on_can_resize first, are
//   held within the constraints, then run on_resize when the size changed.
// - A handler that throws while the user acts (any std::exception but a
//   DriverError) does not end the form: the error is shown through
//   show_exception (dialogs.h) and the form goes on. An error thrown by
//   on_show or on_activate, or any DriverError, leaves show_modal; the owner
//   window is enabled again however show_modal ends.
#pragma once

#include "kanforms/base.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kanforms {

class Form;
class Control;
class PopupMenu;
class Button;

// Visitor of the translatable texts of a component: the property name
// ("Caption", "Hint", "Text", "Items", "Lines", "Panels", "Title", "Filter")
// and the text, which the visitor may replace.
using TextVisitor = std::function<void(const char* property, std::string& text)>;

class Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& name() const { return name_; }
    // The class library's name of the component's class ("TButton").
    virtual const char* class_name() const = 0;
    // True for the component's class and every class it derives from
    // ("TAdvStringGrid" inherits "TStringGrid", "TCustomGrid" ...).
    virtual bool inherits(std::string_view cls) const;
    Form* owner_form() const { return owner_; }
    virtual void visit_texts(const TextVisitor& visit);

    int tag = 0;

protected:
    Component(Form* owner, std::string name);

private:
    friend class Form;
    Form* owner_;
    std::string name_;
};

enum class Align { none, top, bottom, left, right, client };

struct Anchors {
    bool left = true;
    bool top = true;
    bool right = false;
    bool bottom = false;
};

class Control : public Component {
public:
    ~Control() override;

    Control* parent() const { return parent_; }
    const std::vector<Control*>& children() const { return children_; }
    // Whether other controls can be placed in this one.
    virtual bool accepts_children() const { return false; }

    // The control's text; VCL keeps caption and text in one place.
    const std::string& caption() const { return text_; }
    const std::string& text() const { return text_; }
    void set_caption(const std::string& text) { set_text(text); }
    virtual void set_text(const std::string& text);

    int left() const { return bounds_.left; }
    int top() const { return bounds_.top; }
    int width() const { return bounds_.width(); }
    int height() const { return bounds_.height(); }
    Rect bounds() const { return bounds_; }
    void set_left(int v) { set_bounds(v, top(), width(), height()); }
    void set_top(int v) { set_bounds(left(), v, width(), height()); }
    void set_width(int v) { set_bounds(left(), top(), v, height()); }
    void set_height(int v) { set_bounds(left(), top(), width(), v); }
    virtual void set_bounds(int left, int top, int width, int height);
    // Inner size (without borders and frame); for most controls the size.
    virtual int client_width() const { return width(); }
    virtual int client_height() const { return height(); }
    // Sizes the control so that its client area gets the given size.
    void set_client_size(int w, int h);
    Align align() const { return align_; }
    void set_align(Align a);
    // Lays the children out again (after the program changed their sizes).
    void realign_children() { realign(client_width(), client_height()); }
    Anchors anchors;

    bool visible() const { return visible_; }
    virtual void set_visible(bool v);
    bool enabled() const { return enabled_; }
    virtual void set_enabled(bool v);
    // Visible with all its parents, and on the active page of a page control.
    bool showing() const;
    // Enabled with all its parents.
    bool enabled_in_tree() const;

    std::string hint;
    bool show_hint = false;
    int tab_order = 0;
    bool tab_stop = true;
    // Whether the control can take the keyboard focus at all (class property).
    virtual bool focusable() const { return false; }
    bool focused() const;
    // Moves the focus here (on_exit of the focused control, then on_enter).
    void set_focus();

    Color color = clBtnFace;
    Color font_color = clWindowText;
    std::string font_name = "MS Sans Serif";
    int font_size = 8;
    bool font_bold = false;
    PopupMenu* popup_menu = nullptr;

    // Last mouse position over the control in its client coordinates, as the
    // driver or view last moved it (handlers ask it like the cursor position).
    Point mouse_pos() const { return mouse_pos_; }
    void set_mouse_pos(Point p) { mouse_pos_ = p; }

    NotifyHandler on_click;
    NotifyHandler on_dbl_click;
    NotifyHandler on_enter;
    NotifyHandler on_exit;
    NotifyHandler on_resize;
    MouseHandler on_mouse_down;
    MouseHandler on_mouse_up;
    MouseMoveHandler on_mouse_move;
    KeyHandler on_key_down;
    KeyHandler on_key_up;
    KeyPressHandler on_key_press;
    // Context menu asked for at a client point; handled = true shows none.
    std::function<void(Point, bool& handled)> on_context_popup;

    // What the user does to the control, as a driver or view reports it.
    // Each runs the handlers in the class library's order; they do not check
    // whether the control is showing or enabled (FormSession does).
    virtual void user_click();
    virtual void user_dbl_click();
    // A key with a character: on_key_down, on_key_press (can change or drop
    // it), then the control's own use of the character; on_key_up.
    virtual void user_key_char(char key);
    // A key without a character (vkReturn, vkDelete, arrows ...).
    virtual void user_key(int key, ShiftState shift = {});

protected:
    Control(Form* owner, std::string name);
    virtual void text_changed() {}
    // Character keys that reached the control after on_key_press.
    virtual void accept_char(char) {}
    // Keys that reached the control after on_key_down.
    virtual void accept_key(int, ShiftState) {}
    // Tab (Shift+Tab) within the control: true when it moved inside it (a
    // grid's next cell), false when the focus goes on to the next control.
    virtual bool tab_within(bool /*forward*/) { return false; }
    // Lays out the children with an alignment (top, bottom, left, right,
    // then client, each in component order) and the anchored ones.
    void realign(int old_client_w, int old_client_h);

    std::string text_;

private:
    friend class Form;
    void attach_to(Control* parent);
    Control* parent_ = nullptr;
    std::vector<Control*> children_;
    Rect bounds_{0, 0, 100, 25};
    Align align_ = Align::none;
    bool visible_ = true;
    bool enabled_ = true;
    Point mouse_pos_;
};

enum class BorderStyle { none, single, sizeable, dialog, tool_window, size_tool_win };
enum class WindowState { normal, minimized, maximized };
enum class FormPosition { designed, default_pos, screen_center, owner_center };
enum class CloseAction { none, hide, free, minimize };

struct SizeConstraints {
    int min_width = 0;
    int min_height = 0;
    int max_width = 0;  // 0: no limit
    int max_height = 0;
};

class MainMenu;

class Form : public Control {
public:
    // class_name: the form's class ("Tpmr_nowe"); name: its component name
    // ("pmr_nowe"), also the section of its layout in the settings file.
    Form(std::string class_name, std::string name, WindowHandle owner = nullptr);
    ~Form() override;

    const char* class_name() const override { return class_name_.c_str(); }
    bool inherits(std::string_view cls) const override;
    bool accepts_children() const override { return true; }

    // Makes a component owned by the form. Controls go into parent (the form
    // when none); other components (timers, image lists, menus, dialogs)
    // take no parent. Names are unique within the form (Error otherwise);
    // an empty name is allowed and never found.
    template <class T, class... Args>
    T& add(std::string name, Control* parent = nullptr, Args&&... args) {
        auto owned = std::unique_ptr<T>(new T(this, std::move(name), std::forward<Args>(args)...));
        T& made = *owned;
        adopt(std::move(owned));
        if constexpr (std::is_base_of_v<Control, T>)
            place(made, parent);
        return made;
    }
    // Component order.
    const std::vector<Component*>& components() const { return order_; }
    Component* find(std::string_view name) const;   // none when missing
    Component& get(std::string_view name) const;    // Error when missing
    template <class T> T* find_as(std::string_view name) const { return dynamic_cast<T*>(find(name)); }
    // Error when missing or of another kind.
    template <class T> T& get_as(std::string_view name) const {
        Component& c = get(name);
        if (auto* t = dynamic_cast<T*>(&c))
            return *t;
        throw_wrong_kind(c);
    }

    WindowHandle handle() const { return handle_; }
    WindowHandle owner_window() const { return owner_window_; }
    void set_owner_window(WindowHandle owner) { owner_window_ = owner; }

    BorderStyle border_style = BorderStyle::sizeable;
    FormPosition position = FormPosition::designed;
    SizeConstraints constraints;
    bool auto_size = false;
    bool stay_on_top = false;
    bool key_preview = false;
    MainMenu* menu = nullptr;
    // Sizeable or sizeable tool window: the user can change its size.
    bool sizeable() const;
    WindowState window_state() const { return window_state_; }
    void set_window_state(WindowState s);
    int client_width() const override;
    int client_height() const override;
    void set_bounds(int left, int top, int width, int height) override;
    void set_text(const std::string& text) override;

    // The default (Enter) and cancel (Escape) buttons: the first visible
    // button with the flag.
    Button* default_button() const;
    Button* cancel_button() const;
    Control* active_control() const { return active_; }
    // While the focus moves (in the old control's on_exit): the control that
    // is taking it, or nothing; nothing at other times.
    Control* focus_arriving() const { return arriving_; }
    void set_active_control(Control* c);
    // Moves the focus to the next (previous) control in tab order, as Tab
    // (Shift+Tab) does.
    void select_next(bool forward = true);

    int modal_result() const { return modal_result_; }
    void set_modal_result(int r) { modal_result_ = r; }
    // Shows the form modally through the installed driver (or view) and
    // returns its modal result. The owner window is disabled meanwhile and
    // gets its former state back however the form ends. DriverError when no
    // driver is installed.
    int show_modal();
    bool is_modal() const { return modal_; }
    // Modeless showing (pickers, pop-ups): on_show, then visible until hide.
    void show();
    void hide();
    // Ends a modal form with mrCancel (the window's close box); hides a
    // modeless one after on_close_query / on_close.
    void close();

    NotifyHandler on_show;
    NotifyHandler on_hide;
    NotifyHandler on_activate;
    NotifyHandler on_deactivate;
    std::function<void(int& new_width, int& new_height, bool& allow)> on_can_resize;
    std::function<void(bool& can_close)> on_close_query;
    std::function<void(CloseAction& action)> on_close;
    NotifyHandler on_destroy;
    // Runs on_destroy once (later calls do nothing). FormPtr's deleter calls
    // it; a dialog's destructor may call it earlier.
    void destroy();

    // For drivers and views: after each user action, ends a modal run when
    // the modal result has become non-zero and the form lets itself close.
    // Returns true when the modal run is over.
    bool check_modal_end();
    bool modal_ended() const { return modal_ended_; }
    // Runs one user action: an error thrown by a handler (but a DriverError)
    // is shown through show_exception and the form goes on; then
    // check_modal_end.
    void run_user_action(const std::function<void()>& action);

private:
    friend class Control;
    void adopt(std::unique_ptr<Component> c);
    void place(Control& c, Control* parent);
    [[noreturn]] void throw_wrong_kind(const Component& c) const;
    void focus_changed(Control* to);

    std::string class_name_;
    std::vector<std::unique_ptr<Component>> owned_;
    std::vector<Component*> order_;
    WindowHandle handle_ = nullptr;
    WindowHandle owner_window_ = nullptr;
    WindowState window_state_ = WindowState::normal;
    Control* active_ = nullptr;
    Control* arriving_ = nullptr;
    int modal_result_ = 0;
    bool modal_ = false;
    bool modal_ended_ = false;
    bool destroyed_ = false;
};

struct FormDeleter {
    void operator()(Form* f) const {
        if (f) {
            f->destroy();
            delete f;
        }
    }
};
template <class F>
using FormPtr = std::unique_ptr<F, FormDeleter>;
template <class F, class... Args>
FormPtr<F> make_form(Args&&... args) {
    return FormPtr<F>(new F(std::forward<Args>(args)...));
}

// The forms currently shown (modal and modeless), the topmost last.
std::vector<Form*> shown_forms();

} // namespace kanforms
