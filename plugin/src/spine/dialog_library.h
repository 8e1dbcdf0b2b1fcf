// The dialog library kandlg, bound export by export while the module loads,
// and the texts that cross to it: 8-bit code page 1250 on its side, wide
// text on ours. Every call into the library goes through the wrappers here,
// so the conversion is written once.
#pragma once

#include "kandlg/exports.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kanplug {

// One heap copy of a wide text, or nothing.
class owned_text {
public:
    owned_text() = default;
    explicit owned_text(std::wstring_view text) { assign(text); }
    void assign(std::wstring_view text);
    void reset();
    bool empty() const { return !has_; }
    const wchar_t* get() const { return has_ ? text_.c_str() : nullptr; }
    const std::wstring& str() const { return text_; }

private:
    std::wstring text_;
    bool has_ = false;
};
inline const wchar_t* owned_text_get(const owned_text& t) { return t.get(); }

// The 24 exports the plug-in uses, filled by name; an export the library
// lacks stays null and its wrapper does not call it.
struct dialog_exports {
    decltype(&::show_hello) show_hello = nullptr;
    decltype(&::set_ini) set_ini = nullptr;
    decltype(&::kandlg_on_exit) on_exit = nullptr;
    decltype(&::exp_wneki) exp_wneki = nullptr;
    decltype(&::lymgr) lymgr = nullptr;
    decltype(&::configure) configure = nullptr;
    decltype(&::translate) translate = nullptr;
    decltype(&::set_lang) set_lang = nullptr;
    decltype(&::del_obj_list) del_obj_list = nullptr;
    decltype(&::show_dim) show_dim = nullptr;
    decltype(&::clear_tab) clear_tab = nullptr;
    decltype(&::get_ntk_from_db) get_ntk_from_db = nullptr;
    decltype(&::ex_adv) ex_adv = nullptr;
    decltype(&::app_nfo) app_nfo = nullptr;
    decltype(&::del_obj) del_obj = nullptr;
    decltype(&::bmgr) bmgr = nullptr;
    decltype(&::get_linear) get_linear = nullptr;
    decltype(&::show_lists) show_lists = nullptr;
    decltype(&::ntk) ntk = nullptr;
    decltype(&::new_char_ptr) new_char_ptr = nullptr;
    decltype(&::obj_mgr2) obj_mgr2 = nullptr;
    decltype(&::new_obj) new_obj = nullptr;
    decltype(&::add_obj) add_obj = nullptr;
    decltype(&::new_char_b) new_char_b = nullptr;
};
const dialog_exports& dialog();

// The library beside the host: <host folder>/Kantemor/libkandlg.so.
std::string dialog_library_path();
// Loads the library from the path and takes the exports; false when it
// cannot be loaded. Nothing is shown here (this runs inside the host's
// loader): the module refuses its initialisation with
// report_unbound_library, and the host goes on with its drawings.
// The module's static binding object unbinds again at static destruction.
bool bind_dialog_library(const std::string& path);
bool bind_dialog_library();
// True when a library is bound (tests may bind another copy).
bool dialog_library_bound();
// Why the last binding failed: the system's text, which names the library.
std::string unbound_library_reason();
// Shows that reason in the message box "GetLastError"; 1.
int report_unbound_library();
void unbind_dialog_library();
// Names of the exports that the bound library lacks.
std::string missing_exports();

// The system's text of the last error in a message box "GetLastError"; 1.
int show_last_error();

// The plug-in's text allocator handed to the library.
char* alloc_text(int n);
void free_text(char* text);

// Boundary texts: wide -> code page 1250 (a character the code page cannot
// hold becomes "?") and back.
std::string to_boundary(std::wstring_view text);
std::wstring from_boundary(const char* text);
// Fills a fixed field of `size` bytes with at most size - 1 bytes of the
// converted text and its zero; never writes past the field.
void put_boundary_field(char* field, std::size_t size, std::wstring_view text);

// The translation of a Polish text in the current language of the library;
// carriage returns are left out. Empty when the library gives nothing.
owned_text translate_text(std::wstring_view text);
// translate_text's text, or the source when there is no translation.
std::wstring tr(std::wstring_view text);
// The text with each "%ls" replaced by the next of the values, in order (a
// translated message keeps its placeholders wherever the language puts
// them); placeholders beyond the values stay as they are.
std::wstring fill_text(std::wstring_view text, std::initializer_list<std::wstring_view> values);
// Marks a text that is translated where it is used, so that it is collected
// for the catalogue all the same.
constexpr const wchar_t* N_(const wchar_t* text) { return text; }

void set_language(std::wstring_view name);
void call_set_ini(const std::string& path_utf8);
int call_show_hello(kan_window owner, int ms);
void call_on_exit();

} // namespace kanplug
