// Opening the catalogue and the standard-notes query, on a private copy of
// the built file.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>

#include "kancatalog/catalogue.h"
#include "temp_catalogue.h"

using namespace kancatalog;

namespace {

kancatalog_test::TempCatalogue& catalogue()
{
    static kancatalog_test::TempCatalogue cat;
    return cat;
}

// The open rule, the connection and one small query: what a dialog pays
// when it is made.
void BM_OpenCatalogue(benchmark::State& state)
{
    const CatalogueSettings s = catalogue().settings();
    for (auto _ : state) {
        Database db;
        open_catalogue_database(db, s, nullptr);
        db.connect();
        benchmark::DoNotOptimize(db.connected());
        db.disconnect();
    }
}
BENCHMARK(BM_OpenCatalogue)->Unit(benchmark::kMillisecond);

// A dialog's opening on the user's own copy, as the pipe-material dialog
// is made: the open rule (the renewal's look at the installed file, the
// copy's lock, the connection) and its first statement sequence (the list
// of materials), then its closing.
void BM_OpenUserCopy(benchmark::State& state)
{
    const std::string user = catalogue().dir() + "/user";
    ::mkdir(user.c_str(), 0700);
    ::mkdir((user + "/locks").c_str(), 0700);
    CatalogueSettings s;
    s.template_path = catalogue().path();
    s.path = user + "/parts.fdb";
    s.lock_dir = user + "/locks";
    for (auto _ : state) {
        Database db;
        open_catalogue_database(db, s, nullptr);
        Statement q(db, "SELECT RODZAJ FROM rodzaj_rury");
        q.execute();
        int n = 0;
        while (q.fetch())
            ++n;
        benchmark::DoNotOptimize(n);
        db.commit();
        db.disconnect();
    }
}
BENCHMARK(BM_OpenUserCopy)->Unit(benchmark::kMillisecond);

// get_ntk_from_db as a measuring command calls it: open, query, close.
void BM_StandardNotes(benchmark::State& state)
{
    const CatalogueSettings s = catalogue().settings();
    for (auto _ : state) {
        auto notes = get_ntk_from_db(s, "RF", nullptr);
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(BM_StandardNotes)->Unit(benchmark::kMillisecond);

// The query alone on an open connection.
void BM_StandardNotesQueryOnly(benchmark::State& state)
{
    Database db(connection_params(catalogue().settings()));
    Statement q(db, "SELECT note FROM param_dod WHERE typ_sds=:typsds");
    for (auto _ : state) {
        q.param("typsds").set_text("rf");
        q.execute();
        int n = 0;
        while (q.fetch())
            n += static_cast<int>(q.as_text(size_t{0}).size());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_StandardNotesQueryOnly)->Unit(benchmark::kMicrosecond);

} // namespace
