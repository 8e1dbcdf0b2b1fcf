// DXF (ASCII) saving as R2007 (AC1021): texts in UTF-8, handles kept,
// records written as they are stored, so that groups the host does not
// understand go back unchanged.
#include "internal.h"

#include "winport/cp1250.h"
#include "winport/numbers.h"
#include "winport/paths.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>

namespace kanhost {

namespace {

// The line of every group code, made once by the compiler.
struct CodeLine {
    char text[7];
    std::uint8_t size;
};
constexpr std::array<CodeLine, kCodeCount> code_lines() {
    std::array<CodeLine, kCodeCount> t{};
    for (int c = kLowestCode; c <= kHighestCode; ++c) {
        char buf[8] = {};
        int p = 8;
        buf[--p] = '\n';
        for (int v = c < 0 ? -c : c; v || p == 7; v /= 10) buf[--p] = char('0' + v % 10);
        if (c < 0) buf[--p] = '-';
        while (8 - p < 4) buf[--p] = ' ';
        CodeLine& l = t[(std::size_t)(c - kLowestCode)];
        l.size = (std::uint8_t)(8 - p);
        for (int k = 0; k < 8 - p; ++k) l.text[k] = buf[p + k];
    }
    return t;
}
constexpr auto kCodeLines = code_lines();

class Writer {
public:
    // With a file the text goes out in pieces, so that a large drawing is
    // never held twice in memory.
    explicit Writer(AcDbDatabase& db, winport::FileReplacement* file = nullptr) : m_(db.impl()), file_(file) {
        out_.resize(kChunk + 4096);
    }

    std::string run() {
        header();
        classes();
        tables();
        blocks();
        entities();
        objects();
        for (const RawSection& s : m_.extraSections) raw_section(s);
        str(0, "EOF");
        flush(true);
        out_.resize(len_);
        return std::move(out_);
    }

private:
    // One buffer, written into in place and sent out when a piece is full.
    static constexpr std::size_t kChunk = 1u << 20;
    char* room(std::size_t n) {
        if (out_.size() - len_ < n) out_.resize(std::max(out_.size() * 2, len_ + n));
        return &out_[len_];
    }
    void put(const char* p, std::size_t n) {
        std::memcpy(room(n), p, n);
        len_ += n;
    }
    void put(std::string_view v) { put(v.data(), v.size()); }
    void put(char c) {
        if (len_ == out_.size()) room(1);
        out_[len_++] = c;
    }
    void flush(bool last = false) {
        if (!file_ || !(last || len_ >= kChunk)) return;
        if (!failed_ && !file_->write(out_.data(), len_)) {
            failed_ = true;
            error_ = file_->error();
        }
        len_ = 0;
    }
    // A group code's line, right-aligned in three places ("  8", "100").
    [[gnu::always_inline]] void code(int c) {
        const CodeLine& line = kCodeLines[(std::size_t)(c - kLowestCode)];
        std::memcpy(room(sizeof line.text), line.text, sizeof line.text);
        len_ += line.size;
    }
    // UTF-8 straight into the output, without a copy of the text.
    void utf8(const std::wstring& v) { len_ = (std::size_t)(put_utf8(v, room(4 * v.size())) - out_.data()); }
    void str(int c, std::string_view v) {
        code(c);
        put(v);
        // the reader takes one carriage return off a line's end (CR LF files):
        // a value kept verbatim that ends in one gets it back
        if (!v.empty() && v.back() == '\r') put('\r');
        put('\n');
    }
    void text(int c, const std::wstring& v) {
        code(c);
        if (needs_escape(v)) put(winport::wide_to_utf8(escaped(v)));
        else utf8(v);
        put('\n');
    }
    // DXF's caret notation: a line break inside a value would end the
    // group, so control characters go as ^ and a letter (^J), and a caret
    // itself always as "^ ". A caret written bare before anything else (the
    // power in a formula, "x^2") is left alone by this host's reader, but
    // other readers take "^2" for a control character: only "^ " reads as
    // the caret everywhere.
    static bool needs_escape(const std::wstring& v) {
        for (wchar_t ch : v)
            if (ch < 32 || ch == L'^') return true;
        return false;
    }
    static std::wstring escaped(const std::wstring& v) {
        std::wstring e;
        e.reserve(v.size() + 8);
        for (wchar_t ch : v) {
            if (ch < 32) {
                e += L'^';
                e += (wchar_t)(ch + 64);
            } else if (ch == L'^') {
                e += L"^ ";
            } else {
                e += ch;
            }
        }
        return e;
    }
    void integer(int c, std::int64_t v) {
        code(c);
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        *res.ptr = '\n';
        put(buf, (std::size_t)(res.ptr + 1 - buf));
    }
    void real(int c, double v) {
        code(c);
        // A drawing holds the same numbers again and again (0.0, a text
        // height): the lines of the numbers written last are kept.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        NumberLine& kept = numbers_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kNumberBits)];
        if (kept.size == 0 || kept.bits != bits) {
            char* end = winport::format_general(v, kept.text);
            // the shortest form that reads back as the same number, as a real
            if (std::find_if(kept.text, end, [](char ch) { return ch == '.' || ch == 'e' || ch == 'n'; }) == end)
                *end++ = '.', *end++ = '0';
            *end++ = '\n';
            kept.bits = bits;
            kept.size = (std::uint8_t)(end - kept.text);
        }
        std::memcpy(room(sizeof kept.text), kept.text, sizeof kept.text);
        len_ += kept.size;
    }
    void handle(int c, Handle h) {
        code(c);
        char buf[17];
        int n = 16;
        do {
            buf[--n] = "0123456789ABCDEF"[h & 15];
            h >>= 4;
        } while (h);
        buf[16] = '\n';
        put(buf + n, (std::size_t)(17 - n));
    }

    void tag(const Tag& t) {
        switch (t.kind()) {
        case ValueKind::text:
        case ValueKind::none: text(t.code, t.s); break;
        case ValueKind::handle:
        case ValueKind::ename:
            // a name where a reference belongs goes back as it came
            if (!t.s.empty()) text(t.code, t.s);
            else handle(t.code, t.h);
            break;
        case ValueKind::int16:
        case ValueKind::int32:
        case ValueKind::int64:
        case ValueKind::boolean: integer(t.code, t.i); break;
        case ValueKind::real: real(t.code, t.r[0]); break;
        case ValueKind::point:
            real(t.code, t.r[0]);
            real(t.code + 10, t.r[1]);
            if (t.dims == 3) real(t.code + 20, t.r[2]);
            break;
        case ValueKind::binary: {
            static const char hex[] = "0123456789ABCDEF";
            code(t.code);
            for (unsigned char b : t.bin) {
                put(hex[b >> 4]);
                put(hex[b & 15]);
            }
            put('\n');
            break;
        }
        }
    }

    bool live(std::int64_t slot) const {
        const ObjectRec* r = m_.rec(slot);
        return r && !r->erased;
    }

    // A dictionary entry naming an erased or missing object is left out; one
    // that names none (0) came so from the file and goes back as it was.
    bool dead_reference(const Tag& t) const {
        if ((t.code != 350 && t.code != 360) || t.h == 0) return false;
        std::int64_t s = m_.slotOfHandle(t.h);
        return s < 0 || m_.rec(s)->erased;
    }

    // A packed text goes out as stored, unless it holds what must be escaped.
    void packed_text(const PackedGroup& g) {
        if (g.form == PackedForm::wide) return text(g.code, kanhost::packed_text(g));
        utf8_text(g.code, g.bytes);
    }
    void utf8_text(short c, std::string_view b) {
        bool plain = true;
        for (std::size_t i = plain_run(b); plain && i < b.size(); ++i)
            if ((unsigned char)b[i] < 32 || b[i] == '^') plain = false;
        if (!plain) return text(c, winport::utf8_to_wide(b));
        code(c);
        if (b.size() >= kChunk && file_) {
            // A text of many megabytes goes out from where it is kept,
            // without a copy in the buffer.
            flush(true);
            if (!failed_ && !file_->write(b.data(), b.size())) {
                failed_ = true;
                error_ = file_->error();
            }
        } else {
            put(b);
        }
        put('\n');
    }
    // The long text of a packed MTEXT in its pieces, cut between letters
    // of its bytes (the pieces of mtext() below, never the whole as wide
    // text).
    void packed_mtext(std::string_view b) {
        std::size_t pos = 0;
        while (true) {
            std::size_t end = pos, letters = 0;
            while (end < b.size() && letters < 250) {
                ++end, ++letters;
                while (end < b.size() && ((unsigned char)b[end] & 0xC0) == 0x80) ++end;
            }
            if (end == b.size()) return utf8_text(1, b.substr(pos));
            utf8_text(3, b.substr(pos, end - pos));
            flush();  // (what is written so far goes out: the text is not held twice)
            pos = end;
        }
    }

    // How many bytes from the start, in runs of eight, are neither control
    // characters nor carets: those need no look at their neighbours.
    static std::size_t plain_run(std::string_view b) {
        std::size_t i = 0;
        for (; i + 8 <= b.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, b.data() + i, 8);
            if (bytes_below(w, 32) || bytes_equal(w, '^')) break;
        }
        return i;
    }

    void packed_group(const PackedGroup& g) {
        switch (g.form) {
        case PackedForm::text:
        case PackedForm::name:
        case PackedForm::wide:
        case PackedForm::shared: packed_text(g); break;
        case PackedForm::integer: integer(g.code, g.i); break;
        case PackedForm::real: real(g.code, g.r[0]); break;
        case PackedForm::point2:
        case PackedForm::point3:
            real(g.code, g.r[0]);
            real(g.code + 10, g.r[1]);
            if (g.form == PackedForm::point3) real(g.code + 20, g.r[2]);
            break;
        case PackedForm::handle: handle(g.code, (Handle)g.i); break;
        case PackedForm::binary: {
            static const char hex[] = "0123456789ABCDEF";
            code(g.code);
            for (char c : g.bytes) {
                unsigned char b = (unsigned char)c;
                put(hex[b >> 4]);
                put(hex[b & 15]);
            }
            put('\n');
            break;
        }
        }
    }

    // "  0" and the type: a drawing has a few dozen types, each line made once.
    void type_line(const TypeName& type) {
        const std::wstring* kept = type.kept();
        if (!kept) return text(0, type);
        auto& line = typeLines_[(reinterpret_cast<std::uintptr_t>(kept) * 0x9E3779B97F4A7C15ull) >> 58];
        if (line.first != kept) {
            std::size_t at = len_;
            text(0, type);
            line = {kept, out_.substr(at, len_ - at)};
            return;
        }
        put(line.second);
    }

    void record(const ObjectRec& r) {
        flush();
        type_line(r.type);
        // records as the file had them go out from their packed groups; a
        // dictionary (entries left out) and MTEXT (split) from their tags
        const KnownTypes& known = known_types();
        bool dict = r.type == known.dictionary, longText = r.type == known.mtext;
        if (r.packed() && !dict) {
            PackedReader rd = r.packedGroups();
            PackedGroup g;
            std::size_t k = 0;
            if (r.handlePos == 0) handle(r.handleCode, r.handle);
            while (rd.next(g)) {
                if (longText && g.code == 1 && g.form == PackedForm::text && g.bytes.size() > 250) packed_mtext(g.bytes);
                else if (longText && g.code == 1 && g.form == PackedForm::wide) mtext(kanhost::packed_text(g));
                else packed_group(g);
                if (++k == r.handlePos) handle(r.handleCode, r.handle);
                // (a record of millions of groups goes out as it is made)
                if ((k & 4095) == 0) flush();
            }
            if (k < r.handlePos) handle(r.handleCode, r.handle);
            return;
        }
        const Tags& tags = r.tags();
        std::size_t n = tags.size();
        std::size_t before = std::min<std::size_t>(r.handlePos, n);
        for (std::size_t i = 0; i < before; ++i) tag(tags[i]);
        handle(r.handleCode, r.handle);
        for (std::size_t i = before; i < n; ++i) {
            const Tag& t = tags[i];
            if (dict && t.code == 3 && i + 1 < n && dead_reference(tags[i + 1])) {
                ++i;
                continue;
            }
            if (longText && t.code == 1 && t.s.size() > 250) {
                mtext(t.s);
                continue;
            }
            tag(t);
        }
    }

    // The long text of an MTEXT goes in 250-character pieces before its end.
    void mtext(const std::wstring& s) {
        std::size_t pos = 0;
        while (s.size() - pos > 250) {
            std::size_t len = 250;
            // a piece must not end between the halves of a surrogate pair
            if (sizeof(wchar_t) == 2 && s[pos + len - 1] >= 0xD800 && s[pos + len - 1] < 0xDC00) --len;
            text(3, s.substr(pos, len));
            flush();
            pos += len;
        }
        text(1, s.substr(pos));
    }

    // None left is written as the top of the range, which reads back as spent.
    Handle seed_value() const { return m_.nextHandle ? m_.nextHandle : ~Handle(0); }

    void header() {
        str(0, "SECTION");
        str(2, "HEADER");
        bool seed = false, ver = false;
        for (const auto& h : m_.header) {
            text(9, h.first);
            if (h.first == L"$ACADVER") {
                str(1, "AC1021");
                ver = true;
                continue;
            }
            if (h.first == L"$HANDSEED") {
                handle(5, seed_value());
                seed = true;
                continue;
            }
            for (const Tag& t : h.second) tag(t);
        }
        if (!ver) {
            str(9, "$ACADVER");
            str(1, "AC1021");
        }
        if (!seed) {
            str(9, "$HANDSEED");
            handle(5, seed_value());
        }
        str(0, "ENDSEC");
    }

    void raw_section(const RawSection& s) {
        str(0, "SECTION");
        text(2, s.name);
        for (const auto& t : s.tags) str(t.first, t.second);
        str(0, "ENDSEC");
    }

    // Objects such as the draw-order table are declared in CLASSES; a
    // drawing that gained one through the host gets its declaration.
    void classes() {
        RawSection s;
        s.name = L"CLASSES";
        if (!m_.classes.empty()) s = m_.classes.front();
        std::int64_t sortents = 0;
        for (std::int64_t o : m_.objects)
            if (live(o) && m_.rec(o)->type == L"SORTENTSTABLE") ++sortents;
        bool declared = false;
        for (std::size_t i = 0; i + 1 < s.tags.size(); ++i)
            if (s.tags[i].first == 0 && s.tags[i].second == "CLASS" && s.tags[i + 1].first == 1 &&
                s.tags[i + 1].second == "SORTENTSTABLE")
                declared = true;
        if (sortents && !declared) {
            const std::pair<int, std::string> add[] = {{0, "CLASS"}, {1, "SORTENTSTABLE"}, {2, "AcDbSortentsTable"},
                                                        {3, "ObjectDBX Classes"}, {90, "0"}, {91, std::to_string(sortents)},
                                                        {280, "0"}, {281, "0"}};
            s.tags.insert(s.tags.end(), std::begin(add), std::end(add));
        }
        raw_section(s);
        for (std::size_t i = 1; i < m_.classes.size(); ++i) raw_section(m_.classes[i]);
    }

    void tables() {
        str(0, "SECTION");
        str(2, "TABLES");
        for (const TableInfo& t : m_.tables) {
            std::vector<std::int64_t> recs;
            for (std::int64_t s : t.records)
                if (live(s)) recs.push_back(s);
            ObjectRec head = *m_.rec(t.head);
            if (Tag* c = find_tag(head.tags(), 70)) c->i = (std::int64_t)recs.size();
            record(head);
            for (std::int64_t s : recs) record(*m_.rec(s));
            str(0, "ENDTAB");
        }
        str(0, "ENDSEC");
    }

    void entity(std::int64_t s) {
        const ObjectRec& r = *m_.rec(s);
        if (r.erased) return;
        record(r);
        for (std::int64_t c : r.subs) record(*m_.rec(c));
    }

    void blocks() {
        str(0, "SECTION");
        str(2, "BLOCKS");
        for (const BlockInfo& b : m_.blocks) {
            if (!live(b.record) || b.begin < 0) continue;
            record(*m_.rec(b.begin));
            bool layout = b.record == m_.modelSpace || b.record == m_.paperSpace;
            if (!layout)
                for (std::int64_t e : b.entities) entity(e);
            record(*m_.rec(b.end));
        }
        str(0, "ENDSEC");
    }

    void entities() {
        str(0, "SECTION");
        str(2, "ENTITIES");
        for (std::int64_t rs : {m_.modelSpace, m_.paperSpace})
            if (const BlockInfo* b = m_.blockOf(rs))
                for (std::int64_t e : b->entities) entity(e);
        str(0, "ENDSEC");
    }

    // An object owned by an erased entity (its extension dictionary, the
    // reactor of an image), or by an object so owned, goes with it.
    bool owner_erased(const ObjectRec& r) const {
        const ObjectRec* o = &r;
        for (int depth = 0; depth < 16; ++depth) {
            std::int64_t s = m_.slotOfHandle(m_.ownerOf(*o));
            const ObjectRec* up = m_.rec(s);
            if (!up) return false;
            if (up->place == Place::entity || up->place == Place::sub) return m_.isErased(s);
            if (up->place != Place::object) return false;
            if (up->erased) return true;
            o = up;
        }
        return false;
    }

    void objects() {
        str(0, "SECTION");
        str(2, "OBJECTS");
        for (std::int64_t s : m_.objects) {
            const ObjectRec& r = *m_.rec(s);
            if (r.erased) continue;
            // objects made without owner and never put into a dictionary, or
            // taken out of one; what the file held without owner goes back
            if (s != m_.namedDict && m_.ownerOf(r) == 0 && (r.startLine == 0 || r.detached)) continue;
            if (owner_erased(r)) continue;
            record(r);
        }
        str(0, "ENDSEC");
    }

public:
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    AcDbDatabase::Impl& m_;
    winport::FileReplacement* file_;
    bool failed_ = false;
    int error_ = 0;  // errno of the write that failed
    std::string out_;
    std::size_t len_ = 0;  // bytes of out_ written
    struct NumberLine {
        std::uint64_t bits = 0;
        std::uint8_t size = 0;  // 0: none yet
        char text[40];          // the number, ".0" where it needs one, the line's end
    };
    static constexpr int kNumberBits = 10;
    std::array<std::pair<const std::wstring*, std::string>, 64> typeLines_{};
    std::vector<NumberLine> numbers_ = std::vector<NumberLine>(std::size_t(1) << kNumberBits);
};

} // namespace

std::string save_dxf_text(AcDbDatabase& db) { return Writer(db).run(); }

namespace {

// Every failure names the file and the system's reason.
bool cannot(const wchar_t* what, const std::string& path, int error) {
    return fail(std::wstring(what) + winport::utf8_to_wide(path) + L": " + winport::utf8_to_wide(std::strerror(error)));
}

} // namespace

bool write_dxf(AcDbDatabase& db, winport::FileReplacement& file, const std::string& path) {
    if (!file.ok()) return cannot(L"cannot write ", path, file.error());
    try {
        Writer w(db, &file);
        w.run();
        if (w.failed()) return cannot(L"cannot write ", path, w.error());
    } catch (const std::bad_alloc&) {
        return fail(L"not enough memory to save the drawing");
    }
    if (!file.finish()) return cannot(L"cannot write ", path, file.error());
    return true;
}

bool save_dxf(AcDbDatabase& db, const std::string& path) {
    winport::FileReplacement file(path);
    if (!write_dxf(db, file, path)) return false;
    if (!file.commit()) return cannot(L"cannot replace ", path, file.error());
    db.setFileName(path);
    return true;
}

} // namespace kanhost
