// Basic types of the form toolkit: geometry, colours, modal results, key
// codes, handler types, errors and the registry of window handles.
//
// Texts: every text that a component holds or a handler receives is an 8-bit
// text in code page 1250 (the dialog library's texts at its boundary). Texts
// become UTF-8 only where they leave the toolkit: for a display or a driver
// (see driver.h), the clipboard and file choosers.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace kanforms {

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// 0x00BBGGRR, as the class library's colours; palette indices are the
// callers' business.
using Color = std::uint32_t;
constexpr Color rgb(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr Color clBlack = 0x000000, clWhite = 0xFFFFFF, clNavy = 0x800000, clAqua = 0xFFFF00,
                clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF, clBtnFace = 0xF0F0F0,
                clWindow = 0xFFFFFF, clWindowText = 0x000000;

// Modal results and message-box answers share one numbering (1 OK ... 7 No);
// dialogs use further values of their own (a modal result is any int).
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
              mrYes = 6, mrNo = 7;

// Virtual key codes of the keys that handlers look at (Windows numbering).
constexpr int vkBack = 8, vkTab = 9, vkReturn = 13, vkEscape = 27, vkSpace = 32, vkPrior = 33,
              vkNext = 34, vkEnd = 35, vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39,
              vkDown = 40, vkInsert = 45, vkDelete = 46, vkF2 = 113;

enum class MouseButton { left, right, middle };

struct ShiftState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Handler slots are plain std::function members of the components
// (`b_wyb.on_click = [this] { b_wybClick(); };`). An empty slot is a detached
// handler; HandlerPause detaches one for a scope and attaches it again.
using NotifyHandler = std::function<void()>;
using KeyPressHandler = std::function<void(char& key)>;          // key = 0 drops it
using KeyHandler = std::function<void(int& key, ShiftState)>;    // key = 0 swallows it
using MouseHandler = std::function<void(MouseButton, ShiftState, int x, int y)>;
using MouseMoveHandler = std::function<void(ShiftState, int x, int y)>;

template <class Slot>
class HandlerPause {
public:
    explicit HandlerPause(Slot& slot) : slot_(slot), saved_(std::move(slot)) { slot_ = nullptr; }
    ~HandlerPause() { slot_ = std::move(saved_); }
    HandlerPause(const HandlerPause&) = delete;
    HandlerPause& operator=(const HandlerPause&) = delete;

private:
    Slot& slot_;
    Slot saved_;
};

// A class-library error: misuse of a component (index out of range, unknown
// component, unreadable picture ...). Dialog frames trap these and show them
// through show_exception (dialogs.h).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run cannot go on: no driver and no display, a driver script that does
// not fit what is shown, a script that ended while a form was up. Not an
// Error, so that a frame trapping class-library errors does not show it; a
// frame catches it first, returns its after-error result and leaves the
// report to the driver (Driver::failure()).
class DriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opaque window handle. The host registers its main window here; every form
// registers itself while it exists. A handle that is not registered (or none)
// is accepted wherever an owner is asked for and then ignored.
struct WindowObject;
using WindowHandle = WindowObject*;

WindowHandle register_window(const std::string& title);
void unregister_window(WindowHandle window);
bool is_window(WindowHandle window);
// False for a handle that is not registered.
bool is_window_enabled(WindowHandle window);
// Returns whether the window was enabled before; no effect on unknown handles.
bool enable_window(WindowHandle window, bool enable);
std::string window_title(WindowHandle window);
void set_window_title(WindowHandle window, const std::string& title);

// The application lost the focus to another application: a view reports it,
// and whoever listens (a pop-up that hides itself then) hears it. listen
// returns an id for stop_listening.
int listen_application_deactivated(std::function<void()> listener);
void stop_listening_application_deactivated(int id);
void application_deactivated();

// Title of the application: the caption of show_message and show_exception.
void set_application_title(const std::string& title);
const std::string& application_title();

// The language of the session's dialogs ("pl", "en_GB" ...): the toolkit's
// own words (message-box buttons, the chooser's replace question) follow
// it. Until set, the environment's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
void set_ui_language(const std::string& language);
// That language: the one set, else the environment's.
std::string ui_language();
// Whether that language is English; otherwise the words are Polish.
bool english_ui();

// Decimal separator of the texts that the toolkit shows and reads for users
// (float_to_text, text_to_float); a toolkit setting of its own, never
// LC_NUMERIC. Default ",", as on the Polish systems the dialogs come from.
void set_decimal_separator(char separator);
char decimal_separator();
// Shortest text of v with up to 15 significant digits ("2,5", "1E-5"), with
// the toolkit's separator.
std::string float_to_text(double v);
// Reads a number written with the toolkit's separator, "," or "."; leading and
// trailing blanks allowed; nothing when the text is not a number.
bool text_to_float(const std::string& text, double& value);

} // namespace kanforms
