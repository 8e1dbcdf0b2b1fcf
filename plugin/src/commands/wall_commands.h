// Measurements that are neither plain lengths nor plain areas: wall faces
// (a length times one average height, or times the mean of a start and an
// end height), stair flights and landings (an area times a whole count),
// counted points; and two drawing aids: copying measurements by vectors and
// drawing a chain of points offset sideways by a distance.
#pragma once

#include "spine/command_row.h"
#include "model/measurement.h"

#include <optional>
#include <string>
#include <string_view>

namespace kanplug {

// ---- Command handlers ---------------------------------------------------------------

int wall_command(const command_row& row);
int wall_two_heights_command(const command_row& row);
int flights_polygon_command(const command_row& row);
int landings_polygon_command(const command_row& row);
int flights_rectangle_command(const command_row& row);
int landings_rectangle_command(const command_row& row);
int count_command(const command_row& row);
int copy_command(const command_row& row);
int offset_command(const command_row& row);

// ---- Workers: (sign or stair kind, block name, unused) -> 0 ------------------------------

int measure_wall(int sign, const std::wstring& block_name, int unused = 0);
int measure_wall_two_heights(int sign, const std::wstring& block_name, int unused = 0);
// Stair kind 1 flights ("BIEG"), 2 landings ("SPOCZ"); stair values are
// never negative.
constexpr int kFlights = 1;
constexpr int kLandings = 2;
int measure_stairs_polygon(int stair_kind, const std::wstring& block_name, int unused = 0);
int measure_stairs_rectangle(int stair_kind, const std::wstring& block_name, int unused = 0);
int measure_count(int sign, const std::wstring& block_name, int unused = 0);

// 0, or -1 when the layer cannot be prepared.
int copy_measurements_command();
int offset_chain_command();

// ---- The numbers of the fields ----------------------------------------------------------

// A typed height (a number or a sum of numbers: "2,5", "2 + 0,3",
// "1 000,5", read as winport's typed sums) as it enters a wall formula,
// rebuilt from the numbers read so that the formula and the value always
// agree: every number marked constant, with "." and without its groups
// ("@1000.5"), and their signed sum. Nothing for a text that is no such sum
// (numbers side by side, a sign without a number after it, two signs in a
// row, any other character) or one too long for a formula's height (1023).
struct height_terms {
    std::wstring marked;
    double sum = 0;
};
std::optional<height_terms> read_height_terms(std::wstring_view typed);
// The count of a stair field that ask_measurement took (whole, 1 or more).
int count_of_field(const prompt_field& field);

// The distance the offset command offers at its next prompt (0 at first).
double& last_offset_distance();

} // namespace kanplug
