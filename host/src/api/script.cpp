// Line streams (script files, the terminal, texts), the line callback for
// form drivers, and resetting the host.
#include "api/input_impl.h"
#include "api/state.h"
#include "api/text.h"
#include "kanhost/signals.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace kanhost {
namespace {

// The whole file is held in memory and cut at '\n' on demand. A leading UTF-8 byte-order mark is
// skipped and a trailing '\r' is dropped. A last line without a newline is still returned, and a
// final '\n' yields no extra empty line: "a\r\nb" gives "a" and "b".
class FileLines : public LineStream {
public:
    FileLines(std::string path, std::string content) : path_(std::move(path)), text_(std::move(content))
    {
        if (text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            pos_ = 3;
    }
    bool next(std::wstring& out, int& line_no) override
    {
        if (pos_ >= text_.size())
            return false;
        size_t nl = text_.find('\n', pos_);
        std::string l = text_.substr(pos_, nl == std::string::npos ? std::string::npos : nl - pos_);
        pos_ = nl == std::string::npos ? text_.size() : nl + 1;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out = widen(l);
        line_no = ++line_;
        return true;
    }
    std::string name() const override { return path_; }

private:
    std::string path_, text_;
    size_t pos_ = 0;
    int line_ = 0;
};

// The same splitting as FileLines, over a wide text already in memory.
class TextLines : public LineStream {
public:
    TextLines(std::wstring text, std::string name) : text_(std::move(text)), name_(std::move(name)) {}
    bool next(std::wstring& out, int& line_no) override
    {
        if (pos_ >= text_.size())
            return false;
        size_t nl = text_.find(L'\n', pos_);
        out = text_.substr(pos_, nl == std::wstring::npos ? std::wstring::npos : nl - pos_);
        pos_ = nl == std::wstring::npos ? text_.size() : nl + 1;
        if (!out.empty() && out.back() == L'\r')
            out.pop_back();
        line_no = ++line_;
        return true;
    }
    std::string name() const override { return name_; }

private:
    std::wstring text_;
    std::string name_;
    size_t pos_ = 0;
    int line_ = 0;
};

// Written only by the SIGINT handler and read by TerminalLines::next; volatile sig_atomic_t is the
// type a handler may write.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) { g_interrupted = 1; }

// The terminal, read byte by byte from the standard input so that Ctrl-C
// (SIGINT, which then interrupts the wait) becomes an Escape line ("^C")
// instead of ending the program, and so that reading may go on after an
// end of input (Ctrl-D) when a question follows it.
class TerminalLines : public LineStream {
public:
    TerminalLines()
    {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: the read returns
        // The old handler is saved so that the destructor can put it back. installed_ keeps a
        // failed sigaction from being undone with an unset value.
        installed_ = ::sigaction(SIGINT, &sa, &previous_) == 0;
    }
    ~TerminalLines() override
    {
        if (installed_)
            ::sigaction(SIGINT, &previous_, nullptr);
    }
    TerminalLines(const TerminalLines&) = delete;
    TerminalLines& operator=(const TerminalLines&) = delete;

    bool next(std::wstring& out, int& line_no) override
    {
        // The prompt written to stdout must appear before the read blocks.
        std::fflush(stdout);
        std::string l;
        for (;;) {
            // A Ctrl-C typed while a command worked cancels the prompt that
            // comes next: none is lost.
            if (g_interrupted) {
                g_interrupted = 0;
                std::fputs("\n", stdout);
                l = "^C";
                break;
            }
            // While the user thinks, the recovery files fall due; a signal
            // that ends the session wakes the wait.
            struct pollfd waiting[2] = {{STDIN_FILENO, POLLIN, 0}, {ending_signal_fd(), POLLIN, 0}};
            // A one-second timeout lets recovery files be saved while waiting. When
            // ending_signal_fd is negative, only stdin is polled.
            const int ready = ::poll(waiting, waiting[1].fd >= 0 ? 2 : 1, 1000);
            end_if_signalled();
            if (ready == 0) {
                save_recovery_files_if_due();
                continue;
            }
            // Only the signal descriptor was ready, and end_if_signalled has dealt with it, so the
            // wait begins again.
            if (ready > 0 && !waiting[0].revents)
                continue;
            char ch = 0;
            // A poll failure counts as a failed read with poll's errno; EINTR from Ctrl-C loops
            // back, where the flag turns it into "^C".
            const ssize_t n = ready < 0 ? -1 : ::read(STDIN_FILENO, &ch, 1);
            if (n == 1) {
                if (ch == '\n')
                    break;
                l += ch;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // End of input with nothing typed ends the stream; a partial line is returned as the
            // last one.
            if (l.empty())
                return false;
            break;
        }
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out = widen(l);
        line_no = ++line_;
        return true;
    }
    std::string name() const override { return "terminal"; }
    bool interactive() const override { return true; }

private:
    int line_ = 0;
    bool installed_ = false;
    struct sigaction previous_ {};
};

} // namespace

std::unique_ptr<LineStream> file_lines(const std::string& path, std::wstring* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = widen(path) + L": cannot open the script: " + widen(std::strerror(errno));
        return nullptr;
    }
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return std::make_unique<FileLines>(path, std::move(content));
}

std::unique_ptr<LineStream> text_lines(const std::wstring& text, std::string name)
{
    return std::make_unique<TextLines>(text, std::move(name));
}

std::unique_ptr<LineStream> terminal_lines() { return std::make_unique<TerminalLines>(); }

// Returns the host to its starting state: each module is unlocked and unloaded, the drawings are
// closed from the last, argument frames are popped, and every setting is reset. invoked_code
// becomes -1, so acedRet* calls fail until the next invocation.
void reset_host()
{
    auto& s = state();
    // modules first: they remove their reactors while documents still exist
    while (!s.modules.empty()) {
        Module* m = s.modules.back().get();
        m->unlocked = true;
        std::wstring err;
        // If unloading fails, the entry is dropped anyway, so each pass shrinks the list and the
        // loop ends.
        if (!unload_module(m->name, &err))
            s.modules.pop_back();
    }
    while (!s.docs.empty())
        close_document(s.docs.back());
    while (args_active())
        pop_args();
    s.doc_reactors.clear();
    s.editor_reactors.clear();
    clear_selection_state();
    s.invoked_code = -1;
    s.returned = false;
    s.input.clear();
    s.input.set_strict(true);
    s.output.clear();
    s.output.set_echo(nullptr);
    s.boxes.clear();
    s.abort_handler = nullptr;
    s.pick_box = 1.0;
    s.init = PendingInit{};
    s.last_input.clear();
    s.title = L"Kantemor Host - [Drawing1.dxf]";
    s.use_dialog = 1;
    s.untitled = 0;
    s.command_depth = 0;
    s.session_texts.clear();
    s.session_numbers.clear();
    s.probes.clear();
    set_working_database(nullptr);
}

} // namespace kanhost

using namespace kanhost;

// Copies the next input line, narrowed, into buf, cutting it to size-1 bytes plus a terminating
// zero: with size 4, "LINE" becomes "LIN". Returns 1 even when cut, and 0 at the end of input or
// on an exception. A null buf or zero size still consumes the line.
int kanhost_next_script_line(char* buf, std::size_t size, int* line_no)
{
    try {
        std::wstring text;
        int n = 0;
        if (!input().next_line(text, n))
            return 0;
        if (line_no)
            *line_no = n;
        std::string u = narrow(text);
        if (buf && size) {
            size_t k = std::min(u.size(), size - 1);
            std::memcpy(buf, u.data(), k);
            buf[k] = 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// Reports a failed line to the input source; exceptions stop here because callers are C code.
void kanhost_script_line_failed(int line_no, const char* message)
{
    try {
        input().fail(line_no, widen(message ? message : "the line could not be used"));
    } catch (...) {
    }
}
