// The data of a hatch as callers of the entity data functions give it: the
// single groups in any order, the boundary loops, the pattern lines and the
// seed points each as a run. Laid out in the order the file holds them, with
// what was left out filled in, and the lines of a known pattern made from its
// name, angle and scale as a CAD program does.
#include "internal.h"

#include <cmath>
#include <set>

namespace kanhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct PatternLine {
    double angle, x, y, dx, dy;  // degrees; base point; offset along and across the line
};
struct Pattern {
    const wchar_t* name;
    std::vector<PatternLine> lines;
};

// Metric pattern file values (3.175 mm between the lines).
const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> table = {
        {L"ANSI31", {{45, 0, 0, 0, 3.175}}},
        {L"ANSI37", {{45, 0, 0, 0, 3.175}, {135, 0, 0, 0, 3.175}}},
        {L"LINE", {{0, 0, 0, 0, 3.175}}},
        {L"NET", {{0, 0, 0, 0, 3.175}, {90, 0, 0, 0, 3.175}}},
    };
    return table;
}

const std::set<int>& edge_codes() {
    static const std::set<int> c = {93, 72, 10, 11, 40, 50, 51, 73, 74, 94, 95, 96, 42, 12, 13, 97, 330};
    return c;
}
bool is_line_code(int c) { return c == 53 || c == 43 || c == 44 || c == 45 || c == 46 || c == 79 || c == 49; }

// The single groups of the hatch subclass, in file order.
const int kSingles[] = {10, 210, 2, 70, 71, 75, 76, 52, 41, 77, 47};

struct Parts {
    std::map<int, Tag> single;
    bool hasBoundary = false, hasPattern = false, hasSeeds = false;
    Tags loops;    // after 91
    Tags pattern;  // after 78
    Tags seeds;    // after 98
    Tags rest;     // gradient and whatever else, in the order given
};

// One polyline loop from i (just past its 92): vertices with their bulges,
// then the source objects; rebuilt with its counts.
void polyline_loop(const Tags& t, std::size_t& i, std::int64_t type, Tags& out) {
    bool closed = true, bulgeFlag = false;
    std::vector<std::pair<Tag, double>> vertices;
    Tags sources;
    while (i < t.size()) {
        int c = t[i].code;
        if (c == 72) bulgeFlag = t[i].i != 0;
        else if (c == 73) closed = t[i].i != 0;
        else if (c == 93 || c == 97) {
        } else if (c == 10) vertices.emplace_back(t[i], 0.0);
        else if (c == 42 && !vertices.empty()) vertices.back().second = t[i].r[0];
        else if (c == 330) sources.push_back(t[i]);
        else break;
        ++i;
    }
    bool bulged = false;
    for (const auto& v : vertices) bulged = bulged || v.second != 0.0;
    (void)bulgeFlag;
    out.push_back(Tag::integer(92, type));
    out.push_back(Tag::integer(72, bulged ? 1 : 0));
    out.push_back(Tag::integer(73, closed ? 1 : 0));
    out.push_back(Tag::integer(93, (std::int64_t)vertices.size()));
    for (const auto& v : vertices) {
        Tag p = v.first;
        p.dims = 2;
        out.push_back(p);
        if (bulged) out.push_back(Tag::real(42, v.second));
    }
    out.push_back(Tag::integer(97, (std::int64_t)sources.size()));
    out.insert(out.end(), sources.begin(), sources.end());
}

Parts parse(const Tags& t) {
    Parts p;
    std::set<int> singles(std::begin(kSingles), std::end(kSingles));
    std::size_t i = 0;
    while (i < t.size()) {
        const Tag& g = t[i];
        if (g.code == 91) {
            p.hasBoundary = true;
            ++i;
            while (i < t.size() && t[i].code == 92) {
                std::int64_t type = t[i++].i;
                // a loop of vertices (72, 73 or 93 then 10) is a polyline loop
                // even when the caller left out its flag
                bool vertices = i < t.size() && (t[i].code == 72 || t[i].code == 73 ||
                                                 (t[i].code == 93 && i + 1 < t.size() && t[i + 1].code == 10));
                if (vertices) type |= 2;
                if (type & 2) {
                    polyline_loop(t, i, type, p.loops);
                } else {
                    p.loops.push_back(Tag::integer(92, type));
                    while (i < t.size() && edge_codes().count(t[i].code)) p.loops.push_back(t[i++]);
                }
            }
            continue;
        }
        if (g.code == 78) {
            p.hasPattern = true;
            ++i;
            while (i < t.size() && is_line_code(t[i].code)) p.pattern.push_back(t[i++]);
            continue;
        }
        if (g.code == 98) {
            p.hasSeeds = true;
            ++i;
            while (i < t.size() && t[i].code == 10) p.seeds.push_back(t[i++]);
            continue;
        }
        if (singles.count(g.code) && !(g.code == 10 && p.single.count(10))) p.single[g.code] = g;
        else p.rest.push_back(g);
        ++i;
    }
    return p;
}

std::int64_t count_of(const Tags& t, int code) {
    std::int64_t n = 0;
    for (const Tag& g : t) n += g.code == code;
    return n;
}

void lay_out(Parts& p, Tags& out) {
    auto get = [&](int code, const Tag& def) -> Tag {
        auto it = p.single.find(code);
        return it == p.single.end() ? def : it->second;
    };
    Tag name = get(2, Tag::text(2, L"SOLID"));
    bool solid = upper(name.s) == L"SOLID";
    Tag fill = get(70, Tag::integer(70, solid ? 1 : 0));
    out.push_back(get(10, Tag::point(10, 0, 0, 0)));
    out.push_back(get(210, Tag::point(210, 0, 0, 1)));
    out.push_back(name);
    out.push_back(fill);
    out.push_back(get(71, Tag::integer(71, 0)));
    out.push_back(Tag::integer(91, count_of(p.loops, 92)));
    out.insert(out.end(), p.loops.begin(), p.loops.end());
    out.push_back(get(75, Tag::integer(75, 0)));
    Tag type = get(76, Tag::integer(76, 1));
    out.push_back(type);
    if (fill.i == 0 || p.single.count(52) || p.single.count(41)) {
        Tag angle = get(52, Tag::real(52, 0));
        Tag scale = get(41, Tag::real(41, 1));
        out.push_back(angle);
        out.push_back(scale);
        out.push_back(get(77, Tag::integer(77, 0)));
        if (p.hasPattern) {
            out.push_back(Tag::integer(78, count_of(p.pattern, 53)));
            out.insert(out.end(), p.pattern.begin(), p.pattern.end());
        } else if (fill.i == 0) {
            Tags lines;
            hatch_pattern_lines(type.i == 1 ? name.s : L"", angle.r[0], scale.r[0], lines);
            out.insert(out.end(), lines.begin(), lines.end());
        }
    }
    if (p.single.count(47)) out.push_back(p.single[47]);
    out.push_back(Tag::integer(98, count_of(p.seeds, 10)));
    out.insert(out.end(), p.seeds.begin(), p.seeds.end());
    out.insert(out.end(), p.rest.begin(), p.rest.end());
}

} // namespace

void hatch_pattern_lines(const std::wstring& pattern, double angleDeg, double scale, Tags& out) {
    const Pattern* found = nullptr;
    for (const Pattern& p : patterns())
        if (iequal(p.name, pattern)) found = &p;
    out.push_back(Tag::integer(78, found ? (std::int64_t)found->lines.size() : 0));
    if (!found) return;
    double turn = angleDeg * kPi / 180.0;
    for (const PatternLine& l : found->lines) {
        double a = (l.angle + angleDeg) * kPi / 180.0;
        double bx = l.x * scale, by = l.y * scale;
        double dx = l.dx * scale, dy = l.dy * scale;
        out.push_back(Tag::real(53, l.angle + angleDeg));
        out.push_back(Tag::real(43, bx * std::cos(turn) - by * std::sin(turn)));
        out.push_back(Tag::real(44, bx * std::sin(turn) + by * std::cos(turn)));
        out.push_back(Tag::real(45, dx * std::cos(a) - dy * std::sin(a)));
        out.push_back(Tag::real(46, dx * std::sin(a) + dy * std::cos(a)));
        out.push_back(Tag::integer(79, 0));
    }
}

void layout_hatch(const Tags& given, Tags& out) {
    Parts p = parse(given);
    lay_out(p, out);
}

void merge_hatch(const Tags& current, const Tags& changes, Tags& out) {
    Parts p = parse(current);
    Parts c = parse(changes);
    bool regenerate = !c.hasPattern && (c.single.count(2) || c.single.count(52) || c.single.count(41) ||
                                        c.single.count(70) || c.single.count(76));
    for (auto& s : c.single) p.single[s.first] = s.second;
    if (c.hasBoundary) p.loops = c.loops;
    // new name, angle or scale: the lines of a known pattern are made again;
    // those of a pattern the host does not know stay as they were
    std::wstring name = p.single.count(2) ? p.single[2].s : L"SOLID";
    bool known = false;
    for (const Pattern& k : patterns()) known = known || iequal(k.name, name);
    if (c.hasPattern) p.pattern = c.pattern, p.hasPattern = true;
    else if (regenerate && (known || !p.hasPattern)) p.pattern.clear(), p.hasPattern = false;
    if (c.hasSeeds) p.seeds = c.seeds;
    if (!c.rest.empty()) p.rest = c.rest;
    lay_out(p, out);
}

} // namespace kanhost
