// The export dialog and the tree object manager over a finished take-off:
// thousands of measurements, each with one additional parameter. The export
// dialog is opened, grouped, exported to a take-off file and handed to a
// workbook writer, and closed; the object manager is opened and closed.
// Built with the benchmarks only; not a test.
#include "dialogs/export/ex_adv_form.h"
#include "dialogs/export/ex_adv_model.h"
#include "settings.h"

#include <kandlg/exports.h>
#include <kanforms/driver.h>
#include <winport/paths.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Zero-filled block of n bytes, or null when n is 0 or less; it is handed to ex_adv and obj_mgr2
// as their text allocator, paired with free_text.
char* alloc_text(int n) { return n > 0 ? static_cast<char*>(std::calloc(static_cast<std::size_t>(n), 1)) : nullptr; }
void free_text(char* t) { std::free(t); }
// calloc leaves every pointer of the record null, so free_record can free a record whose texts or
// children were never set: std::free of null does nothing.
object_record* new_record() { return static_cast<object_record*>(std::calloc(1, sizeof(object_record))); }
// Declared ahead because free_list and free_record call each other, one per list and one per
// record.
void free_record(object_record* r);

char* copy(const std::string& s)
{
    // The size counts the terminating zero: "m2" takes 3 bytes, and memcpy copies that zero too.
    char* t = alloc_text(static_cast<int>(s.size() + 1));
    std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

void free_list(object_record* r)
{
    // next is read before the record is freed, since the record's memory is gone after
    // free_record.
    while (r) {
        object_record* next = r->next;
        free_record(r);
        r = next;
    }
}

void free_record(object_record* r)
{
    for (char* t : {r->name, r->description, r->formula, r->value, r->unit})
        free_text(t);
    // The children form a list of their own and are freed with it, recursively.
    free_list(r->children);
    std::free(r);
}

// n measurements of a few kinds, names repeating so that grouping forms
// groups of several members.
object_record* take_off(int n)
{
    object_record* head = nullptr;
    object_record* tail = nullptr;
    for (int i = 0; i < n; ++i) {
        object_record* r = new_record();
        // a cycles through 17 values and b through 5, so formulas vary: i = 3 gives a = 1.55, b =
        // 3.13.
        const double a = 1.25 + (i % 17) * 0.1, b = 3.1 + (i % 5) * 0.01;
        // Names repeat every 500 records, so 10 000 measurements give 20 records per name.
        r->name = copy("Pozycja " + std::to_string(i % 500));
        r->description = copy("opis " + std::to_string(i % 7));
        r->formula = copy(std::to_string(a) + "*" + std::to_string(b));
        r->value = copy(std::to_string(a * b));
        r->unit = copy("m2");
        std::strcpy(r->type_code, "P");
        r->ticked = 1;
        r->flags = -1;
        // Each measurement gets exactly one child, the "NTK" note: the additional parameter.
        object_record* note = new_record();
        note->name = copy("tynk");
        note->description = copy("");
        note->formula = copy("2*3");
        note->value = copy("6");
        note->unit = copy("m2");
        std::strcpy(note->type_code, "NTK");
        note->flags = 0x1f;
        r->children = note;
        r->previous = tail;
        (tail ? tail->next : head) = r;
        tail = r;
    }
    return head;
}

// Stands for the plug-in's workbook writer: walks what it is handed.
int walk_workbook(void* list, const char*, export_options* options, combine_group_formula_fn combine,
                  free_formula_text_fn free_formula, text_table)
{
    // With grouping_mode 0 the list holds records; otherwise it holds groups, and each group's
    // combined formula text is released through free_formula.
    if (options->grouping_mode == 0) {
        for (auto* r = static_cast<object_record*>(list); r; r = r->next)
            benchmark::DoNotOptimize(r->value);
        return 0;
    }
    for (auto* g = static_cast<object_group*>(list); g; g = g->next) {
        char* text = combine(g->members, options->decimals);
        free_formula(text);
    }
    return 0;
}

const std::string& catalogue_dir()
{
    // Made once per process: the shipped catalogue is copied into a folder named by the pid, so
    // runs never share a file.
    static const std::string dir = [] {
        std::string d = winport::path_join(winport::temp_dir(), "kandlg_export_bench_" + std::to_string(getpid()));
        winport::make_dirs(d);
        std::ifstream in(KANDLG_BENCH_CATALOGUE, std::ios::binary);
        std::ofstream out(winport::path_join(d, "parts.fdb"), std::ios::binary);
        out << in.rdbuf();
        return d;
    }();
    return dir;
}

export_options standard()
{
    // Value-initialised, so every field not set here is zero, grouping_mode included.
    export_options o{};
    o.col0 = o.col1 = o.col2 = o.col3 = o.col4 = 1;
    o.pd = o.ntk = 1;
    o.scale = 1.0;
    o.decimals = 2;
    return o;
}

void ExportDialog(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    kandlg::set_export_catalogue_dir(catalogue_dir());
    kandlg::keep_settings_path("");
    const std::string tvx = winport::path_join(catalogue_dir(), "bench.tvx");
    for (auto _ : state) {
        // Building the take-off is left out of the timing, as is freeing it below.
        state.PauseTiming();
        object_record* items = take_off(n);
        export_options options = standard();
        state.ResumeTiming();
        kanforms::ProgramDriver driver;
        // Runs when the export form is shown: grouping is switched to 1, the take-off file and
        // workbook are written, and "b_can" closes the form.
        driver.form("Texadv2", [&](kanforms::FormSession& s) {
            auto& d = dynamic_cast<kandlg::Texadv2&>(s.form());
            export_options grouped = *d.state().options;
            grouped.grouping_mode = 1;
            d.apply_export_options(&grouped);
            kandlg::write_takeoff_file(d.state(), tvx.c_str(), 0, nullptr);
            kandlg::export_workbook(d.state(), "bench.xls");
            s.click("b_can");
        });
        {
            // The scope ends before the items are freed.
            kanforms::DriverScope scope(driver);
            ex_adv(nullptr, &items, nullptr, &alloc_text, &free_text, &new_record, &free_record, "", &options,
                   &walk_workbook, nullptr, nullptr);
        }
        state.PauseTiming();
        free_list(items);
        state.ResumeTiming();
    }
}

void TreeObjectManager(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    kandlg::keep_settings_path("");
    for (auto _ : state) {
        state.PauseTiming();
        object_record* items = take_off(n);
        state.ResumeTiming();
        kanforms::ProgramDriver driver;
        driver.form("Tfrm_objmgr2", [](kanforms::FormSession& s) { s.form().close(); });
        {
            kanforms::DriverScope scope(driver);
            int format_flags = 0;
            obj_mgr2(nullptr, &items, nullptr, &alloc_text, &free_text, &new_record, &free_record, 2, "",
                     &format_flags, nullptr, nullptr);
        }
        state.PauseTiming();
        free_list(items);
        state.ResumeTiming();
    }
}

} // namespace

// Up to 100 000 in one run, so that the time's growth against the take-off's
// is read from one machine's figures.
BENCHMARK(ExportDialog)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The object manager is measured only up to 20 000 measurements.
BENCHMARK(TreeObjectManager)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
