// The host's main window: a menu of the host commands, the drawing in the
// middle, the command line below it and a status bar with the cursor's
// coordinates and the object snaps. The host asks for input through the
// window's line stream: while it waits the window runs the toolkit's loop,
// and every answer (a typed line, a click, a drag, a menu command) comes
// back as the line a user would have typed, so that commands cannot tell
// them apart.
#pragma once

#include "drawing.h"
#include "snap.h"

#include "kanhost/host.h"

#include <wx/evtloopsrc.h>
#include <wx/frame.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class wxStaticText;
class wxTextCtrl;
class wxGUIEventLoop;

namespace kanforms {
class WxDriver;
}

namespace kanwin {

class Canvas;
class Player;
struct DatabaseWatch;

// The program's name, first in the window's title.
extern const wchar_t* const kMainTitle;
// The window's title for the host's: the program's name, the active
// drawing's name with "*" while it is changed, then what a module appended.
std::wstring window_title(const std::wstring& host_title);

class MainWindow : public wxFrame {
public:
    MainWindow();
    ~MainWindow() override;

    // The next answer for the host (the line stream's next()): runs the
    // toolkit's loop until the user gives one; false when the window was
    // closed and the host should end.
    bool next_line(std::wstring& text);
    // Text printed on the command line.
    void echo(const std::wstring& text);

    // A line as the user's answer (the end of the wait).
    void answer(const std::wstring& line);
    // Brings the picture up to the drawing and the view.
    void refresh_drawing(bool force = false);
    // Brings the picture and the title up to the drawing and paints them
    // at once (before a dialog waits for the person).
    void show_drawing_now();

    Canvas& canvas() { return *canvas_; }
    wxTextCtrl& input() { return *input_; }
    const ViewXf& view() const { return view_; }
    const Scene& scene() const { return scene_; }
    unsigned snap_modes() const { return snaps_; }
    void toggle_snap(unsigned mode);
    bool waiting() const { return loop_ != nullptr; }
    // What the command line shows that it asks for.
    std::wstring shown_prompt() const;
    // Moves the view (wheel, pan) and tells the host.
    void set_view(const ViewXf& v, bool remember_previous);
    // Zooms the view to the drawing's extents.
    void zoom_extents(bool remember_previous);
    void show_coordinates(P2 at);

    // The test hook: actions from the file that KANHOST_GUI_ACTIONS names.
    std::unique_ptr<Player> player;
    // The forms' view, which shows the host's message boxes and choosers too.
    void set_forms(kanforms::WxDriver* forms) { forms_ = forms; }

private:
    std::vector<std::pair<std::string, std::wstring>> module_menu_;
    std::size_t host_menus_ = 0;
    void build_menu();
    void place_in_work_area();
    // A menu per loaded module with the commands it registered, each under
    // its name; made again when they change.
    void update_module_menus();
    void run_menu_line(const std::wstring& line);
    void on_menu(wxCommandEvent& ev);
    // The drawing the person picks in the file chooser, none when cancelled.
    std::optional<std::wstring> choose_drawing(bool save);
    // The host's command (_OPEN, _SAVEAS) with the drawing chosen first.
    void run_with_chosen(const std::wstring& line, bool save);
    // _QSAVE (Ctrl+S); Save as for a drawing without a file.
    void save(const std::wstring& line);
    std::map<int, std::function<void()>> menu_actions_;
    bool english_menus_ = false;
    void on_close(wxCloseEvent& ev);
    void update_prompt();
    void update_status();
    // The host's message box as the forms show theirs; the button's word.
    std::wstring answer_message_box(const kanhost::PromptState& p);
    void watch(AcDbDatabase* db);

    kanforms::WxDriver* forms_ = nullptr;
    Canvas* canvas_ = nullptr;
    wxTextCtrl* history_ = nullptr;
    wxStaticText* prompt_ = nullptr;
    wxTextCtrl* input_ = nullptr;
    Scene scene_;
    ViewXf view_;
    std::deque<std::wstring> pending_;
    wxGUIEventLoop* loop_ = nullptr;
    bool close_asked_ = false;
    bool quit_sent_ = false;
    bool fit_on_resize_ = false;
    unsigned snaps_ = kSnapEnd | kSnapMid | kSnapCen | kSnapInt;
    std::unique_ptr<DatabaseWatch> watch_;
    // wakes every loop of the toolkit, dialogs' too, for a signal that ends the session
    std::unique_ptr<wxEventLoopSourceHandler> ending_handler_;
    wxEventLoopSource* ending_ = nullptr;
    AcDbDatabase* watched_ = nullptr;
    kanhost::ViewState last_view_;
    int last_regen_ = -1;
    std::vector<AcDbObjectId> last_highlight_;
    std::vector<std::wstring> lines_typed_;
    std::size_t history_at_ = 0;
    wxString history_text_;

    friend class Canvas;
};

// The drawing area: the picture, and over it the cursor, pick box, rubber
// band, selection window and snap marker.
class Canvas : public wxWindow {
public:
    explicit Canvas(MainWindow& main);
    Picture& picture() { return picture_; }
    // Draws picture and marks into a bitmap of the client size (for tests).
    wxBitmap composed();
    void prompt_changed();

private:
    void on_paint();
    void paint_marks(wxDC& dc, bool cursor = true);
    void on_mouse(wxMouseEvent& ev);
    void on_key(wxKeyEvent& ev);
    P2 snapped(P2 world, SnapHit* hit);
    bool wants_point() const;
    void send_point(P2 at, bool pick);

    MainWindow& main_;
    Picture picture_;
    wxPoint mouse_{-1, -1};
    bool inside_ = false;
    bool window_ = false;        // a selection window is being made
    bool dragged_ = false;
    wxPoint window_from_;
    bool panning_ = false;
    wxPoint pan_from_;
    ViewXf pan_view_;
    SnapHit snap_;
};

} // namespace kanwin
