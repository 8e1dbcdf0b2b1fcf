/*
 * Shows message boxes, file and colour choosers through the installed Driver, and keeps a
 * process-wide text clipboard. Toolkit strings are code page 1250. Each request converts them to
 * UTF-8 for the driver, and chosen names are converted back, throwing when a character has no code
 * page 1250 form. While a driver call runs, an OwnerOff disables the owner window if it is one,
 * then restores it from the value enable_window returned. The clipboard's code page 1250 and UTF-8
 * accessors share one static UTF-8 store.
 */
#include "kanforms/dialogs.h"

#include "internal.h"
#include "kanforms/driver.h"
#include "winport/cp1250.h"
#include "winport/paths.h"

#include <vector>

namespace kanforms {

namespace internal {

std::string to_utf8(const std::string& cp1250) { return winport::cp1250_to_utf8(cp1250); }

// The check is made on the wide form, so a character code page 1250 lacks raises DriverError
// (for_driver) or Error instead of being replaced.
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

// The `what` text names the request in the error, so a missing driver says which box or chooser
// could not be shown.
Driver& driver_for(const std::string& what) {
    Driver* d = installed_driver();
    if (!d)
        throw DriverError(what + " cannot be shown: there is no display and no driver");
    return *d;
}

// Disables a known owner window for the time of a box or chooser.
class OwnerOff {
public:
    // known_ is fixed here, so the destructor touches the window only if it was a window when
    // disabled.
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

// Checks that the driver's answer is one of the buttons the box offered; the trailing false covers
// a buttons value outside the listed cases.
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

// The owner is passed on only if it is a window, yet its title is always read. The driver is
// fetched before OwnerOff, so a missing driver throws without disabling the owner.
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
// Null means show_exception shows error.what() as it is.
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

// A save dialog also answers to TSaveDialog; both kinds answer to TOpenDialog and TCommonDialog.
bool FileDialog::inherits(std::string_view cls) const {
    if (save_ && cls == "TSaveDialog")
        return true;
    return internal::in_list(cls, {"TOpenDialog", "TCommonDialog"});
}

void FileDialog::visit_texts(const TextVisitor& visit) {
    visit("Title", title);
    visit("Filter", filter);
}

namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension (without the point) of the file type at index (from 1) of a
// filter "text|*.a|text|*.b;*.c": that of its first pattern "*.ext"; empty
// when it has none (such as "*.*" or "*").
std::string filter_extension(const std::string& filter, int index) {
    // Splits on every bar, keeping empty pieces: "Text|*.txt|All|*.*" gives four parts,
    // descriptions at even and patterns at odd positions.
    std::vector<std::string> parts;
    for (std::string::size_type start = 0;;) {
        const auto bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // Index 1 maps to part 1 and index 2 to part 3. For index 0 or below the product wraps, but
    // the index < 1 test returns empty first.
    const std::size_t at = static_cast<std::size_t>(index) * 2 - 1;
    if (index < 1 || at >= parts.size())
        return {};
    const std::string first = parts[at].substr(0, parts[at].find(';'));
    // Needs "*." plus at least one character, so "*." and "*" give no extension.
    if (first.size() < 3 || first.compare(0, 2, "*.") != 0)
        return {};
    const std::string ext = first.substr(2);
    // "*.*" leaves "*", which holds a wildcard and gives empty; "*.tar.gz" leaves "tar.gz", which
    // also gives empty.
    return ext.find_first_of("*?.") == std::string::npos ? ext : std::string();
}

// Counts pattern pairs: "Text|*.txt|All|*.*" has three bars, so (3 + 1) / 2 = 2. An empty filter
// gives 0.
int filter_count(const std::string& filter) {
    int bars = 0;
    for (char c : filter)
        bars += c == '|';
    return (bars + 1) / 2;
}

// Without a slash, rfind's npos plus one wraps to 0 and the whole path is kept.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The extension of a name (after its last point, none for a leading one).
std::string extension_of(const std::string& path) {
    const std::string base = base_name(path);
    const auto dot = base.rfind('.');
    // ".bashrc" has its only point at 0, so it has no extension.
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

} // namespace

// With filter "Text|*.txt|CSV|*.csv", "report.CSV" stays as typed and sets chosen_type to 2 (case
// is ignored). "report" with type 1 becomes "report.txt". A type without an extension falls back
// to default_ext, with any leading point dropped.
std::string FileDialog::typed_file_name(const std::string& typed, int& chosen_type) const {
    const std::string ext = extension_of(typed);
    if (!ext.empty()) {
        // An extension typed that names one of the types makes it the type:
        // the file and its type never disagree.
        for (int i = 1, n = filter_count(filter); i <= n; ++i)
            if (!filter_extension(filter, i).empty() && lower_ascii(filter_extension(filter, i)) == lower_ascii(ext)) {
                chosen_type = i;
                break;
            }
        return typed;
    }
    std::string add = filter_extension(filter, chosen_type);
    if (add.empty())
        add = default_ext;
    if (!add.empty() && add[0] == '.')
        add.erase(0, 1);
    return add.empty() ? typed : typed + "." + add;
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
    // An out-of-range filter_index is sent as 1.
    request.filter_index = filter_index >= 1 && filter_index <= filter_count(filter) ? filter_index : 1;
    request.options = options;
    // The chooser gets the name as the person typed it; the type's extension
    // is added here, and the name with it is the one that must not replace a
    // file unasked. "No" opens the chooser again on what was typed.
    request.options.overwrite_prompt = false;
    // Repeats only when the replace question is not answered Yes. The driver is looked up again on
    // each pass.
    for (;;) {
        Driver& d = driver_for(std::string(save_ ? "save" : "open") + " dialog " + name());
        std::optional<FileChoice> chosen;
        {
            OwnerOff off(owner);
            chosen = d.choose_file(request);
        }
        // Cancelling, or an empty path, leaves file_name and filter_index unchanged.
        if (!chosen || chosen->path.empty())
            return false;
        // The driver's index is used only if it is in range; otherwise the type that was requested
        // is kept.
        int type = chosen->filter_index >= 1 && chosen->filter_index <= filter_count(filter) ? chosen->filter_index
                                                                                               : request.filter_index;
        // Throws Error, not DriverError, if the chosen path holds a character code page 1250
        // lacks.
        std::string name_cp = internal::from_utf8(chosen->path, false);
        if (save_)
            name_cp = typed_file_name(name_cp, type);
        // The existence test uses the name with the added extension, converted back to UTF-8 for
        // the file system.
        if (save_ && options.overwrite_prompt && winport::file_exists(internal::to_utf8(name_cp))) {
            const std::string base = base_name(name_cp);
            const bool en = english_ui();
            // The toolkit's texts are code page 1250, as the name is.
            const std::string question =
                base + internal::from_utf8(en ? " already exists.\nDo you want to replace it?"
                                              : " już istnieje.\nCzy chcesz go zamienić?",
                                           false);
            const std::string caption = !title.empty() ? title : (en ? "Save As" : "Zapisz jako");
            // Any answer but Yes reopens the chooser on the chooser's own path, split into folder
            // and name, not on the extended name. For "/a.txt" the slash at 0 keeps "/" as the
            // folder.
            if (message_box(owner, question, caption, MsgButtons::yes_no, MsgIcon::warning, 2) != mrYes) {
                const auto slash = chosen->path.rfind('/');
                if (slash != std::string::npos)
                    request.initial_dir = chosen->path.substr(0, slash == 0 ? 1 : slash);
                request.file_name = chosen->path.substr(slash == std::string::npos ? 0 : slash + 1);
                request.filter_index = type;
                continue;
            }
        }
        // Only a kept choice is written back, with the type that typed_file_name may have changed.
        file_name = name_cp;
        filter_index = type;
        return true;
    }
}

ColorDialog::ColorDialog(Form* owner, std::string name) : Component(owner, std::move(name)) {}
bool ColorDialog::inherits(std::string_view cls) const { return internal::in_list(cls, {"TColorDialog", "TCommonDialog"}); }

// color changes only when the driver returns a colour; a cancel leaves it as it was.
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
// has is kept apart from utf8, so setting an empty text still counts as holding text.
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

// Returns empty when nothing has been set.
std::string text() {
    if (!store().has)
        return {};
    // Characters that code page 1250 cannot hold come back as "?", as a
    // Windows program's ANSI clipboard text does.
    return winport::utf8_to_cp1250(store().utf8);
}

bool has_text() { return store().has; }

// After clear, has_text is false and both readers return empty.
void clear() {
    store().has = false;
    store().utf8.clear();
}

void set_utf8(const std::string& text) {
    store().has = true;
    store().utf8 = text;
}

// Gives the stored UTF-8 unchanged, with no code page conversion.
std::string utf8() { return store().has ? store().utf8 : std::string(); }

} // namespace clipboard

} // namespace kanforms
