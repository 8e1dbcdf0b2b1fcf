// Selection sets and the selection functions of the editor.
#include "api/filter.h"
#include "api/input_impl.h"
#include "api/shapes.h"
#include "api/state.h"
#include "api/text.h"
#include "api/wildcard.h"

#include <algorithm>

namespace kanhost {

namespace {
// Set names carry this in their second word; entity names never do (their
// second word is a slot, never negative).
constexpr std::int64_t kSetTag = -0x5353;
} // namespace

// members and ids hold the same ids, one for lookup and one for order. Erasing from members first
// means the find in ids always succeeds.
bool SelectionSet::remove(AcDbObjectId id)
{
    if (!members.erase(id))
        return false;
    ids.erase(std::find(ids.begin(), ids.end(), id));
    return true;
}

// The name is {set number, kSetTag}. Numbers come from next_set and are not reused until
// clear_selection_state resets it to 1.
void make_set(const std::vector<AcDbObjectId>& ids, ads_name out)
{
    auto& s = state();
    std::int64_t n = s.next_set++;
    SelectionSet& set = s.sets[n];
    set.ids.reserve(ids.size());
    for (auto id : ids)
        set.add(id);
    out[0] = n;
    out[1] = kSetTag;
}

// Needs the tag in the second word; a freed set is no longer found.
SelectionSet* find_set(const ads_name ss)
{
    if (!ss || ss[1] != kSetTag)
        return nullptr;
    auto& sets = state().sets;
    auto it = sets.find(ss[0]);
    return it == sets.end() ? nullptr : &it->second;
}

// Set names are refused before any conversion into an object id.
bool id_of(const ads_name ent, AcDbObjectId& id)
{
    if (!ent || ent[1] == kSetTag)
        return false;
    return acdbGetObjectId(id, ent) == Acad::eOk && id.isValid();
}

void name_of(AcDbObjectId id, ads_name out)
{
    // tmp starts at {0,0}, so out is zero when the call leaves tmp untouched.
    ads_name tmp = {0, 0};
    acdbGetAdsName(tmp, id);
    out[0] = tmp[0];
    out[1] = tmp[1];
}

void clear_selection_state()
{
    auto& s = state();
    s.sets.clear();
    s.next_set = 1;
}

int cancel_code() { return RTCAN; }

namespace {

// Any exception becomes RTERROR with an error text, since these functions are called across a C
// interface.
template <class F>
int guarded(F f)
{
    try {
        return f();
    } catch (...) {
        set_error(L"internal failure");
        return RTERROR;
    }
}

bool matches(AcDbDatabase& db, AcDbObjectId id, const Filter* f)
{
    FilterSubject subject(db, id);
    // every record has a type: none means no record
    return !subject.type().empty() && f->match(subject);
}

std::vector<AcDbObjectId> apply_filter(AcDbDatabase& db, const std::vector<AcDbObjectId>& ids, const Filter* f)
{
    if (!f)
        return ids;
    std::vector<AcDbObjectId> out;
    for (auto id : ids)
        if (matches(db, id, f))
            out.push_back(id);
    return out;
}

const double* as_point(const void* p) { return static_cast<const double*>(p); }

} // namespace
} // namespace kanhost

using namespace kanhost;

// The mode is trimmed, folded, and stripped of a leading '_'. A non-empty result becomes the
// drawing's previous selection, which mode "P" reads back. An empty result returns RTERROR and
// makes no set.
int acedSSGet(const ACHAR* mode, const void* pt1, const void* pt2, const resbuf* filter, ads_name ss)
{
    return guarded([&]() -> int {
        if (!ss)
            return RTERROR;
        auto* db = cur_db();
        auto* doc = cur_doc();
        if (!db) {
            set_error(L"no drawing is open");
            return RTERROR;
        }
        std::unique_ptr<Filter> f;
        if (filter) {
            std::wstring why;
            f = Filter::parse(filter, &why);
            if (!f) {
                set_error(L"bad selection filter: " + why);
                print(L"\nBad selection filter: " + why + L"\n");
                return RTERROR;
            }
        }
        std::wstring m = mode ? fold(trim(mode)) : L"";
        if (!m.empty() && m[0] == L'_')
            m.erase(0, 1);
        std::vector<AcDbObjectId> ids;
        bool filtered = false;
        if (m.empty() || m == L":S" || m == L":S:E" || m == L":E") {
            Request req;
            req.want = Want::Select;
            // ":S" and ":S:E" ask for a single selection step.
            req.single = m.find(L":S") != std::wstring::npos;
            req.prompt = L"\nSelect objects: ";
            // pt1 alone picks only when mode is null; an empty mode string asks the user even with
            // pt1 given.
            if (pt1 && !mode) {
                // a point given without mode: pick there
                AcDbObjectId id;
                if (pick_at(*db, as_point(pt1), pick_box(), id))
                    ids.push_back(id);
            } else {
                Reply r = ask(req);
                if (r.rc == RTCAN)
                    return RTCAN;
                if (r.rc != RTNORM)
                    return RTERROR;
                ids = r.ids;
            }
        } else if ((m == L"X" || m == L"A") && f) {
            // filtered as walked: a filter keeps few of a large drawing
            db->forEachModelSpaceEntity([&](AcDbObjectId id) {
                if (matches(*db, id, f.get()))
                    ids.push_back(id);
                return true;
            });
            filtered = true;
        } else if (m == L"X" || m == L"A") {
            ids = db->modelSpaceEntities();
        } else if (m == L"W" || m == L"C" || m == L"WP" || m == L"CP") {
            if (!pt1 || !pt2) {
                set_error(L"window selection needs two corners");
                return RTERROR;
            }
            // "C" and "CP" select by crossing; "W" and "WP" select by window.
            ids = select_window(*db, as_point(pt1), as_point(pt2), m[0] == L'C');
        } else if (m == L"L") {
            AcDbObjectId id = db->lastEntity();
            if (!id.isNull())
                ids.push_back(id);
        } else if (m == L"P") {
            // "P" and "I" leave out ids that are invalid or erased since they were stored.
            for (auto id : doc->previous)
                if (id.isValid() && !id.isErased())
                    ids.push_back(id);
        } else if (m == L"I") {
            for (auto id : doc->pickfirst)
                if (id.isValid() && !id.isErased())
                    ids.push_back(id);
        } else {
            set_error(L"unknown selection mode \"" + m + L"\"");
            return RTERROR;
        }
        if (!filtered)
            ids = apply_filter(*db, ids, f.get());
        if (ids.empty())
            return RTERROR;
        make_set(ids, ss);
        doc->previous = ids;
        return RTNORM;
    });
}

// Without sname, a new set holds ename, or nothing when ename is null. With sname, ename goes into
// that set and result names the same set, not a copy.
int acedSSAdd(const ads_name ename, const ads_name sname, ads_name result)
{
    return guarded([&]() -> int {
        if (!result)
            return RTERROR;
        AcDbObjectId id;
        if (ename && !id_of(ename, id)) {
            set_error(L"not an entity");
            return RTERROR;
        }
        if (!sname) {
            std::vector<AcDbObjectId> ids;
            if (ename)
                ids.push_back(id);
            make_set(ids, result);
            return RTNORM;
        }
        SelectionSet* set = find_set(sname);
        if (!set) {
            set_error(L"not a selection set");
            return RTERROR;
        }
        if (ename)
            set->add(id);
        result[0] = sname[0];
        result[1] = sname[1];
        return RTNORM;
    });
}

int acedSSDel(const ads_name ename, const ads_name ss)
{
    return guarded([&]() -> int {
        SelectionSet* set = find_set(ss);
        AcDbObjectId id;
        if (!set || !id_of(ename, id) || !set->remove(id))
            return RTERROR;
        return RTNORM;
    });
}

// Indices follow the order in which ids were added; one out of range gives RTERROR.
int acedSSName(const ads_name ss, std::int32_t index, ads_name entres)
{
    return guarded([&]() -> int {
        SelectionSet* set = find_set(ss);
        if (!set || !entres || index < 0 || size_t(index) >= set->ids.size())
            return RTERROR;
        name_of(set->ids[size_t(index)], entres);
        return RTNORM;
    });
}

int acedSSLength(const ads_name ss, std::int32_t* len)
{
    SelectionSet* set = find_set(ss);
    if (!set || !len)
        return RTERROR;
    *len = std::int32_t(set->ids.size());
    return RTNORM;
}

int acedSSMemb(const ads_name ename, const ads_name ss)
{
    return guarded([&]() -> int {
        SelectionSet* set = find_set(ss);
        AcDbObjectId id;
        if (!set || !id_of(ename, id))
            return RTERROR;
        return set->members.count(id) ? RTNORM : RTERROR;
    });
}

// A freed number stays unused, since next_set only grows.
int acedSSFree(const ads_name ss)
{
    if (!find_set(ss))
        return RTERROR;
    state().sets.erase(ss[0]);
    return RTNORM;
}

// Each non-null out gets its own new set of the current pickfirst ids, or null when there are
// none. If an allocation fails, an earlier out may already hold a result buffer.
int acedSSGetFirst(resbuf** gset, resbuf** pset)
{
    return guarded([&]() -> int {
        auto* doc = cur_doc();
        std::vector<AcDbObjectId> ids;
        if (doc)
            for (auto id : doc->pickfirst)
                if (id.isValid() && !id.isErased())
                    ids.push_back(id);
        for (resbuf** out : {gset, pset}) {
            if (!out)
                continue;
            *out = nullptr;
            if (ids.empty())
                continue;
            resbuf* rb = acutNewRb(RTPICKS);
            if (!rb)
                return RTERROR;
            make_set(ids, rb->resval.rlname);
            *out = rb;
        }
        return RTNORM;
    });
}

// A null or zero name clears the pickfirst ids. Otherwise the ids are copied, so later changes to
// the set do not reach pickfirst.
int acedSSSetFirst(const ads_name pset, const ads_name)
{
    return guarded([&]() -> int {
        auto* doc = cur_doc();
        if (!doc)
            return RTERROR;
        if (!pset || (pset[0] == 0 && pset[1] == 0)) {
            doc->pickfirst.clear();
            return RTNORM;
        }
        SelectionSet* set = find_set(pset);
        if (!set)
            return RTERROR;
        doc->pickfirst = set->ids;
        return RTNORM;
    });
}

// wildcard_match takes the pattern first, the reverse of this function's arguments.
int acutWcMatch(const ACHAR* string, const ACHAR* pattern)
{
    if (!string || !pattern)
        return RTERROR;
    try {
        return wildcard_match(pattern, string) ? RTNORM : RTERROR;
    } catch (...) {
        return RTERROR;
    }
}

// A null or zero name does nothing and succeeds. Mode 3 adds the ids to the highlighted set and
// mode 4 removes them. Modes 1 and 2 change nothing but succeed, and any other mode returns
// RTERROR.
int acedRedraw(const ads_name ent, int mode)
{
    return guarded([&]() -> int {
        auto* doc = cur_doc();
        if (!doc)
            return RTERROR;
        if (!ent || (ent[0] == 0 && ent[1] == 0))
            return RTNORM;
        std::vector<AcDbObjectId> ids;
        if (SelectionSet* set = find_set(ent)) {
            ids = set->ids;
        } else {
            AcDbObjectId id;
            if (!id_of(ent, id))
                return RTERROR;
            ids.push_back(id);
        }
        for (auto id : ids) {
            if (mode == 3)
                doc->highlighted.insert(id);
            else if (mode == 4)
                doc->highlighted.erase(id);
        }
        return (mode >= 1 && mode <= 4) ? RTNORM : RTERROR;
    });
}
