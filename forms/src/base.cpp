/*
 * Keeps the toolkit's process-wide state in function-local statics: headless window objects keyed
 * by handle, listeners for application deactivation, the application title, the decimal separator
 * and an optional chosen UI language. Window handles are the addresses of objects the registry
 * owns, so a handle stays valid until unregister_window erases it. Numbers become text in fixed or
 * exponent form, written with the chosen separator. Text reads back as a number with either the
 * chosen separator or a comma.
 */
#include "kanforms/base.h"

#include "winport/language.h"

#include "winport/numbers.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kanforms {

struct WindowObject {
    std::string title;
    bool enabled = true;
};

namespace {

// Made at first use, so code that runs during the start-up of other statics still finds the map.
std::map<WindowHandle, std::unique_ptr<WindowObject>>& windows() {
    static std::map<WindowHandle, std::unique_ptr<WindowObject>> all;
    return all;
}

WindowObject* lookup(WindowHandle w) {
    auto& all = windows();
    auto it = all.find(w);
    return it == all.end() ? nullptr : it->second.get();
}

std::string& app_title() {
    static std::string title = "Kantemor";
    return title;
}

char& separator() {
    static char sep = ',';
    return sep;
}

// Trailing zeros go only after a point, then a bare point goes too: "2.500" gives "2.5" and
// "3.000" gives "3", while "100" keeps its zeros.
std::string strip_zeros(std::string s) {
    if (s.find('.') == std::string::npos)
        return s;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

// The handle is the object's own address, so it is unique while the object lives; the map owns the
// object and erasing it frees it.
WindowHandle register_window(const std::string& title) {
    auto w = std::make_unique<WindowObject>();
    w->title = title;
    WindowHandle h = w.get();
    windows().emplace(h, std::move(w));
    return h;
}

void unregister_window(WindowHandle window) { windows().erase(window); }

namespace {
std::map<int, std::function<void()>>& deactivation_listeners() {
    static std::map<int, std::function<void()>> all;
    return all;
}
} // namespace

// Ids start at 1 and only grow, so an id that was stopped is never handed out again.
int listen_application_deactivated(std::function<void()> listener) {
    static int next = 0;
    deactivation_listeners()[++next] = std::move(listener);
    return next;
}

void stop_listening_application_deactivated(int id) { deactivation_listeners().erase(id); }

void application_deactivated() {
    // A listener may stop listening while it is heard.
    std::vector<std::function<void()>> now;
    for (const auto& [id, listener] : deactivation_listeners())
        now.push_back(listener);
    for (const auto& listener : now)
        listener();
}

bool is_window(WindowHandle window) { return lookup(window) != nullptr; }

bool is_window_enabled(WindowHandle window) {
    WindowObject* w = lookup(window);
    return w && w->enabled;
}

// Returns the previous state (false for an unknown handle), so a caller can restore it afterwards.
bool enable_window(WindowHandle window, bool enable) {
    WindowObject* w = lookup(window);
    if (!w)
        return false;
    bool was = w->enabled;
    w->enabled = enable;
    return was;
}

std::string window_title(WindowHandle window) {
    WindowObject* w = lookup(window);
    return w ? w->title : std::string();
}

void set_window_title(WindowHandle window, const std::string& title) {
    if (WindowObject* w = lookup(window))
        w->title = title;
}

void set_application_title(const std::string& title) { app_title() = title; }
const std::string& application_title() { return app_title(); }

void set_decimal_separator(char s) { separator() = s; }
char decimal_separator() { return separator(); }

// Example: 1234.5 has exponent 3, so 11 decimals; "1234.50000000000" is stripped to "1234.5". 1E20
// takes the exponent branch: the mantissa 1 prints as "1E20".
std::string float_to_text(double v) {
    if (!std::isfinite(v))
        return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    if (v == 0)
        return "0";
    const double a = std::fabs(v);
    // The position of the leading digit: 0.05 gives -2 and 1234.5 gives 3.
    int exponent = static_cast<int>(std::floor(std::log10(a)));
    std::string s;
    // Fixed notation while the integer digits fit the 15 significant digits
    // and the value is not below 1E-5; otherwise mantissa and exponent.
    if (exponent < 15 && a >= 0.00001) {
        // Fifteen significant digits means 14 decimals past the leading digit; exponent -5 would
        // ask for 19 and is capped at 17.
        int decimals = 14 - exponent;
        if (decimals > 17)
            decimals = 17;
        if (decimals < 0)
            decimals = 0;
        s = strip_zeros(winport::format_fixed(v, decimals));
    } else {
        double m = v / std::pow(10.0, exponent);
        std::string ms = strip_zeros(winport::format_fixed(m, 14));
        // Example: 9.999999999999999E20 has a mantissa that rounds to "10", so the result is
        // written as "1E21".
        if (ms == "10" || ms == "-10") {  // rounding carried into a new digit
            ++exponent;
            ms = v < 0 ? "-1" : "1";
        }
        s = ms + "E" + std::to_string(exponent);
    }
    // The separator goes in last, so the formatting and zero stripping above always work on '.'.
    for (char& c : s)
        if (c == '.')
            c = separator();
    return s;
}

namespace {
std::optional<std::string>& chosen_language() {
    static std::optional<std::string> language;
    return language;
}
} // namespace

void set_ui_language(const std::string& language) { chosen_language() = language; }

// An empty optional means no language was chosen, so the environment decides.
std::string ui_language() { return chosen_language() ? *chosen_language() : winport::environment_language(); }

bool english_ui() {
    const std::string language = ui_language();
    // "en", "en_GB" and "en-US" count as English; "eng" or any text shorter than two characters
    // does not.
    return language.rfind("en", 0) == 0 && (language.size() == 2 || language[2] == '_' || language[2] == '-');
}

// Example: "1,5 " becomes "1.5" and reads as 1.5. On failure value is left untouched. Only
// trailing blanks are trimmed.
bool text_to_float(const std::string& text, double& value) {
    std::string t = text;
    // "," and "." alike, whatever the separator: a text that arrived whole
    // (pasted) reads as one typed through the key filters.
    for (char& c : t)
        if (c == separator() || c == ',')
            c = '.';
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.pop_back();
    auto v = winport::parse_number(t);
    if (!v)
        return false;
    value = *v;
    return true;
}

} // namespace kanforms
