// The measuring commands end to end: a copy of the staged installation in a
// temporary folder, the sample floor plan prepared with a unit multiplier,
// kanhost run with the plug-in and a script, and the measurements of the
// saved drawing read back through the host.
#pragma once

#include "model/dimension_check.h"
#include "model/drawing.h"
#include "model/measurement.h"
#include "spine/settings.h"
#include "test_support.h"
#include "spine/units_record.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace kanplug_test {

struct stored_measurement {
    kanplug::measurement_record record;
    std::string layer;
};

class plan_program {
public:
    // A copy of the installation: the catalogue beside the dialog library
    // admits one process at a time.
    void set_up()
    {
        dir = make_temp_dir("kanplug_program");
        std::string copy = "cp -r '" KANPLUG_STAGE_DIR "' '" + dir + "/stage'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
    }
    void tear_down()
    {
        kanhost::reset_host();
        // KANPLUG_KEEP_TEST_DIR set: the folder stays for a look at the
        // scripts, the output and the drawings.
        if (!std::getenv("KANPLUG_KEEP_TEST_DIR"))
            remove_tree(dir);
    }

    // The plan as plan.dxf in the folder, with the multiplier (and more
    // format flags, and the unit name when one is given) in its units record and
    // today's dimension check done (at 0.001
    // its metre dimensions would be offered as wrong).
    void make_plan(double multiplier, std::int32_t more_format_flags = 0, const std::wstring& unit = L"")
    {
        kanhost::reset_host();
        kanplug::reset_settings();
        std::wstring error;
        AcApDocument* doc = kanhost::open_document("samples/plan.dxf", &error);
        ASSERT_NE(doc, nullptr) << winport::wide_to_utf8(error);
        kanplug::units_record units;
        kanplug::read_units_record(units);
        units.multiplier = multiplier;
        units.format_flags |= more_format_flags;
        if (!unit.empty())
            units.unit_name = unit;
        units.last_check_date = kanplug::dimension_check_date();
        ASSERT_EQ(kanplug::write_units_record(units), 0);
        ASSERT_TRUE(kanhost::save_document(doc, dir + "/plan.dxf", &error)) << winport::wide_to_utf8(error);
        kanhost::reset_host();
    }

    // The shipped plan as it is.
    void copy_plan() { write_file(dir + "/plan.dxf", read_file(here() + "/samples/plan.dxf")); }

    // kanhost's exit status; its output in `out`.
    int run(const std::string& script, const std::string& drawing, std::string& out, bool quiet = true)
    {
        // The user's own catalogue copy is kept per test, so a test without the
        // installed catalogue never finds one an earlier test left behind.
        std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_DATA_HOME='" + dir +
                          "/data' '" + dir + "/stage/kanhost' " +
                          (quiet ? "--quiet " : "") + "--load kanplug --script '" + script + "' " + drawing +
                          " >out.txt 2>&1";
        int st = std::system(cmd.c_str());
        out = read_file(dir + "/out.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // A script written into the folder and run on the drawing.
    int run_script(const std::string& name, const std::string& lines, const std::string& drawing, std::string& out,
                   bool quiet = true)
    {
        write_file(dir + "/" + name, lines);
        return run(name, drawing, out, quiet);
    }

    // Every measurement of the drawing by its name.
    std::multimap<std::string, stored_measurement> read_measurements(const std::string& path)
    {
        std::multimap<std::string, stored_measurement> found;
        kanhost::reset_host();
        std::wstring error;
        if (!kanhost::open_document(path, &error)) {
            ADD_FAILURE() << winport::wide_to_utf8(error);
            return found;
        }
        kanplug::for_each_insert([&](const ads_name ent) {
            stored_measurement s;
            if (kanplug::read_measurement_record(s.record, ent) != RTNORM || s.record.value.empty())
                return true;
            resbuf* data = acdbEntGet(ent);
            if (const resbuf* layer = kanplug::find_dxf_group(data, 8))
                s.layer = winport::wide_to_utf8(layer->resval.rstring);
            acutRelRb(data);
            found.emplace(winport::wide_to_utf8(s.record.name), s);
            return true;
        });
        return found;
    }

    // The folder the tests run in (the plug-in's source folder).
    static std::string here()
    {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
    }

    std::string dir;
};

// A stored number, a constant's "@" left out; not a number when unreadable.
inline double number_of(const std::wstring& text)
{
    std::wstring t = !text.empty() && text[0] == L'@' ? text.substr(1) : text;
    return winport::parse_number(std::wstring_view(t)).value_or(std::nan(""));
}

// The displayed value the formula gives at the multiplier.
inline double shown_value(const kanplug::measurement_record& r, double multiplier)
{
    double shown = 0;
    kanplug::evaluate_formula_value(r.formula, r.type_code, multiplier, shown);
    return shown;
}

} // namespace kanplug_test
