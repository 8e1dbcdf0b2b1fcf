// A fresh host with one empty drawing for every test, and helpers that
// make entities through the entity data interface.
#pragma once

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// Every test built on this fixture calls reset_host both before and after it runs, so each test
// starts with exactly one new, empty document and none sees another's host state.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kanhost::reset_host();
        kanhost::new_document();
    }
    void TearDown() override { kanhost::reset_host(); }

    static AcDbDatabase* db() { return kanhost::active_document()->database(); }
    static kanhost::InputSource& in() { return kanhost::input(); }

    // Adds a layer as a LAYER table record built from DXF-style groups: name in group 2, flags 70
    // = 0, colour 62 = 7 and linetype 6 "Continuous".
    static void layer(const wchar_t* name)
    {
        kanhost::Tags t{kanhost::Tag::text(0, L"LAYER"), kanhost::Tag::text(2, name),
                        kanhost::Tag::integer(70, 0), kanhost::Tag::integer(62, 7),
                        kanhost::Tag::text(6, L"Continuous")};
        db()->addTableRecord(L"LAYER", t);
    }

    // acdbEntMake of a chain that is released afterwards.
    static int ent_make(resbuf* rb)
    {
        // The chain is released whatever acdbEntMake returns, so callers may pass acutBuildList
        // straight in.
        int rc = acdbEntMake(rb);
        acutRelRb(rb);
        return rc;
    }
    // Makes an entity and returns its name as two 64-bit values. EXPECT rather than ASSERT lets
    // the test go on, but after a failed make acdbEntLast names whatever entity was made before.
    static std::vector<std::int64_t> made(resbuf* rb)
    {
        EXPECT_NE(rb, nullptr);
        int rc = acdbEntMake(rb);
        acutRelRb(rb);
        EXPECT_EQ(rc, RTNORM);
        ads_name last;
        acdbEntLast(last);
        return {last[0], last[1]};
    }
    static std::vector<std::int64_t> line(double x1, double y1, double x2, double y2, const wchar_t* lay = L"0")
    {
        ads_point a = {x1, y1, 0}, b = {x2, y2, 0};
        // Group 8 is the layer, 10 and 11 the two ends; the closing 0 ends the acutBuildList
        // arguments.
        return made(acutBuildList(RTDXF0, L"LINE", 8, lay, 10, a, 11, b, 0));
    }
    static std::vector<std::int64_t> circle(double x, double y, double r, const wchar_t* lay = L"0")
    {
        ads_point c = {x, y, 0};
        return made(acutBuildList(RTDXF0, L"CIRCLE", 8, lay, 10, c, 40, r, 0));
    }
    // A lightweight polyline from (x, y, bulge) triples.
    static std::vector<std::int64_t> lwpoly(const std::vector<std::array<double, 3>>& v, bool closed,
                                            const wchar_t* lay = L"0")
    {
        // The header carries the vertex count in 90 and the closed bit as 1 in 70; the vertices
        // are appended after it.
        resbuf* head = acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 8, lay, 100, L"AcDbPolyline",
                                     90, int(v.size()), 70, closed ? 1 : 0, 0);
        resbuf* tail = head;
        // Walks to the last node so the vertex groups go after the header rather than replacing
        // it.
        while (tail && tail->rbnext)
            tail = tail->rbnext;
        for (const auto& p : v) {
            ads_point pt = {p[0], p[1], 0};
            // Each vertex adds a 10 point and then its 42 bulge, for example {1, 2, 0.5} gives 10
            // (1,2,0) and 42 0.5. The walk that follows moves past both new nodes.
            tail->rbnext = acutBuildList(10, pt, 42, p[2], 0);
            while (tail->rbnext)
                tail = tail->rbnext;
        }
        return made(head);
    }
    static void name(const std::vector<std::int64_t>& v, ads_name out) { out[0] = v[0], out[1] = v[1]; }

    // Returns the text of group 0; if there were several, the last one wins. A null chain skips
    // the loop and gives an empty string.
    static std::wstring type_of(const ads_name e)
    {
        resbuf* rb = acdbEntGet(e);
        std::wstring t;
        for (resbuf* r = rb; r; r = r->rbnext)
            if (r->restype == 0)
                t = r->resval.rstring;
        acutRelRb(rb);
        return t;
    }
    static double real_var(const wchar_t* n)
    {
        resbuf rb;
        EXPECT_EQ(acedGetVar(n, &rb), RTNORM) << n;
        // A short is widened to double, and any other type gives -12345 so that a wrong type shows
        // up as a failed comparison.
        return rb.restype == RTREAL ? rb.resval.rreal : rb.restype == RTSHORT ? rb.resval.rint : -12345;
    }
    static std::wstring text_var(const wchar_t* n)
    {
        resbuf rb;
        if (acedGetVar(n, &rb) != RTNORM || rb.restype != RTSTR)
            return L"<none>";
        std::wstring s = rb.resval.rstring;
        // The host allocated the string copy in the result, so it is freed here after being copied
        // into s.
        acad_free(rb.resval.rstring);
        return s;
    }
    // Lists the selection set's entity names in index order. The result of acedSSLength is not
    // checked, so n stays 0 and the list is empty if the call fails.
    static std::vector<std::vector<std::int64_t>> members(const ads_name ss)
    {
        std::vector<std::vector<std::int64_t>> out;
        std::int32_t n = 0;
        acedSSLength(ss, &n);
        for (std::int32_t i = 0; i < n; ++i) {
            ads_name e;
            acedSSName(ss, i, e);
            out.push_back({e[0], e[1]});
        }
        return out;
    }
};
