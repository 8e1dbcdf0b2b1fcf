// The window view of the form toolkit (wxWidgets): a Driver that shows modal
// forms as wxDialogs, message boxes as wxMessageDialogs and the choosers as
// the toolkit's file and colour dialogs.
//
// The view holds no state of its own that matters: every user event goes
// through FormSession (so handler order, key filters and error display are
// those of the scripted runs), and after each action the whole component
// tree is read into the widgets again. Each widget carries its control's
// name (wxWindow::GetName), each dialog its form's name.
#pragma once

#include "kanforms/driver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxDialog;
class wxWindow;
class wxMessageDialog;
class wxFileDialog;
class wxColourDialog;

namespace kanforms {

// Starts wxWidgets once for the process, or takes the application that
// already runs (a module of the host may have started it). False, with the
// reason in why, when there is no display or the toolkit cannot start.
// Failed checks of the toolkit go to the error output, never to a box.
bool start_wx(std::string* why = nullptr);
// Ends the toolkit when start_wx started it (a no-op otherwise).
void stop_wx();

// How the buttons of a message box map onto a wxMessageDialog: the style
// (buttons, default button), the stock buttons (wxID_RETRY ...) whose labels
// replace those of OK, Cancel, Yes and No, and the answer of each wx return
// code.
struct WxMessageLayout {
    long style = 0;
    int ok_label = 0, cancel_label = 0, yes_label = 0, no_label = 0;  // 0: the button's own
    int on_ok = 0, on_cancel = 0, on_yes = 0, on_no = 0;      // mrOk ...; 0: not a button
};
WxMessageLayout wx_message_layout(MsgButtons buttons, int default_button);
// The answer for a return code of ShowModal (wxID_OK ...); the escape answer
// of the box (cancel, else no, else ok) for any other code.
int wx_message_answer(const WxMessageLayout& layout, int wx_id);
// A file filter "Name|*.a;*.b|..." as a wildcard of wxFileDialog ("*" for
// "*.*" and for an empty filter).
std::string wx_wildcard(const std::string& filter);

class FormView;

// Disables a window for a scope (the owner of a modal dialog) and enables
// it again at its end; nothing for none or a window already disabled.
class MainWindowOff {
public:
    explicit MainWindowOff(wxWindow* window);
    ~MainWindowOff();
    MainWindowOff(const MainWindowOff&) = delete;
    MainWindowOff& operator=(const MainWindowOff&) = delete;

private:
    wxWindow* window_;
};

class WxDriver : public Driver {
public:
    WxDriver();
    ~WxDriver() override;
    WxDriver(const WxDriver&) = delete;
    WxDriver& operator=(const WxDriver&) = delete;

    void run_modal(Form& form) override;
    int message_box(const MessageRequest& request) override;
    std::optional<FileChoice> choose_file(const FileRequest& request) override;
    std::optional<Color> choose_color(const ColorRequest& request) override;
    // Modeless forms (pickers over a modal form) are windows of their own
    // beside the modal one, placed where the form says relative to it.
    void form_shown(Form& form) override;
    void form_hidden(Form& form) override;
    std::optional<Rect> work_area() const override;
    std::optional<int> text_width(const std::string& text, int font_size, bool bold) const override;

    // Test hooks: when set, the box or chooser is built as for a person and
    // handed to the hook instead of shown. The hooks return what ShowModal
    // would have returned (wxID_YES ..., wxID_OK or wxID_CANCEL); the colour
    // hook sets the colour first, the file hook may show the chooser and
    // work it, and the name and type are then read from the chooser.
    std::function<int(const MessageRequest&, wxMessageDialog&)> message_hook;
    std::function<int(const FileRequest&, wxFileDialog&)> file_hook;
    std::function<int(const ColorRequest&, wxColourDialog&)> color_hook;

    // The dialog of the innermost modal form, none when no form is up.
    wxDialog* current_dialog() const;
    void person_waits();
    // The host's main window: the parent of the outermost form, message box
    // and chooser (none: they stand alone). Given before the window is
    // shown, it lets the first of them wait until the window is on the
    // screen: a window manager maps a window shown after its dialog above
    // that dialog.
    void set_main_window(wxWindow* window);
    // Called before a form, message box or chooser waits for the person,
    // so that the main window can first bring its picture up to date with
    // what the command did (a zoom, a new measurement).
    std::function<void()> before_person_waits;
    wxWindow* main_window() const { return main_window_; }
    // The window of a shown modeless form, none when it has none.
    wxDialog* modeless_dialog(const Form& form) const;
    // The application lost the focus to another one: the toolkit's
    // listeners hear it (the view calls it from the toolkit's event).
    void application_deactivated();
    // Ends the innermost modal run: run_modal raises DriverError with why.
    void abandon(const std::string& why);
    // The first error that ended a modal run.
    const std::optional<std::string>& failure() const { return failure_; }
    // Real milliseconds between two steps of the toolkit's clock.
    int clock_step_ms = 100;

private:
    friend class FormView;
    // Reads every shown form into its window (after an action on one of
    // them: handlers change other forms too).
    void sync_all();
    // Drops the windows of modeless forms that are no longer shown (hidden
    // or destroyed) and were not dropped yet.
    void prune_modeless();
    // Deletes the windows of modeless forms that stand over a modal window
    // that is about to go.
    void drop_modeless_over(wxDialog* parent);
    // The modal forms shown, the innermost last.
    std::vector<FormView*> levels_;
    std::vector<std::unique_ptr<FormView>> modeless_;
    // Windows of modeless forms that were hidden while one of their own
    // events ran; deleted at the next safe point.
    std::vector<std::unique_ptr<FormView>> retired_;
    std::optional<std::string> failure_;
    wxWindow* main_window_ = nullptr;
    // Whether the main window is on the screen, and the loop that waits
    // for it; shared with the window's show handler, which may outlive
    // the driver.
    struct MainWindowShown;
    std::shared_ptr<MainWindowShown> main_shown_;
    // The window that owns the next dialog.
    wxWindow* owner_window() const;
    // Waits, taking the toolkit's events, until the main window is on the
    // screen, when the next dialog goes over it.
    void await_main_window();
};

} // namespace kanforms

// Entry points for a host that loads the view at run time (dlopen). No
// exception leaves them; a failure leaves its reason in the buffer.
extern "C" {
// A started toolkit and a new driver, or none (no display, no toolkit).
kanforms::Driver* kanforms_wx_open(char* why, unsigned long why_size);
// Deletes the driver and ends the toolkit when kanforms_wx_open started it.
void kanforms_wx_close(kanforms::Driver* driver);
}
