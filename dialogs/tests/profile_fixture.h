// What the profile dialogs are tested over: profile records with the
// caller's own buffers, a fresh copy of the built catalogue for each test
// (or none), the temporary folder of this test, and small picture files.
#pragma once

#include "scratch.h"

#include "dialogs/profiles/profile_common.h"

#include <kandlg/boundary.h>
#include <kancatalog/catalogue.h>
#include <kancatalog/database.h>
#include <kanforms/driver.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace profile_test {

// The driver's names the profile tests are written with; a test takes them
// with the fixture's own by `using namespace profile_test`.
using kanforms::FormSession;
using kanforms::ProgramDriver;

inline std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }

// A profile as a caller keeps it: its own three buffers of 64 characters.
struct Record {
    char code[64] = {};
    char description[64] = {};
    char unit[64] = {};
    catalogue_profile p{};

    Record(const std::string& c = "", const std::string& d = "", double price = 0,
           double quantity = 0, const std::string& u = "m")
    {
        p.code = code;
        p.description = description;
        p.unit = unit;
        p.text_capacity = sizeof code;
        std::strncpy(code, cp(c).c_str(), sizeof code - 1);
        std::strncpy(description, cp(d).c_str(), sizeof description - 1);
        std::strncpy(unit, cp(u).c_str(), sizeof unit - 1);
        p.price = price;
        p.quantity = quantity;
        p.owner = 1;
        p.listed = 1;
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { clear_links(); }

    void set_picture(const std::string& path) { std::strncpy(p.picture, path.c_str(), sizeof p.picture - 1); }
    void link(Record& sub, double required = 1) { add_link(&sub.p, required); }
    void add_link(catalogue_profile* sub, double required)
    {
        auto* l = new profile_link{required, sub, nullptr};
        profile_link** end = &p.links;
        while (*end)
            end = &(*end)->next;
        *end = l;
    }
    void clear_links()
    {
        while (p.links) {
            profile_link* next = p.links->next;
            delete p.links;
            p.links = next;
        }
    }
};

// A null-ended list of records.
struct List {
    std::vector<catalogue_profile*> entries;
    List(std::initializer_list<Record*> records)
    {
        for (Record* r : records)
            entries.push_back(&r->p);
        entries.push_back(nullptr);
    }
    catalogue_profile** data() { return entries.data(); }
};

inline std::vector<std::string> link_codes(const catalogue_profile& p)
{
    std::vector<std::string> out;
    for (const profile_link* l = p.links; l; l = l->next)
        out.push_back(l->profile ? winport::cp1250_to_utf8(l->profile->code) : "-");
    return out;
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// An uncompressed 24-bit Windows bitmap of one colour.
inline std::string bitmap(int width, int height, std::uint8_t shade = 0x80)
{
    const int row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t data = static_cast<std::uint32_t>(row * height);
    std::string b(54 + data, '\0');
    auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + data);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, data);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            b[54 + static_cast<std::size_t>(y * row + x)] = static_cast<char>(shade + x % 3);
    return b;
}

// Each test: its own folder, a fresh catalogue copy there (unless told
// otherwise), the temporary folder below it, and a driver.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = winport::path_join(scratch_dir(), std::string(info->test_suite_name()) + "." + info->name());
        winport::make_dirs(dir_);
        catalogue_dir_ = winport::path_join(dir_, "catalogue");
        winport::make_dirs(catalogue_dir_);
        write_bytes(winport::path_join(catalogue_dir_, "parts.fdb"), read_bytes(KANDLG_TEST_CATALOGUE));
        kandlg::profiles::set_profile_catalogue_dir(catalogue_dir_);
        const char* old = std::getenv("TMPDIR");
        old_tmp_ = old ? old : "";
        had_tmp_ = old != nullptr;
        setenv("TMPDIR", dir_.c_str(), 1);
        // The user's runtime folder, where the pictures' folder is made.
        const std::string run = winport::path_join(dir_, "run");
        winport::make_dirs(run);
        chmod(run.c_str(), 0700);
        const char* old_run = std::getenv("XDG_RUNTIME_DIR");
        old_run_ = old_run ? old_run : "";
        had_run_ = old_run != nullptr;
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    void TearDown() override
    {
        kandlg::profiles::set_profile_catalogue_dir("");
        if (had_tmp_)
            setenv("TMPDIR", old_tmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (had_run_)
            setenv("XDG_RUNTIME_DIR", old_run_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    // The folder of the pictures taken out of the catalogue.
    std::string picture_dir() const { return path("run/Kantemor/Kantemp"); }

    void without_catalogue()
    {
        const std::string none = winport::path_join(dir_, "none");
        winport::make_dirs(none);
        kandlg::profiles::set_profile_catalogue_dir(none);
    }

    // A connection to this test's catalogue (close it before a dialog runs).
    kancatalog::ConnectionParams params() const
    {
        kancatalog::ConnectionParams p;
        p.path = winport::path_join(catalogue_dir_, "parts.fdb");
        p.password = kancatalog::default_password;
        return p;
    }
    long long count_rows(const char* table) const
    {
        kancatalog::Database db(params());
        kancatalog::Statement q(db, std::string("SELECT COUNT(*) FROM ") + table);
        q.execute();
        q.fetch();
        return q.as_int(size_t{0});
    }

    // Runs f with the driver installed; every step must be used and the run
    // must not fail.
    template <class F>
    auto run(kanforms::ProgramDriver& driver, F&& f)
    {
        kanforms::DriverScope scope(driver);
        auto result = f();
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
        return result;
    }

    std::string path(const std::string& name) const { return winport::path_join(dir_, name); }
    std::string picture_file(const std::string& name, int w, int h, std::uint8_t shade = 0x80) const
    {
        const std::string p = path(name);
        write_bytes(p, bitmap(w, h, shade));
        return p;
    }

    std::string dir_;
    std::string catalogue_dir_;
    std::string old_tmp_;
    bool had_tmp_ = false;
    std::string old_run_;
    bool had_run_ = false;
};

inline std::vector<std::string> message_texts(const kanforms::HeadlessDriver& d)
{
    std::vector<std::string> out;
    for (const kanforms::ShownRecord& m : d.messages())
        out.push_back(m.text);
    return out;
}

} // namespace profile_test
