// The window worked by a list of user actions (a test's stand-in for a
// person): clicks, drags and the wheel on the drawing at drawing
// coordinates, typed command lines, keys, the status bar's snap fields,
// and the widgets of the modal dialogs by name. Each action is sent as the
// window's own events, never put into the host's input, and waits until
// the window is in the state it needs (the host waiting for input, or the
// named dialog shown).
//
//   click X Y | rclick | drag X1 Y1 X2 Y2 | wheel X Y NOTCHES
//   type TEXT | key escape|enter | snap END|MID|CEN|INT|PER|NEA
//   screenshot FILE.png | wait MS | close
//   menus FILE | menu TITLE ITEM | expect-prompt "text"
//   geometry FILE | wait-file FILE     (a test looking at the screen as it is:
//                     the drawing area, the dialog, the view, the frame, the
//                     command line and the status bar)
//   form NAME | set CONTROL "text" | press CONTROL      (in a modal dialog)
//   expect-owned     (the dialog stands over the main window, which is disabled)
//   expect-focus     (the command line has the focus back, once the window
//                     closed before it is gone)
//   chooser PATH|cancel [FILE]    (the window's file chooser: PATH picked;
//                     FILE: what it was asked with, "what value" lines)
//   msgbox ok|cancel|yes|no|escape [FILE]               (the host's message box;
//                     escape: what the desktop's box gives for Escape and
//                     its close box; FILE: its buttons' labels, one a line)
#pragma once

#include "kanforms/driver.h"
#include "kanhost/host.h"

#include <wx/timer.h>

class wxMessageDialog;

#include <optional>
#include <string>
#include <vector>

namespace kanwin {

class MainWindow;

class Player {
public:
    Player(MainWindow& window, std::vector<std::string> actions);
    // The answer to the message box built for a person (the wxID_* code
    // its ShowModal would give) when the next action is "msgbox"; Cancel,
    // with a complaint, otherwise.
    int message_box(const kanhost::PromptState& box, wxMessageDialog& dialog);
    // The file picked in the window's chooser when the next action is
    // "chooser"; none (cancelled, with a complaint when no action answers).
    std::optional<kanforms::FileChoice> choose_file(const kanforms::FileRequest& request);

private:
    // The words of the next action when it is this one with an answer (the
    // action taken); none otherwise.
    std::optional<std::vector<std::string>> take_answer(const char* action);
    void tick();
    bool run(const std::vector<std::string>& words);
    void give_up(const std::string& why);
    // While a check waits for the window to settle (what a closed window
    // leaves, such as the focus, comes after it is gone): ticks of the
    // present action short of the bound, 10 seconds.
    bool settling() const;
    static constexpr int kSettleTicks = 250;

    MainWindow& window_;
    std::vector<std::string> actions_;
    std::size_t at_ = 0;
    wxTimer timer_;
    long long wait_until_ = 0;
    int blocked_ = 0;
};

// Words of an action line; a "quoted text" is one word (\" and \\ inside).
std::vector<std::string> action_words(const std::string& line);

} // namespace kanwin
