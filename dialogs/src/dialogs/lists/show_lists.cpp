// show_lists: the named lists of a drawing. The dialog only checks the
// names and hands the chosen name (or names) back with the action; the
// caller changes the drawing and opens the dialog again.
#include "dialogs/lists/name_list_form.h"
#include "form_text.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kandlg/layer_names.h>
#include <kanforms/controls.h>
#include <kanforms/dialogs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kandlg {

namespace {

constexpr int result_choose = 1;
constexpr int result_rename = 4;
constexpr int result_add = 6;
constexpr int result_delete = 7;

// The entry that stands for no list: every measurement.
constexpr const char* kNoList = "*";

struct NameBuffer {
    char* text;
    int size;

    void put(const std::string& value) const
    {
        std::size_t n = std::min(value.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(text, value.data(), n);
        text[n] = '\0';
    }
};

// Names as the user compares them: letter case does not count, Polish
// letters included.
bool same_name(const std::string& a, const std::string& b)
{
    return kan_layers::layer_names_equal(std::string_view(a), std::string_view(b));
}

// The current name is looked for when the form is made with A to Z folded
// only.
bool same_name_ascii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

class Tf_lists : public NameListForm {
public:
    Tf_lists(kanforms::WindowHandle owner, char** names, NameBuffer current, NameBuffer second);

private:
    bool has_table() const { return has_table_; }
    bool no_list_selected() const { return l_lst.item_index() == 0; }
    // The selected entry's text, or nothing (after the message) when no
    // list name is selected.
    bool selected_entry(std::string& out);
    // The table's spelling of a name, or nothing.
    const std::string* table_name(const std::string& name) const;
    // The same for the selected entry, or nothing after the message.
    const std::string* selected_table_name(const std::string& entry);
    // Whether a typed name may name a list and fits the buffers it goes
    // into; the user is told why not.
    bool typed_name_acceptable(const std::string& typed, int room);
    // The selected list, shown in the name field, handed back with the
    // result that ends the form.
    void end_with_selected(int result);
    void say(const char* utf8_text);

    void b_dodClick();
    void b_wybClick();
    void b_edClick();
    void b_usClick();
    void l_lstClick();
    void FormDestroy();

    std::vector<std::string> names_;
    bool has_table_ = false;
    NameBuffer current_;
    NameBuffer second_;
};

Tf_lists::Tf_lists(kanforms::WindowHandle owner, char** names, NameBuffer current, NameBuffer second)
    : NameListForm("Tf_lists", "f_lists", owner), current_(current), second_(second)
{
    mask_fpu_exceptions();
    set_caption(design_text(N_("Kantemor -  Listy obiektów")));
    lay_out_names({277, 223, 160, 145, 178});
    b_dod.on_click = [this] { b_dodClick(); };
    b_wyb.on_click = [this] { b_wybClick(); };
    b_ed.on_click = [this] { b_edClick(); };
    b_us.on_click = [this] { b_usClick(); };
    l_lst.on_click = [this] { l_lstClick(); };
    on_destroy = [this] { FormDestroy(); };

    // Design texts are translated before the list names go in, so that a
    // list is shown as the drawing spells it.
    translate_form(*this);

    l_lst.items().add(kNoList);
    if (names) {
        has_table_ = true;
        for (char** n = names; *n; ++n)
            names_.emplace_back(*n);
        for (const std::string& n : names_)
            l_lst.items().add(n);
        const std::string wanted(current_.text, strnlen(current_.text, current_.size));
        int at = 0;
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (same_name_ascii(names_[i], wanted)) {
                at = static_cast<int>(i) + 1;
                break;
            }
        l_lst.set_item_index(at);
    }
    restore_layout(*this);
}

void Tf_lists::say(const char* utf8_text)
{
    library_message(handle(), tr(utf8_text), kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
}

const std::string* Tf_lists::table_name(const std::string& name) const
{
    for (const std::string& n : names_)
        if (same_name(n, name))
            return &n;
    return nullptr;
}

bool Tf_lists::selected_entry(std::string& out)
{
    if (!has_table()) {
        say(N_("Nie istnieje żadna lista."));
        return false;
    }
    const int k = l_lst.item_index();
    if (k < 1 || k >= static_cast<int>(l_lst.items().count())) {
        say(N_("Nie wskazano listy."));
        return false;
    }
    out = l_lst.items()[k];
    return true;
}

const std::string* Tf_lists::selected_table_name(const std::string& entry)
{
    const std::string* name = table_name(entry);
    if (!name)
        say(N_("Nie wskazano listy."));
    return name;
}

bool Tf_lists::typed_name_acceptable(const std::string& typed, int room)
{
    if (typed.empty()) {
        say(N_("Nie podano nazwy listy."));
        return false;
    }
    if (typed == kNoList) {
        say(N_("Podana nazwa listy jest niepoprawna."));
        return false;
    }
    // A name the buffer would cut is not what the user typed: refused here,
    // so that the buffer's own rule never has to cut one.
    if (typed.size() > static_cast<std::size_t>(room - 1)) {
        std::string text = tr(N_("Nazwa listy może mieć najwyżej %d znaków."));
        const std::size_t at = text.find("%d");
        if (at != std::string::npos)
            text.replace(at, 2, std::to_string(room - 1));
        library_message(handle(), text, kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
        return false;
    }
    return true;
}

void Tf_lists::end_with_selected(int result)
{
    std::string entry;
    if (!selected_entry(entry))
        return;
    t_new.set_text(entry);
    const std::string* name = selected_table_name(entry);
    if (!name)
        return;
    current_.put(*name);
    set_modal_result(result);
}

void Tf_lists::l_lstClick()
{
    const bool list = l_lst.item_index() > 0;
    if (list)
        t_new.set_text(l_lst.items()[l_lst.item_index()]);
    else
        t_new.set_text("");
    b_us.set_enabled(list);
    b_ed.set_enabled(list);
}

void Tf_lists::b_wybClick()
{
    if (no_list_selected()) {
        current_.put("");
        set_modal_result(result_choose);
        return;
    }
    end_with_selected(result_choose);
}

void Tf_lists::b_dodClick()
{
    const std::string typed = t_new.text();
    if (!typed_name_acceptable(typed, current_.size))
        return;
    // A name the drawing has already is no new list; nothing to say.
    if (table_name(typed))
        return;
    current_.put(typed);
    set_modal_result(result_add);
}

void Tf_lists::b_edClick()
{
    if (no_list_selected())
        return;
    std::string entry;
    if (!selected_entry(entry))
        return;
    const std::string typed = t_new.text();
    // A list may not lose its name, nor take the name of "no list".
    if (!typed_name_acceptable(typed, second_.size))
        return;
    if (table_name(typed)) {
        say(N_("Lista o podanej nazwie już istnieje."));
        return;
    }
    const std::string* name = selected_table_name(entry);
    if (!name)
        return;
    current_.put(*name);
    second_.put(typed);
    set_modal_result(result_rename);
}

void Tf_lists::b_usClick()
{
    if (no_list_selected()) {
        say(N_("Nie można usunąć tej warstwy."));
        return;
    }
    end_with_selected(result_delete);
}

void Tf_lists::FormDestroy()
{
    save_layout(*this);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int show_lists(kan_window owner, char** list_names, char* current, int current_size,
                             char* second, int second_size)
{
    return trap(after_error::show_lists, [&] {
        // Without both buffers no choice could be handed back.
        if (!current || current_size < 1 || !second || second_size < 1)
            return after_error::show_lists;
        DialogFrame frame;
        frame.mask_fpu = true;
        frame.owner_off = true;
        frame.translate = false;  // the form translates itself before it is filled
        NameBuffer cur{current, current_size};
        NameBuffer sec{second, second_size};
        return run_form<Tf_lists>(owner, frame, list_names, cur, sec);
    });
}
