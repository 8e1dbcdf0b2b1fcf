// Quantity kinds of measurement type codes, the rounding and printing of
// computed values that every dialog of the library shows, and the powers by
// which a unit change scales the numbers of a formula.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kandlg {

// 0 count, 1 length, 2 area, 3 volume.
enum quantity_kind : int { kind_count = 0, kind_length = 1, kind_area = 2, kind_volume = 3 };

// The kind of a type code, compared ignoring case: 1 for "L", "LPP", "RUR",
// "STUD"; 0 for "W"; 3 for "3D", "3P", "POP", "SIEC", "PODS", "OBS"; 2 for
// every other code. The plug-in keeps the same rule.
int quantity_kind_of_type(std::string_view type_code);

// The power of a unit for a kind: the length unit's name is followed by "2"
// for areas and "3" for volumes; lengths take it as it is and counts have
// no length unit at all (0).
int unit_power_of_kind(int kind);
// The unit text of a kind in a drawing unit ("m" -> "m", "m2", "m3";
// counts "szt.").
std::string unit_of_kind(int kind, const std::string& length_unit);
// The record of the drawing's names dictionary that keeps the names used
// before for a kind ("typWyliczeniowy", "typLiniowy", "typPowierzchniowy",
// "typObjetosciowy"; the kind taken modulo 4).
const char* names_record_of_kind(int kind);

// Largest number of decimals a computed value is printed with.
constexpr int max_decimals = 10;
// A number of decimals from outside (a drawing, a caller) held to 0..10.
int clamp_decimals(int decimals);

// The value unchanged for step 0; otherwise floor(|value| / step +
// 0.5000001) * step with the sign of value (a remainder of 0.4999999 of a
// step or more rounds away from zero). Nothing when value or step is not a
// finite number or the result overflows.
std::optional<double> round_to_step(double value, double step);

struct formatted_value {
    double value;      // rounded
    std::string text;  // printed with the decimals, always with "."
};

// The value rounded by round_to_step to 10^-decimals and printed with that
// many decimals ("2.35"; with 0 decimals no point: "3"). Decimals are held
// to 0..10. A rounded zero prints without a sign. Nothing for a value that
// is not finite.
std::optional<formatted_value> format_value(double value, int decimals);

// One power of a unit conversion for the numbers of a formula: position 0
// gives the power of every number, k > 0 the k-th number from the first,
// -k the k-th from the end.
struct number_power_entry {
    int power;
    int position;
};

// The power table of a type code (compared ignoring case) for its formula:
// "S" leaves its last number alone unless the formula's first or second
// character is "("; an unknown code has no entries.
std::vector<number_power_entry> number_powers_of_type(std::string_view type_code,
                                                      std::string_view formula);
// The same into a caller's table: the number of entries written, 0 for an
// unknown code, a capacity of 0, or when the code's entries do not fit.
int number_powers_of_type(const char* type_code, const char* formula,
                          number_power_entry* entries, int capacity);

} // namespace kandlg
