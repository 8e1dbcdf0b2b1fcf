// AREA, ZOOM, REGEN, VIEW, STYLE, SETVAR, files, documents and modules,
// and the command table.
#include "api/commands.h"

#include "api/geom.h"
#include "api/shapes.h"
#include "api/text.h"

#include "api/input_impl.h"
#include "api/state.h"

#include "winport/numbers.h"

#include <cmath>

namespace kanhost {

int cmd_pline_entry(Cmd& c);
int cmd_line_entry(Cmd& c);
int cmd_copy_entry(Cmd& c);
int cmd_offset_entry(Cmd& c);
int cmd_block_entry(Cmd& c);
int cmd_erase_entry(Cmd& c);
int cmd_select_entry(Cmd& c);

namespace {

// AREA and STYLE print every number through this one formatter, with 4 as the precision argument.
std::wstring num(double v) { return winport::format_fixed_w(v, 4); }

// The pair is stored with set_measure_result before it is printed, so a later reader of that
// result sees the same values as the message. Open shapes are reported with "Length" and closed
// ones with "Perimeter". This always returns RTNORM.
int finish_area(Cmd&, double area, double perimeter, bool open)
{
    set_measure_result(area, perimeter);
    print(L"\nArea = " + num(area) + (open ? L", Length = " : L", Perimeter = ") + num(perimeter) + L"\n");
    return RTNORM;
}

// Measures one object by its type name and its tag codes. Group 40 is the radius, and 50/51 are
// the start and end angles in degrees for arcs. For ellipses, 11 is the major axis vector, 40 the
// ratio and 41/42 the start and end parameters. Any other type fails.
int area_of_object(Cmd& c, AcDbObjectId id)
{
    std::wstring type = c.db->objectType(id);
    const Tags* t = c.db->recordTags(id);
    // Without a tag record the id names nothing in the drawing, so no type is measured.
    if (!t)
        return c.fail(L"the object is not in the drawing");
    if (type == L"LWPOLYLINE" || type == L"POLYLINE") {
        bool closed = false, ok = false;
        // polyline_vertices reports through closed whether the outline closes and through ok
        // whether vertices could be read.
        auto v = polyline_vertices(*c.db, id, closed, ok);
        if (!ok)
            return c.fail(L"the polyline has no outline");
        AreaPerimeter ap = polyline_area(v, closed);
        return finish_area(c, ap.area, ap.perimeter, !closed);
    }
    if (type == L"CIRCLE") {
        const Tag* r = find_tag(*t, 40);
        // A circle without a radius tag measures as zero rather than failing.
        double rr = r ? r->r[0] : 0;
        return finish_area(c, M_PI * rr * rr, 2 * M_PI * rr, false);
    }
    if (type == L"ARC") {
        const Tag *r = find_tag(*t, 40), *s = find_tag(*t, 50), *e = find_tag(*t, 51);
        double rr = r ? r->r[0] : 0;
        // This is the sweep in radians from the start angle to the end angle. For example, start
        // 350 and end 10 give -340 degrees, and the loop below turns that into 20 degrees, about
        // 0.349.
        double sw = ((e ? e->r[0] : 0) - (s ? s->r[0] : 0)) * M_PI / 180.0;
        // The test is "<=" so that equal start and end angles count as a full turn: a sweep of 0
        // becomes 2π.
        while (sw <= 0)
            sw += 2 * M_PI;
        // The area is that of the circular segment cut off by the chord, r²/2·(θ − sin θ), and the
        // length is r·θ. With r = 2 and θ = π the area is 2π, half of the circle's 4π.
        return finish_area(c, rr * rr / 2 * (sw - std::sin(sw)), rr * sw, true);
    }
    if (type == L"ELLIPSE") {
        const Tag *m = find_tag(*t, 11), *ratio = find_tag(*t, 40), *s = find_tag(*t, 41), *e = find_tag(*t, 42);
        if (!m)
            return c.fail(L"the ellipse has no axis");
        // The semi-major length is the length of the whole group-11 vector, with all three
        // components counted.
        double a = std::sqrt(m->r[0] * m->r[0] + m->r[1] * m->r[1] + m->r[2] * m->r[2]);
        // A missing ratio counts as 1, which makes the ellipse a circle of radius a.
        double b = a * std::fabs(ratio ? ratio->r[0] : 1);
        // A part of an ellipse is measured as an arc is: the area closed by
        // its chord, the length along it.
        double p0 = s ? s->r[0] : 0, p1 = e ? e->r[0] : 2 * M_PI;
        // This first lifts the end parameter above the start. For example, start 5 and end 1 give
        // an end of 1 + 2π ≈ 7.283 and a sweep of about 2.283.
        while (p1 <= p0)
            p1 += 2 * M_PI;
        // The sweep is then capped at one turn. The 1e-12 slack keeps a 0-to-2π ellipse as a full
        // turn instead of reducing it to zero.
        while (p1 - p0 > 2 * M_PI + 1e-12)
            p1 -= 2 * M_PI;
        const double sw = p1 - p0;
        // A sweep within 1e-12 of a full turn is the whole ellipse, measured as πab and reported
        // with Perimeter. This includes an ellipse that has neither group 41 nor group 42.
        if (sw >= 2 * M_PI - 1e-12)
            return finish_area(c, M_PI * a * b, ellipse_arc_length(a, b, 0, 2 * M_PI), false);
        // Stretching the unit circle to the ellipse multiplies areas by a·b, so the chord
        // segment's area is ab/2·(sw − sin sw) with sw measured in parameter space.
        return finish_area(c, a * b / 2 * (sw - std::sin(sw)), ellipse_arc_length(a, b, p0, p1), true);
    }
    return c.fail(L"the selected object (" + type + L") has no area");
}

// AREA takes either polygon corners, typed until Enter, or the Object/Entity keyword to measure
// one picked object. Add and Subtract are refused.
int cmd_area(Cmd& c)
{
    double p[3];
    std::wstring kw;
    int rc = c.point(L"\nSpecify first corner point or [Object/Entity/Add/Subtract]: ", nullptr, p,
                     L"Object Entity Add Subtract", &kw);
    if (rc == RTKWORD) {
        if (kw == L"Add" || kw == L"Subtract")
            return c.fail(L"adding and subtracting areas is not supported");
        AcDbObjectId id;
        rc = c.entity(L"\nSelect objects: ", id);
        // Both RTERROR and RTNONE from the pick become the same failure. Other codes, such as
        // RTCAN, are passed back unchanged.
        if (rc == RTERROR)
            return c.fail(L"no object was picked");
        if (rc != RTNORM)
            return rc == RTNONE ? c.fail(L"no object was picked") : rc;
        return area_of_object(c, id);
    }
    if (rc != RTNORM)
        return rc == RTNONE ? c.fail(L"no point was given") : rc;
    // The z coordinate of every corner is dropped, so the area is measured in the XY plane.
    std::vector<Vertex> v{{p[0], p[1], 0}};
    for (;;) {
        double q[3];
        // The last corner is passed as the prompt's base point.
        double base[3] = {v.back().x, v.back().y, 0};
        rc = c.point(L"\nSpecify next point or [Undo] <total>: ", base, q, L"Undo", &kw);
        // Enter ends the list and measures the corners given so far.
        if (rc == RTNONE)
            break;
        if (rc == RTKWORD) {
            // Undo removes the last corner but never the first, so the list always keeps the
            // starting point.
            if (v.size() > 1)
                v.pop_back();
            continue;
        }
        if (rc != RTNORM)
            return rc;
        v.push_back({q[0], q[1], 0});
    }
    // A typed outline is always closed back to its first corner, so it is reported with Perimeter.
    AreaPerimeter ap = polyline_area(v, true);
    return finish_area(c, ap.area, ap.perimeter, false);
}

// Fits the rectangle into the view while keeping the screen's aspect ratio. The height is the
// larger of the box height and the box width divided by the aspect. On a 1600×900 screen (aspect
// ≈1.778), a box 100 wide and 10 high gives a height of 56.25 and a width of 100. The old view is
// kept first for ZOOM Previous.
void fit_view(Cmd& c, double x0, double y0, double x1, double y1)
{
    double sw, sh;
    screen_size(sw, sh);
    double aspect = sw / sh;
    double w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    c.doc->previous_view = c.doc->view;
    View& v = c.doc->view;
    v.cx = (x0 + x1) / 2, v.cy = (y0 + y1) / 2;
    v.height = std::max(h, w / aspect);
    v.width = v.height * aspect;
}

int cmd_zoom(Cmd& c)
{
    double p[3];
    std::wstring kw;
    // RSG_OTHER lets text that is not a listed keyword come back as an RTKWORD reply. That is how
    // a scale factor such as "2x" arrives in kw.
    int rc = c.point(L"\nSpecify corner of window, enter a scale factor (nX), or [All/Center/Extents/Previous/Window] <real time>: ",
                     nullptr, p, L"All Center Extents Previous Window", &kw, RSG_OTHER);
    // Enter, the real-time default, changes nothing and succeeds.
    if (rc == RTNONE)
        return RTNORM;
    if (rc == RTCAN || rc == RTERROR)
        return rc;
    // This is shared by a corner given at the first prompt and by the Window option. Only corners
    // that coincide on both x and y are refused; a box that is flat in one direction still fits by
    // its other size.
    auto window_from = [&](const double a[3]) -> int {
        double q[3];
        int r2 = c.point(L"\nSpecify opposite corner: ", a, q);
        if (r2 != RTNORM)
            return r2 == RTNONE ? c.fail(L"no opposite corner") : r2;
        if (q[0] == a[0] && q[1] == a[1])
            return c.fail(L"the window has no size");
        fit_view(c, a[0], a[1], q[0], q[1]);
        return RTNORM;
    };
    if (rc == RTNORM)
        return window_from(p);
    if (kw == L"Window") {
        rc = c.point(L"\nSpecify first corner: ", nullptr, p);
        if (rc != RTNORM)
            return rc == RTNONE ? c.fail(L"no corner") : rc;
        return window_from(p);
    }
    // All and Extents behave the same. An empty drawing, or one whose extents are a single point,
    // leaves the view as it is but still succeeds.
    if (kw == L"All" || kw == L"Extents") {
        Extents e = drawing_extents(*c.db);
        if (e.valid && (e.maxx > e.minx || e.maxy > e.miny))
            fit_view(c, e.minx, e.miny, e.maxx, e.maxy);
        return RTNORM;
    }
    if (kw == L"Previous") {
        // The views are swapped rather than copied, so a second Previous returns to the view
        // before the first.
        std::swap(c.doc->view, c.doc->previous_view);
        return RTNORM;
    }
    if (kw == L"Center") {
        rc = c.point(L"\nSpecify center point: ", nullptr, p);
        if (rc != RTNORM)
            return rc == RTNONE ? c.fail(L"no center point") : rc;
        // The current height is the default. Number writes only on RTNORM, so Enter keeps the
        // height while re-centering.
        double h = c.doc->view.height;
        rc = c.number(Want::Dist, L"\nEnter magnification or height: ", nullptr, h);
        if (rc != RTNORM && rc != RTNONE)
            return rc;
        if (h <= 0)
            return c.fail(L"the height must be above 0");
        double sw, sh;
        screen_size(sw, sh);
        c.doc->previous_view = c.doc->view;
        c.doc->view.cx = p[0], c.doc->view.cy = p[1];
        c.doc->view.height = h;
        // The width follows the screen aspect: on a 1600×900 screen, a height of 9 gives a width
        // of 16.
        c.doc->view.width = h * sw / sh;
        return RTNORM;
    }
    // a scale factor "2x": the view's height divided by it
    std::wstring t = fold(kw);
    // For "2x", once fold gives a trailing 'X', the text before it parses as 2, and a height of
    // 100 becomes 50. A factor of zero, a negative factor or text that does not parse falls
    // through to the failure.
    if (!t.empty() && t.back() == L'X') {
        auto f = winport::parse_number(t.substr(0, t.size() - 1));
        if (f && *f > 0) {
            c.doc->previous_view = c.doc->view;
            c.doc->view.height /= *f;
            c.doc->view.width /= *f;
            return RTNORM;
        }
    }
    return c.fail(L"\"" + kw + L"\" is not a zoom option");
}

int cmd_regen(Cmd& c)
{
    // This only counts the regeneration and prints a message; the view and the drawing are left
    // unchanged.
    ++c.doc->regen_count;
    print(L"\nRegenerating model.\n");
    return RTNORM;
}

// VIEW works on named VIEW table records. Delete erases one. Restore copies its height (40), width
// (41) and center (10) into the current view. Save and Window write one.
int cmd_view(Cmd& c)
{
    std::wstring opt;
    // RSG_NONULL keeps Enter from being accepted as an empty option.
    int rc = c.keyword(L"\nEnter an option [Delete/Restore/Save/Window]: ", L"Delete Restore Save Window", opt, RSG_NONULL);
    if (rc != RTNORM)
        return rc;
    std::wstring name;
    rc = c.text(L"\nEnter view name: ", name);
    if (rc != RTNORM)
        return rc;
    if (name.empty())
        return c.fail(L"no view name");
    // The record is looked up once for every option. Restore and Delete need it to exist, while
    // Save and Window update it when it does.
    AcDbObjectId rec = c.db->tableRecord(L"VIEW", name);
    if (opt == L"Restore" || opt == L"Delete") {
        if (rec.isNull())
            return c.fail(L"no view named " + name);
        if (opt == L"Delete")
            return c.db->setErased(rec, true) == Acad::eOk ? RTNORM : c.fail(L"the view could not be deleted");
        const Tags* t = c.db->recordTags(rec);
        View v = c.doc->view;
        // Groups missing from the record keep the current view's values, so a partly filled record
        // is restored partly.
        if (t) {
            if (const Tag* g = find_tag(*t, 40)) v.height = g->r[0];
            if (const Tag* g = find_tag(*t, 41)) v.width = g->r[0];
            if (const Tag* g = find_tag(*t, 10)) v.cx = g->r[0], v.cy = g->r[1];
        }
        c.doc->previous_view = c.doc->view;
        c.doc->view = v;
        return RTNORM;
    }
    // Save stores the displayed view as it is. Window stores the picked rectangle without changing
    // what is displayed.
    View v = c.doc->view;
    if (opt == L"Window") {
        double a[3], b[3];
        rc = c.point(L"\nSpecify first corner: ", nullptr, a);
        if (rc != RTNORM)
            return rc == RTNONE ? c.fail(L"no corner") : rc;
        rc = c.point(L"\nSpecify opposite corner: ", a, b);
        if (rc != RTNORM)
            return rc == RTNONE ? c.fail(L"no corner") : rc;
        v.cx = (a[0] + b[0]) / 2, v.cy = (a[1] + b[1]) / 2;
        v.height = std::fabs(b[1] - a[1]);
        v.width = std::fabs(b[0] - a[0]);
        // A window that is flat in either direction is refused, which is stricter than ZOOM's
        // window check.
        if (v.height <= 0 || v.width <= 0)
            return c.fail(L"the window has no size");
    }
    // A new record carries the type (0), the name (2), the height (40), the center (10) and the
    // width (41); every other group gets a fixed value.
    Tags t;
    t.push_back(Tag::text(0, L"VIEW"));
    t.push_back(Tag::text(2, name));
    t.push_back(Tag::integer(70, 0));
    t.push_back(Tag::real(40, v.height));
    t.push_back(Tag::point(10, v.cx, v.cy, 0, 2));
    t.push_back(Tag::real(41, v.width));
    t.push_back(Tag::point(11, 0, 0, 1));
    t.push_back(Tag::point(12, 0, 0, 0));
    t.push_back(Tag::real(42, 50));
    t.push_back(Tag::real(43, 0));
    t.push_back(Tag::real(44, 0));
    t.push_back(Tag::real(50, 0));
    t.push_back(Tag::integer(71, 0));
    if (!rec.isNull()) {
        // saving under a name in use replaces that view
        const Tags* old = c.db->recordTags(rec);
        Tags merged = old ? *old : Tags();
        // Groups 0 and 2 are skipped so the record keeps its type and name. Each other new group
        // overwrites the old group of the same code, and old groups with no new counterpart stay
        // as they were.
        for (const auto& g : t) {
            if (g.code == 0 || g.code == 2)
                continue;
            if (Tag* o = find_tag(merged, g.code))
                *o = g;
            else
                merged.push_back(g);
        }
        return c.db->replaceTags(rec, merged) == Acad::eOk ? RTNORM : c.fail(L"the view could not be saved");
    }
    if (c.db->addTableRecord(L"VIEW", t).isNull())
        return c.fail(L"the view could not be saved: " + last_error());
    return RTNORM;
}

// STYLE asks in turn for a name, font file, height, width factor and obliquing angle. Each answer
// defaults to the existing record's value or to a built-in value. The STYLE record is then written
// or updated and made current.
int cmd_style(Cmd& c)
{
    std::wstring cur = text_var(L"TEXTSTYLE");
    std::wstring name;
    int rc = c.text(L"\nEnter name of text style <" + cur + L">: ", name);
    if (rc != RTNORM)
        return rc;
    // Enter at the name picks the current style, which is then edited in place.
    if (name.empty())
        name = cur;
    AcDbObjectId rec = c.db->tableRecord(L"STYLE", name);
    const Tags* old = rec.isNull() ? nullptr : c.db->recordTags(rec);
    // Reads a real group from the existing record, or returns d when the style is new or lacks
    // that group.
    auto real_of = [&](int code, double d) {
        const Tag* g = old ? find_tag(*old, code) : nullptr;
        return g ? g->r[0] : d;
    };
    std::wstring font = L"txt";
    if (old)
        if (const Tag* g = find_tag(*old, 3))
            font = g->s;
    std::wstring f;
    // Blanks are allowed so that a font name containing spaces can be typed. An answer made only
    // of blanks keeps the default font.
    rc = c.text(L"\nSpecify font file <" + font + L">: ", f, true);
    if (rc != RTNORM)
        return rc;
    if (!trim(f).empty())
        font = std::wstring(trim(f));
    double height = real_of(40, 0);
    // Number writes only on RTNORM, so Enter keeps the default height. RSG_NONEG refuses negative
    // values but still allows 0.
    rc = c.number(Want::Dist, L"\nSpecify height of text <" + num(height) + L">: ", nullptr, height, L"", nullptr, RSG_NONEG);
    if (rc != RTNORM && rc != RTNONE)
        return rc;
    double width = real_of(41, 1);
    // RSG_NONEG and RSG_NOZERO together require a width factor above zero.
    rc = c.number(Want::Real, L"\nSpecify width factor <" + num(width) + L">: ", nullptr, width, L"", nullptr, RSG_NONEG | RSG_NOZERO);
    if (rc != RTNORM && rc != RTNONE)
        return rc;
    double oblique = real_of(50, 0);  // degrees, as the record keeps it
    // The angle is typed into a copy so the prompt can still show the old value. The ±85 limit is
    // checked afterwards: 90 fails and -85 passes.
    double typed = oblique;
    rc = c.number(Want::Real, L"\nSpecify obliquing angle <" + num(oblique) + L">: ", nullptr, typed);
    if (rc != RTNORM && rc != RTNONE)
        return rc;
    if (std::fabs(typed) > 85)
        return c.fail(L"the obliquing angle must lie between -85 and 85 degrees");
    // A new style starts from its type, name and flags groups. An existing style keeps all its
    // groups, and only the four answered groups are replaced.
    Tags t = old ? *old : Tags{Tag::text(0, L"STYLE"), Tag::text(2, name), Tag::integer(70, 0)};
    auto set = [&](Tag g) {
        if (Tag* o = find_tag(t, g.code))
            *o = g;
        else
            t.push_back(g);
    };
    set(Tag::real(40, height));
    set(Tag::real(41, width));
    set(Tag::real(50, typed));
    set(Tag::text(3, font));
    // Groups 71 and 42 are added only when missing. A new group 42 takes the height, or 2.5 when
    // the height is 0.
    if (!find_tag(t, 71))
        set(Tag::integer(71, 0));
    if (!find_tag(t, 42))
        set(Tag::real(42, height > 0 ? height : 2.5));
    if (old) {
        if (c.db->replaceTags(rec, t) != Acad::eOk)
            return c.fail(L"the text style could not be changed");
    } else if (c.db->addTableRecord(L"STYLE", t).isNull()) {
        return c.fail(L"the text style could not be made: " + last_error());
    }
    resbuf rb;
    rb.restype = RTSTR;
    rb.rbnext = nullptr;
    // The resbuf points into name's buffer, which lives until this function returns.
    rb.resval.rstring = const_cast<ACHAR*>(name.c_str());
    acedSetVar(L"TEXTSTYLE", &rb);
    print(L"\n" + name + L" is now the current text style.\n");
    return RTNORM;
}

// SETVAR reads the variable's current value first and parses the new answer by its type. A string
// is taken as typed, short and real values must be numbers, and any other type is read as a point.
int cmd_setvar(Cmd& c)
{
    std::wstring name;
    int rc = c.text(L"\nEnter variable name: ", name);
    if (rc != RTNORM)
        return rc;
    resbuf cur;
    // An unknown name fails before any new value is asked for.
    if (acedGetVar(name.c_str(), &cur) != RTNORM)
        return c.fail(L"unknown variable " + name);
    if (variable_read_only(name)) {
        // shown, as there is nothing to set
        std::wstring shown;
        // A read-only value is formatted by its type. Only a string value owns a buffer, which is
        // freed right after with acad_free.
        if (cur.restype == RTSTR)
            shown = L"\"" + std::wstring(cur.resval.rstring) + L"\"";
        else if (cur.restype == RTSHORT)
            shown = std::to_wstring(cur.resval.rint);
        else if (cur.restype == RTREAL)
            shown = widen(winport::format_general(cur.resval.rreal));
        else
            shown = widen(winport::format_general(cur.resval.rpoint[0]) + "," +
                          winport::format_general(cur.resval.rpoint[1]) + "," +
                          winport::format_general(cur.resval.rpoint[2]));
        if (cur.restype == RTSTR)
            acad_free(cur.resval.rstring);
        print(L"\n" + fold(name) + L" = " + shown + L" (read only)\n");
        return RTNORM;
    }
    // The string buffer of the current value is released before the prompt; after this only
    // cur.restype is used.
    if (cur.restype == RTSTR)
        acad_free(cur.resval.rstring);
    std::wstring value;
    rc = c.text(L"\nEnter new value for " + name + L": ", value, true);
    if (rc != RTNORM)
        return rc;
    resbuf nv;
    nv.rbnext = nullptr;
    nv.restype = cur.restype;
    // The answer is trimmed. For a string variable, nv points into v, which lives until acedSetVar
    // returns.
    std::wstring v(trim(value));
    if (cur.restype == RTSTR) {
        nv.resval.rstring = const_cast<ACHAR*>(v.c_str());
    } else if (cur.restype == RTSHORT || cur.restype == RTREAL) {
        double d;
        if (!parse_number_text(v, d))
            return c.fail(L"\"" + v + L"\" is not a number");
        if (cur.restype == RTSHORT) {
            // Short variables take only whole numbers: "3" is accepted and "3.5" fails.
            if (d != std::floor(d))
                return c.fail(L"\"" + v + L"\" is not a whole number");
            nv.resval.rint = short(d);
        } else {
            nv.resval.rreal = d;
        }
    } else {
        // The point is parsed straight into nv, with no base point.
        if (!parse_point_text(v, nullptr, nv.resval.rpoint))
            return c.fail(L"\"" + v + L"\" is not a point");
    }
    rc = acedSetVar(name.c_str(), &nv);
    // A refusal is reported with the text of last_editor_error.
    if (rc != RTNORM)
        return c.fail(std::wstring(L"the value was refused: ") + last_editor_error());
    return RTNORM;
}

// SAVE and QSAVE pass an empty path to save_document. A drawing that has no path yet is directed
// to SAVEAS instead.
int cmd_save(Cmd& c)
{
    if (c.doc->path.empty())
        return c.fail(L"the drawing has no file yet; use _SAVEAS <file>");
    std::wstring err;
    if (!save_document(active_document(), "", &err))
        return c.fail(err);
    print(L"\nSaved " + c.doc->path + L"\n");
    return RTNORM;
}

// save_name turns the typed answer into a path, and an empty result fails. If may_replace
// declines, the command returns RTCAN, so run_command prints *Cancel* rather than a failure.
int cmd_saveas(Cmd& c)
{
    std::wstring typed;
    int rc = c.text(L"\nEnter file name: ", typed, true);
    if (rc != RTNORM)
        return rc;
    std::wstring path = save_name(typed);
    if (path.empty())
        return c.fail(L"no file name");
    // Another file of that name is replaced only when the user says so.
    if (!may_replace(path, active_document())) {
        print(L"\nNot saved: " + path + L" is kept\n");
        return RTCAN;
    }
    std::wstring err;
    if (!save_document(active_document(), narrow(path), &err))
        return c.fail(err);
    print(L"\nSaved " + c.doc->path + L"\n");
    return RTNORM;
}

int cmd_open(Cmd& c)
{
    std::wstring path;
    int rc = c.text(L"\nEnter file name: ", path, true);
    if (rc != RTNORM)
        return rc;
    std::wstring err;
    // Quotes around the typed name are removed before it becomes a narrow path.
    if (!open_document(narrow(unquoted(path)), &err))
        return c.fail(err);
    return RTNORM;
}

int cmd_new(Cmd&)
{
    // run_command lets NEW run even when no drawing is open.
    new_document();
    return RTNORM;
}

// CLOSE first settles the drawing. If settling is declined, the command returns RTCAN and the
// drawing stays open.
int cmd_close(Cmd& c)
{
    AcApDocument* d = active_document();
    if (!d)
        return c.fail(L"no drawing to close");
    if (!settle_document(d))
        return RTCAN;
    if (!close_document(d))
        return c.fail(L"no drawing to close");
    return RTNORM;
}

// _QUIT and _EXIT: every changed drawing is asked about first; a Cancel
// keeps the program running.
int cmd_quit(Cmd&)
{
    if (!settle_all_documents())
        return RTCAN;
    // This only raises the request; run_script checks quit_requested after the command line and
    // ends.
    request_quit();
    return RTNORM;
}

// HELP lists the host commands in table order, aliases included. It then lists loaded functions
// whose names start with "C:" in any case, without that prefix. A name that is just "C:" is
// skipped.
int cmd_help(Cmd&)
{
    std::wstring text = L"\nHost commands (\"_\" before a name takes the host's command before a module's):\n";
    for (const std::wstring& name : host_command_names())
        text += L"  " + name + L"\n";
    if (AcApDocument::State* doc = cur_doc()) {
        std::wstring modules;
        for (const auto& f : doc->functions)
            if (f.name.size() > 2 && equal_nocase(f.name.substr(0, 2), L"C:"))
                modules += L"  " + f.name.substr(2) + L"\n";
        if (!modules.empty())
            text += L"Commands of the loaded modules:\n" + modules;
    }
    print(text);
    return RTNORM;
}

int cmd_activate(Cmd& c)
{
    std::wstring which;
    int rc = c.text(L"\nEnter drawing name or number: ", which, true);
    if (rc != RTNORM)
        return rc;
    which = std::wstring(trim(which));
    auto* mgr = acDocManagerPtr();
    double n;
    AcApDocument* found = nullptr;
    // A whole number from 1 to the document count selects by position, so "2" activates
    // document(1). Text such as "2.5" or "9" falls through to matching by title, with case
    // ignored.
    if (parse_number_text(which, n) && n >= 1 && n <= mgr->documentCount() && n == std::floor(n))
        found = mgr->document(int(n) - 1);
    for (int i = 0; !found && i < mgr->documentCount(); ++i)
        if (equal_nocase(mgr->document(i)->docTitle(), which))
            found = mgr->document(i);
    if (!found)
        return c.fail(L"no open drawing \"" + which + L"\"");
    mgr->activateDocument(found);
    return RTNORM;
}

// ARXLOAD and APPLOAD share this command, and the name is trimmed before loading.
int cmd_arxload(Cmd& c)
{
    std::wstring name;
    int rc = c.text(L"\nEnter module name: ", name, true);
    if (rc != RTNORM)
        return rc;
    std::wstring err;
    if (!load_module(narrow(trim(name)), &err))
        return c.fail(err);
    return RTNORM;
}

int cmd_arxunload(Cmd& c)
{
    std::wstring name;
    int rc = c.text(L"\nEnter module name: ", name, true);
    if (rc != RTNORM)
        return rc;
    std::wstring err;
    if (!unload_module(narrow(trim(name)), &err))
        return c.fail(err);
    return RTNORM;
}

// HELP lists the names in this order, and find_command takes the first exact match. The third
// field is copied into the current ArgFrame's user_after while the command runs; STYLE is the only
// entry that sets it. Several entries are aliases that share one function.
const CommandDef kCommands[] = {
    {L"BLOCK", cmd_block_entry, false},
    {L"PLINE", cmd_pline_entry, false},
    {L"LINE", cmd_line_entry, false},
    {L"COPY", cmd_copy_entry, false},
    {L"OFFSET", cmd_offset_entry, false},
    {L"ERASE", cmd_erase_entry, false},
    {L"SELECT", cmd_select_entry, false},
    {L"AREA", cmd_area, false},
    {L"ZOOM", cmd_zoom, false},
    {L"REGEN", cmd_regen, false},
    {L"VIEW", cmd_view, false},
    {L"STYLE", cmd_style, true},
    {L"SETVAR", cmd_setvar, false},
    {L"SAVE", cmd_save, false},
    {L"QSAVE", cmd_save, false},
    {L"SAVEAS", cmd_saveas, false},
    {L"OPEN", cmd_open, false},
    {L"NEW", cmd_new, false},
    {L"CLOSE", cmd_close, false},
    {L"QUIT", cmd_quit, false},
    {L"EXIT", cmd_quit, false},
    {L"HELP", cmd_help, false},
    {L"?", cmd_help, false},
    {L"ACTIVATE", cmd_activate, false},
    {L"ARXLOAD", cmd_arxload, false},
    {L"APPLOAD", cmd_arxload, false},
    {L"ARXUNLOAD", cmd_arxunload, false},
};

} // namespace

// Names are returned in table order, aliases included.
std::vector<std::wstring> host_command_names()
{
    std::vector<std::wstring> names;
    for (const auto& d : kCommands)
        names.push_back(d.name);
    return names;
}

// The key is folded here but not stripped of "_" or "." prefixes; run_command strips them with
// command_key first. A key with no match gives nullptr.
const CommandDef* find_command(const std::wstring& key)
{
    std::wstring k = fold(key);
    for (const auto& d : kCommands)
        if (k == d.name)
            return &d;
    return nullptr;
}

} // namespace kanhost
