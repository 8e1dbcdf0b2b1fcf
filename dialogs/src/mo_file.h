// Reader of compiled message catalogues (GNU .mo files, as msgfmt writes
// them). The library reads them itself rather than through the C library's
// gettext, whose lookup depends on the process locale that the host owns.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace kandlg {

class MoFile {
public:
    // Parses the bytes of a .mo file. A damaged file is refused whole: false,
    // with the reason in *error; nothing of it is used.
    bool parse(std::string_view bytes, std::string* error);
    bool load(const std::string& path, std::string* error);

    // The translation of a message id, or none. The catalogue header (the
    // entry of the empty id) is never handed out as a translation.
    const std::string* find(std::string_view id) const;
    // Charset of the texts as the header names it ("UTF-8" when none).
    const std::string& charset() const { return charset_; }
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, std::string> entries_;
    std::string charset_ = "UTF-8";
};

} // namespace kandlg
