// Work that is never dropped: which drawings changed since they were opened
// or saved, the question before a changed drawing goes, the names _SAVEAS
// takes, and the recovery files written every SAVETIME minutes.
#include "api/input_impl.h"
#include "api/state.h"
#include "api/text.h"

#include "winport/paths.h"
#include "winport/private_dir.h"

#include "kanhost/database.h"
#include "kanhost/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <poll.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// What is at a name beside a drawing that is no file to use: empty for a
// regular file of the user's own.
std::wstring foreign_kind(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return L"a symbolic link";
    if (S_ISFIFO(st.st_mode))
        return L"a FIFO";
    if (S_ISSOCK(st.st_mode))
        return L"a socket";
    if (S_ISDIR(st.st_mode))
        return L"a folder";
    if (!S_ISREG(st.st_mode))
        return L"a device";
    if (st.st_uid != ::geteuid())
        return L"another user's file";
    return {};
}


void note(const std::wstring& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "kanhost: %s\n", narrow(text).c_str());
    std::fflush(stderr);
}

bool modified_time(const std::string& path, struct timespec& out, bool regular_only = false)
{
    struct stat st {};
    if ((regular_only ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0 ||
        (regular_only && !foreign_kind(st).empty()))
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

// The longest name the folder takes (255 where it cannot be asked).
std::size_t name_limit(const std::string& folder)
{
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// stem + tail, the stem cut at the start of a character where the whole
// would not fit the folder: a recovery name never needs more room than the
// longest name there is.
std::string fitting_name(std::string stem, const std::string& tail, const std::string& folder)
{
    const std::size_t limit = name_limit(folder);
    if (stem.size() + tail.size() > limit) {
        std::size_t keep = limit > tail.size() ? limit - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return stem + tail;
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

// Whether a running host other than the holder of own keeps the file at
// path as its recovery file (it holds a lock on it while it runs).
bool held_by_another(const std::string& path, const OwnedFd& own = OwnedFd())
{
    struct stat there {}, mine {};
    if (::lstat(path.c_str(), &there) != 0)
        return false;
    if (own.get() >= 0 && ::fstat(own.get(), &mine) == 0 && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Removes a recovery file unless another running host keeps it.
void remove_unheld(const std::string& path, const OwnedFd& own = OwnedFd())
{
    if (!held_by_another(path, own))
        std::remove(path.c_str());
}

// A recovery file that this session did not write nor open stays: the
// changes it keeps were never the user's of this session.
void remove_recovery(AcApDocument::State& st)
{
    if (st.recovery_own)
        remove_unheld(recovery_path(st), st.recovery_hold);
    st.recovery_own = false;
    st.recovery_file.clear();
    st.recovery_hold.reset();
    st.dirty_since = 0;
}

// What a recovery file says of itself in its first group (a comment, which
// every reader skips): the drawing whose changes it keeps.
constexpr char kRecoveryOf[] = "recovery of ";

std::string recovery_comment(const AcApDocument::State& st)
{
    const std::string drawing = narrow(st.path);
    if (drawing.empty() || drawing.find_first_of("\r\n") != std::string::npos)
        return {};
    return "999\n" + std::string(kRecoveryOf) + drawing + "\n";
}

// The drawing a recovery file names in its comment; empty for a new
// drawing's (or one of a program that wrote none).
std::string drawing_of_recovery(const std::string& path)
{
    // Opened without waiting and read only when it is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return {};
    std::FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "r") : nullptr;
    if (!f) {
        ::close(fd);
        return {};
    }
    char line[8192];
    std::string drawing;
    if (std::fgets(line, sizeof line, f) && std::strcmp(line, "999\n") == 0 && std::fgets(line, sizeof line, f) &&
        std::strncmp(line, kRecoveryOf, sizeof kRecoveryOf - 1) == 0) {
        drawing = line + sizeof kRecoveryOf - 1;
        if (!drawing.empty() && drawing.back() == '\n')
            drawing.pop_back();
    }
    std::fclose(f);
    return drawing.size() > 1 && drawing.front() == '/' ? drawing : std::string();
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
    if (!st.recovery_file.empty())
        return st.recovery_file;
    const std::string dir = recovery_dir();
    if (st.path.empty())
        return dir + "/" + fitting_name(stem_of(narrow(st.title)), "-new-" + std::to_string(::getpid()) + ".dxf", dir);
    return recovery_path_of(narrow(st.path));
}

std::string recovery_path_of(const std::string& drawing)
{
    const std::string full = absolute(drawing);
    const std::string dir = recovery_dir();
    return dir + "/" + fitting_name(stem_of(full), "-" + path_key(full) + ".dxf", dir);
}

namespace {

// The recovery files an open of this session asked about (or, in a script
// run, named and kept): the start does not offer them again.
std::vector<std::string>& asked_recovery_files()
{
    static std::vector<std::string> asked;
    return asked;
}

std::wstring title_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return widen(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string file_to_open(const std::string& drawing, std::string& kept)
{
    kept.clear();
    const std::string recovered = newer_recovery_file(absolute(drawing));
    if (recovered.empty())
        return drawing;
    asked_recovery_files().push_back(recovered);
    // Only a person answers what a script could not foresee.
    if (input().strict()) {
        kept = recovered;
        note(L"the recovery file " + widen(recovered) + L" is newer than the drawing " + widen(drawing) +
             L" and keeps changes this script cannot know of: the drawing is opened as it is, and the file is "
             L"kept for the next start with a person");
        return drawing;
    }
    const int answer = ask_message_box(
        true,
        in_session_language(L"Plik odzyskiwania " + widen(recovered) + L" jest nowszy niż rysunek " +
                                title_of(drawing) + L". Otworzyć zachowane w nim zmiany?",
                            L"The recovery file " + widen(recovered) + L" is newer than the drawing " +
                                title_of(drawing) + L". Open the changes it keeps?"),
        L"Kantemor", KAN_MB_YESNO | KAN_MB_ICONQUESTION, false);
    return answer == KAN_IDYES ? recovered : drawing;
}

std::string newer_recovery_file(const std::string& drawing)
{
    const std::string rec = recovery_path_of(drawing);
    struct timespec r {}, d {};
    if (!modified_time(rec, r, true) || held_by_another(rec))
        return {};
    return !modified_time(drawing, d) || newer(r, d) ? rec : std::string();
}

void note_saved(AcApDocument* doc, const std::string& target)
{
    auto& st = doc->state();
    remove_recovery(st);
    // A recovery file of the file just written is older than it now (unless
    // another host, which has the drawing open too, keeps its changes there,
    // or a script run left it for a person).
    const std::string of_target = recovery_path_of(target);
    if (of_target != st.recovery_kept)
        remove_unheld(of_target);
    st.modified = false;
    ++st.saves;
}

void note_recovered(AcApDocument* doc)
{
    set_document_modified(doc, true);
    auto& st = doc->state();
    st.recovery_own = true;
    // Held from now on, as one this session wrote.
    const int fd = ::open(recovery_path(st).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    st.recovery_hold.reset(fd);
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
    std::string path = recovery_path(st);
    // Another host with the same drawing open keeps its own changes under
    // the drawing's name, or a file left for a person is there: this one's
    // get a name of their own.
    struct stat there {};
    const bool not_ours = ::lstat(path.c_str(), &there) == 0 && !foreign_kind(there).empty();
    if (st.recovery_file.empty() &&
        (path == st.recovery_kept || not_ours || held_by_another(path, st.recovery_hold))) {
        const std::string dir = recovery_dir();
        const std::string name = path.substr(dir.size() + 1);
        path = dir + "/" + fitting_name(name.substr(0, name.size() - 4), "-" + std::to_string(::getpid()) + ".dxf", dir);
    }
    // Unsaved drawings are for the user's eyes only: the folder is the
    // user's alone (0700) and every file in it 0600.
    winport::make_dirs(winport::user_data_dir());
    const std::string fault = winport::private_dir_fault(recovery_dir());
    if (!fault.empty()) {
        told = L"the recovery file " + widen(path) + L" could not be written: " + widen(fault);
        return false;
    }
    // A crash while writing must not cost the recovery file written
    // before: it is replaced as the drawing is.
    winport::FileReplacement::Options options;
    options.follow_link = false;
    options.mode = 0600;
    winport::FileReplacement file(path, options);
    const std::string comment = recovery_comment(st);
    bool ok = false;
    try {
        ok = file.write(comment) && write_dxf(*st.db, file, path) && file.commit();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        told = file.ok() && !last_error().empty() ? L"the recovery file could not be written: " + last_error()
                                                  : L"the recovery file " + widen(path) + L" could not be written: " +
                                                        widen(std::strerror(file.error() ? file.error() : errno));
        return false;
    }
    if (path != recovery_path(st))
        st.recovery_file = path;
    st.recovery_hold.reset(file.release());
    st.recovery_own = true;
    // The next one when the drawing changes again.
    st.dirty_since = 0;
    told = L"the recovery file " + widen(path) + L" keeps them";
    return true;
}

void keep_changed_documents(const std::wstring& why)
{
    for (AcApDocument* d : state().docs) {
        auto& st = d->state();
        if (!st.modified)
            continue;
        // Kept now, with the last change: a recovery file of minutes ago
        // would not hold them all.
        std::wstring told;
        keep_in_recovery_file(st, told);
        note(L"the changes to " + st.title + L" were not saved" + (why.empty() ? L"" : L" (" + why + L")") + L"; " +
             told);
    }
}

void note_unsaved_documents() { keep_changed_documents(L"the input ended"); }

void note_stopped_documents() { keep_changed_documents(L"the script stopped"); }

CommandMark::CommandMark()
{
    doc_ = active_document();
    db_ = doc_ ? doc_->database() : nullptr;
    if (!db_)
        return;
    const auto& st = doc_->state();
    mark_ = db_->changeMark();
    modified_ = st.modified;
    dirty_since_ = st.dirty_since;
    saves_ = st.saves;
}

CommandMark::~CommandMark()
{
    if (!db_)
        return;
    const auto& docs = state().docs;
    if (std::find(docs.begin(), docs.end(), doc_) == docs.end() || doc_->database() != db_)
        return;
    auto& st = doc_->state();
    // A save meanwhile wrote the drawing as it then was.
    if (st.saves != saves_ || !db_->takeBackTo(mark_))
        return;
    st.modified = modified_;
    st.dirty_since = dirty_since_;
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

// ---- saving the drawing's file ---------------------------------------------

FileIdentity FileIdentity::of(const struct stat& st)
{
    FileIdentity id;
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime_sec = st.st_mtim.tv_sec;
    id.mtime_nsec = st.st_mtim.tv_nsec;
    // An edit in place that puts the size and the time back still moves
    // the inode's change time, which no program can set.
    id.ctime_sec = st.st_ctim.tv_sec;
    id.ctime_nsec = st.st_ctim.tv_nsec;
    return id;
}

FileIdentity FileIdentity::of_file(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? of(st) : FileIdentity();
}

bool FileIdentity::operator==(const FileIdentity& o) const
{
    return known == o.known && (!known || (dev == o.dev && ino == o.ino && size == o.size &&
                                           mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec &&
                                           ctime_sec == o.ctime_sec && ctime_nsec == o.ctime_nsec));
}

void OwnedFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

namespace {

// Two hosts saving one drawing take turns: each holds a small lock file
// beside the drawing (flock) from its check of the file on the disk to the
// rename, and takes the file away before it lets go. A lock file that is
// gone or replaced while one waited is taken afresh. It is opened without
// waiting and used only when it is a regular file of the user's own: what
// anybody else put at its name (a FIFO would hang the open, another user's
// file held locked every save) is named, and the save goes on without it.
class SaveLock {
public:
    enum class Got { held, without, busy, signalled };

    explicit SaveLock(const std::string& drawing)
    {
        const std::size_t slash = drawing.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : drawing.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? drawing : drawing.substr(slash + 1);
        path_ = folder + ".kanlock-" + path_key(name).substr(0, 12);
    }
    ~SaveLock() { release(); }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // busy when another host of the user's held the lock for the whole
    // wait; without (and why in refused) when the name holds what is no
    // lock file of the user's. A folder where no lock file can be made is
    // one where the save itself fails (or one the user may not write in at
    // all): the save goes on without it. A signal that ends the session
    // ends the wait.
    Got acquire(std::wstring& refused)
    {
        // Kept open while it waits, so that the file it waits for is the
        // one it then holds.
        OwnedFd fd;
        for (int waited = 0; waited < 300;) {
            struct stat held {}, there {};
            if (fd.get() < 0) {
                fd.reset(::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
                if (fd.get() < 0)
                    return ::lstat(path_.c_str(), &there) == 0 ? refuse(there, refused) : Got::without;
                if (::fstat(fd.get(), &held) != 0 || !foreign_kind(held).empty())
                    return refuse(held, refused);
            }
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (pause())
                    return Got::signalled;
                ++waited;
                continue;
            }
            if (::fstat(fd.get(), &held) == 0 && ::lstat(path_.c_str(), &there) == 0 &&
                held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
                fd_.reset(fd.release());
                return Got::held;
            }
            fd.reset();
        }
        return Got::busy;
    }
    void release()
    {
        if (fd_.get() < 0)
            return;
        ::unlink(path_.c_str());
        fd_.reset();
    }
    const std::string& path() const { return path_; }

private:
    Got refuse(const struct stat& st, std::wstring& refused)
    {
        std::wstring kind = foreign_kind(st);
        refused = widen(path_) + L" is " + (kind.empty() ? L"no file to lock" : kind) +
                  L", not a lock file of this user's: the drawing is saved without the lock that keeps two hosts "
                  L"from saving it at once";
        return Got::without;
    }
    // 50 ms, or less when a signal comes: true for the signal.
    static bool pause()
    {
        struct pollfd wake = {ending_signal_fd(), POLLIN, 0};
        ::poll(&wake, wake.fd >= 0 ? 1 : 0, 50);
        return ending_signal_noted();
    }

    std::string path_;
    OwnedFd fd_;
};

std::wstring changed_question(const std::wstring& drawing)
{
    return in_session_language(L"Rysunek " + drawing +
                                   L" został zmieniony na dysku przez inny program od otwarcia lub ostatniego "
                                   L"zapisu. Zastąpić go?",
                               L"The drawing " + drawing +
                                   L" was changed on the disk by another program since it was opened or last "
                                   L"saved. Replace it?");
}

} // namespace

namespace {

bool replace_drawing_file(AcApDocument* doc, const std::string& target, std::wstring& error, bool& signalled)
{
    auto& st = doc->state();
    const std::wstring shown = widen(target);
    // A drawing protected against writing stays as it is: the rename would
    // need only the folder's permission.
    if (::access(target.c_str(), F_OK) == 0 && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS)) {
        error = shown + L" is read-only: use _SAVEAS <file> to save the drawing under another name";
        return false;
    }
    winport::FileReplacement file(target);
    if (!write_dxf(*st.db, file, target)) {
        error = last_error();
        return false;
    }
    // The file opened or last saved is replaced only while it is still the
    // one on the disk; another program's (or host's) version is replaced
    // only when the user says so.
    const bool own_file = !st.path.empty() && same_file(target, narrow(st.path));
    SaveLock lock(file.target());
    FileIdentity accepted = st.disk;
    for (;;) {
        std::wstring refused;
        const SaveLock::Got got = lock.acquire(refused);
        if (got == SaveLock::Got::signalled) {
            signalled = true;
            error = shown + L" was not saved: the session ended while the save waited for " + widen(lock.path());
            return false;
        }
        if (got == SaveLock::Got::busy) {
            error = shown + L" was not saved: another program keeps " + widen(lock.path()) + L" locked";
            return false;
        }
        if (!refused.empty())
            print(L"\n" + refused + L"\n");
        const FileIdentity now_there = FileIdentity::of_file(file.target());
        if (!own_file || !st.disk.known || !now_there.known || now_there == accepted)
            break;
        lock.release();
        auto& in = input();
        const bool ran_out_before = in.ran_out();
        const int answer =
            ask_message_box(true, changed_question(st.path), L"Kantemor", KAN_MB_YESNO | KAN_MB_ICONQUESTION, false);
        if (in.failed() || (!ran_out_before && in.ran_out())) {
            // Nobody is left to answer: the file on the disk stays, and the
            // changes are kept where the next start offers them.
            in.clear_ran_out();
            std::wstring kept;
            keep_in_recovery_file(st, kept);
            error = shown + L" was changed by another program since it was opened or saved, and is kept; " + kept;
            return false;
        }
        if (answer != KAN_IDYES) {
            error = shown + L" was changed by another program since it was opened or saved, and is kept";
            return false;
        }
        accepted = now_there;
    }
    if (!file.commit()) {
        error = L"cannot replace " + shown + L": " + widen(std::strerror(file.error()));
        return false;
    }
    st.disk = FileIdentity::of(file.committed());
    return true;
}

} // namespace

bool save_drawing_file(AcApDocument* doc, const std::string& target, std::wstring& error)
{
    bool signalled = false;
    const bool saved = replace_drawing_file(doc, target, error, signalled);
    // The save let go of everything it held: the changes go to the recovery
    // files, and the session ends.
    if (signalled)
        end_if_signalled();
    return saved;
}

// ---- recovery files at the start ---------------------------------------------

void offer_recovery_files()
{
    const std::string dir = recovery_dir();
    std::vector<std::string> files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.front() != '.' && name.compare(name.size() - 4, 4, ".dxf") == 0)
                files.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    const std::vector<std::string>& skipped = asked_recovery_files();
    auto& in = input();
    for (const std::string& path : files) {
        struct stat st {};
        // A running host's own (this one's too) is not offered, nor what is
        // no plain file.
        if (::lstat(path.c_str(), &st) != 0 || !foreign_kind(st).empty() || held_by_another(path) ||
            std::find(skipped.begin(), skipped.end(), path) != skipped.end())
            continue;
        const std::string drawing = drawing_of_recovery(path);
        const std::wstring of = drawing.empty() ? in_session_language(L"nowego rysunku", L"a new drawing")
                                                : in_session_language(L"rysunku ", L"the drawing ") + widen(drawing);
        const bool ran_out_before = in.ran_out();
        const int answer = ask_message_box(
            true,
            in_session_language(L"Plik odzyskiwania " + widen(path) + L" zachowuje niezapisane zmiany " + of +
                                    L". Otworzyć go?",
                                L"The recovery file " + widen(path) + L" keeps unsaved changes to " + of +
                                    L". Open it?"),
            L"Kantemor", KAN_MB_YESNO | KAN_MB_ICONQUESTION, false);
        // Nobody answered: the files stay for the next start.
        if (in.failed() || (!ran_out_before && in.ran_out()))
            return;
        if (answer != KAN_IDYES) {
            std::remove(path.c_str());
            continue;
        }
        std::unique_ptr<AcDbDatabase> db;
        try {
            db = load_dxf(path);
        } catch (...) {
            db.reset();
        }
        if (!db) {
            print(L"\n" + (last_error().empty() ? widen(path) + L": the file could not be read" : last_error()) +
                  L"\n");
            continue;
        }
        AcApDocument* doc = adopt_document(std::move(db), drawing);
        if (!doc)
            continue;
        // The file stays until its changes are saved or dropped, as this
        // session's own.
        doc->state().recovery_file = path;
        note_recovered(doc);
    }
}

} // namespace kanhost
