// Earthwork volumes from cross sections: the area of one cross section
// measured with its station "X + Y" (X kilometres and Y metres from the
// start of the route) as description, and the volumes between consecutive
// stations of the cross sections of one name by the average-end-area rule.
#pragma once

#include "model/blocks.h"
#include "spine/command_row.h"
#include "model/measurement.h"

#include "kanhost/ads.h"

#include <list>
#include <string>
#include <vector>

namespace kanplug {

// ---- Command handlers -------------------------------------------------------------------

// "C:TIV_DIM_POPRZP" (mode 2) and "C:TIV_DIM_POPRZM" (mode 3).
int cross_section_area_command(const command_row& row);
// "C:TIV_DIM_POPRZLCZ": -1 when the measurement layer cannot be prepared.
int cross_section_volume_command(const command_row& row);

// One cross-section area, type "POP_POW"; 0.
int measure_cross_section(int sign, const std::wstring& block_name);

// ---- Stations ---------------------------------------------------------------------------

// Reads "X + Y": the integer X before the last "+" (else the last "-") and
// the number Y after it, "." or "," as its decimal separator; a "," between
// digits in Y becomes "." in the text itself. 0 when a sign was found, 1
// when the text has none (or no digits before it: X is then 0); -1, -3 or
// -4 when the text, X or Y is missing; -5 when the text holds no digit.
int parse_station(std::wstring* text, int* x, double* y);

// ---- The volume command -------------------------------------------------------------------

// The cross-section measurements of one name at one station.
struct cross_section {
    int x = 0;
    double y = 0;
    std::wstring station;  // the description of the measurement
    std::wstring formula;  // their area formulas joined
    double area = 0;       // the sum of their values
    entity_name reference{};  // the last one's block reference
};

// The cross sections of one name (that of the first met), sorted by station.
struct section_group {
    std::wstring name;
    std::list<cross_section> sections;
};
// Groups in the order in which their names first occur in the drawing.
using section_groups = std::vector<section_group>;

// The measurement joins the group of its name (ignoring case, Polish
// letters included), a new group when there is none.
void add_section_by_name(section_groups& groups, const measurement_record& measurement, const ads_name reference);
// The measurement joins the section of its station, a new one in station
// order when the group has none there.
void add_section_to_group(section_group& group, const measurement_record& measurement, const ads_name reference);
// One volume between every two consecutive sections of every group, the
// stations' distance in drawing units, `units_per_metre` of them in a metre
// of the route; the number of volumes made.
int make_all_volumes(const section_groups& groups, double units_per_metre);
// The volume between two sections, type "POP", at the insertion point of
// the second one's reference: 0 when made, -1 when not (that reference
// cannot be read, or the block was not written).
int make_volume_block(const cross_section& a, const cross_section& b, const std::wstring& group_name,
                      double units_per_metre);
// The formula and value of that volume: the mean of the two areas times the
// distance between the stations. The stations are metres of the route, the
// areas are in drawing units: the distance enters in drawing units too, as
// the formula's last number, a length that a change of unit rescales.
std::wstring volume_formula(const cross_section& a, const cross_section& b, double units_per_metre);
double volume_value(const cross_section& a, const cross_section& b, double units_per_metre);

} // namespace kanplug
