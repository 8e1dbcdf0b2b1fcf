// Pipe-network sections: one section of a sewer or water pipe between two
// manholes, measured on a longitudinal drawing whose x axis is the distance
// along the network. The section dialog of the dialog library asks for the
// heights, the pipe and the trench; one section makes up to seven
// measurements (excavation, formwork, bedding, pipe, backfill and the two
// manholes) and the network summaries, notebook entries that count and
// average the manholes and add up the pipe lengths by name, are rebuilt.
#pragma once

#include "spine/command_row.h"

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <string>
#include <vector>

namespace kanplug {

// One of the five blocks along the section, computed from the section's
// length x in drawing units and the dialog's record.
struct network_block_texts {
    std::wstring suffix;     // added to the previous block's name
    std::wstring type_code;
    std::wstring name;
    std::wstring formula;
    double value = 0;
};
// Excavation, formwork, bedding, pipe, backfill, in this order.
std::vector<network_block_texts> network_section_blocks(double x, const network_segment_params& p);
// The name of a manhole: "studnia" (translated) and the diameter, "... 1000mm.".
std::wstring manhole_name(const std::wstring& diameter);
// A pipe diameter as the pipe's name shows it: six decimals with trailing
// zeros and then a trailing '.' left out ("0.2", "200").
std::wstring pipe_diameter_text(double diameter);
// To three decimals: a fraction of more than half a thousandth rounds up
// (away from zero), anything else down.
double round_to_thousandth(double value);

// The record shared with the section dialog, kept while the module is
// loaded so that each section offers the values of the previous one.
network_segment_params& network_params();
// Forgets the chained start point (the next section asks for its start).
void reset_network_section_for_tests();

int dim_linear_command(const command_row& row);
// -1 start point cancelled, -2 end point cancelled, else 0.
int measure_network_section(const std::wstring& block_name);

// One measurement along the section: its line from start to end stays in
// the drawing beside the block, the labels go to the midpoint. 0.
int make_network_block(const std::wstring& block_name, const object_node* notes, const std::wstring& name,
                       const std::wstring& description, const std::wstring& formula, double value,
                       const std::wstring& type_code, const ads_point start, const ads_point end);
// One manhole ("STUD") marked by a cross at the point. 0.
int make_manhole_block(const std::wstring& block_name, const object_node* notes, const std::wstring& name,
                       const std::wstring& description, const std::wstring& formula, double value,
                       const ads_point point);

// The summaries of the active list's manholes and pipes written into the
// notebook, stored under that list with keys of the list and the group
// ("pmr_ntk_<list>_..."; with no list active the keys of the group alone).
// 0.
int update_network_summaries();

// One notebook entry of the list under the key, replacing one of the same
// key and keeping its flags (a new entry is ticked, -1). 0 stored; -3 an
// argument is missing; -1 the data or the xrecord could not be made; -2 the
// dictionary refused it (the new xrecord is erased again).
int write_notebook_entry(const wchar_t* key, const wchar_t* name, const wchar_t* description,
                         const wchar_t* formula, const wchar_t* value, const wchar_t* unit,
                         const wchar_t* list = L"");

// The "att_typ" value of the measurement's reference emptied, so that an
// erased measurement no longer counts.
void empty_type_attribute(const ads_name reference);

} // namespace kanplug
