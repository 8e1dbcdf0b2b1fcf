/*
 * Holds the shared drawing helpers: copying and comparing result-buffer chains by how each group
 * holds its value, an xrecord holder that reads, rewrites or creates an object from a private
 * chain copy, ownerless xrecords and dictionaries, host variables with the AREA and ZOOM commands,
 * lightweight polylines and draw order, and walks over selected entities, dictionary entries and
 * block attributes. Chains and texts built here are allocated through the host (acutNewRb,
 * acad_malloc), so acutRelRb can release them. Text tables are the exception: they use new[] and
 * must go back through free_text_table. Most walks stop as soon as their callback returns false.
 */
#include "model/drawing.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "winport/cp1250.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

namespace kanplug {

int dxf_value_kind(int code)
{
    // Plain strings and entity type names are text whatever the host table says; codes from 5000
    // up are result types, not groups, so they are held by value.
    if (code == RTSTR || code == RTDXF0)
        return 1;
    if (code >= 5000)
        return 0;
    switch (kanhost::group_value_kind(code)) {
    case kanhost::ValueKind::text:
    case kanhost::ValueKind::handle: return 1;
    case kanhost::ValueKind::binary: return 2;
    default: return 0;
    }
}

// Returns the first group with the code, so a repeated group yields only its first occurrence; a
// null chain gives null.
resbuf* find_dxf_group(resbuf* chain, int code)
{
    for (resbuf* rb = chain; rb; rb = rb->rbnext)
        if (rb->restype == code)
            return rb;
    return nullptr;
}

const resbuf* find_dxf_group(const resbuf* chain, int code)
{
    // Casts away const only to share the walk; nothing in the chain is written.
    return find_dxf_group(const_cast<resbuf*>(chain), code);
}

kanhost::Ocs object_coordinates(const resbuf* data)
{
    const resbuf* type = find_dxf_group(data, 0);
    const resbuf* flags = find_dxf_group(data, 70);
    const resbuf* normal = find_dxf_group(data, 210);
    // Without a type name or a 210 normal there is nothing to derive the coordinates from, so a
    // default-constructed Ocs is returned; a missing 70 group counts as flags 0.
    if (!type || !type->resval.rstring || !normal)
        return kanhost::Ocs();
    return kanhost::entity_ocs(type->resval.rstring, flags ? flags->resval.rint : 0, normal->resval.rpoint);
}

ACHAR* dup_host_text(const ACHAR* text)
{
    if (!text)
        return nullptr;
    // The length includes the terminator, so the copy ends in a null; acad_malloc lets the host
    // free it with the chain. Null in or a failed allocation gives null.
    std::size_t n = std::wcslen(text) + 1;
    auto* copy = static_cast<ACHAR*>(acad_malloc(n * sizeof(ACHAR)));
    if (copy)
        std::memcpy(copy, text, n * sizeof(ACHAR));
    return copy;
}

namespace {

// A buffer of any type, value zeroed (acutNewRb refuses none of ours, but
// it does refuse codes that are neither RT types nor groups).
resbuf* new_buffer(short type)
{
    // Tried first so the buffer is initialised the host's way; the calloc fallback gives the same
    // zeroed value for codes acutNewRb refuses.
    resbuf* rb = acutNewRb(type);
    if (!rb) {
        rb = static_cast<resbuf*>(acad_calloc(1, sizeof(resbuf)));
        if (rb)
            rb->restype = type;
    }
    return rb;
}

} // namespace

resbuf* copy_resbuf_chain(const resbuf* chain)
{
    resbuf* head = nullptr;
    // Points at the link the next copy goes into, so groups are appended in their original order
    // without walking the copy.
    resbuf** tail = &head;
    for (const resbuf* rb = chain; rb; rb = rb->rbnext) {
        resbuf* copy = new_buffer(rb->restype);
        // On an allocation failure the partial copy is released and null returned; a null chain
        // also gives null, so callers that must tell the two apart check the input too.
        if (!copy) {
            acutRelRb(head);
            return nullptr;
        }
        switch (dxf_value_kind(rb->restype)) {
        case 1:
            copy->resval.rstring = dup_host_text(rb->resval.rstring);
            break;
        case 2: {
            short n = rb->resval.rbinary.clen;
            copy->resval.rbinary.clen = n;
            copy->resval.rbinary.buf = nullptr;
            // A zero length or a missing source buffer leaves the copy with a null buffer but the
            // same length.
            if (n > 0 && rb->resval.rbinary.buf) {
                copy->resval.rbinary.buf = static_cast<char*>(acad_malloc(static_cast<std::size_t>(n)));
                if (copy->resval.rbinary.buf)
                    std::memcpy(copy->resval.rbinary.buf, rb->resval.rbinary.buf, static_cast<std::size_t>(n));
            }
            break;
        }
        default:
            copy->resval = rb->resval;
            break;
        }
        // Keeps the copy terminated after every step.
        copy->rbnext = nullptr;
        *tail = copy;
        tail = &copy->rbnext;
    }
    return head;
}

bool same_chain(const resbuf* a, const resbuf* b)
{
    for (; a && b; a = a->rbnext, b = b->rbnext) {
        if (a->restype != b->restype)
            return false;
        const int code = a->restype;
        bool same = true;
        if (dxf_value_kind(code) == 1) {
            // A null text and an empty text compare equal.
            same = std::wstring_view(a->resval.rstring ? a->resval.rstring : L"") ==
                   std::wstring_view(b->resval.rstring ? b->resval.rstring : L"");
        } else if (dxf_value_kind(code) == 2) {
            // Equal lengths of 0 or less need no byte comparison, so the buffers are not touched.
            same = a->resval.rbinary.clen == b->resval.rbinary.clen &&
                   (a->resval.rbinary.clen <= 0 ||
                    std::memcmp(a->resval.rbinary.buf, b->resval.rbinary.buf,
                                static_cast<std::size_t>(a->resval.rbinary.clen)) == 0);
        } else {
            switch (kanhost::group_value_kind(code)) {
            case kanhost::ValueKind::int16:
            case kanhost::ValueKind::boolean: same = a->resval.rint == b->resval.rint; break;
            case kanhost::ValueKind::int32: same = a->resval.rlong == b->resval.rlong; break;
            case kanhost::ValueKind::int64: same = a->resval.mnInt64 == b->resval.mnInt64; break;
            case kanhost::ValueKind::real: same = a->resval.rreal == b->resval.rreal; break;
            case kanhost::ValueKind::point:
                same = std::memcmp(a->resval.rpoint, b->resval.rpoint, sizeof(ads_point)) == 0;
                break;
            case kanhost::ValueKind::ename:
                // Compares the two halves of the entity name rather than the whole union.
                same = a->resval.rlname[0] == b->resval.rlname[0] && a->resval.rlname[1] == b->resval.rlname[1];
                break;
            default: same = std::memcmp(&a->resval, &b->resval, sizeof a->resval) == 0; break;
            }
        }
        if (!same)
            return false;
    }
    // True only when both chains end together: a chain that is a prefix of the other, say 3 groups
    // against 4, gives false.
    return !a && !b;
}

// ---- xrecord_handle -----------------------------------------------------------

xrecord_handle::xrecord_handle() { ads_name_clear(name_); }

xrecord_handle::~xrecord_handle() { release(); }

void xrecord_handle::read(const ads_name name)
{
    // Drops the previous chain and name first, so a failed read leaves no chain from an earlier
    // object.
    release();
    ads_name_clear(name_);
    if (!name || ads_name_nil(name))
        return;
    // The name is kept even if the object then cannot be opened, so write() may still try it later
    // with a new chain.
    ads_name_set(name, name_);
    AcDbObjectId id;
    if (acdbGetObjectId(id, name) != Acad::eOk)
        return;
    AcDbXrecord* x = nullptr;
    if (acdbOpenObject(x, id, AcDb::kForRead) != Acad::eOk)
        return;
    resbuf* data = nullptr;
    // The partial data of a failed read is released instead of being kept.
    if (x->rbChain(&data) == Acad::eOk)
        chain_ = data;
    else
        acutRelRb(data);
    x->close();
}

int xrecord_handle::name(ads_name out) const
{
    ads_name_set(name_, out);
    // The name is copied out even when it is nil, so out is always defined.
    return ads_name_nil(name_) ? RTNONE : RTNORM;
}

int xrecord_handle::set_chain(const resbuf* chain)
{
    // The copy is taken before the old chain is released, so passing this handle's own chain()
    // works; the result is always RTNORM.
    resbuf* copy = copy_resbuf_chain(chain);
    release();
    chain_ = copy;
    return RTNORM;
}

// The caller owns the copy and releases it with acutRelRb.
resbuf* xrecord_handle::copy_chain() const { return copy_resbuf_chain(chain_); }

int xrecord_handle::write()
{
    // Needs both a name (from read) and a chain; without either nothing is opened.
    if (ads_name_nil(name_) || !chain_)
        return RTERROR;
    AcDbObjectId id;
    if (acdbGetObjectId(id, name_) != Acad::eOk)
        return RTERROR;
    AcDbXrecord* x = nullptr;
    if (acdbOpenObject(x, id, AcDb::kForWrite) != Acad::eOk)
        return RTERROR;
    Acad::ErrorStatus es = x->setFromRbChain(*chain_);
    // The object is closed whether or not the new data took.
    x->close();
    return es == Acad::eOk ? RTNORM : RTERROR;
}

int xrecord_handle::create()
{
    ads_name made;
    // The handle's name changes only when the object was made.
    int rc = create_xrecord(chain_, made);
    if (rc == RTNORM)
        ads_name_set(made, name_);
    return rc;
}

void xrecord_handle::release()
{
    acutRelRb(chain_);
    // Nulling the pointer keeps a later release or the destructor from releasing the same chain
    // twice.
    chain_ = nullptr;
}

int create_xrecord(const resbuf* chain, ads_name out)
{
    ads_name_clear(out);
    // The two fixed groups, type and subclass, lead the data; the copied chain is hung after the
    // second.
    resbuf* head = acutBuildList(RTDXF0, L"XRECORD", 100, L"AcDbXrecord", 0);
    if (!head)
        return RTERROR;
    head->rbnext->rbnext = copy_resbuf_chain(chain);
    // A null chain makes an xrecord without data, but a chain whose copy failed is an error.
    if (chain && !head->rbnext->rbnext) {
        acutRelRb(head);
        return RTERROR;
    }
    // The host makes the whole object or nothing.
    int rc = acdbEntMakeX(head, out);
    acutRelRb(head);
    if (rc != RTNORM) {
        ads_name_clear(out);
        return RTERROR;
    }
    return RTNORM;
}

int add_dictionary(const ads_name parent, const wchar_t* name, ads_name out, int cloning)
{
    // A negative cloning value leaves out the 281 group, so the host's default applies.
    resbuf* data = cloning < 0 ? acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 0)
                               : acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 281, cloning, 0);
    ads_name made;
    const int rc = data ? acdbEntMakeX(data, made) : RTERROR;
    acutRelRb(data);
    if (rc != RTNORM)
        return RTERROR;
    // The ownerless dictionary is deleted when it cannot be filed under the name, so no orphan
    // stays in the drawing.
    if (acdbDictAdd(parent, name, made) != RTNORM) {
        acdbEntDel(made);
        return RTERROR;
    }
    ads_name_set(made, out);
    return RTNORM;
}

// ---- host variables and commands ------------------------------------------------

const ACHAR* drawing_name()
{
    // A static buffer shared by all calls: each call overwrites it, and a failed read returns the
    // previous name, or an empty text the first time.
    static ACHAR buffer[2049];
    resbuf v{};
    if (acedGetVar(L"DWGNAME", &v) == RTNORM && v.restype == RTSTR && v.resval.rstring) {
        // Copies at most 2048 characters and terminates, so a longer name is cut.
        std::wcsncpy(buffer, v.resval.rstring, 2048);
        buffer[2048] = L'\0';
    }
    // Frees the host's string even when the result was not usable; v starts zeroed, so nothing is
    // freed when no string came back.
    if (v.restype == RTSTR)
        acad_free(v.resval.rstring);
    return buffer;
}

double real_variable(const ACHAR* name)
{
    resbuf v{};
    // A variable that is not a real reads as 0; a string result is freed first.
    if (acedGetVar(name, &v) != RTNORM)
        return 0;
    if (v.restype == RTREAL)
        return v.resval.rreal;
    if (v.restype == RTSTR)
        acad_free(v.resval.rstring);
    return 0;
}

namespace {

resbuf* text_buffer(const ACHAR* text)
{
    resbuf* rb = acutNewRb(RTSTR);
    if (rb)
        rb->resval.rstring = dup_host_text(text);
    return rb;
}

} // namespace

std::optional<double> area_of_points(const ads_point* points, int count)
{
    // Builds the command as a list: "_area", each point with z 0, then an empty text that ends the
    // point prompt.
    resbuf* head = text_buffer(L"_area");
    resbuf* tail = head;
    for (int i = 0; head && i < count; ++i) {
        resbuf* p = acutNewRb(RTPOINT);
        // When a point buffer cannot be made the loop stops and the command runs with the points
        // gathered so far.
        if (!p)
            break;
        p->resval.rpoint[0] = points[i][0];
        p->resval.rpoint[1] = points[i][1];
        p->resval.rpoint[2] = 0;
        tail->rbnext = p;
        tail = p;
    }
    if (tail)
        tail->rbnext = text_buffer(L"");
    int rc = head ? acedCmd(head) : RTERROR;
    acutRelRb(head);
    if (rc != RTNORM)
        return std::nullopt;
    kanhost::Extents extent;
    for (int i = 0; i < count; ++i)
        extent.add(points[i][0], points[i][1]);
    // The extent is the diagonal of the points' plan bounding box, which scales the noise
    // threshold.
    return beyond_area_noise(real_variable(L"AREA"), extent.diagonal());
}

double beyond_area_noise(double area, double extent)
{
    // A billionth of the extent squared: a sliver a billionth of its length
    // wide is no area anyone measures, and far above the noise of doubles.
    return std::fabs(area) <= 1e-9 * extent * extent ? 0.0 : area;
}

std::optional<double> area_of_entity(const ads_name ent)
{
    // The _E option measures one entity; AREA is read only after the command succeeded.
    if (acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, ent, RTNONE) != RTNORM)
        return std::nullopt;
    return real_variable(L"AREA");
}

std::optional<double> perimeter_of_entity(const ads_name ent)
{
    if (acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, ent, RTNONE) != RTNORM)
        return std::nullopt;
    return real_variable(L"PERIMETER");
}

int zoom_to_point(const ads_point point, double height, double width)
{
    // A width of 0 falls back to 60 drawing units; a height of 0 is taken as it is.
    if (width == 0)
        width = 60;
    ads_point a = {point[0] - width / 2, point[1] - height / 2, 0};
    ads_point b = {point[0] + width / 2, point[1] + height / 2, 0};
    // The window is centred on the point at z 0; the command's result is not checked and 0 is
    // always returned.
    acedCommand(RTSTR, L"_ZOOM", RTSTR, L"_w", RT3DPOINT, a, RT3DPOINT, b, RTNONE);
    return 0;
}

ACHAR** make_text_table(const std::vector<std::wstring>& texts)
{
    auto** table = new ACHAR*[texts.size() + 1];
    for (std::size_t i = 0; i < texts.size(); ++i) {
        table[i] = new ACHAR[texts[i].size() + 1];
        // Copies the terminator too, so each entry is a null-ended text.
        std::wmemcpy(table[i], texts[i].c_str(), texts[i].size() + 1);
    }
    table[texts.size()] = nullptr;
    return table;
}

void free_text_table(ACHAR** table)
{
    if (!table)
        return;
    // Stops at the null entry that make_text_table puts last.
    for (ACHAR** t = table; *t; ++t)
        delete[] *t;
    delete[] table;
}

bool is_not_polyline(const ads_name ent)
{
    resbuf* data = acdbEntGet(ent);
    bool polyline = false;
    if (const resbuf* type = find_dxf_group(data, 0)) {
        const ACHAR* t = type->resval.rstring;
        // The type is compared ignoring case; an entity that cannot be read has no type group and
        // counts as no polyline.
        polyline = t && (wcscasecmp(t, L"LWPOLYLINE") == 0 || wcscasecmp(t, L"POLYLINE") == 0);
    }
    acutRelRb(data);
    return !polyline;
}

int add_vertex_list_polyline_on_layer(const vertex_list& list, const ACHAR* layer, ads_name out)
{
    ads_name_clear(out);
    // Layer "0" stands in for a null layer; group 90 carries the vertex count and 70 the closed
    // flag.
    resbuf* head = acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 8, layer ? layer : L"0",
                                 100, L"AcDbPolyline", 90, static_cast<int>(list.vertices.size()),
                                 70, list.closed ? 1 : 0, 0);
    if (!head)
        return 0;
    resbuf* tail = head;
    while (tail->rbnext)
        tail = tail->rbnext;
    for (const auto& v : list.vertices) {
        ads_point p = {v.x, v.y, 0};
        // Each vertex adds a 10 point and a 42 bulge; its z is not written, so every vertex lies
        // at z 0.
        resbuf* pt = acutBuildList(10, p, 42, v.bulge, 0);
        if (!pt)
            break;
        tail->rbnext = pt;
        // acutBuildList returns two linked groups, so the tail is walked to the end again.
        while (tail->rbnext)
            tail = tail->rbnext;
    }
    if (acdbEntMake(head) == RTNORM)
        acdbEntLast(out);
    acutRelRb(head);
    return 0;
}

int add_polyline_on_layer(const ads_point* points, const ACHAR* layer, ads_name out, int count,
                          bool closed)
{
    vertex_list list;
    list.closed = closed;
    for (int i = 0; i < count; ++i)
        list.vertices.push_back({points[i][0], points[i][1], 0});
    return add_vertex_list_polyline_on_layer(list, layer, out);
}

int bring_to_front(const ads_name ent)
{
    AcDbObjectId id;
    if (acdbGetObjectId(id, ent) != Acad::eOk)
        return RTNORM;
    AcDbDatabase* db = kanhost::working_database();
    if (!db)
        return RTNORM;
    AcDbBlockTableRecord* space = nullptr;
    if (acdbOpenObject(space, db->modelSpaceId(), AcDb::kForRead) != Acad::eOk)
        return RTNORM;
    AcDbSortentsTable* order = nullptr;
    // The sort table of model space is opened for writing and made when the drawing has none;
    // every failure is passed over and RTNORM returned.
    if (space->getSortentsTable(order, AcDb::kForWrite, true) == Acad::eOk && order) {
        order->moveToTop(AcDbObjectIdArray{id});
        order->close();
    }
    space->close();
    return RTNORM;
}

namespace {
void trans(const ads_point in, short from, short to, ads_point out)
{
    resbuf f{}, t{};
    f.restype = RTSHORT;
    f.resval.rint = from;
    t.restype = RTSHORT;
    t.resval.rint = to;
    // Codes 1 and 0 are the host's user and world coordinate systems; if the host cannot
    // transform, the point comes out unchanged.
    if (acedTrans(in, &f, &t, 0, out) != RTNORM) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}
} // namespace

void trans_ucs_to_wcs(const ads_point in, ads_point out) { trans(in, 1, 0, out); }
void trans_wcs_to_ucs(const ads_point in, ads_point out) { trans(in, 0, 1, out); }

bool for_each_insert(const std::function<bool(const ads_name ent)>& visit)
{
    return for_each_entity_of_type(L"INSERT", visit);
}

namespace {
// Visits the entities the selection filter (which it releases) takes.
bool for_each_selected(resbuf* filter, const std::function<bool(const ads_name ent)>& visit)
{
    // without its filter the selection would take every entity
    if (!filter)
        return false;
    ads_name ss;
    // "X" selects from the whole drawing through the filter alone, without prompting; the filter
    // is released right after.
    int rc = acedSSGet(L"X", nullptr, nullptr, filter, ss);
    acutRelRb(filter);
    // False when nothing matched or the selection failed; true otherwise, even when visit stopped
    // early.
    if (rc != RTNORM)
        return false;
    std::int32_t n = 0;
    acedSSLength(ss, &n);
    for (std::int32_t i = 0; i < n; ++i) {
        ads_name ent;
        // An entity whose name cannot be fetched is skipped, not treated as a stop.
        if (acedSSName(ss, i, ent) == RTNORM && !visit(ent))
            break;
    }
    acedSSFree(ss);
    return true;
}
} // namespace

bool for_each_entity_of_type(const wchar_t* type, const std::function<bool(const ads_name ent)>& visit)
{
    return for_each_selected(acutBuildList(RTDXF0, type, 0), visit);
}

bool for_each_insert_named(const std::wstring& pattern, const std::function<bool(const ads_name ent)>& visit)
{
    // Group 2 filters on the block name, so the host matches the pattern before any entity is
    // read.
    return for_each_selected(acutBuildList(RTDXF0, L"INSERT", 2, pattern.c_str(), 0), visit);
}

std::wstring literal_pattern(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size() * 2);
    for (wchar_t c : text) {
        // The backquote makes the host read the next character literally, so "A-1" becomes "A`-1"
        // and the hyphen is no longer a range.
        if (!std::iswalnum(c))
            out += L'`';
        out += c;
    }
    return out;
}

void for_each_dictionary_entry(const ads_name dictionary, const std::function<void(const ads_name object)>& visit)
{
    std::vector<std::array<std::int64_t, 2>> entries;
    // 1 restarts at the first entry, 0 moves on; each entry's data is released once its -1 name is
    // saved.
    for (resbuf* e = acdbDictNext(dictionary, 1); e; e = acdbDictNext(dictionary, 0)) {
        if (const resbuf* n = find_dxf_group(e, -1))
            entries.push_back({n->resval.rlname[0], n->resval.rlname[1]});
        acutRelRb(e);
    }
    // The names are gathered first, so a visit that adds or removes entries cannot upset the walk.
    for (const auto& e : entries) {
        ads_name object = {e[0], e[1]};
        visit(object);
    }
}

bool for_each_attribute(const ads_name reference, const std::function<bool(const ads_name, resbuf*)>& visit)
{
    ads_name at, next;
    ads_name_set(reference, at);
    while (acdbEntNext(at, next) == RTNORM) {
        ads_name_set(next, at);
        resbuf* data = acdbEntGet(at);
        // An entity that cannot be read ends the walk as if the SEQEND were missing.
        if (!data)
            return false;
        const resbuf* type = find_dxf_group(data, 0);
        const std::wstring_view name = type && type->resval.rstring ? type->resval.rstring : L"";
        const bool end = winport::wide_iequals(name, L"SEQEND");
        // An entity that is neither SEQEND nor ATTRIB, or a visit returning false, ends the walk
        // with false.
        const bool go_on = !end && winport::wide_iequals(name, L"ATTRIB") && visit(at, data);
        acutRelRb(data);
        if (!go_on)
            return end;
    }
    return false;
}

namespace {

// Each attribute's groups run from its -1 group to the next one's; the
// chain is cut there while the attribute is visited.
void visit_attribute_texts(resbuf* first, const std::function<bool(const ads_name, const resbuf*)>& visit)
{
    for (resbuf* at = first; at;) {
        resbuf* last = at;
        while (last->rbnext && last->rbnext->restype != -1)
            last = last->rbnext;
        resbuf* following = last->rbnext;
        last->rbnext = nullptr;
        const bool go_on = visit(at->resval.rlname, at);
        // The link is restored before stopping, so the caller's chain is whole again for release
        // or reuse.
        last->rbnext = following;
        if (!go_on)
            break;
        at = following;
    }
}

} // namespace

// The buffer may be null; for_each_attribute_text then reads a fresh chain for every reference.
reference_reader::reference_reader() : buffer_(kanhost_chain_buffer_new()) {}

reference_reader::~reference_reader() { kanhost_chain_buffer_free(buffer_); }

void reference_reader::for_each_attribute_text(const ads_name reference,
                                               const std::function<void(const resbuf*)>& own,
                                               const std::function<bool(const ads_name, const resbuf*)>& visit)
{
    // without a buffer (the heap is out) the reference's own chain is made
    resbuf* all = buffer_ ? kanhost_reference_read(reference, buffer_) : kanhost_reference_get(reference);
    // The reference's own groups run up to the first -1 group after its own, where its attributes
    // begin.
    resbuf* last = all;
    while (last && last->rbnext && last->rbnext->restype != -1)
        last = last->rbnext;
    resbuf* attributes = last ? last->rbnext : nullptr;
    // The attributes are cut off, so own sees only the reference's groups; a null read hands own
    // null and visits nothing.
    if (last)
        last->rbnext = nullptr;
    own(all);
    visit_attribute_texts(attributes, visit);
    // The cut is joined again before the chain is released or left in the buffer for the next
    // reference.
    if (last)
        last->rbnext = attributes;
    // Only a chain made without the buffer is released here; the buffer keeps its own for reuse.
    if (!buffer_)
        acutRelRb(all);
}

bool find_dictionary_entry(const ads_name dictionary, const wchar_t* key, ads_name out)
{
    // The entry's name only: the notes dictionary is found for every rename,
    // and its data holds every note's key.
    ads_name found;
    if (kanhost_dict_entry(dictionary, key, found) != RTNORM)
        return false;
    // out is written only when the entry was found, so on false it keeps its former value.
    ads_name_set(found, out);
    return true;
}

} // namespace kanplug
