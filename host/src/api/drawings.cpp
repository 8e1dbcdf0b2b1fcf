// Work that is never dropped: which drawings changed since they were opened
// or saved, the question before a changed drawing goes, the names _SAVEAS
// takes, and the recovery files written every SAVETIME minutes.
#include "api/input_impl.h"
#include "api/state.h"
#include "api/text.h"

#include "winport/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kanhost {

void ModifiedWatch::objectAppended(const AcDbDatabase*, const AcDbObject*) { changed(); }
void ModifiedWatch::objectErased(const AcDbDatabase*, const AcDbObject*, bool) { changed(); }
void ModifiedWatch::objectModified(const AcDbDatabase*, const AcDbObject*) { changed(); }

namespace {

std::function<std::time_t()>& clock_slot()
{
    static std::function<std::time_t()> clock;
    return clock;
}

std::time_t now() { return clock_slot() ? clock_slot()() : std::time(nullptr); }

bool quit_flag = false;

void note(const std::wstring& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "kanhost: %s\n", narrow(text).c_str());
    std::fflush(stderr);
}

bool modified_time(const std::string& path, struct timespec& out)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out = st.st_mtim;
    return true;
}

bool newer(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Drawings of one name in two folders get recovery files of their own.
std::string path_key(const std::string& path)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

std::string stem_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// SAVETIME counts minutes; KANHOST_SAVETIME_UNIT=seconds makes it count
// seconds, so that a run can be watched writing its recovery files.
std::time_t savetime_unit()
{
    const char* unit = std::getenv("KANHOST_SAVETIME_UNIT");
    return unit && std::strcmp(unit, "seconds") == 0 ? 1 : 60;
}

// A recovery file that this session did not write nor open stays: the
// changes it keeps were never the user's of this session.
void remove_recovery(AcApDocument::State& st)
{
    if (st.recovery_own)
        std::remove(recovery_path(st).c_str());
    st.recovery_own = false;
    st.dirty_since = 0;
}

} // namespace

void ModifiedWatch::changed()
{
    if (!st_.modified || st_.dirty_since == 0)
        st_.dirty_since = now();
    st_.modified = true;
}

void set_host_clock(std::function<std::time_t()> clock) { clock_slot() = std::move(clock); }

bool document_modified(AcApDocument* doc) { return doc && doc->state().modified; }

void set_document_modified(AcApDocument* doc, bool modified)
{
    if (!doc)
        return;
    doc->state().modified = modified;
    doc->state().dirty_since = modified ? now() : 0;
}

void watch_changes(AcApDocument* doc)
{
    auto& st = doc->state();
    st.watch = std::make_unique<ModifiedWatch>(st);
    st.db->addReactor(st.watch.get());
}

std::string recovery_dir() { return winport::path_join(winport::user_data_dir(), "recovery"); }

std::string recovery_path(const AcApDocument::State& st)
{
    if (st.path.empty())
        return recovery_dir() + "/" + stem_of(narrow(st.title)) + "-new-" + std::to_string(::getpid()) + ".dxf";
    return recovery_path_of(narrow(st.path));
}

std::string recovery_path_of(const std::string& drawing)
{
    const std::string full = absolute(drawing);
    return recovery_dir() + "/" + stem_of(full) + "-" + path_key(full) + ".dxf";
}

std::string newer_recovery_file(const std::string& drawing)
{
    const std::string rec = recovery_path_of(drawing);
    struct timespec r {}, d {};
    if (!modified_time(rec, r))
        return {};
    return !modified_time(drawing, d) || newer(r, d) ? rec : std::string();
}

void note_saved(AcApDocument* doc, const std::string& target)
{
    auto& st = doc->state();
    remove_recovery(st);
    // A recovery file of the file just written is older than it now.
    std::remove(recovery_path_of(target).c_str());
    st.modified = false;
}

void note_recovered(AcApDocument* doc)
{
    set_document_modified(doc, true);
    doc->state().recovery_own = true;
}

bool settle_document(AcApDocument* doc)
{
    if (!doc || !doc->state().modified)
        return true;
    auto& st = doc->state();
    auto& in = input();
    const bool ran_out_before = in.ran_out();
    const std::wstring question =
        in_session_language(L"Zapisać zmiany w " + st.title + L"?", L"Save the changes to " + st.title + L"?");
    const int answer =
        ask_message_box(true, question, L"Kantemor", KAN_MB_YESNOCANCEL | KAN_MB_ICONQUESTION, false);
    if (in.failed())
        return false;
    if (!ran_out_before && in.ran_out()) {
        // Nobody is left to answer: the changes stay unsaved, kept in the
        // recovery file that the next start offers, and whoever ran it is
        // told where.
        in.clear_ran_out();
        std::wstring kept;
        keep_in_recovery_file(st, kept);
        note(L"the changes to " + st.title + L" were not saved (no answer to \"" + question + L"\"); " + kept);
        st.modified = false;  // told once
        return true;
    }
    if (answer == KAN_IDNO) {
        remove_recovery(st);
        st.modified = false;
        return true;
    }
    if (answer != KAN_IDYES)
        return false;
    std::string target = narrow(st.path);
    if (target.empty()) {
        // A new drawing is named as _SAVEAS names it, and asks before
        // replacing another file.
        ACHAR typed[1024] = {};
        std::wstring name;
        if (acedGetString(1, L"\nEnter file name: ", typed, 1024) != RTNORM || !checked_save_name(typed, doc, name))
            return false;
        target = narrow(name);
    }
    std::wstring err;
    if (!save_document(doc, target, &err)) {
        print(L"\n" + err + L"\n");
        return false;
    }
    print(L"\nSaved " + st.path + L"\n");
    return true;
}

bool settle_all_documents()
{
    const std::vector<AcApDocument*> docs = state().docs;
    for (AcApDocument* d : docs)
        if (!settle_document(d))
            return false;
    return true;
}

bool keep_in_recovery_file(AcApDocument::State& st, std::wstring& told)
{
    const std::string path = recovery_path(st);
    std::string text;
    try {
        text = save_dxf_text(*st.db);
    } catch (const std::bad_alloc&) {
        told = L"the recovery file " + widen(path) + L" could not be written: not enough memory";
        return false;
    } catch (...) {
        told = L"the recovery file " + widen(path) + L" could not be written";
        return false;
    }
    // A crash while writing must not cost the recovery file written
    // before.
    if (!winport::make_dirs(recovery_dir()) || !winport::write_file_replacing(path, text)) {
        told = L"the recovery file " + widen(path) + L" could not be written: " + widen(std::strerror(errno));
        return false;
    }
    st.recovery_own = true;
    // The next one when the drawing changes again.
    st.dirty_since = 0;
    told = L"the recovery file " + widen(path) + L" keeps them";
    return true;
}

void keep_changed_documents()
{
    for (AcApDocument* d : state().docs) {
        auto& st = d->state();
        if (!st.modified)
            continue;
        std::wstring told;
        keep_in_recovery_file(st, told);
        note(L"the changes to " + st.title + L" were not saved; " + told);
    }
}

void note_unsaved_documents()
{
    for (AcApDocument* d : state().docs) {
        auto& st = d->state();
        if (!st.modified)
            continue;
        std::wstring text = L"the changes to " + st.title + L" were not saved (the input ended)";
        const std::string rec = recovery_path(st);
        if (winport::file_exists(rec))
            text += L"; the recovery file " + widen(rec) + L" keeps them";
        note(text);
    }
}

ModifiedKept::ModifiedKept()
{
    for (AcApDocument* d : state().docs)
        kept_.emplace_back(d, d->state().modified);
}

ModifiedKept::~ModifiedKept()
{
    const auto& docs = state().docs;
    for (const auto& [doc, modified] : kept_)
        if (std::find(docs.begin(), docs.end(), doc) != docs.end() && !modified)
            set_document_modified(doc, false);
}

void request_quit() { quit_flag = true; }
bool quit_requested() { return quit_flag; }
void clear_quit_request() { quit_flag = false; }

std::wstring unquoted(const std::wstring& typed)
{
    std::wstring name(trim(typed));
    if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"')
        name = std::wstring(trim(name.substr(1, name.size() - 2)));
    return name;
}

std::wstring save_name(const std::wstring& typed)
{
    std::wstring name = unquoted(typed);
    if (name.empty())
        return name;
    const std::size_t slash = name.find_last_of(L'/');
    const std::size_t dot = name.find_last_of(L'.');
    const bool has_extension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1) &&
                               dot + 1 < name.size();
    if (!has_extension) {
        if (!name.empty() && name.back() == L'.')
            name.pop_back();
        name += L".dxf";
    }
    return name;
}

bool same_file(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return absolute(a) == absolute(b);
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool may_replace(const std::wstring& name, AcApDocument* doc)
{
    const std::string path = narrow(name);
    if (!winport::file_exists(path) || (doc && same_file(path, narrow(doc->state().path))))
        return true;
    // A script names the files it writes, and replaces them as it always
    // did; a person is asked.
    if (input().strict())
        return true;
    return ask_message_box(true,
                           in_session_language(L"Plik " + name + L" już istnieje. Zastąpić go?",
                                               L"The file " + name + L" exists already. Replace it?"),
                           L"Kantemor", KAN_MB_YESNO | KAN_MB_ICONQUESTION, false) == KAN_IDYES;
}

bool checked_save_name(const std::wstring& typed, AcApDocument* doc, std::wstring& out)
{
    out = save_name(typed);
    return !out.empty() && may_replace(out, doc);
}

void save_recovery_files_if_due()
{
    // Only between commands: a drawing half way through a command is not
    // one the user would want back.
    if (!state().between_commands || state().command_depth > 0)
        return;
    resbuf rb;
    if (acedGetVar(L"SAVETIME", &rb) != RTNORM || rb.restype != RTSHORT || rb.resval.rint <= 0)
        return;
    const std::time_t interval = static_cast<std::time_t>(rb.resval.rint) * savetime_unit();
    const std::time_t t = now();
    for (AcApDocument* d : state().docs) {
        auto& st = d->state();
        if (!st.modified || st.dirty_since == 0 || t - st.dirty_since < interval)
            continue;
        std::wstring told;
        if (!keep_in_recovery_file(st, told))
            note(told);
        // The next one when the drawing changes again, also after a failure.
        st.dirty_since = 0;
    }
}

} // namespace kanhost
