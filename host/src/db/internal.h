// Shared inside the database: records, the kind tables, invariant checks.
#pragma once

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/extents.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Invariant of our own code: stays on in release builds. A failed one is a
// host bug, never a consequence of file or caller input.
#define KAN_ASSERT(cond)                                                      \
    do {                                                                      \
        if (!(cond)) ::kanhost::assert_failed(#cond, __FILE__, __LINE__);     \
    } while (0)

namespace kanhost {

[[noreturn]] void assert_failed(const char* what, const char* file, int line);
void set_error(std::wstring message);
bool fail(std::wstring message);  // set_error, false

std::wstring upper(std::wstring_view s);
bool iequal(std::wstring_view a, std::wstring_view b);
bool tag_equal(const Tag& a, const Tag& b);

// ---- kinds: one declarative table per object kind -------------------------
enum FieldFlags : unsigned {
    F_REQ = 1,     // must be given when made through the API
    F_EMIT = 2,    // written with its default when not given
    F_ANGLE = 4,   // degrees in the file, radians in the API
    F_2D = 8,      // point written without z
    F_RUN = 16,    // part of a repeated run (vertices, entries): kept in input order
};
struct FieldSpec {
    short code;
    unsigned flags;
    Tag def;  // default value (its code equals `code`)
};
struct SubclassSpec {
    std::wstring marker;  // 100 group; empty: no marker (the object head)
    std::vector<FieldSpec> fields;
};
struct KindSpec {
    std::wstring type;
    bool entity = true;
    bool openTail = false;  // everything else belongs to the last subclass (XRECORD)
    std::vector<SubclassSpec> subclasses;
    // Chooses the subclass markers from the data (POLYLINE, VERTEX, DIMENSION).
    std::function<void(const Tags& given, std::vector<SubclassSpec>& subs)> adjust;
    const FieldSpec* field(int code) const;
    bool isAngle(int code) const;
};
const KindSpec* find_kind(std::wstring_view type);
// The table-ordered record of a kind from given tags (no 0, no handle). False
// with last_error() when a required group is missing.
bool normalise(const KindSpec& kind, const Tags& given, Tags& out, bool checkRequired);
// Sets the groups of `changes` in `tags` (see acdbEntMod): same count:
// replaced in place; new: inserted where the kind's table puts them; a run
// (vertices) is replaced as a whole.
void merge_tags(const KindSpec* kind, Tags& tags, const Tags& changes);
// The hatch subclass's groups (after its marker, before xdata) as the file
// orders them, from groups given in any order (runs kept together); with a
// current record, the changes applied to it.
void layout_hatch(const Tags& given, Tags& out);
void merge_hatch(const Tags& current, const Tags& changes, Tags& out);
// 78 and the lines of a known pattern (78 0 for another), turned and scaled.
void hatch_pattern_lines(const std::wstring& pattern, double angleDeg, double scale, Tags& out);
// Points of codes a kind writes without z.
void apply_point_dims(const KindSpec* kind, Tags& tags);

// ---- the database's inner parts -------------------------------------------
enum class Place : std::uint8_t {
    entity,       // in a block (model space, paper space or a definition)
    sub,          // ATTRIB, VERTEX, SEQEND of a complex entity
    table_head,   // TABLE
    table_record, // LAYER, STYLE, BLOCK_RECORD, ...
    block_begin,  // BLOCK
    block_end,    // ENDBLK
    object,       // OBJECTS section
};

// A record's groups as the file gave them, in one piece of memory: each
// group is its code and its form (2 bytes: the code above the lowest in 11
// bits, the form in 4) and its value (numbers in binary, texts as UTF-8
// with their length). A drawing holds millions of
// groups, most of which nobody asks for between loading and saving.
// A text that recurs in nearly every record (a subclass marker, a layer
// name) is kept once for the process and named by its number (shared); a
// reader hands it out as text.
enum class PackedForm : std::uint8_t { text, name, integer, real, point2, point3, handle, binary, wide, shared };
constexpr short kLowestCode = -5, kHighestCode = 1071;  // group codes run from -5 to 1071
constexpr std::size_t kCodeCount = kHighestCode - kLowestCode + 1;

// Eight bytes of text at a time: the high bit of each byte of w that is c,
// or of each byte below c (c at most 128). Exact at the lowest byte found,
// and nonzero exactly when one is there.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t x = w ^ (ones * c);
    return (x - ones) & ~x & highs;
}
inline std::uint64_t bytes_below(std::uint64_t w, unsigned char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    return (w - ones * c) & ~w & highs;
}

struct PackedGroup {
    short code = 0;
    PackedForm form = PackedForm::text;
    std::int64_t i = 0;             // integer, handle
    double r[3] = {0, 0, 0};        // real, points
    std::string_view bytes;         // text and name (UTF-8), binary, wide (wchar_t)
};

class PackedReader {
public:
    PackedReader(const unsigned char* p, std::size_t n) : p_(p), end_(p + n) {}
    bool next(PackedGroup& g);

private:
    const unsigned char* p_;
    const unsigned char* end_;
};

// A text kept once for the process, by its number (PackedForm::shared).
std::string_view shared_text(std::uint64_t n);

// (read for every group written or looked at: inline)
inline bool PackedReader::next(PackedGroup& g) {
    if (p_ >= end_) return false;
    std::uint16_t head;
    std::memcpy(&head, p_, 2);
    g.code = (short)((head & 0x7FF) + kLowestCode);
    g.form = (PackedForm)(head >> 11);
    p_ += 2;
    auto varint = [&] {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            unsigned char b = *p_++;
            v |= (std::uint64_t)(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
    };
    switch (g.form) {
    case PackedForm::text:
    case PackedForm::name:
    case PackedForm::binary:
    case PackedForm::wide: {
        std::size_t n = (std::size_t)varint();
        g.bytes = std::string_view(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        break;
    }
    case PackedForm::integer: {
        std::uint64_t z = varint();
        g.i = (std::int64_t)(z >> 1) ^ -(std::int64_t)(z & 1);
        break;
    }
    case PackedForm::shared:
        g.bytes = shared_text(varint());
        g.form = PackedForm::text;
        break;
    case PackedForm::handle: g.i = (std::int64_t)varint(); break;
    case PackedForm::real:
    case PackedForm::point2:
    case PackedForm::point3: {
        int n = g.form == PackedForm::real ? 1 : g.form == PackedForm::point2 ? 2 : 3;
        std::memcpy(g.r, p_, sizeof(double) * (std::size_t)n);
        p_ += sizeof(double) * (std::size_t)n;
        break;
    }
    }
    return true;
}

class PackedArena;

// Packs a record's groups straight into the arena that keeps them.
class PackedBuilder {
public:
    explicit PackedBuilder(PackedArena& arena) : arena_(arena) {}
    void start();  // a new record
    // The record's groups, kept in the arena from now on.
    std::pair<const unsigned char*, std::size_t> finish();
    void text(short code, std::string_view utf8, bool name = false);
    void text(short code, std::wstring_view w, bool name = false);  // encoded here
    void integer(short code, std::int64_t v);
    void real(short code, double v);
    void point(short code, const double* r, int dims);
    void handle(short code, Handle h);
    void binary(short code, const unsigned char* b, std::size_t n);
    // A text of n bytes (UTF-8) that the caller writes at the place given
    // back, before the next call: a long text joined from its pieces, which
    // is then made nowhere else first.
    unsigned char* text_room(short code, std::size_t n);
    // A tag as it is given (a reference that holds a name keeps it).
    void tag(const Tag& t);

private:
    // Room for n bytes more (the record moves to a new block of the arena
    // when the current one is full).
    unsigned char* room(std::size_t n) {
        if ((std::size_t)(end_ - p_) < n) grow(n);
        return p_;
    }
    void grow(std::size_t n);
    void head(short code, PackedForm f) {
        KAN_ASSERT(code >= kLowestCode && code - kLowestCode < 0x800);
        std::uint16_t h = (std::uint16_t)((unsigned)f << 11 | (unsigned)(code - kLowestCode));
        std::memcpy(room(2 + 10), &h, 2);  // and room for a number after it
        p_ += 2;
    }
    void varint(std::uint64_t v) {  // (room for it made by head)
        while (v >= 0x80) {
            *p_++ = (unsigned char)(v | 0x80);
            v >>= 7;
        }
        *p_++ = (unsigned char)v;
    }
    void bytes(const void* b, std::size_t n) {
        std::memcpy(room(n), b, n);
        p_ += n;
    }
    // number of a shared text, or -1 for a text kept in its group
    std::int64_t shared(short code, std::string_view utf8);
    PackedArena& arena_;
    unsigned char* start_ = nullptr;  // of the record being packed
    unsigned char* p_ = nullptr;
    unsigned char* end_ = nullptr;
    // the shared texts met last, so that most are found without the table's lock
    struct Known {
        std::string_view text;  // the table's copy
        std::uint64_t first = 0, last = 0;  // its first and last eight bytes
        std::uint32_t number = 0;
    };
    std::vector<Known> known_;
};

// UTF-8 of a wide text as the writer sends it out.
void append_utf8(std::wstring_view v, std::string& out);
// The same into `out`, which has room for 4 bytes a character; the end.
char* put_utf8(std::wstring_view v, char* out);
// Texts of packed groups: UTF-8 that keeps every character of a wide text.
std::wstring packed_text(const PackedGroup& g);
Tag packed_tag(const PackedGroup& g);
// The text a group's Tag would hold (empty for a group of no text), into
// `out` and its room.
void packed_text_into(const PackedGroup& g, std::wstring& out);

// Memory in huge pages where the system gives them (2 MB aligned, zeroed),
// returned with release_huge_block.
unsigned char* huge_block(std::size_t size);
void release_huge_block(unsigned char* p, std::size_t size);
// Asks for huge pages for the whole 2 MB pages inside a large allocation.
void advise_huge(void* p, std::size_t size);

// Blocks of memory for packed records, freed with the database.
class PackedArena {
public:
    PackedArena() = default;
    PackedArena(const PackedArena&) = delete;
    PackedArena& operator=(const PackedArena&) = delete;
    ~PackedArena();
    // Where a record is packed: the free room of the current block.
    unsigned char* free_begin() const { return pos_; }
    unsigned char* free_end() const { return pos_ + left_; }
    // Room for `need` bytes after the `used` bytes of a record packed at
    // `record` (copied to a new block when they do not fit); its start.
    unsigned char* make_room(const unsigned char* record, std::size_t used, std::size_t need);
    // The record packed at the start of the free room, `size` bytes, is kept.
    const unsigned char* keep(std::size_t size);

private:
    std::vector<std::unique_ptr<unsigned char[]>> small_;
    std::vector<std::pair<unsigned char*, std::size_t>> huge_;
    unsigned char* pos_ = nullptr;
    std::size_t left_ = 0, held_ = 0;
};

// A record's type ("LINE", "ATTRIB"). A drawing holds hundreds of thousands
// of records of a few dozen types: each name is kept once for the process
// (as long as it runs, like the shared texts) and a record holds its address.
// The table is bounded; a name past it is the record's own (copied with it).
class TypeName {
public:
    TypeName() : p_(reinterpret_cast<std::uintptr_t>(&none())) {}
    TypeName(std::wstring_view name);
    TypeName(const std::wstring& name) : TypeName(std::wstring_view(name)) {}
    TypeName(const wchar_t* name) : TypeName(std::wstring_view(name)) {}
    TypeName(const TypeName& o) : p_(o.owned() ? own(o.str()) : o.p_) {}
    TypeName& operator=(const TypeName& o) {
        TypeName c(o);
        std::swap(p_, c.p_);
        return *this;
    }
    ~TypeName() {
        if (owned()) delete &str();
    }
    const std::wstring& str() const { return *reinterpret_cast<const std::wstring*>(p_ & ~std::uintptr_t(1)); }
    operator const std::wstring&() const { return str(); }
    operator std::wstring_view() const { return str(); }
    bool empty() const { return str().empty(); }
    // The process's copy of the name, or null for a name of its own.
    const std::wstring* kept() const { return owned() ? nullptr : &str(); }
    // (a name kept for the process is kept once: its address tells it)
    friend bool operator==(const TypeName& a, const TypeName& b) {
        return a.p_ == b.p_ || ((a.owned() || b.owned()) && a.str() == b.str());
    }
    friend bool operator!=(const TypeName& a, const TypeName& b) { return !(a == b); }
    friend bool operator==(const TypeName& a, const wchar_t* b) { return a.str() == b; }
    friend bool operator!=(const TypeName& a, const wchar_t* b) { return a.str() != b; }
    friend bool operator==(const TypeName& a, const std::wstring& b) { return a.str() == b; }
    friend bool operator!=(const TypeName& a, const std::wstring& b) { return a.str() != b; }
    friend bool operator==(const std::wstring& a, const TypeName& b) { return a == b.str(); }
    friend bool operator!=(const std::wstring& a, const TypeName& b) { return a != b.str(); }
    friend std::wstring operator+(const TypeName& a, const wchar_t* b) { return a.str() + b; }
    friend std::wstring operator+(const wchar_t* a, const TypeName& b) { return a + b.str(); }

private:
    static const std::wstring& none();
    static std::uintptr_t own(const std::wstring& name) {
        return reinterpret_cast<std::uintptr_t>(new std::wstring(name)) | 1;
    }
    bool owned() const { return p_ & 1; }
    // the name's address; the lowest bit set when the name is this one's own
    std::uintptr_t p_;
};

// The types the loader, the writer and the walks tell apart, each made
// once, so that a record's type is told from them by its address.
struct KnownTypes {
    TypeName attdef{L"ATTDEF"}, attrib{L"ATTRIB"}, block{L"BLOCK"}, dictionary{L"DICTIONARY"},
        dimstyle{L"DIMSTYLE"}, endblk{L"ENDBLK"}, endtab{L"ENDTAB"}, eof{L"EOF"}, insert{L"INSERT"},
        mtext{L"MTEXT"}, polyline{L"POLYLINE"}, section{L"SECTION"}, seqend{L"SEQEND"}, table{L"TABLE"},
        vertex{L"VERTEX"};
};
const KnownTypes& known_types();

// The slots of a complex entity's sub-entities (ATTRIB/VERTEX..., SEQEND).
// Nearly every record has none: an empty list is one null pointer.
class SubSlots {
public:
    SubSlots() = default;
    SubSlots(const SubSlots& o) { assign(o.begin(), o.end()); }
    SubSlots& operator=(const SubSlots& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    const std::int64_t* begin() const { return p_ ? p_.get() + 2 : nullptr; }
    const std::int64_t* end() const { return begin() + size(); }
    std::size_t size() const { return p_ ? (std::size_t)p_[0] : 0; }
    bool empty() const { return size() == 0; }
    std::int64_t front() const { return *begin(); }
    template <class It> void assign(It first, It last) {
        std::size_t n = (std::size_t)std::distance(first, last);
        std::unique_ptr<std::int64_t[]> p;
        if (n) {
            p.reset(new std::int64_t[n + 2]);
            p[0] = p[1] = (std::int64_t)n;
            std::copy(first, last, p.get() + 2);
        }
        p_ = std::move(p);
    }
    void push_back(std::int64_t slot) {
        std::size_t n = size();
        if (!p_ || (std::int64_t)n == p_[1]) {
            std::size_t room = n ? 2 * n : 4;
            std::unique_ptr<std::int64_t[]> p(new std::int64_t[room + 2]);
            std::copy(begin(), end(), p.get() + 2);
            p[1] = (std::int64_t)room;
            p_ = std::move(p);
        }
        p_[2 + n] = slot;
        p_[0] = (std::int64_t)(n + 1);
    }

private:
    std::unique_ptr<std::int64_t[]> p_;  // the count, the room, the slots
};

struct ObjectRec {
    ObjectRec() = default;
    // a copy holds its own groups: the packed ones belong to their database
    ObjectRec(const ObjectRec& o);
    ObjectRec& operator=(const ObjectRec&) = delete;
    static void* operator new(std::size_t n);
    static void operator delete(void* p) noexcept;
    // Destroys every record of the list (a database's, when it goes).
    static void destroy_all(std::vector<std::unique_ptr<ObjectRec>>& records);

    // (members ordered so that a record takes no room for padding: a large
    // drawing holds hundreds of thousands)
    TypeName type;
    Handle handle = 0;
    std::int32_t parent = -1;         // sub-entity: slot of its INSERT/POLYLINE
    std::int32_t block = -1;          // entity: slot of its block record
    std::uint64_t order = 0;          // position key inside its block
    SubSlots subs;                    // complex entity: ATTRIB/VERTEX..., SEQEND
    // Changes whenever the groups may have: drawn afresh for every record
    // made and every time the changeable form is handed out, never reused.
    std::uint64_t revision = next_revision();

private:
    static std::uint64_t& revisions() {
        static std::uint64_t last = 0;
        return last;
    }
    // made when first asked for: a record read from a file has only packed groups
    mutable std::unique_ptr<Tags> tags_;
    Tags& held() const {
        if (!tags_) tags_ = std::make_unique<Tags>();
        return *tags_;
    }
    const unsigned char* packed_ = nullptr;
    std::uint32_t packedSize_ = 0;

public:
    std::uint32_t startLine = 0;      // line in the file it came from (0: made)
    short handleCode = 5;
    std::uint8_t handlePos = 0;  // groups written before the handle (a TABLE's 2)
    Place place = Place::object;
    bool erased = false;
    bool detached = false;            // object taken out of its dictionary
    // The type told apart for walks that ask it of every record (set with
    // the type by setType).
    enum Kind : std::uint8_t { other, insert, attdef };
    Kind kind = other;

private:
    mutable bool unpacked_ = false;   // tags_ holds the packed groups too

public:
    // Every group but 0 and the object's own handle, in file order. Unpacked
    // when first asked for; the changeable form leaves the packed one behind.
    Tags& tags();
    const Tags& tags() const;
    bool packed() const { return packed_ != nullptr; }
    PackedReader packedGroups() const { return PackedReader(packed_, packedSize_); }
    // Drawn from one count for every database of the process, which also
    // moves when an entity changes place or is erased (changed_place): while
    // it stands still, nothing of any drawing has changed.
    void setType(TypeName t) {
        type = t;
        const KnownTypes& k = known_types();
        kind = type == k.insert ? insert : type == k.attdef ? attdef : other;
    }
    static std::uint64_t next_revision() { return ++revisions(); }
    static std::uint64_t last_revision() { return revisions(); }
    static void changed_place() { ++revisions(); }
    void setPacked(const unsigned char* p, std::size_t n) {
        revision = next_revision();
        packed_ = p;
        packedSize_ = (std::uint32_t)n;
        tags_.reset();
        unpacked_ = false;
    }
    // The first group of the code (not unpacking the record), or null.
    const Tag* peek(int code, Tag& scratch) const;
    // The same for the groups whose code `wanted` takes; the others are
    // not decoded.
    template <class W, class F> void scan_codes(W wanted, F f) const {
        if (unpacked_ || !packed_) {
            if (tags_)
                for (const Tag& t : *tags_)
                    if (wanted(t.code) && !f(t)) return;
            return;
        }
        PackedReader rd = packedGroups();
        PackedGroup g;
        while (rd.next(g))
            if (wanted(g.code) && !f(packed_tag(g))) return;
    }
    // The same with the text of each group only (as its Tag holds it),
    // given in `buffer`: nothing is made for a group.
    template <class W, class F> void scan_code_texts(W wanted, std::wstring& buffer, F f) const {
        if (unpacked_ || !packed_) {
            if (tags_)
                for (const Tag& t : *tags_)
                    if (wanted(t.code) && !f(t.code, std::wstring_view(t.s))) return;
            return;
        }
        PackedReader rd = packedGroups();
        PackedGroup g;
        while (rd.next(g))
            if (wanted(g.code)) {
                packed_text_into(g, buffer);
                if (!f(g.code, std::wstring_view(buffer))) return;
            }
    }
    // Calls f(const Tag&) for each group in order until it returns false.
    template <class F> void scan(F f) const {
        if (unpacked_ || !packed_) {
            if (tags_)
                for (const Tag& t : *tags_)
                    if (!f(t)) return;
            return;
        }
        PackedReader rd = packedGroups();
        PackedGroup g;
        while (rd.next(g))
            if (!f(packed_tag(g))) return;
    }
};

// A number kept for some record slots, in a vector by slot (4 bytes a
// record of the drawing, where a hash map takes ten times that a key).
struct SlotIndex {
    std::vector<std::uint32_t> at;  // position + 1; 0: none
    void set(std::int64_t slot, std::size_t pos) {
        if ((std::size_t)slot >= at.size()) at.resize((std::size_t)slot + 1 + at.size() / 2);
        at[(std::size_t)slot] = (std::uint32_t)(pos + 1);
    }
    bool get(std::int64_t slot, std::size_t& pos) const {
        if (slot < 0 || (std::size_t)slot >= at.size() || at[(std::size_t)slot] == 0) return false;
        pos = at[(std::size_t)slot] - 1;
        return true;
    }
    void clear() { at.clear(); }
};

struct BlockInfo {
    std::int64_t record = -1, begin = -1, end = -1;
    std::vector<std::int64_t> entities;  // sorted by order
};

// The key of a record's name in its table's index: folded, in UTF-8.
std::string table_name_key(std::wstring_view name);

struct TableInfo {
    std::wstring name;  // "LAYER", ...
    std::int64_t head = -1;
    std::vector<std::int64_t> records;
    // Records by folded name (erased ones too, in table order): names are
    // looked up for every entity made or loaded, so never by a walk.
    // Keyed by the folded name in UTF-8 (most names fit its inline room);
    // of several records of one name the first in table order counts.
    std::unordered_multimap<std::string, std::int64_t> byName;
};

// Entries of one dictionary in order, and by folded key; made when first
// asked for, followed through the entries added and removed through the
// API (a dictionary of thousands of notes changes one entry at a time) and
// dropped whenever the dictionary's record changes otherwise.
struct DictIndex {
    // The dictionary's entries in its order. An entry taken out leaves a gap
    // (no key, handle 0) in its place, so that no other entry moves and a
    // removal costs no renumbering; the gaps go once they are as many as
    // the entries.
    std::vector<std::pair<std::wstring, Handle>> entries;
    std::unordered_map<std::wstring, std::vector<std::size_t>> byKey;  // positions in entries
    std::size_t gaps = 0;

    void appended(const std::wstring& key, Handle value);
    // The key's first entry (the one the dictionary's order finds first)
    // taken out; false when the key has none.
    bool removed(const std::wstring& key);
    bool wantsCompaction() const { return gaps > 32 && gaps * 2 > entries.size(); }
    // The gaps dropped; `cursor` (a position in entries) is returned as the
    // position of the same entry after them.
    std::int64_t compact(std::int64_t cursor);
};

// Slots by handle: open addressing in one array, as a drawing holds
// hundreds of thousands of records and each would otherwise be a node of
// its own. Handles are never 0 and never leave the index.
class HandleIndex {
public:
    HandleIndex() = default;
    HandleIndex(const HandleIndex&) = delete;
    HandleIndex& operator=(const HandleIndex&) = delete;
    ~HandleIndex() { release(); }
    std::int64_t find(Handle h) const {
        if (h >> 32) return find_wide(h);
        if (h == 0 || !count_) return -1;
        for (std::size_t k = spot(h);; k = (k + 1) & mask_) {
            if (cells_[k].lo == h) return cells_[k].slot;
            if (cells_[k].lo == 0) return -1;
        }
    }
    bool contains(Handle h) const { return find(h) >= 0; }
    // Adds h; false (and the slot already there in `held`) when it was.
    bool insert(Handle h, std::int64_t slot, std::int64_t* held = nullptr);
    void set(Handle h, std::int64_t slot);
    void reserve(std::size_t n);
    void clear() {
        release();
        mask_ = 0;
        used_ = 0;
        shift_ = 63;
        wide_.clear();
    }
    std::size_t size() const { return used_ + wide_.size(); }

private:
    // 8 bytes: a handle below 2^32 (nearly every drawing has only those;
    // 0: none) and its slot. Larger handles are kept apart, in wide_.
    struct Cell {
        std::uint32_t lo;
        std::int32_t slot;
    };
    // Neighbouring handles (a drawing gives them out in turn, and is read
    // in that order) share a run of eight cells, so that loading touches
    // the index run by run; the runs are spread by the high bits of a
    // Fibonacci product of the rest of the handle.
    std::size_t spot(Handle h) const {
        return (std::size_t)(((h >> 3) * 0x9E3779B97F4A7C15ull) >> (shift_ + 3)) << 3 | (std::size_t)(h & 7);
    }
    std::int64_t find_wide(Handle h) const;
    void grow(std::size_t cells);
    void release();
    // a large index in huge pages: each fresh page of memory costs a fault
    Cell* cells_ = nullptr;
    std::size_t count_ = 0;  // cells
    bool huge_ = false;
    std::size_t mask_ = 0, used_ = 0;
    int shift_ = 63;
    std::unordered_map<Handle, std::int32_t> wide_;
};

// What the database keeps of an entity's outline (stamp 0: nothing).
struct ShapeBox {
    std::uint64_t stamp = 0;
    // the count of revisions when the stamp was last found right
    std::uint64_t checkedAt = 0;
    // a block reference: the definition its name found, and when
    std::uint64_t foundAt = 0;
    std::int32_t block = -1;
    std::uint32_t namesAt = 0;
    double minx = 0, miny = 0, maxx = -1, maxy = -1;  // none while minx > maxx

    Extents extents() const
    {
        Extents e;
        if (minx <= maxx && miny <= maxy) e.minx = minx, e.miny = miny, e.maxx = maxx, e.maxy = maxy, e.valid = true;
        return e;
    }
    void keep(const Extents& e)
    {
        if (e.valid) minx = e.minx, miny = e.miny, maxx = e.maxx, maxy = e.maxy;
        else minx = miny = 0, maxx = maxy = -1;
    }
};

// ShapeBoxes of the slots asked for, side by side: a drawing holds hundreds
// of thousands of records, most of them never picked (attributes,
// dictionaries), and each fresh page of memory costs a fault.
class ShapeBoxes {
public:
    // The box of a slot, made when there was none; `slots` is how many the
    // database holds (room is kept for them).
    ShapeBox& at(std::size_t slot, std::size_t slots);

private:
    // Cells of zero bytes, in huge pages when large (memory a walk writes
    // in order then costs a fault each 2 MB); grown by copying.
    template <class T> class Cells {
        static_assert(std::is_trivially_copyable_v<T>, "cells are copied as bytes");

    public:
        Cells() = default;
        Cells(const Cells&) = delete;
        Cells& operator=(const Cells&) = delete;
        ~Cells() { release(); }
        std::size_t size() const { return count_; }
        T& operator[](std::size_t i) { return cells_[i]; }
        void grow(std::size_t n) {
            if (n <= count_) return;
            const std::size_t bytes = n * sizeof(T);
            const bool huge = bytes >= (2u << 20);
            void* p = huge ? static_cast<void*>(huge_block(bytes)) : std::calloc(n, sizeof(T));
            if (!p) throw std::bad_alloc();
            if (count_) std::memcpy(p, cells_, count_ * sizeof(T));
            release();
            cells_ = static_cast<T*>(p);
            count_ = n;
            huge_ = huge;
        }

    private:
        void release() {
            if (huge_) release_huge_block(reinterpret_cast<unsigned char*>(cells_), count_ * sizeof(T));
            else std::free(cells_);
            cells_ = nullptr;
            count_ = 0;
            huge_ = false;
        }
        T* cells_ = nullptr;
        std::size_t count_ = 0;
        bool huge_ = false;
    };
    Cells<std::uint32_t> where_;  // by slot: position in boxes_ + 1, 0 for none
    Cells<ShapeBox> boxes_;
    std::size_t used_ = 0;
};

struct RawSection {
    std::wstring name;
    std::vector<std::pair<int, std::string>> tags;  // verbatim (UTF-8 values)
};

} // namespace kanhost

struct AcDbDatabase::Impl {
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { kanhost::ObjectRec::destroy_all(objs); }
    AcDbDatabase* self = nullptr;
    std::vector<std::unique_ptr<kanhost::ObjectRec>> objs;
    kanhost::PackedArena arena;  // the packed groups of the records read from a file
    // Packs a record's groups into the arena as a record read from a file
    // is kept (for the many records a command makes at once).
    void pack(std::int64_t slot);
    std::unique_ptr<kanhost::PackedBuilder> packer;  // made on first use
    kanhost::HandleIndex byHandle;
    // The next handle to give; 0 when none is left above the highest one in
    // use (handles are never taken from below it, nor wrapped round to 0).
    kanhost::Handle nextHandle = 1;
    // Whether `count` new objects can still get handles; false with the
    // message in last_error() when not.
    bool handlesLeft(std::size_t count) const;
    std::uint64_t nextOrder = 1;
    std::vector<std::pair<std::wstring, kanhost::Tags>> header;
    std::vector<kanhost::RawSection> classes;  // CLASSES section, verbatim
    std::vector<kanhost::RawSection> extraSections;
    std::vector<kanhost::TableInfo> tables;
    std::vector<kanhost::BlockInfo> blocks;
    kanhost::SlotIndex blockOfRecord;  // block record slot -> its BlockInfo in blocks
    std::vector<std::int64_t> objects;  // OBJECTS section order
    std::wstring readNotice;  // AcDbDatabase::readNotice
    std::int64_t namedDict = -1;
    std::int64_t modelSpace = -1, paperSpace = -1;  // block record slots
    std::vector<AcDbDatabaseReactor*> reactors;
    std::multimap<std::int64_t, AcDbObjectReactor*> objectReactors;
    std::map<std::wstring, std::int64_t> tblCursor;   // acdbTblNext position per table
    std::map<std::int64_t, std::int64_t> dictCursor;  // acdbDictNext position per dictionary
    std::unordered_map<std::int64_t, kanhost::DictIndex> dictIndex;  // by dictionary slot
    // Record slot -> position in its table, by slot (4 bytes a record).
    kanhost::SlotIndex tablePos;
    // Extents of entity outlines by slot, with the stamp of what they were
    // made from: picks and window selections look at every entity, and
    // between two of them few change.
    mutable kanhost::ShapeBoxes shapeBoxes;
    // Changes whenever a table record is added, renamed, erased or brought
    // back: what a name finds may have changed.
    std::uint64_t namesRevision = 1;
    // A number that changes when anything the entity's outline is made of
    // does: its groups, its attributes or vertices, and for a block
    // reference the definition it names and all that one holds, in depth.
    std::uint64_t shapeStamp(std::int64_t slot, int depth) const;
    // acdbEntMake of a complex entity in progress.
    struct Pending {
        bool active = false;
        kanhost::Tags parent;
        std::wstring parentType;
        std::vector<std::pair<std::wstring, kanhost::Tags>> subs;
    } pending;
    struct PendingEntity {
        std::wstring type;
        kanhost::Tags tags;
        std::vector<std::pair<std::wstring, kanhost::Tags>> subs;  // ATTRIB/VERTEX..., SEQEND
    };
    struct PendingBlock {
        bool active = false;
        kanhost::Tags head;
        std::vector<PendingEntity> entities;
    } pendingBlock;

    kanhost::ObjectRec* rec(std::int64_t slot) {
        return slot >= 0 && slot < (std::int64_t)objs.size() ? objs[slot].get() : nullptr;
    }
    const kanhost::ObjectRec* rec(std::int64_t slot) const {
        return slot >= 0 && slot < (std::int64_t)objs.size() ? objs[slot].get() : nullptr;
    }
    std::int64_t slotOf(AcDbObjectId id) const;
    AcDbObjectId idOf(std::int64_t slot) const;
    // Objects taken back (AcDbDatabase::takeBackTo): erased for good, and
    // no longer found by their handles, which new objects take again.
    std::unordered_set<std::int64_t> gone;
    bool isGone(std::int64_t slot) const { return !gone.empty() && gone.count(slot) != 0; }
    std::int64_t slotOfHandle(kanhost::Handle h) const {
        const std::int64_t s = byHandle.find(h);
        return s >= 0 && isGone(s) ? -1 : s;
    }
    // A new record with a fresh handle (or `handle` when not 0 and free).
    std::int64_t newRecord(kanhost::TypeName type, kanhost::Place place, kanhost::Handle handle = 0);
    kanhost::TableInfo* table(std::wstring_view name);
    const kanhost::TableInfo* table(std::wstring_view name) const;
    kanhost::BlockInfo* blockOf(std::int64_t recordSlot);
    std::int64_t tableRecord(std::wstring_view table, std::wstring_view name) const;
    // Appends a record to its table and indexes its name.
    void appendTableRecord(kanhost::TableInfo& t, std::int64_t slot);
    // After a record's name changed from `oldName`.
    void renameTableRecord(std::int64_t slot, const std::wstring& oldName);
    const kanhost::DictIndex& dictionary(std::int64_t slot);
    void dictionaryChanged(std::int64_t slot) { dictIndex.erase(slot); }
    // The index, when one is made, of the dictionary; null otherwise.
    kanhost::DictIndex* madeDictionary(std::int64_t slot) {
        auto found = dictIndex.find(slot);
        return found == dictIndex.end() ? nullptr : &found->second;
    }
    std::wstring recordName(std::int64_t slot) const;  // group 2
    void placeEntity(std::int64_t slot, std::int64_t blockRecord);
    void removeFromBlock(std::int64_t slot);
    void setOwner(kanhost::Tags& tags, kanhost::Handle owner);
    kanhost::Handle ownerOf(const kanhost::ObjectRec& r) const;
    // A copy of the object at s and of every object it owns through its
    // entries, each with a handle of its own; owner references to owner
    // become newOwner. The copy's handle.
    kanhost::Handle copyTree(std::int64_t s, kanhost::Handle owner, kanhost::Handle newOwner, int depth = 0);
    bool isErased(std::int64_t slot) const;
    // Entity made through the API: layer made when missing, references checked.
    bool prepareEntity(const std::wstring& type, kanhost::Tags& tags);
    std::int64_t commitEntity(const std::wstring& type, const kanhost::Tags& normalised,
                              std::int64_t blockRecord);
    bool ensureLayer(const std::wstring& name);  // false: no handle left for it
    void notifyAppended(std::int64_t slot);
    void notifyErased(std::int64_t slot, bool erased);
    void notifyModified(std::int64_t slot);
    void buildDefault();
    void addTable(const std::wstring& name, const std::wstring& subclassMarker);
    std::int64_t addRecord(const std::wstring& table, kanhost::Tags tags);
    std::int64_t addBlockRecord(const std::wstring& name, const kanhost::Point3& base);
    void addDictionaryEntry(std::int64_t dict, const std::wstring& key, std::int64_t value, bool hard = false);
    std::int64_t newDictionary(std::int64_t owner);
    std::int64_t sortentsOf(std::int64_t blockRecord, bool create);
    // A copy of an entity with its sub-entities, the objects it owns and a
    // dimension's own picture block, placed at the end of a block record.
    std::int64_t copyInto(std::int64_t entity, std::int64_t blockRecord);
    std::wstring freeAnonymousName(const std::wstring& prefix) const;
};

namespace kanhost {
AcDbDatabase* database_of_serial(std::int64_t serial);
// Makes a view of a record (a copy of its tags) in the given mode.
AcDbObject* open_view(AcDbDatabase& db, std::int64_t slot, AcDb::OpenMode mode);
void view_attach(AcDbObject* view, AcDbObjectId id, AcDb::OpenMode mode);
// Entity name of a slot of the working database's convention.
void name_of(const AcDbDatabase& db, std::int64_t slot, ads_name out);
} // namespace kanhost
