// One table per object kind: its subclasses with their groups in file
// order, defaults, required groups and the angles kept in degrees in the
// file. The entity data functions, the object views and the loader of old
// files without subclass markers all order records through these tables.
#include "internal.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace kanhost {

namespace {

// Builds a field with no typed default: the default tag is value-initialised and only given the
// code, so a missing F_REQ or F_EMIT group written from it carries just that code.
FieldSpec F(short code, unsigned flags = 0) {
    FieldSpec f{code, flags, Tag()};
    f.def.code = code;
    return f;
}
FieldSpec T(short code, unsigned flags, std::wstring v) {
    FieldSpec f{code, flags, Tag::text(code, std::move(v))};
    return f;
}
FieldSpec I(short code, unsigned flags, std::int64_t v) {
    FieldSpec f{code, flags, Tag::integer(code, v)};
    return f;
}
FieldSpec R(short code, unsigned flags, double v) {
    FieldSpec f{code, flags, Tag::real(code, v)};
    return f;
}
// The default point has 2 dimensions when F_2D is among the flags, else 3; e.g. P(10, F_RUN |
// F_2D) defaults to a 2-dimensional origin.
FieldSpec P(short code, unsigned flags = 0, double x = 0, double y = 0, double z = 0) {
    FieldSpec f{code, flags, Tag::point(code, x, y, z, (flags & F_2D) ? 2 : 3)};
    return f;
}

// Shared head subclass of every entity kind; group 8 is its only field written when absent, with
// the text "0", the rest are placed only if given.
SubclassSpec entity_subclass() {
    return {L"AcDbEntity",
            {F(67), F(410), T(8, F_EMIT, L"0"), F(6), F(347), F(62), F(370), F(48), F(60), F(420),
             F(430), F(440), F(390), F(284)}};
}

// Returns a fresh list on each call, so TEXT, ATTRIB and ATTDEF can each append their own last
// subclass without touching the others.
std::vector<SubclassSpec> text_subclasses() {
    return {entity_subclass(),
            {L"AcDbText",
             {F(39), P(10, F_REQ), R(40, F_EMIT, 2.5), T(1, F_EMIT, L""), F(50, F_ANGLE), F(41),
              F(51, F_ANGLE), F(7), F(71), F(72), P(11), F(210)}}};
}

// Counts every code-10 group in the record and stores the count in an existing 90 group; with no
// 90 nothing changes. Three points give 90 = 3.
void count_vertices(Tags& tags) {
    std::int64_t n = 0;
    for (const Tag& t : tags)
        if (t.code == 10) ++n;
    if (Tag* c = find_tag(tags, 90)) c->i = n;
}

// Subclasses are listed in file order and fields in their order within each subclass; normalise
// and insert_position both lay records out by walking these lists.
std::vector<KindSpec> build() {
    std::vector<KindSpec> k;
    // The returned reference points into k and is valid only until the next push_back may
    // reallocate, so each adjust or openTail is set before the next add.
    auto add = [&](std::wstring type, bool entity, std::vector<SubclassSpec> subs) -> KindSpec& {
        KindSpec s;
        s.type = std::move(type);
        s.entity = entity;
        s.subclasses = std::move(subs);
        k.push_back(std::move(s));
        return k.back();
    };
    SubclassSpec E = entity_subclass();
    add(L"LINE", true, {E, {L"AcDbLine", {F(39), P(10, F_REQ), P(11, F_REQ), F(210)}}});
    add(L"POINT", true, {E, {L"AcDbPoint", {P(10, F_REQ), F(39), F(210), F(50, F_ANGLE)}}});
    add(L"CIRCLE", true, {E, {L"AcDbCircle", {F(39), P(10, F_REQ), F(40, F_REQ), F(210)}}});
    add(L"ARC", true,
        {E, {L"AcDbCircle", {F(39), P(10, F_REQ), F(40, F_REQ), F(210)}},
         {L"AcDbArc", {F(50, F_REQ | F_ANGLE), F(51, F_REQ | F_ANGLE)}}});
    add(L"LWPOLYLINE", true,
        {E, {L"AcDbPolyline",
             {I(90, F_EMIT, 0), I(70, F_EMIT, 0), F(43), F(38), F(39), P(10, F_RUN | F_2D),
              F(40, F_RUN), F(41, F_RUN), F(42, F_RUN), F(91, F_RUN), F(210)}}});
    {
        // POLYLINE keeps one field list for all its variants; only the second marker is switched
        // by adjust.
        KindSpec& s = add(L"POLYLINE", true,
                          {E, {L"AcDb2dPolyline",
                               {I(66, F_EMIT, 1), P(10, F_EMIT), F(39), I(70, F_EMIT, 0), F(40),
                                F(41), F(71), F(72), F(73), F(74), F(75), F(210)}}});
        // Bits of group 70 are tested in order 64, 16, 8, so 72 (64|8) yields AcDbPolyFaceMesh; no
        // 70 reads as 0 and the marker stays AcDb2dPolyline.
        s.adjust = [](const Tags& given, std::vector<SubclassSpec>& subs) {
            const Tag* f = find_tag(given, 70);
            std::int64_t flags = f ? f->i : 0;
            if (flags & 64) subs[1].marker = L"AcDbPolyFaceMesh";
            else if (flags & 16) subs[1].marker = L"AcDbPolygonMesh";
            else if (flags & 8) subs[1].marker = L"AcDb3dPolyline";
        };
    }
    {
        KindSpec& s = add(L"VERTEX", true,
                          {E, {L"AcDbVertex", {}},
                           {L"AcDb2dVertex",
                            {P(10, F_REQ), F(40), F(41), F(42), I(70, F_EMIT, 0), F(50, F_ANGLE),
                             F(71), F(72), F(73), F(74), F(91)}}});
        // Rewrites the third marker: 128 without 64 gives AcDbFaceRecord, while 192 (128|64) falls
        // to the 64 test and gives AcDbPolyFaceMeshVertex; no matching bit keeps AcDb2dVertex.
        s.adjust = [](const Tags& given, std::vector<SubclassSpec>& subs) {
            const Tag* f = find_tag(given, 70);
            std::int64_t flags = f ? f->i : 0;
            if ((flags & 128) && !(flags & 64)) subs[2].marker = L"AcDbFaceRecord";
            else if (flags & 64) subs[2].marker = L"AcDbPolyFaceMeshVertex";
            else if (flags & 32) subs[2].marker = L"AcDb3dPolylineVertex";
            else if (flags & 16) subs[2].marker = L"AcDbPolygonMeshVertex";
        };
    }
    // SEQEND has only the entity subclass, so only its head groups are ordered.
    add(L"SEQEND", true, {E});
    add(L"INSERT", true,
        {E, {L"AcDbBlockReference",
             {F(66), T(2, F_REQ, L""), P(10, F_REQ), F(41), F(42), F(43), F(50, F_ANGLE), F(70),
              F(71), F(44), F(45), F(210)}}});
    {
        // ATTRIB and ATTDEF extend the text layout with one subclass each; their code 2 is
        // required and 70 written as 0 when absent.
        auto subs = text_subclasses();
        subs.push_back({L"AcDbAttribute", {T(2, F_REQ, L""), I(70, F_EMIT, 0), F(73), F(74)}});
        add(L"ATTRIB", true, subs);
    }
    {
        auto subs = text_subclasses();
        subs.push_back({L"AcDbAttributeDefinition",
                        {T(3, F_EMIT, L""), T(2, F_REQ, L""), I(70, F_EMIT, 0), F(73), F(74)}});
        add(L"ATTDEF", true, subs);
    }
    {
        auto subs = text_subclasses();
        // TEXT carries AcDbText twice; insert_position counts marker occurrences so a new 73 lands
        // in the second section, not the first.
        subs.push_back({L"AcDbText", {F(73)}});
        add(L"TEXT", true, subs);
    }
    add(L"MTEXT", true,
        {E, {L"AcDbMText",
             {P(10, F_REQ), R(40, F_EMIT, 2.5), F(41), F(46), I(71, F_EMIT, 1), I(72, F_EMIT, 5),
              T(1, F_EMIT, L""), F(7), F(210), P(11), F(42), F(43), F(50), F(73), F(44)}}});
    {
        KindSpec& s = add(L"DIMENSION", true,
                          {E, {L"AcDbDimension",
                               {T(2, 0, L""), P(10, F_EMIT), P(11), I(70, F_EMIT, 0), F(71), F(72),
                                F(41), F(42), F(73), F(74), F(75), F(1), F(53, F_ANGLE),
                                F(51, F_ANGLE), F(210), T(3, F_EMIT, L"Standard")}}});
        // Subclasses are appended by the low three bits of group 70: 32 & 7 = 0 adds the aligned
        // and rotated subclasses, 1 adds the aligned one with 50; other values add none, so their
        // extra groups end up after the last subclass.
        s.adjust = [](const Tags& given, std::vector<SubclassSpec>& subs) {
            const Tag* f = find_tag(given, 70);
            int type = f ? (int)(f->i & 7) : 0;
            if (type == 0) {
                subs.push_back({L"AcDbAlignedDimension", {P(12), P(13, F_EMIT), P(14, F_EMIT)}});
                subs.push_back({L"AcDbRotatedDimension", {F(50, F_ANGLE), F(52, F_ANGLE)}});
            } else if (type == 1) {
                subs.push_back({L"AcDbAlignedDimension",
                                {P(12), P(13, F_EMIT), P(14, F_EMIT), F(50, F_ANGLE)}});
            }
        };
    }
    // The boundary and pattern data of a hatch repeat their group codes; its
    // groups are kept in the order given and only the pattern angle is typed.
    {
        // The table gives only the entity head and the pattern angle; normalise and merge_tags
        // handle HATCH with their own paths.
        KindSpec& s = add(L"HATCH", true, {E, {L"AcDbHatch", {F(52, F_ANGLE)}}});
        s.openTail = true;
    }
    add(L"BLOCK", true,
        {E, {L"AcDbBlockBegin",
             {T(2, F_REQ, L""), I(70, F_EMIT, 0), P(10, F_EMIT), T(3, 0, L""), T(1, F_EMIT, L"")}}});
    add(L"ENDBLK", true, {E, {L"AcDbBlockEnd", {}}});
    // Not an entity, so there is no AcDbEntity head; codes 3, 350 and 360 form one run, so entry
    // names and their handles stay interleaved as given.
    add(L"DICTIONARY", false,
        {{L"AcDbDictionary", {F(280), F(281), F(3, F_RUN), F(350, F_RUN), F(360, F_RUN)}}});
    {
        // Free-form record: its body is kept as given, and the 280 default is placed by the
        // openTail path of normalise.
        KindSpec& s = add(L"XRECORD", false, {{L"AcDbXrecord", {I(280, F_EMIT, 1)}}});
        s.openTail = true;
    }
    // 331 and 5 form one run, so the pairs keep their given interleaving.
    add(L"SORTENTSTABLE", false, {{L"AcDbSortentsTable", {F(330), F(331, F_RUN), F(5, F_RUN)}}});
    // Marker-only subclass placed ahead of each table-record subclass below.
    SubclassSpec S{L"AcDbSymbolTableRecord", {}};
    add(L"LAYER", false,
        {S, {L"AcDbLayerTableRecord",
             {T(2, F_REQ, L""), I(70, F_EMIT, 0), I(62, F_EMIT, 7), F(420), T(6, F_EMIT, L"Continuous"),
              F(290), I(370, F_EMIT, -3), F(390), F(347), F(348)}}});
    add(L"STYLE", false,
        {S, {L"AcDbTextStyleTableRecord",
             {T(2, F_REQ, L""), I(70, F_EMIT, 0), R(40, F_EMIT, 0), R(41, F_EMIT, 1),
              R(50, F_EMIT | F_ANGLE, 0), I(71, F_EMIT, 0), R(42, F_EMIT, 2.5), T(3, F_EMIT, L"txt"),
              T(4, F_EMIT, L"")}}});
    add(L"VIEW", false,
        {S, {L"AcDbViewTableRecord",
             {T(2, F_REQ, L""), I(70, F_EMIT, 0), R(40, F_EMIT, 1), P(10, F_EMIT | F_2D),
              R(41, F_EMIT, 1), P(11, F_EMIT, 0, 0, 1), P(12, F_EMIT), R(42, F_EMIT, 50),
              R(43, F_EMIT, 0), R(44, F_EMIT, 0), R(50, F_EMIT | F_ANGLE, 0), I(71, F_EMIT, 0),
              I(281, F_EMIT, 0), I(72, F_EMIT, 0)}}});
    // The dash data from 49 through 9 is one run, so each dash keeps its groups in the order
    // given.
    add(L"LTYPE", false,
        {S, {L"AcDbLinetypeTableRecord",
             {T(2, F_REQ, L""), I(70, F_EMIT, 0), T(3, F_EMIT, L""), I(72, F_EMIT, 65),
              I(73, F_EMIT, 0), R(40, F_EMIT, 0), F(49, F_RUN), F(74, F_RUN), F(75, F_RUN),
              F(340, F_RUN), F(46, F_RUN), F(50, F_RUN), F(44, F_RUN), F(45, F_RUN), F(9, F_RUN)}}});
    add(L"BLOCK_RECORD", false,
        {S, {L"AcDbBlockTableRecord", {T(2, F_REQ, L""), F(340), F(70), F(280), F(281)}}});
    add(L"APPID", false, {S, {L"AcDbRegAppTableRecord", {T(2, F_REQ, L""), I(70, F_EMIT, 0)}}});
    // UCS, VPORT and DIMSTYLE records are kept as they come.
    return k;
}

// Built on the first call and never changed afterwards, so pointers into it (as find_kind stores)
// stay valid.
const std::vector<KindSpec>& kinds() {
    static const std::vector<KindSpec> table = build();
    return table;
}

// Codes of 1000 and above count as extended data even without a preceding -3 group.
bool is_xdata(const Tag& t) { return t.code >= 1000; }

} // namespace

// Searches the unadjusted subclasses in order and returns the first match, so fields added by an
// adjust function are not seen here.
const FieldSpec* KindSpec::field(int code) const {
    for (const SubclassSpec& s : subclasses)
        for (const FieldSpec& f : s.fields)
            if (f.code == code) return &f;
    return nullptr;
}

// DIMENSION's 50 and 52 live only in subclasses that adjust appends, which field() cannot see, so
// they are named here for every dimension type.
bool KindSpec::isAngle(int code) const {
    const FieldSpec* f = field(code);
    if (f && (f->flags & F_ANGLE)) return true;
    if (type == L"DIMENSION") return code == 50 || code == 52;
    return false;
}

// Exact, case-sensitive match on the record type; an unknown type gives nullptr, which callers
// such as apply_point_dims and insert_position treat as "no table".
const KindSpec* find_kind(std::wstring_view type) {
    static const std::unordered_map<std::wstring, const KindSpec*> byType = [] {
        std::unordered_map<std::wstring, const KindSpec*> m;
        for (const KindSpec& k : kinds()) m[k.type] = &k;
        return m;
    }();
    auto it = byType.find(std::wstring(type));
    return it == byType.end() ? nullptr : it->second;
}

// Only narrows points to 2 dimensions for F_2D fields and never widens; openTail kinds and a null
// kind leave all points as they are.
void apply_point_dims(const KindSpec* kind, Tags& tags) {
    if (!kind) return;
    for (Tag& t : tags) {
        if (t.kind() != ValueKind::point) continue;
        const FieldSpec* f = kind->field(t.code);
        if (f && (f->flags & F_2D) && !kind->openTail) t.dims = 2;
    }
}

namespace {
// The codes of the run that field index i of s belongs to.
std::set<int> run_codes(const SubclassSpec& s, std::size_t i) {
    // Widens from field i across neighbouring F_RUN fields; for LWPOLYLINE, index of 40 gives {10,
    // 40, 41, 42, 91}, while a non-run field between two runs keeps them apart.
    std::set<int> codes;
    std::size_t a = i, b = i;
    while (a > 0 && (s.fields[a - 1].flags & F_RUN)) --a;
    while (b + 1 < s.fields.size() && (s.fields[b + 1].flags & F_RUN)) ++b;
    for (std::size_t j = a; j <= b; ++j) codes.insert(s.fields[j].code);
    return codes;
}
} // namespace

// Lays given out as the record is stored in the file; returns through fail when a required group
// is missing and checkRequired is set, else true.
bool normalise(const KindSpec& kind, const Tags& given, Tags& out, bool checkRequired) {
    // adjust works on a copy, so the shared static table is never altered by one record's flags.
    std::vector<SubclassSpec> adjusted;
    if (kind.adjust) {
        adjusted = kind.subclasses;
        kind.adjust(given, adjusted);
    }
    const std::vector<SubclassSpec>& subs = kind.adjust ? adjusted : kind.subclasses;
    out.clear();
    Tags body, xdata;
    bool inXdata = false;
    // Markers are regenerated from the table unless the kind is openTail; 102, -1 and 0 are
    // dropped, and everything after -3 goes to the extended data kept at the very end.
    for (const Tag& t : given) {
        if (t.code == -3) {
            inXdata = true;
            continue;
        }
        if (inXdata || is_xdata(t)) {
            xdata.push_back(t);
            continue;
        }
        if (t.code == 100 && !kind.openTail) continue;
        if (t.code == 102 || t.code == -1 || t.code == 0) continue;
        body.push_back(t);
    }
    // Hatch path: groups listed in the entity subclass are ordered by the table, everything else
    // goes through layout_hatch after an AcDbHatch marker.
    if (kind.type == L"HATCH") {
        // the entity's groups go to their subclass, the hatch's are laid out
        // as the file has them, whatever order the caller gave them in
        const SubclassSpec& e = subs.front();
        Tags own, hatch;
        for (const Tag& t : body) {
            if (t.code == 100) continue;
            bool isEntity = std::any_of(e.fields.begin(), e.fields.end(), [&](const FieldSpec& f) { return f.code == t.code; });
            (isEntity ? own : hatch).push_back(t);
        }
        out.push_back(Tag::text(100, e.marker));
        // Each entity field takes at most one given tag, the first unused one with its code;
        // absent fields are written only if F_EMIT.
        std::vector<bool> taken(own.size(), false);
        for (const FieldSpec& f : e.fields) {
            bool found = false;
            for (std::size_t j = 0; j < own.size() && !found; ++j)
                if (!taken[j] && own[j].code == f.code) out.push_back(own[j]), taken[j] = found = true;
            if (!found && (f.flags & F_EMIT)) out.push_back(f.def);
        }
        out.push_back(Tag::text(100, L"AcDbHatch"));
        layout_hatch(hatch, out);
        out.insert(out.end(), xdata.begin(), xdata.end());
        return true;
    }
    // Free-form path: markers missing from the body are written ahead of it in table order, then
    // the body follows as given.
    if (kind.openTail) {
        // Markers as given are kept; the ones missing are put first.
        for (const SubclassSpec& s : subs) {
            bool present = std::any_of(body.begin(), body.end(), [&](const Tag& t) {
                return t.code == 100 && t.s == s.marker;
            });
            if (!present) {
                out.push_back(Tag::text(100, s.marker));
                if (kind.type == L"XRECORD") {
                    // With the marker added, a 1 is put after it unless the body already starts
                    // with a 280, which then follows the marker directly.
                    if (body.empty() || body.front().code != 280) out.push_back(Tag::integer(280, 1));
                }
            }
        }
        out.insert(out.end(), body.begin(), body.end());
        if (kind.type == L"XRECORD") {
            // an xrecord given with its marker but no cloning flag gets one
            for (std::size_t i = 0; i < out.size(); ++i)
                if (out[i].code == 100 && out[i].s == L"AcDbXrecord") {
                    // Only the first AcDbXrecord marker is checked; a 280 placed at 304 already
                    // follows it, so no second flag is added.
                    if (i + 1 >= out.size() || out[i + 1].code != 280)
                        out.insert(out.begin() + (long)i + 1, Tag::integer(280, 1));
                    break;
                }
        }
        out.insert(out.end(), xdata.begin(), xdata.end());
        return true;
    }
    // Table path: each body tag is consumed at most once, so a code listed in two places takes
    // successive occurrences in turn.
    std::vector<bool> used(body.size(), false);
    for (const SubclassSpec& s : subs) {
        if (!s.marker.empty()) out.push_back(Tag::text(100, s.marker));
        for (std::size_t i = 0; i < s.fields.size(); ++i) {
            const FieldSpec& f = s.fields[i];
            if (f.flags & F_RUN) {
                // Only the first field of a run collects; it takes every unused tag whose code
                // belongs to the run, in given order, so vertices 10,40,10,40 stay paired.
                if (i > 0 && (s.fields[i - 1].flags & F_RUN)) continue;
                std::set<int> codes = run_codes(s, i);
                for (std::size_t j = 0; j < body.size(); ++j)
                    if (!used[j] && codes.count(body[j].code)) {
                        out.push_back(body[j]);
                        used[j] = true;
                    }
                continue;
            }
            bool found = false;
            for (std::size_t j = 0; j < body.size(); ++j)
                if (!used[j] && body[j].code == f.code) {
                    out.push_back(body[j]);
                    used[j] = true;
                    found = true;
                    break;
                }
            if (found) continue;
            // E.g. a LINE without 11 fails as "LINE: group 11 is missing" when checking; otherwise
            // the origin default from P(11, F_REQ) is written.
            if ((f.flags & F_REQ) && checkRequired)
                return fail(kind.type + L": group " + std::to_wstring(f.code) + L" is missing");
            if (f.flags & (F_EMIT | F_REQ)) out.push_back(f.def);
        }
    }
    // Tags the table did not consume, such as a second 39 on a LINE, follow the last subclass in
    // their given order.
    for (std::size_t j = 0; j < body.size(); ++j)
        if (!used[j]) out.push_back(body[j]);
    out.insert(out.end(), xdata.begin(), xdata.end());
    apply_point_dims(&kind, out);
    if (kind.type == L"LWPOLYLINE") count_vertices(out);
    return true;
}

namespace {

// Index just past the object head (owner, reactors): the first subclass
// marker, or 0 for records without markers.
std::size_t body_start(const Tags& tags) {
    // The first marker ends the head; records without markers fall to the skipping loop below.
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i].code == 100) return i;
    // no markers: skip an owner and reactor groups at the front
    std::size_t i = 0;
    while (i < tags.size() && (tags[i].code == 102 || tags[i].code == 330 || tags[i].code == 360)) {
        // A 102 opening with '{' skips through its closing "}" group; e.g. 330, 102 "{X", 330, 102
        // "}", 8 gives 4.
        if (tags[i].code == 102 && tags[i].s.size() > 0 && tags[i].s[0] == L'{') {
            while (i < tags.size() && !(tags[i].code == 102 && tags[i].s == L"}")) ++i;
        }
        ++i;
    }
    return i;
}

// Only looks at codes from 1000 up, not at -3 groups.
std::size_t xdata_start(const Tags& tags) {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i].code >= 1000) return i;
    return tags.size();
}

// Where a new group of `code` goes in `tags` following the kind's table.
std::size_t insert_position(const KindSpec* kind, const Tags& tags, int code) {
    // New groups never go after extended data; with no table or no matching field they are
    // appended just before it.
    std::size_t end = xdata_start(tags);
    if (!kind) return end;
    std::vector<SubclassSpec> adjusted;
    if (kind->adjust) {
        adjusted = kind->subclasses;
        // The adjust function sees the existing tags, so their group 70 picks the markers searched
        // for.
        kind->adjust(tags, adjusted);
    }
    const std::vector<SubclassSpec>& subs = kind->adjust ? adjusted : kind->subclasses;
    for (std::size_t si = 0; si < subs.size(); ++si) {
        const SubclassSpec& s = subs[si];
        for (std::size_t fi = 0; fi < s.fields.size(); ++fi) {
            if (s.fields[fi].code != code) continue;
            // the occurrence of this marker that matches subclass si
            std::size_t nth = 0;
            // nth counts earlier subclasses with the same marker, e.g. 1 for TEXT's 73 in its
            // second AcDbText section.
            for (std::size_t k = 0; k < si; ++k)
                if (subs[k].marker == s.marker) ++nth;
            std::size_t pos = std::string::npos;
            for (std::size_t i = 0, seen = 0; i < end; ++i)
                if (tags[i].code == 100 && tags[i].s == s.marker) {
                    if (seen++ == nth) {
                        pos = i;
                        break;
                    }
                }
            if (pos == std::string::npos) return end;
            std::size_t sectionEnd = pos + 1;
            while (sectionEnd < end && tags[sectionEnd].code != 100) ++sectionEnd;
            // Goes after the last tag whose code belongs to an earlier field of the subclass, else
            // right after the marker; inserting 11 into AcDbLine with 39, 10, 210 lands after 10.
            std::size_t at = pos + 1;
            for (std::size_t i = pos + 1; i < sectionEnd; ++i)
                for (std::size_t pf = 0; pf < fi; ++pf)
                    if (tags[i].code == s.fields[pf].code) at = i + 1;
            return at;
        }
    }
    return end;
}

} // namespace

// Changes may be a full chain with markers or a partial one; matching groups are replaced in
// place, runs as a whole, and new groups are inserted where the table puts them.
void merge_tags(const KindSpec* kind, Tags& tags, const Tags& changes) {
    // The owner and reactor groups in front of the first marker of a full
    // chain are the object's head, not data to change.
    std::size_t from = 0;
    // With markers, everything before the first marker is head; without, only leading 330 and 102
    // groups are.
    bool hasMarker = std::any_of(changes.begin(), changes.end(), [](const Tag& t) { return t.code == 100; });
    if (hasMarker)
        while (from < changes.size() && changes[from].code != 100) ++from;
    else
        while (from < changes.size() && (changes[from].code == 330 || changes[from].code == 102)) ++from;
    Tags ch;
    for (std::size_t i = from; i < changes.size(); ++i) {
        const Tag& t = changes[i];
        if (t.code == 100 || t.code == 102 || t.code == -1 || t.code == 0 || t.code == -3) continue;
        ch.push_back(t);
    }
    // Requires the AcDbEntity marker before AcDbHatch and both before extended data; otherwise the
    // openTail path below replaces the whole body.
    if (kind && kind->type == L"HATCH" && !hasMarker) {
        // a partial chain: the groups it names change, the rest is kept
        std::size_t ent = tags.size(), hat = tags.size(), xd = xdata_start(tags);
        for (std::size_t i = 0; i < xd; ++i)
            if (tags[i].code == 100 && tags[i].s == L"AcDbEntity" && ent == tags.size()) ent = i;
            else if (tags[i].code == 100 && tags[i].s == L"AcDbHatch" && hat == tags.size()) hat = i;
        if (ent < hat && hat < xd) {
            const SubclassSpec& e = kind->subclasses.front();
            // Rank is the field's index in the entity subclass, or its size for a code not listed
            // there.
            auto rank = [&](int code) -> std::size_t {
                for (std::size_t f = 0; f < e.fields.size(); ++f)
                    if (e.fields[f].code == code) return f;
                return e.fields.size();
            };
            Tags own(tags.begin() + (long)ent + 1, tags.begin() + (long)hat);
            Tags hatchNow(tags.begin() + (long)hat + 1, tags.begin() + (long)xd);
            Tags hatchChanges, xdataNew;
            for (const Tag& t : ch) {
                if (t.code >= 1000) {
                    xdataNew.push_back(t);
                } else if (rank(t.code) < e.fields.size()) {
                    auto at = std::find_if(own.begin(), own.end(), [&](const Tag& o) { return o.code == t.code; });
                    if (at != own.end()) {
                        *at = t;
                    } else {
                        // A new entity group goes before the first one ranked later; adding 6
                        // (rank 3) to 8, 62 puts it between them.
                        auto before = std::find_if(own.begin(), own.end(), [&](const Tag& o) { return rank(o.code) > rank(t.code); });
                        own.insert(before, t);
                    }
                } else {
                    hatchChanges.push_back(t);
                }
            }
            Tags out(tags.begin(), tags.begin() + (long)ent + 1);
            out.insert(out.end(), own.begin(), own.end());
            out.push_back(tags[hat]);
            if (hatchChanges.empty()) out.insert(out.end(), hatchNow.begin(), hatchNow.end());
            else merge_hatch(hatchNow, hatchChanges, out);
            // Any new extended data replaces all the old; with none given the old is kept.
            if (xdataNew.empty()) out.insert(out.end(), tags.begin() + (long)xd, tags.end());
            else out.insert(out.end(), xdataNew.begin(), xdataNew.end());
            tags = std::move(out);
            return;
        }
    }
    if (kind && kind->openTail) {
        // free-form data (xrecord, hatch): the given data replaces the old
        std::size_t start = body_start(tags);
        Tags head(tags.begin(), tags.begin() + (long)start);
        Tags repl;
        for (const Tag& t : changes)
            if (t.code != -1 && t.code != 0 && t.code != -3) repl.push_back(t);
        std::size_t rs = 0;
        while (rs < repl.size() && repl[rs].code != 100) ++rs;
        // Without any marker in the changes, all of them are the new body.
        if (rs == repl.size()) rs = 0;
        Tags tail(repl.begin() + (long)rs, repl.end());
        Tags norm;
        // Required groups are not checked here, so a partial free-form body still merges.
        normalise(*kind, tail, norm, false);
        head.insert(head.end(), norm.begin(), norm.end());
        tags = std::move(head);
        return;
    }
    // done makes each code, or each run of codes, be handled once however often it appears in the
    // changes.
    std::set<int> done;
    for (const Tag& t : ch) {
        if (done.count(t.code)) continue;
        // a run of repeated groups is replaced as a whole
        std::set<int> run;
        // Runs are looked up in the unadjusted table; with no kind nothing is a run.
        if (kind)
            for (const SubclassSpec& s : kind->subclasses)
                for (std::size_t i = 0; i < s.fields.size(); ++i)
                    if (s.fields[i].code == t.code && (s.fields[i].flags & F_RUN)) run = run_codes(s, i);
        if (!run.empty()) {
            for (int c : run) done.insert(c);
            std::size_t start = body_start(tags), at = std::string::npos;
            Tags kept;
            for (std::size_t i = 0; i < tags.size(); ++i) {
                // All old tags with any run code are removed, so three new 10s on an LWPOLYLINE
                // drop the old 40, 41, 42 and 91 as well.
                if (i >= start && run.count(tags[i].code)) {
                    if (at == std::string::npos) at = kept.size();
                    continue;
                }
                kept.push_back(tags[i]);
            }
            Tags newRun;
            for (const Tag& c : ch)
                if (run.count(c.code)) newRun.push_back(c);
            // The new run goes where the old one started, or at the table's position when none
            // existed.
            if (at == std::string::npos) at = insert_position(kind, kept, t.code);
            kept.insert(kept.begin() + (long)at, newRun.begin(), newRun.end());
            tags = std::move(kept);
            continue;
        }
        done.insert(t.code);
        std::vector<const Tag*> fresh;
        for (const Tag& c : ch)
            if (c.code == t.code) fresh.push_back(&c);
        std::vector<std::size_t> old;
        for (std::size_t i = body_start(tags); i < tags.size(); ++i)
            if (tags[i].code == t.code) old.push_back(i);
        // The i-th new occurrence replaces the i-th old one; surplus old occurrences are left as
        // they are.
        std::size_t n = std::min(fresh.size(), old.size());
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t dims = tags[old[i]].dims;
            // a name kept where a reference belongs reads as a null
            // reference; given back unchanged, it stays the name
            const Tag& was = tags[old[i]];
            if (!was.s.empty() && fresh[i]->kind() == ValueKind::ename && fresh[i]->h == 0 && fresh[i]->s.empty())
                continue;
            tags[old[i]] = *fresh[i];
            // A replaced point keeps the old tag's dimension count.
            if (fresh[i]->kind() == ValueKind::point) tags[old[i]].dims = dims;
        }
        // Surplus new occurrences follow the last old one in order, or go where the table puts a
        // new group.
        std::size_t at = old.empty() ? insert_position(kind, tags, t.code) : old.back() + 1;
        for (std::size_t i = n; i < fresh.size(); ++i) tags.insert(tags.begin() + (long)(at++), *fresh[i]);
    }
    // Applied after all changes, so inserted 2D points are narrowed and the LWPOLYLINE count in 90
    // matches the final vertices.
    apply_point_dims(kind, tags);
    if (kind && kind->type == L"LWPOLYLINE") count_vertices(tags);
}

} // namespace kanhost
