// The window of one modal form: the wx widgets of its component tree, the
// user's events sent through FormSession, and the tree read back after each.
#pragma once

#include "kanforms/wx_driver.h"

#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kanforms {

class Control;
class MenuItem;

// Texts: components hold code page 1250, the driver side UTF-8.
wxString wx_text(const std::string& cp1250);
wxString wx_text_utf8(const std::string& utf8);
std::string utf8_of(const wxString& text);

class FormView {
public:
    // A modal view is shown with ShowModal by the driver; a modeless one
    // shows itself.
    FormView(WxDriver& driver, Form& form, wxWindow* parent, bool modal = true);
    ~FormView();
    FormView(const FormView&) = delete;
    FormView& operator=(const FormView&) = delete;

    wxDialog& dialog() { return *dialog_; }
    Form& form() { return form_; }
    // Runs one user action through FormSession, then reads the tree into the
    // widgets and ends the window's modal loop when the form has ended. An
    // event that arrives while the widgets are being set, or during another
    // action of this form, is the view's own echo and is dropped. A
    // refusable action (a cell edit that the grid may refuse) that raises a
    // DriverError is put back instead of ending the run.
    void act(const std::function<void(FormSession&)>& action, bool refusable = false);
    // Ends the modal loop with an error that run_modal raises.
    void fail(std::exception_ptr error);
    std::exception_ptr error() const { return error_; }
    bool acting() const { return acting_ > 0; }
    // The tree into the widgets.
    void sync();
    // A text the user changed goes to the control; one that code page 1250
    // cannot hold is put back from the control instead.
    void take_text(const std::string& control, const std::string& utf8);
    // Ends the loop when the form has ended.
    void check_end();
    bool modal() const { return modal_; }
    // A modeless view whose form was hidden: its window is gone from the
    // screen and its events are dropped.
    void retire();
    bool retired() const { return retired_; }

    struct Widget;

private:
    void place_beside(wxWindow* parent);
    void build(Control& c, wxWindow* parent);
    wxWindow* make(Control& c, wxWindow* parent, Widget& w);
    void bind_dialog();
    void bind(Widget& w);
    void bind_edit(Widget& w);
    void bind_memo(Widget& w);
    void bind_combo(Widget& w);
    void bind_list(Widget& w);
    void bind_pages(Widget& w);
    void bind_grid(Widget& w);
    void bind_tree(Widget& w);
    void sync_widget(Widget& w);
    void sync_radio_group(Widget& w, const wxString& text);
    void on_tick();
    void build_menu_bar();
    void sync_menu_bar();
    // Drops a menu of these items at pos of the window; a picked item is
    // clicked as the user's.
    void show_menu(const std::vector<MenuItem*>& items, wxWindow* at, wxPoint pos);
    void popup(Control* control, wxWindow* at);

    WxDriver& driver_;
    Form& form_;
    std::unique_ptr<wxDialog> dialog_;
    // The window the controls are placed in: the dialog, or the panel under
    // the menu bar of a form with a main menu.
    wxWindow* content_ = nullptr;
    wxWindow* menu_bar_ = nullptr;
    int menu_height_ = 0;
    std::vector<std::pair<MenuItem*, wxWindow*>> menu_titles_;
    std::vector<std::unique_ptr<Widget>> widgets_;
    wxTimer timer_;
    std::exception_ptr error_;
    int acting_ = 0;
    bool syncing_ = false;
    bool modal_ = true;
    bool retired_ = false;
    Control* acted_ = nullptr;
    // The toolkit's focused control when the widgets last followed it.
    Control* focus_shown_ = nullptr;
    // Moves the display's focus to the toolkit's focused control when that
    // changed since the last time.
    void follow_focus();
};

} // namespace kanforms
