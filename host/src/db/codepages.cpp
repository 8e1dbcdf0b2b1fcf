#include "codepages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace kanhost {

struct CodePage::Converter {
    iconv_t cd = (iconv_t)-1;
    std::mutex lock;  // one conversion at a time through the one state
    explicit Converter(const std::string& charset) : cd(iconv_open("WCHAR_T", charset.c_str())) {}
    ~Converter() {
        if (cd != (iconv_t)-1) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

namespace {

std::string upper(std::string_view s) {
    std::string u(s);
    std::transform(u.begin(), u.end(), u.begin(), [](char c) { return (char)std::toupper((unsigned char)c); });
    return u;
}

bool digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// The charset iconv knows for a $DWGCODEPAGE name; "" for none.
std::string charset_of(const std::string& name) {
    auto after = [&](std::string_view prefix) -> std::string_view {
        return name.compare(0, prefix.size(), prefix) == 0 ? std::string_view(name).substr(prefix.size())
                                                            : std::string_view();
    };
    if (std::string_view n = after("ANSI_"); digits(n)) return n == "1361" ? "JOHAB" : "CP" + std::string(n);
    if (std::string_view n = after("DOS"); digits(n)) return "CP" + std::string(n);
    for (std::string_view prefix : {"ISO8859-", "ISO8859_", "ISO_8859-", "ISO_8859_", "ISO-8859-", "8859-"})
        if (std::string_view n = after(prefix); digits(n)) return "ISO-8859-" + std::string(n);
    // the DOS double-byte pages are the Windows ones' subsets: read as those,
    // so that what a later writer added to them reads too
    static const std::pair<const char*, const char*> named[] = {
        {"ASCII", "ASCII"}, {"MACINTOSH", "MACINTOSH"}, {"BIG5", "BIG5"},
        {"GB2312", "CP936"}, {"KSC5601", "CP949"},      {"JOHAB", "JOHAB"}};
    for (const auto& p : named)
        if (name == p.first) return p.second;
    return "";
}

// One byte through a converter of a single-byte code page: its character,
// CodePage's kNone for none; false when it begins a longer sequence.
bool one_byte(iconv_t cd, unsigned char b, wchar_t& out, wchar_t none) {
    char in[1] = {(char)b};
    wchar_t res[2] = {0, 0};
    char* ip = in;
    char* op = reinterpret_cast<char*>(res);
    std::size_t il = 1, ol = sizeof res;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r == (std::size_t)-1 && errno == EINVAL) return false;
    // (Vietnamese 1258 holds a letter back for a tone mark that may follow)
    iconv(cd, nullptr, nullptr, &op, &ol);
    out = r != (std::size_t)-1 && ol == sizeof res - sizeof(wchar_t) ? res[0] : none;
    return true;
}

} // namespace

CodePage CodePage::named(std::string_view dwgCodePage) {
    std::string name = upper(dwgCodePage);
    while (!name.empty() && std::isspace((unsigned char)name.back())) name.pop_back();
    std::string charset = charset_of(name);
    iconv_t cd = charset.empty() ? (iconv_t)-1 : iconv_open("WCHAR_T", charset.c_str());
    if (cd == (iconv_t)-1) {
        name = "ANSI_1250", charset = "CP1250";
        cd = iconv_open("WCHAR_T", charset.c_str());
    }
    CodePage p{Blank{}};
    p.name_ = name;
    p.charset_ = charset;
    auto table = std::make_shared<std::array<wchar_t, 256>>();
    bool single = cd != (iconv_t)-1;
    // Below 128 every code page is read as ASCII, as group codes, types and
    // the texts of plain ASCII are (even 864's "%", which iconv turns Arabic).
    for (int b = 0; b < 128; ++b) (*table)[(std::size_t)b] = (wchar_t)b;
    for (int b = 128; b < 256 && single; ++b) single = one_byte(cd, (unsigned char)b, (*table)[(std::size_t)b], kNone);
    if (!single)
        for (int b = 0; b < 128; ++b) {
            wchar_t w = 0;
            if (one_byte(cd, (unsigned char)b, w, kNone) && w != (wchar_t)b && w != kNone)
                p.oddFrom_ += w, p.oddTo_ += (wchar_t)b;
        }
    if (cd != (iconv_t)-1) iconv_close(cd);
    if (single) p.table_ = std::move(table);
    else p.multi_ = std::make_shared<Converter>(charset);
    return p;
}

bool CodePage::decode(std::string_view bytes, std::wstring& out) const {
    out.clear();
    out.reserve(bytes.size());
    bool valid = true;
    if (table_) {
        for (char c : bytes) {
            wchar_t w = (*table_)[(unsigned char)c];
            if (w == kNone) valid = false, w = (wchar_t)(unsigned char)c;
            out.push_back(w);
        }
        return valid;
    }
    if (!multi_ || multi_->cd == (iconv_t)-1) {
        for (char c : bytes) out.push_back((wchar_t)(unsigned char)c);
        return false;
    }
    std::lock_guard<std::mutex> hold(multi_->lock);
    iconv(multi_->cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<wchar_t> buf(bytes.size() + 1);
    char* ip = const_cast<char*>(bytes.data());
    std::size_t il = bytes.size();
    while (il > 0) {
        char* op = reinterpret_cast<char*>(buf.data());
        std::size_t ol = buf.size() * sizeof(wchar_t);
        std::size_t r = iconv(multi_->cd, &ip, &il, &op, &ol);
        out.append(buf.data(), (std::size_t)(reinterpret_cast<wchar_t*>(op) - buf.data()));
        if (r != (std::size_t)-1 || errno == E2BIG) continue;
        // a byte that begins no character, or a sequence cut off at the end
        valid = false;
        out.push_back((wchar_t)(unsigned char)*ip);
        ++ip, --il;
        iconv(multi_->cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (!oddFrom_.empty())
        for (wchar_t& w : out)
            if (std::size_t k = oddFrom_.find(w); k != std::wstring::npos) w = oddTo_[k];
    return valid;
}

bool valid_utf8(std::string_view v) {
    for (std::size_t i = 0; i < v.size();) {
        unsigned char b = (unsigned char)v[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence_length(v, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

} // namespace kanhost
