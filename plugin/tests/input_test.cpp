// Interactive input answered by script lines, as the host reads them from a
// script: what each operation hands back on its main path and when the user
// gives up, and which temporary marks stand in the drawing while the user
// answers (looked at before every answer) and after the input.
#include "model/input.h"
#include "model/layers.h"
#include "spine/units_record.h"
#include "model/vertex_list.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using namespace kanplug;

namespace {

// Only the groups a test looks at are kept; colour stays -1 when the entity has no group 62.
struct line_mark {
    std::wstring layer;
    int colour = -1;
    double start[3] = {0, 0, 0};
    double end[3] = {0, 0, 0};
};

// The LINEs that stand in the drawing now (erased ones are passed over).
std::vector<line_mark> visible_lines()
{
    std::vector<line_mark> out;
    // acdbEntNext from the nil name gives the first entity, and each name found becomes the
    // starting point for the next step, so the loop visits every entity once.
    ads_name at = {0, 0}, next;
    while (acdbEntNext(at, next) == RTNORM) {
        ads_name_set(next, at);
        resbuf* data = acdbEntGet(at);
        std::wstring type;
        line_mark m;
        for (resbuf* rb = data; rb; rb = rb->rbnext) {
            if (rb->restype == 0 && rb->resval.rstring)
                type = rb->resval.rstring;
            else if (rb->restype == 8 && rb->resval.rstring)
                m.layer = rb->resval.rstring;
            else if (rb->restype == 62)
                m.colour = rb->resval.rint;
            else if (rb->restype == 10)
                std::copy(rb->resval.rpoint, rb->resval.rpoint + 3, m.start);
            else if (rb->restype == 11)
                std::copy(rb->resval.rpoint, rb->resval.rpoint + 3, m.end);
        }
        // Released before the type check, so non-LINE entities free their data as well.
        acutRelRb(data);
        if (type == L"LINE")
            out.push_back(m);
    }
    return out;
}

// The script's lines, one answer each; before handing out a line it notes
// how many LINEs stand in the drawing, so a test sees the marks the input
// has drawn so far.
class watching_lines : public kanhost::LineStream {
public:
    // seen is not owned here; it points at the fixture's member, which outlives the stream.
    watching_lines(std::vector<std::wstring> lines, std::vector<std::size_t>* seen)
        : lines_(std::move(lines)), seen_(seen)
    {
    }
    bool next(std::wstring& text, int& line_no) override
    {
        if (at_ >= lines_.size())
            return false;
        // Counted before the line is handed out, so seen[i] is the number of LINEs standing while
        // answer i is being asked for; "0,0\n10,0\n10,5\n\n" gives 0, 4 (start marker), 5 and 6
        // (one segment per point).
        seen_->push_back(visible_lines().size());
        text = lines_[at_++];
        // Line numbers start at 1: at_ has already moved past the line just given.
        line_no = static_cast<int>(at_);
        return true;
    }
    std::string name() const override { return "test"; }

private:
    std::vector<std::wstring> lines_;
    std::size_t at_ = 0;
    std::vector<std::size_t>* seen_;
};

// The script's lines, one answer each; the LINEs that stand in the drawing
// when the answer of index `look_at` is asked for are kept in `marks`.
struct peeking_lines : kanhost::LineStream {
    // look_at is zero-based: 1 means the second answer.
    peeking_lines(std::vector<std::wstring> script, std::size_t look_at) : lines(std::move(script)), look(look_at) {}
    bool next(std::wstring& t, int& n) override
    {
        if (at >= lines.size())
            return false;
        // Taken once, when that answer is requested and before it is returned, so marks shows the
        // drawing as the user sees it at that prompt.
        if (at == look)
            marks = visible_lines();
        t = lines[at];
        n = static_cast<int>(++at);
        return true;
    }
    std::string name() const override { return "peek"; }

    std::vector<std::wstring> lines;
    std::size_t look;
    std::size_t at = 0;
    std::vector<line_mark> marks;
};

// A peeking_lines made the host's input; it stays readable through the
// pointer while the host owns it.
peeking_lines* peek_input(std::vector<std::wstring> lines, std::size_t look_at)
{
    auto stream = std::make_unique<peeking_lines>(std::move(lines), look_at);
    // The raw pointer is taken before ownership moves to the host, since the unique_ptr is empty
    // after the move.
    peeking_lines* p = stream.get();
    kanhost::input().set_stream(std::move(stream));
    return p;
}

// Splits on '\n' only. A final newline adds no empty line, but "\n\n" at the end does add one,
// which is an Enter: "0,0\n\n" gives {"0,0", ""}, "\n" gives {""}, and "" gives none.
std::vector<std::wstring> split_lines(const std::wstring& script)
{
    std::vector<std::wstring> out;
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find(L'\n', start);
        if (end == std::wstring::npos) {
            if (start < script.size())
                out.push_back(script.substr(start));
            break;
        }
        out.push_back(script.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from a fresh host and document, with text height 2.0 and a current
        // layer, because the marks' sizes and layer come from these.
        kanhost::reset_host();
        kanhost::new_document();
        set_current_text_style(L"STANDARD");
        // With no remembered measurement layer the marks go on the current layer set just below.
        current_measurement_layer().clear();
        set_real(L"TEXTSIZE", 2.0);
        layer(L"pmrlyrpl.pomiar");
    }
    void TearDown() override
    {
        // The plug-in's remembered layer and text style are cleared, as in SetUp, so neither
        // carries into the next test.
        current_measurement_layer().clear();
        set_current_text_style(L"");
        kanhost::reset_host();
    }

    // The answers of the script, one per line ("" is Enter).
    void answers(const std::wstring& script)
    {
        // Cleared for each script, so a looped case compares only its own counts.
        seen.clear();
        kanhost::input().set_stream(std::make_unique<watching_lines>(split_lines(script), &seen));
    }
    // Every answer was used and none failed.
    void expect_all_answers_used()
    {
        EXPECT_FALSE(kanhost::input().failed()) << text(kanhost::input().failure());
        kanhost::InputAnswer rest;
        // An answer left unread means the operation asked for fewer inputs than the script
        // expected.
        EXPECT_FALSE(kanhost::input().next(rest)) << "an answer was left over";
    }
    // Narrows each wide character on its own, which is faithful only for ASCII; used only in
    // failure messages.
    static std::string text(const std::wstring& w) { return std::string(w.begin(), w.end()); }

    static void set_real(const wchar_t* name, double v)
    {
        resbuf value{};
        value.restype = RTREAL;
        value.resval.rreal = v;
        ASSERT_EQ(acedSetVar(name, &value), RTNORM);
    }
    // Makes the layer and sets it current, as the command's layer set-up does.
    static void layer(const wchar_t* name)
    {
        // A layer table record: group 2 the name, 70 flags 0, 62 colour 7; it is then made current
        // through CLAYER.
        kanhost::Tags tags{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, name),
                           kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 7)};
        kanhost::working_database()->addTableRecord(L"LAYER", tags);
        resbuf value{};
        value.restype = RTSTR;
        value.resval.rstring = const_cast<wchar_t*>(name);
        ASSERT_EQ(acedSetVar(L"CLAYER", &value), RTNORM);
    }
    static void keep_z(bool on)
    {
        units_record r;
        read_units_record(r);
        // The whole flag word is replaced with 8 or 0, so any other bits of the record are
        // dropped; 8 is the value the kept-z test switches on and off.
        r.format_flags = on ? 8 : 0;
        ASSERT_EQ(write_units_record(r), 0);
    }
    static void entity(resbuf* data)
    {
        // When data is null the assertion returns before acutRelRb; otherwise the chain is always
        // released, whether or not acdbEntMake succeeded.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(acdbEntMake(data), RTNORM);
        acutRelRb(data);
    }

    std::vector<std::size_t> seen;
};

struct xyz {
    double x, y, z;
};

void expect_points(const ads_point* got, int count, const std::vector<xyz>& want)
{
    // A fatal assertion here only leaves this helper; the calling test keeps running.
    ASSERT_EQ(count, static_cast<int>(want.size()));
    for (int i = 0; i < count; ++i) {
        EXPECT_DOUBLE_EQ(got[i][0], want[i].x) << "point " << i;
        EXPECT_DOUBLE_EQ(got[i][1], want[i].y) << "point " << i;
        EXPECT_DOUBLE_EQ(got[i][2], want[i].z) << "point " << i;
    }
}

} // namespace

// ---- The point chain --------------------------------------------------------

TEST_F(Input, PointChainEndsWithoutTemporaryMarksHoweverItEnds)
{
    struct Case {
        const char* what;
        const wchar_t* script;
        int capacity;
        bool result;
        std::vector<xyz> points;
        // LINEs standing before each answer: 4 are the start marker.
        std::vector<std::size_t> marks;
    };
    // The capacity-3 case asks for only three answers: once the array is full the chain ends
    // without an Enter, so seen has three entries.
    const Case cases[] = {
        {"Enter after three points", L"0,0\n10,0\n10,5\n\n", 2000, true,
         {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}, {0, 4, 5, 6}},
        {"Enter right after the first point", L"1,2\n\n", 2000, true, {{1, 2, 0}}, {0, 4}},
        {"Escape after two points", L"0,0\n5,0\n<esc>\n", 2000, false, {}, {0, 4, 5}},
        {"Escape at the first point", L"<esc>\n", 2000, false, {}, {0}},
        {"Enter at the first point", L"\n", 2000, false, {}, {0}},
        {"Cofnij takes back the third point and its line; the band restarts at the second",
         L"0,0\n10,0\n10,5\nCofnij\n@0,3\n\n", 2000, true, {{0, 0, 0}, {10, 0, 0}, {10, 3, 0}},
         {0, 4, 5, 6, 5, 6}},
        {"Cofnij by its abbreviation, twice, back to the first point",
         L"0,0\n10,0\n10,5\nc\nc\n@2,2\n\n", 2000, true, {{0, 0, 0}, {2, 2, 0}},
         {0, 4, 5, 6, 5, 4, 5}},
        {"Cofnij with the first point alone is ignored", L"0,0\ncofnij\n4,0\n\n", 2000, true,
         {{0, 0, 0}, {4, 0, 0}}, {0, 4, 4, 5}},
        {"Cofnij then Escape", L"0,0\n10,0\nc\n<esc>\n", 2000, false, {}, {0, 4, 5, 4}},
        {"The previous point again is ignored", L"0,0\n3,0\n3,0\n\n", 2000, true,
         {{0, 0, 0}, {3, 0, 0}}, {0, 4, 5, 5}},
        {"A point that differs only in z is the same point without kept z",
         L"0,0\n3,0\n3,0,5\n\n", 2000, true, {{0, 0, 0}, {3, 0, 0}}, {0, 4, 5, 5}},
        {"A full array ends the chain as Enter does", L"0,0\n1,0\n2,0\n", 3, true,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 4, 5}},
        {"An array of one point takes the first point only", L"7,7\n", 1, true, {{7, 7, 0}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers(c.script);
        // The array size is the capacity passed in, so the full-array cases really end at the
        // caller's limit.
        std::vector<ads_point> points(static_cast<std::size_t>(c.capacity));
        int count = -1;
        ads_point centre = {-99, -99, -99};
        bool ok = pick_point_chain(points.data(), c.capacity, count, centre);
        EXPECT_EQ(ok, c.result);
        // Points are compared only when the chain succeeded; on failure count is not checked here.
        if (c.result)
            expect_points(points.data(), count, c.points);
        EXPECT_EQ(seen, c.marks);
        // Every way of ending, including Escape and Cofnij, has to leave no LINE behind.
        EXPECT_TRUE(visible_lines().empty());
        expect_all_answers_used();
    }
}

TEST_F(Input, PointChainDrawsItsMarksOnTheMeasurementLayerAndGivesTheCentre)
{
    ads_point points[2000];
    int count = 0;
    ads_point centre = {0, 0, 0};
    // Look at the marks when the last answer (Enter) is asked for.
    peeking_lines* p = peek_input({L"0,0", L"8,0", L"8,6", L""}, 3);
    ASSERT_TRUE(pick_point_chain(points, 2000, count, centre));
    EXPECT_EQ(count, 3);
    // The centre is the middle of the bounding box: x runs 0 to 8 and y runs 0 to 6, so (4, 3).
    EXPECT_DOUBLE_EQ(centre[0], 4);
    EXPECT_DOUBLE_EQ(centre[1], 3);
    // 4 LINEs of the start marker and one segment per point after the first.
    ASSERT_EQ(p->marks.size(), 6u);
    // The start marker: a red square of side half the text height (2.0)
    // round the first point; then the two segments, BYLAYER.
    const double side = 1.0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->marks[i].colour, 1);
        EXPECT_EQ(p->marks[i].layer, L"pmrlyrpl.pomiar");
        // Each corner of the marker lies at ±0.5 from the first point (0,0).
        EXPECT_DOUBLE_EQ(std::fabs(p->marks[i].start[0]), side / 2);
        EXPECT_DOUBLE_EQ(std::fabs(p->marks[i].start[1]), side / 2);
    }
    EXPECT_DOUBLE_EQ(p->marks[0].start[0], 0.5);
    EXPECT_DOUBLE_EQ(p->marks[0].start[1], 0.5);
    EXPECT_DOUBLE_EQ(p->marks[0].end[0], -0.5);
    for (int i = 4; i < 6; ++i) {
        // 256 is the DXF colour number for BYLAYER, unlike the marker's 1 (red).
        EXPECT_EQ(p->marks[i].colour, 256);
        EXPECT_EQ(p->marks[i].layer, L"pmrlyrpl.pomiar");
    }
    EXPECT_DOUBLE_EQ(p->marks[5].start[0], 8);
    EXPECT_DOUBLE_EQ(p->marks[5].end[1], 6);
    EXPECT_TRUE(visible_lines().empty());
}

TEST_F(Input, KeptZGoesThroughAndIsOtherwiseDropped)
{
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "z kept" : "z dropped");
        keep_z(kept);
        // With z kept, (3,0,5) is a new point because it differs from (3,0,2) in z; without it,
        // both become (3,0,0), the third counts as a repeat and is ignored.
        answers(L"0,0,1\n3,0,2\n3,0,5\n\n");
        ads_point points[2000];
        int count = 0;
        ads_point centre;
        ASSERT_TRUE(pick_point_chain(points, 2000, count, centre));
        if (kept)
            expect_points(points, count, {{0, 0, 1}, {3, 0, 2}, {3, 0, 5}});
        else
            expect_points(points, count, {{0, 0, 0}, {3, 0, 0}});
        // The centre takes the first point's z: 1 when z is kept, 0 when it is dropped.
        EXPECT_EQ(centre[2], kept ? 1 : 0);
        EXPECT_TRUE(visible_lines().empty());
    }
}

TEST_F(Input, MissingTextStyleAsksForOneAndFallsBackToStandard)
{
    // a unitless drawing: nothing says how it is to be measured
    resbuf unitless{};
    // INSUNITS 0 is the DXF value for unitless.
    unitless.restype = RTSHORT;
    unitless.resval.rint = 0;
    ASSERT_EQ(acedSetVar(L"INSUNITS", &unitless), RTNORM);
    set_current_text_style(L"nie_ma_takiego");
    // The message box, then the chain.
    answers(L"0,0\nok\n\n");
    ads_point points[2000];
    int count = 0;
    ads_point centre;
    EXPECT_TRUE(pick_point_chain(points, 2000, count, centre));
    EXPECT_EQ(count, 1);
    const auto& boxes = kanhost::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Wybierz styl");
    EXPECT_EQ(boxes[0].caption, L"Kantemor");
    EXPECT_TRUE(boxes[0].owned_by_main_window);
    // After the question the missing style is replaced by STANDARD.
    EXPECT_EQ(current_text_style(), L"STANDARD");
    EXPECT_TRUE(visible_lines().empty());
}

// A drawing whose header gives its unit (here metres) has nothing to
// set up first: no question, the standard style.
TEST_F(Input, ADrawingOfAKnownUnitAsksForNoTextStyle)
{
    resbuf metres{};
    metres.restype = RTSHORT;
    metres.resval.rint = 6;
    ASSERT_EQ(acedSetVar(L"INSUNITS", &metres), RTNORM);
    set_current_text_style(L"nie_ma_takiego");
    answers(L"0,0\n\n");
    ads_point points[2000];
    int count = 0;
    ads_point centre;
    EXPECT_TRUE(pick_point_chain(points, 2000, count, centre));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(kanhost::message_boxes().empty());
    EXPECT_EQ(current_text_style(), L"STANDARD");
}

// ---- Marked points ----------------------------------------------------------

TEST_F(Input, MarkedPointsTakeBackWithEscapeAndLeaveNoCross)
{
    struct Case {
        const char* what;
        const wchar_t* script;
        bool result;
        std::vector<xyz> points;
        std::vector<std::size_t> marks;  // two LINEs per cross
    };
    // Each point adds a two-LINE cross, and Escape removes the last point together with its cross:
    // 4 drops back to 2.
    const Case cases[] = {
        {"two points and Enter", L"0,0\n5,5\n\n", true, {{0, 0, 0}, {5, 5, 0}}, {0, 2, 4}},
        {"Escape after two takes back the second", L"0,0\n5,5\n<esc>\n7,7\n\n", true,
         {{0, 0, 0}, {7, 7, 0}}, {0, 2, 4, 2, 4}},
        {"Escape again takes back the one before, then ends", L"0,0\n5,5\n<esc>\n<esc>\n<esc>\n",
         false, {}, {0, 2, 4, 2, 0}},
        {"Enter at once", L"\n", false, {}, {0}},
        {"a point typed twice is two points", L"1,1\n1,1\n\n", true, {{1, 1, 0}, {1, 1, 0}},
         {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers(c.script);
        std::vector<ads_point> points(2000);
        int count = -1;
        bool ok = pick_marked_points(points.data(), 2000, count);
        EXPECT_EQ(ok, c.result);
        if (c.result) {
            expect_points(points.data(), count, c.points);
        } else {
            // On failure count is reset to 0, not left at the caller's -1.
            EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(seen, c.marks);
        EXPECT_TRUE(visible_lines().empty());
        expect_all_answers_used();
    }
}

TEST_F(Input, MarkedPointCrossIsAsLargeAsTheLargerTextHeight)
{
    // The style's own height 0 stands for TEXTSIZE; a style of its own
    // height larger than TEXTSIZE wins.
    kanhost::Tags style{kanhost::Tag::text(0, L"STYLE"), kanhost::Tag::text(2, L"duzy"),
                        kanhost::Tag::integer(70, 0), kanhost::Tag::real(40, 5.0),
                        kanhost::Tag::real(41, 1.0), kanhost::Tag::text(3, L"txt")};
    kanhost::working_database()->addTableRecord(L"STYLE", style);
    // STANDARD has height 0, so TEXTSIZE (2.0) is used; "duzy" is 5.0, larger, so the cross spans
    // 5.
    for (auto [style, size] : {std::pair<const wchar_t*, double>{L"STANDARD", 2.0}, {L"duzy", 5.0}}) {
        SCOPED_TRACE(size);
        set_current_text_style(style);
        peeking_lines* p = peek_input({L"10,10", L""}, 1);
        ads_point points[2000];
        int count = 0;
        ASSERT_TRUE(pick_marked_points(points, 2000, count));
        ASSERT_EQ(p->marks.size(), 2u);
        // marks[0] is the horizontal arm and marks[1] the vertical one, each spanning the full
        // size.
        EXPECT_DOUBLE_EQ(p->marks[0].end[0] - p->marks[0].start[0], size);
        EXPECT_DOUBLE_EQ(p->marks[1].end[1] - p->marks[1].start[1], size);
        EXPECT_EQ(p->marks[0].layer, L"pmrlyrpl.pomiar");
        EXPECT_EQ(p->marks[0].colour, 256);
    }
}

TEST_F(Input, MarkedPointsStopAtTheCallersArray)
{
    // Three points offered but the array holds two; the input stops without asking for the third.
    answers(L"1,0\n2,0\n3,0\n");
    ads_point points[2];
    int count = 0;
    EXPECT_TRUE(pick_marked_points(points, 2, count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(visible_lines().empty());
    kanhost::InputAnswer rest;
    EXPECT_TRUE(kanhost::input().next(rest)) << "the third point is not asked for";
}

// ---- Segments, rectangles, triangles ----------------------------------------

TEST_F(Input, SegmentRectangleAndTriangleGiveTheirPointsOrGiveUp)
{
    struct Case {
        const char* what;
        const wchar_t* script;
        int kind;  // 0 segment, 1 rectangle, 2 triangle
        bool result;
        std::vector<xyz> points;  // the outputs in the order of the call
        std::vector<std::size_t> marks;
    };
    const Case cases[] = {
        {"segment", L"1,1\n@4,0\n", 0, true, {{1, 1, 0}, {5, 1, 0}}, {0, 0}},
        {"segment given up at its end", L"1,1\n<esc>\n", 0, false, {}, {0, 0}},
        {"rectangle from upper right to lower left", L"10,8\n2,3\n", 1, true,
         {{10, 8, 0}, {10, 3, 0}, {2, 3, 0}, {2, 8, 0}, {6, 5.5, 0}}, {0, 0}},
        {"rectangle given up at its second corner", L"10,8\n<esc>\n", 1, false, {}, {0, 0}},
        {"rectangle given up at once", L"\n", 1, false, {}, {0}},
        {"triangle", L"0,0\n6,0\n0,6\n", 2, true, {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}, {2, 2, 0}},
         {0, 0, 1}},
        {"triangle on one line keeps the caller's centroid", L"0,0\n1,0\n2,0\n", 2, true,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {-9, -9, -9}}, {0, 0, 1}},
        {"triangle given up at its last point", L"0,0\n6,0\n<esc>\n", 2, false, {}, {0, 0, 1}},
        {"triangle given up at its second point", L"0,0\n\n", 2, false, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers(c.script);
        ads_point out[5];
        // The -9 fill makes any output the call does not write visible.
        for (auto& p : out)
            p[0] = p[1] = p[2] = -9;
        bool ok = false;
        int n = 0;
        switch (c.kind) {
        // The comma operator records how many outputs this kind fills.
        case 0: ok = pick_segment(out[0], out[1]), n = 2; break;
        case 1: ok = pick_rectangle(out[0], out[1], out[2], out[3], out[4]), n = 5; break;
        default: ok = pick_triangle(out[0], out[1], out[2], out[3]), n = 4; break;
        }
        EXPECT_EQ(ok, c.result);
        if (c.result)
            expect_points(out, n, c.points);
        EXPECT_EQ(seen, c.marks);
        EXPECT_TRUE(visible_lines().empty());
        expect_all_answers_used();
    }
}

// ---- Selections and picks ---------------------------------------------------

class Picks : public Input {
protected:
    void SetUp() override
    {
        Input::SetUp();
        // Circle r 5 at the origin, arc r 3 at (20,0) from 0 to π/2, a line at y 20, and a
        // two-point lwpolyline from (40,0) to (50,0).
        ads_point c = {0, 0, 0}, a = {20, 0, 0}, s = {40, 0, 0}, e = {50, 0, 0};
        ads_point l0 = {0, 20, 0}, l1 = {10, 20, 0};
        entity(acutBuildList(RTDXF0, L"CIRCLE", 10, c, 40, 5.0, 0));
        entity(acutBuildList(RTDXF0, L"ARC", 10, a, 40, 3.0, 50, 0.0, 51, M_PI / 2, 0));
        entity(acutBuildList(RTDXF0, L"LINE", 10, l0, 11, l1, 0));
        entity(acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 100, L"AcDbPolyline", 90, 2,
                             70, 0, 10, s, 10, e, 0));
    }
};

TEST_F(Picks, ArcAndCircleAreAskedForUntilOneIsPicked)
{
    // (5,0) lies on the circle and (10,20) on the line; both are refused and asked again, and
    // (23,0) on the arc ends the input.
    answers(L"pick 5,0\npick 10,20\npick 23,0\n");
    double radius = 0, start = -1, end = -1;
    ads_point centre = {0, 0, 0};
    ASSERT_TRUE(pick_arc(radius, start, end, centre));
    EXPECT_DOUBLE_EQ(radius, 3);
    EXPECT_DOUBLE_EQ(centre[0], 20);
    EXPECT_NEAR(start, 0, 1e-12);
    EXPECT_NEAR(end, M_PI / 2, 1e-12);
    expect_all_answers_used();

    // Reversed roles: (23,0) on the arc is refused, then (0,5) on the circle is accepted.
    answers(L"pick 23,0\npick 0,5\n");
    ASSERT_TRUE(pick_circle(centre, radius));
    EXPECT_DOUBLE_EQ(radius, 5);
    EXPECT_DOUBLE_EQ(centre[0], 0);
    expect_all_answers_used();

    // A refused pick followed by Escape, or Enter at once: both fail and leave no answer unread.
    for (const wchar_t* script : {L"pick 5,0\n<esc>\n", L"\n"}) {
        answers(script);
        EXPECT_FALSE(pick_arc(radius, start, end, centre));
        expect_all_answers_used();
    }
}

TEST_F(Picks, PolylineIsPickedOnceAndOtherObjectsAreRefused)
{
    struct Case {
        const wchar_t* script;
        bool result;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"pick 45,0\n", true, nullptr},
        {L"pick 5,20\n", false, L"\nWybrany obiekt nie jest polilinią\n"},
        {L"pick 100,100\n", false, L"\nNie wskazano obiektu!\n"},
        {L"<esc>\n", false, L"\nNie wskazano obiektu!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script, c.script + std::wcslen(c.script)));
        kanhost::output().clear();
        answers(c.script);
        // Set to a non-nil name beforehand, so a failure visibly clears it to nil.
        ads_name ent = {1, 1};
        EXPECT_EQ(pick_polyline(ent), c.result);
        EXPECT_EQ(ads_name_nil(ent), !c.result);
        std::wstring printed = kanhost::output().text();
        if (c.message) {
            EXPECT_NE(printed.find(c.message), std::wstring::npos) << Input::text(printed);
        }
        expect_all_answers_used();
    }
}

TEST_F(Input, PicksInAnEmptyDrawingSayThatItIsEmpty)
{
    // The Input fixture has no entities, so each of the three picks shows the alert once; "ok"
    // closes it.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        kanhost::message_boxes().clear();
        answers(L"ok\n");
        double r = 0, s = 0, e = 0;
        ads_point c;
        ads_name ent;
        bool ok = which == 0 ? pick_arc(r, s, e, c) : which == 1 ? pick_circle(c, r) : pick_polyline(ent);
        EXPECT_FALSE(ok);
        ASSERT_EQ(kanhost::message_boxes().size(), 1u);
        EXPECT_EQ(kanhost::message_boxes()[0].text, L"Brak obiektów w rysunku!");
        EXPECT_TRUE(kanhost::message_boxes()[0].alert);
        expect_all_answers_used();
    }
}

TEST_F(Picks, SelectionCountsWhatWasSelected)
{
    // A filter list kept by every case; released after the loop.
    resbuf* lines_only = acutBuildList(RTDXF0, L"LINE", 0);
    struct Case {
        const wchar_t* script;
        const resbuf* filter;
        bool want_count;
        bool result;
        int count;
    };
    const Case cases[] = {
        {L"window -10,-10 60,30\n\n", nullptr, true, true, 4},
        {L"window -10,-10 60,30\n\n", lines_only, true, true, 1},
        {L"window -10,-10 -5,-5\n\n", nullptr, true, false, 0},
        {L"all\n\n", nullptr, false, true, -1},
        {L"<esc>\n", nullptr, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script, c.script + std::wcslen(c.script)));
        kanhost::output().clear();
        answers(c.script);
        ads_name set = {0, 0};
        int count = -1;
        EXPECT_EQ(select_objects(c.filter, set, c.want_count ? &count : nullptr), c.result);
        if (c.want_count && c.result) {
            EXPECT_EQ(count, c.count);
        }
        // The set is nil exactly when selection failed, and it is freed only when it is not nil.
        EXPECT_EQ(ads_name_nil(set), !c.result);
        if (!ads_name_nil(set))
            acedSSFree(set);
        EXPECT_NE(kanhost::output().text().find(L"\nPodaj obiekty:\n"), std::wstring::npos);
        expect_all_answers_used();
    }
    acutRelRb(lines_only);
}

// ---- Marks and helpers ------------------------------------------------------

TEST_F(Input, MarksGoOnTheCommandsMeasurementLayer)
{
    struct Case {
        const wchar_t* remembered;  // the measurement layer of the command
        const wchar_t* used;
    };
    // The current layer is "pmrlyrpl.pomiar"; a remembered layer that the
    // drawing lacks is never handed to the writer.
    const Case cases[] = {{L"", L"pmrlyrpl.pomiar"},
                          {L"pmrlyrm.dach", L"pmrlyrm.dach"},
                          {L"pmrlyrp.nie_ma", L"pmrlyrpl.pomiar"}};
    // Only "pmrlyrm.dach" is added, so "pmrlyrp.nie_ma" stays absent.
    kanhost::Tags tags{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, L"pmrlyrm.dach"),
                       kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 7)};
    kanhost::working_database()->addTableRecord(L"LAYER", tags);
    for (const Case& c : cases) {
        current_measurement_layer() = c.remembered;
        EXPECT_EQ(input_marks_layer(), c.used);
    }
}

TEST_F(Input, EraseSelectionEntitiesErasesAndFrees)
{
    ads_point p = {3, 3, 0};
    ads_name marker;
    // The start marker is four LINEs gathered in one selection set.
    add_start_marker(p, marker);
    ASSERT_FALSE(ads_name_nil(marker));
    EXPECT_EQ(visible_lines().size(), 4u);
    EXPECT_EQ(erase_selection_entities(marker), RTNORM);
    EXPECT_TRUE(visible_lines().empty());
    std::int32_t length = 0;
    // A length query that fails shows the set has been freed as well as emptied.
    EXPECT_NE(acedSSLength(marker, &length), RTNORM) << "the set is freed";

    ads_name names[3];
    ads_point a = {0, 0, 0}, b = {1, 1, 0};
    ASSERT_EQ(add_temp_line(a, b, names[0], L"0"), RTNORM);
    ASSERT_EQ(add_temp_line(b, a, names[1], L"0"), RTNORM);
    ASSERT_EQ(add_temp_line(a, b, names[2], L"0"), RTNORM);
    // Only the first two names are deleted and counted; the third line stays.
    EXPECT_EQ(delete_entities(names, 2), 2);
    EXPECT_EQ(visible_lines().size(), 1u);
}

TEST(PointsCentre, BoundingBoxCentreWithTheFirstZ)
{
    // The box runs x -3 to 4 and y -1 to 5, so the centre is (0.5, 2); z is the first point's 7,
    // not a middle value.
    ads_point pts[] = {{1, 5, 7}, {-3, 2, 1}, {4, -1, 9}};
    ads_point c = {9, 9, 9};
    points_centre(pts, 3, c);
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_DOUBLE_EQ(c[1], 2);
    EXPECT_DOUBLE_EQ(c[2], 7);
    ads_point untouched = {9, 9, 9};
    // With zero points the output is left untouched.
    points_centre(pts, 0, untouched);
    EXPECT_EQ(untouched[0], 9);
}

// ---- Vertex lists -------------------------------------------------------------

TEST_F(Input, PolylineVerticesTakeTheBulgeAfterTheirPoint)
{
    ads_point p0 = {0, 0, 0}, p1 = {10, 0, 0}, p2 = {10, 5, 0};
    // 90 says 7 but three points are there; the second vertex has no bulge.
    entity(acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 100, L"AcDbPolyline", 90, 7, 70,
                         129, 10, p0, 42, 0.5, 10, p1, 10, p2, 42, -1.0, 0));
    ads_name lw;
    ASSERT_EQ(acdbEntLast(lw), RTNORM);
    vertex_list list;
    ASSERT_EQ(read_polyline_vertices(list, lw), 0);
    ASSERT_EQ(vertex_list_size(list), 3u);
    EXPECT_TRUE(vertex_list_closed(list)) << "flags 129 is closed";
    const double bulges[] = {0.5, 0, -1};
    for (std::size_t i = 0; i < 3; ++i) {
        polyline_vertex v;
        ASSERT_TRUE(vertex_list_at(list, i, v));
        EXPECT_DOUBLE_EQ(v.bulge, bulges[i]) << i;
    }
    // A read past the end fails and leaves v as it was.
    polyline_vertex none{42, 42, 42};
    EXPECT_FALSE(vertex_list_at(list, 3, none));
    EXPECT_EQ(none.x, 42);

    ads_point centre = {0, 0, 0};
    // (5, 2.5) is the middle of the vertices' box, 0..10 by 0..5; the bulges do not enter into it.
    vertex_list_centre(list, centre);
    EXPECT_DOUBLE_EQ(centre[0], 5);
    EXPECT_DOUBLE_EQ(centre[1], 2.5);

    // Drawn again and read back: the same vertices, bulges and flag.
    ads_name drawn;
    vertex_list_draw(list, L"pmrlyrpl.pomiar", drawn);
    ASSERT_FALSE(ads_name_nil(drawn));
    vertex_list back;
    ASSERT_EQ(read_polyline_vertices(back, drawn), 0);
    ASSERT_EQ(vertex_list_size(back), 3u);
    EXPECT_TRUE(vertex_list_closed(back));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(back.vertices[i].x, list.vertices[i].x);
        EXPECT_DOUBLE_EQ(back.vertices[i].bulge, list.vertices[i].bulge);
    }
}

TEST_F(Input, OldStylePolylineVerticesAndOtherEntities)
{
    ads_point origin = {0, 0, 0}, a = {0, 0, 0}, b = {4, 0, 0}, c = {4, 4, 0};
    entity(acutBuildList(RTDXF0, L"POLYLINE", 66, 1, 10, origin, 70, 0, 0));
    entity(acutBuildList(RTDXF0, L"VERTEX", 10, a, 42, 0.25, 0));
    entity(acutBuildList(RTDXF0, L"VERTEX", 10, b, 0));
    entity(acutBuildList(RTDXF0, L"VERTEX", 10, c, 0));
    entity(acutBuildList(RTDXF0, L"SEQEND", 0));
    ads_name pl;
    ASSERT_EQ(acdbEntLast(pl), RTNORM);
    vertex_list list;
    // Preset to closed; flag 70 of 0 makes the read report open, so reading replaces the flag.
    list.closed = true;
    ASSERT_EQ(read_polyline_vertices(list, pl), 0);
    EXPECT_FALSE(vertex_list_closed(list));
    ASSERT_EQ(vertex_list_size(list), 3u);
    EXPECT_DOUBLE_EQ(list.vertices[0].bulge, 0.25);
    EXPECT_DOUBLE_EQ(list.vertices[2].y, 4);

    ads_point l0 = {0, 0, 0}, l1 = {1, 0, 0};
    entity(acutBuildList(RTDXF0, L"LINE", 10, l0, 11, l1, 0));
    ads_name line;
    ASSERT_EQ(acdbEntLast(line), RTNORM);
    vertex_list untouched;
    // A LINE is not a polyline: -1, and the list stays empty.
    EXPECT_EQ(read_polyline_vertices(untouched, line), -1);
    EXPECT_EQ(vertex_list_size(untouched), 0u);

    // Assignment takes the vertices and keeps the flag.
    vertex_list target;
    target.closed = true;
    // target was closed and list is open; target is still closed afterwards, which shows the flag
    // stays the target's.
    vertex_list_assign(target, list);
    EXPECT_EQ(vertex_list_size(target), 3u);
    EXPECT_TRUE(vertex_list_closed(target));
    vertex_list* made = vertex_list_create();
    *made = vertex_list_copy(list);
    EXPECT_EQ(vertex_list_size(*made), 3u);
    vertex_list_free(made);
    // Freeing a null list is accepted.
    vertex_list_free(nullptr);
}
