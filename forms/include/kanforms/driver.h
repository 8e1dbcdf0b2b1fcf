// Drivers: who answers forms, message boxes and choosers when they are shown.
//
// The window view (WxDriver, forms/wx) and the headless drivers sit behind
// one interface, Driver. The toolkit asks the installed driver; with none
// installed every show_modal, message box and chooser raises DriverError.
//
// The driver side speaks UTF-8: message texts, captions, what a FormSession
// reads and types. The components keep code page 1250; the conversion
// happens here, where texts leave the toolkit.
//
// Headless drivers record what was shown (HeadlessDriver::shown) and fail
// loudly: a request that does not fit the next scripted step raises
// DriverError, and once failed every later request fails too, so that an
// error display cannot swallow the rest of a script.
#pragma once

#include "kanforms/component.h"
#include "kanforms/dialogs.h"
#include "kanforms/grids.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanforms {

struct MessageRequest {
    WindowHandle owner = nullptr;
    std::string owner_title;  // UTF-8; empty without a (known) owner
    std::string text;         // UTF-8
    std::string caption;      // UTF-8
    MsgButtons buttons = MsgButtons::ok;
    MsgIcon icon = MsgIcon::none;
    int default_button = 0;
};

// Whether answer is one of the buttons.
bool answer_fits(MsgButtons buttons, int answer);

struct FileRequest {
    bool save = false;
    WindowHandle owner = nullptr;
    std::string title, filter, initial_dir, file_name, default_ext;  // UTF-8
    int filter_index = 1;  // the file type shown first, from 1
    FileDialogOptions options;
};

// What the person picked in a chooser: the name as typed (UTF-8) and the
// file type chosen (from 1; 0 when the driver did not say: the one shown).
struct FileChoice {
    std::string path;
    int filter_index = 0;
    FileChoice() = default;
    FileChoice(std::string p, int filter = 0) : path(std::move(p)), filter_index(filter) {}
    bool operator==(const FileChoice& o) const { return path == o.path && filter_index == o.filter_index; }
};

struct ColorRequest {
    WindowHandle owner = nullptr;
    Color initial = clBlack;
};

class Driver {
public:
    virtual ~Driver();
    // Runs the user's work on a modal form until form.modal_ended(). Called
    // by show_modal after on_show, on_resize, on_activate and the first
    // focus; returning earlier is an error of the driver (DriverError).
    virtual void run_modal(Form& form) = 0;
    virtual int message_box(const MessageRequest& request) = 0;
    // The chosen file and file type, or none when cancelled. The name is the
    // one typed: the toolkit adds the type's extension and asks before a
    // file is replaced (FileDialog::execute).
    virtual std::optional<FileChoice> choose_file(const FileRequest& request) = 0;
    virtual std::optional<Color> choose_color(const ColorRequest& request) = 0;
    // A modeless form was shown or hidden.
    virtual void form_shown(Form&) {}
    virtual void form_hidden(Form&) {}
    // The part of the screen that windows may take (without panels and
    // docks), when the driver has a screen.
    virtual std::optional<Rect> work_area() const { return std::nullopt; }
    // How wide a one-line text (UTF-8) is drawn in a control's font (its
    // point size and weight), when the driver draws texts: a label made to
    // fit its caption is as wide as the display shows it.
    virtual std::optional<int> text_width(const std::string& /*text*/, int /*font_size*/, bool /*bold*/) const
    {
        return std::nullopt;
    }
};

// That width of a control's caption (code page 1250) as the installed
// driver draws it; none without a driver that draws texts.
std::optional<int> shown_text_width(const Control& control, const std::string& text);

// One driver for the process (the host and the dialog library share this
// library, so they share the driver).
void install_driver(Driver* driver);
Driver* installed_driver();

class DriverScope {
public:
    explicit DriverScope(Driver& d) : previous_(installed_driver()) { install_driver(&d); }
    ~DriverScope() { install_driver(previous_); }
    DriverScope(const DriverScope&) = delete;
    DriverScope& operator=(const DriverScope&) = delete;

private:
    Driver* previous_;
};

// Virtual clock of the timers (milliseconds). advance_clock lets time pass:
// due timers fire in time order, each through its form's run_user_action.
long long clock_ms();
void advance_clock(long long ms);

// The user at a shown form, for drivers and tests. Every action checks that
// the control exists, is of a kind that takes the action, is showing and
// enabled (DriverError naming the form and the control otherwise), then
// runs through Form::run_user_action, so handlers see the user's order of
// events and their errors are shown, not thrown. Actions on a form whose
// modal run has ended are errors.
class FormSession {
public:
    explicit FormSession(Form& form) : form_(form) {}
    Form& form() const { return form_; }
    // Another shown form (a modeless picker over this one).
    FormSession other(const std::string& form_name) const;

    void set_text(const std::string& control, const std::string& text);
    // Character by character, through the key filters (on_key_press).
    void type(const std::string& control, const std::string& chars);
    void key(const std::string& control, int virtual_key, ShiftState shift = {});
    // Button, speed button, check box, radio button, panel, label, image,
    // list box (no item change), tree view; or a menu item by its name.
    void click(const std::string& control);
    void dbl_click(const std::string& control);
    // The mouse over a control, in its client coordinates: moving it
    // (on_mouse_move), or pressing and releasing a button there (a list box
    // picks the item under it, a grid the cell).
    void mouse_move(const std::string& control, Point at);
    void click_at(const std::string& control, Point at, MouseButton b = MouseButton::left);
    // Check box or radio button: clicks when the state differs.
    void check(const std::string& control, bool on);
    // Combo box, list box, radio group, page control: the item (page) index.
    void select(const std::string& control, int index);
    // The same by the item's text (tab caption for page controls).
    void select_text(const std::string& control, const std::string& item);
    // Grids.
    bool pick_cell(const std::string& grid, int c, int r, MouseButton b = MouseButton::left);
    void edit_cell(const std::string& grid, int c, int r, const std::string& text);
    void toggle_check_box(const std::string& grid, int c, int r);
    void toggle_node(const std::string& grid, int r);
    void move_row(const std::string& grid, int from, int to);
    void dbl_click_cell(const std::string& grid, int c, int r);
    void size_col(const std::string& grid, int c, int width);
    void select_range(const std::string& grid, const GridRect& range);
    // Tree views: a node by its path of captions "a/b".
    void select_node(const std::string& tree, const std::string& path);
    void expand_node(const std::string& tree, const std::string& path, bool expand = true);
    void move_splitter(const std::string& splitter, int position);
    void collapse_panel(const std::string& panel, bool collapsed);
    // The context menu of a control at a client point (for grids, of a cell):
    // on_context_popup, then the popup menu's on_popup; its items can then
    // be clicked by name.
    void context_menu(const std::string& control, Point at);
    void context_menu_cell(const std::string& grid, int c, int r);
    void resize(int width, int height);
    void set_window_state(WindowState s);
    // Enter and Escape on the form: the default or the cancel button.
    void enter();
    void escape();
    // The window's close box.
    void close();
    void wait(long long ms);

    // What the form shows (UTF-8).
    std::string text(const std::string& control) const;
    std::string cell(const std::string& grid, int c, int r) const;
    bool checked(const std::string& control) const;
    int item_index(const std::string& control) const;
    std::vector<std::string> items(const std::string& control) const;
    bool enabled(const std::string& control) const;
    bool visible(const std::string& control) const;
    Point current_cell(const std::string& grid) const;
    // DriverError when the text differs, naming both.
    void expect_text(const std::string& control, const std::string& text) const;

private:
    Control& control(const std::string& name, bool for_action) const;
    template <class T> T& as(const std::string& name, const char* what, bool for_action = true) const;
    void act(const std::function<void()>& action);
    Form& form_;
};

// What a headless driver was shown, in order.
struct ShownRecord {
    enum class Kind { form, message, file, color } kind = Kind::form;
    std::string form_class;  // form: class name
    std::string form_name;   // form: component name
    std::string caption;     // UTF-8: form caption, box caption, chooser title
    std::string text;        // UTF-8: message text
    std::string owner_title; // UTF-8
    MsgButtons buttons = MsgButtons::ok;
    MsgIcon icon = MsgIcon::none;
    int answer = 0;          // form: modal result; message: the answer
    std::string file;        // file: the chosen name (UTF-8), empty when cancelled
};

class HeadlessDriver : public Driver {
public:
    const std::vector<ShownRecord>& shown() const { return shown_; }
    // Messages only.
    std::vector<ShownRecord> messages() const;
    // The first failure, when the run failed.
    const std::optional<std::string>& failure() const { return failure_; }
    void form_shown(Form& form) override;

protected:
    // Records the failure and raises DriverError with it.
    [[noreturn]] void fail(const std::string& message);
    // Raises DriverError again when the run has failed before.
    void check_alive() const;
    ShownRecord& record(ShownRecord r);
    // Runs the form's work, then checks that it ended.
    void finish_modal(Form& form, std::size_t record_index);

private:
    std::vector<ShownRecord> shown_;
    std::optional<std::string> failure_;
};

// Driver for C++ tests: a queue of steps, each answering the next request.
class ProgramDriver : public HeadlessDriver {
public:
    using FormScript = std::function<void(FormSession&)>;
    using MessageAnswer = std::function<int(const MessageRequest&)>;

    // The next modal form must be form_name (its class or component name);
    // the script acts on it and must end it.
    ProgramDriver& form(const std::string& form_name, FormScript script);
    ProgramDriver& message(int answer);
    ProgramDriver& message(MessageAnswer answer);
    // A chooser's answer (UTF-8), none for cancel; filter_index chooses a
    // file type (from 1), 0 keeps the one shown.
    ProgramDriver& file(std::optional<std::string> name, int filter_index = 0);
    ProgramDriver& color(std::optional<Color> color);
    // Steps not used yet.
    std::size_t pending() const { return steps_.size(); }

    void run_modal(Form& form) override;
    int message_box(const MessageRequest& request) override;
    std::optional<FileChoice> choose_file(const FileRequest& request) override;
    std::optional<Color> choose_color(const ColorRequest& request) override;

private:
    struct Step {
        enum class Kind { form, message, file, color } kind;
        std::string form_name;
        FormScript script;
        MessageAnswer answer;
        std::optional<std::string> file;
        std::optional<Color> color;
        int filter_index = 0;
    };
    Step take(Step::Kind kind, const std::string& what);
    std::deque<Step> steps_;
};

// Driver of line scripts (the host's script files): it pulls lines from the
// same ordered stream as the host's input. Syntax: forms/README.md.
class ScriptDriver : public HeadlessDriver {
public:
    using LineSource = std::function<std::optional<std::string>()>;
    // where, when given, names the position of the last line taken
    // ("script.txt:12") in error messages.
    explicit ScriptDriver(LineSource next_line, std::function<std::string()> where = nullptr);

    void run_modal(Form& form) override;
    int message_box(const MessageRequest& request) override;
    std::optional<FileChoice> choose_file(const FileRequest& request) override;
    std::optional<Color> choose_color(const ColorRequest& request) override;

    // A person types the lines (a terminal): each form, box or chooser
    // says what it is and what it waits for through tell (UTF-8), and a
    // line that does not fit is reported there and asked again instead of
    // failing the run. Without it (a script) such a line fails the run.
    std::function<void(const std::string&)> tell;

private:
    // The next line that is not blank and not a "#" comment; none at the end.
    std::optional<std::string> next();
    [[noreturn]] void fail_line(const std::string& line, const std::string& why);
    // A line that does not fit: told to the person (false, ask again), or
    // the run fails.
    bool refuse(const std::string& line, const std::string& why);
    // The answer of a line to a box; none when it does not answer it.
    std::optional<int> box_answer(const MessageRequest& request, const std::string& what, const std::string& line);
    // Runs one form command; false when the line is not a form command.
    void form_command(Form& form, const std::string& line);
    LineSource next_line_;
    std::function<std::string()> where_;
};

} // namespace kanforms
