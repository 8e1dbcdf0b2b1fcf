/*
 * Maps the command codes 100 to 248 to their handlers through one table, registers each row's name
 * with the host under its code, and runs the invoked command. The dispatcher reads the host's
 * function code and finds the row through a lookup, by default an index built from the table. It
 * then wraps the handler: ATTMODE and MEASUREMENT are forced to 1, CMDECHO to 0, and the current
 * layer is saved. Afterwards each is put back, the layer only if the handler did not call
 * keep_current_layer. A code the lookup cannot find still gets the saving and restoring, but no
 * handler runs and no value is returned.
 */
#include "spine/commands.h"

#include "commands/area_commands.h"
#include "commands/cross_sections.h"
#include "managers/config_command.h"
#include "managers/layer_manager.h"

#include "spine/dialog_library.h"
#include "model/dimension_check.h"
#include "model/layers.h"
#include "export/export_driver.h"
#include "commands/length_commands.h"
#include "commands/network_commands.h"
#include "lists/lists.h"
#include "lists/notebook.h"
#include "managers/objmgr_backend.h"
#include "managers/object_show.h"
#include "commands/openings.h"
#include "commands/roof_commands.h"
#include "spine/services.h"
#include "commands/wall_commands.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"

#include <array>
#include <cwchar>

namespace kanplug {

// The handler of C:TIV_MYTEST: the dispatcher's saving and restoring run around it, and it changes
// nothing itself.
int do_nothing(const command_row&) { return 0; }

namespace {

// Registration order.
const std::vector<command_row> kTable = {
    {103, L"C:TIV_DIM_ARRAY_P", &rectangle_area_command, 2, 0},
    {104, L"C:TIV_DIM_ARRAY_M", &rectangle_area_command, 3, 0},
    {133, L"C:TIV_DIM_ARRAY_P3", &rectangle_area_command, 4, 0},
    {134, L"C:TIV_DIM_ARRAY_M3", &rectangle_area_command, 5, 0},
    {207, L"C:TIV_DIM_ARC_ARRAY_P", &arc_segment_area_command, 2, 0},
    {208, L"C:TIV_DIM_ARC_ARRAY_M", &arc_segment_area_command, 3, 0},
    {210, L"C:TIV_DIM_ARC_ARRAY_P3", &arc_segment_area_command, 4, 0},
    {211, L"C:TIV_DIM_ARC_ARRAY_M3", &arc_segment_area_command, 5, 0},
    {234, L"C:TIV_DIM_CIRCLE_AREA_P", &circle_area_command, 2, 0},
    {235, L"C:TIV_DIM_CIRCLE_AREA_M", &circle_area_command, 3, 0},
    {236, L"C:TIV_DIM_CIRCLE_AREA_P3", &circle_area_command, 4, 0},
    {237, L"C:TIV_DIM_CIRCLE_AREA_M3", &circle_area_command, 5, 0},
    {238, L"C:TIV_DIM_CIRCLE_AREA_P3S", &circle_area_command, 4, 1},
    {239, L"C:TIV_DIM_CIRCLE_AREA_M3S", &circle_area_command, 5, 1},
    {105, L"C:TIV_DIM_LINE_P", &line_chain_command, 0, 0},
    {106, L"C:TIV_DIM_LINE_M", &line_chain_command, 1, 0},
    {218, L"C:TIV_DIM_LINE_P3", &line_chain_command, 4, 0},
    {219, L"C:TIV_DIM_LINE_M3", &line_chain_command, 5, 0},
    {205, L"C:TIV_DIM_ARC_P", &arc_length_command, 0, 0},
    {206, L"C:TIV_DIM_ARC_M", &arc_length_command, 1, 0},
    {212, L"C:TIV_DIM_ARC_P3", &arc_length_command, 4, 0},
    {213, L"C:TIV_DIM_ARC_M3", &arc_length_command, 5, 0},
    {228, L"C:TIV_DIM_CIRCLE_P", &circle_length_command, 0, 0},
    {229, L"C:TIV_DIM_CIRCLE_M", &circle_length_command, 1, 0},
    {230, L"C:TIV_DIM_CIRCLE_P3", &circle_length_command, 4, 0},
    {231, L"C:TIV_DIM_CIRCLE_M3", &circle_length_command, 5, 0},
    {232, L"C:TIV_DIM_CIRCLE_P3S", &circle_length_command, 4, 1},
    {233, L"C:TIV_DIM_CIRCLE_M3S", &circle_length_command, 5, 1},
    {107, L"C:TIV_DIM_TRANG_P", &triangle_area_command, 2, 0},
    {108, L"C:TIV_DIM_TRANG_M", &triangle_area_command, 3, 0},
    {135, L"C:TIV_DIM_TRANG_P3", &triangle_area_command, 4, 0},
    {136, L"C:TIV_DIM_TRANG_M3", &triangle_area_command, 5, 0},
    {110, L"C:TIV_DIM_AREA_P", &polygon_area_command, 2, 0},
    {111, L"C:TIV_DIM_AREA_M", &polygon_area_command, 3, 0},
    {137, L"C:TIV_DIM_AREA_P3", &polygon_area_command, 4, 0},
    {138, L"C:TIV_DIM_AREA_M3", &polygon_area_command, 5, 0},
    {214, L"C:TIV_DIM_POLYLINE_P", &polyline_length_command, 0, 0},
    {215, L"C:TIV_DIM_POLYLINE_M", &polyline_length_command, 1, 0},
    {216, L"C:TIV_DIM_POLYLINE_P3", &polyline_length_command, 4, 0},
    {217, L"C:TIV_DIM_POLYLINE_M3", &polyline_length_command, 5, 0},
    {220, L"C:TIV_DIM_SELECTED_POLYLINE_P", &polyline_area_command, 2, 0},
    {221, L"C:TIV_DIM_SELECTED_POLYLINE_M", &polyline_area_command, 3, 0},
    {222, L"C:TIV_DIM_SELECTED_POLYLINE_P3", &polyline_area_command, 4, 0},
    {223, L"C:TIV_DIM_SELECTED_POLYLINE_M3", &polyline_area_command, 5, 0},
    {224, L"C:TIV_DIM_SELECTED_P", &selected_chain_command, 0, 0},
    {225, L"C:TIV_DIM_SELECTED_M", &selected_chain_command, 1, 0},
    {226, L"C:TIV_DIM_SELECTED_P3", &selected_chain_command, 4, 0},
    {227, L"C:TIV_DIM_SELECTED_M3", &selected_chain_command, 5, 0},
    {242, L"C:TIV_DIM_SELECTED_AREA_P", &selected_chain_area_command, 2, 0},
    {243, L"C:TIV_DIM_SELECTED_AREA_M", &selected_chain_area_command, 3, 0},
    {244, L"C:TIV_DIM_SELECTED_AREA_P3", &selected_chain_area_command, 4, 0},
    {245, L"C:TIV_DIM_SELECTED_AREA_M3", &selected_chain_area_command, 5, 0},
    {125, L"C:TIV_DIM_ARRAY_P_R", &roof_rectangle_command, 2, 0},
    {126, L"C:TIV_DIM_ARRAY_M_R", &roof_rectangle_command, 3, 0},
    {127, L"C:TIV_DIM_TRANG_P_R", &roof_triangle_command, 2, 0},
    {128, L"C:TIV_DIM_TRANG_M_R", &roof_triangle_command, 3, 0},
    {129, L"C:TIV_DIM_AREA_P_R", &roof_polygon_command, 2, 0},
    {130, L"C:TIV_DIM_AREA_M_R", &roof_polygon_command, 3, 0},
    {119, L"C:TIV_DIM_WALL_P", &wall_command, 2, 0},
    {120, L"C:TIV_DIM_WALL_M", &wall_command, 3, 0},
    {122, L"C:TIV_DIM_WALL2_P", &wall_two_heights_command, 2, 0},
    {123, L"C:TIV_DIM_WALL2_M", &wall_two_heights_command, 3, 0},
    {149, L"C:TIV_DIM_LINE_PP", &typed_length_command, 0, 0},
    {152, L"C:tiv_dim_length", &selected_lengths_command, 2, 0},
    {153, L"C:tiv_dim_length_m", &selected_lengths_command, 3, 0},
    {139, L"C:TIV_DIM_POPRZP", &cross_section_area_command, 2, 0},
    {140, L"C:TIV_DIM_POPRZM", &cross_section_area_command, 3, 0},
    {147, L"C:TIV_DIM_BIEG", &flights_polygon_command, 0, 0},
    {148, L"C:TIV_DIM_SPOCZ", &landings_polygon_command, 0, 0},
    {240, L"C:TIV_DIM_BIEG_RECT", &flights_rectangle_command, 0, 0},
    {241, L"C:TIV_DIM_SPOCZ_RECT", &landings_rectangle_command, 0, 0},
    {113, L"C:TIV_DIM_POINT", &count_command, 0, 0},
    {155, L"C:tiv_dim_linear", &dim_linear_command, 0, 0},
    {246, L"C:TIV_DIM_DOOR", &door_command, 0, 0},
    {247, L"C:TIV_DIM_WINDOW", &window_command, 0, 0},
    {142, L"C:TIV_DIM_POPRZLCZ", &cross_section_volume_command, 0, 0},
    {100, L"C:TIV_HELP", &help_command, 0, 0},
    {144, L"C:TIV_HELPS", &help_command, 0, 0},
    {112, L"C:TIV_CONFIG", &config_command_handler, 0, 0},
    {121, L"C:TIV_LEN_TEST", &len_test_command, 1, 0},
    {124, L"C:TIV_LYRS", &layers_command_handler, 0, 0},
    {131, L"C:TIV_ROOF_MUL", &roof_coefficients_command, 0, 0},
    {132, L"C:TIV_OBJ_SHOW", &object_show_command_row, 0, 0},
    {141, L"C:TIV_NTK", &notebook_command_row, 0, 0},
    {145, L"C:TIV_INFO", &about_command, 0, 0},
    {150, L"C:TIV_EXP_ADV", &export_command_row, 0, 0},
    {151, L"C:TIV_CPY", &copy_command, 0, 0},
    {154, L"C:tiv_move", &offset_command, 0, 0},
    {156, L"C:tiv_lists", &lists_command, 0, 0},
    {209, L"C:TIV_MYTEST", &do_nothing, 0, 0},
    {248, L"C:TIV_objmgr2", [](const command_row&) { return object_manager_command(); }, 0, 0},
};

using code_index = std::array<const command_row*, kLastCommandCode - kFirstCommandCode + 1>;

// Built once, on the first call, by a function-local static. The index has one slot per code, 149
// in all. Each row sits at its code minus 100: for example, 145 goes to slot 45, the about row. If
// two rows had the same code, the later row would win.
const code_index& rows_by_code()
{
    static const code_index index = [] {
        // Value-initialised, so every code without a row reads as null.
        code_index idx{};
        for (const auto& row : kTable)
            idx[static_cast<std::size_t>(row.code - kFirstCommandCode)] = &row;
        return idx;
    }();
    return index;
}

// State of one dispatch.
struct saved_state {
    // Each -1 stays only when the variable could not be read. The matching _kept flag alone
    // decides whether the value is written back.
    short attmode = -1;
    bool attmode_kept = false;
    short measurement = -1;
    bool measurement_kept = false;
    short cmdecho = -1;
    bool cmdecho_kept = false;
    // The current layer found before the handler, at most 255 characters; empty if CLAYER could
    // not be read as a string.
    std::wstring layer;
};

// Reads a 16-bit variable and sets it to `value`; false when it is not one.
bool force_short(const ACHAR* name, short value, short& old)
{
    // When the read fails, or the variable is not a 16-bit integer, old is left untouched and the
    // variable is not changed. A string result is host-allocated, so it is freed before returning
    // false. The result of acedSetVar is not checked, so true means only that the old value was
    // read.
    resbuf v{};
    if (acedGetVar(name, &v) != RTNORM)
        return false;
    if (v.restype != RTSHORT) {
        if (v.restype == RTSTR)
            acad_free(v.resval.rstring);
        return false;
    }
    old = v.resval.rint;
    resbuf one{};
    one.restype = RTSHORT;
    one.resval.rint = value;
    acedSetVar(name, &one);
    return true;
}
bool force_short_to_one(const ACHAR* name, short& old) { return force_short(name, 1, old); }

// Writes without reading first; used only to put back a value that force_short read.
void set_short(const ACHAR* name, short value)
{
    resbuf v{};
    v.restype = RTSHORT;
    v.resval.rint = value;
    acedSetVar(name, &v);
}

void save_current_layer(saved_state& s)
{
    resbuf v{};
    // Cleared first, so a failed read leaves an empty name instead of one left over from another
    // dispatch.
    s.layer.clear();
    if (acedGetVar(L"CLAYER", &v) == RTNORM && v.restype == RTSTR) {
        if (v.resval.rstring)
            s.layer = v.resval.rstring;
        // The host's string is copied before it is freed.
        acad_free(v.resval.rstring);
        if (s.layer.size() > 255)
            s.layer.resize(255);
    }
}

void restore_current_layer(const saved_state& s)
{
    resbuf v{};
    v.restype = RTSTR;
    // The pointer into s.layer is valid only while s lives; the const_cast exists only because the
    // resbuf field is not const.
    v.resval.rstring = const_cast<ACHAR*>(s.layer.c_str());
    acedSetVar(L"CLAYER", &v);
}

bool& layer_kept()
{
    // One flag shared by every dispatch; dispatch_command resets it before each handler runs.
    static bool kept = false;
    return kept;
}

} // namespace

void keep_current_layer() { layer_kept() = true; }

const std::vector<command_row>& command_table() { return kTable; }

const command_row* command_of_code(int code)
{
    // Out-of-range codes return null before indexing. For example, 99 and 249 give null, 101 has
    // no row and also gives null, and 209 gives the do_nothing row.
    if (code < kFirstCommandCode || code > kLastCommandCode)
        return nullptr;
    return rows_by_code()[static_cast<std::size_t>(code - kFirstCommandCode)];
}

// Each row is registered in table order with its own code; the results of acedDefun are ignored,
// and 0 is always returned.
int register_commands()
{
    for (const auto& row : kTable)
        acedDefun(row.name, row.code);
    return 0;
}

int dispatch_command() { return dispatch_command(&command_of_code); }

int dispatch_command(command_lookup lookup)
{
    // A negative code means no function of this module was invoked: nothing is saved or changed.
    int code = acedGetFunCode();
    if (code < 0)
        return 0;
    saved_state s;
    // CMDECHO is set to 0 after these, and the layer is saved after all three.
    s.attmode_kept = force_short_to_one(L"attmode", s.attmode);
    s.measurement_kept = force_short_to_one(L"measurement", s.measurement);
    // the host commands a command runs answer from it: their prompts are noise
    s.cmdecho_kept = force_short(L"CMDECHO", 0, s.cmdecho);
    save_current_layer(s);
    layer_kept() = false;
    // acedRetVoid follows only a handler that ran; the handler's own return value is dropped.
    if (const command_row* row = lookup(code)) {
        row->handler(*row);
        acedRetVoid();
    }
    // Runs after every dispatch, whether or not a handler ran, and before the layer is restored.
    forget_unmade_measurement_layers();
    if (!layer_kept())
        restore_current_layer(s);
    // Only the variables that force_short actually changed are written back.
    if (s.attmode_kept)
        set_short(L"attmode", s.attmode);
    if (s.measurement_kept)
        set_short(L"measurement", s.measurement);
    if (s.cmdecho_kept)
        set_short(L"CMDECHO", s.cmdecho);
    return 0;
}

} // namespace kanplug
