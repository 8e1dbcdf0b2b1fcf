// The host's editor interface: module protocol, LISP functions, selection
// sets, system variables, user input, host commands, output and geometry.
//
// All functions act on the active document. They return the host's result
// codes (RTNORM, RTNONE, RTCAN, RTERROR, RTKWORD) and never throw; a failure
// leaves the reason in kanhost::last_editor_error(). Texts handed out in
// result buffers are allocated with acad_malloc (release the chain with
// acutRelRb, a single text with acad_free).
//
// User input comes from the host's input source (kanhost::InputSource in
// host.h): a terminal, a script file or answers queued by a test.
#pragma once

#include "kanhost/ads.h"

#include <cstddef>
#include <cstdint>

// ---- Module protocol --------------------------------------------------------

namespace AcRx {
// Messages the host sends to a module's acrxEntryPoint.
enum AppMsgCode {
    kInitAppMsg = 1,    // the module was loaded; packet: its application id
    kUnloadAppMsg,      // the module is being unloaded; packet: its application id
    kLoadDwgMsg,        // a drawing was opened or made active for the first time
    kUnloadDwgMsg,      // a drawing is being closed
    kInvkSubrMsg,       // a LISP function of the module was invoked (acedGetFunCode)
    kCfgMsg,
    kEndMsg,
    kQuitMsg,
    kSaveMsg,
    kDependencyMsg,
    kNoDependencyMsg,
    kOleUnloadAppMsg,
    kPreQuitMsg,
    kInitDialogMsg,
    kEndDialogMsg,
    kSuspendMsg,
};
enum AppRetCode { kRetOK = 0, kRetError = 3 };
} // namespace AcRx

// The entry point every module exports (extern "C", looked up by name).
extern "C" {
typedef AcRx::AppRetCode (*AcRxEntryPointFn)(AcRx::AppMsgCode msg, void* pkt);
}

// Module flags, called from the module's initialise-application handler
// with the application id of the packet. A module that is not unlocked is
// refused an unload request; an MDI-aware module gets kLoadDwgMsg for every
// drawing (all modules do in this host; the flag is recorded).
bool acrxUnlockApplication(void* appId);
bool acrxLockApplication(void* appId);
bool acrxApplicationIsLocked(const void* appId);
bool acrxRegisterAppMDIAware(void* appId);

// Loads a module by name or path (see kanhost::load_module); true on success.
bool acrxLoadModule(const ACHAR* moduleName, bool printIt);
bool acrxUnloadModule(const ACHAR* moduleName);

// Ends the host at once with the message (printf-like format). Never returns.
[[noreturn]] void acrx_abort(const ACHAR* format, ...);

// The framework base of a module's application object: one virtual handler
// per message, in this order; the defaults return kRetOK. The initialise
// handler marks the module unloadable and MDI-aware, then registers server
// components (nothing by default).
class AcRxDbxApp {
public:
    virtual ~AcRxDbxApp() = default;
    virtual AcRx::AppRetCode onInitApp(void* pkt) {
        acrxUnlockApplication(pkt);
        acrxRegisterAppMDIAware(pkt);
        registerServerComponents();
        return AcRx::kRetOK;
    }
    virtual AcRx::AppRetCode onUnloadApp(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onLoadDwg(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onUnloadDwg(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onInvokeFunction(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onConfig(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onEnd(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onQuit(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onSave(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onDependency(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onNoDependency(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onOleUnload(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onPreQuit(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onInitDialog(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onEndDialog(void*) { return AcRx::kRetOK; }
    virtual AcRx::AppRetCode onSuspend(void*) { return AcRx::kRetOK; }
    virtual void registerServerComponents() {}

    // Routes a message to its handler; the module's acrxEntryPoint calls it.
    AcRx::AppRetCode dispatch(AcRx::AppMsgCode msg, void* pkt) {
        switch (msg) {
        case AcRx::kInitAppMsg: return onInitApp(pkt);
        case AcRx::kUnloadAppMsg: return onUnloadApp(pkt);
        case AcRx::kLoadDwgMsg: return onLoadDwg(pkt);
        case AcRx::kUnloadDwgMsg: return onUnloadDwg(pkt);
        case AcRx::kInvkSubrMsg: return onInvokeFunction(pkt);
        case AcRx::kCfgMsg: return onConfig(pkt);
        case AcRx::kEndMsg: return onEnd(pkt);
        case AcRx::kQuitMsg: return onQuit(pkt);
        case AcRx::kSaveMsg: return onSave(pkt);
        case AcRx::kDependencyMsg: return onDependency(pkt);
        case AcRx::kNoDependencyMsg: return onNoDependency(pkt);
        case AcRx::kOleUnloadAppMsg: return onOleUnload(pkt);
        case AcRx::kPreQuitMsg: return onPreQuit(pkt);
        case AcRx::kInitDialogMsg: return onInitDialog(pkt);
        case AcRx::kEndDialogMsg: return onEndDialog(pkt);
        case AcRx::kSuspendMsg: return onSuspend(pkt);
        }
        return AcRx::kRetOK;
    }
};
class AcRxArxApp : public AcRxDbxApp {};

// ---- LISP functions -----------------------------------------------------------

// Registers a function name ("C:NAME" makes a command) with a code for the
// active document and the module being called; RTNORM, RTERROR for an empty
// name or a code below 0. Registering a name again replaces its code.
int acedDefun(const ACHAR* name, int code);
int acedUndef(const ACHAR* name, int code);
// The code of the function being invoked (inside kInvkSubrMsg), else -1.
int acedGetFunCode();
// The invoked function returns no value / a value.
int acedRetVoid();
int acedRetNil();
int acedRetT();
int acedRetInt(int value);
int acedRetReal(ads_real value);
int acedRetStr(const ACHAR* value);

// ---- Selection sets -----------------------------------------------------------

// mode: null (the user selects: picks, window, crossing, last, all,
// previous, ended by Enter), "X" (the whole drawing), "W"/"C" (window or
// crossing with pt1, pt2), "L" (last entity), "P" (previous selection), "I"
// (pick-first set), ":S" (one selection step). A leading "_" is allowed.
// filter: a group filter (0, 2, 8, 66, 62, ... with wildcard texts and -4
// logical groups), or null. RTNORM with a new set, RTERROR when nothing
// was selected, RTCAN when the user cancelled.
int acedSSGet(const ACHAR* mode, const void* pt1, const void* pt2, const resbuf* filter,
              ads_name ss);
// This host's own: whether the user's selection says what each of its
// steps found ("N found"); on unless turned off. A caller that tells the
// user itself what it takes of a selection turns it off around acedSSGet.
// Returns the setting it replaces (1 on, 0 off).
int kanhost_selection_echo(int on);
// ename and sname null: a new empty set; sname null: a new set of the
// entity; both: the entity added to sname (result = sname).
int acedSSAdd(const ads_name ename, const ads_name sname, ads_name result);
int acedSSDel(const ads_name ename, const ads_name ss);
int acedSSName(const ads_name ss, std::int32_t index, ads_name entres);
int acedSSLength(const ads_name ss, std::int32_t* len);
int acedSSMemb(const ads_name ename, const ads_name ss);  // RTNORM member, RTERROR not
int acedSSFree(const ads_name ss);
// The gripped and the pick-first sets as RTPICKS buffers (null when empty);
// the sets are new: free them with acedSSFree, the buffers with acutRelRb.
int acedSSGetFirst(resbuf** gset, resbuf** pset);
// Makes a copy of pset the pick-first (and gripped) selection; null clears.
int acedSSSetFirst(const ads_name pset, const ads_name unused);

// Wildcard match of a text (rules in README): RTNORM match, RTERROR none.
int acutWcMatch(const ACHAR* string, const ACHAR* pattern);

// ---- System variables ---------------------------------------------------------

// Names ignoring case. A text value is allocated with acad_malloc.
// RTNORM, RTERROR for an unknown name or a value that does not fit (the
// variable keeps its value), RTREJ for a read-only variable.
int acedGetVar(const ACHAR* name, resbuf* result);
int acedSetVar(const ACHAR* name, const resbuf* value);

// ---- User input ---------------------------------------------------------------

// Control bits (RSG_*) and keywords for the next input request only.
// Keywords are separated by blanks; capitals mark the shortest accepted
// abbreviation; "local|global" gives two spellings of which acedGetInput
// returns the second; "_" starts the list of global names.
int acedInitGet(int controlBits, const ACHAR* keywords);
int acedGetPoint(const ads_point base, const ACHAR* prompt, ads_point result);
int acedGetCorner(const ads_point base, const ACHAR* prompt, ads_point result);
int acedGetDist(const ads_point base, const ACHAR* prompt, ads_real* result);
int acedGetAngle(const ads_point base, const ACHAR* prompt, ads_real* result);
int acedGetReal(const ACHAR* prompt, ads_real* result);
int acedGetInt(const ACHAR* prompt, int* result);
int acedGetString(int allowBlanks, const ACHAR* prompt, ACHAR* result, std::size_t size);
int acedGetKword(const ACHAR* prompt, ACHAR* result, std::size_t size);
// The keyword (or arbitrary text) of the last request that gave RTKWORD.
int acedGetInput(ACHAR* result, std::size_t size);
// The user picks one entity: RTNORM with its name and the pick point,
// RTERROR when nothing is there, RTNONE on Enter, RTCAN on Escape.
int acedEntSel(const ACHAR* prompt, ads_name entres, ads_point ptres);
// As acedEntSel, but inside block references: the picked entity of the
// block definition (or an ATTRIB of the reference), the transformation of
// the definition into the world (xformres) and the chain of containing
// references, innermost first (refstkres, null for none; acutRelRb). With
// pickflag != 0 ptres is the pick point and nothing is asked.
int acedNEntSelP(const ACHAR* prompt, ads_name entres, ads_point ptres, int pickflag,
                 ads_matrix xformres, resbuf** refstkres);

// ---- Output -------------------------------------------------------------------

int acutPrintf(const ACHAR* format, ...);
int acedPrompt(const ACHAR* text);
// A message box with one OK button, owned by the main window (recorded and
// answered like every message box of the host).
int acedAlert(const ACHAR* text);
// Whether host commands may show their dialogs; the previous setting.
int acedInitDialog(int useDialog = 1);
// mode 1 redraw, 2 hide, 3 highlight, 4 unhighlight (null ent: the screen).
int acedRedraw(const ads_name ent, int mode);

// ---- Host commands ------------------------------------------------------------

// Runs host commands with their answers: (type, value) pairs ended by RTNONE
// (or 0): RTSTR text ("" is Enter), RTPOINT/RT3DPOINT point, RTREAL/RTANG
// number, RTSHORT/RTLONG integer, RTENAME entity, RTPICKS selection set.
// An answer beyond what the command asks starts the next command. When the
// answers run out, a prompt that takes Enter gets Enter; a text-style edit
// ("_style") goes on with the user. RTNORM when every command ended well,
// RTCAN when one was cancelled, RTERROR when one failed (it reports why on
// the command line and changes no variable).
int acedCommand(int rtype, ...);
int acedCmd(const resbuf* rbp);

// ---- Geometry -----------------------------------------------------------------

// Coordinate systems: RTSHORT 0 world, 1 user (the world here), 2 display
// (the world here), 3 paper display; RTENAME an entity's own system;
// RT3DPOINT the system of that extrusion direction. disp != 0 treats pt as
// a displacement.
int acedTrans(const ads_point pt, const resbuf* from, const resbuf* to, int disp,
              ads_point result);
int acutPolar(const ads_point pt, ads_real angle, ads_real dist, ads_point result);
ads_real acutDistance(const ads_point p1, const ads_point p2);
ads_real acutAngle(const ads_point p1, const ads_point p2);
// Angle text: unit 0 degrees, 1 degrees/minutes/seconds, 2 grads, 3
// radians, 4 surveyor's; prec -1 takes AUPREC, unit -1 AUNITS.
int acdbAngToS(ads_real angle, int unit, int prec, ACHAR* str, std::size_t size);
// Number text: unit 1 scientific, 2 decimal, -1 LUNITS; prec -1 LUPREC.
int acdbRToS(ads_real value, int unit, int prec, ACHAR* str, std::size_t size);
// Intersection of the lines from1-to1 and from2-to2 (bounded segments when
// teston != 0): RTNORM, or RTNONE for parallel lines or no crossing.
int acdbInters(const ads_point from1, const ads_point to1, const ads_point from2,
               const ads_point to2, int teston, ads_point result);

namespace kanhost {
// Text of the last failure of an editor function of this thread.
const ACHAR* last_editor_error();
} // namespace kanhost
