// The input layer: answers from the input source, keywords and control
// bits, message boxes, output.
#include "fixture.h"

#include <cmath>

namespace {

using kanhost::InputAnswer;

// Relative answers use the base (10,20,5): "@1,1" gives (11,21,5), and "@2<90" goes 2 units at 90°
// to (10,22,5), taking z from the base. An empty line gives RTNONE; "<esc>" and "^C" both give
// RTCAN. The check after the call shows that none of these answers fails the script line.
TEST_F(EditorTest, PointsFromLinesAndTypedAnswers)
{
    struct Row {
        std::wstring line;
        int rc;
        double x, y, z;
    };
    double base[3] = {10, 20, 5};
    const Row rows[] = {
        {L"1,2", RTNORM, 1, 2, 0},
        {L" -1.5 , 2e1 ,3", RTNORM, -1.5, 20, 3},
        {L"@1,1", RTNORM, 11, 21, 5},          // relative to the base point
        {L"@2<90", RTNORM, 10, 22, 5},
        {L"", RTNONE, 0, 0, 0},
        {L"<esc>", RTCAN, 0, 0, 0},
        {L"^C", RTCAN, 0, 0, 0},
    };
    for (const auto& r : rows) {
        // The queue is emptied before each row so an answer left over from one row cannot answer
        // the next.
        in().clear();
        in().push_line(r.line);
        ads_point p = {0, 0, 0};
        EXPECT_EQ(acedGetPoint(base, L"\nPoint: ", p), r.rc) << winport::wide_to_utf8(r.line);
        if (r.rc == RTNORM) {
            EXPECT_NEAR(p[0], r.x, 1e-12);
            EXPECT_NEAR(p[1], r.y, 1e-12);
            EXPECT_NEAR(p[2], r.z, 1e-12);
        }
        EXPECT_FALSE(in().failed());
    }
    in().clear();
    // An answer pushed as a point skips text parsing entirely and keeps its z of 9.
    in().push(InputAnswer::point(7, 8, 9));
    ads_point p;
    ASSERT_EQ(acedGetCorner(base, L"", p), RTNORM);
    EXPECT_EQ(p[2], 9);
    EXPECT_EQ(acedGetCorner(nullptr, L"", p), RTERROR);  // a corner needs its base
}

// Keyword lists put local words before the global ones that follow an underscore, and a reply is
// mapped to its global word. "|" gives two spellings of one keyword. Capitals mark the
// abbreviation, so "CLose" needs "cl" and a plain "c" is refused. RSG_OTHER takes any text as a
// keyword, while RSG_NONULL turns an Enter into a refusal.
TEST_F(EditorTest, KeywordsAndControlBits)
{
    struct Row {
        const char* what;
        int bits;
        const wchar_t* keywords;
        std::wstring line;
        int rc;
        const wchar_t* input;  // acedGetInput after RTKWORD
    };
    const Row rows[] = {
        {"full keyword", 0, L"Cofnij|Cofnij", L"Cofnij", RTKWORD, L"Cofnij"},
        {"abbreviation by capitals", 0, L"Cofnij|Cofnij", L"c", RTKWORD, L"Cofnij"},
        {"prefix", 0, L"Cofnij", L"cof", RTKWORD, L"Cofnij"},
        {"global after underscore", 0, L"Cofnij _Undo", L"_undo", RTKWORD, L"Undo"},
        {"local maps to global", 0, L"Cofnij _Undo", L"co", RTKWORD, L"Undo"},
        {"two spellings", 0, L"Tak|Yes Nie|No", L"nie", RTKWORD, L"No"},
        {"mixed capitals need all of them", 0, L"CLose", L"c", RTCAN, L""},
        {"unknown word", 0, L"Cofnij", L"dalej", RTCAN, L""},
        {"any text with OTHER", RSG_OTHER, L"", L"2x", RTKWORD, L"2x"},
        {"point still a point", 0, L"Cofnij", L"3,4", RTNORM, L""},
        {"Enter refused", RSG_NONULL, L"", L"", RTCAN, L""},
    };
    for (const auto& r : rows) {
        in().clear();
        in().push_line(r.line);
        acedInitGet(r.bits, r.keywords);
        ads_point p;
        EXPECT_EQ(acedGetPoint(nullptr, L"", p), r.rc) << r.what;
        if (r.rc == RTKWORD) {
            ACHAR buf[64];
            ASSERT_EQ(acedGetInput(buf, 64), RTNORM);
            EXPECT_STREQ(buf, r.input) << r.what;
        }
        // a refused answer in a script fails its line
        EXPECT_EQ(in().failed(), r.rc == RTCAN) << r.what;
    }
    // the settings of acedInitGet hold for one request only
    in().clear();
    // Both requests come after a single acedInitGet. The first is answered with a point; the
    // second no longer has the keyword, so "Cofnij" is refused.
    acedInitGet(0, L"Cofnij");
    in().push_lines(L"1,1\nCofnij\n");
    ads_point p;
    EXPECT_EQ(acedGetPoint(nullptr, L"", p), RTNORM);
    EXPECT_EQ(acedGetPoint(nullptr, L"", p), RTCAN);
    ACHAR small[3];
    in().clear();
    in().push_line(L"Cofnij");
    acedInitGet(0, L"Cofnij");
    EXPECT_EQ(acedGetPoint(nullptr, L"", p), RTKWORD);
    // "Cofnij" does not fit in three characters, so only "Co" and the terminator are written.
    EXPECT_EQ(acedGetInput(small, 3), RTINPUTTRUNCATED);  // never written past its size
    EXPECT_STREQ(small, L"Co");
}

// A point answer measures from the base: (3,4) is 5 away from the origin. With no base, two points
// are read, (1,1) and (4,5), which are also 5 apart. "2,5x" is neither a number nor a point.
TEST_F(EditorTest, DistancesNumbersAndTexts)
{
    ads_point base = {0, 0, 0};
    struct Row {
        const char* what;
        int bits;
        std::wstring lines;
        const ads_real* basep;
        int rc;
        double value;
    };
    const Row rows[] = {
        {"number", 0, L"2.5", base, RTNORM, 2.5},
        {"point from the base", 0, L"3,4", base, RTNORM, 5},
        {"two points without base", 0, L"1,1\n4,5", nullptr, RTNORM, 5},
        {"zero refused", RSG_NOZERO, L"0", base, RTCAN, 0},
        {"negative refused", RSG_NONEG, L"-1", base, RTCAN, 0},
        {"comma is no decimal point", 0, L"2,5x", base, RTCAN, 0},
        {"Enter", 0, L"\n", base, RTNONE, 0},
    };
    for (const auto& r : rows) {
        in().clear();
        in().push_lines(r.lines);
        acedInitGet(r.bits, nullptr);
        double d = -1;
        EXPECT_EQ(acedGetDist(r.basep, L"", &d), r.rc) << r.what;
        if (r.rc == RTNORM) {
            EXPECT_DOUBLE_EQ(d, r.value) << r.what;
        }
    }
    // "12.5" is refused by acedGetInt and marks the input as failed; clear_failure clears that
    // flag before the text prompts.
    in().clear();
    in().push_lines(L"12\n12.5\nzwei Worte\nzwei Worte\n");
    int i = 0;
    EXPECT_EQ(acedGetInt(L"", &i), RTNORM);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(acedGetInt(L"", &i), RTCAN);  // not a whole number
    in().clear_failure();
    ACHAR buf[32];
    EXPECT_EQ(acedGetString(0, L"", buf, 32), RTNORM);
    EXPECT_STREQ(buf, L"zwei");
    // a blank ended that text; what followed answers the next prompt
    EXPECT_EQ(acedGetString(0, L"", buf, 32), RTNORM);
    EXPECT_STREQ(buf, L"Worte");
    // Passing 1 lets the text contain spaces, so the whole fourth line comes back in one answer.
    EXPECT_EQ(acedGetString(1, L"", buf, 32), RTNORM);
    EXPECT_STREQ(buf, L"zwei Worte");
}

TEST_F(EditorTest, RunningOutOfAnswersCancels)
{
    ads_point p;
    // With no answers queued, the request cancels and ran_out reports that the answers ran out.
    EXPECT_EQ(acedGetPoint(nullptr, L"", p), RTCAN);
    EXPECT_TRUE(in().ran_out());
}

TEST_F(EditorTest, EntitySelectionPicksTheNearestWithinTheBox)
{
    // The two lines are 0.6 apart. A pick at y 0.2 is nearer a and one at y 0.4 is nearer b. A
    // bare point without "pick" is taken as a pick too, and y 3 lies outside the box.
    auto a = line(0, 0, 10, 0);
    auto b = line(0, 0.6, 10, 0.6);
    struct Row {
        std::wstring line;
        int rc;
        std::vector<std::int64_t> ent;
    };
    const Row rows[] = {
        {L"pick 5,0.2", RTNORM, a},
        {L"pick 5,0.4", RTNORM, b},
        {L"5,0.59", RTNORM, b},
        {L"pick 5,3", RTERROR, {}},
        {L"", RTNONE, {}},
        {L"<esc>", RTCAN, {}},
    };
    for (const auto& r : rows) {
        in().clear();
        in().push_line(r.line);
        ads_name e;
        ads_point p;
        EXPECT_EQ(acedEntSel(L"", e, p), r.rc) << winport::wide_to_utf8(r.line);
        if (r.rc == RTNORM) {
            EXPECT_EQ((std::vector<std::int64_t>{e[0], e[1]}), r.ent);
        }
    }
    // With the pick box shrunk to 0.1, the point 0.2 from the nearest line finds nothing.
    kanhost::set_pick_box(0.1);
    in().clear();
    in().push_line(L"pick 5,0.2");
    ads_name e;
    ads_point p;
    EXPECT_EQ(acedEntSel(L"", e, p), RTERROR);
}

TEST_F(EditorTest, NestedPickFindsTheEntityInsideTheBlock)
{
    ads_point base = {0, 0, 0}, a = {0, 0, 0}, b = {2, 0, 0}, ins = {100, 50, 0};
    // Block B1 holds one line from (0,0) to (2,0) and is inserted at (100,50). The pick at
    // (101,50) falls on (1,0) inside the block.
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"BLOCK", 2, L"B1", 70, 0, 10, base, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"LINE", 8, L"0", 10, a, 11, b, 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"ENDBLK", 0)), RTNORM);
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"INSERT", 8, L"0", 2, L"B1", 10, ins, 0)), RTNORM);
    ads_name insert;
    acdbEntLast(insert);
    in().push_line(L"pick 101,50");
    ads_name e;
    ads_point p;
    ads_matrix m;
    resbuf* refs = nullptr;
    ASSERT_EQ(acedNEntSelP(L"", e, p, 0, m, &refs), RTNORM);
    EXPECT_EQ(type_of(e), L"LINE");
    EXPECT_FALSE(e[0] == insert[0] && e[1] == insert[1]);
    // The transformation's last column carries the insertion point as the translation.
    EXPECT_DOUBLE_EQ(m[0][3], 100);
    EXPECT_DOUBLE_EQ(m[1][3], 50);
    ASSERT_NE(refs, nullptr);
    // The container chain holds just the insert that was picked through.
    EXPECT_EQ(refs->resval.rlname[1], insert[1]);
    EXPECT_EQ(refs->rbnext, nullptr);
    acutRelRb(refs);
    // a plain entity comes with no containers
    auto l = line(0, 10, 5, 10);
    ads_point at = {1, 10, 0};
    // Pick flag 1 takes the given point instead of reading an answer, which is why no input was
    // pushed.
    ASSERT_EQ(acedNEntSelP(L"", e, at, 1, m, &refs), RTNORM);
    EXPECT_EQ(e[1], l[1]);
    EXPECT_EQ(refs, nullptr);
}

TEST_F(EditorTest, MessageBoxesAreAnsweredAndRecorded)
{
    struct Row {
        unsigned type;
        std::wstring line;
        int answer;
    };
    // An empty answer gives the default button: OK, or Yes for a yes/no/cancel box. Escape means
    // Cancel where the box has a Cancel button, OK for an OK-only box, and No for a yes/no box.
    // Single letters such as "N" and any capitalisation are accepted.
    const Row rows[] = {
        {KAN_MB_OK, L"", KAN_IDOK},
        {KAN_MB_OK, L"ok", KAN_IDOK},
        // a box with only OK: Escape and its close box mean OK
        {KAN_MB_OK, L"<esc>", KAN_IDOK},
        {KAN_MB_OK | KAN_MB_ICONINFORMATION, L"cancel", KAN_IDOK},
        {KAN_MB_YESNOCANCEL | KAN_MB_ICONQUESTION, L"yes", KAN_IDYES},
        {KAN_MB_YESNOCANCEL, L"N", KAN_IDNO},
        {KAN_MB_YESNOCANCEL, L"<esc>", KAN_IDCANCEL},
        {KAN_MB_YESNO, L"<esc>", KAN_IDNO},
        {KAN_MB_OKCANCEL, L"Cancel", KAN_IDCANCEL},
        {KAN_MB_YESNOCANCEL, L"", KAN_IDYES},
    };
    for (const auto& r : rows) {
        in().clear();
        in().push_line(r.line);
        EXPECT_EQ(host_message_box(adsw_acadMainWnd(), L"Czy chcesz ją domknąć?", L"Niedomknięta polilinia", r.type),
                  r.answer) << winport::wide_to_utf8(r.line);
        ASSERT_FALSE(kanhost::message_boxes().empty());
        const auto& rec = kanhost::message_boxes().back();
        EXPECT_EQ(rec.caption, L"Niedomknięta polilinia");
        EXPECT_EQ(rec.type, r.type);
        EXPECT_TRUE(rec.owned_by_main_window);
        EXPECT_EQ(rec.answer, r.answer);
    }
    // "cancel" is no answer of a box without that button and more than one other
    for (const wchar_t* wrong : {L"maybe", L"cancel"}) {
        in().clear();
        in().push_line(wrong);
        host_message_box(adsw_acadMainWnd(), L"?", L"Kantemor", KAN_MB_YESNO);
        EXPECT_TRUE(in().failed()) << winport::wide_to_utf8(wrong);
    }
    in().clear();
    in().push_line(L"");
    // An alert is recorded like a message box, with its alert flag set and its text kept.
    EXPECT_EQ(acedAlert(L"Wskazany obszar ma zerową powierzchnię!"), RTNORM);
    EXPECT_TRUE(kanhost::message_boxes().back().alert);
    EXPECT_EQ(kanhost::message_boxes().back().text, L"Wskazany obszar ma zerową powierzchnię!");
}

TEST_F(EditorTest, MainWindowTitle)
{
    HostWindow w = adsw_acadMainWnd();
    ASSERT_NE(w, nullptr);
    // Setting the title returns 1. Reading it returns the number of characters copied: 22 for the
    // full title, 4 when a five-character buffer keeps room for the terminator, and -1 for a null
    // window.
    EXPECT_EQ(host_window_set_title(w, L"Host 2010 - [plan.dxf]"), 1);
    ACHAR buf[1536];
    EXPECT_EQ(host_window_get_title(w, buf, 1536), 22);
    EXPECT_STREQ(buf, L"Host 2010 - [plan.dxf]");
    ACHAR small[5];
    EXPECT_EQ(host_window_get_title(w, small, 5), 4);
    EXPECT_STREQ(small, L"Host");
    EXPECT_EQ(host_window_get_title(nullptr, buf, 10), -1);
}

TEST_F(EditorTest, PrintedTextIsRecordedWithAFixedDecimalPoint)
{
    kanhost::output().clear();
    // %.2f gives "2.50" with a point, and %s takes a wide string.
    acutPrintf(L"\nDługość %.2f %s %d", 2.5, L"m", 3);
    EXPECT_EQ(kanhost::output().text(), L"\nDługość 2.50 m 3");
}

TEST_F(EditorTest, ScriptLinesForFormDrivers)
{
    // The stream is named "forms.scr". Each call copies the next line into the narrow buffer, so
    // "Żółw" arrives as multibyte text in buf, sets n to that line's 1-based number, returns 1,
    // and returns 0 once the lines run out. A blank line comes back as an empty string.
    in().set_stream(kanhost::text_lines(L"first\n\nŻółw\n", "forms.scr"));
    char buf[16];
    int n = 0;
    ASSERT_EQ(kanhost_next_script_line(buf, sizeof buf, &n), 1);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(n, 1);
    ASSERT_EQ(kanhost_next_script_line(buf, sizeof buf, &n), 1);
    EXPECT_STREQ(buf, "");
    ASSERT_EQ(kanhost_next_script_line(buf, sizeof buf, &n), 1);
    EXPECT_STREQ(buf, "Żółw");
    EXPECT_EQ(kanhost_next_script_line(buf, sizeof buf, &n), 0);
    // A failure is recorded as "file:line: message".
    kanhost_script_line_failed(3, "no such button");
    EXPECT_EQ(in().failure(), L"forms.scr:3: no such button");
}

} // namespace
