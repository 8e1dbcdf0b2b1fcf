// Host memory, result buffers and their conversion to and from records.
#include "internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Zero-byte requests are raised to one byte, so an empty value gets a real block rather than
// whatever malloc(0) yields, and acad_free can release it like any other.
void* acad_malloc(std::size_t size) { return std::malloc(size ? size : 1); }
// Count and size are each raised from zero to one for the same reason. acutNewRb relies on the
// zeroed memory to leave rbnext null and the value union cleared.
void* acad_calloc(std::size_t count, std::size_t size) {
    return std::calloc(count ? count : 1, size ? size : 1);
}
void acad_free(void* p) { std::free(p); }

namespace kanhost {

namespace {

// Codes from 5000 up are result-type codes. Anything below is a group code, which holds() and
// known_type() classify through group_value_kind.
bool is_rt_code(int type) { return type >= 5000; }

// What a buffer of this restype holds.
enum class Holds { nothing, text, shrt, lng, int64, real, point, name, binary, ptr };

// Result-type codes go through the switch. Group codes go through group_value_kind, with -3 (the
// xdata marker) carrying no value. Unknown codes of either family fall through to nothing, so
// their union is never read or freed. For example, RTDXF0 holds text exactly like RTSTR.
Holds holds(int type) {
    if (is_rt_code(type)) {
        switch (type) {
        case RTSTR:
        case RTDXF0: return Holds::text;
        case RTSHORT: return Holds::shrt;
        case RTLONG: return Holds::lng;
        case RTINT64: return Holds::int64;
        case RTREAL:
        case RTANG:
        case RTORINT: return Holds::real;
        case RTPOINT:
        case RT3DPOINT: return Holds::point;
        case RTENAME:
        case RTPICKS: return Holds::name;
        case RTLONG_PTR: return Holds::ptr;
        case RTLB:
        case RTLE:
        case RTDOTE:
        case RTNIL:
        case RTT:
        case RTVOID:
        case RTNONE: return Holds::nothing;
        default: return Holds::nothing;
        }
    }
    // -3 is kept valueless here, matching the -3 special cases in tags_to_rb and rb_to_tags.
    if (type == -3) return Holds::nothing;
    switch (group_value_kind(type)) {
    case ValueKind::text:
    case ValueKind::handle: return Holds::text;
    case ValueKind::ename: return Holds::name;
    case ValueKind::int16:
    case ValueKind::boolean: return Holds::shrt;
    case ValueKind::int32: return Holds::lng;
    case ValueKind::int64: return Holds::int64;
    case ValueKind::real: return Holds::real;
    case ValueKind::point: return Holds::point;
    case ValueKind::binary: return Holds::binary;
    case ValueKind::none: break;
    }
    return Holds::nothing;
}

// Decides which codes acutNewRb accepts. RTNORM is accepted although holds() gives it no value. A
// group code is known when group_value_kind gives it a kind, and -3 is known as well.
bool known_type(int type) {
    if (is_rt_code(type)) {
        switch (type) {
        case RTSTR: case RTDXF0: case RTSHORT: case RTLONG: case RTINT64: case RTREAL:
        case RTANG: case RTORINT: case RTPOINT: case RT3DPOINT: case RTENAME: case RTPICKS:
        case RTLONG_PTR: case RTLB: case RTLE: case RTDOTE: case RTNIL: case RTT: case RTVOID:
        case RTNONE: case RTNORM:
            return true;
        default: return false;
        }
    }
    return type == -3 || group_value_kind(type) != ValueKind::none;
}

// Copies the string with its terminating null into a block from acad_malloc, so acutRelRb can
// release it with acad_free. An empty string yields a one-character block holding just the
// terminator.
ACHAR* dup_text(const std::wstring& s) {
    auto* p = static_cast<ACHAR*>(acad_malloc((s.size() + 1) * sizeof(ACHAR)));
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(ACHAR));
    return p;
}
// A null pointer is copied as an empty string, so a text buffer built through here never holds
// null.
ACHAR* dup_text(const ACHAR* s) { return dup_text(std::wstring(s ? s : L"")); }

} // namespace

} // namespace kanhost

using namespace kanhost;

// Returns null for an unknown code. Otherwise returns a zeroed buffer with rbnext null and every
// value member zero; the caller owns it.
resbuf* acutNewRb(int type) {
    if (!known_type(type)) return nullptr;
    auto* rb = static_cast<resbuf*>(acad_calloc(1, sizeof(resbuf)));
    rb->restype = (short)type;
    return rb;
}

// Walks the chain from rb, reading rbnext before freeing each node. Payloads are chosen by the
// same holds() table that filled them, so a buffer's restype must still match what was stored in
// it. Null input is accepted, and RTNORM is always returned.
int acutRelRb(resbuf* rb) {
    while (rb) {
        resbuf* next = rb->rbnext;
        Holds h = holds(rb->restype);
        if (h == Holds::text) acad_free(rb->resval.rstring);
        else if (h == Holds::binary) acad_free(rb->resval.rbinary.buf);
        acad_free(rb);
        rb = next;
    }
    return RTNORM;
}

// Reads (type, value) pairs until a type of 0. Each value is pulled with va_arg according to
// holds(type): text as const ACHAR*, short and long as int, int64 and real directly, points as a
// pointer to doubles, names as a pointer to two int64 values, and binary as const ads_binary*. For
// example, (RTSTR, L"A", RTSHORT, 5, 0) gives two nodes. An unknown type releases everything built
// so far and returns null.
resbuf* acutBuildList(int rtype, ...) {
    va_list ap;
    va_start(ap, rtype);
    resbuf* head = nullptr;
    resbuf* tail = nullptr;
    // Because a type of 0 ends the list, group code 0 itself cannot be passed through this call.
    for (int type = rtype; type != 0; type = va_arg(ap, int)) {
        resbuf* rb = acutNewRb(type);
        if (!rb) {
            acutRelRb(head);
            head = nullptr;
            break;
        }
        switch (holds(type)) {
        case Holds::text: rb->resval.rstring = dup_text(va_arg(ap, const ACHAR*)); break;
        // Variadic arguments narrower than int arrive promoted to int, so they are read as int and
        // then narrowed.
        case Holds::shrt: rb->resval.rint = (short)va_arg(ap, int); break;
        case Holds::lng: rb->resval.rlong = (std::int32_t)va_arg(ap, int); break;
        case Holds::int64: rb->resval.mnInt64 = va_arg(ap, std::int64_t); break;
        case Holds::real: rb->resval.rreal = va_arg(ap, double); break;
        case Holds::point: {
            const double* p = va_arg(ap, const double*);
            rb->resval.rpoint[0] = p[0];
            rb->resval.rpoint[1] = p[1];
            // RTPOINT reads only two doubles and sets z to 0. The other point type reads three.
            rb->resval.rpoint[2] = type == RTPOINT ? 0.0 : p[2];
            break;
        }
        case Holds::name: {
            const std::int64_t* n = va_arg(ap, const std::int64_t*);
            rb->resval.rlname[0] = n[0];
            rb->resval.rlname[1] = n[1];
            break;
        }
        case Holds::binary: {
            const ads_binary* b = va_arg(ap, const ads_binary*);
            // A null block or a non-positive length gives an empty buffer. acad_malloc(0) still
            // returns a block, so acutRelRb has something to free.
            short len = b && b->clen > 0 ? b->clen : 0;
            rb->resval.rbinary.clen = len;
            rb->resval.rbinary.buf = static_cast<char*>(acad_malloc((std::size_t)len));
            if (len) std::memcpy(rb->resval.rbinary.buf, b->buf, (std::size_t)len);
            break;
        }
        case Holds::ptr: rb->resval.mnLongPtr = va_arg(ap, std::intptr_t); break;
        case Holds::nothing: break;
        }
        // Appending at the tail keeps the chain in argument order.
        if (tail) tail->rbnext = rb;
        else head = rb;
        tail = rb;
    }
    va_end(ap);
    return head;
}

namespace kanhost {

// Converts a record's tags into a new resbuf chain in the same order; the caller releases it with
// acutRelRb. An entity-name group becomes a name from name_of when its handle resolves to a slot.
// Otherwise the name stays zeroed from acutNewRb.
resbuf* tags_to_rb(AcDbDatabase& db, const Tags& tags) {
    resbuf* head = nullptr;
    resbuf* tail = nullptr;
    for (const Tag& t : tags) {
        resbuf* rb = acutNewRb(t.code);
        if (!rb) continue;  // a code outside the table cannot be handed out
        // -3 is forced to none so the xdata marker stays valueless whatever Tag::kind reports.
        switch (t.code == -3 ? ValueKind::none : t.kind()) {
        case ValueKind::text: rb->resval.rstring = dup_text(t.s); break;
        // A handle group with no stored text is written as the text form of its numeric handle.
        case ValueKind::handle: rb->resval.rstring = dup_text(t.s.empty() ? handle_text(t.h) : t.s); break;
        case ValueKind::ename: {
            std::int64_t slot = db.impl().slotOfHandle(t.h);
            if (slot >= 0) name_of(db, slot, rb->resval.rlname);
            break;
        }
        case ValueKind::int16:
        case ValueKind::boolean: rb->resval.rint = (short)t.i; break;
        case ValueKind::int32: rb->resval.rlong = (std::int32_t)t.i; break;
        case ValueKind::int64: rb->resval.mnInt64 = t.i; break;
        case ValueKind::real: rb->resval.rreal = t.r[0]; break;
        case ValueKind::point:
            for (int k = 0; k < 3; ++k) rb->resval.rpoint[k] = t.r[k];
            break;
        case ValueKind::binary: {
            // clen is a short, so binary data is cut to 32767 bytes; a 40000-byte block arrives as
            // its first 32767 bytes.
            std::size_t n = t.bin.size() > 32767 ? 32767 : t.bin.size();
            rb->resval.rbinary.clen = (short)n;
            rb->resval.rbinary.buf = static_cast<char*>(acad_malloc(n));
            if (n) std::memcpy(rb->resval.rbinary.buf, t.bin.data(), n);
            break;
        }
        case ValueKind::none: break;
        }
        if (tail) tail->rbnext = rb;
        else head = rb;
        tail = rb;
    }
    return head;
}

static std::wstring code_text(int code) { return std::to_wstring(code); }

// Converts a chain back into tags, replacing out. At the first bad buffer it returns fail() with a
// message, leaving out holding the tags converted before it. Entity names must carry this
// database's serial and are turned back into handles through the record table.
bool rb_to_tags(AcDbDatabase& db, const resbuf* chain, Tags& out) {
    out.clear();
    for (const resbuf* rb = chain; rb; rb = rb->rbnext) {
        // RTDXF0 is mapped before the range test so it passes as group 0 instead of being rejected
        // as a result-type code.
        int code = rb->restype == RTDXF0 ? 0 : rb->restype;
        if (is_rt_code(code) || code == -3) {
            if (code == -3) {
                // xdata sentinel: keep it as a marker so the data after it stays apart
                out.push_back(Tag::text(-3, L""));
                continue;
            }
            return fail(L"group " + code_text(code) + L" is not a group code");
        }
        ValueKind k = group_value_kind(code);
        Tag t;
        t.code = (short)code;
        switch (k) {
        case ValueKind::text: t.s = rb->resval.rstring ? rb->resval.rstring : L""; break;
        case ValueKind::handle: {
            std::wstring s = rb->resval.rstring ? rb->resval.rstring : L"";
            t.h = parse_handle(s);
            // A zero result from parse_handle is accepted only for text that is empty or all
            // zeros, such as "0" or "000". Any other text that yields 0 is malformed.
            if (!t.h && s.find_first_not_of(L'0') != std::wstring::npos) {
                // a name where a reference belongs stays as the drawing had it
                if (is_pointer_group(code)) {
                    t.s = std::move(s);
                    break;
                }
                return fail(L"group " + code_text(code) + L": bad handle \"" + s + L"\"");
            }
            break;
        }
        case ValueKind::ename: {
            const std::int64_t* n = rb->resval.rlname;
            // An all-zero name is the null entity and becomes handle 0 without a lookup.
            if (n[0] == 0 && n[1] == 0) {
                t.h = 0;
                break;
            }
            if (n[0] != db.serial()) return fail(L"group " + code_text(code) + L": entity name of another drawing");
            // The second half of a name is taken as slot plus one, so name 1 is slot 0 and zero
            // stays free for the null name.
            const ObjectRec* r = db.impl().rec(n[1] - 1);
            if (!r) return fail(L"group " + code_text(code) + L": no such entity");
            t.h = r->handle;
            break;
        }
        case ValueKind::int16:
        case ValueKind::boolean: t.i = rb->resval.rint; break;
        case ValueKind::int32: t.i = rb->resval.rlong; break;
        case ValueKind::int64: t.i = rb->resval.mnInt64; break;
        case ValueKind::real:
            t.r[0] = rb->resval.rreal;
            // NaN and infinities are refused here so they never reach stored records; the point
            // case below does the same for each coordinate.
            if (!std::isfinite(t.r[0])) return fail(L"group " + code_text(code) + L": not a finite number");
            break;
        case ValueKind::point:
            for (int j = 0; j < 3; ++j) {
                t.r[j] = rb->resval.rpoint[j];
                if (!std::isfinite(t.r[j])) return fail(L"group " + code_text(code) + L": not a finite point");
            }
            break;
        case ValueKind::binary: {
            short n = rb->resval.rbinary.clen;
            // A negative length, or a positive length with no buffer, is refused. A zero length
            // with a null buffer is allowed and gives empty data.
            if (n < 0 || (n > 0 && !rb->resval.rbinary.buf)) return fail(L"group " + code_text(code) + L": bad binary block");
            t.bin.assign(rb->resval.rbinary.buf, rb->resval.rbinary.buf + n);
            break;
        }
        case ValueKind::none: return fail(L"group " + code_text(code) + L" is not a group code");
        }
        out.push_back(std::move(t));
    }
    return true;
}

} // namespace kanhost
