// The host's process-wide state behind the editor interface. Everything the
// global functions of edapi.h and host.h act on lives here.
#pragma once

#include <ctime>
#include <sys/stat.h>

#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace kanhost {

struct Module {
    std::string name;   // as asked for
    std::string path;   // resolved file, "" for an in-process entry point
    void* handle = nullptr;
    AcRxEntryPointFn entry = nullptr;
    bool unlocked = false;
    bool mdi_aware = false;
    void* app_id() { return this; }
};

struct DocFunction {
    std::wstring name;   // as registered
    int code = 0;
    Module* module = nullptr;
};

struct SelectionSet {
    std::vector<AcDbObjectId> ids;
    std::set<AcDbObjectId> members;
    bool add(AcDbObjectId id) {
        if (!members.insert(id).second)
            return false;
        ids.push_back(id);
        return true;
    }
    bool remove(AcDbObjectId id);
};

struct View {
    double cx = 0, cy = 0;
    double height = 100, width = 150;
};

// One version of a file on the disk: a file that another program wrote
// since has another inode, size, time or change time.
struct FileIdentity {
    bool known = false;
    unsigned long long dev = 0, ino = 0;
    long long size = 0;
    long long mtime_sec = 0, mtime_nsec = 0;
    long long ctime_sec = 0, ctime_nsec = 0;
    static FileIdentity of(const struct stat& st);
    // Not known when nothing is at path.
    static FileIdentity of_file(const std::string& path);
    bool operator==(const FileIdentity& o) const;
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// A descriptor closed when it goes.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    OwnedFd& operator=(OwnedFd&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    void reset(int fd = -1);
    int get() const { return fd_; }
    // The descriptor, no longer closed by this.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct PendingInit {
    int bits = 0;
    std::wstring keywords;
    bool set = false;
};

} // namespace kanhost

namespace kanhost {

// Marks its drawing changed on every change of its database.
class ModifiedWatch : public AcDbDatabaseReactor {
public:
    explicit ModifiedWatch(AcApDocument::State& st) : st_(st) {}
    void objectAppended(const AcDbDatabase*, const AcDbObject*) override;
    void objectErased(const AcDbDatabase*, const AcDbObject*, bool) override;
    void objectModified(const AcDbDatabase*, const AcDbObject*) override;
    bool readsModifiedObjects() const override { return false; }

private:
    void changed();
    AcApDocument::State& st_;
};

} // namespace kanhost

struct AcApDocument::State {
    // Before the database: it goes after it (the database says goodbye to
    // its reactors when it is deleted).
    std::unique_ptr<kanhost::ModifiedWatch> watch;
    bool modified = false;        // changed since opened or saved
    unsigned saves = 0;           // how many times it was saved
    std::time_t dirty_since = 0;  // first change not yet in a recovery file; 0 none
    bool recovery_own = false;    // its recovery file holds this session's changes
    // The recovery file it was opened from at the start (named after
    // another session); empty: the one its name gives.
    std::string recovery_file;
    // The recovery file this session writes, locked while it runs: no
    // other host offers it.
    kanhost::OwnedFd recovery_hold;
    // A newer recovery file found when a script opened the drawing: not
    // this session's, kept for a person; this session's changes go to a
    // recovery file of their own.
    std::string recovery_kept;
    // The drawing's file as it was opened or last saved.
    kanhost::FileIdentity disk;
    std::unique_ptr<AcDbDatabase> db;
    std::wstring path;   // full path ("" for a new drawing)
    std::wstring title;  // file name with extension
    std::vector<kanhost::DocFunction> functions;
    std::vector<AcDbObjectId> pickfirst;
    std::vector<AcDbObjectId> previous;
    std::set<kanhost::Module*> dwg_loaded;   // modules that had kLoadDwgMsg for it
    double area = 0, perimeter = 0;
    double lastpoint[3] = {0, 0, 0};
    kanhost::View view;
    kanhost::View previous_view;
    std::set<AcDbObjectId> highlighted;
    int regen_count = 0;
};

namespace kanhost {

struct HostState {
    std::vector<AcApDocument*> docs;
    AcApDocument* current = nullptr;
    std::vector<AcApDocManagerReactor*> doc_reactors;
    std::vector<AcEditorReactor*> editor_reactors;
    std::vector<std::unique_ptr<Module>> modules;
    Module* messaged = nullptr;      // module inside an entry-point call
    std::map<std::int64_t, SelectionSet> sets;
    std::int64_t next_set = 1;
    int invoked_code = -1;
    bool returned = false;
    InputSource input;
    Output output;
    std::vector<MessageBoxRecord> boxes;
    AbortHandler abort_handler;
    double pick_box = 1.0;
    PendingInit init;
    std::wstring last_input;         // text of the last RTKWORD answer
    std::wstring title = L"Kantemor Host - [Drawing1.dxf]";
    int use_dialog = 1;
    int untitled = 0;
    int command_depth = 0;
    std::map<std::wstring, std::wstring> session_texts;  // session variables
    std::map<std::wstring, double> session_numbers;
    std::vector<std::function<bool(std::wstring&)>> probes;
    bool between_commands = false;  // the command prompt waits for a line
};

HostState& state();

// A path made absolute against the working folder.
std::string absolute(const std::string& path);

// Unsaved changes and recovery files (drawings.cpp).
void watch_changes(AcApDocument* doc);
// After doc was written to target (before it takes that name).
void note_saved(AcApDocument* doc, const std::string& target);
// doc was opened from its recovery file: changed, and the file is its.
void note_recovered(AcApDocument* doc);
// The folder of the recovery files: beside the user's data.
std::string recovery_dir();
std::string recovery_path(const AcApDocument::State& st);
// The recovery file of a drawing when it is newer than the drawing; empty
// otherwise.
std::string newer_recovery_file(const std::string& drawing);
// What an open of drawing reads: a person is asked whether a newer
// recovery file is to be opened instead; a script run, which could not know
// of it, reads the drawing, and the file is named on standard error and
// kept (in kept) for the next start with a person.
std::string file_to_open(const std::string& drawing, std::string& kept);
// A typed file name without the quotes around it.
std::wstring unquoted(const std::wstring& typed);
// A typed file name: without its quotes, ".dxf" added when it has no
// extension.
std::wstring save_name(const std::wstring& typed);
// Whether two names name one file.
bool same_file(const std::string& a, const std::string& b);
// True when nothing else is at that name, or the user lets it be replaced
// (the drawing's own file is no other).
bool may_replace(const std::wstring& name, AcApDocument* doc);
// The name a typed file name saves doc to, as _SAVEAS takes it; false
// when it names nothing or the user keeps the file that is there.
bool checked_save_name(const std::wstring& typed, AcApDocument* doc, std::wstring& out);
// Keeps whether each open drawing was changed while it lives: what runs
// meanwhile is no change of the user's.
class ModifiedKept {
public:
    ModifiedKept();
    ~ModifiedKept();
    ModifiedKept(const ModifiedKept&) = delete;
    ModifiedKept& operator=(const ModifiedKept&) = delete;

private:
    std::vector<std::pair<AcApDocument*, bool>> kept_;
};
// One command line on the active drawing: when the command made objects and
// erased every one of them again before it ended (a measurement cancelled
// after its start mark and rubber lines were drawn), and changed nothing
// older, they are taken back whole, handles too, and the drawing is changed
// only if it was before.
class CommandMark {
public:
    CommandMark();
    ~CommandMark();
    CommandMark(const CommandMark&) = delete;
    CommandMark& operator=(const CommandMark&) = delete;

private:
    AcApDocument* doc_ = nullptr;
    AcDbDatabase* db_ = nullptr;
    AcDbDatabase::ChangeMark mark_;
    bool modified_ = false;
    std::time_t dirty_since_ = 0;
    unsigned saves_ = 0;
};
// While it lives the command prompt waits for a line: no command runs.
class BetweenCommands {
public:
    BetweenCommands() : was_(state().between_commands) { state().between_commands = true; }
    ~BetweenCommands() { state().between_commands = was_; }
    BetweenCommands(const BetweenCommands&) = delete;
    BetweenCommands& operator=(const BetweenCommands&) = delete;

private:
    bool was_;
};
// Writes the drawing to its recovery file (a new file renamed over the old
// one); false when it could not be written. told gets "the recovery file
// ... keeps them" or why it could not be written.
bool keep_in_recovery_file(AcApDocument::State& st, std::wstring& told);
// Every changed drawing kept in its recovery file, each told on standard
// error with where it went (and why, when why is not empty).
void keep_changed_documents(const std::wstring& why = std::wstring());
void clear_quit_request();
AcApDocument::State* cur_doc();       // null when no document
AcDbDatabase* cur_db();
void set_error(const std::wstring& msg);
// A system variable that can be read but not set.
bool variable_read_only(const std::wstring& name);
void print(const std::wstring& text);
// Writes doc to target through the one file replacement, after the checks
// of a save: a drawing the user may not write is not replaced, and the
// drawing's own file is replaced only while it is the one opened or last
// saved (or the user says so); false with error.
bool save_drawing_file(AcApDocument* doc, const std::string& target, std::wstring& error);

// Sends a message to a module with a document current for the call.
AcRx::AppRetCode send_message(Module& m, AcRx::AppMsgCode msg, void* pkt, AcApDocument* doc);
void notify_command(int what, const std::wstring& name);  // 0 start, 1 end, 2 cancel, 3 fail
void notify_deep_clone(AcDbIdMapping& map);

// Selection sets: new name for a list of ids; the set behind a name.
void make_set(const std::vector<AcDbObjectId>& ids, ads_name out);
SelectionSet* find_set(const ads_name ss);
bool id_of(const ads_name ent, AcDbObjectId& id);
void name_of(AcDbObjectId id, ads_name out);

// Input helpers for the host commands.
int cancel_code();  // RTCAN
void clear_selection_state();

} // namespace kanhost
