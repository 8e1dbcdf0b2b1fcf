/*
 * Maps a measurement type code to its quantity kind, unit power, unit text and names record,
 * rounds and formats values to a clamped number of decimals, and gives each type a table of number
 * powers. Type codes are compared without regard to case, and a code that is not listed counts as
 * area for its kind and gets an empty power table. format_value clamps the decimals, rounds with
 * round_to_step, then prints. The pointer overload of number_powers_of_type wraps the vector one
 * and copies its table into the caller's buffer.
 */
#include "dialogs/measure/quantity.h"

#include <winport/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace kandlg {

namespace {

// Only ASCII a-z are folded, so any other byte, code page letters included, must match exactly.
bool same_code(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

bool one_of(std::string_view code, std::initializer_list<const char*> codes)
{
    return std::any_of(codes.begin(), codes.end(),
                       [&](const char* c) { return same_code(code, c); });
}

} // namespace

// Any other code, an empty one included, is taken as an area.
int quantity_kind_of_type(std::string_view type_code)
{
    if (one_of(type_code, {"L", "LPP", "RUR", "STUD"}))
        return kind_length;
    if (one_of(type_code, {"W"}))
        return kind_count;
    if (one_of(type_code, {"3D", "3P", "POP", "SIEC", "PODS", "OBS"}))
        return kind_volume;
    return kind_area;
}

// kind_count and any unknown kind get power 0.
int unit_power_of_kind(int kind)
{
    switch (kind) {
    case kind_length: return 1;
    case kind_area: return 2;
    case kind_volume: return 3;
    default: return 0;
    }
}

// With length unit "m" an area gives "m2" and a volume "m3"; a count ignores length_unit.
std::string unit_of_kind(int kind, const std::string& length_unit)
{
    switch (kind) {
    case kind_count: return "szt.";
    case kind_area: return length_unit + "2";
    case kind_volume: return length_unit + "3";
    default: return length_unit;
    }
}

const char* names_record_of_kind(int kind)
{
    static const char* const records[] = {"typWyliczeniowy", "typLiniowy", "typPowierzchniowy",
                                          "typObjetosciowy"};
    // The index wraps any kind into 0..3, negatives too: kind -1 gives ((-1 % 4) + 4) % 4 = 3.
    return records[((kind % 4) + 4) % 4];
}

int clamp_decimals(int decimals)
{
    return std::clamp(decimals, 0, max_decimals);
}

// Rounds half away from zero to a multiple of step; a value or step that is not finite, or a
// result that overflows, gives nothing, and step 0 returns the value as it is.
std::optional<double> round_to_step(double value, double step)
{
    if (!std::isfinite(value) || !std::isfinite(step))
        return std::nullopt;
    if (step == 0.0)
        return value;
    // The extra 0.0000001 lifts halves that fall just short in binary: 1.005 at step 0.01 divides
    // to about 100.4999999, plus 0.5000001 floors to 101, so 1.01; -2.5 at step 1 gives 3 steps,
    // signed back to -3.
    double steps = std::floor(std::fabs(value) / std::fabs(step) + 0.5000001);
    double rounded = std::copysign(steps * std::fabs(step), value);
    if (!std::isfinite(rounded))
        return std::nullopt;
    return rounded;
}

std::optional<formatted_value> format_value(double value, int decimals)
{
    decimals = clamp_decimals(decimals);
    // The step is 10 to the minus decimals, so 2 decimals round to 0.01.
    std::optional<double> rounded = round_to_step(value, std::pow(10.0, -decimals));
    if (!rounded)
        return std::nullopt;
    // A value rounded to zero keeps no sign: "-0.00" is no quantity.
    double shown = *rounded == 0.0 ? 0.0 : *rounded;
    // Printed to the decimals themselves: ten decimals cut back would give
    // 1413716.6899999999 for the double nearest 1413716.69, and so .68.
    return formatted_value{shown, winport::format_fixed(shown, decimals)};
}

std::vector<number_power_entry> number_powers_of_type(std::string_view type_code,
                                                      std::string_view formula)
{
    using E = std::vector<number_power_entry>;
    if (same_code(type_code, "P"))
        return E{{1, 0}, {0, 7}};
    if (same_code(type_code, "S")) {
        // The bracket may stand first or second, as in "(2+3)*4" or "-(2+3)".
        bool bracketed = (!formula.empty() && formula[0] == '(') ||
                         (formula.size() > 1 && formula[1] == '(');
        return bracketed ? E{{1, 0}} : E{{1, 0}, {0, -1}};
    }
    if (same_code(type_code, "W"))
        return E{{0, 0}};
    if (one_of(type_code, {"L", "LPP", "PODS", "RUR", "STUD", "NTK"}))
        return E{{1, 0}};
    if (one_of(type_code, {"M", "POP_POW"}))
        return E{{2, 0}};
    if (same_code(type_code, "3D"))
        return E{{1, 0}, {0, 8}};
    // An area times a height: the plug-in writes "(area)*(height)", so the
    // height is the last number (a length), every number before it part of
    // the area.
    if (same_code(type_code, "3P"))
        return E{{2, 0}, {1, -1}};
    if (one_of(type_code, {"BIEG", "SPOCZ", "RPF"}))
        return E{{2, 0}, {0, 2}};
    if (same_code(type_code, "POP"))
        return E{{2, 0}, {0, 3}, {1, 4}};
    if (same_code(type_code, "RF"))
        return E{{1, 0}, {0, -1}, {0, 4}};
    if (same_code(type_code, "SIEC"))
        return E{{1, 0}, {0, 4}};
    if (same_code(type_code, "SZAL"))
        return E{{1, 0}, {0, 4}, {0, 6}};
    if (same_code(type_code, "OBS"))
        return E{{1, 0}, {0, 4}, {0, 6}, {0, 7}};
    // Unlisted codes get an empty table.
    return {};
}

// Returns the count written; 0 when type_code or entries is null, capacity is not positive, the
// table is empty or longer than capacity, and entries is then left unwritten. A null formula is
// read as empty.
int number_powers_of_type(const char* type_code, const char* formula,
                          number_power_entry* entries, int capacity)
{
    if (!type_code || !entries || capacity <= 0)
        return 0;
    std::vector<number_power_entry> table =
        number_powers_of_type(type_code, formula ? std::string_view(formula) : std::string_view());
    if (table.empty() || table.size() > static_cast<std::size_t>(capacity))
        return 0;
    std::copy(table.begin(), table.end(), entries);
    return static_cast<int>(table.size());
}

} // namespace kandlg
