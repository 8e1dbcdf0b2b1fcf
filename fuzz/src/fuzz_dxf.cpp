// A drawing from outside: whatever its bytes, loading either gives a database
// or fails with a message naming the line; a loaded drawing saves, the saved
// text loads again, the two databases agree record for record, and saving the
// second gives the same text (the save of a load is a fixed point).
#include "fuzz_check.h"

#include "kanhost/database.h"

#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

// Which of the message's numbers could be a line of the input.
bool names_a_line(const std::wstring& message, std::size_t lines)
{
    for (std::size_t i = 0; i < message.size();) {
        if (!std::iswdigit(message[i])) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        while (i < message.size() && std::iswdigit(message[i])) {
            if (n < 100000000) n = n * 10 + static_cast<std::size_t>(message[i] - L'0');
            ++i;
        }
        if (n >= 1 && n <= lines + 1) return true;
    }
    return false;
}

std::size_t count_lines(const std::string& text)
{
    std::size_t n = 1;
    for (char c : text)
        if (c == '\n') ++n;
    return n;
}

bool same_tag(const kanhost::Tag& a, const kanhost::Tag& b)
{
    return a.code == b.code && a.dims == b.dims && a.i == b.i && a.h == b.h && a.s == b.s &&
           a.bin == b.bin && std::memcmp(a.r, b.r, sizeof a.r) == 0;
}

// One line per kind of difference, naming the record's type, so that an
// open finding can be told apart by its text (known-faults).
void report_difference(kanhost::Handle h, const std::wstring& type, const kanhost::Tags* a, const kanhost::Tags* b)
{
    std::fprintf(stderr, "record %llx (%ls) differs after save and load\n", static_cast<unsigned long long>(h),
                 type.c_str());
    if (!a || !b) {
        std::fprintf(stderr, "  missing in the %s load\n", a ? "second" : "first");
        return;
    }
    std::size_t n = a->size() < b->size() ? a->size() : b->size();
    for (std::size_t i = 0; i < n; ++i) {
        if (same_tag((*a)[i], (*b)[i])) continue;
        const auto& x = (*a)[i];
        const auto& y = (*b)[i];
        std::fprintf(stderr, "  tag %zu: code %d/%d i %lld/%lld r %.17g/%.17g h %llx/%llx s '%ls'/'%ls'\n", i,
                     x.code, y.code, static_cast<long long>(x.i), static_cast<long long>(y.i), x.r[0], y.r[0],
                     static_cast<unsigned long long>(x.h), static_cast<unsigned long long>(y.h), x.s.c_str(),
                     y.s.c_str());
        return;
    }
    std::fprintf(stderr, "  (%ls) %s tags: %zu against %zu\n", type.c_str(), a->size() > b->size() ? "loses" : "gains",
                 a->size(), b->size());
}

// Walks what a caller can reach of a database (model space with sub-entities,
// the symbol tables, block definitions, dictionaries from the named-object
// dictionary) and compares each record with the record of the same handle
// in the other database.
class Comparer {
public:
    Comparer(const AcDbDatabase& a, const AcDbDatabase& b) : a_(a), b_(b) {}

    void run()
    {
        auto ms_a = a_.modelSpaceEntities();
        auto ms_b = b_.modelSpaceEntities();
        FUZZ_CHECK(ms_a.size() == ms_b.size());
        for (std::size_t i = 0; i < ms_a.size(); ++i) {
            FUZZ_CHECK(ms_a[i].handle() == ms_b[i].handle());
            entity(ms_a[i]);
        }
        for (const wchar_t* table : {L"LAYER", L"LTYPE", L"STYLE", L"VIEW", L"UCS", L"VPORT", L"DIMSTYLE",
                                     L"APPID", L"BLOCK_RECORD"}) {
            auto ra = a_.tableRecords(table);
            auto rb = b_.tableRecords(table);
            FUZZ_CHECK(ra.size() == rb.size());
            for (std::size_t i = 0; i < ra.size(); ++i) {
                FUZZ_CHECK(ra[i].handle() == rb[i].handle());
                record(ra[i]);
                if (std::wcscmp(table, L"BLOCK_RECORD") == 0) block(ra[i]);
            }
        }
        dictionaries(a_.namedObjectsDictionaryId());
    }

private:
    AcDbObjectId other(AcDbObjectId id) const { return b_.idOfHandle(id.handle()); }

    void record(AcDbObjectId id)
    {
        if (!seen_.insert(id.handle()).second) return;
        const kanhost::Tags* ta = a_.recordTags(id);
        AcDbObjectId od = other(id);
        const kanhost::Tags* tb = od.isNull() ? nullptr : b_.recordTags(od);
        bool same = ta && tb && ta->size() == tb->size() && a_.objectType(id) == b_.objectType(od);
        for (std::size_t i = 0; same && i < ta->size(); ++i) same = same_tag((*ta)[i], (*tb)[i]);
        if (!same) report_difference(id.handle(), a_.objectType(id), ta, tb);
        FUZZ_CHECK(same);
    }

    void entity(AcDbObjectId id)
    {
        record(id);
        auto sa = a_.subEntities(id);
        auto sb = b_.subEntities(other(id));
        FUZZ_CHECK(sa.size() == sb.size());
        for (std::size_t i = 0; i < sa.size(); ++i) {
            FUZZ_CHECK(sa[i].handle() == sb[i].handle());
            record(sa[i]);
        }
    }

    void block(AcDbObjectId rec)
    {
        auto ea = a_.blockEntities(rec);
        auto eb = b_.blockEntities(other(rec));
        FUZZ_CHECK(ea.size() == eb.size());
        for (std::size_t i = 0; i < ea.size(); ++i) {
            FUZZ_CHECK(ea[i].handle() == eb[i].handle());
            entity(ea[i]);
        }
    }

    // Iterative: a hostile drawing may chain dictionaries deeply or in a cycle.
    void dictionaries(AcDbObjectId root)
    {
        if (root.isNull()) return;
        std::vector<AcDbObjectId> todo{root};
        std::set<kanhost::Handle> visited;
        while (!todo.empty()) {
            AcDbObjectId d = todo.back();
            todo.pop_back();
            if (!visited.insert(d.handle()).second) continue;
            record(d);
            if (a_.objectType(d) != L"DICTIONARY") continue;
            auto ka = a_.dictionaryEntries(d);
            auto kb = b_.dictionaryEntries(other(d));
            FUZZ_CHECK(ka.size() == kb.size());
            for (std::size_t i = 0; i < ka.size(); ++i) {
                FUZZ_CHECK(ka[i].first == kb[i].first);
                FUZZ_CHECK(ka[i].second.handle() == kb[i].second.handle());
                if (!ka[i].second.isNull()) todo.push_back(ka[i].second);
            }
        }
    }

    const AcDbDatabase& a_;
    const AcDbDatabase& b_;
    std::set<kanhost::Handle> seen_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string content(reinterpret_cast<const char*>(data), size);
    auto first = kanhost::load_dxf_text(content);
    if (!first) {
        const std::wstring& message = kanhost::last_error();
        if (!names_a_line(message, count_lines(content)))
            std::fprintf(stderr, "load failed without naming a line: '%ls'\n", message.c_str());
        FUZZ_CHECK(names_a_line(message, count_lines(content)));
        return 0;
    }
    std::string saved = kanhost::save_dxf_text(*first);
    auto second = kanhost::load_dxf_text(saved);
    if (!second)
        std::fprintf(stderr, "our own save does not load again: '%ls'\n", kanhost::last_error().c_str());
    FUZZ_CHECK(second != nullptr);
    Comparer(*first, *second).run();
    std::string saved_again = kanhost::save_dxf_text(*second);
    FUZZ_CHECK(saved_again == saved);
    return 0;
}
