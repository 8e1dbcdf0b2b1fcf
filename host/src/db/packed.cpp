// Records kept packed from loading until someone asks for their groups.
#include "internal.h"

#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unordered_map>

namespace kanhost {

namespace {

// Texts are packed in the writer's own UTF-8 (any character up to
// 0x1FFFFF), so that a packed text goes out as it is stored.
bool encodable(std::wstring_view w) {
    for (wchar_t c : w)
        if ((std::uint32_t)c > 0x1FFFFF) return false;
    return true;
}

// The inverse of append_utf8, surrogates and all (the bytes were made by encode
// or checked as ASCII when read).
void decode_into(std::string_view s, std::wstring& w) {
    // never more characters than bytes: written in place, then cut
    w.resize(s.size());
    wchar_t* out = &w[0];
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        std::uint32_t c;
        int more;
        if (b < 0x80) c = b, more = 0;
        else if (b < 0xE0) c = b & 0x1F, more = 1;
        else if (b < 0xF0) c = b & 0x0F, more = 2;
        else c = b & 0x07, more = 3;
        ++i;
        for (; more > 0 && i < s.size(); --more, ++i) c = c << 6 | ((unsigned char)s[i] & 0x3F);
        *out++ = (wchar_t)c;
    }
    w.resize((std::size_t)(out - w.data()));
}

std::wstring decode(std::string_view s) {
    std::wstring w;
    decode_into(s, w);
    return w;
}

// Texts that recur in nearly every record of a drawing, kept once for the
// process. Bounded: once full, texts stay in their groups.
class SharedTexts {
public:
    static constexpr std::uint32_t kMax = 1u << 14;  // numbers of at most two bytes
    std::int64_t number(std::string_view t, std::string_view& kept) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = index_.find(t);
        if (it != index_.end()) {
            kept = texts_[it->second];
            return it->second;
        }
        if (count_ == kMax) return -1;
        if (left_ < t.size()) {
            blocks_.emplace_back(new char[kBlock]);
            pos_ = blocks_.back().get();
            left_ = kBlock;
        }
        std::memcpy(pos_, t.data(), t.size());
        kept = std::string_view(pos_, t.size());
        pos_ += t.size();
        left_ -= t.size();
        // an entry is written once, before its number is handed out
        texts_[count_] = kept;
        index_.emplace(kept, count_);
        return count_++;
    }
    std::string_view text(std::uint64_t n) const { return n < kMax ? texts_[n] : std::string_view(); }
    static constexpr std::size_t kLongest = 64;

private:
    static constexpr std::size_t kBlock = 64u << 10;
    std::mutex lock_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* pos_ = nullptr;
    std::size_t left_ = 0;
    std::uint32_t count_ = 0;
    std::string_view texts_[kMax];
};
SharedTexts& shared_texts() {
    static SharedTexts* s = new SharedTexts;  // outlives every database
    return *s;
}

// The type names of records, kept once for the process: a few dozen in
// any drawing, found by their text.
struct TypeNames {
    std::mutex lock;
    std::unordered_map<std::wstring_view, const std::wstring*> index;
    std::vector<std::unique_ptr<std::wstring>> names;
};
TypeNames& type_names() {
    static TypeNames* t = new TypeNames;  // outlives every database
    return *t;
}

} // namespace

const std::wstring& TypeName::none() {
    static const std::wstring* empty = new std::wstring;  // outlives every database
    return *empty;
}

TypeName::TypeName(std::wstring_view name) {
    constexpr std::size_t kMax = 1u << 12;
    TypeNames& t = type_names();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.index.find(name);
    if (it != t.index.end()) {
        p_ = reinterpret_cast<std::uintptr_t>(it->second);
        return;
    }
    if (t.names.size() == kMax) {
        p_ = own(std::wstring(name));
        return;
    }
    t.names.push_back(std::make_unique<std::wstring>(name));
    const std::wstring* kept = t.names.back().get();
    t.index.emplace(std::wstring_view(*kept), kept);
    p_ = reinterpret_cast<std::uintptr_t>(kept);
}

const KnownTypes& known_types() {
    static const KnownTypes* k = new KnownTypes;  // outlives every database
    return *k;
}

namespace {

// Subclass markers, layer, line type and text style names, application
// names of extended data (not names of their own, such as a block's).
bool shareable(short code) { return code == 100 || code == 8 || code == 6 || code == 7 || code == 1001; }

// Memory of a large drawing comes in huge pages where the system gives
// them: a fresh page costs a fault each, and a drawing fills hundreds of
// thousands of them while it loads.
constexpr std::size_t kHuge = 2u << 20;

} // namespace

unsigned char* huge_block(std::size_t size) {
    void* p = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* base = static_cast<unsigned char*>(p);
    std::size_t lead = (kHuge - (std::size_t)((std::uintptr_t)base % kHuge)) % kHuge;
    if (lead) ::munmap(base, lead);
    if (kHuge - lead) ::munmap(base + lead + size, kHuge - lead);
    ::madvise(base + lead, size, MADV_HUGEPAGE);
    return base + lead;
}

void release_huge_block(unsigned char* p, std::size_t size) { ::munmap(p, size); }

void advise_huge(void* p, std::size_t size) {
    auto from = ((std::uintptr_t)p + kHuge - 1) / kHuge * kHuge;
    auto to = ((std::uintptr_t)p + size) / kHuge * kHuge;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KAN_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAN_PLAIN_HEAP 1
#endif
#endif

// Records of every database, of one size: slabs of huge pages, freed ones
// reused. (Under the address sanitizer the plain heap, which it watches.)
struct RecordSlabs {
    std::mutex lock;
    void* free = nullptr;
    unsigned char* pos = nullptr;
    std::size_t left = 0;
};
RecordSlabs& slabs() {
    static RecordSlabs* s = new RecordSlabs;  // outlives every database
    return *s;
}

} // namespace

void* ObjectRec::operator new(std::size_t n) {
#ifdef KAN_PLAIN_HEAP
    return ::operator new(n);
#else
    KAN_ASSERT(n == sizeof(ObjectRec));
    RecordSlabs& s = slabs();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.free) {
        void* p = s.free;
        std::memcpy(&s.free, p, sizeof(void*));
        return p;
    }
    constexpr std::size_t size = (sizeof(ObjectRec) + alignof(ObjectRec) - 1) / alignof(ObjectRec) * alignof(ObjectRec);
    if (s.left < size) {
        s.pos = huge_block(kHuge);
        s.left = kHuge;
    }
    void* p = s.pos;
    s.pos += size;
    s.left -= size;
    return p;
#endif
}

#ifndef KAN_PLAIN_HEAP
namespace {
// Puts freed records on the free list: a chain from `first`, each holding
// the address of the next, up to `last`.
void free_records(void* first, void* last) {
    RecordSlabs& s = slabs();
    std::lock_guard<std::mutex> hold(s.lock);
    std::memcpy(last, &s.free, sizeof(void*));
    s.free = first;
}
} // namespace
#endif

void ObjectRec::operator delete(void* p) noexcept {
#ifdef KAN_PLAIN_HEAP
    ::operator delete(p);
#else
    if (p) free_records(p, p);
#endif
}

void ObjectRec::destroy_all(std::vector<std::unique_ptr<ObjectRec>>& records) {
#ifdef KAN_PLAIN_HEAP
    records.clear();
#else
    // their memory goes back under one lock, as a drawing has hundreds of
    // thousands of records
    void* chain = nullptr;
    void* last = nullptr;
    for (std::unique_ptr<ObjectRec>& held : records) {
        ObjectRec* r = held.release();
        if (!r) continue;
        r->~ObjectRec();
        std::memcpy(static_cast<void*>(r), &chain, sizeof(void*));
        if (!last) last = r;
        chain = r;
    }
    records.clear();
    if (chain) free_records(chain, last);
#endif
}

char* put_utf8(std::wstring_view v, char* out) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t c = (std::uint32_t)v[i];
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < v.size()) {
            std::uint32_t lo = (std::uint32_t)v[i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00), ++i;
        }
        if (c < 0x80) {
            *out++ = (char)c;
        } else if (c < 0x800) {
            *out++ = (char)(0xC0 | c >> 6);
            *out++ = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = (char)(0xE0 | c >> 12);
            *out++ = (char)(0x80 | ((c >> 6) & 0x3F));
            *out++ = (char)(0x80 | (c & 0x3F));
        } else {
            *out++ = (char)(0xF0 | c >> 18);
            *out++ = (char)(0x80 | ((c >> 12) & 0x3F));
            *out++ = (char)(0x80 | ((c >> 6) & 0x3F));
            *out++ = (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void append_utf8(std::wstring_view v, std::string& out) {
    std::size_t at = out.size();
    out.resize(at + 4 * v.size());
    out.resize((std::size_t)(put_utf8(v, &out[0] + at) - out.data()));
}

std::string_view shared_text(std::uint64_t n) { return shared_texts().text(n); }

std::wstring packed_text(const PackedGroup& g) {
    if (g.form == PackedForm::wide) {
        std::wstring w(g.bytes.size() / sizeof(wchar_t), L'\0');
        std::memcpy(&w[0], g.bytes.data(), w.size() * sizeof(wchar_t));
        return w;
    }
    return decode(g.bytes);
}

void packed_text_into(const PackedGroup& g, std::wstring& out) {
    switch (g.form) {
    case PackedForm::wide: out.assign(reinterpret_cast<const wchar_t*>(g.bytes.data()), g.bytes.size() / sizeof(wchar_t)); break;
    case PackedForm::text:
    case PackedForm::name:
    case PackedForm::shared: decode_into(g.bytes, out); break;
    default: out.clear(); break;
    }
}

Tag packed_tag(const PackedGroup& g) {
    Tag t;
    t.code = g.code;
    switch (g.form) {
    case PackedForm::text:
    case PackedForm::name:
    case PackedForm::wide:
    case PackedForm::shared: t.s = packed_text(g); break;
    case PackedForm::integer: t.i = g.i; break;
    case PackedForm::handle: t.h = (Handle)g.i; break;
    case PackedForm::real: t.r[0] = g.r[0]; break;
    case PackedForm::point2:
    case PackedForm::point3:
        t.r[0] = g.r[0], t.r[1] = g.r[1], t.r[2] = g.form == PackedForm::point3 ? g.r[2] : 0.0;
        t.dims = g.form == PackedForm::point3 ? 3 : 2;
        break;
    case PackedForm::binary:
        for (char c : g.bytes) t.bin.push_back((unsigned char)c);
        break;
    }
    return t;
}

void PackedBuilder::start() {
    start_ = p_ = arena_.free_begin();
    end_ = arena_.free_end();
}

std::pair<const unsigned char*, std::size_t> PackedBuilder::finish() {
    std::size_t n = (std::size_t)(p_ - start_);
    KAN_ASSERT(start_ == arena_.free_begin());
    const unsigned char* kept = arena_.keep(n);
    start_ = p_ = end_ = nullptr;
    return {kept, n};
}

void PackedBuilder::grow(std::size_t n) {
    std::size_t used = (std::size_t)(p_ - start_);
    start_ = arena_.make_room(start_, used, n);
    p_ = start_ + used;
    end_ = arena_.free_end();
}

std::int64_t PackedBuilder::shared(short code, std::string_view utf8) {
    std::size_t n = utf8.size();
    if (!shareable(code) || n == 0 || n > SharedTexts::kLongest) return -1;
    // A text met last is found by its first and last eight bytes and its
    // length, which are the whole of a text up to 16 bytes.
    std::uint64_t first = 0, last = 0;
    std::memcpy(&first, utf8.data(), std::min<std::size_t>(n, 8));
    if (n > 8) std::memcpy(&last, utf8.data() + n - 8, 8);
    std::uint64_t h = (first * 0x9E3779B97F4A7C15ull) ^ ((last + n) * 0xC2B2AE3D27D4EB4Full);
    if (known_.empty()) known_.resize(1024);
    Known& k = known_[(h ^ h >> 29) & 1023];
    if (k.first == first && k.last == last && k.text.size() == n &&
        (n <= 16 || std::memcmp(k.text.data() + 8, utf8.data() + 8, n - 16) == 0))
        return k.number;
    std::string_view kept;
    std::int64_t number = shared_texts().number(utf8, kept);
    if (number >= 0) k = Known{kept, first, last, (std::uint32_t)number};
    return number;
}

void PackedBuilder::text(short code, std::string_view utf8, bool name) {
    if (!name) {
        std::int64_t n = shared(code, utf8);
        if (n >= 0) {
            head(code, PackedForm::shared);
            varint((std::uint64_t)n);
            return;
        }
    }
    head(code, name ? PackedForm::name : PackedForm::text);
    varint(utf8.size());
    bytes(utf8.data(), utf8.size());
}

void PackedBuilder::text(short code, std::wstring_view w, bool name) {
    if (!encodable(w)) {
        head(code, PackedForm::wide);
        varint(w.size() * sizeof(wchar_t));
        bytes(w.data(), w.size() * sizeof(wchar_t));
        return;
    }
    std::string u;
    append_utf8(w, u);
    text(code, std::string_view(u), name);
}

unsigned char* PackedBuilder::text_room(short code, std::size_t n) {
    head(code, PackedForm::text);
    varint(n);
    unsigned char* at = room(n);
    p_ += n;
    return at;
}

void PackedBuilder::tag(const Tag& t) {
    switch (t.kind()) {
    case ValueKind::text:
    case ValueKind::none: return text(t.code, std::wstring_view(t.s));
    case ValueKind::handle:
    case ValueKind::ename:
        if (!t.s.empty()) return text(t.code, std::wstring_view(t.s), true);
        return handle(t.code, t.h);
    case ValueKind::int16:
    case ValueKind::int32:
    case ValueKind::int64:
    case ValueKind::boolean: return integer(t.code, t.i);
    case ValueKind::real: return real(t.code, t.r[0]);
    case ValueKind::point: return point(t.code, t.r, t.dims);
    case ValueKind::binary: return binary(t.code, t.bin.data(), t.bin.size());
    }
}

void PackedBuilder::integer(short code, std::int64_t v) {
    head(code, PackedForm::integer);
    varint(((std::uint64_t)v << 1) ^ (std::uint64_t)(v >> 63));
}

void PackedBuilder::real(short code, double v) {
    head(code, PackedForm::real);
    bytes(&v, sizeof v);
}

void PackedBuilder::point(short code, const double* r, int dims) {
    head(code, dims == 2 ? PackedForm::point2 : PackedForm::point3);
    bytes(r, sizeof(double) * (std::size_t)(dims == 2 ? 2 : 3));
}

void PackedBuilder::handle(short code, Handle h) {
    head(code, PackedForm::handle);
    varint(h);
}

void PackedBuilder::binary(short code, const unsigned char* b, std::size_t n) {
    head(code, PackedForm::binary);
    varint(n);
    if (n) bytes(b, n);
}

unsigned char* PackedArena::make_room(const unsigned char* record, std::size_t used, std::size_t need) {
    if (record == pos_ && used + need <= left_) return pos_;
    std::size_t n = used + need;
    unsigned char* block;
    std::size_t size;
    // small blocks for a small drawing, huge pages once it is large
    if (n <= (256u << 10) && held_ < (4u << 20)) {
        size = 256u << 10;
        small_.push_back(std::unique_ptr<unsigned char[]>(new unsigned char[size]));
        block = small_.back().get();
    } else {
        // A record that outgrows a block of its own (a polyline of a
        // million vertices) moves to one twice its size, and the block it
        // leaves goes: it grows in a few steps and is held once.
        bool alone = used && !huge_.empty() && record == huge_.back().first;
        size = std::max<std::size_t>((std::max(n, alone ? 2 * used : 0) + kHuge - 1) / kHuge * kHuge, 4 * kHuge);
#ifdef __linux__
        // (the system moves its pages, so that it is never held twice)
        void* moved = alone ? ::mremap(huge_.back().first, huge_.back().second, size, MREMAP_MAYMOVE) : MAP_FAILED;
        if (moved != MAP_FAILED) {
            block = static_cast<unsigned char*>(moved);
            ::madvise(block, size, MADV_HUGEPAGE);
            held_ += size - huge_.back().second;
            huge_.back() = {block, size};
            pos_ = block;
            left_ = size;
            return pos_;
        }
#endif
        block = huge_block(size);
        if (alone) {
            std::pair<unsigned char*, std::size_t> left = huge_.back();
            huge_.back() = {block, size};
            std::memcpy(block, record, used);
            release_huge_block(left.first, left.second);
            held_ -= left.second;
            used = 0;
        } else {
            huge_.emplace_back(block, size);
        }
    }
    if (used) std::memcpy(block, record, used);
    pos_ = block;
    left_ = size;
    held_ += size;
    return pos_;
}

const unsigned char* PackedArena::keep(std::size_t size) {
    if (size == 0) return reinterpret_cast<const unsigned char*>("");
    KAN_ASSERT(size <= left_);
    const unsigned char* p = pos_;
    pos_ += size;
    left_ -= size;
    return p;
}

PackedArena::~PackedArena() {
    for (auto& b : huge_) release_huge_block(b.first, b.second);
}

ObjectRec::ObjectRec(const ObjectRec& o)
    : type(o.type), handle(o.handle), parent(o.parent), block(o.block), order(o.order), subs(o.subs),
      revision(next_revision()), tags_(std::make_unique<Tags>(o.tags())), startLine(o.startLine), handleCode(o.handleCode), handlePos(o.handlePos), place(o.place),
      erased(o.erased), detached(o.detached), kind(o.kind), unpacked_(false) {}

const Tags& ObjectRec::tags() const {
    Tags& t = held();
    if (packed_ && !unpacked_) {
        t.clear();
        PackedReader rd = packedGroups();
        PackedGroup g;
        while (rd.next(g)) t.push_back(packed_tag(g));
        unpacked_ = true;
    }
    return t;
}

Tags& ObjectRec::tags() {
    static_cast<const ObjectRec*>(this)->tags();
    revision = next_revision();
    packed_ = nullptr;
    packedSize_ = 0;
    unpacked_ = false;
    return *tags_;
}

const Tag* ObjectRec::peek(int code, Tag& scratch) const {
    if (unpacked_ || !packed_) return tags_ ? find_tag(*tags_, code) : nullptr;
    PackedReader rd = packedGroups();
    PackedGroup g;
    while (rd.next(g))
        if (g.code == code) {
            scratch = packed_tag(g);
            return &scratch;
        }
    return nullptr;
}

} // namespace kanhost
