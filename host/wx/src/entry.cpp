// Entry points for kanhost, which loads the window at run time (dlopen) so
// that the host itself needs no toolkit. No exception leaves them.
#include "entry.h"

#include "player.h"
#include "window.h"

#include "kanforms/wx_driver.h"
#include "winport/cp1250.h"

#include <wx/app.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace kanwin {

// One session is shared by open, lines and close; the later of close and the last stream's
// destructor deletes it.
struct Session {
    MainWindow* window = nullptr;
    kanforms::WxDriver* forms = nullptr;
    bool echo_stdout = false;
    // a stream the host still holds keeps the session until it goes
    int streams = 0;
    // Set by close; from then on, the last stream to go deletes the session.
    bool closed = false;
};

namespace {

void print_utf8(const std::wstring& text)
{
    std::string s = winport::wide_to_utf8(text);
    std::fwrite(s.data(), 1, s.size(), stdout);
    // Each echo is flushed so that it shows at once.
    std::fflush(stdout);
}

// The host's lines while the window is open.
class WindowLines : public kanhost::LineStream {
public:
    explicit WindowLines(Session& s) : session_(s) { ++session_.streams; }
    ~WindowLines() override
    {
        // Before close, the count only drops; after close, the last stream frees the session.
        if (--session_.streams == 0 && session_.closed)
            delete &session_;
    }
    bool next(std::wstring& text, int& line_no) override
    {
        // Once the window is closed, the stream reports its end.
        if (!session_.window)
            return false;
        if (!session_.window->next_line(text))
            return false;
        // Line numbers count from 1 in each stream.
        line_no = ++line_;
        return true;
    }
    std::string name() const override { return "window"; }
    bool interactive() const override { return true; }

private:
    Session& session_;
    int line_ = 0;
};

// At most size-1 bytes are copied and the text is always terminated, so longer reasons are cut; a
// null buffer or zero size writes nothing.
void tell(char* why, unsigned long size, const std::string& text)
{
    if (!why || size == 0)
        return;
    std::strncpy(why, text.c_str(), size - 1);
    why[size - 1] = '\0';
}

std::vector<std::string> read_actions(const char* path)
{
    std::vector<std::string> lines;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) {
        // A trailing carriage return is dropped, so CRLF files read the same as LF files.
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

} // namespace

} // namespace kanwin

using kanwin::Session;

extern "C" void* kanhost_wx_open(kanforms::Driver* forms, int echo_stdout, char* why, unsigned long why_size)
{
    try {
        std::string reason;
        if (!kanforms::start_wx(&reason)) {
            kanwin::tell(why, why_size, reason);
            return nullptr;
        }
        // The PNG handler is added only once; screenshots save through it.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        auto* s = new Session;
        s->echo_stdout = echo_stdout != 0;
        s->window = new kanwin::MainWindow;
        wxTheApp->SetTopWindow(s->window);
        kanhost::set_main_window_native(s->window);
        // The cast gives null when the driver is not the wx one; the window then runs without
        // forms and no before_person_waits hook is set.
        s->forms = dynamic_cast<kanforms::WxDriver*>(forms);
        s->window->set_forms(s->forms);
        if (s->forms) {
            s->forms->set_main_window(s->window);
            // A command's zoom or new measurement shows behind the dialog,
            // message box or chooser it then asks with.
            s->forms->before_person_waits = [s] {
                if (s->window)
                    s->window->show_drawing_now();
            };
        }
        // Shown once the forms' view watches it: its first dialog waits until
        // the window is on the screen.
        s->window->Show();
        // The echo closure holds the session pointer; close replaces it before it deletes the
        // window.
        kanhost::output().set_echo([s](const std::wstring& t) {
            if (s->echo_stdout)
                kanwin::print_utf8(t);
            if (s->window)
                s->window->echo(t);
        });
        // When this variable names a file, its lines are played into the window by a Player.
        if (const char* actions = std::getenv("KANHOST_GUI_ACTIONS"); actions && *actions)
            s->window->player = std::make_unique<kanwin::Player>(*s->window, kanwin::read_actions(actions));
        return s;
    } catch (const std::exception& e) {
        kanwin::tell(why, why_size, e.what());
    } catch (...) {
        kanwin::tell(why, why_size, "the main window failed to start");
    }
    return nullptr;
}

extern "C" kanhost::LineStream* kanhost_wx_lines(void* session)
{
    auto* s = static_cast<Session*>(session);
    try {
        // Each stream counts itself in the session, which keeps the session alive after close.
        return s ? new kanwin::WindowLines(*s) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

extern "C" void kanhost_wx_close(void* session)
{
    auto* s = static_cast<Session*>(session);
    if (!s)
        return;
    try {
        // The forms and the host are detached from the window before it is deleted, so nothing
        // calls into a destroyed window.
        s->window->set_forms(nullptr);
        if (s->forms) {
            s->forms->before_person_waits = nullptr;
            s->forms->set_main_window(nullptr);
        }
        kanhost::set_main_window_native(nullptr);
        bool echo = s->echo_stdout;
        // Echo falls back to standard output alone, or to nothing.
        kanhost::output().set_echo(echo ? std::function<void(const std::wstring&)>(kanwin::print_utf8) : nullptr);
        if (wxTheApp && wxTheApp->GetTopWindow() == s->window)
            wxTheApp->SetTopWindow(nullptr);
        delete s->window;
        s->window = nullptr;
    } catch (...) {
    }
    // closed is set even if teardown threw; the session survives while streams remain.
    s->closed = true;
    if (s->streams == 0)
        delete s;
}
