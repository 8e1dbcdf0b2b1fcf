// A form's layout saved into a large settings file: the export dialog's
// kind of form (a position, a size, a grid of many columns, a page control
// and a splitter), closed once per iteration. The settings file holds 16 MB
// of other sections' lines, or one line of 16 MB, before the form's own
// section. Built with the benchmarks only; not a test.
#include "layout.h"

#include <kanforms/component.h>
#include <kanforms/controls.h>
#include <kanforms/grids.h>
#include <winport/paths.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

class WideForm : public kanforms::Form {
public:
    WideForm() : Form("Texadv2", "exadv2")
    {
        border_style = kanforms::BorderStyle::sizeable;
        set_bounds(120, 80, 900, 600);
        grid.set_col_count(12);
        for (int i = 0; i < grid.col_count(); ++i)
            grid.set_col_width(i, 60 + i);
        for (const char* name : {"TabSheet1", "TabSheet2"})
            add<kanforms::TabSheet>(name, &pages);
        splitter.set_top(200);
    }
    kanforms::StringGrid& grid = add<kanforms::StringGrid>("sg");
    kanforms::PageControl& pages = add<kanforms::PageControl>("PageControl1");
    kanforms::Splitter& splitter = add<kanforms::Splitter>("Splitter1");
};

constexpr std::size_t kFileSize = std::size_t(16) << 20;

// Many short lines of other sections, or one line as long as the file.
std::string settings_text(bool one_line)
{
    std::string text;
    text.reserve(kFileSize + 64);
    if (one_line) {
        text = "[VIVOVUVEV]\nnazwa_plus=" + std::string(kFileSize, 'x') + "\n";
    } else {
        for (int section = 0; text.size() < kFileSize; ++section) {
            text += "[sekcja" + std::to_string(section) + "]\n";
            for (int k = 0; k < 40; ++k)
                text += "klucz" + std::to_string(k) + "=wartosc numer " + std::to_string(k * section) + "\n";
        }
    }
    return text + "[exadv2]\nstate=0\n";
}

void FormLayoutSave(benchmark::State& state)
{
    const std::string path =
        winport::path_join(winport::temp_dir(), "kandlg_layout_bench_" + std::to_string(getpid()) + ".ini");
    if (!winport::write_file_replacing(path, settings_text(state.range(0) != 0))) {
        state.SkipWithError("the settings file could not be made");
        return;
    }
    WideForm form;
    for (auto _ : state) {
        form.set_bounds(120 + static_cast<int>(state.iterations() % 7), 80, 900, 600);
        if (kandlg::save_form_layout(path.c_str(), &form, 0) != 0) {
            state.SkipWithError("the layout was not saved");
            break;
        }
    }
    std::remove(path.c_str());
}

} // namespace

// Argument 0: 16 MB of short lines; 1: one line of 16 MB.
BENCHMARK(FormLayoutSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
