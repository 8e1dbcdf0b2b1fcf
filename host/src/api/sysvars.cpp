// System variables: one table says where each lives (the drawing's header,
// the document, the session), its type, default, range and whether it can
// be set.
#include "api/shapes.h"
#include "api/state.h"
#include "api/text.h"

#include "winport/numbers.h"

#include <cmath>

namespace kanhost {
namespace {

// Where a variable's value is kept: Header reads the drawing's "$NAME" header variable, Session
// reads state().session_numbers, and Computed values are worked out in acedGetVar from the
// document or host state.
enum class Home { Header, Session, Computed };

// One row of kVars. dflt is the number given when a header variable is missing or a session
// variable was never set. dflt_text is the same for string header rows. The range applies only to
// numbers passed to acedSetVar.
struct VarDef {
    const wchar_t* name;
    short type;        // RTSHORT, RTREAL, RTSTR, RT3DPOINT, RTPOINT
    Home home;
    short group;       // group code of a header variable
    double dflt;
    const wchar_t* dflt_text;
    double lo, hi;     // range of numbers (lo > hi: none)
    bool read_only;
};

// Rows are found by find_var in order. A row with read_only set is refused with RTREJ by
// acedSetVar. LASTPOINT is the only Computed row that can be set; rows such as CLAYER with lo 1
// and hi 0 skip the range check.
const VarDef kVars[] = {
    {L"ATTMODE", RTSHORT, Home::Header, 70, 1, nullptr, 0, 2, false},
    {L"MEASUREMENT", RTSHORT, Home::Header, 70, 1, nullptr, 0, 1, false},
    {L"CLAYER", RTSTR, Home::Header, 8, 0, L"0", 1, 0, false},
    {L"TEXTSIZE", RTREAL, Home::Header, 40, 2.5, nullptr, 0, 1e300, false},
    {L"TEXTSTYLE", RTSTR, Home::Header, 7, 0, L"Standard", 1, 0, false},
    {L"AUPREC", RTSHORT, Home::Header, 70, 0, nullptr, 0, 8, false},
    {L"AUNITS", RTSHORT, Home::Header, 70, 0, nullptr, 0, 4, false},
    {L"LUPREC", RTSHORT, Home::Header, 70, 4, nullptr, 0, 8, false},
    {L"LUNITS", RTSHORT, Home::Header, 70, 2, nullptr, 1, 5, false},
    // a drawing written without it is unitless, as a new one is
    {L"INSUNITS", RTSHORT, Home::Header, 70, 0, nullptr, 0, 24, false},
    {L"ANGBASE", RTREAL, Home::Header, 50, 0, nullptr, 1, 0, false},
    {L"ANGDIR", RTSHORT, Home::Header, 70, 0, nullptr, 0, 1, false},
    {L"CECOLOR", RTSTR, Home::Header, 62, 0, L"BYLAYER", 1, 0, false},
    {L"CELTYPE", RTSTR, Home::Header, 6, 0, L"ByLayer", 1, 0, false},
    {L"PDMODE", RTSHORT, Home::Header, 70, 0, nullptr, 0, 100, false},
    {L"ORTHOMODE", RTSHORT, Home::Header, 70, 0, nullptr, 0, 1, false},
    {L"FILLETRAD", RTREAL, Home::Header, 40, 0, nullptr, 0, 1e300, false},
    {L"OFFSETDIST", RTREAL, Home::Session, 0, -1, nullptr, 1, 0, false},
    {L"CMDECHO", RTSHORT, Home::Session, 0, 1, nullptr, 0, 1, false},
    {L"PICKFIRST", RTSHORT, Home::Session, 0, 1, nullptr, 0, 1, false},
    {L"PICKBOX", RTSHORT, Home::Session, 0, 3, nullptr, 0, 50, false},
    {L"FILEDIA", RTSHORT, Home::Session, 0, 0, nullptr, 0, 1, false},
    {L"CMDDIA", RTSHORT, Home::Session, 0, 0, nullptr, 0, 1, false},
    {L"OSMODE", RTSHORT, Home::Session, 0, 0, nullptr, 0, 32767, false},
    {L"EXPERT", RTSHORT, Home::Session, 0, 0, nullptr, 0, 5, false},
    {L"SAVETIME", RTSHORT, Home::Session, 0, 10, nullptr, 0, 600, false},
    {L"DWGNAME", RTSTR, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"DWGPREFIX", RTSTR, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"DWGTITLED", RTSHORT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"DBMOD", RTSHORT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"AREA", RTREAL, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"PERIMETER", RTREAL, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"LASTPOINT", RT3DPOINT, Home::Computed, 0, 0, nullptr, 1, 0, false},
    {L"VIEWCTR", RT3DPOINT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"VIEWSIZE", RTREAL, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"SCREENSIZE", RTPOINT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"EXTMIN", RT3DPOINT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"EXTMAX", RT3DPOINT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"CMDACTIVE", RTSHORT, Home::Computed, 0, 0, nullptr, 1, 0, true},
    {L"PROGRAM", RTSTR, Home::Computed, 0, 0, nullptr, 1, 0, true},
};

// The screen the views are fitted to, in pixels (its aspect decides the
// width of a view of a given height).
// The drawing area in pixels: a window of the host sets its own.
double kScreenW = 1600, kScreenH = 1000;

// Linear scan with equal_nocase, so "clayer" finds the CLAYER row; null when no row matches.
const VarDef* find_var(const std::wstring& name)
{
    for (const auto& v : kVars)
        if (equal_nocase(v.name, name))
            return &v;
    return nullptr;
}

// The copy comes from acad_malloc and belongs to the caller, who frees it with acad_free as
// text_var does; null when the allocation fails.
resbuf* put_text(resbuf* out, const std::wstring& text)
{
    out->restype = RTSTR;
    out->rbnext = nullptr;
    auto* p = static_cast<ACHAR*>(acad_malloc((text.size() + 1) * sizeof(ACHAR)));
    if (!p)
        return nullptr;
    text.copy(p, text.size());
    p[text.size()] = 0;
    out->resval.rstring = p;
    return out;
}

// The result type comes from the row. RTSHORT truncates through short(), so 3.0 gives 3.
bool put_number(resbuf* out, const VarDef& v, double value)
{
    out->rbnext = nullptr;
    out->restype = v.type;
    if (v.type == RTSHORT)
        out->resval.rint = short(value);
    else
        out->resval.rreal = value;
    return true;
}

// Only the first tag of "$" plus the name (e.g. "$CLAYER") is used. False when it is absent or
// empty, so the caller falls back on the row's default.
bool header_value(AcDbDatabase& db, const VarDef& v, Tag& out)
{
    const Tags* t = db.headerVariable(std::wstring(L"$") + v.name);
    if (!t || t->empty())
        return false;
    out = t->front();
    return true;
}

// Integer and real result types are accepted. Anything else, such as a string or a point, is
// false, and acedSetVar answers RTERROR.
bool read_number(const resbuf* rb, double& v)
{
    switch (rb->restype) {
    case RTSHORT: v = rb->resval.rint; return true;
    case RTLONG: v = rb->resval.rlong; return true;
    case RTREAL:
    case RTANG:
    case RTORINT: v = rb->resval.rreal; return true;
    default: return false;
    }
}

// A layer exists when the LAYER table gives a non-null id for the name.
bool layer_exists(AcDbDatabase& db, const std::wstring& name)
{
    return !db.tableRecord(L"LAYER", name).isNull();
}

} // namespace

// The value of a variable for the host's own use (commands).
double number_var(const std::wstring& name, double fallback)
{
    // Goes through acedGetVar, so it uses the same table and defaults. A string result is freed
    // because only numbers are returned. Points, strings and failures give fallback.
    resbuf rb;
    if (acedGetVar(name.c_str(), &rb) != RTNORM)
        return fallback;
    if (rb.restype == RTSHORT)
        return rb.resval.rint;
    if (rb.restype == RTREAL)
        return rb.resval.rreal;
    if (rb.restype == RTSTR)
        acad_free(rb.resval.rstring);
    return fallback;
}

// Empty for failure or a non-string variable. The acad_malloc buffer is copied and then freed.
std::wstring text_var(const std::wstring& name)
{
    resbuf rb;
    if (acedGetVar(name.c_str(), &rb) != RTNORM || rb.restype != RTSTR)
        return L"";
    std::wstring s = rb.resval.rstring ? rb.resval.rstring : L"";
    acad_free(rb.resval.rstring);
    return s;
}

// Stored on the current document, where acedGetVar reads them back as AREA and PERIMETER; ignored
// when no document is open.
void set_measure_result(double area, double perimeter)
{
    if (auto* d = cur_doc()) {
        d->area = area;
        d->perimeter = perimeter;
    }
}

void screen_size(double& w, double& h) { w = kScreenW, h = kScreenH; }

// Sizes below 1 are ignored, so set_screen_size(0, 800) leaves 1600 by 1000 in place for
// SCREENSIZE.
void set_screen_size(double w, double h)
{
    if (w >= 1 && h >= 1)
        kScreenW = w, kScreenH = h;
}

} // namespace kanhost

using namespace kanhost;

// Header rows need a database and Session rows need nothing. Computed rows need a document, except
// PROGRAM, CMDACTIVE and SCREENSIZE. Unknown names set an error and give RTERROR.
int acedGetVar(const ACHAR* name, resbuf* result)
{
    try {
        if (!name || !result)
            return RTERROR;
        const VarDef* v = find_var(name);
        if (!v) {
            set_error(std::wstring(L"unknown variable ") + name);
            return RTERROR;
        }
        result->rbnext = nullptr;
        auto* doc = cur_doc();
        auto* db = cur_db();
        auto& s = state();
        std::wstring key = v->name;
        switch (v->home) {
        case Home::Header: {
            if (!db)
                return RTERROR;
            Tag t;
            bool have = header_value(*db, *v, t);
            if (v->type == RTSTR) {
                // Every string header row in kVars has a default text, used when the drawing's
                // header lacks the variable.
                std::wstring text = v->dflt_text;
                if (have) {
                    // Colour group 62 is an integer: 256 reads as BYLAYER, 0 as BYBLOCK, and any
                    // other number as its digits, e.g. 5 gives "5". acedSetVar writes the same
                    // mapping back.
                    if (v->group == 62)
                        text = t.i == 256 ? L"BYLAYER" : t.i == 0 ? L"BYBLOCK" : std::to_wstring(t.i);
                    else
                        text = t.s;
                }
                return put_text(result, text) ? RTNORM : RTERROR;
            }
            double value = v->dflt;
            // Short variables come from the tag's integer, real ones from its first real.
            if (have)
                value = v->type == RTSHORT ? double(t.i) : t.r[0];
            put_number(result, *v, value);
            return RTNORM;
        }
        case Home::Session: {
            // key is the table's spelling, matching how acedSetVar stores session numbers, so
            // "pickbox" and "PICKBOX" find one entry.
            auto it = s.session_numbers.find(key);
            double value = it == s.session_numbers.end() ? v->dflt : it->second;
            put_number(result, *v, value);
            return RTNORM;
        }
        case Home::Computed: break;
        }
        // These three do not depend on a document, so they are answered before the document check.
        if (key == L"PROGRAM")
            return put_text(result, L"kanhost") ? RTNORM : RTERROR;
        if (key == L"CMDACTIVE") {
            result->restype = RTSHORT;
            result->resval.rint = short(s.command_depth > 0 ? 1 : 0);
            return RTNORM;
        }
        if (key == L"SCREENSIZE") {
            result->restype = RTPOINT;
            result->resval.rpoint[0] = kScreenW;
            result->resval.rpoint[1] = kScreenH;
            result->resval.rpoint[2] = 0;
            return RTNORM;
        }
        if (!doc)
            return RTERROR;
        if (key == L"DWGNAME")
            return put_text(result, doc->title) ? RTNORM : RTERROR;
        if (key == L"DWGPREFIX") {
            std::wstring p = doc->path;
            // Everything up to and including the last '/', e.g. "/home/u/a.dxf" gives "/home/u/".
            // A new drawing with an empty path gives "".
            auto slash = p.find_last_of(L'/');
            return put_text(result, slash == std::wstring::npos ? L"" : p.substr(0, slash + 1)) ? RTNORM : RTERROR;
        }
        if (key == L"DBMOD") {
            // 1 while the drawing holds changes not saved
            result->restype = RTSHORT;
            result->resval.rint = short(doc->modified ? 1 : 0);
            return RTNORM;
        }
        if (key == L"DWGTITLED") {
            result->restype = RTSHORT;
            result->resval.rint = short(doc->path.empty() ? 0 : 1);
            return RTNORM;
        }
        // VIEWSIZE reports the view's height.
        if (key == L"AREA" || key == L"PERIMETER" || key == L"VIEWSIZE") {
            result->restype = RTREAL;
            result->resval.rreal = key == L"AREA" ? doc->area : key == L"PERIMETER" ? doc->perimeter : doc->view.height;
            return RTNORM;
        }
        // Only LASTPOINT, VIEWCTR, EXTMIN and EXTMAX are left, all three-dimensional points.
        result->restype = RT3DPOINT;
        double* p = result->resval.rpoint;
        if (key == L"LASTPOINT") {
            p[0] = doc->lastpoint[0], p[1] = doc->lastpoint[1], p[2] = doc->lastpoint[2];
        } else if (key == L"VIEWCTR") {
            p[0] = doc->view.cx, p[1] = doc->view.cy, p[2] = 0;
        } else {
            // Without valid extents EXTMIN is 1e20 on each axis and EXTMAX is -1e20, an inverted
            // box. With valid extents z is 0.
            Extents e = db ? drawing_extents(*db) : Extents();
            bool mn = key == L"EXTMIN";
            p[0] = e.valid ? (mn ? e.minx : e.maxx) : (mn ? 1e20 : -1e20);
            p[1] = e.valid ? (mn ? e.miny : e.maxy) : (mn ? 1e20 : -1e20);
            p[2] = e.valid ? 0 : (mn ? 1e20 : -1e20);
        }
        return RTNORM;
    } catch (...) {
        set_error(L"internal failure");
        return RTERROR;
    }
}

namespace kanhost {
// Unknown names count as not read-only.
bool variable_read_only(const std::wstring& name)
{
    const VarDef* v = find_var(name);
    return v && v->read_only;
}
} // namespace kanhost

// Checks run in this order: unknown name (RTERROR), read-only (RTREJ), then handling by the row's
// type.
int acedSetVar(const ACHAR* name, const resbuf* value)
{
    try {
        if (!name || !value)
            return RTERROR;
        const VarDef* v = find_var(name);
        if (!v) {
            set_error(std::wstring(L"unknown variable ") + name);
            return RTERROR;
        }
        if (v->read_only) {
            set_error(std::wstring(L"variable ") + v->name + L" is read-only");
            return RTREJ;
        }
        std::wstring key = v->name;
        auto* db = cur_db();
        auto* doc = cur_doc();
        // Only LASTPOINT gets here, since the other point rows are read-only. A two-dimensional
        // point is stored with z 0.
        if (v->type == RT3DPOINT) {
            if ((value->restype != RT3DPOINT && value->restype != RTPOINT) || !doc)
                return RTERROR;
            for (int i = 0; i < 3; ++i)
                doc->lastpoint[i] = value->restype == RTPOINT && i == 2 ? 0 : value->resval.rpoint[i];
            return RTNORM;
        }
        // Every settable string row is a header variable, so a database is required.
        if (v->type == RTSTR) {
            if (value->restype != RTSTR || !value->resval.rstring || !db)
                return RTERROR;
            std::wstring text = value->resval.rstring;
            Tags t;
            // CLAYER must name an existing layer, and it is stored with the name from the layer
            // record's group 2.
            if (key == L"CLAYER") {
                if (!layer_exists(*db, text)) {
                    set_error(L"no layer named " + text);
                    return RTERROR;
                }
                // keep the layer's own spelling
                const Tags* rec = db->recordTags(db->tableRecord(L"LAYER", text));
                if (rec)
                    if (const Tag* n = find_tag(*rec, 2))
                        text = n->s;
                t.push_back(Tag::text(8, text));
            } else if (key == L"TEXTSTYLE") {
                if (db->tableRecord(L"STYLE", text).isNull()) {
                    set_error(L"no text style named " + text);
                    return RTERROR;
                }
                t.push_back(Tag::text(7, text));
            } else if (key == L"CECOLOR") {
                // BYLAYER and BYBLOCK in any case become 256 and 0. Otherwise the text must be a
                // whole number from 1 to 255, so "7" gives 7, while "0" or "7.5" give RTERROR
                // without a message.
                std::wstring f = fold(text);
                int c = f == L"BYLAYER" ? 256 : f == L"BYBLOCK" ? 0 : -1;
                if (c < 0) {
                    auto n = winport::parse_number(text);
                    if (!n || *n < 1 || *n > 255 || *n != std::floor(*n))
                        return RTERROR;
                    c = int(*n);
                }
                t.push_back(Tag::integer(62, c));
            } else {
                // CELTYPE arrives here and is stored unchecked under its own group code.
                t.push_back(Tag::text(v->group, text));
            }
            // The tags of the "$" header variable are replaced by t.
            db->setHeaderVariable(std::wstring(L"$") + v->name, t);
            return RTNORM;
        }
        double n;
        if (!read_number(value, n))
            return RTERROR;
        // Short variables take only whole numbers, so 2.5 is refused.
        if (v->type == RTSHORT && n != std::floor(n))
            return RTERROR;
        // For example, AUPREC 9 falls outside 0 to 8 and is refused. Rows with lo > hi, such as
        // ANGBASE and OFFSETDIST, take any number.
        if (v->lo <= v->hi && (n < v->lo || n > v->hi)) {
            set_error(std::wstring(L"value out of range for ") + v->name);
            return RTERROR;
        }
        // The value is stored under the table's spelling. PICKBOX also sets the pick box to a
        // third of the value, so 3 gives 1.0; PICKBOX 0 is stored but leaves the pick box as it
        // was.
        if (v->home == Home::Session) {
            state().session_numbers[key] = n;
            if (key == L"PICKBOX" && n > 0)
                set_pick_box(n / 3.0);
            return RTNORM;
        }
        // Only header numbers remain here, because every numeric Computed row is read-only.
        if (!db)
            return RTERROR;
        Tags t;
        // Short values go into an integer tag and reals into a real tag, under the row's group
        // code.
        if (v->type == RTSHORT)
            t.push_back(Tag::integer(v->group, std::int64_t(n)));
        else
            t.push_back(Tag::real(v->group, n));
        db->setHeaderVariable(std::wstring(L"$") + v->name, t);
        return RTNORM;
    } catch (...) {
        set_error(L"internal failure");
        return RTERROR;
    }
}
