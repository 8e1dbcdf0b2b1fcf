/*
 * Parses a resbuf chain of selection tests into a tree of Filter objects, then evaluates that tree
 * against one entity at a time. Parser walks the chain with a single cursor. A -4 entry either
 * opens or closes a logical group or gives the relations for the next test. Every other entry
 * becomes a Test built by parse_test. Groups combine their parts with AND, OR, NOT or XOR. A Test
 * reads only the tags of its own group code through FilterSubject, and falls back on an implied
 * default when the entity writes none.
 */
#include "api/filter.h"

#include "api/text.h"
#include "api/wildcard.h"

#include "kanhost/dbapi.h"

#include <cmath>
#include <vector>

namespace kanhost {
namespace {

// The relations a -4 operator can put on a test. Any passes every value, and the two Bit forms act
// on the integer parts of the values.
enum class Rel { Eq, Ne, Lt, Le, Gt, Ge, Any, BitAny, BitAll };

// Maps one trimmed operator word to a Rel, and the three spellings of inequality all give Ne. An
// unknown word leaves r untouched and returns false.
bool parse_rel(std::wstring_view t, Rel& r)
{
    t = trim(t);
    if (t == L"=") r = Rel::Eq;
    else if (t == L"!=" || t == L"/=" || t == L"<>") r = Rel::Ne;
    else if (t == L"<") r = Rel::Lt;
    else if (t == L"<=") r = Rel::Le;
    else if (t == L">") r = Rel::Gt;
    else if (t == L">=") r = Rel::Ge;
    else if (t == L"*") r = Rel::Any;
    else if (t == L"&") r = Rel::BitAny;
    else if (t == L"&=") r = Rel::BitAll;
    else return false;
    return true;
}

// Applies r as a op b. BitAny holds when a and b share a set bit, and BitAll when a has every bit
// of b: with a = 5 and b = 6, 5 & 6 = 4, so BitAny is true and BitAll is false.
bool compare(double a, Rel r, double b)
{
    switch (r) {
    case Rel::Eq: return a == b;
    case Rel::Ne: return a != b;
    case Rel::Lt: return a < b;
    case Rel::Le: return a <= b;
    case Rel::Gt: return a > b;
    case Rel::Ge: return a >= b;
    case Rel::Any: return true;
    case Rel::BitAny: return (std::int64_t(a) & std::int64_t(b)) != 0;
    case Rel::BitAll: return (std::int64_t(a) & std::int64_t(b)) == std::int64_t(b);
    }
    return false;
}

// Values an entity has without writing them.
bool implied_value(int code, Tag& t)
{
    // Sets the code first so a caller can use t like a tag it has read. The switch fills in the
    // value that is compared when the entity writes no tag of this code, and false means the code
    // has no such default.
    t.code = short(code);
    switch (code) {
    case 62: t.i = 256; return true;
    case 6: t.s = L"BYLAYER"; return true;
    case 66: t.i = 0; return true;
    case 67: t.i = 0; return true;
    case 410: t.s = L"Model"; return true;
    case 39: t.r[0] = 0; return true;
    case 60: t.i = 0; return true;
    case 370: t.i = -1; return true;
    default: return false;
    }
}

// One (group code, value) test, optionally carrying the relations of a preceding -4 operator. Code
// 0 tests the entity's type name through pattern.
class Test : public Filter {
public:
    int code = 0;
    ValueKind kind = ValueKind::none;
    bool text = false;
    std::unique_ptr<WildcardPattern> pattern;
    double num[3] = {0, 0, 0};
    Handle ref = 0;
    Rel rel[3] = {Rel::Eq, Rel::Eq, Rel::Eq};
    // True only when an explicit operator came before this test. It decides the result for a
    // missing tag that has no default.
    bool has_rel = false;

    // For a point, each coordinate is checked with its own relation. Handles and entity names
    // compare only for equality, negated under Ne, so < or > act as =. Every other kind compares
    // the integer field as a double.
    bool value_matches(const Tag& g) const
    {
        if (text)
            return pattern->match(g.s);
        switch (kind) {
        case ValueKind::point:
            for (int i = 0; i < 3; ++i)
                if (!compare(g.r[i], rel[i], num[i]))
                    return false;
            return true;
        case ValueKind::real: return compare(g.r[0], rel[0], num[0]);
        case ValueKind::ename:
        case ValueKind::handle: return (g.h == ref) == (rel[0] != Rel::Ne);
        default: return compare(double(g.i), rel[0], num[0]);
        }
    }

    bool match(FilterSubject& subject) const override
    {
        // A type test needs no tag scan, and a test without a pattern never matches.
        if (code == 0)
            return pattern && pattern->match(subject.type());
        bool seen = false, matched = false;
        // The callback returns false once a tag matches, and matched keeps the verdict of the last
        // tag visited. The separate seen flag tells an absent code apart from a code whose tags do
        // not match.
        const bool found = subject.db().scanTags(subject.id(), code, [&](const Tag& g) {
            seen = true;
            matched = value_matches(g);
            return !matched;
        });
        // When scanTags reports false, the test fails outright, even under !=.
        if (!found)
            return false;
        if (seen)
            return matched;
        // With no tag of this code, the implied default is compared instead; for example, a
        // missing 62 is tested as 256.
        Tag implied;
        if (implied_value(code, implied))
            return value_matches(implied);
        // With no default either, only an explicit != passes, since an absent value differs from
        // any operand.
        return has_rel && rel[0] == Rel::Ne;
    }
};

// Combines child filters. And with no parts matches everything, and Or with no parts matches
// nothing. Not and Xor rely on the part counts that parse_group checks.
class Group : public Filter {
public:
    enum Op { And, Or, Not, Xor } op = And;
    std::vector<std::unique_ptr<Filter>> parts;
    bool match(FilterSubject& subject) const override
    {
        switch (op) {
        case And:
            for (auto& p : parts)
                if (!p->match(subject))
                    return false;
            return true;
        case Or:
            for (auto& p : parts)
                if (p->match(subject))
                    return true;
            return false;
        case Not: return !parts[0]->match(subject);
        case Xor: return parts[0]->match(subject) != parts[1]->match(subject);
        }
        return false;
    }
};

// A recursive-descent parser. rb is the cursor shared by every level, and each step advances it;
// error records the first failure.
struct Parser {
    const resbuf* rb;
    std::wstring error;

    // Keeps only the first reason, because outer levels fail as well once an inner one has failed.
    // It returns false so that callers can write return fail(...).
    bool fail(std::wstring why)
    {
        if (error.empty())
            error = std::move(why);
        return false;
    }

    // Parses tests up to the closing word of `op` (or the end at top level).
    bool parse_group(Group& g, const std::wstring& closing)
    {
        while (rb) {
            if (rb->restype == -4) {
                std::wstring w = rb->resval.rstring ? fold(trim(rb->resval.rstring)) : L"";
                // A word starting with < opens a group, except the lone < and the operators <= and
                // <>. For example, <OR opens an Or group that OR> closes.
                if (!w.empty() && w[0] == L'<' && w.size() > 1 && w != L"<=" && w != L"<>") {
                    auto sub = std::make_unique<Group>();
                    std::wstring name = w.substr(1);
                    if (name == L"AND") sub->op = Group::And;
                    else if (name == L"OR") sub->op = Group::Or;
                    else if (name == L"NOT") sub->op = Group::Not;
                    else if (name == L"XOR") sub->op = Group::Xor;
                    else return fail(L"unknown filter group \"" + w + L"\"");
                    rb = rb->rbnext;
                    if (!parse_group(*sub, name + L">"))
                        return false;
                    // Every group needs at least one test, NOT exactly one and XOR exactly two.
                    if ((sub->op == Group::Not && sub->parts.size() != 1) ||
                        (sub->op == Group::Xor && sub->parts.size() != 2) || sub->parts.empty())
                        return fail(L"filter group \"" + w + L"\" has the wrong number of tests");
                    g.parts.push_back(std::move(sub));
                    continue;
                }
                // A word ending in > closes a group, except > and >=. It must close the innermost
                // open group; at top level closing is empty, so any closer fails there.
                if (!w.empty() && w.back() == L'>' && w.size() > 1 && w != L">=") {
                    if (w != closing)
                        return fail(L"\"" + w + L"\" closes no open filter group");
                    rb = rb->rbnext;
                    return true;
                }
                // a relational operator for the next test
                auto t = std::make_unique<Test>();
                // Any other -4 word is a comma-separated list of relations, one per coordinate.
                std::wstring ops = rb->resval.rstring ? rb->resval.rstring : L"";
                size_t start = 0;
                int n = 0;
                while (n < 3) {
                    size_t comma = ops.find(L',', start);
                    if (!parse_rel(ops.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start), t->rel[n]))
                        return fail(L"unknown filter operator \"" + ops + L"\"");
                    ++n;
                    if (comma == std::wstring::npos)
                        break;
                    start = comma + 1;
                }
                // A single relation applies to all three coordinates, while a shorter list fills
                // the rest with Any. For example, "<,>" gives Lt, Gt, Any, and "=" gives Eq three
                // times.
                for (int i = n; i < 3; ++i)
                    t->rel[i] = n == 1 ? t->rel[0] : Rel::Any;
                t->has_rel = true;
                rb = rb->rbnext;
                // An operator must be followed by a plain test, not by another -4 entry or by the
                // end of the chain.
                if (!rb || rb->restype == -4)
                    return fail(L"filter operator \"" + ops + L"\" has no test after it");
                if (!parse_test(*t))
                    return false;
                g.parts.push_back(std::move(t));
                continue;
            }
            auto t = std::make_unique<Test>();
            if (!parse_test(*t))
                return false;
            g.parts.push_back(std::move(t));
        }
        // Running out of chain inside a group is an error, while at top level it simply ends the
        // parse.
        if (!closing.empty())
            return fail(L"filter group not closed (\"" + closing + L"\" missing)");
        return true;
    }

    // Builds one test from the entry at rb and advances rb past it. RTDXF0 becomes code 0, the
    // type test. A plain entry keeps the default relation Eq and has_rel false.
    bool parse_test(Test& t)
    {
        int code = rb->restype == RTDXF0 ? 0 : rb->restype;
        t.code = code;
        t.kind = group_value_kind(code);
        if (t.kind == ValueKind::none)
            return fail(L"group " + std::to_wstring(code) + L" cannot be filtered");
        switch (t.kind) {
        case ValueKind::text:
            if (!rb->resval.rstring)
                return fail(L"filter group " + std::to_wstring(code) + L" has no text");
            t.text = true;
            t.pattern = std::make_unique<WildcardPattern>(rb->resval.rstring);
            break;
        case ValueKind::handle:
            // Code 5 compares the handle parsed from the text. Other handle codes that carry text
            // are matched as wildcard text, and a handle entry without text keeps ref 0.
            if (code == 5 && rb->resval.rstring) {
                t.ref = parse_handle(rb->resval.rstring);
            } else if (rb->resval.rstring) {
                t.text = true;
                t.pattern = std::make_unique<WildcardPattern>(rb->resval.rstring);
            }
            break;
        case ValueKind::ename: {
            // The entity name is turned into its handle; if the lookup fails, ref stays 0.
            AcDbObjectId id;
            if (acdbGetObjectId(id, rb->resval.rlname) == Acad::eOk)
                t.ref = id.handle();
            break;
        }
        case ValueKind::point:
            for (int i = 0; i < 3; ++i)
                t.num[i] = rb->resval.rpoint[i];
            break;
        case ValueKind::real: t.num[0] = rb->resval.rreal; break;
        case ValueKind::int32:
        case ValueKind::int64:
            // Codes 160 to 169 carry a 64-bit integer and other integer codes carry a long; both
            // are stored as doubles for compare.
            t.num[0] = rb->restype >= 160 && rb->restype <= 169 ? double(rb->resval.mnInt64) : double(rb->resval.rlong);
            break;
        default: t.num[0] = rb->resval.rint; break;
        }
        rb = rb->rbnext;
        return true;
    }
};

} // namespace

// Looks the type up on the first call only and returns the cached view afterwards.
std::wstring_view FilterSubject::type()
{
    if (!typed_) {
        type_ = db_.typeOf(id_);
        typed_ = true;
    }
    return type_;
}

// The whole chain forms an implicit And group. On failure, the first error is written to *error
// when error is non-null, and nullptr is returned.
std::unique_ptr<Filter> Filter::parse(const resbuf* chain, std::wstring* error)
{
    Parser p{chain, {}};
    auto g = std::make_unique<Group>();
    if (!p.parse_group(*g, L"")) {
        if (error)
            *error = p.error;
        return nullptr;
    }
    return g;
}

} // namespace kanhost
