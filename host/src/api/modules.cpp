// Plug-in modules: loading by name, the entry-point messages, LISP
// functions registered per drawing and their invocation.
#include "kanhost/module_commands.h"
#include "api/state.h"
#include "api/text.h"

#include "winport/paths.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>

namespace kanhost {

AcRx::AppRetCode send_message(Module& m, AcRx::AppMsgCode msg, void* pkt, AcApDocument* doc)
{
    auto& s = state();
    AcApDocument* before = s.current;
    Module* before_module = s.messaged;
    // Only a different, non-null drawing is made current for the call, with its database as the
    // working one; a null doc or the current drawing leaves everything as it is.
    if (doc && doc != before) {
        s.current = doc;
        set_working_database(doc->database());
    }
    // acedDefun records s.messaged as the owner of each function it registers, so it must name
    // this module during the entry call. The previous value is put back afterward so that a
    // message sent from inside another message unwinds to the outer module.
    s.messaged = &m;
    AcRx::AppRetCode rc = AcRx::kRetError;
    // An exception thrown by the module is reported and turned into kRetError, so the restoring
    // steps below still run.
    try {
        rc = m.entry(msg, pkt);
    } catch (...) {
        print(L"\nModule " + widen(m.name) + L" failed while handling a host message.\n");
        rc = AcRx::kRetError;
    }
    s.messaged = before_module;
    if (doc && doc != before) {
        // the module may have closed or switched drawings meanwhile
        bool alive = std::find(s.docs.begin(), s.docs.end(), before) != s.docs.end();
        // If the earlier drawing was closed during the call, whichever drawing is current now
        // stays current.
        s.current = alive ? before : s.current;
        set_working_database(s.current ? s.current->database() : nullptr);
    }
    return rc;
}

namespace {

// A module is identified by the address of its Module object; returns nullptr when app matches
// none.
Module* module_of_app(const void* app)
{
    for (auto& m : state().modules)
        if (m.get() == app)
            return m.get();
    return nullptr;
}

// Folders in search order: the non-empty parts of KANHOST_MODULE_PATH split at ':', then the
// executable's folder, then its Kantemor subfolder. For example, "a::b:" gives a and b; the empty
// middle and trailing parts are skipped, and the `<=` lets the trailing part be examined at all.
std::vector<std::string> search_folders()
{
    std::vector<std::string> out;
    if (const char* env = std::getenv("KANHOST_MODULE_PATH")) {
        std::string p = env;
        size_t start = 0;
        while (start <= p.size()) {
            size_t colon = p.find(':', start);
            std::string part = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!part.empty())
                out.push_back(part);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    std::string exe = winport::exe_dir();
    out.push_back(exe);
    out.push_back(winport::path_join(exe, "Kantemor"));
    return out;
}

// A name without "/" is looked for in the module folders, first as given,
// then as lib<name>.so and <name>.so; a path is taken as it is.
std::string resolve(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::vector<std::string> names{name};
    // A name already ending in ".so" is tried only as given.
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".so") != 0) {
        names.push_back("lib" + name + ".so");
        names.push_back(name + ".so");
    }
    for (const auto& dir : search_folders())
        for (const auto& n : names) {
            std::string p = winport::path_join(dir, n);
            if (winport::file_exists(p))
                return p;
        }
    // When nothing is found, "geo" resolves to "libgeo.so" and a name ending in ".so" to itself,
    // which dlopen then looks for on its own paths.
    return names.size() > 1 ? names[1] : name;  // let the system search
}

// The module is listed before kInitAppMsg so that lookups during its initialisation find it. On
// failure, it is removed together with every function it registered in any drawing, and its
// library is closed. On success, each open drawing gets one kLoadDwgMsg.
bool start_module(std::unique_ptr<Module> owned, std::wstring* error)
{
    auto& s = state();
    Module* m = owned.get();
    s.modules.push_back(std::move(owned));
    // What a module sets up in the open drawings as it starts is no change
    // of the user's.
    ModifiedKept kept;
    AcRx::AppRetCode rc = send_message(*m, AcRx::kInitAppMsg, m->app_id(), nullptr);
    if (rc != AcRx::kRetOK) {
        std::wstring msg = L"module " + widen(m->name) + L" failed to initialise";
        set_error(msg);
        if (error)
            *error = msg;
        // The handle is read first because erasing the entry destroys the Module.
        void* handle = m->handle;
        s.modules.erase(std::find_if(s.modules.begin(), s.modules.end(), [&](auto& p) { return p.get() == m; }));
        for (auto* doc : s.docs) {
            auto& fs = doc->state().functions;
            fs.erase(std::remove_if(fs.begin(), fs.end(), [&](auto& f) { return f.module == m; }), fs.end());
        }
        if (handle)
            dlclose(handle);
        return false;
    }
    // A copy is walked because the module may open or close drawings while handling kLoadDwgMsg.
    // The find skips drawings closed meanwhile, and dwg_loaded keeps a drawing from being messaged
    // twice.
    auto docs = s.docs;
    for (auto* doc : docs) {
        if (std::find(s.docs.begin(), s.docs.end(), doc) == s.docs.end())
            continue;
        if (doc->state().dwg_loaded.insert(m).second)
            send_message(*m, AcRx::kLoadDwgMsg, doc, doc);
    }
    return true;
}

} // namespace

// For an entry function already in the process: no library handle or path is stored, and unlike
// load_module the name is not checked against loaded modules.
bool load_module_entry(const std::string& name, AcRxEntryPointFn entry, std::wstring* error)
{
    if (!entry) {
        if (error)
            *error = L"no entry point";
        return false;
    }
    auto m = std::make_unique<Module>();
    m->name = name;
    m->entry = entry;
    return start_module(std::move(m), error);
}

bool load_module(const std::string& name, std::wstring* error)
{
    auto fail = [&](const std::wstring& msg) {
        set_error(msg);
        if (error)
            *error = msg;
        return false;
    };
    for (auto& m : state().modules)
        if (m->name == name)
            return fail(L"module " + widen(name) + L" is already loaded");
    std::string path = resolve(name);
    // Clears any earlier message so that the one read after dlopen belongs to this call.
    dlerror();
    // RTLD_NOW resolves every symbol now, so a missing one fails here rather than at its first
    // call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(L"cannot load module " + widen(name) + L": " + widen(why ? why : "not found"));
    }
    auto entry = reinterpret_cast<AcRxEntryPointFn>(dlsym(handle, "acrxEntryPoint"));
    if (!entry) {
        dlclose(handle);
        return fail(L"module " + widen(name) + L" has no entry point acrxEntryPoint");
    }
    auto m = std::make_unique<Module>();
    m->name = name;
    m->path = path;
    m->handle = handle;
    m->entry = entry;
    return start_module(std::move(m), error);
}

// Refuses a module whose unlocked flag is false. The result of kUnloadAppMsg is not checked: the
// module's functions and its dwg_loaded marks are removed from every drawing, then the entry is
// erased and the library closed.
bool unload_module(const std::string& name, std::wstring* error)
{
    auto& s = state();
    auto it = std::find_if(s.modules.begin(), s.modules.end(), [&](auto& m) { return m->name == name; });
    if (it == s.modules.end()) {
        if (error)
            *error = L"module " + widen(name) + L" is not loaded";
        return false;
    }
    Module* m = it->get();
    if (!m->unlocked) {
        if (error)
            *error = L"module " + widen(name) + L" cannot be unloaded (it is locked)";
        return false;
    }
    send_message(*m, AcRx::kUnloadAppMsg, m->app_id(), nullptr);
    for (auto* doc : s.docs) {
        auto& fs = doc->state().functions;
        fs.erase(std::remove_if(fs.begin(), fs.end(), [&](auto& f) { return f.module == m; }), fs.end());
        doc->state().dwg_loaded.erase(m);
    }
    // Read before erasing, since the Module is destroyed with its entry.
    void* handle = m->handle;
    s.modules.erase(std::find_if(s.modules.begin(), s.modules.end(), [&](auto& p) { return p.get() == m; }));
    if (handle)
        dlclose(handle);
    return true;
}

std::vector<std::string> loaded_modules()
{
    std::vector<std::string> out;
    for (auto& m : state().modules)
        out.push_back(m->name);
    return out;
}

// Lists the current drawing's module functions named "C:" or "c:" plus at least one character,
// with the prefix cut off: "C:LINE2" of module geo gives ("geo", "LINE2").
std::vector<std::pair<std::string, std::wstring>> module_commands()
{
    std::vector<std::pair<std::string, std::wstring>> out;
    auto* doc = cur_doc();
    if (!doc)
        return out;
    for (const auto& f : doc->functions)
        if (f.module && f.name.size() > 2 && (f.name[0] == L'C' || f.name[0] == L'c') && f.name[1] == L':')
            out.emplace_back(f.module->name, f.name.substr(2));
    return out;
}

// "LINE2" is looked up as "C:LINE2", case-insensitively, taking the first match. invoked_code,
// read by acedGetFunCode, and the returned flag are saved and restored around the call, so a
// nested invocation leaves the outer values intact.
int invoke_function(const std::wstring& name)
{
    auto& s = state();
    auto* doc = cur_doc();
    if (!doc) {
        set_error(L"no drawing is open");
        return RTERROR;
    }
    std::wstring want = name;
    if (!(want.size() > 2 && (want[0] == L'c' || want[0] == L'C') && want[1] == L':'))
        want = L"C:" + want;
    const DocFunction* f = nullptr;
    for (const auto& fn : doc->functions)
        if (equal_nocase(fn.name, want)) {
            f = &fn;
            break;
        }
    if (!f || !f->module) {
        set_error(L"unknown function " + name);
        return RTERROR;
    }
    Module* m = f->module;
    int code = f->code;
    int saved_code = s.invoked_code;
    bool saved_ret = s.returned;
    s.invoked_code = code;
    s.returned = false;
    AcRx::AppRetCode rc = send_message(*m, AcRx::kInvkSubrMsg, nullptr, nullptr);
    s.invoked_code = saved_code;
    s.returned = saved_ret;
    return rc == AcRx::kRetOK ? RTNORM : RTERROR;
}

} // namespace kanhost

using namespace kanhost;

// The lock functions only set the flag that unload_module checks; each returns false when app is
// no loaded module.
bool acrxUnlockApplication(void* app)
{
    Module* m = module_of_app(app);
    if (!m)
        return false;
    m->unlocked = true;
    return true;
}

bool acrxLockApplication(void* app)
{
    Module* m = module_of_app(app);
    if (!m)
        return false;
    m->unlocked = false;
    return true;
}

bool acrxApplicationIsLocked(const void* app)
{
    Module* m = module_of_app(app);
    return m && !m->unlocked;
}

bool acrxRegisterAppMDIAware(void* app)
{
    Module* m = module_of_app(app);
    if (!m)
        return false;
    m->mdi_aware = true;
    return true;
}

bool acrxLoadModule(const ACHAR* name, bool printIt)
{
    if (!name)
        return false;
    std::wstring err;
    bool ok = load_module(narrow(name), &err);
    if (printIt)
        print(ok ? L"\nModule " + std::wstring(name) + L" loaded.\n" : L"\n" + err + L"\n");
    return ok;
}

bool acrxUnloadModule(const ACHAR* name)
{
    return name && unload_module(narrow(name), nullptr);
}

// The owner is the module currently handling a message, or null outside one. When the same module
// registers a name again, its code and spelling are updated in place; otherwise every function of
// that name, of any module, is dropped before the new one is appended.
int acedDefun(const ACHAR* name, int code)
{
    auto& s = state();
    auto* doc = cur_doc();
    if (!name || !*name || code < 0 || !doc) {
        set_error(L"acedDefun: bad name or code, or no drawing");
        return RTERROR;
    }
    for (auto& f : doc->functions)
        if (equal_nocase(f.name, name) && f.module == s.messaged) {
            f.code = code;
            f.name = name;
            return RTNORM;
        }
    // a name of another module is taken over by the newer registration
    auto& fs = doc->functions;
    fs.erase(std::remove_if(fs.begin(), fs.end(), [&](auto& f) { return equal_nocase(f.name, name); }), fs.end());
    fs.push_back({name, code, s.messaged});
    return RTNORM;
}

// Both the name (case-insensitive) and the code must match; only the first such function is
// removed.
int acedUndef(const ACHAR* name, int code)
{
    auto* doc = cur_doc();
    if (!name || !doc)
        return RTERROR;
    auto& fs = doc->functions;
    auto it = std::find_if(fs.begin(), fs.end(), [&](auto& f) { return equal_nocase(f.name, name) && f.code == code; });
    if (it == fs.end())
        return RTERROR;
    fs.erase(it);
    return RTNORM;
}

int acedGetFunCode() { return state().invoked_code; }

// invoked_code is negative outside an invocation, so a return call made then fails. The acedRet*
// functions below only set the flag; the value passed is not stored.
static int mark_returned()
{
    auto& s = state();
    if (s.invoked_code < 0)
        return RTERROR;
    s.returned = true;
    return RTNORM;
}

int acedRetVoid() { return mark_returned(); }
int acedRetNil() { return mark_returned(); }
int acedRetT() { return mark_returned(); }
int acedRetInt(int) { return mark_returned(); }
int acedRetReal(ads_real) { return mark_returned(); }
int acedRetStr(const ACHAR*) { return mark_returned(); }
