// A private copy of the built catalogue for each test, handed to the dialogs
// compiled into the test program, and direct reads of what they stored.
#pragma once

#include "scratch.h"

#include "dialogs/profiles/siec_catalogue.h"

#include <kancatalog/catalogue.h>
#include <kancatalog/database.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace catalogue_case {

inline std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }
inline std::string utf8(const std::string& cp1250) { return winport::cp1250_to_utf8(cp1250); }

// A fresh folder per test (the Polish run puts every case in one process),
// holding a copy of the catalogue, or nothing with with_catalogue false.
inline std::string fresh_catalogue_dir(bool with_catalogue = true)
{
    static int serial = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = winport::path_join(
        scratch_dir(), std::string(info ? info->name() : "case") + "_" + std::to_string(++serial));
    winport::make_dirs(dir);
    if (with_catalogue) {
        std::ifstream in(KANDLG_TEST_CATALOGUE, std::ios::binary);
        std::ofstream out(winport::path_join(dir, "parts.fdb"), std::ios::binary);
        out << in.rdbuf();
    }
    return dir;
}

class CatalogueCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fresh_catalogue_dir(with_catalogue());
        kandlg::set_dialog_catalogue_dir(dir_);
    }
    void TearDown() override { kandlg::set_dialog_catalogue_dir(""); }
    virtual bool with_catalogue() const { return true; }

    // A connection of the test's own to the copy, for reading back.
    kancatalog::ConnectionParams params() const
    {
        kancatalog::CatalogueSettings where;
        where.path = winport::path_join(dir_, "parts.fdb");
        return kancatalog::connection_params(where);
    }

    std::string dir_;
};

} // namespace catalogue_case
