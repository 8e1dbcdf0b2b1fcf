/*
 * Runs the host's main window: a drawing canvas, a read-only history, a prompt label with a
 * command line, and a status bar with coordinates and one field per snap mode. Every input,
 * whether typed, chosen from a menu or given by mouse and keys on the canvas, becomes a line
 * queued by answer, which also exits the nested event loop that next_line runs. next_line hands
 * queued lines to the host one at a time; when none is left it brings picture, prompt and module
 * menus up to date and waits in a new loop. A database reactor notes changed entities so that
 * refresh_drawing can refresh the scene in part, rebuild it, or just redraw for a new view,
 * highlight or regen.
 */
#include "window.h"

#include "player.h"

#include "kanforms/base.h"
#include "kanforms/wx_driver.h"
#include "kanhost/module_commands.h"
#include "kanhost/signals.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace kanwin {

using kanhost::PromptState;
using Kind = kanhost::PromptState::Kind;

namespace {

// Half the side of the pick box and the snap aperture, in pixels.
constexpr int kPickPixels = 5;
// Multiplied by the view's units per pixel, so the aperture keeps its size on screen at any zoom.
constexpr int kAperturePixels = 10;
// A press that moves farther than this is a drag.
constexpr int kDragPixels = 4;

// The snap fields fill status bar fields 1 to 6 in this order; field 0 holds the coordinates.
struct SnapField {
    unsigned mode;
    const char* name;
};
const SnapField kSnapFields[] = {{kSnapEnd, "END"}, {kSnapMid, "MID"}, {kSnapCen, "CEN"},
                                 {kSnapInt, "INT"}, {kSnapPer, "PER"}, {kSnapNea, "NEA"}};

// Numbers as the host reads them in typed points; point_text joins x and y with a comma.
std::wstring number(double v) { return winport::utf8_to_wide(winport::format_general(v)); }
std::wstring point_text(P2 p) { return number(p.x) + L"," + number(p.y); }

} // namespace

// Also the prefix by which window_title recognises the host's own title.
const wchar_t* const kMainTitle = L"Kantemor Host";

namespace {

// The menu: the host commands, each the line a user would type, under
// its Polish and its English label; Open and Save as ask the file chooser
// for the drawing first.
enum class MenuAction { Line, OpenChosen, SaveChosen, Save };
// line is queued as if typed. command is checked with is_host_command, and an entry whose command
// the host lacks is left out of the menus.
struct MenuEntry {
    const char* menu[2];   // Polish, English
    const char* label[2];  // nullptr: a separator
    const wchar_t* line;
    const wchar_t* command;
    MenuAction action = MenuAction::Line;
};
// Adjacent entries with the same menu label form one menu, so a menu's entries must stay together.
// The first menu becomes the one that takes Exit.
const MenuEntry kMenu[] = {
    {{"&Plik", "&File"}, {"&Nowy", "&New"}, L"_NEW", L"NEW"},
    {{"&Plik", "&File"}, {"&Otwórz...", "&Open..."}, L"_OPEN", L"OPEN", MenuAction::OpenChosen},
    {{"&Plik", "&File"}, {"&Zapisz\tCtrl+S", "&Save\tCtrl+S"}, L"_QSAVE", L"QSAVE", MenuAction::Save},
    {{"&Plik", "&File"}, {"Zapisz &jako...", "Save &as..."}, L"_SAVEAS", L"SAVEAS", MenuAction::SaveChosen},
    {{"&Plik", "&File"}, {"Za&mknij rysunek", "&Close drawing"}, L"_CLOSE", L"CLOSE"},
    {{"&Plik", "&File"}, {nullptr, nullptr}, nullptr, nullptr},
    {{"&Plik", "&File"}, {"&Wczytaj moduł...", "Load &module..."}, L"_ARXLOAD", L"ARXLOAD"},
    {{"&Plik", "&File"}, {"&Usuń moduł", "&Unload module"}, L"_ARXUNLOAD", L"ARXUNLOAD"},
    {{"&Plik", "&File"}, {nullptr, nullptr}, nullptr, nullptr},
    {{"&Rysuj", "&Draw"}, {"&Linia", "&Line"}, L"_LINE", L"LINE"},
    {{"&Rysuj", "&Draw"}, {"&Polilinia", "&Polyline"}, L"_PLINE", L"PLINE"},
    {{"&Rysuj", "&Draw"}, {"&Blok", "&Block"}, L"_BLOCK", L"BLOCK"},
    {{"&Rysuj", "&Draw"}, {"&Styl tekstu", "Text &style"}, L"_STYLE", L"STYLE"},
    {{"&Edycja", "&Edit"}, {"&Wybierz", "&Select"}, L"_SELECT", L"SELECT"},
    {{"&Edycja", "&Edit"}, {"&Kopiuj", "&Copy"}, L"_COPY", L"COPY"},
    {{"&Edycja", "&Edit"}, {"&Odsuń", "&Offset"}, L"_OFFSET", L"OFFSET"},
    {{"&Edycja", "&Edit"}, {"&Wymaż", "&Erase"}, L"_ERASE", L"ERASE"},
    {{"&Widok", "&View"}, {"Zoom &zakres", "Zoom &extents"}, L"_ZOOM _E", L"ZOOM"},
    {{"&Widok", "&View"}, {"Zoom &okno", "Zoom &window"}, L"_ZOOM _W", L"ZOOM"},
    {{"&Widok", "&View"}, {"Zoom &poprzedni", "Zoom &previous"}, L"_ZOOM _P", L"ZOOM"},
    {{"&Widok", "&View"}, {"Zoo&m", "&Zoom"}, L"_ZOOM", L"ZOOM"},
    {{"&Widok", "&View"}, {"&Nazwane widoki", "Named &views"}, L"_VIEW", L"VIEW"},
    {{"&Widok", "&View"}, {"&Regeneruj", "&Regen"}, L"_REGEN", L"REGEN"},
    {{"&Narzędzia", "&Tools"}, {"&Pole", "&Area"}, L"_AREA", L"AREA"},
    {{"&Narzędzia", "&Tools"}, {"Ustaw &zmienną", "Set &variable"}, L"_SETVAR", L"SETVAR"},
    {{"&Narzędzia", "&Tools"}, {"Przełącz &rysunek", "Switch &drawing"}, L"_ACTIVATE", L"ACTIVATE"},
};

// A text of the window in the session's language (the forms' and the
// plug-in's).
wxString words(const char* polish, const char* english)
{
    // The session's language is read on each call, so texts built later follow a change.
    return wxString::FromUTF8(kanforms::english_ui() ? english : polish);
}

} // namespace

// ---- the database watch ------------------------------------------------------

// What changed in the drawing since the picture was made: entities of
// model space by name, or "everything" when layers, styles or a block that
// the picture draws changed.
struct DatabaseWatch : AcDbDatabaseReactor {
    // Null once the database says goodbye; refresh_drawing takes that as the watched drawing gone.
    AcDbDatabase* db = nullptr;
    const Scene* scene = nullptr;
    // Main entities of model space touched since refresh_drawing last cleared these notes.
    std::set<AcDbObjectId> changed;
    bool full = false;

    // Layers and text styles ask for everything. Otherwise the object's main entity (its parent
    // when the database gives one) is looked up for its owner by group code 330 in its record. A
    // model space entity is noted by id, and one owned by a block the scene draws asks for
    // everything. Anything else, an object with no owner tag included, is ignored.
    void note(const AcDbObject* obj)
    {
        if (!db || !obj)
            return;
        const std::wstring& type = obj->dxfName();
        if (type == L"LAYER" || type == L"STYLE") {
            full = true;
            return;
        }
        AcDbObjectId id = obj->objectId();
        AcDbObjectId parent = db->parentOf(id);
        AcDbObjectId main = parent.isNull() ? id : parent;
        // the owner read from the record as it is kept (packed or not)
        bool owned = false;
        kanhost::Handle owner = 0;
        db->scanTags(main, 330, [&](const kanhost::Tag& t) {
            owned = true, owner = t.h;
            // Returning false ends the scan at the first owner tag.
            return false;
        });
        if (!owned)
            return;
        AcDbObjectId owner_id = db->idOfHandle(owner);
        if (owner_id == db->modelSpaceId())
            changed.insert(main);
        else if (scene && scene->uses_block(owner_id))
            full = true;
    }
    void objectAppended(const AcDbDatabase*, const AcDbObject* obj) override { note(obj); }
    void objectErased(const AcDbDatabase*, const AcDbObject* obj, bool) override { note(obj); }
    void objectModified(const AcDbDatabase*, const AcDbObject* obj) override { note(obj); }
    void goodbye(const AcDbDatabase*) override { db = nullptr; }
};

// A signal that ends the session (kanhost::catch_ending_signals) is taken in
// whichever of the toolkit's loops runs, a dialog's too.
struct EndingSignal : wxEventLoopSourceHandler {
    // The signal's descriptor became readable; end_if_signalled ends the session when a signal has
    // come.
    void OnReadWaiting() override { kanhost::end_if_signalled(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

// ---- the main window ------------------------------------------------------------

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, kMainTitle, wxDefaultPosition, wxSize(1200, 800), wxDEFAULT_FRAME_STYLE,
              "kanhost")
{
    place_in_work_area();
    watch_ = std::make_unique<DatabaseWatch>();
    // The watch asks the scene which blocks it draws, so that an edit inside one forces a full
    // refresh.
    watch_->scene = &scene_;
    Bind(wxEVT_MENU, &MainWindow::on_menu, this);
    build_menu();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    canvas_ = new Canvas(*this);
    sizer->Add(canvas_, 1, wxEXPAND);
    history_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 96),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP, wxDefaultValidator, "history");
    sizer->Add(history_, 0, wxEXPAND);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    prompt_ = new wxStaticText(this, wxID_ANY, "Command:", wxDefaultPosition, wxDefaultSize, 0, "prompt");
    input_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                            wxDefaultValidator, "command");
    line->Add(prompt_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
    line->Add(input_, 1, wxEXPAND);
    sizer->Add(line, 0, wxEXPAND);
    SetSizer(sizer);

    // One stretching field for coordinates, then 70 pixels per snap mode.
    wxStatusBar* status = CreateStatusBar(1 + int(std::size(kSnapFields)));
    std::vector<int> widths{-1};
    for (std::size_t i = 0; i < std::size(kSnapFields); ++i)
        widths.push_back(70);
    status->SetStatusWidths(int(widths.size()), widths.data());
    // A click on a snap field toggles its mode. Skip lets the status bar handle the click too.
    status->Bind(wxEVT_LEFT_DOWN, [this, status](wxMouseEvent& ev) {
        for (std::size_t i = 0; i < std::size(kSnapFields); ++i) {
            wxRect r;
            if (status->GetFieldRect(int(i) + 1, r) && r.Contains(ev.GetPosition()))
                toggle_snap(kSnapFields[i].mode);
        }
        ev.Skip();
    });
    update_status();

    // Enter queues the line even when empty, since an empty line answers as Enter does. Only
    // non-empty lines join the typed history, and the history cursor moves past its end.
    input_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        std::wstring typed = input_->GetValue().ToStdWstring();
        input_->Clear();
        if (!typed.empty())
            lines_typed_.push_back(typed);
        history_at_ = lines_typed_.size();
        answer(typed);
    });
    input_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& ev) {
        int code = ev.GetKeyCode();
        if (code == WXK_ESCAPE) {
            input_->Clear();
            answer(L"<esc>");
            return;
        }
        // Up and Down walk the typed lines. One past the last shows an empty line.
        if ((code == WXK_UP || code == WXK_DOWN) && !lines_typed_.empty()) {
            if (code == WXK_UP && history_at_ > 0)
                --history_at_;
            else if (code == WXK_DOWN && history_at_ < lines_typed_.size())
                ++history_at_;
            input_->SetValue(history_at_ < lines_typed_.size() ? wxString(lines_typed_[history_at_]) : wxString());
            input_->SetInsertionPointEnd();
            return;
        }
        if (code == WXK_F3) {
            // XOR with the current set turns all snaps off when any is on. With none on, it turns
            // on ends, middles, centres and intersections.
            toggle_snap(snaps_ ? snaps_ : (kSnapEnd | kSnapMid | kSnapCen | kSnapInt));
            return;
        }
        ev.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);
    // The ending signal's descriptor feeds every event loop, dialogs' included, so a signal is
    // noticed while any of them runs.
    if (kanhost::ending_signal_fd() >= 0) {
        ending_handler_ = std::make_unique<EndingSignal>();
        ending_ = wxEventLoopBase::AddSourceForFD(kanhost::ending_signal_fd(), ending_handler_.get(),
                                                  wxEVENT_SOURCE_INPUT);
    }
    canvas_->Bind(wxEVT_SIZE, [this](wxSizeEvent& ev) {
        ev.Skip();
        // The host learns the drawing area's size; a zero size is not passed on.
        wxSize s = canvas_->GetClientSize();
        if (s.x > 0 && s.y > 0)
            kanhost::set_screen_size(s.x, s.y);
        // until the user moves the view, the drawing stays fitted to the window
        if (fit_on_resize_)
            zoom_extents(false);
        // Forced, because the picture must be drawn again at the new size even when nothing else
        // changed.
        refresh_drawing(true);
    });
}

void MainWindow::place_in_work_area()
{
    // The screen's work area leaves the desktop's panels free; a small
    // screen gets a window that fits it whole, command line and status bar
    // included, in the middle.
    const int at = wxDisplay::GetFromWindow(this);
    // With the window on no display, the first display's work area is used.
    const wxRect area = wxDisplay(at == wxNOT_FOUND ? 0u : unsigned(at)).GetClientArea();
    const wxSize size(std::min(GetSize().x, area.width), std::min(GetSize().y, area.height));
    // Example: a work area of 1366×768 at (0,0) and a 1200×800 window give 1200×768 placed at (83,
    // 0).
    SetSize(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x, size.y);
}

MainWindow::~MainWindow()
{
    delete ending_;
    // The reactor is removed only while the database lives; goodbye nulls db.
    if (watch_->db)
        watch_->db->removeReactor(watch_.get());
}

void MainWindow::build_menu()
{
    // Builds the menus at start and again whenever the session's language changes. The action
    // table is rebuilt with them, and clearing module_menu_ makes update_module_menus add the
    // module menus again.
    english_menus_ = kanforms::english_ui();
    const int lang = english_menus_ ? 1 : 0;
    menu_actions_.clear();
    // the bar stays; its menus are made again (the language changed)
    wxMenuBar* bar = GetMenuBar();
    const bool first = !bar;
    if (first)
        bar = new wxMenuBar;
    // Each removed menu is deleted, since Remove gives it back to the caller.
    while (bar->GetMenuCount() > 0)
        delete bar->Remove(bar->GetMenuCount() - 1);
    wxMenu* menu = nullptr;
    std::string current;
    bool separator = false;
    for (const auto& e : kMenu) {
        if (!menu || current != e.menu[lang]) {
            menu = new wxMenu;
            current = e.menu[lang];
            bar->Append(menu, wxString::FromUTF8(e.menu[lang]));
            separator = false;
        }
        if (!e.line) {
            // A separator is deferred: it is added only before the next item shown, and only if
            // the menu already has items. Skipped commands thus leave no leading or doubled
            // separators.
            separator = menu->GetMenuItemCount() > 0;
            continue;
        }
        if (!kanhost::is_host_command(e.command))
            continue;
        if (separator)
            menu->AppendSeparator();
        separator = false;
        wxMenuItem* item = menu->Append(wxID_ANY, wxString::FromUTF8(e.label[lang]));
        const std::wstring line = e.line;
        switch (e.action) {
        case MenuAction::Line: menu_actions_[item->GetId()] = [this, line] { run_menu_line(line); }; break;
        // the chooser opens once the menu is closed
        case MenuAction::OpenChosen:
            // CallAfter delays the chooser until the menu's own event handling has ended.
            menu_actions_[item->GetId()] = [this, line] { CallAfter([this, line] { run_with_chosen(line, false); }); };
            break;
        case MenuAction::SaveChosen:
            menu_actions_[item->GetId()] = [this, line] { CallAfter([this, line] { run_with_chosen(line, true); }); };
            break;
        case MenuAction::Save: menu_actions_[item->GetId()] = [this, line] { save(line); }; break;
        }
    }
    // the window's close box and this take the same way out
    wxMenu* file = bar->GetMenu(0);
    if (separator)
        file->AppendSeparator();
    file->Append(wxID_EXIT, words("Za&kończ", "E&xit"));
    // Close goes through on_close, the same path as the window's close box.
    menu_actions_[wxID_EXIT] = [this] { Close(); };
    if (first)
        SetMenuBar(bar);
    // The count of host menus; update_module_menus removes only the menus after them.
    host_menus_ = bar->GetMenuCount();
    module_menu_.clear();
}

void MainWindow::update_module_menus()
{
    if (english_menus_ != kanforms::english_ui())
        build_menu();
    // The module commands are read every time, and the menus are rebuilt only when the list
    // differs from the last one.
    std::vector<std::pair<std::string, std::wstring>> now = kanhost::module_commands();
    if (now == module_menu_)
        return;
    module_menu_ = now;
    wxMenuBar* bar = GetMenuBar();
    while (bar->GetMenuCount() > host_menus_) {
        // The removed items' actions are dropped so the table keeps no actions for ids no longer
        // shown.
        for (wxMenuItem* item : bar->GetMenu(bar->GetMenuCount() - 1)->GetMenuItems())
            menu_actions_.erase(item->GetId());
        delete bar->Remove(bar->GetMenuCount() - 1);
    }
    std::map<std::string, wxMenu*> menus;
    for (const auto& [module, command] : now) {
        // Each module gets one menu, appended the first time the module appears in the list.
        wxMenu*& menu = menus[module];
        if (!menu) {
            menu = new wxMenu;
            bar->Append(menu, wxString::FromUTF8(module));
        }
        // The label is the name a user types; "&" would mark a mnemonic.
        wxString label(command);
        label.Replace("&", "&&");
        wxMenuItem* item = menu->Append(wxID_ANY, label);
        std::wstring line = command;
        menu_actions_[item->GetId()] = [this, line] { run_menu_line(line); };
    }
}

void MainWindow::on_menu(wxCommandEvent& ev)
{
    auto it = menu_actions_.find(ev.GetId());
    if (it == menu_actions_.end()) {
        ev.Skip();
        return;
    }
    // the action may build the menus again, and this one with them
    const std::function<void()> action = it->second;
    action();
}

std::optional<std::wstring> MainWindow::choose_drawing(bool save)
{
    kanforms::FileRequest request;
    request.save = save;
    request.title = std::string(save ? words("Zapisz rysunek jako", "Save the drawing as").utf8_str()
                                     : words("Otwórz rysunek", "Open a drawing").utf8_str());
    request.filter = std::string(words("Rysunek DXF (*.dxf)|*.dxf|Wszystkie pliki (*.*)|*.*",
                                       "DXF drawing (*.dxf)|*.dxf|All files (*.*)|*.*")
                                     .utf8_str());
    request.default_ext = "dxf";
    request.options.file_must_exist = !save;
    request.options.overwrite_prompt = save;
    // from the active drawing's folder; a new drawing's from where the host started
    char here[4096];
    // With getcwd failing, the starting folder is empty.
    request.initial_dir = ::getcwd(here, sizeof here) ? here : "";
    if (AcApDocument* doc = kanhost::active_document()) {
        const std::string file = winport::wide_to_utf8(doc->fileName());
        const std::size_t slash = file.find_last_of('/');
        // Only an absolute file name gives a folder; a file directly in the root gives "/".
        if (!file.empty() && file[0] == '/' && slash != std::string::npos)
            request.initial_dir = slash == 0 ? "/" : file.substr(0, slash);
        if (save)
            request.file_name = winport::wide_to_utf8(doc->docTitle());
    }
    std::optional<kanforms::FileChoice> chosen;
    // When a player is set, it answers the chooser instead of a person.
    if (player) {
        chosen = player->choose_file(request);
    } else {
        kanforms::WxDriver own;
        kanforms::WxDriver* forms = forms_;
        // Without the session's forms driver, a driver of its own, bound to this window, serves
        // this one choice.
        if (!forms) {
            own.set_main_window(this);
            forms = &own;
        }
        chosen = forms->choose_file(request);
    }
    // A cancelled chooser and an empty path both give nothing, and the command is not run.
    if (!chosen || chosen->path.empty())
        return std::nullopt;
    return winport::utf8_to_wide(chosen->path);
}

void MainWindow::run_with_chosen(const std::wstring& line, bool save)
{
    const std::optional<std::wstring> path = choose_drawing(save);
    if (!path)
        return;
    // the host's own command takes the name as if typed (the quotes keep
    // the blanks of a name)
    run_menu_line(line);
    // Queued after the command, the quoted path answers its prompt for a file name.
    answer(L"\"" + *path + L"\"");
}

void MainWindow::save(const std::wstring& line)
{
    // a drawing that has no file yet is saved as Save as saves it
    AcApDocument* doc = kanhost::active_document();
    const ACHAR* file = doc ? doc->fileName() : nullptr;
    // A drawing whose file name is missing or not absolute is saved through the chooser, once the
    // menu is closed. With no document at all, the plain line runs.
    if (doc && (!file || file[0] != L'/'))
        CallAfter([this] { run_with_chosen(L"_SAVEAS", true); });
    else
        run_menu_line(line);
}

void MainWindow::run_menu_line(const std::wstring& line)
{
    // A command from the menu cancels what was being asked, as in CAD programs.
    if (kanhost::current_prompt().kind != Kind::Command)
        answer(L"<esc>");
    answer(line);
}

void MainWindow::on_close(wxCloseEvent& ev)
{
    // The window never closes here. The request is noted and the loop exited, so that next_line
    // cancels any prompt and sends _QUIT at the command prompt.
    if (ev.CanVeto())
        ev.Veto();
    close_asked_ = true;
    if (loop_)
        loop_->Exit();
}

void MainWindow::answer(const std::wstring& line)
{
    // Any input ends the fitting of the drawing to the window on resize.
    fit_on_resize_ = false;
    pending_.push_back(line);
    // Ends the nested loop of next_line so it hands the line to the host. Outside that loop the
    // line just waits in the queue.
    if (loop_)
        loop_->Exit();
}

// Carriage returns are dropped. Once the history exceeds 200000 characters, its first 100000 are
// removed.
void MainWindow::echo(const std::wstring& text)
{
    std::wstring t;
    t.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'\r')
            t += c;
    history_->AppendText(wxString(t));
    if (history_->GetLastPosition() > 200000)
        history_->Remove(0, 100000);
}

std::wstring MainWindow::answer_message_box(const PromptState& p)
{
    // The forms' box: its buttons speak the session's language, and a box
    // closed without a button (Escape, its close box) gives what Escape
    // means there (Cancel, else No, else OK).
    kanforms::MessageRequest request;
    request.text = winport::wide_to_utf8(p.box_text);
    request.caption = winport::wide_to_utf8(p.box_caption);
    // The low four bits of the type choose the buttons, the next four the icon; anything unknown
    // falls back to OK and no icon.
    switch (p.box_type & 0xF) {
    case KAN_MB_OKCANCEL: request.buttons = kanforms::MsgButtons::ok_cancel; break;
    case KAN_MB_YESNOCANCEL: request.buttons = kanforms::MsgButtons::yes_no_cancel; break;
    case KAN_MB_YESNO: request.buttons = kanforms::MsgButtons::yes_no; break;
    default: request.buttons = kanforms::MsgButtons::ok; break;
    }
    switch (p.box_type & 0xF0) {
    case KAN_MB_ICONERROR: request.icon = kanforms::MsgIcon::error; break;
    case KAN_MB_ICONQUESTION: request.icon = kanforms::MsgIcon::question; break;
    case KAN_MB_ICONWARNING: request.icon = kanforms::MsgIcon::warning; break;
    case KAN_MB_ICONINFORMATION: request.icon = kanforms::MsgIcon::information; break;
    default: break;
    }
    std::unique_ptr<kanforms::WxDriver> own;
    kanforms::WxDriver* forms = forms_;
    if (!forms) {
        own = std::make_unique<kanforms::WxDriver>();
        own->set_main_window(this);
        forms = own.get();
    }
    // the actions of a test answer the box as built for a person
    struct Hook {
        kanforms::WxDriver& forms;
        std::function<int(const kanforms::MessageRequest&, wxMessageDialog&)> was = std::move(forms.message_hook);
        ~Hook() { forms.message_hook = std::move(was); }
    } hook{*forms};
    if (player)
        forms->message_hook = [this, &p](const kanforms::MessageRequest&, wxMessageDialog& box) {
            return player->message_box(p, box);
        };
    switch (forms->message_box(request)) {
    case kanforms::mrOk: return L"ok";
    case kanforms::mrYes: return L"yes";
    case kanforms::mrNo: return L"no";
    // Any result but OK, Yes and No, a box closed without a button included, answers "cancel".
    default: return L"cancel";
    }
}

// Gives the host its next input line; false ends the session. Queued lines come first. Otherwise a
// close request cancels any prompt but a message box, and a message box is answered through the
// forms' box. If neither applies, a nested loop runs until answer or on_close exits it, and the
// checks start again.
bool MainWindow::next_line(std::wstring& text)
{
    for (;;) {
        if (!pending_.empty()) {
            text = pending_.front();
            pending_.pop_front();
            return true;
        }
        refresh_drawing();
        update_prompt();
        update_module_menus();
        const PromptState& p = kanhost::current_prompt();
        if (close_asked_) {
            if (p.kind != Kind::Command && p.kind != Kind::MessageBox) {
                text = L"<esc>";
                return true;
            }
            if (p.kind == Kind::Command) {
                close_asked_ = false;
                // quit_sent_ stays set until the command prompt is reached with no close pending.
                // A close asked again while _QUIT still runs therefore returns false, as does a
                // host without QUIT.
                if (!quit_sent_ && kanhost::is_host_command(L"QUIT")) {
                    quit_sent_ = true;
                    text = L"_QUIT";
                    return true;
                }
                return false;
            }
        }
        if (p.kind == Kind::Command)
            quit_sent_ = false;
        if (p.kind == Kind::MessageBox) {
            text = answer_message_box(p);
            // The box took the focus; it goes back to the command line for the next prompt.
            input_->SetFocus();
            return true;
        }
        // focus back to the command line (a dialog or message box may have had it)
        input_->SetFocus();
        // Clears a stale snap mark and repaints the marks for the new prompt.
        canvas_->prompt_changed();
        // While the user looks, the recovery files fall due.
        wxTimer recovery;
        // Saves the recovery files that are due, checked each second. The timer lives only for
        // this wait and stops when it is destroyed.
        recovery.Bind(wxEVT_TIMER, [](wxTimerEvent&) { kanhost::save_recovery_files_if_due(); });
        recovery.Start(1000);
        wxGUIEventLoop loop;
        // Exposed so that answer and on_close can exit this loop; null again once it returns.
        loop_ = &loop;
        loop.Run();
        loop_ = nullptr;
    }
}

void MainWindow::update_prompt()
{
    const PromptState& p = kanhost::current_prompt();
    std::wstring shown;
    if (p.kind == Kind::Command) {
        shown = L"Command:";
    } else {
        // Outside the command prompt, the label shows the last line of the host's output, the
        // prompt as printed so far. When that line is blank, it shows the prompt state's text with
        // leading newlines and blanks removed.
        const std::wstring& all = kanhost::output().text();
        std::size_t nl = all.find_last_of(L'\n');
        shown = nl == std::wstring::npos ? all : all.substr(nl + 1);
        if (shown.find_first_not_of(L" \t") == std::wstring::npos) {
            shown = p.prompt;
            while (!shown.empty() && (shown.front() == L'\n' || shown.front() == L' '))
                shown.erase(shown.begin());
        }
    }
    // Relaid out only when the label changes, since its width moves the command line.
    if (prompt_->GetLabel().ToStdWstring() != shown) {
        prompt_->SetLabel(wxString(shown));
        Layout();
    }
    wchar_t title[512] = {};
    host_window_get_title(adsw_acadMainWnd(), title, 512);
    const std::wstring shown_title = window_title(title);
    if (GetTitle().ToStdWstring() != shown_title)
        SetTitle(wxString(shown_title));
}

std::wstring MainWindow::shown_prompt() const { return prompt_->GetLabel().ToStdWstring(); }

std::wstring window_title(const std::wstring& host_title)
{
    AcApDocument* doc = kanhost::active_document();
    const std::wstring program = kMainTitle;
    // Any title not starting with the program's name, or one given while no document is active, is
    // shown unchanged.
    if (!doc || host_title.compare(0, program.size(), program) != 0)
        return host_title;
    // The host's title names the drawing as it was opened ("Kantemor Host -
    // [plan.dxf]"); a module may have cut that off and appended its own
    // name (" + Kantemor"). The window shows the drawing's name, with "*"
    // while it holds changes not saved, before what the module appended.
    std::wstring rest = host_title.substr(program.size());
    // Example: "<program> - [a.dxf] + M" leaves " + M", and the result is "<program> - [<title>*]
    // + M" while changes are unsaved. A bracket with no closing ']' drops the rest.
    if (rest.compare(0, 4, L" - [") == 0) {
        const std::size_t end = rest.find(L']');
        rest = end == std::wstring::npos ? std::wstring() : rest.substr(end + 1);
    }
    return program + L" - [" + doc->docTitle() + (kanhost::document_modified(doc) ? L"*" : L"") + L"]" + rest;
}

void MainWindow::update_status()
{
    wxStatusBar* status = GetStatusBar();
    for (std::size_t i = 0; i < std::size(kSnapFields); ++i)
        status->SetStatusText(wxString(kSnapFields[i].name) + ((snaps_ & kSnapFields[i].mode) ? " on" : " off"),
                              int(i) + 1);
}

void MainWindow::toggle_snap(unsigned mode)
{
    // XOR flips exactly the bits given, so one call can turn a whole set off.
    snaps_ ^= mode;
    update_status();
    canvas_->Refresh(false);
}

void MainWindow::show_coordinates(P2 at)
{
    // Field 0 shows coordinates to four decimals.
    GetStatusBar()->SetStatusText(wxString(winport::format_fixed(at.x, 4) + ", " + winport::format_fixed(at.y, 4)), 0);
}

// Moves the reactor to db (to no database when null) and forgets changes noted for the old one.
void MainWindow::watch(AcDbDatabase* db)
{
    if (watch_->db)
        watch_->db->removeReactor(watch_.get());
    watch_->db = db;
    watch_->changed.clear();
    watch_->full = false;
    if (db)
        db->addReactor(watch_.get());
    // The database the scene was built from; refresh_drawing compares against it.
    watched_ = db;
}

void MainWindow::set_view(const ViewXf& v, bool remember_previous)
{
    kanhost::ViewState s;
    // The host keeps the view as a centre and a size in drawing units, which is units per pixel
    // times pixels.
    s.cx = v.cx, s.cy = v.cy, s.height = v.upp * v.h, s.width = v.upp * v.w;
    kanhost::set_active_view(s, remember_previous);
    fit_on_resize_ = false;
    refresh_drawing();
}

void MainWindow::zoom_extents(bool remember_previous)
{
    wxSize size = canvas_->GetClientSize();
    ViewXf v;
    v.w = std::max(size.x, 1), v.h = std::max(size.y, 1);
    Box b = scene_.extents();
    if (!b.valid) {
        v.cx = v.cy = 0, v.upp = 100.0 / v.h;
    } else {
        v.cx = (b.minx + b.maxx) / 2, v.cy = (b.miny + b.maxy) / 2;
        // The extents are fitted by height or by width, whichever needs more, with an 8% margin.
        // Example: extents of 100×50 on an 800×600 canvas give max(50, 75) · 1.08 = 81 units high,
        // so upp is 0.135.
        double height = std::max(b.maxy - b.miny, (b.maxx - b.minx) * v.h / v.w) * 1.08;
        // Zero-sized extents, such as a single point, get 10 units high.
        v.upp = (height > 0 ? height : 10.0) / v.h;
    }
    kanhost::ViewState s;
    s.cx = v.cx, s.cy = v.cy, s.height = v.upp * v.h, s.width = v.upp * v.w;
    // This only sets the host's view; the caller's refresh_drawing redraws.
    kanhost::set_active_view(s, remember_previous);
}

void MainWindow::show_drawing_now()
{
    refresh_drawing();
    update_prompt();
    // Paints the canvas at once, without waiting for the event loop.
    canvas_->Update();
}

void MainWindow::refresh_drawing(bool force)
{
    AcApDocument* doc = kanhost::active_document();
    AcDbDatabase* db = doc ? doc->database() : nullptr;
    // The watched database said goodbye; forgetting it makes any database found below count as
    // new.
    if (watch_->db == nullptr && watched_)
        watched_ = nullptr;
    bool changed = force;
    if (!db) {
        // With no document, an existing scene is dropped once; later calls find nothing to drop.
        if (watched_ || scene_.database_serial()) {
            watch(nullptr);
            scene_ = Scene();
            changed = true;
        }
    } else if (db != watched_ || scene_.database_serial() != db->serial()) {
        watch(db);
        scene_.rebuild(*db);
        zoom_extents(false);
        fit_on_resize_ = true;
        changed = true;
    } else if (scene_.refresh(*db, watch_->changed, watch_->full)) {
        changed = true;
    }
    // The notes are cleared on every path; a rebuild has already taken them all in.
    watch_->changed.clear();
    watch_->full = false;

    wxSize size = canvas_->GetClientSize();
    kanhost::ViewState v;
    if (!kanhost::active_view(v))
        v.cx = v.cy = 0, v.height = 100, v.width = 100;
    ViewXf now;
    now.w = std::max(size.x, 1), now.h = std::max(size.y, 1);
    // Units per pixel follow the view's height. Example: 100 units high on 500 pixels give 0.2.
    now.cx = v.cx, now.cy = v.cy, now.upp = v.height / now.h;
    // The width is derived from the canvas, within a relative 1e-9, so the host and the picture
    // agree on the aspect.
    if (db && std::fabs(v.width - now.upp * now.w) > 1e-9 * v.width) {
        // the drawing area decides the view's width
        kanhost::ViewState s = v;
        s.width = now.upp * now.w;
        kanhost::set_active_view(s, false);
    }
    if (now.cx != view_.cx || now.cy != view_.cy || now.upp != view_.upp || now.w != view_.w || now.h != view_.h)
        changed = true;
    view_ = now;
    // The host's pick box, in drawing units, matches the 5-pixel box drawn at the cursor.
    kanhost::set_pick_box(kPickPixels * view_.upp);
    std::vector<AcDbObjectId> high = kanhost::highlighted_entities();
    // Sorted so that the comparison ignores the order in which the host lists them.
    std::sort(high.begin(), high.end());
    if (high != last_highlight_) {
        last_highlight_ = high;
        changed = true;
    }
    int regen = kanhost::regen_count();
    if (regen != last_regen_) {
        last_regen_ = regen;
        changed = true;
    }
    // The picture is drawn again only on a change. Refresh(false) repaints without erasing the
    // background.
    if (changed) {
        canvas_->picture().draw(scene_, view_, last_highlight_);
        canvas_->Refresh(false);
    }
}

// ---- the canvas ---------------------------------------------------------------------

Canvas::Canvas(MainWindow& main)
    : wxWindow(&main, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, "drawing"),
      main_(main)
{
    // The paint handler clears the whole area itself, so the system does not erase it first and
    // the buffered paint does not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_CROSS));
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { on_paint(); });
    for (auto type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                      wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
        Bind(type, &Canvas::on_mouse, this);
    // The char hook sees keys before the canvas's own handlers.
    Bind(wxEVT_CHAR_HOOK, &Canvas::on_key, this);
}

void Canvas::prompt_changed()
{
    // A snap mark is kept only while a point is asked.
    if (!wants_point())
        snap_ = SnapHit();
    Refresh(false);
}

bool Canvas::wants_point() const
{
    Kind k = kanhost::current_prompt().kind;
    return k == Kind::Point || k == Kind::Corner || k == Kind::Distance || k == Kind::Angle;
}

void Canvas::on_paint()
{
    wxAutoBufferedPaintDC dc(this);
    // Before any picture exists, the canvas shows just the background.
    if (picture_.ok())
        picture_.paint(dc);
    else {
        dc.SetBackground(wxBrush(wxColour(kBackground.r, kBackground.g, kBackground.b)));
        dc.Clear();
    }
    paint_marks(dc);
}

// The canvas as a 24-bit image of at least 1×1 pixels: the picture with the rubber band and
// selection window, but without the cursor marks.
wxBitmap Canvas::composed()
{
    wxSize s = GetClientSize();
    wxBitmap out(std::max(s.x, 1), std::max(s.y, 1), 24);
    wxMemoryDC dc(out);
    picture_.paint(dc);
    paint_marks(dc, false);
    dc.SelectObject(wxNullBitmap);
    return out;
}

void Canvas::paint_marks(wxDC& dc, bool cursor)
{
    const ViewXf& v = main_.view();
    const PromptState& p = kanhost::current_prompt();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxPoint m = mouse_;
    // Marks that follow the cursor aim at the snap point when there is one.
    if (snap_.found) {
        P2 s = v.to_screen(snap_.at.x, snap_.at.y);
        m = wxPoint(int(std::lround(s.x)), int(std::lround(s.y)));
    }
    // rubber band from the base point
    if (inside_ && p.has_base && wants_point()) {
        P2 b = v.to_screen(p.base[0], p.base[1]);
        dc.SetPen(wxPen(wxColour(255, 255, 255), 1));
        // A corner prompt shows a rectangle from the base to the cursor; other point prompts show
        // a line.
        if (p.kind == Kind::Corner)
            dc.DrawRectangle(wxRect(wxPoint(int(b.x), int(b.y)), m));
        else
            dc.DrawLine(int(b.x), int(b.y), m.x, m.y);
    }
    // the selection window: left to right a window, right to left a crossing
    if (window_ || dragged_) {
        bool crossing = mouse_.x < window_from_.x;
        dc.SetPen(crossing ? wxPen(wxColour(80, 220, 120), 1, wxPENSTYLE_SHORT_DASH) : wxPen(wxColour(90, 150, 255), 1));
        dc.DrawRectangle(wxRect(window_from_, mouse_));
    }
    // Without the pointer inside, or when composing an image, only the bands above are drawn.
    if (!inside_ || !cursor || mouse_.x < 0)
        return;
    dc.SetPen(wxPen(wxColour(230, 230, 230), 1));
    Kind k = p.kind;
    if (k == Kind::Entity || k == Kind::Selection || k == Kind::Command) {
        // An 11-pixel square, 5 pixels on each side of the cursor.
        dc.DrawRectangle(mouse_.x - kPickPixels, mouse_.y - kPickPixels, 2 * kPickPixels + 1, 2 * kPickPixels + 1);
    }
    if (wants_point() || k == Kind::Command || k == Kind::Selection) {
        // A 31-pixel crosshair, 15 pixels on each side plus the centre.
        dc.DrawLine(mouse_.x - 15, mouse_.y, mouse_.x + 16, mouse_.y);
        dc.DrawLine(mouse_.x, mouse_.y - 15, mouse_.x, mouse_.y + 16);
    }
    // Each mode has its own shape, centred on the snap point.
    if (snap_.found && wants_point()) {
        dc.SetPen(wxPen(wxColour(255, 220, 0), 2));
        const int r = 6;
        switch (snap_.mode) {
        case kSnapEnd: dc.DrawRectangle(m.x - r, m.y - r, 2 * r + 1, 2 * r + 1); break;
        case kSnapMid: {
            wxPoint tri[3] = {{m.x, m.y - r}, {m.x - r, m.y + r}, {m.x + r, m.y + r}};
            dc.DrawPolygon(3, tri);
            break;
        }
        case kSnapCen: dc.DrawCircle(m, r); break;
        case kSnapInt:
            dc.DrawLine(m.x - r, m.y - r, m.x + r + 1, m.y + r + 1);
            dc.DrawLine(m.x - r, m.y + r, m.x + r + 1, m.y - r - 1);
            break;
        case kSnapPer:
            dc.DrawLine(m.x - r, m.y + r, m.x + r, m.y + r);
            dc.DrawLine(m.x, m.y + r, m.x, m.y - r);
            dc.DrawLine(m.x - r, m.y, m.x, m.y);
            break;
        case kSnapNea: {
            wxPoint glass[4] = {{m.x - r, m.y - r}, {m.x + r, m.y - r}, {m.x - r, m.y + r}, {m.x + r, m.y + r}};
            dc.DrawPolygon(4, glass);
            break;
        }
        }
    }
}

P2 Canvas::snapped(P2 world, SnapHit* hit)
{
    const PromptState& p = kanhost::current_prompt();
    P2 base{p.base[0], p.base[1]};
    // The aperture is 10 pixels in drawing units. The base counts only when the prompt has one.
    SnapHit h = find_snap(main_.scene(), world, kAperturePixels * main_.view().upp, main_.snap_modes(),
                          p.has_base ? &base : nullptr);
    if (hit)
        *hit = h;
    return h.found ? h.at : world;
}

// "pick " marks a click that chooses an entity rather than giving a point.
void Canvas::send_point(P2 at, bool pick) { main_.answer((pick ? L"pick " : L"") + point_text(at)); }

void Canvas::on_mouse(wxMouseEvent& ev)
{
    const ViewXf& v = main_.view();
    wxPoint pos = ev.GetPosition();
    P2 world = v.to_world(pos.x, pos.y);
    const wxEventType type = ev.GetEventType();
    Kind k = kanhost::current_prompt().kind;
    bool waiting = main_.waiting();
    if (type == wxEVT_ENTER_WINDOW) {
        inside_ = true;
        return;
    }
    if (type == wxEVT_LEAVE_WINDOW) {
        inside_ = false;
        Refresh(false);
        return;
    }
    if (type == wxEVT_MOUSEWHEEL) {
        // Wheel steps count in notches. A delta smaller than one notch still counts as one step in
        // its direction.
        int notches = ev.GetWheelRotation() / std::max(1, ev.GetWheelDelta());
        if (notches == 0)
            notches = ev.GetWheelRotation() > 0 ? 1 : -1;
        // Each notch scales by 1.25: one notch forward gives 0.8 units per pixel of the old,
        // zooming in.
        double f = std::pow(1.25, -notches);
        ViewXf n = v;
        n.upp = v.upp * f;
        // The centre moves so that the world point under the cursor stays under it; screen y grows
        // downward, so y is taken from the bottom.
        n.cx = world.x - (pos.x - v.w / 2.0) * n.upp;
        n.cy = world.y - (v.h / 2.0 - pos.y) * n.upp;
        main_.set_view(n, false);
        return;
    }
    if (type == wxEVT_MIDDLE_DOWN) {
        panning_ = true;
        pan_from_ = pos;
        // The press position and view are kept, so each motion pans from them and errors do not
        // add up.
        pan_view_ = v;
        CaptureMouse();
        return;
    }
    if (type == wxEVT_MIDDLE_UP) {
        if (panning_ && HasCapture())
            ReleaseMouse();
        panning_ = false;
        return;
    }
    if (type == wxEVT_MOTION) {
        inside_ = true;
        mouse_ = pos;
        if (panning_) {
            ViewXf n = pan_view_;
            n.cx = pan_view_.cx - (pos.x - pan_from_.x) * pan_view_.upp;
            n.cy = pan_view_.cy + (pos.y - pan_from_.y) * pan_view_.upp;
            main_.set_view(n, false);
            return;
        }
        // A left press at a selection or command prompt becomes a drag once it moves more than 4
        // pixels on either axis.
        if (ev.LeftIsDown() && !window_ && (k == Kind::Selection || k == Kind::Command) &&
            (std::abs(pos.x - window_from_.x) > kDragPixels || std::abs(pos.y - window_from_.y) > kDragPixels))
            dragged_ = true;
        // The snap is found again on each move and only while a point is asked; the status bar
        // shows the snapped point.
        snap_ = SnapHit();
        P2 shown = world;
        if (wants_point())
            shown = snapped(world, &snap_);
        main_.show_coordinates(shown);
        Refresh(false);
        return;
    }
    // Clicks give input only while the host waits for a line.
    if (!waiting)
        return;
    // Sends the window. At the command prompt it runs _SELECT, gives the window and ends the
    // selection with an empty line.
    auto finish_window = [&](wxPoint a, wxPoint b) {
        window_ = dragged_ = false;
        P2 wa = v.to_world(a.x, a.y), wb = v.to_world(b.x, b.y);
        // Dragging right gives a window, dragging left a crossing.
        std::wstring line = std::wstring(b.x >= a.x ? L"window " : L"crossing ") + point_text(wa) + L" " + point_text(wb);
        if (k == Kind::Command) {
            main_.answer(L"_SELECT");
            main_.answer(line);
            main_.answer(L"");
        } else {
            main_.answer(line);
        }
    };
    if (type == wxEVT_LEFT_DOWN) {
        SetFocus();
        // When a clicked window is open, its first corner stays for the second click.
        if (!window_)
            window_from_ = pos;
        dragged_ = false;
        return;
    }
    if (type == wxEVT_RIGHT_UP) {
        if (window_ || dragged_) {
            window_ = dragged_ = false;
            Refresh(false);
            return;
        }
        // A right click answers like Enter alone, unless it cancels a window.
        main_.answer(L"");
        return;
    }
    if (type != wxEVT_LEFT_UP)
        return;
    // The second click of a window started on an empty place.
    if (window_) {
        finish_window(window_from_, pos);
        return;
    }
    if (dragged_) {
        finish_window(window_from_, pos);
        return;
    }
    switch (k) {
    case Kind::Point:
    case Kind::Corner:
    case Kind::Distance:
    // Points that are asked take the snap, if any.
    case Kind::Angle: send_point(snapped(world, nullptr), false); break;
    // An entity pick goes unsnapped, as the click itself.
    case Kind::Entity: send_point(world, true); break;
    case Kind::Selection:
    case Kind::Command: {
        // A click counts as on an object when an end or nearest point lies within the pick box.
        bool on_object = find_snap(main_.scene(), world, kPickPixels * v.upp, kSnapNea | kSnapEnd, nullptr).found;
        if (!on_object) {
            // an empty place starts a window at this corner
            window_ = true;
            window_from_ = pos;
            Refresh(false);
            break;
        }
        // At the command prompt the click selects through _SELECT and an empty line ends the
        // selection.
        if (k == Kind::Command) {
            main_.answer(L"_SELECT");
            main_.answer(L"pick " + point_text(world));
            main_.answer(L"");
        } else {
            send_point(world, true);
        }
        break;
    }
    default: break;
    }
}

void Canvas::on_key(wxKeyEvent& ev)
{
    int code = ev.GetKeyCode();
    if (code == WXK_ESCAPE) {
        if (window_ || dragged_) {
            window_ = dragged_ = false;
            Refresh(false);
            return;
        }
        main_.answer(L"<esc>");
        return;
    }
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
        // Enter on the canvas goes through the command line's handler, as if pressed there.
        wxCommandEvent enter(wxEVT_TEXT_ENTER, main_.input().GetId());
        enter.SetEventObject(&main_.input());
        main_.input().HandleWindowEvent(enter);
        return;
    }
    if (code == WXK_F3) {
        // Same rule as F3 on the command line.
        main_.toggle_snap(main_.snap_modes() ? main_.snap_modes() : (kSnapEnd | kSnapMid | kSnapCen | kSnapInt));
        return;
    }
    // typing on the drawing goes to the command line
    wxChar uni = ev.GetUnicodeKey();
    // Printable characters without Ctrl or Alt move the focus to the command line and are typed
    // there.
    if (uni != WXK_NONE && uni >= 32 && !ev.ControlDown() && !ev.AltDown()) {
        main_.input().SetFocus();
        main_.input().WriteText(wxString(uni));
        return;
    }
    ev.Skip();
}

} // namespace kanwin
