// Loading and saving a drawing of 100 000 entities, and a walk of all of
// them with a layer filter, through the record layer and through the entity
// data functions.
#include "kanhost/database.h"
#include "kanhost/dbapi.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The drawing's entities, not counting the block definition. Every hundredth one becomes a
// reference with one attribute and its SEQEND, which gives 1 000 references. The others are
// circles when their index is a multiple of 3 and lines otherwise.
constexpr int kEntities = 100000;

// The static local is built once, on first use, so every benchmark shares the same text and none
// of them times the building. The database is the working one only while the entities are made.
const std::string& drawing_text() {
    static const std::string text = [] {
        AcDbDatabase db;
        kanhost::set_working_database(&db);
        ads_point base = {0, 0, 0};
        // The block miara, with its one attribute definition, is made before any reference names
        // it.
        resbuf* rb = acutBuildList(RTDXF0, L"BLOCK", 2, L"miara", 10, base, 0);
        acdbEntMake(rb);
        acutRelRb(rb);
        rb = acutBuildList(RTDXF0, L"ATTDEF", 10, base, 40, 1.0, 1, L"", 3, L"?", 2, L"att_nazwa", 0);
        acdbEntMake(rb);
        acutRelRb(rb);
        rb = acutBuildList(RTDXF0, L"ENDBLK", 0);
        acdbEntMake(rb);
        acutRelRb(rb);
        for (int i = 0; i < kEntities; ++i) {
            // The layer cycles warstwa_0 to warstwa_9 with i % 10, so warstwa_3 holds the 10 000
            // entities with i % 10 == 3. The references, attributes and SEQENDs all fall on
            // warstwa_0, since their index is a multiple of 100.
            std::wstring layer = L"warstwa_" + std::to_wstring(i % 10);
            ads_point a = {i * 1.0, i * 0.5, 0}, b = {i + 3.25, i - 1.125, 0};
            // This is tested before i % 3, so multiples of 300 become references rather than
            // circles.
            if (i % 100 == 0) {
                rb = acutBuildList(RTDXF0, L"INSERT", 8, layer.c_str(), 2, L"miara", 10, a, 66, 1, 0);
                acdbEntMake(rb);
                acutRelRb(rb);
                rb = acutBuildList(RTDXF0, L"ATTRIB", 8, layer.c_str(), 10, a, 40, 1.0, 1, L"Pokój", 2, L"att_nazwa", 0);
                acdbEntMake(rb);
                acutRelRb(rb);
                // The SEQEND is made by the shared acdbEntMake below, like the circles and lines.
                rb = acutBuildList(RTDXF0, L"SEQEND", 8, layer.c_str(), 0);
            } else if (i % 3 == 0) {
                rb = acutBuildList(RTDXF0, L"CIRCLE", 8, layer.c_str(), 10, a, 40, 2.5, 0);
            } else {
                rb = acutBuildList(RTDXF0, L"LINE", 8, layer.c_str(), 10, a, 11, b, 62, 3, 0);
            }
            acdbEntMake(rb);
            acutRelRb(rb);
        }
        // The working database is reset before db goes out of scope, so no later call sees a freed
        // database.
        kanhost::set_working_database(nullptr);
        return kanhost::save_dxf_text(db);
    }();
    return text;
}

void BM_Load(benchmark::State& state) {
    const std::string& text = drawing_text();
    for (auto _ : state) {
        auto db = kanhost::load_dxf_text(text);
        benchmark::DoNotOptimize(db.get());
    }
    // The throughput counts the whole DXF text once per iteration.
    state.SetBytesProcessed((std::int64_t)state.iterations() * (std::int64_t)text.size());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    // The drawing is loaded outside the loop, so only the saving is timed.
    auto db = kanhost::load_dxf_text(drawing_text());
    for (auto _ : state) {
        std::string out = kanhost::save_dxf_text(*db);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// What a selection of the whole drawing by layer does on the records.
void BM_LayerFilterRecords(benchmark::State& state) {
    auto db = kanhost::load_dxf_text(drawing_text());
    std::size_t found = 0;
    for (auto _ : state) {
        // The count is reset each iteration, so the reported counter is the count of a single
        // walk.
        found = 0;
        for (const AcDbObjectId& id : db->modelSpaceEntities()) {
            // A record with no group 8 gives null and is not counted.
            const kanhost::Tag* layer = kanhost::find_tag(*db->recordTags(id), 8);
            if (layer && layer->s == L"warstwa_3") ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = (double)found;
}
BENCHMARK(BM_LayerFilterRecords)->Unit(benchmark::kMillisecond);

// The same walk as a plug-in does it: acdbEntNext and acdbEntGet.
void BM_LayerFilterEntityData(benchmark::State& state) {
    auto db = kanhost::load_dxf_text(drawing_text());
    // acdbEntNext and acdbEntGet work on the working database, so the loaded drawing has to be
    // made the working one first.
    kanhost::set_working_database(db.get());
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        ads_name e = {0, 0}, n;
        while (acdbEntNext(e, n) == RTNORM) {
            // Each entity's chain is built and then released at acutRelRb. That copy is part of
            // what this benchmark measures, unlike the record walk.
            resbuf* data = acdbEntGet(n);
            for (resbuf* p = data; p; p = p->rbnext)
                if (p->restype == 8) {
                    if (std::wcscmp(p->resval.rstring, L"warstwa_3") == 0) ++found;
                    // Only the first group 8 of a chain is compared.
                    break;
                }
            acutRelRb(data);
            e[0] = n[0];
            e[1] = n[1];
        }
        benchmark::DoNotOptimize(found);
    }
    // Reset before db is freed at the end of the function.
    kanhost::set_working_database(nullptr);
    state.counters["found"] = (double)found;
}
BENCHMARK(BM_LayerFilterEntityData)->Unit(benchmark::kMillisecond);

} // namespace
