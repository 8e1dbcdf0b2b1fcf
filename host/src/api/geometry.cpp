// Coordinate systems, angles and intersections of the editor interface.
#include "api/state.h"
#include "api/text.h"
#include "kanhost/ocs.h"

#include "winport/numbers.h"

#include <cmath>

namespace {

// Plain three-component vector used only in this file, for the system transforms of acedTrans and
// the line intersection of acdbInters; every member starts at zero.
struct V3 {
    double x = 0, y = 0, z = 0;
};
// Dot product; taken of a vector with itself it gives the squared length, which normal_of uses to
// reject a zero direction.
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The axes of the system of an extrusion direction.
void ocs_axes(V3 n, V3& ax, V3& ay, V3& az)
{
    // Converts the vector to the array form that ocs_of_normal takes and copies the three computed
    // axes back; acedTrans weights them by a point's coordinates to reach world, and takes dot
    // products with them to leave it.
    const double normal[3] = {n.x, n.y, n.z};
    const kanhost::Ocs o = kanhost::ocs_of_normal(normal);
    ax = {o.ax[0], o.ax[1], o.ax[2]};
    ay = {o.ay[0], o.ay[1], o.ay[2]};
    az = {o.az[0], o.az[1], o.az[2]};
}

// The extrusion direction of a system argument; false for a bad one.
bool normal_of(const resbuf* rb, V3& n, bool& world)
{
    // Cleared first so that only the integer codes set it; a point or entity argument leaves it
    // false and supplies n instead.
    world = false;
    if (!rb)
        return false;
    // Codes 0 to 3 are accepted and n is left untouched; any other code, for example 4 or -1,
    // makes the whole argument bad.
    if (rb->restype == RTSHORT || rb->restype == RTLONG) {
        int c = rb->restype == RTSHORT ? rb->resval.rint : rb->resval.rlong;
        if (c < 0 || c > 3)
            return false;
        world = true;  // user, display and paper systems coincide with the world here
        return true;
    }
    // The point itself is the extrusion direction and need not be of unit length, only nonzero:
    // (0,0,5) is accepted and (0,0,0) is rejected.
    if (rb->restype == RT3DPOINT || rb->restype == RTPOINT) {
        n = {rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]};
        if (dot(n, n) == 0)
            return false;
        return true;
    }
    // An entity name takes its direction from group 210 of the entity's record, with (0,0,1) when
    // the record has none; an unknown name, a missing database or missing record tags make the
    // argument bad.
    if (rb->restype == RTENAME) {
        AcDbObjectId id;
        if (!kanhost::id_of(rb->resval.rlname, id))
            return false;
        auto* db = id.database();
        const kanhost::Tags* t = db ? db->recordTags(id) : nullptr;
        if (!t)
            return false;
        n = {0, 0, 1};
        if (const kanhost::Tag* g = kanhost::find_tag(*t, 210))
            n = {g->r[0], g->r[1], g->r[2]};
        return true;
    }
    return false;
}

std::wstring trim_number(double v, int prec) { return winport::format_fixed_w(v, prec); }

// An explicit precision is capped at 8 (12 gives 8); a negative one reads AUPREC, and 0 is used
// when that variable cannot be read as a short.
int angle_precision(int prec)
{
    if (prec >= 0)
        return prec > 8 ? 8 : prec;
    resbuf rb;
    if (acedGetVar(L"AUPREC", &rb) == RTNORM && rb.restype == RTSHORT)
        return rb.resval.rint;
    return 0;
}

} // namespace

// Goes through world coordinates: the point is first rebuilt in world from the source system's
// axes, then projected onto the target system's axes. The unnamed int argument is not read. Either
// system argument being bad sets the error text and returns RTERROR before the result is touched.
int acedTrans(const ads_point pt, const resbuf* from, const resbuf* to, int, ads_point result)
{
    if (!pt || !result)
        return RTERROR;
    V3 nf, nt;
    bool wf, wt;
    if (!normal_of(from, nf, wf) || !normal_of(to, nt, wt)) {
        kanhost::set_error(L"bad coordinate system");
        return RTERROR;
    }
    V3 p{pt[0], pt[1], pt[2]};
    V3 w = p;
    // A world source keeps the point as given, and a world target below keeps the world point, so
    // world to world returns pt unchanged.
    if (!wf) {
        V3 ax, ay, az;
        ocs_axes(nf, ax, ay, az);
        w = {p.x * ax.x + p.y * ay.x + p.z * az.x, p.x * ax.y + p.y * ay.y + p.z * az.y,
             p.x * ax.z + p.y * ay.z + p.z * az.z};
    }
    V3 o = w;
    if (!wt) {
        V3 ax, ay, az;
        ocs_axes(nt, ax, ay, az);
        // Each output coordinate is the dot product of the world point with one axis of the target
        // system.
        o = {dot(w, ax), dot(w, ay), dot(w, az)};
    }
    result[0] = o.x, result[1] = o.y, result[2] = o.z;
    return RTNORM;
}

// Moves in the XY plane only, angle in radians counter-clockwise from X; Z is copied. Example:
// (1,2,3), angle pi/2, distance 4 gives about (1,6,3).
int acutPolar(const ads_point pt, ads_real angle, ads_real dist, ads_point result)
{
    if (!pt || !result)
        return RTERROR;
    double x = pt[0] + dist * std::cos(angle), y = pt[1] + dist * std::sin(angle);
    result[0] = x, result[1] = y, result[2] = pt[2];
    return RTNORM;
}

// A null argument returns 0, the same value as for two coincident points.
ads_real acutDistance(const ads_point a, const ads_point b)
{
    if (!a || !b)
        return 0;
    double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Measured in the XY plane only; atan2's range (-pi, pi] is moved to [0, 2pi): from (0,0) to
// (0,-1) atan2 gives -pi/2, returned as 3pi/2.
ads_real acutAngle(const ads_point a, const ads_point b)
{
    if (!a || !b)
        return 0;
    double r = std::atan2(b[1] - a[1], b[0] - a[0]);
    return r < 0 ? r + 2 * M_PI : r;
}

// Normalises the angle to [0, 2pi) and formats it by unit: 0 degrees, 1 degrees/minutes/seconds, 2
// grads, 3 radians, 4 bearing. A negative unit reads AUNITS (0 when unreadable); any other unit
// returns RTERROR.
int acdbAngToS(ads_real angle, int unit, int prec, ACHAR* str, std::size_t size)
{
    if (!str || size == 0 || !std::isfinite(angle))
        return RTERROR;
    if (unit < 0) {
        resbuf rb;
        unit = (acedGetVar(L"AUNITS", &rb) == RTNORM && rb.restype == RTSHORT) ? rb.resval.rint : 0;
    }
    int p = angle_precision(prec);
    // fmod keeps the sign, so -pi/2 stays -pi/2 and is lifted to 3pi/2, that is 270 degrees.
    double a = std::fmod(angle, 2 * M_PI);
    if (a < 0)
        a += 2 * M_PI;
    double deg = a * 180.0 / M_PI;
    std::wstring out;
    // rounded first, so that 359.9999 at no decimals reads "0", never "360" or "-0"
    auto wrap = [](double v, double full, int decimals) {
        double scale = std::pow(10.0, decimals);
        double r = std::round(v * scale) / scale;
        if (r >= full)
            r -= full;
        return r == 0 ? 0.0 : r;
    };
    switch (unit) {
    case 0: out = trim_number(wrap(deg, 360, p), p); break;
    case 1: {
        // Seconds are rounded to p - 4 decimals (whole seconds up to p = 4), then a full turn
        // wraps to 0: 359.99998 degrees is 1295999.93 s, rounds to 1296000 and becomes 0.
        double total = std::round(deg * 3600.0 * std::pow(10.0, p > 4 ? p - 4 : 0)) / std::pow(10.0, p > 4 ? p - 4 : 0);
        if (total >= 360 * 3600.0)
            total -= 360 * 3600.0;
        long d = long(total / 3600);
        double rest = total - d * 3600.0;
        long m = long(rest / 60);
        double s = rest - m * 60.0;
        // Precision chooses the form: 0 gives whole degrees rounded from deg (45.6 gives "46d"), 1
        // or 2 add rounded minutes, 3 or more add seconds with p - 4 decimals.
        if (p == 0) {
            out = std::to_wstring(long(std::lround(deg)) % 360) + L"d";
        } else if (p <= 2) {
            out = std::to_wstring(d) + L"d" + std::to_wstring(long(std::lround(rest / 60)) % 60) + L"'";
        } else {
            out = std::to_wstring(d) + L"d" + std::to_wstring(m) + L"'" + trim_number(s, p > 4 ? p - 4 : 0) + L"\"";
        }
        break;
    }
    // Grads take a full turn of 400 with suffix g, radians one of 2pi with suffix r; both wrap
    // after rounding, as degrees do.
    case 2: out = trim_number(wrap(a * 200.0 / M_PI, 400, p), p) + L"g"; break;
    case 3: out = trim_number(wrap(a, 2 * M_PI, p), p) + L"r"; break;
    case 4: {
        // bearing from north or south towards east or west
        double b = deg;  // counter-clockwise from east
        const wchar_t* ns = (b <= 180) ? L"N" : L"S";
        const wchar_t* ew = (b <= 90 || b >= 270) ? L"E" : L"W";
        double off;
        // off is the angle from the north or south axis towards east or west: 60 degrees gives "N
        // 30d E", 200 degrees gives "S 70d W".
        if (b <= 90) off = 90 - b;
        else if (b <= 180) off = b - 90;
        else if (b <= 270) off = 270 - b;
        else off = b - 270;
        // Exactly on the north-south axis (90 or 270) only the N or S is written; on the east-west
        // axis (0 or 180, off 90) only E or W.
        if (std::fabs(off) < 1e-12) { out = std::wstring(ns); break; }
        if (std::fabs(off - 90) < 1e-12) { out = std::wstring(ew); break; }
        out = std::wstring(ns) + L" " + trim_number(off, p) + L"d " + ew;
        break;
    }
    default: return RTERROR;
    }
    // A failure reported by copy_out becomes RTERROR.
    if (!kanhost::copy_out(out, str, size))
        return RTERROR;
    return RTNORM;
}

// Unit 1 is scientific notation; every other unit is written as fixed-point with prec decimals. A
// negative unit or precision reads LUNITS or LUPREC, falling back to 2 and 4.
int acdbRToS(ads_real value, int unit, int prec, ACHAR* str, std::size_t size)
{
    if (!str || size == 0 || !std::isfinite(value))
        return RTERROR;
    resbuf rb;
    if (unit < 0)
        unit = (acedGetVar(L"LUNITS", &rb) == RTNORM && rb.restype == RTSHORT) ? rb.resval.rint : 2;
    if (prec < 0)
        prec = (acedGetVar(L"LUPREC", &rb) == RTNORM && rb.restype == RTSHORT) ? rb.resval.rint : 4;
    std::wstring out;
    if (unit == 1) {
        // The exponent comes from log10, so the mantissa lies in [1, 10); when rounding it to prec
        // decimals reaches 10, the exponent is raised: 9.996 at 2 decimals gives e = 1 and
        // "1.00E+01". The exponent always has at least two digits, as in "E-03".
        int e = value == 0 ? 0 : int(std::floor(std::log10(std::fabs(value))));
        double m = value / std::pow(10.0, e);
        if (std::fabs(std::round(m * std::pow(10.0, prec))) >= 10 * std::pow(10.0, prec)) {
            ++e;
            m /= 10;
        }
        out = winport::format_fixed_w(m, prec) + (e < 0 ? L"E-" : L"E+") + (std::abs(e) < 10 ? L"0" : L"") +
              std::to_wstring(std::abs(e));
    } else {
        out = winport::format_fixed_w(value, prec);
    }
    return kanhost::copy_out(out, str, size) ? RTNORM : RTERROR;
}

// Finds the closest points of the two infinite lines through f1-t1 and f2-t2 with the parameters t
// and s of the standard least-distance solution, then accepts them only when they meet.
int acdbInters(const ads_point f1, const ads_point t1, const ads_point f2, const ads_point t2, int teston,
               ads_point result)
{
    if (!f1 || !t1 || !f2 || !t2 || !result)
        return RTERROR;
    V3 p{f1[0], f1[1], f1[2]}, d1{t1[0] - f1[0], t1[1] - f1[1], t1[2] - f1[2]};
    V3 q{f2[0], f2[1], f2[2]}, d2{t2[0] - f2[0], t2[1] - f2[1], t2[2] - f2[2]};
    V3 r{p.x - q.x, p.y - q.y, p.z - q.z};
    double a = dot(d1, d1), b = dot(d1, d2), c = dot(d2, d2), d = dot(d1, r), e = dot(d2, r);
    // den is the squared length of the cross product of the two directions; it is compared
    // relative to a * c so the parallel test does not depend on the lines' scale. A zero-length
    // segment also gives RTNONE.
    double den = a * c - b * b;
    if (a == 0 || c == 0 || std::fabs(den) <= 1e-14 * a * c)
        return RTNONE;
    double t = (b * e - c * d) / den;
    double s = (a * e - b * d) / den;
    V3 x1{p.x + t * d1.x, p.y + t * d1.y, p.z + t * d1.z};
    V3 x2{q.x + s * d2.x, q.y + s * d2.y, q.z + s * d2.z};
    double gap = std::sqrt((x1.x - x2.x) * (x1.x - x2.x) + (x1.y - x2.y) * (x1.y - x2.y) + (x1.z - x2.z) * (x1.z - x2.z));
    double scale = std::sqrt(std::max(a, c));
    // The tolerance grows with the longer direction's length, so 3D lines that pass each other at
    // a gap beyond it report no intersection.
    if (gap > 1e-9 * (1 + scale))
        return RTNONE;  // skew lines
    const double eps = 1e-12;
    // A nonzero teston demands both parameters in [0, 1] up to eps, so the point lies on both
    // segments: (0,0)-(2,0) against (3,-1)-(3,1) meets at t = 1.5, rejected with teston and
    // returned as (3,0,0) without it.
    if (teston && (t < -eps || t > 1 + eps || s < -eps || s > 1 + eps))
        return RTNONE;
    // The result is the point on the first line.
    result[0] = x1.x, result[1] = x1.y, result[2] = x1.z;
    return RTNORM;
}
