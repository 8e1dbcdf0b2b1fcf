/*
 * Builds object coordinate systems from an extrusion normal and decides which entity types store
 * their coordinates in one. ocs_of_normal derives X and Y axes from the normal by the
 * arbitrary-axis rule, and Ocs::to_world and Ocs::matrix use the three axes as columns. The
 * tag-based entity_ocs reads the normal (group 210) and flags (group 70), and returns a default
 * Ocs when the normal is absent or the type keeps world coordinates. plane_height takes the
 * elevation from group 38, else the z of group 10.
 */
#include "kanhost/ocs.h"

#include <cmath>
#include <cwctype>

namespace kanhost {

namespace {

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise(double v[3])
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= len;
}

// Case-insensitive equality, comparing each character after towupper.
bool same_name(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(wint_t(a[i])) != std::towupper(wint_t(b[i])))
            return false;
    return true;
}

} // namespace

void Ocs::to_world(const double p[3], double out[3]) const
{
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = p[0] * ax[i] + p[1] * ay[i] + p[2] * az[i];
    // The sum goes through r so that out may be the same array as p.
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

void Ocs::matrix(double m[4][4]) const
{
    // Each axis fills a column; the translation part is zero and m[3][3] is 1.
    for (int i = 0; i < 3; ++i) {
        m[i][0] = ax[i], m[i][1] = ay[i], m[i][2] = az[i], m[i][3] = 0;
        m[3][i] = 0;
    }
    m[3][3] = 1;
}

Ocs ocs_of_normal(const double n[3])
{
    Ocs o;
    double z[3] = {n[0], n[1], n[2]};
    normalise(z);
    // A zero normal stays zero after normalise and fails the length test, as does NaN; a normal
    // along +Z also gives the default Ocs.
    if (!(z[0] * z[0] + z[1] * z[1] + z[2] * z[2] > 0.5) || (z[0] == 0 && z[1] == 0 && z[2] > 0))
        return o;
    // The arbitrary axis: the world's y (or z) crossed with the normal.
    const double limit = 1.0 / 64.0;
    static const double wy[3] = {0, 1, 0}, wz[3] = {0, 0, 1};
    double x[3], y[3];
    // With N=(0,0,-1), both components are below 1/64, so X = Wy×N = (-1,0,0), and Y = N×X =
    // (0,1,0).
    cross(std::fabs(z[0]) < limit && std::fabs(z[1]) < limit ? wy : wz, z, x);
    normalise(x);
    cross(z, x, y);
    normalise(y);
    for (int i = 0; i < 3; ++i)
        o.ax[i] = x[i], o.ay[i] = y[i], o.az[i] = z[i];
    o.world = false;
    return o;
}

bool keeps_object_coordinates(std::wstring_view type, int flags)
{
    static const wchar_t* const kinds[] = {L"ARC",   L"CIRCLE", L"LWPOLYLINE", L"INSERT", L"TEXT",  L"ATTRIB",
                                           L"ATTDEF", L"SOLID", L"TRACE",      L"HATCH",  L"SHAPE"};
    if (same_name(type, L"POLYLINE"))
        return (flags & (8 | 16 | 64)) == 0;
    for (const wchar_t* k : kinds)
        if (same_name(type, k))
            return true;
    return false;
}

Ocs entity_ocs(std::wstring_view type, int flags, const double* normal)
{
    if (!normal || !keeps_object_coordinates(type, flags))
        return Ocs();
    return ocs_of_normal(normal);
}

Ocs entity_ocs(std::wstring_view type, const Tags& tags)
{
    const Tag* n = find_tag(tags, 210);
    if (!n)
        return Ocs();
    const Tag* f = find_tag(tags, 70);
    // Missing flags count as 0.
    return entity_ocs(type, f ? int(f->i) : 0, n->r);
}

double plane_height(const Tags& tags)
{
    if (const Tag* e = find_tag(tags, 38))
        return e->r[0];
    const Tag* p = find_tag(tags, 10);
    return p ? p->r[2] : 0;
}

} // namespace kanhost
