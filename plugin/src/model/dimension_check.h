// The check of the drawing's linear dimensions: a dimension whose text no
// longer agrees with its measured length in real units (the drawing's unit
// multiplier and precision) is offered in the dialog library's list of wrong
// dimensions, where the user looks at it or corrects it. It runs as the
// command TIV_LEN_TEST and, once a day per drawing, before a measuring
// command.
#pragma once

#include "spine/command_row.h"

#include "kandlg/boundary.h"
#include "kanhost/ads.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kanplug {

// At most this many dimensions go to the list (room for the closing entry).
constexpr std::size_t kMaxWrongDimensions = 1999;

// Local date as year * 10000 + month * 100 + day - 20 000 000 (the form the
// units record keeps).
std::int32_t dimension_check_date();

// The check. As a command it says so when every dimension is right; the
// daily run stays silent then. Stamps the drawing with today's date
// whenever it found wrong dimensions (as a command) or ran at all (daily).
// 0.
int CheckDimensions(bool as_command);

// Runs the check (not as a command) when the working drawing had none
// today. A check that changed dimensions stamps today's date into the
// units record at once; one that changed nothing leaves the drawing as it
// was and keeps the date for it (no second check today), to be stamped with
// its next measurement. 0. Called by the per-command layer set-up before a
// measurement layer is chosen.
int daily_dimension_check();
// Stamps the date a daily check kept for the working drawing, if any.
void write_pending_check_date();

// The handler of TIV_LEN_TEST (row.arg1 != 0: run as a command).
int len_test_command(const command_row& row);

// Rotated (type 0) or aligned (type 1) DIMENSION.
bool is_linear_dimension(const ads_name ent);
// True when the dimension's text agrees with its measured length in real
// units. A text override without a number, or one that shows the measured
// length through "<>", is never taken as wrong.
bool dimension_text_matches(const ads_name ent);
// The dimension's measurement in drawing units: group 42 when above 0,
// otherwise from its definition points 13 and 14.
double dimension_measured_length(const resbuf* data);
// The linear dimensions whose text does not match, in drawing order, at most
// kMaxWrongDimensions of them.
std::vector<dimension_ref> collect_wrong_dimensions();
// Zooms the view onto a linear dimension's text; RTNORM, or RTERROR for an
// entity that is no linear dimension.
int zoom_to_dimension(const ads_name ent);

// The text a dimension shows now (its override, or its measurement printed
// with ten decimals in drawing units) and the value it should show (the
// measurement in real units, rounded to the drawing's precision).
std::wstring dimension_current_text(const ads_name ent);
std::wstring dimension_corrected_text(const ads_name ent);
// Writes the text as the dimension's override (group 1, added when it has
// none); RTNORM or the host's error.
int set_dimension_override(const ads_name ent, const std::wstring& text);

} // namespace kanplug
