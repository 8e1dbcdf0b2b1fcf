#include "render.h"

#include <algorithm>
#include <cmath>

namespace kanwin {

const Rgb kBackground{33, 40, 48};
const Rgb kHighlight{64, 180, 255};

Box ViewXf::world_box() const
{
    Box b;
    P2 a = to_world(0, h), c = to_world(w, 0);
    b.add(a.x, a.y);
    b.add(c.x, c.y);
    return b;
}

void Raster::clear(Rgb c)
{
    const std::uint32_t v = pixel(c);
    for (int y = 0; y < h_; ++y)
        std::fill_n(px_ + std::size_t(y) * stride_, w_, v);
}

void Raster::span(int y, int x0, int x1, Rgb c)
{
    if (y < 0 || y >= h_)
        return;
    x0 = std::max(x0, 0), x1 = std::min(x1, w_ - 1);
    if (x1 >= x0)
        std::fill_n(px_ + std::size_t(y) * stride_ + x0, x1 - x0 + 1, pixel(c));
}

namespace {

// Liang-Barsky: the part of the segment inside [0, w) x [0, h).
bool clip(double& x0, double& y0, double& x1, double& y1, double w, double h)
{
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0, w - 1 - x0, y0, h - 1 - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double r = q[i] / p[i];
        if (p[i] < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
    }
    double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx, y1 = y0 + t1 * dy;
    x0 = nx0, y0 = ny0;
    return true;
}

} // namespace

void Raster::line(double x0, double y0, double x1, double y1, Rgb c, int thick)
{
    // Inside the picture (as most segments are) the clip changes nothing.
    const double right = w_ - 1, bottom = h_ - 1;
    if (!(x0 >= 0 && x0 <= right && x1 >= 0 && x1 <= right && y0 >= 0 && y0 <= bottom && y1 >= 0 && y1 <= bottom)) {
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            return;
        if (!clip(x0, y0, x1, y1, w_, h_))
            return;
    }
    // clipped coordinates are not negative: adding a half rounds them
    int ax = int(x0 + 0.5), ay = int(y0 + 0.5);
    int bx = int(x1 + 0.5), by = int(y1 + 0.5);
    // A thicker line is the line again one pixel across its run each time
    // (right of a steep one, below a flat one), as far as it is inside.
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    for (int k = 0; k < thick; ++k) {
        const int kx = steep ? k : 0, ky = steep ? 0 : k;
        const int sx0 = ax + kx, sy0 = ay + ky, sx1 = bx + kx, sy1 = by + ky;
        if (sx0 < w_ && sx1 < w_ && sy0 < h_ && sy1 < h_) {
            bresenham(sx0, sy0, sx1, sy1, c);
            continue;
        }
        double cx0 = sx0, cy0 = sy0, cx1 = sx1, cy1 = sy1;
        if (clip(cx0, cy0, cx1, cy1, w_, h_))
            bresenham(int(cx0 + 0.5), int(cy0 + 0.5), int(cx1 + 0.5), int(cy1 + 0.5), c);
    }
}

// A one pixel line between pixels inside the picture.
void Raster::bresenham(int ax, int ay, int bx, int by, Rgb c)
{
    int dx = std::abs(bx - ax), dy = -std::abs(by - ay);
    const std::ptrdiff_t sx = ax < bx ? 1 : -1, sy = ay < by ? std::ptrdiff_t(stride_) : -std::ptrdiff_t(stride_);
    int err = dx + dy;
    const std::uint32_t v = pixel(c);
    std::uint32_t* p = px_ + std::size_t(ay) * stride_ + ax;
    for (int n = std::max(dx, -dy);; --n) {
        *p = v;
        if (n == 0)
            break;
        int e2 = 2 * err;
        if (e2 >= dy)
            err += dy, p += sx;
        if (e2 <= dx)
            err += dx, p += sy;
    }
}

void Raster::fill(const std::vector<std::vector<P2>>& rings, Rgb c)
{
    double ymin = 1e300, ymax = -1e300;
    for (const auto& r : rings)
        for (const auto& p : r)
            ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
    int y0 = std::max(0, int(std::ceil(ymin - 0.5))), y1 = std::min(h_ - 1, int(std::floor(ymax - 0.5)));
    std::vector<double> xs;
    for (int y = y0; y <= y1; ++y) {
        double sy = y + 0.5;
        xs.clear();
        for (const auto& r : rings)
            for (std::size_t i = 0; i < r.size(); ++i) {
                const P2& a = r[i];
                const P2& b = r[(i + 1) % r.size()];
                if ((a.y <= sy) == (b.y <= sy))
                    continue;
                xs.push_back(a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x));
            }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            span(y, int(std::ceil(xs[i] - 0.5)), int(std::floor(xs[i + 1] - 0.5)), c);
    }
    // a fill thinner than a pixel still shows
    for (const auto& r : rings)
        for (std::size_t i = 0; i < r.size(); ++i)
            line(r[i].x, r[i].y, r[(i + 1) % r.size()].x, r[(i + 1) % r.size()].y, c);
}

namespace {

// An entity smaller than this on the screen is one dot: at the extents of a
// large drawing most are, and their outlines would cost the most.
constexpr double kDotPixels = 1.5;

// The view's map as a scale and offsets: no division per point.
struct Map {
    double k, ox, oy;
    explicit Map(const ViewXf& v) : k(1 / v.upp), ox(v.w / 2.0 - v.cx / v.upp), oy(v.h / 2.0 + v.cy / v.upp) {}
    P2 operator()(const P2& p) const { return {p.x * k + ox, oy - p.y * k}; }
};

bool is_dot(const Box& b, const ViewXf& v)
{
    return (b.maxx - b.minx) < kDotPixels * v.upp && (b.maxy - b.miny) < kDotPixels * v.upp;
}

void draw_dot(const Box& b, const Map& m, Raster& raster, Rgb c)
{
    P2 p = m({(b.minx + b.maxx) / 2, (b.miny + b.maxy) / 2});
    raster.line(p.x, p.y, p.x, p.y, c, 1);
}


void draw_fills(const DrawList& list, const Item& it, const Map& m, Raster& raster, const Rgb* over)
{
    std::vector<std::vector<P2>> rings;
    for (std::uint32_t f = it.first_fill; f < it.first_fill + it.fills; ++f) {
        const Fill& fill = list.fills[f];
        rings.resize(fill.rings.size());
        for (std::size_t k = 0; k < fill.rings.size(); ++k) {
            rings[k].clear();
            for (const auto& p : fill.rings[k])
                rings[k].push_back(m(p));
        }
        raster.fill(rings, over ? *over : fill.colour);
    }
}

// A run's lines, its points given one at a time (those along arcs made as
// they are drawn): points closer than a pixel to the last one drawn add
// nothing, but the last is drawn to; a run of one point, or of two at one
// place, is a small cross.
class Pen {
public:
    Pen(const Map& m, Raster& raster, Rgb c, int thick) : m_(m), raster_(raster), c_(c), thick_(thick) {}
    void operator()(const P2& world)
    {
        const P2 q = m_(world);
        if (n_++ == 0) {
            first_world_ = world;
            first_ = prev_ = q;
            return;
        }
        if (n_ == 2)
            second_equal_ = world.x == first_world_.x && world.y == first_world_.y;
        if (std::fabs(q.x - prev_.x) < 1 && std::fabs(q.y - prev_.y) < 1) {
            skipped_ = q, has_skipped_ = true;
            return;
        }
        raster_.line(prev_.x, prev_.y, q.x, q.y, c_, thick_);
        prev_ = q, has_skipped_ = false;
    }
    void finish(bool closed)
    {
        if (n_ == 0)
            return;
        if (n_ == 1 || (n_ == 2 && second_equal_)) {
            raster_.line(first_.x - 1, first_.y, first_.x + 1, first_.y, c_, 1);
            raster_.line(first_.x, first_.y - 1, first_.x, first_.y + 1, c_, 1);
            return;
        }
        // the last point is drawn to, however near
        if (has_skipped_)
            raster_.line(prev_.x, prev_.y, skipped_.x, skipped_.y, c_, thick_), prev_ = skipped_;
        if (closed)
            raster_.line(prev_.x, prev_.y, first_.x, first_.y, c_, thick_);
    }

private:
    const Map& m_;
    Raster& raster_;
    Rgb c_;
    int thick_;
    std::size_t n_ = 0;
    P2 first_world_, first_, prev_, skipped_;
    bool second_equal_ = false, has_skipped_ = false;
};

void draw_runs(const DrawList& list, const Item& it, const Map& m, Raster& raster, const Rgb* over, int thick)
{
    const DrawList::Run* run = list.runs.data() + it.first_run;
    for (std::uint32_t k = 0; k < it.runs; ++k, ++run) {
        Pen pen(m, raster, over ? *over : run->colour, thick);
        const double* bulges = run->first_bulge == DrawList::kNoBulges ? nullptr : list.bulges.data() + run->first_bulge;
        for_each_point(list.pts.data() + run->first, bulges, run->count, run->closed, pen, 0.5 / m.k);
        pen.finish(run->closed);
    }
}

// Texts too small to read (and highlighted ones) as a stroke along their
// baseline; those big enough to read go to texts.
void draw_texts(const DrawList& list, const Item& it, const Map& m, Raster& raster, std::vector<TextJob>& texts,
                const Rgb* over, int thick)
{
    const Text* t = list.texts.data() + it.first_text;
    for (std::uint32_t k = 0; k < it.texts; ++k, ++t) {
        const P2 held = m(t->at);
        const double ph = t->height * m.k;
        if (ph < 5 || over) {
            const double len = std::max(t->length * m.k, 1.0);
            // the stroke starts its share of the length before the alignment point
            const P2 at{held.x - t->cos * len * t->align, held.y + t->sin * len * t->align};
            const double lift = std::min(ph, 2.0) / 2;
            raster.line(at.x - t->sin * lift, at.y - t->cos * lift, at.x + t->cos * len - t->sin * lift,
                        at.y - t->sin * len - t->cos * lift, over ? *over : t->colour, over ? thick : 1);
            if (!over || ph < 5)
                continue;
        }
        TextJob job;
        job.x = held.x, job.y = held.y, job.px_height = ph, job.angle = t->angle(), job.width_factor = t->width_factor;
        job.align = t->align;
        job.text = list.text(*t);
        job.colour = over ? *over : t->colour;
        texts.push_back(job);
    }
}

// A highlighted item, thicker and in one colour.
void draw_item(const DrawList& list, const Item& it, const Map& m, Raster& raster, std::vector<TextJob>& texts,
               const Rgb& over)
{
    draw_fills(list, it, m, raster, &over);
    draw_runs(list, it, m, raster, &over, 2);
    draw_texts(list, it, m, raster, texts, &over, 2);
}

// An item in its own colours: fills, lines, texts; one dot when it is
// smaller than a pixel and a half.
void draw_entry(const DrawList& list, const Item& it, const ViewXf& v, const Map& m, Raster& raster,
                std::vector<TextJob>& texts)
{
    if (is_dot(it.box, v)) {
        if (it.has_dot)
            draw_dot(it.box, m, raster, it.dot);
        return;
    }
    draw_fills(list, it, m, raster, nullptr);
    draw_runs(list, it, m, raster, nullptr, 1);
    draw_texts(list, it, m, raster, texts, nullptr, 1);
}

} // namespace

void render_scene(const Scene& scene, const ViewXf& view, const std::vector<AcDbObjectId>& highlighted,
                  Raster& raster, std::vector<TextJob>& texts)
{
    raster.clear(kBackground);
    texts.clear();
    // kept between pictures: the whole drawing in view is every item
    static thread_local std::vector<std::uint32_t> visible;
    scene.query(view.world_box(), visible);
    const auto& items = scene.items();
    const DrawList& list = scene.draw_list();
    const Map m(view);
    for (auto i : visible) {
        if (!highlighted.empty() && std::binary_search(highlighted.begin(), highlighted.end(), items[i].id))
            continue;
        draw_entry(list, items[i], view, m, raster, texts);
    }
    for (auto id : highlighted)
        if (const Item* it = scene.item(id))
            if (it->alive && it->box.touches(view.world_box()))
                draw_item(list, *it, m, raster, texts, kHighlight);
}

} // namespace kanwin
