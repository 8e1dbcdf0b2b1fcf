#include "commands/selected_objects.h"

#include "commands/measuring_command.h"
#include "spine/dialog_library.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <map>

namespace kanplug {

namespace {

const wchar_t* const kNothingSelected = N_(L"\nNie wybrano żadnego obiektu.\n");
const wchar_t* const kNoPieces = N_(L"Wskazane obiekty nie zawierają odcinków do zmierzenia!");
const wchar_t* const kNotAllMeasured = N_(L"Nie każdy wskazany obiekt daje się zmierzyć: pomiar nie zostanie zapisany!");
const wchar_t* const kNotMeasured = N_(L"\nObiektu %ls (uchwyt %ls) nie można zmierzyć: pomiar nie zostanie zapisany.\n");
const wchar_t* const kNotOpened = N_(L"\nObiektu %ls (uchwyt %ls) nie można otworzyć: skale bloku rozciągają "
                                    "łuk, który w nim leży. Pomiar nie zostanie zapisany.\n");

bool is_drawn_type(const std::wstring& type)
{
    static const wchar_t* const kinds[] = {L"LINE", L"ARC", L"CIRCLE", L"ELLIPSE", L"SPLINE", L"LWPOLYLINE",
                                           L"POLYLINE"};
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&](const wchar_t* k) { return wcscasecmp(k, type.c_str()) == 0; });
}

// The object named on the command line by its type and handle.
void tell_object(const wchar_t* text, const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    const resbuf* type = find_dxf_group(data, 0);
    const resbuf* handle = find_dxf_group(data, 5);
    const std::wstring what = type && type->resval.rstring ? type->resval.rstring : L"?";
    const std::wstring which = handle && handle->resval.rstring ? handle->resval.rstring : L"?";
    acutRelRb(data);
    acutPrintf(L"%ls", fill_text(tr(text), {what, which}).c_str());
}

std::wstring type_of(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    const resbuf* type = find_dxf_group(data, 0);
    std::wstring out = type && type->resval.rstring ? type->resval.rstring : L"?";
    acutRelRb(data);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towupper(c));
    return out;
}

std::map<entity_name, std::size_t> index_of(const object_selection& selection)
{
    std::map<entity_name, std::size_t> index;
    for (std::size_t i = 0; i < selection.objects.size(); ++i)
        index[selection.objects[i].name] = i;
    return index;
}

// ---- A measurement that repeats what is drawn ---------------------------------------------

// How far apart two points of one piece may lie and still be one: a
// reference's transform rounds its points by a few parts in 1e16 of their
// size.
double tolerance_of(const chain_segment& q)
{
    double size = 1;
    for (int k = 0; k < 3; ++k)
        size = std::max({size, std::fabs(q.start[k]), std::fabs(q.end[k])});
    return 1e-9 * size;
}

double distance(const double* a, const double* b)
{
    return std::hypot(std::hypot(a[0] - b[0], a[1] - b[1]), a[2] - b[2]);
}

// The point lies on the straight piece from a to b.
bool on_straight(const double* p, const double* a, const double* b, double tolerance)
{
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd == 0)
        return distance(p, a) <= tolerance;
    const double t = ((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1] + (p[2] - a[2]) * d[2]) / dd;
    const double foot[3] = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
    const double reach = tolerance / std::sqrt(dd);
    return t >= -reach && t <= 1 + reach && distance(p, foot) <= tolerance;
}

// Two curve pieces drawn through the same points, either way round. An
// ellipse or a spline is drawn through the same points wherever a
// reference places it, so a measurement's copy of one is drawn as it is.
bool same_curve(const chain_segment& p, const chain_segment& q, double tolerance)
{
    if (p.path.size() != q.path.size())
        return false;
    const std::size_t n = p.path.size();
    auto near = [&](const polyline_vertex& a, const polyline_vertex& b) {
        return std::hypot(std::hypot(a.x - b.x, a.y - b.y), a.z - b.z) <= tolerance;
    };
    bool forward = distance(p.start, q.start) <= tolerance && distance(p.end, q.end) <= tolerance;
    for (std::size_t i = 0; forward && i < n; ++i)
        forward = near(p.path[i], q.path[i]);
    bool backward = distance(p.start, q.end) <= tolerance && distance(p.end, q.start) <= tolerance;
    for (std::size_t i = 0; backward && i < n; ++i)
        backward = near(p.path[i], q.path[n - 1 - i]);
    return forward || backward;
}

// The piece p lies on the piece q: a straight piece along a straight one
// (or between two points a curve is drawn through), an arc on the same arc.
bool lies_on(const chain_segment& p, const chain_segment& q)
{
    const double tolerance = tolerance_of(q);
    if (distance(p.start, p.end) <= tolerance)
        return true;
    if (p.curve)
        return q.curve && same_curve(p, q, tolerance);
    if (q.curve) {
        if (p.bulge != 0)
            return false;
        std::vector<const double*> drawn{q.start};
        std::vector<std::array<double, 3>> path;
        for (const polyline_vertex& v : q.path)
            path.push_back({v.x, v.y, v.z});
        for (const auto& v : path)
            drawn.push_back(v.data());
        drawn.push_back(q.end);
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i)
            if ((distance(p.start, drawn[i]) <= tolerance && distance(p.end, drawn[i + 1]) <= tolerance) ||
                (distance(p.end, drawn[i]) <= tolerance && distance(p.start, drawn[i + 1]) <= tolerance))
                return true;
        return false;
    }
    if (p.bulge == 0 && q.bulge == 0)
        return on_straight(p.start, q.start, q.end, tolerance) && on_straight(p.end, q.start, q.end, tolerance);
    if (p.bulge == 0 || q.bulge == 0)
        return false;
    const double along = p.normal[0] * q.normal[0] + p.normal[1] * q.normal[1] + p.normal[2] * q.normal[2];
    if (std::fabs(along) < 1 - 1e-9)
        return false;
    const double same = 1e-9 * (1 + std::fabs(q.bulge));
    if (distance(p.start, q.start) <= tolerance && distance(p.end, q.end) <= tolerance)
        return std::fabs(p.bulge - q.bulge) <= same;
    if (distance(p.start, q.end) <= tolerance && distance(p.end, q.start) <= tolerance)
        return std::fabs(p.bulge + q.bulge) <= same;
    return false;
}

// The straight side by which an area measurement closed an outline left
// open: a side of its own closed outline whose both ends are open ends of
// what lies beside it (exactly one piece ends there). Closing those pieces
// again gives that side back.
bool closes_open_ends(const chain_segment& p, const segment_list& own, const segment_list& beside)
{
    if (p.curve || p.bulge != 0 || own.size() < 3 || distance(own.front().start, own.back().end) > tolerance_of(p))
        return false;
    auto open_end = [&](const double* at) {
        int ends = 0;
        for (const chain_segment& q : beside)
            ends += (distance(at, q.start) <= tolerance_of(q)) + (distance(at, q.end) <= tolerance_of(q));
        return ends == 1;
    };
    return open_end(p.start) && open_end(p.end);
}

// Each measurement whose every piece lies on a piece of the other objects
// (or of a measurement kept before it), but for the side it closed them
// by, is left out with its pieces.
void leave_out_repeating_measurements(object_selection& selection)
{
    const std::map<entity_name, std::size_t> index = index_of(selection);
    auto role = [&](const chain_segment& s) { return selection.objects[index.at(s.source)].role; };
    segment_list beside;
    for (const chain_segment& s : selection.pieces)
        if (role(s) != selected_role::measurement)
            beside.push_back(s);
    for (selected_object& o : selection.objects) {
        if (o.role != selected_role::measurement)
            continue;
        segment_list own;
        for (const chain_segment& s : selection.pieces)
            if (s.source == o.name)
                own.push_back(s);
        std::vector<const chain_segment*> off;
        for (const chain_segment& p : own)
            if (std::none_of(beside.begin(), beside.end(), [&](const chain_segment& q) { return lies_on(p, q); }))
                off.push_back(&p);
        o.repeats = !own.empty() && (off.empty() || (off.size() == 1 && closes_open_ends(*off[0], own, beside)));
        if (!o.repeats)
            beside.insert(beside.end(), own.begin(), own.end());
    }
    selection.pieces.erase(std::remove_if(selection.pieces.begin(), selection.pieces.end(),
                                          [&](const chain_segment& s) {
                                              return selection.objects[index.at(s.source)].repeats;
                                          }),
                           selection.pieces.end());
}

// ---- Joining the references' pieces -------------------------------------------------------

using point3 = std::array<double, 3>;

point3 point_of(const double* p) { return {p[0], p[1], p[2]}; }

bool meets(const point3& a, const double* b) { return points_equal(a.data(), b); }

bool is_closed(const segment_list& path)
{
    return path.size() > 1 && points_equal(path.front().start, path.back().end);
}

void reverse_path(segment_list& path)
{
    std::reverse(path.begin(), path.end());
    for (chain_segment& s : path)
        reverse_segment(s);
}

// The fewest unused optional pieces that lead from `from` to one of the
// targets without passing through a blocked point (a corner of a chain,
// where a bridge would branch it), turned to run from `from`; `reached`
// the target's index. Empty when there is none.
segment_list find_bridge(const point3& from, const std::vector<point3>& targets, const std::vector<point3>& blocked,
                         const segment_list& optional, const std::vector<bool>& used, std::size_t& reached)
{
    struct node {
        point3 at;
        std::size_t piece;
        bool turned;
        std::size_t parent;
    };
    std::vector<node> tree{{from, 0, false, 0}};
    std::vector<bool> taken = used;
    auto listed = [](const std::vector<point3>& points, const point3& p) {
        return std::any_of(points.begin(), points.end(), [&](const point3& q) { return meets(q, p.data()); });
    };
    std::vector<point3> seen{from};
    for (std::size_t k = 0; k < tree.size(); ++k) {
        for (std::size_t i = 0; i < optional.size(); ++i) {
            if (taken[i])
                continue;
            const chain_segment& s = optional[i];
            bool turned = false;
            if (meets(tree[k].at, s.start))
                turned = false;
            else if (meets(tree[k].at, s.end))
                turned = true;
            else
                continue;
            const point3 other = point_of(turned ? s.start : s.end);
            for (std::size_t t = 0; t < targets.size(); ++t) {
                if (!meets(targets[t], other.data()))
                    continue;
                segment_list bridge;
                for (std::size_t at = k; at != 0; at = tree[at].parent) {
                    bridge.push_back(optional[tree[at].piece]);
                    if (tree[at].turned)
                        reverse_segment(bridge.back());
                }
                std::reverse(bridge.begin(), bridge.end());
                bridge.push_back(s);
                if (turned)
                    reverse_segment(bridge.back());
                reached = t;
                return bridge;
            }
            if (listed(blocked, other) || listed(seen, other))
                continue;
            taken[i] = true;
            seen.push_back(other);
            tree.push_back({other, i, turned, k});
        }
    }
    return {};
}

// Marks the optional pieces a bridge took as used.
void mark_used(const segment_list& bridge, const segment_list& optional, std::vector<bool>& used)
{
    for (const chain_segment& b : bridge)
        for (std::size_t i = 0; i < optional.size(); ++i)
            if (!used[i] && optional[i].source == b.source &&
                ((points_equal(optional[i].start, b.start) && points_equal(optional[i].end, b.end)) ||
                 (points_equal(optional[i].start, b.end) && points_equal(optional[i].end, b.start)))) {
                used[i] = true;
                break;
            }
}

std::vector<point3> corners_of(const std::vector<segment_list>& paths)
{
    std::vector<point3> corners;
    for (const segment_list& path : paths) {
        for (const chain_segment& s : path)
            corners.push_back(point_of(s.start));
        if (!path.empty())
            corners.push_back(point_of(path.back().end));
    }
    return corners;
}

// One bridge between the open paths: from an end of one of them to an end
// of another, which it joins into one. False when there is none.
bool join_two(std::vector<segment_list>& paths, const segment_list& optional, std::vector<bool>& used)
{
    const std::vector<point3> blocked = corners_of(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (is_closed(paths[i]))
            continue;
        std::vector<point3> targets;
        std::vector<std::pair<std::size_t, bool>> owners;  // path, at its end
        for (std::size_t j = 0; j < paths.size(); ++j) {
            if (j == i || is_closed(paths[j]))
                continue;
            targets.push_back(point_of(paths[j].front().start));
            owners.push_back({j, false});
            targets.push_back(point_of(paths[j].back().end));
            owners.push_back({j, true});
        }
        for (int side = 0; side < 2; ++side) {
            const point3 from = point_of(side == 0 ? paths[i].back().end : paths[i].front().start);
            std::size_t reached = 0;
            segment_list bridge = find_bridge(from, targets, blocked, optional, used, reached);
            if (bridge.empty())
                continue;
            mark_used(bridge, optional, used);
            if (side == 1)
                reverse_path(paths[i]);
            const std::size_t j = owners[reached].first;
            segment_list other = paths[j];
            if (owners[reached].second)
                reverse_path(other);
            paths[i].insert(paths[i].end(), bridge.begin(), bridge.end());
            paths[i].insert(paths[i].end(), other.begin(), other.end());
            paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(j));
            return true;
        }
    }
    return false;
}

// Continues an open chain at its end by the unused optional pieces that
// go on from it, while exactly one does and it leads to no corner of the
// chain (two would branch it).
void extend(segment_list& path, const segment_list& optional, std::vector<bool>& used)
{
    for (;;) {
        const std::vector<point3> corners = corners_of({path});
        const point3 at = point_of(path.back().end);
        std::size_t found = optional.size(), candidates = 0;
        bool turned = false;
        for (std::size_t i = 0; i < optional.size(); ++i) {
            if (used[i])
                continue;
            const chain_segment& s = optional[i];
            const bool forward = meets(at, s.start);
            if (!forward && !meets(at, s.end))
                continue;
            ++candidates;
            found = i;
            turned = !forward;
        }
        if (candidates != 1)
            return;
        chain_segment next = optional[found];
        if (turned)
            reverse_segment(next);
        if (std::any_of(corners.begin(), corners.end(), [&](const point3& c) { return meets(c, next.end); }))
            return;
        used[found] = true;
        path.push_back(next);
    }
}

// The required pieces ordered into chains, joined into fewer by the
// optional pieces that lead from the end of one to the end of another; one
// left open closed by those that lead from its end back to its start, or
// else continued at its ends by those that go on from them alone.
std::vector<segment_list> join(segment_list required, const segment_list& optional)
{
    std::vector<segment_list> paths;
    while (!required.empty())
        paths.push_back(grow_chain(required));
    std::vector<bool> used(optional.size(), false);
    while (paths.size() > 1 && join_two(paths, optional, used)) {
    }
    if (paths.size() == 1 && !is_closed(paths[0])) {
        segment_list& path = paths[0];
        std::size_t reached = 0;
        const segment_list bridge = find_bridge(point_of(path.back().end), {point_of(path.front().start)},
                                                corners_of(paths), optional, used, reached);
        path.insert(path.end(), bridge.begin(), bridge.end());
        if (bridge.empty()) {
            extend(path, optional, used);
            reverse_path(path);
            extend(path, optional, used);
            reverse_path(path);
        }
    }
    return paths;
}

// The pieces of the objects that must all be measured, and of the
// references, which may. When only references give pieces, the longest
// chain they form is the one the others may join (a room drawn in blocks,
// not the table standing in it).
void split_pieces(const object_selection& selection, segment_list& required, segment_list& optional)
{
    const std::map<entity_name, std::size_t> index = index_of(selection);
    for (const chain_segment& s : selection.pieces)
        (selection.objects[index.at(s.source)].role == selected_role::reference ? optional : required).push_back(s);
    if (!required.empty())
        return;
    segment_list work = optional;
    optional.clear();
    double longest = -1;
    while (!work.empty()) {
        segment_list path = grow_chain(work);
        double length = 0;
        for (const chain_segment& s : path)
            length += segment_length(s);
        if (length > longest) {
            longest = length;
            optional.insert(optional.end(), required.begin(), required.end());
            required = std::move(path);
        } else {
            optional.insert(optional.end(), path.begin(), path.end());
        }
    }
}

// "LINE 3, blok 1": the labels with their counts, in the order first seen.
std::wstring counted(const std::vector<std::wstring>& labels)
{
    std::vector<std::pair<std::wstring, int>> counts;
    for (const std::wstring& l : labels) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == l; });
        if (it == counts.end())
            counts.push_back({l, 1});
        else
            ++it->second;
    }
    std::wstring out;
    for (const auto& c : counts)
        out += (out.empty() ? L"" : L", ") + c.first + L" " + std::to_wstring(c.second);
    return out;
}

} // namespace

int select_measured_objects(object_selection& selection)
{
    selection = {};
    acutPrintf(L"%ls", tr(L"\nPodaj obiekty:\n").c_str());
    ads_name set;
    // What the selection took is told once the command knows what it
    // measures of it.
    const int echo = kanhost_selection_echo(0);
    const int rc = acedSSGet(nullptr, nullptr, nullptr, nullptr, set);
    kanhost_selection_echo(echo);
    if (rc == RTCAN)
        return 0;
    std::int32_t length = 0;
    if (rc != RTNORM || acedSSLength(set, &length) != RTNORM || length == 0) {
        if (rc == RTNORM)
            acedSSFree(set);
        acutPrintf(L"%ls", tr(kNothingSelected).c_str());
        return 0;
    }
    bool refused = false;
    for (std::int32_t i = 0; i < length; ++i) {
        ads_name ent;
        if (acedSSName(set, i, ent) != RTNORM)
            continue;
        selected_object o;
        o.name = {ent[0], ent[1]};
        o.type = type_of(ent);
        if (o.type == L"INSERT")
            o.role = is_measurement_reference(ent) ? selected_role::measurement : selected_role::reference;
        else if (is_drawn_type(o.type))
            o.role = selected_role::drawn;
        if (o.role == selected_role::reference) {
            if (!add_reference_contents(selection.pieces, ent)) {
                tell_object(kNotOpened, ent);
                refused = true;
            }
        } else if (o.role != selected_role::other && !add_entity_segments(selection.pieces, ent)) {
            tell_object(kNotMeasured, ent);
            refused = true;
        }
        selection.objects.push_back(o);
    }
    acedSSFree(set);
    if (!refused)
        leave_out_repeating_measurements(selection);
    if (selection.pieces.empty()) {
        alert_user(kNoPieces);
        return 0;
    }
    if (refused) {
        alert_user(kNotAllMeasured);
        return -1;
    }
    return 1;
}

int chain_selection(object_selection& selection, segment_list& chain)
{
    segment_list required, optional;
    split_pieces(selection, required, optional);
    std::vector<segment_list> paths = join(std::move(required), optional);
    if (paths.size() != 1) {
        tell_not_one_chain();
        return -1;
    }
    chain = std::move(paths[0]);
    return 0;
}

segment_list joined_pieces(object_selection& selection)
{
    segment_list required, optional;
    split_pieces(selection, required, optional);
    segment_list out;
    for (const segment_list& path : join(std::move(required), optional))
        out.insert(out.end(), path.begin(), path.end());
    return out;
}

void tell_selection(object_selection& selection, const segment_list& measured)
{
    const std::map<entity_name, std::size_t> index = index_of(selection);
    for (const chain_segment& s : measured)
        selection.objects[index.at(s.source)].measured = true;
    std::vector<std::wstring> taken, left;
    for (const selected_object& o : selection.objects) {
        const bool reference = o.role == selected_role::reference;
        const bool measurement = o.role == selected_role::measurement;
        if (o.measured)
            taken.push_back(reference ? tr(L"blok") : measurement ? tr(L"pomiar") : o.type);
        else if (o.repeats)
            left.push_back(tr(L"pomiar powtarzający wskazane obiekty"));
        else if (reference)
            left.push_back(tr(L"blok bez części obrysu"));
        else
            left.push_back(o.type);
    }
    std::wstring text = fill_text(tr(L"\nZmierzone obiekty: %ls.\n"), {counted(taken)});
    if (!left.empty())
        text += fill_text(tr(L"Pominięte obiekty: %ls.\n"), {counted(left)});
    acutPrintf(L"%ls", text.c_str());
}

} // namespace kanplug
