// The export drawing with kanhost and a copy of the installation ready to
// run scripts on it, for the tests that export through the real dialogs.
#pragma once

#include "export_test_support.h"
#include "program_fixture.h"

#include "model/dimension_check.h"
#include "spine/units_record.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace kanplug_test {

class ExportProgramDrawing : public ExportDrawing {
protected:
    void SetUp() override
    {
        ExportDrawing::SetUp();
        program.set_up();
    }
    void TearDown() override
    {
        program.tear_down();
        ExportDrawing::TearDown();
    }
    // Metres, and today's dimension check done.
    void use_metres()
    {
        kanplug::units_record units;
        kanplug::read_units_record(units);
        units.unit_name = L"m";
        units.last_check_date = kanplug::dimension_check_date();
        ASSERT_EQ(kanplug::write_units_record(units), 0);
    }
    // The drawing as it stands, saved under the name in the program's folder.
    void save_drawing(const std::string& name)
    {
        std::wstring error;
        ASSERT_TRUE(kanhost::save_document(kanhost::active_document(), program.dir + "/" + name, &error))
            << winport::wide_to_utf8(error);
    }

    plan_program program;
};

} // namespace kanplug_test
