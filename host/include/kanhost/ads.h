// Basic types and codes of the host's ADS-style API.
//
// The plug-in talks to the host through plain functions that pass group-code
// records as chains of result buffers. Texts are wide (wchar_t); entity names
// are two 64-bit words so that they can carry pointers on 64-bit systems.
#pragma once

#include <cstdint>
#include <cwchar>

typedef wchar_t ACHAR;
typedef double ads_real;
typedef ads_real ads_point[3];
typedef ads_real ads_matrix[4][4];
typedef std::int64_t ads_name[2];
typedef ads_real* ads_pointp;
typedef std::int64_t* ads_namep;

// Result codes of host functions.
enum : int {
    RTNONE = 5000,   // empty input, nothing found
    RTNORM = 5100,   // success
    RTERROR = -5001,
    RTCAN = -5002,   // cancelled (Escape)
    RTREJ = -5003,   // request rejected
    RTFAIL = -5004,  // link failure
    RTKWORD = -5005, // a keyword was typed
    RTINPUTTRUNCATED = -5008,
};

// Value types of result buffers that are not DXF group codes.
enum : short {
    RTREAL = 5001,
    RTPOINT = 5002,   // 2D point
    RTSHORT = 5003,
    RTANG = 5004,
    RTSTR = 5005,
    RTENAME = 5006,
    RTPICKS = 5007,   // selection set
    RTORINT = 5008,
    RT3DPOINT = 5009,
    RTLONG = 5010,
    RTVOID = 5014,
    RTLB = 5016,      // list begin
    RTLE = 5017,      // list end
    RTDOTE = 5018,
    RTNIL = 5019,
    RTDXF0 = 5020,    // group 0 in filter lists built with acutBuildList
    RTT = 5021,
    RTRESBUF = 5023,
    RTMODELESS = 5027,
    RTLONG_PTR = 5030,
    RTINT64 = 5031,
};

struct ads_binary {
    short clen;
    char* buf;
};

union ads_u_val {
    ads_real rreal;
    ads_real rpoint[3];
    short rint;
    ACHAR* rstring;
    std::int64_t rlname[2];
    std::int32_t rlong;
    std::int64_t mnInt64;
    std::intptr_t mnLongPtr;
    ads_binary rbinary;
};

struct resbuf {
    resbuf* rbnext;
    short restype;
    ads_u_val resval;
};

// Control bits of acedInitGet.
enum : int {
    RSG_NONULL = 0x0001,  // empty input refused
    RSG_NOZERO = 0x0002,  // zero refused
    RSG_NONEG = 0x0004,   // negative refused
    RSG_NOLIM = 0x0008,
    RSG_GETZ = 0x0010,
    RSG_DASH = 0x0020,    // dashed rubber band
    RSG_2D = 0x0040,      // distance in 2D
    RSG_OTHER = 0x0080,   // arbitrary input accepted as a keyword
    RSG_DDISTFIRST = 0x0100,
    RSG_TRACKUCS = 0x0200,
    RSG_NOORTHOZ = 0x0400,
    RSG_NOOSNAP = 0x0800,
    RSG_NODDIST = 0x1000,
};
