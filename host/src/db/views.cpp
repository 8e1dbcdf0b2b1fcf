// Typed views on records: the object interface of the host.
#include "internal.h"

#include <algorithm>
#include <cmath>

using namespace kanhost;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Hatch pattern angles and text obliquing angles are stored in degrees in the tags, but the
// methods below take and return radians.
double to_degrees(double r) { return r * 180.0 / kPi; }
double to_radians(double d) { return d * kPi / 180.0; }

// Fallback views for kinds without a dedicated class. They add nothing beyond the type string and
// the tags held by their base classes.
struct GenericObject : AcDbObject {
    explicit GenericObject(std::wstring t) : AcDbObject(std::move(t)) {}
};
struct GenericEntity : AcDbEntity {
    explicit GenericEntity(std::wstring t) : AcDbEntity(std::move(t)) {}
};
struct GenericRecord : AcDbSymbolTableRecord {
    explicit GenericRecord(std::wstring t) : AcDbSymbolTableRecord(std::move(t)) {}
};
struct GenericTable : AcDbSymbolTable {
    explicit GenericTable(std::wstring t) : AcDbSymbolTable(std::move(t)) {}
};

// A fresh record of a kind with the defaults of its table.
Tags skeleton(const std::wstring& type) {
    // An unknown kind gives an empty list. normalise gets no input tags, so only the kind's
    // defaults remain.
    Tags out;
    if (const KindSpec* k = find_kind(type)) normalise(*k, {}, out, false);
    return out;
}

// Every single-group setter in this file comes through here, handing merge_tags the kind found for
// the object's dxf name and a one-tag list.
void set_group(AcDbObject& o, const Tag& t) { merge_tags(find_kind(o.dxfName()), o.tags(), {t}); }

// Drops every tag with the code; here it removes the true-colour group 420 when an index colour is
// set.
void remove_codes(Tags& tags, int code) {
    tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.code == code; }), tags.end());
}

// The callers treat a null result as not being in a database and return an error.
AcDbDatabase* db_of(const AcDbObject& o) { return o.objectId().database(); }

} // namespace

// Returns a new, unattached view owned by the caller. Dedicated classes are tried first, then a
// generic symbol-table record for the five listed table kinds. After that, a type the kind table
// marks as an entity gets a generic entity. Everything else, including unknown types, gets a
// generic object.
AcDbObject* kanhost::make_view(const std::wstring& t) {
    if (t == L"LWPOLYLINE") return new AcDbPolyline();
    if (t == L"HATCH") return new AcDbHatch();
    if (t == L"XRECORD") return new AcDbXrecord();
    if (t == L"DICTIONARY") return new AcDbDictionary();
    if (t == L"LAYER") return new AcDbLayerTableRecord();
    if (t == L"STYLE") return new AcDbTextStyleTableRecord();
    if (t == L"VIEW") return new AcDbViewTableRecord();
    if (t == L"BLOCK_RECORD") return new AcDbBlockTableRecord();
    if (t == L"SORTENTSTABLE") return new AcDbSortentsTable();
    if (t == L"LTYPE" || t == L"APPID" || t == L"UCS" || t == L"VPORT" || t == L"DIMSTYLE")
        return new GenericRecord(t);
    const KindSpec* k = find_kind(t);
    if (k && k->entity) return new GenericEntity(t);
    return new GenericObject(t);
}

// Builds a view over the record in a slot; the slot must hold a record. Table objects get a class
// chosen by their group 2 name. Records placed as entities, sub-entities or block begin and end
// are forced to an entity class. Everything else goes through make_view.
AcDbObject* kanhost::open_view(AcDbDatabase& db, std::int64_t slot, AcDb::OpenMode mode) {
    const ObjectRec* r = db.impl().rec(slot);
    KAN_ASSERT(r != nullptr);
    AcDbObject* v;
    if (r->type == L"TABLE") {
        const Tag* n = find_tag(r->tags(), 2);
        std::wstring name = n ? n->s : L"";
        if (name == L"LAYER") v = new AcDbLayerTable();
        else if (name == L"BLOCK_RECORD") v = new AcDbBlockTable();
        else if (name == L"STYLE") v = new AcDbTextStyleTable();
        else if (name == L"VIEW") v = new AcDbViewTable();
        else v = new GenericTable(name);
    } else if (r->place == Place::entity || r->place == Place::sub || r->place == Place::block_begin ||
               r->place == Place::block_end) {
        v = make_view(r->type);
        // A type that make_view turns into a non-entity is replaced by a GenericEntity, so callers
        // expecting an AcDbEntity get one.
        if (!dynamic_cast<AcDbEntity*>(v)) {
            delete v;
            v = new GenericEntity(r->type);
        }
    } else {
        v = make_view(r->type);
    }
    v->hostSetType(r->type);
    // The record's tags replace the constructor's skeleton defaults, so the opened view shows only
    // what is stored.
    v->tags() = r->tags();
    // hostAttach also marks the view as appended, which close() requires before it will write
    // anything back.
    v->hostAttach(db.impl().idOf(slot), mode);
    return v;
}

// ---- AcDbObject -------------------------------------------------------------

AcDbObject::AcDbObject(std::wstring type) : type_(std::move(type)) { tags_ = skeleton(type_); }
AcDbObject::~AcDbObject() = default;

// Binds the view to a record. After this, close() in write mode writes the tags back.
void AcDbObject::hostAttach(AcDbObjectId id, AcDb::OpenMode mode) {
    id_ = id;
    mode_ = mode;
    appended_ = true;
}

AcDbDatabase* AcDbObject::database() const { return id_.database(); }
bool AcDbObject::isErased() const { return id_.isErased(); }

// The owner comes from the stored record, not from the view's tags, so unsaved edits do not change
// the answer. A view outside any database, or with no record, gives a null id.
AcDbObjectId AcDbObject::ownerId() const {
    AcDbDatabase* db = database();
    if (!db) return {};
    const ObjectRec* r = db->impl().rec(id_.slot());
    return r ? db->idOfHandle(db->impl().ownerOf(*r)) : AcDbObjectId();
}

// Setters use this in an if-initialiser, so any status other than eOk makes them return early;
// only write mode passes.
Acad::ErrorStatus AcDbObject::assertWrite() const {
    return (mode_ == AcDb::kForWrite) ? Acad::eOk : Acad::eNotOpenForWrite;
}

// Erasing goes to the database at once and does not wait for close().
Acad::ErrorStatus AcDbObject::erase(bool erasing) {
    AcDbDatabase* db = database();
    if (!db) return Acad::eNotInDatabase;
    if (mode_ != AcDb::kForWrite) return Acad::eNotOpenForWrite;
    return db->setErased(id_, erasing);
}

// Read views can be raised to write, but notify views cannot. Nothing is re-read, so the tags stay
// as they were when opened.
Acad::ErrorStatus AcDbObject::upgradeOpen() {
    if (mode_ == AcDb::kForNotify) return Acad::eNotOpenForWrite;
    mode_ = AcDb::kForWrite;
    return Acad::eOk;
}

// Only a write-mode view with a database writes its tags back. An attached view is always deleted,
// so its pointer must not be used after this call, except in notify mode. A view that was never
// attached is not deleted and returns eNotInDatabase; the caller still owns it.
Acad::ErrorStatus AcDbObject::close() {
    if (mode_ == AcDb::kForNotify) return Acad::eOk;  // reactor views belong to the host
    if (!appended_) return Acad::eNotInDatabase;
    Acad::ErrorStatus es = Acad::eOk;
    AcDbDatabase* db = database();
    if (mode_ == AcDb::kForWrite && db) es = db->replaceTags(id_, tags_);
    // delete this runs in both read and write mode, and the status from replaceTags is returned
    // afterwards.
    delete this;
    return es;
}

// Opens a fresh view that the caller must close(). A null id, an id without a database or record,
// or an erased record (unless openErased is set) fails with obj left null. Notify mode is opened
// as read.
Acad::ErrorStatus acdbOpenObject(AcDbObject*& obj, AcDbObjectId id, AcDb::OpenMode mode, bool openErased) {
    obj = nullptr;
    if (id.isNull()) return Acad::eNullObjectId;
    AcDbDatabase* db = id.database();
    if (!db || !db->impl().rec(id.slot())) return Acad::eInvalidInput;
    if (!openErased && db->impl().isErased(id.slot())) return Acad::eWasErased;
    obj = open_view(*db, id.slot(), mode == AcDb::kForNotify ? AcDb::kForRead : mode);
    return Acad::eOk;
}

Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity*& ent, AcDbObjectId id, AcDb::OpenMode mode, bool openErased) {
    return acdbOpenObject(ent, id, mode, openErased);
}

// ---- colours and entities ---------------------------------------------------

Acad::ErrorStatus AcCmColor::setRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Packs the channels as 0xRRGGBB, so (255, 128, 0) gives 0xFF8000, and switches the method to
    // by-colour.
    method_ = kByColor;
    rgb_ = ((std::uint32_t)r << 16) | ((std::uint32_t)g << 8) | b;
    return Acad::eOk;
}
Acad::ErrorStatus AcCmColor::setColorIndex(std::int16_t index) {
    if (index < 0 || index > 256) return Acad::eInvalidInput;
    index_ = index;
    // 256 means by layer, 0 means by block, and 1 to 255 are index colours.
    method_ = index == 256 ? kByLayer : index == 0 ? kByBlock : kByACI;
    return Acad::eOk;
}

// An entity with no group 8 reports layer 0.
std::wstring AcDbEntity::layer() const {
    const Tag* t = find_tag(tags(), 8);
    return t ? t->s : L"0";
}
Acad::ErrorStatus AcDbEntity::setLayer(const ACHAR* name) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    if (!name || !*name) return Acad::eInvalidInput;
    set_group(*this, Tag::text(8, name));
    return Acad::eOk;
}
std::int16_t AcDbEntity::colorIndex() const {
    const Tag* t = find_tag(tags(), 62);
    // A missing group 62 reads as 256, by layer.
    return t ? (std::int16_t)t->i : 256;
}
Acad::ErrorStatus AcDbEntity::setColorIndex(std::int16_t index) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    if (index < 0 || index > 256) return Acad::eInvalidInput;
    // Group 420 is removed first, because color() prefers 420 and would otherwise ignore the new
    // index.
    remove_codes(tags(), 420);
    set_group(*this, Tag::integer(62, index));
    return Acad::eOk;
}
// When group 420 is present, its 0xRRGGBB value is unpacked. Otherwise the index from colorIndex()
// is used.
AcCmColor AcDbEntity::color() const {
    AcCmColor c;
    if (const Tag* t = find_tag(tags(), 420)) {
        c.setRGB((t->i >> 16) & 0xFF, (t->i >> 8) & 0xFF, t->i & 0xFF);
    } else {
        c.setColorIndex(colorIndex());
    }
    return c;
}
Acad::ErrorStatus AcDbEntity::setColor(const AcCmColor& c) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    if (c.colorMethod() == AcCmColor::kByColor) {
        // Only group 420 is written, so group 62 keeps its earlier value and colorIndex() still
        // reports it.
        set_group(*this, Tag::integer(420, c.rgb()));
        return Acad::eOk;
    }
    return setColorIndex(c.colorIndex());
}

// ---- lightweight polylines -------------------------------------------------------

namespace {
// One polyline vertex as its run of tags, always starting with its group 10.
struct Vertex {
    Tags tags;  // 10 and the 40/41/42/91 groups that follow it
};
// Each group 10 starts a new vertex, and any 40, 41, 42 or 91 directly after it joins that vertex.
// Any other code ends the run, so a 40 that follows, say, a 70 is not taken as a width.
std::vector<Vertex> read_vertices(const Tags& tags) {
    std::vector<Vertex> v;
    bool in = false;
    for (const Tag& t : tags) {
        if (t.code == 10) {
            v.push_back({{t}});
            in = true;
        } else if (in && (t.code == 40 || t.code == 41 || t.code == 42 || t.code == 91)) {
            v.back().tags.push_back(t);
        } else {
            in = false;
        }
    }
    return v;
}
// Writes all vertex runs back as one list through merge_tags with the LWPOLYLINE kind. An empty
// list has nothing to merge, so it removes every vertex group instead and sets the count in group
// 90 to 0, if 90 exists.
void write_vertices(AcDbObject& o, const std::vector<Vertex>& v) {
    Tags run;
    for (const Vertex& x : v) run.insert(run.end(), x.tags.begin(), x.tags.end());
    if (run.empty()) {
        Tags& t = o.tags();
        t.erase(std::remove_if(t.begin(), t.end(), [](const Tag& g) {
                    return g.code == 10 || g.code == 40 || g.code == 41 || g.code == 42 || g.code == 91;
                }),
                t.end());
        if (Tag* c = find_tag(t, 90)) c->i = 0;
        return;
    }
    merge_tags(find_kind(L"LWPOLYLINE"), o.tags(), run);
}
// Returns the first value of the group in this vertex, or def when the vertex has none.
double group_value(const Vertex& v, int code, double def) {
    const Tag* t = find_tag(v.tags, code);
    return t ? t->r[0] : def;
}
} // namespace

AcDbPolyline::AcDbPolyline() : AcDbEntity(L"LWPOLYLINE") {}

// Counts by parsing the tags on each call; group 90 is not consulted.
unsigned AcDbPolyline::numVerts() const { return (unsigned)read_vertices(tags()).size(); }

Acad::ErrorStatus AcDbPolyline::addVertexAt(unsigned index, const AcGePoint2d& pt, double bulge,
                                            double startWidth, double endWidth) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    std::vector<Vertex> v = read_vertices(tags());
    // An index past the end appends instead of failing.
    if (index > v.size()) index = (unsigned)v.size();
    Vertex x;
    x.tags.push_back(Tag::point(10, pt.x, pt.y, 0, 2));
    // Negative widths are left out, and a zero bulge is not written, because getBulgeAt already
    // defaults to 0.
    if (startWidth >= 0) x.tags.push_back(Tag::real(40, startWidth));
    if (endWidth >= 0) x.tags.push_back(Tag::real(41, endWidth));
    if (bulge != 0.0) x.tags.push_back(Tag::real(42, bulge));
    v.insert(v.begin() + index, x);
    write_vertices(*this, v);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getPointAt(unsigned index, AcGePoint2d& pt) const {
    std::vector<Vertex> v = read_vertices(tags());
    if (index >= v.size()) return Acad::eInvalidInput;
    // tags[0] is always the vertex's group 10, since read_vertices starts each vertex with it.
    pt = AcGePoint2d(v[index].tags[0].r[0], v[index].tags[0].r[1]);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getBulgeAt(unsigned index, double& bulge) const {
    std::vector<Vertex> v = read_vertices(tags());
    if (index >= v.size()) return Acad::eInvalidInput;
    bulge = group_value(v[index], 42, 0.0);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::setBulgeAt(unsigned index, double bulge) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    std::vector<Vertex> v = read_vertices(tags());
    if (index >= v.size()) return Acad::eInvalidInput;
    Tags& t = v[index].tags;
    // Any old bulge is removed first. A nonzero bulge then goes before a 91 if the vertex has one,
    // otherwise at the end. For example, a run 10, 40, 91 becomes 10, 40, 42, 91.
    t.erase(std::remove_if(t.begin(), t.end(), [](const Tag& g) { return g.code == 42; }), t.end());
    if (bulge != 0.0) {
        auto at = std::find_if(t.begin(), t.end(), [](const Tag& g) { return g.code == 91; });
        t.insert(at, Tag::real(42, bulge));
    }
    write_vertices(*this, v);
    return Acad::eOk;
}

bool AcDbPolyline::isClosed() const {
    const Tag* t = find_tag(tags(), 70);
    // Bit 1 of group 70 is the closed flag.
    return t && (t->i & 1);
}
void AcDbPolyline::setClosed(bool closed) {
    const Tag* t = find_tag(tags(), 70);
    std::int64_t f = t ? t->i : 0;
    // Only bit 1 changes: flags 129 with closed false become 128, and a missing 70 counts as 0.
    set_group(*this, Tag::integer(70, closed ? (f | 1) : (f & ~1)));
}
double AcDbPolyline::elevation() const {
    const Tag* t = find_tag(tags(), 38);
    return t ? t->r[0] : 0.0;
}
void AcDbPolyline::setElevation(double z) { set_group(*this, Tag::real(38, z)); }

// ---- hatches -------------------------------------------------------------------

namespace {
// Parsed form of the groups after the AcDbHatch marker. Every edit goes through read_hatch, a
// change to the model, then write_hatch, which rewrites everything after the marker. Edge loops
// and trailing groups pass through as raw tags.
struct HatchModel {
    Point3 elevation{0, 0, 0};
    Point3 normal{0, 0, 1};
    std::wstring pattern = L"SOLID";
    bool solid = true;
    int assoc = 0;
    struct Loop {
        int type = 0;
        AcGePoint2dArray vertices;
        AcGeDoubleArray bulges;
        bool closed = true;
        Tags raw;  // edge loops: kept as they came
    };
    std::vector<Loop> loops;
    int style = 0;
    int patternType = 1;
    double angleDeg = 0, scale = 1;
    Tags rest;  // groups after the pattern data (seed points, gradient ...), kept
};

// Reads groups strictly in order from the marker, taking each optional group only when it is the
// next tag. A missing marker returns the default model. Loops with type bit 2 are parsed into
// vertices and bulges. Other loops keep their tags raw up to the next 92 or 75.
HatchModel read_hatch(const Tags& tags) {
    HatchModel m;
    std::size_t i = 0;
    while (i < tags.size() && !(tags[i].code == 100 && tags[i].s == L"AcDbHatch")) ++i;
    if (i == tags.size()) return m;
    ++i;
    auto at = [&](int code) { return i < tags.size() && tags[i].code == code; };
    if (at(10)) m.elevation = {tags[i].r[0], tags[i].r[1], tags[i].r[2]}, ++i;
    if (at(210)) m.normal = {tags[i].r[0], tags[i].r[1], tags[i].r[2]}, ++i;
    if (at(2)) m.pattern = tags[i++].s;
    if (at(70)) m.solid = tags[i++].i != 0;
    if (at(71)) m.assoc = (int)tags[i++].i;
    std::int64_t nloops = 0;
    if (at(91)) nloops = tags[i++].i;
    // The loop stops early if fewer 92 groups follow than 91 claims, so a too-large count never
    // reads past the loops.
    for (std::int64_t l = 0; l < nloops && at(92); ++l) {
        HatchModel::Loop loop;
        loop.type = (int)tags[i++].i;
        if (loop.type & 2) {
            bool bulged = false;
            if (at(72)) bulged = tags[i++].i != 0;
            if (at(73)) loop.closed = tags[i++].i != 0;
            std::int64_t n = at(93) ? tags[i++].i : 0;
            // A bulge of 0 is pushed whenever the loop has none, so bulges always has one entry
            // per parsed vertex.
            for (std::int64_t k = 0; k < n && at(10); ++k) {
                loop.vertices.emplace_back(tags[i].r[0], tags[i].r[1]);
                ++i;
                double b = 0;
                if (bulged && at(42)) b = tags[i++].r[0];
                loop.bulges.push_back(b);
            }
            while (at(97) || at(330)) loop.raw.push_back(tags[i++]);
        } else {
            while (i < tags.size() && tags[i].code != 92 && tags[i].code != 75) loop.raw.push_back(tags[i++]);
        }
        m.loops.push_back(std::move(loop));
    }
    if (at(75)) m.style = (int)tags[i++].i;
    if (at(76)) m.patternType = (int)tags[i++].i;
    if (at(52)) m.angleDeg = tags[i++].r[0];
    if (at(41)) m.scale = tags[i++].r[0];
    // pattern definition lines are regenerated from the pattern; keep the rest
    if (at(77)) ++i;
    if (at(78)) {
        std::int64_t lines = tags[i++].i;
        // Each pattern line is a run of 53, 43, 44, 45 and 46 groups, then a 79 dash count, then
        // up to that many 49 groups.
        for (std::int64_t l = 0; l < lines; ++l) {
            while (at(53) || at(43) || at(44) || at(45) || at(46)) ++i;
            std::int64_t dashes = at(79) ? tags[i++].i : 0;
            for (std::int64_t d = 0; d < dashes && at(49); ++d) ++i;
        }
    }
    // Whatever follows the pattern data is kept whole in rest.
    m.rest.assign(tags.begin() + (long)std::min(i, tags.size()), tags.end());
    return m;
}

// Cuts the tags just after the marker, adding the marker if it is missing, then writes the model
// in a fixed order. Groups 52, 41 and 77 and the pattern lines are written only for a non-solid
// hatch. A 97 and a 98 of 0 are written when there are no kept tags to follow them.
void write_hatch(AcDbObject& o, const HatchModel& m) {
    Tags& tags = o.tags();
    std::size_t i = 0;
    while (i < tags.size() && !(tags[i].code == 100 && tags[i].s == L"AcDbHatch")) ++i;
    if (i == tags.size()) tags.push_back(Tag::text(100, L"AcDbHatch"));
    // i + 1 keeps the marker. When the marker was just appended, i is the old size, so the minimum
    // with the new size keeps it as well.
    tags.resize(std::min(i + 1, tags.size()));
    tags.push_back(Tag::point(10, m.elevation.x, m.elevation.y, m.elevation.z));
    tags.push_back(Tag::point(210, m.normal.x, m.normal.y, m.normal.z));
    tags.push_back(Tag::text(2, m.pattern));
    tags.push_back(Tag::integer(70, m.solid ? 1 : 0));
    tags.push_back(Tag::integer(71, m.assoc));
    tags.push_back(Tag::integer(91, (std::int64_t)m.loops.size()));
    for (const HatchModel::Loop& l : m.loops) {
        tags.push_back(Tag::integer(92, l.type));
        if (l.type & 2) {
            // Group 72 is set only when some bulge is nonzero. In that case a 42 is written for
            // every vertex, with 0 for any missing entry.
            bool bulged = std::any_of(l.bulges.begin(), l.bulges.end(), [](double b) { return b != 0.0; });
            tags.push_back(Tag::integer(72, bulged ? 1 : 0));
            tags.push_back(Tag::integer(73, l.closed ? 1 : 0));
            tags.push_back(Tag::integer(93, (std::int64_t)l.vertices.size()));
            for (std::size_t k = 0; k < l.vertices.size(); ++k) {
                tags.push_back(Tag::point(10, l.vertices[k].x, l.vertices[k].y, 0, 2));
                if (bulged) tags.push_back(Tag::real(42, k < l.bulges.size() ? l.bulges[k] : 0.0));
            }
            if (l.raw.empty()) tags.push_back(Tag::integer(97, 0));
        }
        tags.insert(tags.end(), l.raw.begin(), l.raw.end());
    }
    tags.push_back(Tag::integer(75, m.style));
    tags.push_back(Tag::integer(76, m.patternType));
    if (!m.solid) {
        tags.push_back(Tag::real(52, m.angleDeg));
        tags.push_back(Tag::real(41, m.scale));
        tags.push_back(Tag::integer(77, 0));
        // Pattern lines are generated from the name only for pattern type 1; other types pass an
        // empty name.
        hatch_pattern_lines(m.patternType == 1 ? m.pattern : L"", m.angleDeg, m.scale, tags);
    }
    if (m.rest.empty()) tags.push_back(Tag::integer(98, 0));
    tags.insert(tags.end(), m.rest.begin(), m.rest.end());
}
} // namespace

// Starts from a minimal entity on layer 0 with the marker, then writes the default model: solid
// pattern, normal +Z and no loops.
AcDbHatch::AcDbHatch() : AcDbEntity(L"HATCH") {
    tags() = {Tag::text(100, L"AcDbEntity"), Tag::text(8, L"0"), Tag::text(100, L"AcDbHatch")};
    write_hatch(*this, HatchModel());
}

// Shared body of the hatch setters: checks write mode, reads the model, applies the edit, writes
// it back and returns eOk. It expands to a return, so it must be the last statement.
#define KAN_HATCH_EDIT(...)                                    \
    if (Acad::ErrorStatus es = assertWrite()) return es;       \
    HatchModel m = read_hatch(tags());                         \
    __VA_ARGS__;                                               \
    write_hatch(*this, m);                                     \
    return Acad::eOk

Acad::ErrorStatus AcDbHatch::setNormal(const AcGeVector3d& n) { KAN_HATCH_EDIT(m.normal = {n.x, n.y, n.z}); }
Acad::ErrorStatus AcDbHatch::setElevation(double z) { KAN_HATCH_EDIT(m.elevation.z = z); }
Acad::ErrorStatus AcDbHatch::setAssociative(bool on) { KAN_HATCH_EDIT(m.assoc = on ? 1 : 0); }
Acad::ErrorStatus AcDbHatch::setPattern(HatchPatternType type, const ACHAR* name) {
    if (!name) return Acad::eInvalidInput;
    // solid follows the name compared in upper case, so "solid" also counts as SOLID.
    KAN_HATCH_EDIT(m.patternType = type; m.pattern = name; m.solid = upper(m.pattern) == L"SOLID");
}
Acad::ErrorStatus AcDbHatch::setHatchStyle(HatchStyle style) { KAN_HATCH_EDIT(m.style = style); }
Acad::ErrorStatus AcDbHatch::setPatternAngle(double radians) { KAN_HATCH_EDIT(m.angleDeg = to_degrees(radians)); }
Acad::ErrorStatus AcDbHatch::setPatternScale(double scale) {
    // Written as !(scale > 0) so that NaN is rejected along with zero and negative values.
    if (!(scale > 0)) return Acad::eInvalidInput;
    KAN_HATCH_EDIT(m.scale = scale);
}
Acad::ErrorStatus AcDbHatch::appendLoop(int loopType, const AcGePoint2dArray& vertices, const AcGeDoubleArray& bulges) {
    // Bulges must be empty or have one entry per vertex; an empty array is expanded to zeros.
    // kPolyline is always added to the loop type.
    if (vertices.empty() || (!bulges.empty() && bulges.size() != vertices.size())) return Acad::eInvalidInput;
    KAN_HATCH_EDIT({
        HatchModel::Loop l;
        l.type = loopType | kPolyline;
        l.vertices = vertices;
        l.bulges = bulges.empty() ? AcGeDoubleArray(vertices.size(), 0.0) : bulges;
        m.loops.push_back(l);
    });
}
Acad::ErrorStatus AcDbHatch::evaluateHatch(bool) { return Acad::eOk; }
std::wstring AcDbHatch::patternName() const { return read_hatch(tags()).pattern; }
// Each getter reparses the tags. The angle is stored in degrees and returned in radians.
double AcDbHatch::patternAngle() const { return to_radians(read_hatch(tags()).angleDeg); }
double AcDbHatch::patternScale() const { return read_hatch(tags()).scale; }
int AcDbHatch::numLoops() const { return (int)read_hatch(tags()).loops.size(); }
// Edge loops report their type with empty vertex and bulge arrays, since only polyline loops are
// parsed into them.
Acad::ErrorStatus AcDbHatch::getLoopAt(int index, int& loopType, AcGePoint2dArray& vertices, AcGeDoubleArray& bulges) const {
    HatchModel m = read_hatch(tags());
    if (index < 0 || index >= (int)m.loops.size()) return Acad::eInvalidInput;
    loopType = m.loops[index].type;
    vertices = m.loops[index].vertices;
    bulges = m.loops[index].bulges;
    return Acad::eOk;
}

// ---- xrecords -------------------------------------------------------------------

namespace {
// User data starts after the AcDbXrecord marker, and after a 280 group too when one follows it
// directly. With no marker, the size is returned, meaning no data.
std::size_t xrecord_data_start(const Tags& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].code == 100 && t[i].s == L"AcDbXrecord") {
            if (i + 1 < t.size() && t[i + 1].code == 280) return i + 2;
            return i + 1;
        }
    return t.size();
}
} // namespace

AcDbXrecord::AcDbXrecord() : AcDbObject(L"XRECORD") {}

Acad::ErrorStatus AcDbXrecord::rbChain(resbuf** ppRb, AcDbDatabase* auxDb) const {
    if (!ppRb) return Acad::eInvalidInput;
    *ppRb = nullptr;
    // Names are converted with the view's own database, then auxDb, then the working database.
    AcDbDatabase* db = database() ? database() : auxDb ? auxDb : working_database();
    if (!db) return Acad::eNoDatabase;
    // Only the groups after the data start are converted. The caller owns the chain and frees it
    // with acutRelRb.
    std::size_t s = xrecord_data_start(tags());
    *ppRb = tags_to_rb(*db, Tags(tags().begin() + (long)s, tags().end()));
    return Acad::eOk;
}

Acad::ErrorStatus AcDbXrecord::setFromRbChain(const resbuf& rb, AcDbDatabase* auxDb) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    AcDbDatabase* db = database() ? database() : auxDb ? auxDb : working_database();
    if (!db) return Acad::eNoDatabase;
    Tags data;
    // The whole chain is converted before any tag changes, so a bad chain leaves the view
    // untouched.
    if (!rb_to_tags(*db, &rb, data)) return Acad::eInvalidInput;
    std::size_t s = xrecord_data_start(tags());
    tags().resize(s);
    // s is 0 only when the view had no tags, and then the XRECORD skeleton is laid down first. A
    // view with tags but no marker gets the data appended after them.
    if (s == 0) tags() = skeleton(L"XRECORD");
    tags().insert(tags().end(), data.begin(), data.end());
    return Acad::eOk;
}

// ---- dictionaries -----------------------------------------------------------

AcDbDictionary::AcDbDictionary() : AcDbObject(L"DICTIONARY") {}

bool AcDbDictionary::has(const ACHAR* key) const {
    AcDbObjectId id;
    return getAt(key, id) == Acad::eOk;
}

// The key is looked up in the database, not in the view's tags. A view without a database, or a
// null key, gives eInvalidInput.
Acad::ErrorStatus AcDbDictionary::getAt(const ACHAR* key, AcDbObjectId& id) const {
    id = AcDbObjectId();
    AcDbDatabase* db = db_of(*this);
    if (!db || !key) return Acad::eInvalidInput;
    id = db->dictionaryGet(objectId(), key);
    return id.isNull() ? Acad::eKeyNotFound : Acad::eOk;
}

Acad::ErrorStatus AcDbDictionary::getAt(const ACHAR* key, AcDbObject*& obj, AcDb::OpenMode mode) const {
    obj = nullptr;
    AcDbObjectId id;
    if (Acad::ErrorStatus es = getAt(key, id)) return es;
    // On success the caller must close() the opened object.
    return acdbOpenObject(obj, id, mode);
}

// Saves this view's tags to the database first. A non-resident value is then appended as a new
// object and attached for write. A resident value has its tags written back instead. An entry that
// held a different object under the key is removed and erased. Both views are reloaded at the end,
// so their tags match what the database stored.
Acad::ErrorStatus AcDbDictionary::setAt(const ACHAR* key, AcDbObject* value, AcDbObjectId& id) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    AcDbDatabase* db = db_of(*this);
    if (!db || !key || !*key || !value) return Acad::eInvalidInput;
    db->replaceTags(objectId(), tags());
    if (!value->isResident()) {
        Tags t{Tag::text(0, value->dxfName())};
        t.insert(t.end(), value->tags().begin(), value->tags().end());
        id = db->appendObject(t);
        if (id.isNull()) return Acad::eInvalidInput;
        value->tags() = *db->recordTags(id);
        value->hostAttach(id, AcDb::kForWrite);
    } else {
        id = value->objectId();
        db->replaceTags(id, value->tags());
    }
    AcDbObjectId old = db->dictionaryGet(objectId(), key);
    if (!old.isNull() && old != id) {
        db->dictionaryRemove(objectId(), key);
        db->setErased(old, true);
    }
    // Setting the same object again under its key leaves the entry alone.
    Acad::ErrorStatus es = old == id ? Acad::eOk : db->dictionarySet(objectId(), key, id);
    tags() = *db->recordTags(objectId());
    value->tags() = *db->recordTags(id);
    return es;
}

// As in setAt, the view's tags are saved before and reloaded after, so earlier edits survive. The
// removed object is not erased here.
Acad::ErrorStatus AcDbDictionary::remove(const ACHAR* key) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    AcDbDatabase* db = db_of(*this);
    if (!db || !key) return Acad::eInvalidInput;
    db->replaceTags(objectId(), tags());
    Acad::ErrorStatus es = db->dictionaryRemove(objectId(), key);
    tags() = *db->recordTags(objectId());
    return es;
}

std::vector<std::pair<std::wstring, AcDbObjectId>> AcDbDictionary::entries() const {
    AcDbDatabase* db = db_of(*this);
    return db ? db->dictionaryEntries(objectId()) : std::vector<std::pair<std::wstring, AcDbObjectId>>();
}

// ---- symbol tables ---------------------------------------------------------------

std::wstring AcDbSymbolTableRecord::getName() const {
    // A record with no group 2 has an empty name.
    const Tag* t = find_tag(tags(), 2);
    return t ? t->s : L"";
}
Acad::ErrorStatus AcDbSymbolTableRecord::setName(const ACHAR* name) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    if (!name || !*name) return Acad::eInvalidInput;
    set_group(*this, Tag::text(2, name));
    return Acad::eOk;
}

AcDbLayerTableRecord::AcDbLayerTableRecord() : AcDbSymbolTableRecord(L"LAYER") {}

// Group 420 wins when present. Otherwise the colour is the absolute value of 62, or 7 when 62 is
// missing. The sign of 62 is the off flag, so -3 reads as index 3.
AcCmColor AcDbLayerTableRecord::color() const {
    AcCmColor c;
    if (const Tag* t = find_tag(tags(), 420)) {
        c.setRGB((t->i >> 16) & 0xFF, (t->i >> 8) & 0xFF, t->i & 0xFF);
        return c;
    }
    const Tag* i = find_tag(tags(), 62);
    c.setColorIndex(i ? (std::int16_t)std::abs(i->i) : 7);
    return c;
}

// The off sign of 62 is kept whatever colour is set. A true colour keeps the existing index beside
// 420. An index outside 1 to 255, such as by layer or by block, becomes 7.
void AcDbLayerTableRecord::setColor(const AcCmColor& c) {
    const Tag* i = find_tag(tags(), 62);
    bool off = i && i->i < 0;
    if (c.colorMethod() == AcCmColor::kByColor) {
        std::int64_t index = i ? std::abs(i->i) : 7;
        set_group(*this, Tag::integer(62, off ? -index : index));
        set_group(*this, Tag::integer(420, c.rgb()));
        return;
    }
    std::int16_t index = c.colorIndex();
    if (index < 1 || index > 255) index = 7;
    remove_codes(tags(), 420);
    set_group(*this, Tag::integer(62, off ? -index : index));
}

bool AcDbLayerTableRecord::isOff() const {
    const Tag* i = find_tag(tags(), 62);
    return i && i->i < 0;
}
void AcDbLayerTableRecord::setIsOff(bool off) {
    const Tag* i = find_tag(tags(), 62);
    std::int64_t index = i ? std::abs(i->i) : 7;
    // An index of 0 cannot carry the negative off sign, so it is replaced by 7.
    if (index == 0) index = 7;
    set_group(*this, Tag::integer(62, off ? -index : index));
}

AcDbTextStyleTableRecord::AcDbTextStyleTableRecord() : AcDbSymbolTableRecord(L"STYLE") {}
double AcDbTextStyleTableRecord::textSize() const {
    const Tag* t = find_tag(tags(), 40);
    return t ? t->r[0] : 0.0;
}
void AcDbTextStyleTableRecord::setTextSize(double h) { set_group(*this, Tag::real(40, h)); }
double AcDbTextStyleTableRecord::obliquingAngle() const {
    const Tag* t = find_tag(tags(), 50);
    // Stored in degrees, returned in radians; setObliquingAngle converts back.
    return t ? to_radians(t->r[0]) : 0.0;
}
void AcDbTextStyleTableRecord::setObliquingAngle(double a) { set_group(*this, Tag::real(50, to_degrees(a))); }
std::wstring AcDbTextStyleTableRecord::fileName() const {
    const Tag* t = find_tag(tags(), 3);
    return t ? t->s : L"";
}
void AcDbTextStyleTableRecord::setFileName(const ACHAR* f) { set_group(*this, Tag::text(3, f ? f : L"")); }

AcDbViewTableRecord::AcDbViewTableRecord() : AcDbSymbolTableRecord(L"VIEW") {}
AcGePoint2d AcDbViewTableRecord::centerPoint() const {
    const Tag* t = find_tag(tags(), 10);
    return t ? AcGePoint2d(t->r[0], t->r[1]) : AcGePoint2d();
}
void AcDbViewTableRecord::setCenterPoint(const AcGePoint2d& p) { set_group(*this, Tag::point(10, p.x, p.y, 0, 2)); }
double AcDbViewTableRecord::height() const {
    const Tag* t = find_tag(tags(), 40);
    return t ? t->r[0] : 0.0;
}
void AcDbViewTableRecord::setHeight(double h) { set_group(*this, Tag::real(40, h)); }
double AcDbViewTableRecord::width() const {
    const Tag* t = find_tag(tags(), 41);
    return t ? t->r[0] : 0.0;
}
void AcDbViewTableRecord::setWidth(double w) { set_group(*this, Tag::real(41, w)); }

AcDbBlockTableRecord::AcDbBlockTableRecord() : AcDbSymbolTableRecord(L"BLOCK_RECORD") {}

// Adds a detached entity to this block. Its dxf name goes in front as group 0, the database
// creates the record, and the entity's tags are reloaded from it. The entity is then attached for
// write, so the caller must close() it.
Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity) {
    id = AcDbObjectId();
    AcDbDatabase* db = db_of(*this);
    if (!db || !entity) return Acad::eInvalidInput;
    if (entity->isResident()) return Acad::eAlreadyInDb;
    Tags t{Tag::text(0, entity->dxfName())};
    t.insert(t.end(), entity->tags().begin(), entity->tags().end());
    id = db->appendEntity(t, objectId());
    if (id.isNull()) return Acad::eInvalidInput;
    entity->tags() = *db->recordTags(id);
    entity->hostAttach(id, AcDb::kForWrite);
    return Acad::eOk;
}
Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbEntity* entity) {
    AcDbObjectId id;
    return appendAcDbEntity(id, entity);
}

AcGePoint3d AcDbBlockTableRecord::origin() const {
    AcDbDatabase* db = db_of(*this);
    return db ? db->blockOrigin(objectId()) : AcGePoint3d();
}

// The origin lives on the block's BLOCK begin record, not on this record. It is written there at
// once, and close() of this view does not affect it.
Acad::ErrorStatus AcDbBlockTableRecord::setOrigin(const AcGePoint3d& p) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    AcDbDatabase* db = db_of(*this);
    BlockInfo* b = db ? db->impl().blockOf(objectId().slot()) : nullptr;
    ObjectRec* r = b ? db->impl().rec(b->begin) : nullptr;
    if (!r) return Acad::eNotInDatabase;
    merge_tags(find_kind(L"BLOCK"), r->tags(), {Tag::point(10, p.x, p.y, p.z)});
    return Acad::eOk;
}

// This view's tags are saved before the lookup and reloaded after, so the view and the record
// agree when a table is created. Without create, a missing table gives eKeyNotFound.
Acad::ErrorStatus AcDbBlockTableRecord::getSortentsTable(AcDbSortentsTable*& table, AcDb::OpenMode mode, bool create) {
    table = nullptr;
    AcDbDatabase* db = db_of(*this);
    if (!db) return Acad::eNotInDatabase;
    db->replaceTags(objectId(), tags());
    std::int64_t s = db->impl().sortentsOf(objectId().slot(), create);
    tags() = *db->recordTags(objectId());
    if (s < 0) return Acad::eKeyNotFound;
    return acdbOpenObject(table, db->impl().idOf(s), mode);
}

AcDbObjectIdArray AcDbBlockTableRecord::entityIds() const {
    AcDbDatabase* db = db_of(*this);
    return db ? db->blockEntities(objectId()) : AcDbObjectIdArray();
}

// ---- draw order ---------------------------------------------------------------

AcDbSortentsTable::AcDbSortentsTable() : AcDbObject(L"SORTENTSTABLE") {}

namespace {
// An entity with its sort key. Entities with no pair in the table use their own handle as the key.
struct OrderEntry {
    AcDbObjectId id;
    Handle key;
};
// The block's entities in drawing order with their sort keys.
std::vector<OrderEntry> draw_order(const AcDbSortentsTable& t) {
    std::vector<OrderEntry> out;
    AcDbDatabase* db = t.database();
    if (!db) return out;
    const Tag* b = nullptr;
    // The owning block is the 330 that find_tag finds from the first subclass marker onward.
    for (std::size_t i = 0; i < t.tags().size(); ++i)
        if (t.tags()[i].code == 100) {
            b = find_tag(t.tags(), 330, i);
            break;
        }
    if (!b) return out;
    std::unordered_map<Handle, Handle> keys;
    const Tags& g = t.tags();
    for (std::size_t i = 0; i + 1 < g.size(); ++i)
        if (g[i].code == 331 && g[i + 1].code == 5) keys[g[i].h] = g[i + 1].h;
    for (const AcDbObjectId& id : db->blockEntities(db->idOfHandle(b->h))) {
        Handle h = id.handle();
        auto k = keys.find(h);
        out.push_back({id, k == keys.end() ? h : k->second});
    }
    // stable_sort keeps block order among equal keys.
    std::stable_sort(out.begin(), out.end(), [](const OrderEntry& a, const OrderEntry& c) { return a.key < c.key; });
    return out;
}

// The sorted set of current keys is handed out in the new order, and a pair is written only where
// an entity's key differs from its own handle. For example, entities A, B and C with handles 1, 2
// and 3 under moveToTop({A}) give the order B, C, A with keys 1, 2, 3. This writes the pairs B→1,
// C→2 and A→3.
Acad::ErrorStatus reorder(AcDbSortentsTable& t, const AcDbObjectIdArray& ids, bool top) {
    std::vector<OrderEntry> order = draw_order(t);
    std::vector<Handle> keys;
    for (const OrderEntry& e : order) keys.push_back(e.key);
    std::sort(keys.begin(), keys.end());
    std::vector<AcDbObjectId> moved, others;
    for (const OrderEntry& e : order)
        (std::find(ids.begin(), ids.end(), e.id) != ids.end() ? moved : others).push_back(e.id);
    // An id not in the block, or an id given twice, makes the counts differ.
    if (moved.size() != ids.size()) return Acad::eInvalidInput;  // an id not of this block
    std::vector<AcDbObjectId> now = top ? others : moved;
    const auto& tail = top ? moved : others;
    now.insert(now.end(), tail.begin(), tail.end());
    Tags& g = t.tags();
    std::size_t i = 0;
    while (i < g.size() && g[i].code != 331) ++i;
    // Everything from the first 331 onward is dropped, so the pairs must be the last groups of the
    // table.
    g.resize(i);
    for (std::size_t k = 0; k < now.size(); ++k) {
        if (now[k].handle() == keys[k]) continue;  // in place already
        g.push_back(Tag::handle(331, now[k].handle()));
        g.push_back(Tag::handle(5, keys[k]));
    }
    return Acad::eOk;
}
} // namespace

Acad::ErrorStatus AcDbSortentsTable::moveToTop(const AcDbObjectIdArray& ids) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    return reorder(*this, ids, true);
}
Acad::ErrorStatus AcDbSortentsTable::moveToBottom(const AcDbObjectIdArray& ids) {
    if (Acad::ErrorStatus es = assertWrite()) return es;
    return reorder(*this, ids, false);
}
Acad::ErrorStatus AcDbSortentsTable::getFullDrawOrder(AcDbObjectIdArray& ids) const {
    ids.clear();
    for (const OrderEntry& e : draw_order(*this)) ids.push_back(e.id);
    return Acad::eOk;
}

// ---- tables -----------------------------------------------------------------------

AcDbSymbolTable::AcDbSymbolTable(std::wstring tableName) : AcDbObject(L"TABLE"), tableName_(std::move(tableName)) {}

bool AcDbSymbolTable::has(const ACHAR* name) const {
    AcDbObjectId id;
    return getAt(name, id) == Acad::eOk;
}
// The name is looked up through the database, not in this table's tags.
Acad::ErrorStatus AcDbSymbolTable::getAt(const ACHAR* name, AcDbObjectId& id) const {
    id = AcDbObjectId();
    AcDbDatabase* db = db_of(*this);
    if (!db || !name) return Acad::eInvalidInput;
    id = db->tableRecord(tableName_, name);
    return id.isNull() ? Acad::eKeyNotFound : Acad::eOk;
}
Acad::ErrorStatus AcDbSymbolTable::add(AcDbSymbolTableRecord* rec) {
    AcDbObjectId id;
    return add(id, rec);
}
// Refuses a resident record or a name already in the table. Otherwise the record is added under
// this table's name, both views are reloaded from the database, and the record is attached for
// write.
Acad::ErrorStatus AcDbSymbolTable::add(AcDbObjectId& id, AcDbSymbolTableRecord* rec) {
    id = AcDbObjectId();
    if (Acad::ErrorStatus es = assertWrite()) return es;
    AcDbDatabase* db = db_of(*this);
    if (!db || !rec) return Acad::eInvalidInput;
    if (rec->isResident()) return Acad::eAlreadyInDb;
    if (has(rec->getName().c_str())) return Acad::eDuplicateKey;
    Tags t{Tag::text(0, rec->dxfName())};
    t.insert(t.end(), rec->tags().begin(), rec->tags().end());
    id = db->addTableRecord(tableName_, t);
    if (id.isNull()) return Acad::eInvalidInput;
    rec->tags() = *db->recordTags(id);
    rec->hostAttach(id, AcDb::kForWrite);
    tags() = *db->recordTags(objectId());
    return Acad::eOk;
}
AcDbObjectIdArray AcDbSymbolTable::recordIds() const {
    AcDbDatabase* db = db_of(*this);
    return db ? db->tableRecords(tableName_) : AcDbObjectIdArray();
}

// ---- database accessors --------------------------------------------------------

namespace {
// The table is found by name in the database, and open_view picks the view class from the table's
// group 2.
template <class T>
Acad::ErrorStatus open_table(AcDbDatabase& db, const wchar_t* name, T*& t, AcDb::OpenMode mode) {
    t = nullptr;
    AcDbObjectId id = db.tableId(name);
    if (id.isNull()) return Acad::eKeyNotFound;
    return acdbOpenObject(t, id, mode);
}
} // namespace

Acad::ErrorStatus AcDbDatabase::getLayerTable(AcDbLayerTable*& t, AcDb::OpenMode mode) {
    return open_table(*this, L"LAYER", t, mode);
}
Acad::ErrorStatus AcDbDatabase::getBlockTable(AcDbBlockTable*& t, AcDb::OpenMode mode) {
    return open_table(*this, L"BLOCK_RECORD", t, mode);
}
Acad::ErrorStatus AcDbDatabase::getTextStyleTable(AcDbTextStyleTable*& t, AcDb::OpenMode mode) {
    return open_table(*this, L"STYLE", t, mode);
}
Acad::ErrorStatus AcDbDatabase::getViewTable(AcDbViewTable*& t, AcDb::OpenMode mode) {
    return open_table(*this, L"VIEW", t, mode);
}
Acad::ErrorStatus AcDbDatabase::getNamedObjectsDictionary(AcDbDictionary*& d, AcDb::OpenMode mode) {
    return acdbOpenObject(d, namedObjectsDictionaryId(), mode);
}
