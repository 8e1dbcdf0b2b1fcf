// "X" selection with a layer filter over a drawing of 100 000 entities.
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <benchmark/benchmark.h>

namespace {

void make_drawing(int n)
{
    // Every benchmark calls this first, and calls reset_host again when it ends.
    kanhost::reset_host();
    auto db = std::make_unique<AcDbDatabase>();
    for (const wchar_t* name : {L"walls-outer", L"walls-inner", L"doors"}) {
        kanhost::Tags layer{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, name),
                            kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 7),
                            kanhost::Tag::text(6, L"Continuous")};
        db->addTableRecord(L"LAYER", layer);
    }
    const wchar_t* layers[] = {L"walls-outer", L"walls-inner", L"doors", L"0"};
    // Entity i lies on layers[i % 4], so the layers take turns: i = 5 goes on walls-inner and i =
    // 7 on 0. Line i runs from (i,0) to (i,1).
    for (int i = 0; i < n; ++i) {
        kanhost::Tags t{kanhost::Tag::text(0, L"LINE"), kanhost::Tag::text(8, layers[i % 4]),
                        kanhost::Tag::point(10, i, 0, 0), kanhost::Tag::point(11, i, 1, 0)};
        db->appendEntity(t);
    }
    kanhost::adopt_document(std::move(db), "");
}

void BM_SelectAllWithLayerFilter(benchmark::State& st)
{
    make_drawing(int(st.range(0)));
    // The filter asks for LINE entities whose layer matches the pattern list. It is built once
    // outside the timed loop and released with acutRelRb after it.
    resbuf* filter = acutBuildList(RTDXF0, L"LINE", 8, L"WALLS-*,doors", 0);
    std::int32_t len = 0;
    // Each pass makes and frees one "X" selection over the whole drawing. len keeps the count from
    // the last pass.
    for (auto _ : st) {
        ads_name ss;
        if (acedSSGet(L"X", nullptr, nullptr, filter, ss) != RTNORM)
            st.SkipWithError("selection failed");
        acedSSLength(ss, &len);
        acedSSFree(ss);
    }
    acutRelRb(filter);
    st.counters["selected"] = double(len);
    // Items are iterations times entities, so the rate reads as entities scanned per second.
    st.SetItemsProcessed(st.iterations() * st.range(0));
    kanhost::reset_host();
}
BENCHMARK(BM_SelectAllWithLayerFilter)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SelectWindow(benchmark::State& st)
{
    make_drawing(int(st.range(0)));
    // Line i spans y 0 to 1, inside -1 to 2, so the lines whose x lies from 100 to 20000 are the
    // ones inside the window.
    ads_point a = {100, -1, 0}, b = {20000, 2, 0};
    for (auto _ : st) {
        ads_name ss;
        if (acedSSGet(L"W", a, b, nullptr, ss) == RTNORM)
            acedSSFree(ss);
    }
    kanhost::reset_host();
}
BENCHMARK(BM_SelectWindow)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
