// The fixed tables: measurement modes and the command table with its
// registration order and dispatch index.
#include "spine/commands.h"
#include "spine/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace kanplug;

// Checks every mode from 0 to 5 against its expected row. The modes pair up: each even mode and
// the odd mode after it share a list name and have opposite signs, and each holds the other's
// colour as its partner colour. For example, mode 0 has colour 80 and partner 30, and mode 1 has
// colour 30 and partner 80.
TEST(ModeTables, PrefixSignListNameAndColoursOfEveryMode)
{
    // The expected colours and list names are the values after a reset, so any settings left by an
    // earlier test must be cleared first.
    reset_settings();
    struct Row {
        int mode;
        const wchar_t* prefix;
        int sign;
        const wchar_t* list;
        int colour, partner;
    };
    const Row rows[] = {
        {0, L"pmrlyrpl.", 1, L"vivovuvev_liniowy", 80, 30},
        {1, L"pmrlyrml.", -1, L"vivovuvev_liniowy", 30, 80},
        {2, L"pmrlyrp.", 1, L"vivovuvev", 70, 20},
        {3, L"pmrlyrm.", -1, L"vivovuvev", 20, 70},
        {4, L"pmrlyrp3.", 1, L"vivovuvev_kubaturowy", 90, 40},
        {5, L"pmrlyrm3.", -1, L"vivovuvev_kubaturowy", 40, 90},
    };
    for (const Row& r : rows) {
        // Labels each failure with the mode it came from, so one failing row does not hide which
        // mode broke.
        SCOPED_TRACE(r.mode);
        EXPECT_STREQ(measurement_layer_prefixes[r.mode], r.prefix);
        EXPECT_EQ(sign_of_mode(r.mode), r.sign);
        EXPECT_EQ(default_list_name_of_mode(r.mode), r.list);
        EXPECT_EQ(colour_of_mode(r.mode), r.colour);
        EXPECT_EQ(partner_colour_of_mode(r.mode), r.partner);
    }
}

TEST(ModeTables, CurrentSettingsAreSeenAndBadModesReadNothing)
{
    reset_settings();
    // Mode 5's colour and mode 4's partner colour both change from their reset value of 40 to 12.
    // This shows both functions read the live settings rather than values copied at reset.
    settings().colour_volume_minus = 12;
    // The setting is a narrow string, but the list name comes back wide, so
    // default_list_name_of_mode widens it on each call.
    std::strcpy(settings().area_list_name, "dachy");
    EXPECT_EQ(colour_of_mode(5), 12);
    EXPECT_EQ(partner_colour_of_mode(4), 12);
    EXPECT_EQ(default_list_name_of_mode(3), L"dachy");
    // Covers a negative mode, the first mode past 5, and a mode far out of range. All of them must
    // read 0 and an empty name.
    for (int bad : {-1, 6, 1000}) {
        EXPECT_EQ(colour_of_mode(bad), 0);
        EXPECT_EQ(partner_colour_of_mode(bad), 0);
        EXPECT_EQ(default_list_name_of_mode(bad), L"");
    }
    // Restores the defaults so later tests do not see the changed colour or list name.
    reset_settings();
}

// The published table of commands: code, name, constant arguments.
struct Published {
    int code;
    const wchar_t* name;
    int arg1, arg2;
};
const Published kPublished[] = {
    {100, L"C:TIV_HELP", 0, 0}, {103, L"C:TIV_DIM_ARRAY_P", 2, 0}, {104, L"C:TIV_DIM_ARRAY_M", 3, 0},
    {105, L"C:TIV_DIM_LINE_P", 0, 0}, {106, L"C:TIV_DIM_LINE_M", 1, 0}, {107, L"C:TIV_DIM_TRANG_P", 2, 0},
    {108, L"C:TIV_DIM_TRANG_M", 3, 0}, {110, L"C:TIV_DIM_AREA_P", 2, 0}, {111, L"C:TIV_DIM_AREA_M", 3, 0},
    {112, L"C:TIV_CONFIG", 0, 0}, {113, L"C:TIV_DIM_POINT", 0, 0}, {119, L"C:TIV_DIM_WALL_P", 2, 0},
    {120, L"C:TIV_DIM_WALL_M", 3, 0}, {121, L"C:TIV_LEN_TEST", 1, 0}, {122, L"C:TIV_DIM_WALL2_P", 2, 0},
    {123, L"C:TIV_DIM_WALL2_M", 3, 0}, {124, L"C:TIV_LYRS", 0, 0}, {125, L"C:TIV_DIM_ARRAY_P_R", 2, 0},
    {126, L"C:TIV_DIM_ARRAY_M_R", 3, 0}, {127, L"C:TIV_DIM_TRANG_P_R", 2, 0},
    {128, L"C:TIV_DIM_TRANG_M_R", 3, 0}, {129, L"C:TIV_DIM_AREA_P_R", 2, 0},
    {130, L"C:TIV_DIM_AREA_M_R", 3, 0}, {131, L"C:TIV_ROOF_MUL", 0, 0}, {132, L"C:TIV_OBJ_SHOW", 0, 0},
    {133, L"C:TIV_DIM_ARRAY_P3", 4, 0}, {134, L"C:TIV_DIM_ARRAY_M3", 5, 0},
    {135, L"C:TIV_DIM_TRANG_P3", 4, 0}, {136, L"C:TIV_DIM_TRANG_M3", 5, 0},
    {137, L"C:TIV_DIM_AREA_P3", 4, 0}, {138, L"C:TIV_DIM_AREA_M3", 5, 0}, {139, L"C:TIV_DIM_POPRZP", 2, 0},
    {140, L"C:TIV_DIM_POPRZM", 3, 0}, {141, L"C:TIV_NTK", 0, 0}, {142, L"C:TIV_DIM_POPRZLCZ", 0, 0},
    {144, L"C:TIV_HELPS", 0, 0}, {145, L"C:TIV_INFO", 0, 0}, {147, L"C:TIV_DIM_BIEG", 0, 0},
    {148, L"C:TIV_DIM_SPOCZ", 0, 0}, {149, L"C:TIV_DIM_LINE_PP", 0, 0}, {150, L"C:TIV_EXP_ADV", 0, 0},
    {151, L"C:TIV_CPY", 0, 0}, {152, L"C:tiv_dim_length", 2, 0}, {153, L"C:tiv_dim_length_m", 3, 0},
    {154, L"C:tiv_move", 0, 0}, {155, L"C:tiv_dim_linear", 0, 0}, {156, L"C:tiv_lists", 0, 0},
    {205, L"C:TIV_DIM_ARC_P", 0, 0}, {206, L"C:TIV_DIM_ARC_M", 1, 0}, {207, L"C:TIV_DIM_ARC_ARRAY_P", 2, 0},
    {208, L"C:TIV_DIM_ARC_ARRAY_M", 3, 0}, {209, L"C:TIV_MYTEST", 0, 0},
    {210, L"C:TIV_DIM_ARC_ARRAY_P3", 4, 0}, {211, L"C:TIV_DIM_ARC_ARRAY_M3", 5, 0},
    {212, L"C:TIV_DIM_ARC_P3", 4, 0}, {213, L"C:TIV_DIM_ARC_M3", 5, 0}, {214, L"C:TIV_DIM_POLYLINE_P", 0, 0},
    {215, L"C:TIV_DIM_POLYLINE_M", 1, 0}, {216, L"C:TIV_DIM_POLYLINE_P3", 4, 0},
    {217, L"C:TIV_DIM_POLYLINE_M3", 5, 0}, {218, L"C:TIV_DIM_LINE_P3", 4, 0},
    {219, L"C:TIV_DIM_LINE_M3", 5, 0}, {220, L"C:TIV_DIM_SELECTED_POLYLINE_P", 2, 0},
    {221, L"C:TIV_DIM_SELECTED_POLYLINE_M", 3, 0}, {222, L"C:TIV_DIM_SELECTED_POLYLINE_P3", 4, 0},
    {223, L"C:TIV_DIM_SELECTED_POLYLINE_M3", 5, 0}, {224, L"C:TIV_DIM_SELECTED_P", 0, 0},
    {225, L"C:TIV_DIM_SELECTED_M", 1, 0}, {226, L"C:TIV_DIM_SELECTED_P3", 4, 0},
    {227, L"C:TIV_DIM_SELECTED_M3", 5, 0}, {228, L"C:TIV_DIM_CIRCLE_P", 0, 0},
    {229, L"C:TIV_DIM_CIRCLE_M", 1, 0}, {230, L"C:TIV_DIM_CIRCLE_P3", 4, 0},
    {231, L"C:TIV_DIM_CIRCLE_M3", 5, 0}, {232, L"C:TIV_DIM_CIRCLE_P3S", 4, 1},
    {233, L"C:TIV_DIM_CIRCLE_M3S", 5, 1}, {234, L"C:TIV_DIM_CIRCLE_AREA_P", 2, 0},
    {235, L"C:TIV_DIM_CIRCLE_AREA_M", 3, 0}, {236, L"C:TIV_DIM_CIRCLE_AREA_P3", 4, 0},
    {237, L"C:TIV_DIM_CIRCLE_AREA_M3", 5, 0}, {238, L"C:TIV_DIM_CIRCLE_AREA_P3S", 4, 1},
    {239, L"C:TIV_DIM_CIRCLE_AREA_M3S", 5, 1}, {240, L"C:TIV_DIM_BIEG_RECT", 0, 0},
    {241, L"C:TIV_DIM_SPOCZ_RECT", 0, 0}, {242, L"C:TIV_DIM_SELECTED_AREA_P", 2, 0},
    {243, L"C:TIV_DIM_SELECTED_AREA_M", 3, 0}, {244, L"C:TIV_DIM_SELECTED_AREA_P3", 4, 0},
    {245, L"C:TIV_DIM_SELECTED_AREA_M3", 5, 0}, {246, L"C:TIV_DIM_DOOR", 0, 0},
    {247, L"C:TIV_DIM_WINDOW", 0, 0}, {248, L"C:TIV_objmgr2", 0, 0},
};

TEST(CommandTable, HoldsExactlyThePublishedCommands)
{
    std::map<int, const Published*> published;
    for (const auto& p : kPublished)
        published[p.code] = &p;
    std::set<int> seen;
    for (const auto& row : command_table()) {
        SCOPED_TRACE(row.code);
        auto it = published.find(row.code);
        // Stops this test at the first unknown code, because the lookups below would otherwise
        // read through an end iterator.
        ASSERT_NE(it, published.end());
        // insert reports false when the code was already seen, which catches a duplicate row in
        // the table.
        EXPECT_TRUE(seen.insert(row.code).second) << "code twice";
        EXPECT_STREQ(row.name, it->second->name);
        EXPECT_EQ(row.arg1, it->second->arg1);
        EXPECT_EQ(row.arg2, it->second->arg2);
        EXPECT_NE(row.handler, nullptr);
        // The lookup must return the address of this very row, not an equal copy.
        EXPECT_EQ(command_of_code(row.code), &row);
    }
    // Each row is published and seen only once, so equal sizes mean no published command is
    // missing.
    EXPECT_EQ(seen.size(), published.size());
}

// The table's iteration order is held to one exact sequence of codes.
TEST(CommandTable, RegistrationOrder)
{
    std::vector<int> order;
    // Both ends are included: range(234, 239) appends the six codes 234 through 239.
    auto range = [&](int a, int b) {
        for (int c = a; c <= b; ++c)
            order.push_back(c);
    };
    for (int c : {103, 104, 133, 134, 207, 208, 210, 211})
        order.push_back(c);
    range(234, 239);
    for (int c : {105, 106, 218, 219, 205, 206, 212, 213})
        order.push_back(c);
    range(228, 233);
    for (int c : {107, 108, 135, 136, 110, 111, 137, 138})
        order.push_back(c);
    range(214, 217);
    range(220, 223);
    range(224, 227);
    range(242, 245);
    range(125, 130);
    for (int c : {119, 120, 122, 123, 149, 152, 153, 139, 140, 147, 148, 240, 241, 113, 155, 246, 247,
                  142, 100, 144, 112, 121, 124, 131, 132, 141, 145, 150, 151, 154, 156, 209, 248})
        order.push_back(c);
    std::vector<int> actual;
    for (const auto& row : command_table())
        actual.push_back(row.code);
    // Vector equality checks the count and the position of every code together.
    EXPECT_EQ(actual, order);
}

TEST(CommandTable, GapsAndCodesOutsideHaveNoHandler)
{
    // These are codes below 100, codes in the gaps of the published list, codes between 156 and
    // 205, and codes past 248. None may resolve to a row.
    for (int code : {-1, 0, 99, 101, 102, 109, 143, 146, 157, 160, 204, 249, 1000})
        EXPECT_EQ(command_of_code(code), nullptr) << code;
    // Codes 100 and 144 have different names but must share one handler.
    EXPECT_EQ(command_of_code(100)->handler, command_of_code(144)->handler);
    // Code 209 is bound to do_nothing, compared by address.
    EXPECT_EQ(command_of_code(209)->handler, &do_nothing);
}
