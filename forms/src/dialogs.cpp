#include "kanforms/dialogs.h"

#include "internal.h"
#include "kanforms/driver.h"
#include "winport/cp1250.h"

namespace kanforms {

namespace internal {

std::string to_utf8(const std::string& cp1250) { return winport::cp1250_to_utf8(cp1250); }

std::string from_utf8(const std::string& utf8, bool for_driver) {
    std::wstring wide = winport::utf8_to_wide(utf8);
    if (!winport::fits_cp1250(wide)) {
        std::string message = "the text \"" + utf8 + "\" cannot be written in code page 1250";
        if (for_driver)
            throw DriverError(message);
        throw Error(message);
    }
    return winport::wide_to_cp1250(wide);
}

} // namespace internal

namespace {

Driver& driver_for(const std::string& what) {
    Driver* d = installed_driver();
    if (!d)
        throw DriverError(what + " cannot be shown: there is no display and no driver");
    return *d;
}

// Disables a known owner window for the time of a box or chooser.
class OwnerOff {
public:
    explicit OwnerOff(WindowHandle owner) : owner_(owner), known_(is_window(owner)) {
        if (known_)
            was_ = enable_window(owner_, false);
    }
    ~OwnerOff() {
        if (known_)
            enable_window(owner_, was_);
    }

private:
    WindowHandle owner_;
    bool known_;
    bool was_ = false;
};

} // namespace

bool answer_fits(MsgButtons buttons, int answer) {
    switch (buttons) {
    case MsgButtons::ok: return answer == mrOk;
    case MsgButtons::ok_cancel: return answer == mrOk || answer == mrCancel;
    case MsgButtons::yes_no: return answer == mrYes || answer == mrNo;
    case MsgButtons::yes_no_cancel: return answer == mrYes || answer == mrNo || answer == mrCancel;
    case MsgButtons::retry_cancel: return answer == mrRetry || answer == mrCancel;
    case MsgButtons::abort_retry_ignore: return answer == mrAbort || answer == mrRetry || answer == mrIgnore;
    }
    return false;
}

int message_box(WindowHandle owner, const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon,
                int default_button) {
    MessageRequest request;
    request.owner = is_window(owner) ? owner : nullptr;
    request.owner_title = internal::to_utf8(window_title(owner));
    request.text = internal::to_utf8(text);
    request.caption = internal::to_utf8(caption);
    request.buttons = buttons;
    request.icon = icon;
    request.default_button = default_button;
    Driver& d = driver_for("message box \"" + request.text + "\"");
    OwnerOff off(owner);
    int answer = d.message_box(request);
    if (!answer_fits(buttons, answer))
        throw DriverError("answer " + std::to_string(answer) + " does not fit message box \"" + request.text + "\"");
    return answer;
}

void show_message(const std::string& text, WindowHandle owner) {
    message_box(owner, text, application_title(), MsgButtons::ok, MsgIcon::none);
}

namespace {
ErrorDescriber g_describer = nullptr;
}

void set_error_describer(ErrorDescriber describer) { g_describer = describer; }
ErrorDescriber error_describer() { return g_describer; }

void show_exception(const std::exception& error, WindowHandle owner) {
    message_box(owner, g_describer ? g_describer(error) : std::string(error.what()), application_title(),
                MsgButtons::ok, MsgIcon::error);
}

// ---- choosers -------------------------------------------------------------

FileDialog::FileDialog(Form* owner, std::string name, bool save) : Component(owner, std::move(name)), save_(save) {}

bool FileDialog::inherits(std::string_view cls) const {
    if (save_ && cls == "TSaveDialog")
        return true;
    return internal::in_list(cls, {"TOpenDialog", "TCommonDialog"});
}

void FileDialog::visit_texts(const TextVisitor& visit) {
    visit("Title", title);
    visit("Filter", filter);
}

bool FileDialog::execute(WindowHandle owner) {
    FileRequest request;
    request.save = save_;
    request.owner = is_window(owner) ? owner : nullptr;
    request.title = internal::to_utf8(title);
    request.filter = internal::to_utf8(filter);
    request.initial_dir = internal::to_utf8(initial_dir);
    request.file_name = internal::to_utf8(file_name);
    request.default_ext = internal::to_utf8(default_ext);
    request.options = options;
    Driver& d = driver_for(std::string(save_ ? "save" : "open") + " dialog " + name());
    OwnerOff off(owner);
    std::optional<std::string> chosen = d.choose_file(request);
    if (!chosen)
        return false;
    std::string name_cp = internal::from_utf8(*chosen, false);
    if (save_ && !default_ext.empty() && name_cp.find('.', name_cp.rfind('/') + 1) == std::string::npos)
        name_cp += "." + default_ext;
    file_name = name_cp;
    return true;
}

ColorDialog::ColorDialog(Form* owner, std::string name) : Component(owner, std::move(name)) {}
bool ColorDialog::inherits(std::string_view cls) const { return internal::in_list(cls, {"TColorDialog", "TCommonDialog"}); }

bool ColorDialog::execute(WindowHandle owner) {
    ColorRequest request;
    request.owner = is_window(owner) ? owner : nullptr;
    request.initial = color;
    Driver& d = driver_for("colour dialog " + name());
    OwnerOff off(owner);
    std::optional<Color> chosen = d.choose_color(request);
    if (!chosen)
        return false;
    color = *chosen;
    return true;
}

// ---- clipboard ------------------------------------------------------------

namespace {
struct ClipboardStore {
    bool has = false;
    std::string utf8;
};
ClipboardStore& store() {
    static ClipboardStore s;
    return s;
}
} // namespace

namespace clipboard {

void set_text(const std::string& text_cp1250) { set_utf8(internal::to_utf8(text_cp1250)); }

std::string text() {
    if (!store().has)
        return {};
    // Characters that code page 1250 cannot hold come back as "?", as a
    // Windows program's ANSI clipboard text does.
    return winport::utf8_to_cp1250(store().utf8);
}

bool has_text() { return store().has; }

void clear() {
    store().has = false;
    store().utf8.clear();
}

void set_utf8(const std::string& text) {
    store().has = true;
    store().utf8 = text;
}

std::string utf8() { return store().has ? store().utf8 : std::string(); }

} // namespace clipboard

} // namespace kanforms
