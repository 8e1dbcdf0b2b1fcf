// The drawing's units record "pm_jednostka" as a drawing from outside may
// hold it: the input is the record's groups (DXF text, code line and value
// line) inside an otherwise fixed drawing. Whatever they are, reading gives
// a usable record (multiplier not 0, precision 0 to 10, a bounded unit
// name); writing the record back and reading again gives the same record
// and leaves every group the record does not own as it was; a refused
// write leaves the record untouched.
#include "fuzz_check.h"

#include "model/drawing.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char kDrawingStart[] =
    "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1021\n0\nENDSEC\n"
    "0\nSECTION\n2\nOBJECTS\n"
    "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n3\npm_jednostka\n350\nD\n"
    "0\nXRECORD\n5\nD\n330\nC\n100\nAcDbXrecord\n280\n1\n";
const char kDrawingEnd[] = "0\nENDSEC\n0\nEOF\n";

bool owned_by_record(int code)
{
    switch (code) {
    case 40: case 41: case 42: case 90: case 91: case 92: case 95: case 300: case 302: return true;
    default: return false;
    }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_record(const kanplug::units_record& a, const kanplug::units_record& b)
{
    return a.unit_name == b.unit_name && same_bits(a.multiplier, b.multiplier) && a.precision == b.precision &&
           same_bits(a.drawing_length, b.drawing_length) && same_bits(a.real_length, b.real_length) &&
           a.last_check_date == b.last_check_date && a.reserved == b.reserved &&
           a.format_flags == b.format_flags;
}

bool same_tag(const kanhost::Tag& a, const kanhost::Tag& b)
{
    return a.code == b.code && a.dims == b.dims && a.i == b.i && a.h == b.h && a.s == b.s &&
           a.bin == b.bin && std::memcmp(a.r, b.r, sizeof a.r) == 0;
}

// The record's groups as the drawing holds them; all of them, or only those
// of other readers.
kanhost::Tags record_groups(bool foreign_only)
{
    kanhost::Tags out;
    ads_name dict;
    if (acdbNamedObjDict(dict) != RTNORM) return out;
    resbuf* found = acdbDictSearch(dict, kanplug::kUnitsRecordKey, 0);
    if (!found) return out;
    kanplug::xrecord_handle h;
    if (const resbuf* name = kanplug::find_dxf_group(found, -1)) h.read(name->resval.rlname);
    acutRelRb(found);
    kanhost::Tags all;
    FUZZ_CHECK(kanhost::rb_to_tags(*kanhost::working_database(), h.chain(), all));
    for (auto& t : all)
        if (!foreign_only || !owned_by_record(t.code)) out.push_back(std::move(t));
    return out;
}

bool same_groups(const kanhost::Tags& a, const kanhost::Tags& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_tag(a[i], b[i])) return false;
    return true;
}

void check_usable(const kanplug::units_record& r)
{
    FUZZ_CHECK(r.multiplier != 0);
    FUZZ_CHECK(r.precision >= 0 && r.precision <= 10);
    FUZZ_CHECK(r.unit_name.size() <= 511);
}

struct Host {
    Host() { kanhost::reset_host(); }
    ~Host() { kanhost::reset_host(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string groups(reinterpret_cast<const char*>(data), size);
    if (!groups.empty() && groups.back() != '\n') groups += '\n';
    auto db = kanhost::load_dxf_text(kDrawingStart + groups + kDrawingEnd);
    // A drawing the loader refuses never reaches the plug-in.
    if (!db) return 0;

    Host host;
    kanplug::reset_settings();
    kanplug::set_current_text_style(L"");
    FUZZ_CHECK(kanhost::adopt_document(std::move(db), "units.dxf") != nullptr);

    kanplug::units_record first;
    FUZZ_CHECK(kanplug::read_units_record(first) == 0);
    check_usable(first);
    std::wstring style = kanplug::current_text_style();

    kanhost::Tags all_before = record_groups(false);
    kanhost::Tags foreign_before = record_groups(true);
    int written = kanplug::write_units_record(first);
    if (written != 0) {
        FUZZ_CHECK(same_groups(record_groups(false), all_before));
        return 0;
    }
    FUZZ_CHECK(same_groups(record_groups(true), foreign_before));

    kanplug::set_current_text_style(L"");
    kanplug::units_record second;
    FUZZ_CHECK(kanplug::read_units_record(second) == 0);
    if (!same_record(first, second))
        std::fprintf(stderr, "record read back differs: unit '%ls'/'%ls' multiplier %.17g/%.17g precision %d/%d\n",
                     first.unit_name.c_str(), second.unit_name.c_str(), first.multiplier, second.multiplier,
                     first.precision, second.precision);
    FUZZ_CHECK(same_record(first, second));
    // The style the record named stays the current one; none named gives
    // the standard style.
    FUZZ_CHECK(kanplug::current_text_style() == (style.empty() ? std::wstring(L"STANDARD") : style));
    return 0;
}
