/*
 * Player plays a script of action lines against the main window on a 40 ms timer. Each tick splits
 * the current line into words and runs it; a line that cannot run yet is tried again on the next
 * tick, and after 1500 failed ticks the player gives up, cancelling any modal dialog and closing
 * the window. Message boxes and file choosers are answered from the same script through
 * message_box and choose_file, which consume the matching msgbox or chooser line. Several actions
 * write what they see into files with write_whole, for outside tests to read.
 */
#include "player.h"

#include "window.h"

#include "winport/numbers.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/time.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kanwin {

namespace {

// The innermost modal dialog on the screen, none when there is none.
wxDialog* modal_dialog()
{
    // When several modal dialogs are shown, the one later in wxTopLevelWindows wins.
    wxDialog* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w))
            if (d->IsShown() && d->IsModal())
                found = d;
    return found;
}

// Text that is not a number gives 0.
double number_of(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

std::string utf8(const wxString& s) { return std::string(s.utf8_str().data()); }

std::string rect_line(const char* what, const wxRect& r)
{
    return std::string(what) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) +
           " " + std::to_string(r.height) + "\n";
}

// Writes a file whole under its name: a reader that waits for the name
// never sees it half written.
bool write_whole(const std::string& path, const std::string& text)
{
    // The text goes to a file beside the target first; rename then puts it under the real name in
    // one step.
    const std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::binary);
        f << text;
        // If the flush fails, the .part file stays behind and false is returned.
        if (!f.flush())
            return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

} // namespace

// Splits on spaces and tabs. Double quotes keep spaces inside one word, and a backslash takes the
// next character as it is. For example, type "a \"b\" c" d gives type, a "b" c and d. An unclosed
// quote runs to the end of the line.
std::vector<std::string> action_words(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string w;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                w += line[i];
            }
            // This skips the closing quote.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

Player::Player(MainWindow& window, std::vector<std::string> actions) : window_(window), actions_(std::move(actions))
{
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    // Ticks come every 40 ms, so 1500 blocked ticks take about a minute.
    timer_.Start(40);
}

// Reports every shown top-level window, marking disabled ones, and whether the host waits; then
// stops playing, cancels the modal dialog and closes the window.
void Player::give_up(const std::string& why)
{
    std::string shown;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown())
            shown += " " + std::string(w->GetName().utf8_str()) + (w->IsEnabled() ? "" : "(disabled)");
    std::fprintf(stderr, "kanhost: actions: %s (windows:%s; the host %s)\n", why.c_str(), shown.c_str(),
                 window_.waiting() ? "waits for input" : "is busy");
    std::fflush(stderr);
    timer_.Stop();
    if (wxDialog* d = modal_dialog())
        d->EndModal(wxID_CANCEL);
    window_.Close();
}

std::optional<std::vector<std::string>> Player::take_answer(const char* action)
{
    // Blank and # lines are skipped. The line is taken only when it is the asked action with an
    // answer word; otherwise at_ stays put and nothing is returned.
    while (at_ < actions_.size()) {
        auto words = action_words(actions_[at_]);
        if (words.empty() || words[0][0] == '#') {
            ++at_;
            continue;
        }
        if (words[0] != action || words.size() < 2)
            break;
        ++at_;
        return words;
    }
    return std::nullopt;
}

int Player::message_box(const kanhost::PromptState& box, wxMessageDialog& dialog)
{
    if (const auto answer = take_answer("msgbox")) {
        const std::vector<std::string>& words = *answer;
        // A third word names a file that receives the box's button labels.
        if (words.size() > 2) {
            // the labels as the box shows them, in the order of its buttons
            const long style = dialog.GetMessageDialogStyle();
            std::string labels;
            auto add = [&](const wxString& label) { labels += utf8(label) + "\n"; };
            if (style & wxYES_NO)
                add(dialog.GetYesLabel()), add(dialog.GetNoLabel());
            else
                add(dialog.GetOKLabel());
            if (style & wxCANCEL)
                add(dialog.GetCancelLabel());
            if (!write_whole(words[2], labels))
                give_up("the labels could not be written to " + words[2]);
        }
        const std::string& a = words[1];
        // Any answer other than yes, no or ok counts as cancel.
        return a == "yes" ? wxID_YES : a == "no" ? wxID_NO : a == "ok" ? wxID_OK : wxID_CANCEL;
    }
    std::string text(wxString(box.box_text).utf8_str());
    std::fprintf(stderr, "kanhost: actions: a message box that no action answers: %s\n", text.c_str());
    // A box that no line answers is cancelled.
    return wxID_CANCEL;
}

std::optional<kanforms::FileChoice> Player::choose_file(const kanforms::FileRequest& request)
{
    if (const auto answer = take_answer("chooser")) {
        const std::vector<std::string>& words = *answer;
        // The request's fields are written one per line, for a test to check.
        if (words.size() > 2 &&
            !write_whole(words[2], "save " + std::to_string(int(request.save)) + "\ntitle " + request.title +
                                       "\nfolder " + request.initial_dir + "\nname " + request.file_name +
                                       "\nfilter " + request.filter + "\nmust-exist " +
                                       std::to_string(int(request.options.file_must_exist)) + "\n"))
            give_up("the chooser's request could not be written to " + words[2]);
        if (words[1] == "cancel")
            return std::nullopt;
        return kanforms::FileChoice(words[1], 1);
    }
    std::fprintf(stderr, "kanhost: actions: a file chooser that no action answers: %s\n", request.title.c_str());
    return std::nullopt;
}

void Player::tick()
{
    if (at_ >= actions_.size()) {
        timer_.Stop();
        return;
    }
    // wait_until_ is set by the wait action; until then, ticks do nothing.
    if (wxGetLocalTimeMillis().GetValue() < wait_until_)
        return;
    auto words = action_words(actions_[at_]);
    if (words.empty() || words[0][0] == '#') {
        ++at_;
        return;
    }
    // Success moves to the next line and resets the blocked count.
    if (run(words)) {
        ++at_;
        blocked_ = 0;
        return;
    }
    // an action that cannot run for a minute means the window is not where
    // the actions expect it; a file is waited for as long as it takes (the
    // test that writes it ends the program when it gives up)
    if (words[0] != "wait-file" && ++blocked_ > 1500)
        give_up("line " + std::to_string(at_ + 1) + " \"" + actions_[at_] + "\" could not run");
}

// True during the first kSettleTicks failed ticks of the current line.
bool Player::settling() const { return blocked_ < kSettleTicks; }

bool Player::run(const std::vector<std::string>& w)
{
    const std::string& a = w[0];
    wxDialog* modal = modal_dialog();
    auto control = [&](const std::string& name) -> wxWindow* {
        return modal ? wxWindow::FindWindowByName(wxString::FromUTF8(name), modal) : nullptr;
    };
    if (a == "wait") {
        // Without a number, wait pauses for 100 ms.
        wait_until_ = wxGetLocalTimeMillis().GetValue() + (w.size() > 1 ? std::atol(w[1].c_str()) : 100);
        return true;
    }
    // Retried until the modal dialog on the screen has the given name.
    if (a == "form")
        return modal && w.size() > 1 && modal->GetName() == wxString::FromUTF8(w[1]);
    if (a == "set" || a == "press" || a == "check") {
        wxWindow* c = w.size() > 1 ? control(w[1]) : nullptr;
        if (!c)
            return false;
        // For a text field or combo box, set gives the control focus and then its value.
        if (auto* t = dynamic_cast<wxTextCtrl*>(c); t && a == "set" && w.size() > 2) {
            t->SetFocus();
            t->SetValue(wxString::FromUTF8(w[2]));
            return true;
        }
        if (auto* cb = dynamic_cast<wxComboBox*>(c); cb && a == "set" && w.size() > 2) {
            cb->SetFocus();
            cb->SetValue(wxString::FromUTF8(w[2]));
            return true;
        }
        if (auto* b = dynamic_cast<wxButton*>(c); b && a == "press") {
            // The button's event is sent straight to its handlers, without a mouse click.
            wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
            ev.SetEventObject(b);
            b->HandleWindowEvent(ev);
            return true;
        }
        // A flat button is drawn by the forms' view itself: it takes the
        // mouse's press and release.
        if (auto* f = dynamic_cast<wxStaticBitmapBase*>(c); f && a == "press") {
            const wxPoint middle(f->GetSize().x / 2, f->GetSize().y / 2);
            // The flat button gets the pointer's entry, then a press and a release at its middle.
            for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
                wxMouseEvent ev(type);
                ev.SetPosition(middle);
                ev.SetEventObject(f);
                f->HandleWindowEvent(ev);
            }
            return true;
        }
        if (auto* k = dynamic_cast<wxCheckBox*>(c); k && a == "check" && w.size() > 2) {
            // "on" checks the box and any other word unchecks it; the event carries the new state.
            k->SetValue(w[2] == "on");
            wxCommandEvent ev(wxEVT_CHECKBOX, k->GetId());
            ev.SetInt(k->GetValue());
            ev.SetEventObject(k);
            k->HandleWindowEvent(ev);
            return true;
        }
        // A control that is found but is the wrong kind for the action ends the run.
        give_up("\"" + w[1] + "\" is not a control that takes " + a);
        return false;
    }
    if (a == "msgbox" || a == "chooser")
        return false;  // taken when the box or the chooser comes
    if (a == "expect-owned") {
        // the dialog stands over the main window, which takes no input meanwhile
        if (!modal)
            return false;
        // This waits for a modal dialog, then requires that it is the main window's child and that
        // the main window is disabled.
        if (modal->GetParent() != &window_)
            give_up("the dialog " + std::string(modal->GetName().utf8_str()) + " is not owned by the main window");
        else if (window_.IsEnabled())
            give_up("the main window takes input while the dialog " + std::string(modal->GetName().utf8_str()) +
                    " is open");
        return true;
    }
    if (a == "geometry" && w.size() > 1) {
        // where the drawing is on the screen, the dialog over it and the
        // view the host holds, as a test looking at the screen needs them
        const Canvas& canvas = window_.canvas();
        // Each line is a name and a screen rectangle, such as "canvas 10 40 800 600".
        std::string text = rect_line("canvas", wxRect(canvas.ClientToScreen(wxPoint(0, 0)), canvas.GetClientSize()));
        text += rect_line("frame", window_.GetScreenRect());
        text += rect_line("command", window_.input().GetScreenRect());
        if (const wxStatusBar* status = window_.GetStatusBar())
            text += rect_line("status", status->GetScreenRect());
        if (modal)
            text += rect_line("dialog", modal->GetScreenRect());
        kanhost::ViewState v;
        // The view line is written only when the host has an active view.
        if (kanhost::active_view(v))
            text += "view " + winport::format_general(v.cx) + " " + winport::format_general(v.cy) + " " +
                    winport::format_general(v.height) + "\n";
        if (!write_whole(w[1], text))
            give_up("the geometry could not be written to " + w[1]);
        return true;
    }
    if (a == "wait-file" && w.size() > 1) {
        // until the file is there (a test that looks at the screen meanwhile)
        struct stat st {};
        return ::stat(w[1].c_str(), &st) == 0;
    }
    // everything else acts on the main window while the host waits
    if (modal || !window_.waiting())
        return false;
    Canvas& canvas = window_.canvas();
    auto mouse = [&](wxEventType type, wxPoint at, bool left_down = false) {
        wxMouseEvent ev(type);
        ev.SetPosition(at);
        // m_leftDown marks the button as held during the motions of a drag.
        ev.m_leftDown = left_down;
        ev.SetEventObject(&canvas);
        canvas.HandleWindowEvent(ev);
    };
    auto pixel = [&](const std::string& x, const std::string& y) {
        // Drawing coordinates become canvas pixels through the window's view, rounded to whole
        // pixels.
        P2 p = window_.view().to_screen(number_of(x), number_of(y));
        return wxPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    };
    if (a == "click" && w.size() > 2) {
        wxPoint p = pixel(w[1], w[2]);
        mouse(wxEVT_ENTER_WINDOW, p);
        mouse(wxEVT_MOTION, p);
        // A click is entry, move, press and release at one point.
        mouse(wxEVT_LEFT_DOWN, p, true);
        mouse(wxEVT_LEFT_UP, p);
        return true;
    }
    if (a == "rclick") {
        // The right-button release goes to the canvas centre.
        mouse(wxEVT_RIGHT_UP, wxPoint(canvas.GetClientSize().x / 2, canvas.GetClientSize().y / 2));
        return true;
    }
    if (a == "drag" && w.size() > 4) {
        wxPoint p = pixel(w[1], w[2]), q = pixel(w[3], w[4]);
        mouse(wxEVT_ENTER_WINDOW, p);
        mouse(wxEVT_MOTION, p);
        mouse(wxEVT_LEFT_DOWN, p, true);
        // The drag passes through the midpoint with the button held before it is released at q.
        mouse(wxEVT_MOTION, wxPoint((p.x + q.x) / 2, (p.y + q.y) / 2), true);
        mouse(wxEVT_MOTION, q, true);
        mouse(wxEVT_LEFT_UP, q);
        return true;
    }
    if (a == "wheel" && w.size() > 3) {
        wxMouseEvent ev(wxEVT_MOUSEWHEEL);
        ev.SetPosition(pixel(w[1], w[2]));
        // The third number counts notches: "wheel x y -2" gives a rotation of -240 with a delta of
        // 120.
        ev.m_wheelRotation = 120 * std::atoi(w[3].c_str());
        ev.m_wheelDelta = 120;
        ev.SetEventObject(&canvas);
        canvas.HandleWindowEvent(ev);
        return true;
    }
    if (a == "type") {
        std::string text;
        // The remaining words are joined with single spaces, then sent as if Enter were pressed in
        // the command line.
        for (std::size_t i = 1; i < w.size(); ++i)
            text += (i > 1 ? " " : "") + w[i];
        wxTextCtrl& input = window_.input();
        input.SetValue(wxString::FromUTF8(text));
        wxCommandEvent ev(wxEVT_TEXT_ENTER, input.GetId());
        ev.SetEventObject(&input);
        input.HandleWindowEvent(ev);
        return true;
    }
    if (a == "key" && w.size() > 1) {
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        // "escape" sends Escape; any other key name sends Return.
        ev.m_keyCode = w[1] == "escape" ? WXK_ESCAPE : WXK_RETURN;
        ev.SetEventObject(&canvas);
        canvas.HandleWindowEvent(ev);
        return true;
    }
    if (a == "snap" && w.size() > 1) {
        static const char* names[] = {"END", "MID", "CEN", "INT", "PER", "NEA"};
        wxStatusBar* bar = window_.GetStatusBar();
        for (int i = 0; i < 6; ++i)
            if (w[1] == names[i]) {
                wxRect r;
                // The snap fields follow field 0 in names order, so MID is field 2; the press
                // lands at the field's middle.
                bar->GetFieldRect(i + 1, r);
                wxMouseEvent ev(wxEVT_LEFT_DOWN);
                ev.SetPosition(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
                ev.SetEventObject(bar);
                bar->HandleWindowEvent(ev);
                return true;
            }
        give_up("no snap named " + w[1]);
        return false;
    }
    if (a == "screenshot" && w.size() > 1) {
        // The drawing is refreshed first, so the saved picture is current.
        window_.refresh_drawing();
        if (!canvas.composed().SaveFile(wxString::FromUTF8(w[1]), wxBITMAP_TYPE_PNG))
            give_up("the picture could not be saved as " + w[1]);
        return true;
    }
    if (a == "expect-focus") {
        // The focus comes back once the closed window is gone and the
        // desktop's events have run: it is waited for, as a person waits.
        if (wxWindow::FindFocus() == &window_.input() && window_.IsEnabled())
            return true;
        if (settling())
            return false;
        give_up("the command line does not have the focus back");
        // Returns true so the line is passed, while give_up closes the window.
        return true;
    }
    if (a == "menus" && w.size() > 1) {
        // the menu bar as a person reads it: each menu's title, its items under it
        std::string text;
        wxMenuBar* bar = window_.GetMenuBar();
        for (std::size_t m = 0; bar && m < bar->GetMenuCount(); ++m) {
            text += utf8(bar->GetMenuLabelText(m)) + "\n";
            for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
                if (!item->IsSeparator()) {
                    text += "\t" + utf8(item->GetItemLabelText()) + (item->IsEnabled() ? "" : " (disabled)");
                    // GetAccel returns a new entry that the caller deletes.
                    if (wxAcceleratorEntry* key = item->GetAccel()) {
                        text += " [" + utf8(key->ToRawString()) + "]";
                        delete key;
                    }
                    text += "\n";
                }
        }
        if (!write_whole(w[1], text))
            give_up("the menus could not be written to " + w[1]);
        return true;
    }
    if (a == "menu" && w.size() > 2) {
        // a menu item chosen: the window hears it as from the menu bar
        wxMenuBar* bar = window_.GetMenuBar();
        // The menu is found by its title, then the item by its label inside it.
        const int m = bar ? bar->FindMenu(wxString::FromUTF8(w[1])) : wxNOT_FOUND;
        const int id = m == wxNOT_FOUND ? wxNOT_FOUND : bar->GetMenu(m)->FindItem(wxString::FromUTF8(w[2]));
        wxMenuItem* item = id == wxNOT_FOUND ? nullptr : bar->FindItem(id);
        if (!item || !item->IsEnabled()) {
            give_up("no item " + w[2] + " to choose in the menu " + w[1]);
            return false;
        }
        wxCommandEvent ev(wxEVT_MENU, id);
        ev.SetEventObject(&window_);
        // The event goes to the window as if it came from the menu bar.
        window_.HandleWindowEvent(ev);
        return true;
    }
    if (a == "expect-prompt" && w.size() > 1) {
        // until the command line asks with this text
        return window_.shown_prompt().find(wxString::FromUTF8(w[1]).ToStdWstring()) != std::wstring::npos;
    }
    if (a == "close") {
        window_.Close();
        return true;
    }
    // Any other action word ends the run.
    give_up("unknown action \"" + a + "\"");
    return false;
}

} // namespace kanwin
