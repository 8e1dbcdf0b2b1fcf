// The drawing code on the host's benchmark drawing (100 000 entities, made
// with ezdxf by make_drawing.py when KANHOST_DRAW_BENCH_DXF names no file):
// a full redraw into an offscreen bitmap of a full-HD drawing area, at the
// extents (everything in view) and zoomed in, and reading the drawing into
// the window's scene. Needs a display (xvfb-run).
#include "drawing.h"

#include "kanforms/wx_driver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Fixture {
    std::unique_ptr<AcDbDatabase> db;
    kanwin::Scene scene;
    kanwin::ViewXf extents;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture f;
        std::string why;
        if (!kanforms::start_wx(&why)) {
            std::fprintf(stderr, "no display: %s\n", why.c_str());
            std::exit(2);
        }
        const char* given = std::getenv("KANHOST_DRAW_BENCH_DXF");
        std::string path = given && *given ? given : "/tmp/kanhost_draw_bench.dxf";
        if (!given || !*given) {
            std::string cmd = "test -s " + path + " || /usr/bin/python3 '" KANHOST_WX_BENCH_DIR
                              "/make_drawing.py' " + path + " 100000";
            if (std::system(cmd.c_str()) != 0)
                std::exit(2);
        }
        f.db = kanhost::load_dxf(path);
        if (!f.db) {
            std::fprintf(stderr, "%s: cannot load\n", path.c_str());
            std::exit(2);
        }
        f.scene.rebuild(*f.db);
        kanwin::Box b = f.scene.extents();
        f.extents.w = 1920, f.extents.h = 1080;
        f.extents.cx = (b.minx + b.maxx) / 2, f.extents.cy = (b.miny + b.maxy) / 2;
        f.extents.upp = std::max((b.maxy - b.miny) / 1080, (b.maxx - b.minx) / 1920) * 1.05;
        return f;
    }();
    return f;
}

void BM_RedrawExtents(benchmark::State& state)
{
    Fixture& f = fixture();
    kanwin::Picture picture;
    for (auto _ : state) {
        picture.draw(f.scene, f.extents, {});
        benchmark::DoNotOptimize(picture.width());
    }
    state.counters["items"] = double(f.scene.items().size());
}
BENCHMARK(BM_RedrawExtents)->Unit(benchmark::kMillisecond);

// A tenth of the drawing's width in view, as while panning over rooms.
void BM_RedrawZoomed(benchmark::State& state)
{
    Fixture& f = fixture();
    kanwin::Picture picture;
    kanwin::ViewXf v = f.extents;
    v.upp /= 10;
    for (auto _ : state) {
        v.cx += v.upp * 7;  // a pan step
        picture.draw(f.scene, v, {});
        benchmark::DoNotOptimize(picture.width());
    }
}
BENCHMARK(BM_RedrawZoomed)->Unit(benchmark::kMillisecond);

void BM_ReadScene(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        kanwin::Scene s;
        s.rebuild(*f.db);
        benchmark::DoNotOptimize(s.items().size());
    }
}
BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace
