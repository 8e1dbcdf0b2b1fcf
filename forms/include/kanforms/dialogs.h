// Message boxes, file and colour choosers, the clipboard and the standard
// error display. All are answered by the installed driver or view
// (driver.h); without one they raise DriverError.
#pragma once

#include "kanforms/component.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kanforms {

enum class MsgButtons { ok, ok_cancel, yes_no, yes_no_cancel, retry_cancel, abort_retry_ignore };
enum class MsgIcon { none, error, warning, question, information };

// Shows a message box over owner (disabled while the box is up) and returns
// the answer: mrOk, mrCancel, mrYes, mrNo, mrAbort, mrRetry or mrIgnore.
// default_button is 1 to 3 (the first button when 0).
int message_box(WindowHandle owner, const std::string& text, const std::string& caption,
                MsgButtons buttons = MsgButtons::ok, MsgIcon icon = MsgIcon::none,
                int default_button = 0);
inline int message_box(const Form* owner, const std::string& text, const std::string& caption,
                       MsgButtons buttons = MsgButtons::ok, MsgIcon icon = MsgIcon::none,
                       int default_button = 0) {
    return message_box(owner ? owner->handle() : nullptr, text, caption, buttons, icon, default_button);
}
inline int message_box(std::nullptr_t, const std::string& text, const std::string& caption,
                       MsgButtons buttons = MsgButtons::ok, MsgIcon icon = MsgIcon::none,
                       int default_button = 0) {
    return message_box(WindowHandle{}, text, caption, buttons, icon, default_button);
}
// A box with the application title as caption and one OK button.
void show_message(const std::string& text, WindowHandle owner = nullptr);
// The standard display of an error: the error's message (an empty text when
// it has none) with the application title, an error icon and one OK button.
void show_exception(const std::exception& error, WindowHandle owner = nullptr);
// What show_exception says for an error: what() unless a describer is set.
// A library that sets its own describer sets it back to null before it is
// unloaded.
using ErrorDescriber = std::string (*)(const std::exception& error);
void set_error_describer(ErrorDescriber describer);
ErrorDescriber error_describer();

struct FileDialogOptions {
    bool overwrite_prompt = false;
    bool hide_read_only = false;
    bool path_must_exist = false;
    bool file_must_exist = false;
    bool no_read_only_return = false;
    bool allow_multi_select = false;
};

// Open and save dialogs: components, executed by the program.
class FileDialog : public Component {
public:
    bool inherits(std::string_view cls) const override;
    void visit_texts(const TextVisitor& visit) override;
    std::string title;
    std::string filter;        // "Vivovuvev (*.tvx)|*.tvx|..."
    int filter_index = 1;      // in: the type shown first; out: the type chosen
    std::string default_ext;
    std::string initial_dir;
    std::string file_name;     // in: proposed; out: chosen
    FileDialogOptions options;
    bool is_save() const { return save_; }
    // Asks the driver; true with file_name and filter_index set when a file
    // was chosen. A save dialog's name gets the chosen type's extension
    // (default_ext when the type names none) unless one was typed; a typed
    // extension of one of the types makes that the type. With
    // overwrite_prompt an existing file (its final name) is replaced only
    // after the person says yes; no opens the chooser again. Error when the
    // chosen name cannot be written in code page 1250 (nothing is changed
    // then).
    bool execute(WindowHandle owner = nullptr);
    // The final name of a typed one and the type it stands for (chosen_type
    // in: the type chosen in the chooser).
    std::string typed_file_name(const std::string& typed, int& chosen_type) const;

protected:
    FileDialog(Form* owner, std::string name, bool save);

private:
    bool save_;
};

class OpenDialog : public FileDialog {
public:
    const char* class_name() const override { return "TOpenDialog"; }

protected:
    friend class Form;
    OpenDialog(Form* owner, std::string name) : FileDialog(owner, std::move(name), false) {}
};

class SaveDialog : public FileDialog {
public:
    const char* class_name() const override { return "TSaveDialog"; }

protected:
    friend class Form;
    SaveDialog(Form* owner, std::string name) : FileDialog(owner, std::move(name), true) {}
};

class ColorDialog : public Component {
public:
    const char* class_name() const override { return "TColorDialog"; }
    bool inherits(std::string_view cls) const override;
    Color color = clBlack;
    bool execute(WindowHandle owner = nullptr);

protected:
    friend class Form;
    ColorDialog(Form* owner, std::string name);
};

// The clipboard's text. The toolkit side speaks code page 1250; the text is
// kept as UTF-8, as it leaves the program (Clipboard::utf8 for drivers).
namespace clipboard {
void set_text(const std::string& text_cp1250);
std::string text();             // code page 1250; empty when none
bool has_text();
void clear();
void set_utf8(const std::string& text);
std::string utf8();
} // namespace clipboard

} // namespace kanforms
