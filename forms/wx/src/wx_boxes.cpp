// Message boxes and the file and colour choosers as the toolkit's dialogs.
#include "wx_view.h"

#include <wx/colordlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <vector>

namespace kanforms {

namespace {

// One row per button set: the wx buttons it is shown with, the labels that
// replace the stock ones and the answer behind each wx button. Sets that wx
// has no buttons for borrow OK/Cancel or Yes/No/Cancel with other labels.
struct ButtonSet {
    MsgButtons buttons;
    long style;
    int ok_label, cancel_label, yes_label, no_label;
    int on_ok, on_cancel, on_yes, on_no;
    // The style flag that makes the first, second and third button the
    // default one.
    long defaults[3];
};

const ButtonSet kButtonSets[] = {
    {MsgButtons::ok, wxOK, 0, 0, 0, 0, mrOk, 0, 0, 0, {wxOK_DEFAULT, wxOK_DEFAULT, wxOK_DEFAULT}},
    {MsgButtons::ok_cancel, wxOK | wxCANCEL, 0, 0, 0, 0, mrOk, mrCancel, 0, 0,
     {wxOK_DEFAULT, wxCANCEL_DEFAULT, wxOK_DEFAULT}},
    {MsgButtons::yes_no, wxYES_NO, 0, 0, 0, 0, 0, 0, mrYes, mrNo, {wxYES_DEFAULT, wxNO_DEFAULT, wxYES_DEFAULT}},
    {MsgButtons::yes_no_cancel, wxYES_NO | wxCANCEL, 0, 0, 0, 0, 0, mrCancel, mrYes, mrNo,
     {wxYES_DEFAULT, wxNO_DEFAULT, wxCANCEL_DEFAULT}},
    {MsgButtons::retry_cancel, wxOK | wxCANCEL, wxID_RETRY, 0, 0, 0, mrRetry, mrCancel, 0, 0,
     {wxOK_DEFAULT, wxCANCEL_DEFAULT, wxOK_DEFAULT}},
    {MsgButtons::abort_retry_ignore, wxYES_NO | wxCANCEL, 0, wxID_IGNORE, wxID_ABORT, wxID_RETRY, 0, mrIgnore, mrAbort,
     mrRetry, {wxYES_DEFAULT, wxNO_DEFAULT, wxCANCEL_DEFAULT}},
};

const ButtonSet& button_set(MsgButtons buttons)
{
    for (const auto& set : kButtonSets)
        if (set.buttons == buttons)
            return set;
    return kButtonSets[0];
}

long icon_style(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::error: return wxICON_ERROR;
    case MsgIcon::warning: return wxICON_WARNING;
    case MsgIcon::question: return wxICON_QUESTION;
    case MsgIcon::information: return wxICON_INFORMATION;
    case MsgIcon::none: break;
    }
    return wxICON_NONE;
}

std::vector<std::string> split_bars(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        auto bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return parts;
        start = bar + 1;
    }
}

// GTK's "*.*" matches only names with a dot; the class library's means all.
std::string patterns(const std::string& list)
{
    std::string out;
    std::string::size_type start = 0;
    while (start <= list.size()) {
        auto semi = list.find(';', start);
        std::string one = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (one == "*.*")
            one = "*";
        if (!one.empty())
            out += (out.empty() ? "" : ";") + one;
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return out.empty() ? "*" : out;
}

Color from_wx(const wxColour& c) { return rgb(c.Red(), c.Green(), c.Blue()); }

// A button's caption in the session's language (english_ui) for the stock
// id whose role it has.
wxString button_word(int id)
{
    struct Word {
        int id;
        const char* polish;
        const char* english;
    };
    static const Word words[] = {
        {wxID_OK, "OK", "OK"},          {wxID_CANCEL, "Anuluj", "Cancel"}, {wxID_YES, "&Tak", "&Yes"},
        {wxID_NO, "&Nie", "&No"},       {wxID_RETRY, "&Ponów", "&Retry"},  {wxID_ABORT, "&Przerwij", "&Abort"},
        {wxID_IGNORE, "&Ignoruj", "&Ignore"},
    };
    for (const Word& w : words)
        if (w.id == id)
            return wxString::FromUTF8(english_ui() ? w.english : w.polish);
    return wxString();
}

} // namespace

WxMessageLayout wx_message_layout(MsgButtons buttons, int default_button)
{
    const ButtonSet& set = button_set(buttons);
    WxMessageLayout layout;
    const int index = default_button >= 1 && default_button <= 3 ? default_button - 1 : 0;
    layout.style = set.style | set.defaults[index];
    layout.ok_label = set.ok_label;
    layout.cancel_label = set.cancel_label;
    layout.yes_label = set.yes_label;
    layout.no_label = set.no_label;
    layout.on_ok = set.on_ok;
    layout.on_cancel = set.on_cancel;
    layout.on_yes = set.on_yes;
    layout.on_no = set.on_no;
    return layout;
}

int wx_message_answer(const WxMessageLayout& layout, int wx_id)
{
    int answer = 0;
    switch (wx_id) {
    case wxID_OK: answer = layout.on_ok; break;
    case wxID_CANCEL: answer = layout.on_cancel; break;
    case wxID_YES: answer = layout.on_yes; break;
    case wxID_NO: answer = layout.on_no; break;
    default: break;
    }
    if (answer)
        return answer;
    // The window's close box: what Escape gives.
    for (int escape : {layout.on_cancel, layout.on_no, layout.on_ok})
        if (escape)
            return escape;
    return mrOk;
}

std::string wx_wildcard(const std::string& filter)
{
    if (filter.empty())
        return "*";
    const auto parts = split_bars(filter);
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        out += (out.empty() ? "" : "|") + parts[i] + "|" + patterns(parts[i + 1]);
    return out.empty() ? "*" : out;
}

int WxDriver::message_box(const MessageRequest& request)
{
    const WxMessageLayout layout = wx_message_layout(request.buttons, request.default_button);
    wxMessageDialog box(owner_window(), wx_text_utf8(request.text), wx_text_utf8(request.caption),
                        layout.style | icon_style(request.icon));
    // The buttons speak the session's language, not the desktop's.
    auto word = [](int label, int own) { return button_word(label ? label : own); };
    if (request.buttons == MsgButtons::yes_no || request.buttons == MsgButtons::yes_no_cancel ||
        request.buttons == MsgButtons::abort_retry_ignore)
        box.SetYesNoCancelLabels(word(layout.yes_label, wxID_YES), word(layout.no_label, wxID_NO),
                                 word(layout.cancel_label, wxID_CANCEL));
    else if (request.buttons == MsgButtons::ok)
        box.SetOKLabel(word(layout.ok_label, wxID_OK));
    else
        box.SetOKCancelLabels(word(layout.ok_label, wxID_OK), word(layout.cancel_label, wxID_CANCEL));
    MainWindowOff owner_off(current_dialog() ? nullptr : main_window_);
    person_waits();
    await_main_window();
    const int wx_id = message_hook ? message_hook(request, box) : box.ShowModal();
    return wx_message_answer(layout, wx_id);
}

std::optional<FileChoice> WxDriver::choose_file(const FileRequest& request)
{
    // No overwrite prompt of the chooser's own: it would look at the name
    // as typed, before the type's extension is added (FileDialog::execute
    // asks about the final name).
    long style = request.save ? wxFD_SAVE : wxFD_OPEN;
    if (!request.save && request.options.file_must_exist)
        style |= wxFD_FILE_MUST_EXIST;
    // The type first, then the name: a name given to the constructor takes
    // the first type's extension, which stays when another type is shown
    // ("keep.tvx" under the workbook type after a "No" to replacing keep.xls).
    wxFileDialog chooser(owner_window(), wx_text_utf8(request.title), wx_text_utf8(request.initial_dir),
                         wxEmptyString, wx_text_utf8(wx_wildcard(request.filter)), style);
    if (request.filter_index >= 1)
        chooser.SetFilterIndex(request.filter_index - 1);
    if (!request.file_name.empty())
        chooser.SetFilename(wx_text_utf8(request.file_name));
    MainWindowOff owner_off(current_dialog() ? nullptr : main_window_);
    person_waits();
    await_main_window();
    const int wx_id = file_hook ? file_hook(request, chooser) : chooser.ShowModal();
    if (wx_id != wxID_OK)
        return std::nullopt;
    const std::string path = utf8_of(chooser.GetPath());
    if (path.empty())
        return std::nullopt;
    return FileChoice(path, chooser.GetFilterIndex() + 1);
}

void WxDriver::person_waits()
{
    if (!before_person_waits)
        return;
    try {
        before_person_waits();
    } catch (...) {
        // The picture is the window's: a fault there keeps no box from a person.
    }
}

std::optional<Color> WxDriver::choose_color(const ColorRequest& request)
{
    wxColourData data;
    data.SetColour(wxColour(request.initial & 0xFF, (request.initial >> 8) & 0xFF, (request.initial >> 16) & 0xFF));
    wxColourDialog chooser(owner_window(), &data);
    MainWindowOff owner_off(current_dialog() ? nullptr : main_window_);
    person_waits();
    await_main_window();
    const int wx_id = color_hook ? color_hook(request, chooser) : chooser.ShowModal();
    if (wx_id != wxID_OK)
        return std::nullopt;
    return from_wx(chooser.GetColourData().GetColour());
}

} // namespace kanforms
