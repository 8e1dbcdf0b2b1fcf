// A small plug-in module for the host's end-to-end tests: it registers
// commands through acedDefun on every drawing, picks points, makes
// entities, selects and measures through host commands, and can end the
// host as a module that cannot go on does (TM_ABORT).
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

namespace {

enum : int { kBox = 1, kCount = 2, kArea = 3, kAsk = 4, kAbort = 5 };

void register_commands()
{
    acedDefun(L"C:TM_BOX", kBox);
    acedDefun(L"C:tm_count", kCount);
    acedDefun(L"C:TM_AREA", kArea);
    acedDefun(L"C:TM_ASK", kAsk);
    acedDefun(L"C:TM_ABORT", kAbort);
}

// Two corners picked by the user become a closed rectangle.
void box()
{
    ads_point a, b;
    if (acedGetPoint(nullptr, L"\nFirst corner: ", a) != RTNORM)
        return;
    if (acedGetCorner(a, L"\nOther corner: ", b) != RTNORM)
        return;
    ads_point c2 = {a[0], b[1], 0}, c4 = {b[0], a[1], 0};
    resbuf* rb = acutBuildList(RTDXF0, L"LWPOLYLINE", 100, L"AcDbEntity", 8, L"0", 100, L"AcDbPolyline",
                               90, 4, 70, 1, 10, a, 10, c2, 10, b, 10, c4, 0);
    int rc = rb ? acdbEntMake(rb) : RTERROR;
    acutRelRb(rb);
    acutPrintf(rc == RTNORM ? L"\nBox made." : L"\nBox failed.");
}

void count()
{
    resbuf* filter = acutBuildList(8, L"walls*", 0);
    ads_name ss;
    std::int32_t n = 0;
    if (acedSSGet(L"X", nullptr, nullptr, filter, ss) == RTNORM) {
        acedSSLength(ss, &n);
        acedSSFree(ss);
    }
    acutRelRb(filter);
    acutPrintf(L"\nOn walls layers: %d", int(n));
}

void area()
{
    ads_name ent;
    ads_point pt;
    if (acedEntSel(L"\nPick a polyline: ", ent, pt) != RTNORM)
        return;
    if (acedCommand(RTSTR, L"_.AREA", RTSTR, L"_E", RTENAME, ent, RTNONE) != RTNORM) {
        acutPrintf(L"\nNo area.");
        return;
    }
    resbuf v;
    if (acedGetVar(L"AREA", &v) == RTNORM && v.restype == RTREAL)
        acutPrintf(L"\nMeasured area %.4f", v.resval.rreal);
}

void ask()
{
    int a = host_message_box(adsw_acadMainWnd(), L"Zapisać zmiany?", L"Kantemor", KAN_MB_YESNOCANCEL);
    acutPrintf(L"\nAnswer %d", a);
}

} // namespace

extern "C" AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode msg, void* pkt)
{
    switch (msg) {
    case AcRx::kInitAppMsg:
        acrxUnlockApplication(pkt);
        acrxRegisterAppMDIAware(pkt);
        register_commands();
        acutPrintf(L"\nTest module loaded.");
        break;
    case AcRx::kLoadDwgMsg: register_commands(); break;
    case AcRx::kInvkSubrMsg:
        switch (acedGetFunCode()) {
        case kBox: box(); break;
        case kCount: count(); break;
        case kArea: area(); break;
        case kAsk: ask(); break;
        case kAbort: acrx_abort(L"test module gives up"); break;
        default: return AcRx::kRetOK;
        }
        acedRetVoid();
        break;
    default: break;
    }
    return AcRx::kRetOK;
}
