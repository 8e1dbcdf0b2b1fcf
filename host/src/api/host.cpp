// Documents, the document manager, the editor and its reactors, the main
// window, message boxes and output.
#include "api/input_impl.h"
#include "api/state.h"
#include "api/text.h"

#include "winport/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kanhost {

namespace {
// Per thread, so a message set on one thread never replaces another thread's; last_editor_error
// returns a pointer into this string, valid until that thread's next set_error.
thread_local std::wstring g_error;
}

HostState& state()
{
    // Created on first use and shared by every host function in the process: documents, reactors,
    // modules, input and output all live here.
    static HostState s;
    return s;
}

void set_error(const std::wstring& msg) { g_error = msg; }
const ACHAR* last_editor_error() { return g_error.c_str(); }

void print(const std::wstring& text) { state().output.write(text); }

AcApDocument::State* cur_doc()
{
    auto& s = state();
    return s.current ? &s.current->state() : nullptr;
}

AcDbDatabase* cur_db()
{
    auto* d = cur_doc();
    return d ? d->db.get() : nullptr;
}

InputSource& input() { return state().input; }
Output& output() { return state().output; }
std::vector<MessageBoxRecord>& message_boxes() { return state().boxes; }

// Text accumulates until take(); when an echo function is installed it also receives each piece as
// it is written.
void Output::write(const std::wstring& text)
{
    text_ += text;
    if (echo_)
        echo_(text);
}

// Swapping leaves the buffer empty, so each piece of text is returned by one take() only.
std::wstring Output::take()
{
    std::wstring t;
    t.swap(text_);
    return t;
}

double pick_box() { return state().pick_box; }
void set_pick_box(double h)
{
    // Zero and negative heights are ignored, keeping the previous pick box.
    if (h > 0)
        state().pick_box = h;
}

void set_abort_handler(AbortHandler handler) { state().abort_handler = std::move(handler); }

// what selects the notification: 0 start, 1 ended, 2 cancelled, any other value failed. An
// exception from one reactor is reported and the loop goes on with the rest.
void notify_command(int what, const std::wstring& name)
{
    auto reactors = state().editor_reactors;  // a reactor may remove itself
    for (auto* r : reactors) {
        try {
            switch (what) {
            case 0: r->commandWillStart(name.c_str()); break;
            case 1: r->commandEnded(name.c_str()); break;
            case 2: r->commandCancelled(name.c_str()); break;
            default: r->commandFailed(name.c_str()); break;
            }
        } catch (...) {
            print(L"\n; a reactor failed in its command notification\n");
        }
    }
}

void notify_deep_clone(AcDbIdMapping& map)
{
    auto reactors = state().editor_reactors;
    for (auto* r : reactors) {
        try {
            r->endDeepClone(map);
        } catch (...) {
            print(L"\n; a reactor failed in its deep-clone notification\n");
        }
    }
}

// ---- documents ------------------------------------------------------------

std::string absolute(const std::string& path)
{
    // Empty and absolute paths are returned unchanged; a relative one is joined to the working
    // directory, or returned as given when getcwd fails, for example for a directory longer than
    // the buffer.
    if (path.empty() || path[0] == '/')
        return path;
    char buf[4096];
    if (!getcwd(buf, sizeof buf))
        return path;
    return std::string(buf) + "/" + path;
}

} // namespace kanhost

// The one place where documents are created and deleted: add_document makes them and
// close_document destroys them.
struct HostDocs {
    static AcApDocument* make() { return new AcApDocument(); }
    static void destroy(AcApDocument* d) { delete d; }
};

AcApDocument::AcApDocument() : state_(std::make_unique<State>()) {}
AcApDocument::~AcApDocument() = default;
AcDbDatabase* AcApDocument::database() const { return state_->db.get(); }
const ACHAR* AcApDocument::fileName() const
{
    // Until a document has a path (an untitled drawing) its title stands in as the file name.
    return state_->path.empty() ? state_->title.c_str() : state_->path.c_str();
}
const ACHAR* AcApDocument::docTitle() const { return state_->title.c_str(); }

namespace kanhost {
namespace {

// Works on a copy of the reactor list so a reactor may unregister during its call; a throwing
// reactor is reported and the others still run.
template <class F>
void each_doc_reactor(F f)
{
    auto reactors = state().doc_reactors;
    for (auto* r : reactors) {
        try {
            f(r);
        } catch (...) {
            print(L"\n; a document reactor failed\n");
        }
    }
}

// Switches the current document and the working database together; null clears both. No reactor is
// told here; activateDocument does that.
void make_current(AcApDocument* doc)
{
    auto& s = state();
    s.current = doc;
    set_working_database(doc ? doc->database() : nullptr);
}

// dwg_loaded records the modules already sent the load message for this document, so each module
// gets it at most once per document and a repeated call reaches only modules not yet told.
void send_load_dwg(AcApDocument* doc)
{
    auto& s = state();
    for (auto& m : s.modules) {
        if (doc->state().dwg_loaded.count(m.get()))
            continue;
        doc->state().dwg_loaded.insert(m.get());
        send_message(*m, AcRx::kLoadDwgMsg, doc, doc);
    }
}

std::wstring file_title(const std::string& path)
{
    auto slash = path.find_last_of('/');
    // The part after the last slash, or the whole path when there is none.
    return widen(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Order: the document's state is filled, changes are watched, it is listed, reactors learn of it,
// it is activated, modules receive their load message, and only then is it marked unmodified.
AcApDocument* add_document(std::unique_ptr<AcDbDatabase> db, const std::string& path)
{
    auto& s = state();
    AcApDocument* doc = HostDocs::make();
    auto& st = doc->state();
    st.db = std::move(db);
    if (path.empty()) {
        // The counter grows with each untitled drawing, giving Drawing1.dxf, Drawing2.dxf and so
        // on.
        st.title = L"Drawing" + std::to_wstring(++s.untitled) + L".dxf";
    } else {
        st.path = widen(absolute(path));
        st.title = file_title(path);
        st.db->setFileName(absolute(path));
        st.disk = FileIdentity::of_file(absolute(path));
    }
    watch_changes(doc);
    s.docs.push_back(doc);
    each_doc_reactor([&](AcApDocManagerReactor* r) { r->documentCreated(doc); });
    acDocManagerPtr()->activateDocument(doc);
    send_load_dwg(doc);
    // What the modules set up in a drawing they are given is no change of
    // the user's.
    set_document_modified(doc, false);
    return doc;
}

} // namespace

AcApDocument* new_document() { return add_document(std::make_unique<AcDbDatabase>(), ""); }

AcApDocument* adopt_document(std::unique_ptr<AcDbDatabase> db, const std::string& path)
{
    // A null database creates no document and returns null.
    if (!db)
        return nullptr;
    return add_document(std::move(db), path);
}

AcApDocument* open_document(const std::string& path, std::wstring* error)
{
    std::unique_ptr<AcDbDatabase> db;
    // Changes that a crash or a kill took away are offered back.
    std::string kept;
    // from is the file actually read; when it differs from path, note_recovered is called once the
    // document exists.
    const std::string from = file_to_open(path, kept);
    // What killed saves left beside the drawings of its folder goes (where
    // the file system has no unnamed temporaries).
    {
        const std::string full = absolute(path);
        // find_last_of returning npos wraps to 0 after adding one, so a path with no slash yields
        // an empty folder string.
        winport::remove_stray_temporaries(full.substr(0, full.find_last_of('/') + 1));
    }
    // The file as it is before it is read: a save replaces it only while it
    // is still this one.
    const FileIdentity disk = FileIdentity::of_file(absolute(path));
    // An exception from the reader counts as a failed read and is reported like a null result.
    try {
        db = load_dxf(from);
    } catch (...) {
        db.reset();
    }
    if (!db) {
        // The reader's message names the file (and the line that is wrong,
        // or the system's reason).
        std::wstring msg = last_error();
        if (msg.empty())
            msg = widen(from) + L": the file could not be read";
        set_error(msg);
        if (error)
            *error = msg;
        return nullptr;
    }
    // Lines read by the drawing's code page because their bytes were not
    // valid are named once, as the drawing opens.
    // A notice of text read otherwise than written is no chatter: where the
    // command line is not shown (--quiet) standard error has it.
    if (!db->readNotice().empty()) {
        const std::wstring told = widen(from) + L": " + db->readNotice();
        print(L"\n" + told + L"\n");
        // stdout is flushed before writing to standard error so the two streams do not appear out
        // of order.
        if (!state().output.echoed()) {
            std::fflush(stdout);
            std::fprintf(stderr, "kanhost: %s\n", narrow(told).c_str());
            std::fflush(stderr);
        }
    }
    AcApDocument* doc = add_document(std::move(db), path);
    // Replaces the identity add_document took after reading, so a later save compares with the
    // file as it was before the read.
    doc->state().disk = disk;
    doc->state().recovery_kept = kept;
    if (from != path)
        note_recovered(doc);
    return doc;
}

bool save_document(AcApDocument* doc, const std::string& path, std::wstring* error)
{
    if (!doc) {
        if (error)
            *error = L"no drawing is open";
        return false;
    }
    auto& st = doc->state();
    // The target is the given path, else the document's path, else its title, which for an
    // untitled drawing is a relative name in the working directory.
    std::string target = path.empty() ? narrow(st.path) : path;
    if (target.empty())
        target = narrow(st.title);
    bool ok = false;
    std::wstring why;
    try {
        ok = save_drawing_file(doc, target, why);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // The message names the file and the system's reason.
        std::wstring msg = why.empty() ? widen(target) + L": the drawing could not be saved" : why;
        set_error(msg);
        if (error)
            *error = msg;
        return false;
    }
    note_saved(doc, absolute(target));
    // After a successful save the document takes the saved file's absolute path and name, so
    // saving under a new path renames it.
    st.path = widen(absolute(target));
    st.title = file_title(target);
    st.db->setFileName(absolute(target));
    return true;
}

// The closing document is made current while modules that loaded into it receive their unload
// message and reactors are told it will be destroyed; then it is unlisted, selection sets of its
// database are dropped, and it is deleted.
bool close_document(AcApDocument* doc)
{
    auto& s = state();
    auto it = std::find(s.docs.begin(), s.docs.end(), doc);
    if (it == s.docs.end())
        return false;
    AcApDocument* before = s.current;
    make_current(doc);
    for (auto& m : s.modules)
        if (doc->state().dwg_loaded.count(m.get()))
            send_message(*m, AcRx::kUnloadDwgMsg, doc, doc);
    each_doc_reactor([&](AcApDocManagerReactor* r) { r->documentToBeDestroyed(doc); });
    // Searched again because module and reactor callbacks ran since the first search.
    it = std::find(s.docs.begin(), s.docs.end(), doc);
    s.docs.erase(it);
    for (auto set_it = s.sets.begin(); set_it != s.sets.end();) {
        // sets of a closed drawing name nothing any more
        bool stale = !set_it->second.ids.empty() && set_it->second.ids.front().database() == doc->database();
        set_it = stale ? s.sets.erase(set_it) : std::next(set_it);
    }
    // The working database is cleared before the document and its database are deleted.
    make_current(nullptr);
    HostDocs::destroy(doc);
    // When the closed document was current, the last remaining document is activated; with none
    // left nothing is current.
    if (before && before != doc) {
        make_current(before);  // the active drawing did not change
    } else if (!s.docs.empty()) {
        acDocManagerPtr()->activateDocument(s.docs.back());
    }
    return true;
}

AcApDocument* active_document() { return state().current; }

} // namespace kanhost

// ---- document manager -------------------------------------------------------

AcApDocManagerReactor::~AcApDocManagerReactor()
{
    // Unregisters itself so a destroyed reactor is never called back.
    auto& v = kanhost::state().doc_reactors;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
void AcApDocManagerReactor::documentCreated(AcApDocument*) {}
void AcApDocManagerReactor::documentToBeDestroyed(AcApDocument*) {}
void AcApDocManagerReactor::documentActivated(AcApDocument*) {}

AcApDocument* AcApDocManager::curDocument() const { return kanhost::state().current; }
AcApDocument* AcApDocManager::mdiActiveDocument() const { return kanhost::state().current; }
int AcApDocManager::documentCount() const { return int(kanhost::state().docs.size()); }
AcApDocument* AcApDocManager::document(int i) const
{
    auto& d = kanhost::state().docs;
    // An index out of range returns null.
    return (i >= 0 && i < int(d.size())) ? d[size_t(i)] : nullptr;
}

// An unlisted document gives eInvalidInput; the current one gives eOk with no notification.
// Otherwise it becomes current, the window title names it, and reactors are told.
Acad::ErrorStatus AcApDocManager::activateDocument(AcApDocument* doc)
{
    auto& s = kanhost::state();
    if (std::find(s.docs.begin(), s.docs.end(), doc) == s.docs.end())
        return Acad::eInvalidInput;
    if (s.current == doc)
        return Acad::eOk;
    kanhost::make_current(doc);
    s.title = L"Kantemor Host - [" + doc->state().title + L"]";
    kanhost::each_doc_reactor([&](AcApDocManagerReactor* r) { r->documentActivated(doc); });
    return Acad::eOk;
}

void AcApDocManager::addReactor(AcApDocManagerReactor* r)
{
    auto& v = kanhost::state().doc_reactors;
    // Null and already registered reactors are ignored, so each reactor is notified once per
    // event.
    if (r && std::find(v.begin(), v.end(), r) == v.end())
        v.push_back(r);
}
void AcApDocManager::removeReactor(AcApDocManagerReactor* r)
{
    auto& v = kanhost::state().doc_reactors;
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

AcApDocManager* acDocManagerPtr()
{
    static AcApDocManager mgr;
    return &mgr;
}

// ---- editor -----------------------------------------------------------------

AcRxObject::~AcRxObject() = default;

AcEditorReactor::~AcEditorReactor()
{
    auto& v = kanhost::state().editor_reactors;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
void AcEditorReactor::commandWillStart(const ACHAR*) {}
void AcEditorReactor::commandEnded(const ACHAR*) {}
void AcEditorReactor::commandCancelled(const ACHAR*) {}
void AcEditorReactor::commandFailed(const ACHAR*) {}
void AcEditorReactor::beginDeepClone(AcDbDatabase*, AcDbIdMapping&) {}
void AcEditorReactor::endDeepClone(AcDbIdMapping&) {}

AcEditor* AcEditor::cast(AcRxObject* obj) { return dynamic_cast<AcEditor*>(obj); }
void AcEditor::addReactor(AcEditorReactor* r)
{
    auto& v = kanhost::state().editor_reactors;
    if (r && std::find(v.begin(), v.end(), r) == v.end())
        v.push_back(r);
}
void AcEditor::removeReactor(AcEditorReactor* r)
{
    auto& v = kanhost::state().editor_reactors;
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
}

AcEditor* acedEditor()
{
    static AcEditor ed;
    return &ed;
}

AcRxObject* AcRxDictionary::at(const ACHAR* key) const
{
    // Only the key AcEditor, compared without regard to case, is known; any other key returns
    // null.
    if (key && kanhost::equal_nocase(key, L"AcEditor"))
        return acedEditor();
    return nullptr;
}

AcRxDictionary* acrxSysRegistry()
{
    static AcRxDictionary reg;
    return &reg;
}

// Linear search by key; on a match the whole stored pair is copied into pair.
bool AcDbIdMapping::compute(AcDbIdPair& pair) const
{
    for (const auto& p : pairs_)
        if (p.key() == pair.key()) {
            pair = p;
            return true;
        }
    return false;
}

// ---- main window and message boxes -----------------------------------------

struct KanHostWindow {
    int tag;
};

namespace {
KanHostWindow g_main_window{0x4B48};
}

// The host has one main window; its address is the handle the window functions compare against.
HostWindow adsw_acadMainWnd() { return &g_main_window; }

// Returns -1 for any other handle; otherwise min(title length, size - 1), so a 30-character title
// into size 10 returns 9, and size 0 returns 0.
int host_window_get_title(HostWindow w, ACHAR* buf, std::size_t size)
{
    if (w != &g_main_window)
        return -1;
    const auto& t = kanhost::state().title;
    kanhost::copy_out(t, buf, size);
    return int(std::min(t.size(), size ? size - 1 : 0));
}

int host_window_set_title(HostWindow w, const ACHAR* title)
{
    // Returns 0 for an unknown handle or a null title, 1 once the title is set.
    if (w != &g_main_window || !title)
        return 0;
    kanhost::state().title = title;
    return 1;
}

int host_message_box(HostWindow owner, const ACHAR* text, const ACHAR* caption, unsigned type)
{
    // Null texts become empty; the box counts as owned only when its owner is the main window. An
    // exception answers as Cancel.
    try {
        return kanhost::ask_message_box(owner == &g_main_window, text ? text : L"",
                                        caption ? caption : L"", type, false);
    } catch (...) {
        return KAN_IDCANCEL;
    }
}

int acedAlert(const ACHAR* text)
{
    try {
        // An alert is always an OK box captioned with the host's name, recorded with the alert
        // flag set.
        kanhost::ask_message_box(true, text ? text : L"", L"Kantemor Host", KAN_MB_OK, true);
        return RTNORM;
    } catch (...) {
        return RTERROR;
    }
}

// Returns the number of characters printed, or 0 for a null format or a formatting failure.
int acutPrintf(const ACHAR* format, ...)
{
    if (!format)
        return 0;
    try {
        va_list ap;
        va_start(ap, format);
        std::wstring s = kanhost::vformat(format, ap);
        va_end(ap);
        kanhost::print(s);
        return int(s.size());
    } catch (...) {
        return 0;
    }
}

int acedPrompt(const ACHAR* text)
{
    if (text)
        kanhost::print(text);
    return RTNORM;
}

int acedInitDialog(int useDialog)
{
    auto& s = kanhost::state();
    // Only stored in the shared state.
    s.use_dialog = useDialog;
    return RTNORM;
}

// Writes the message to the output and standard error, calls the abort handler and keeps changed
// documents; exceptions from both are swallowed so the process always ends with status 3.
void acrx_abort(const ACHAR* format, ...)
{
    std::wstring msg;
    if (format) {
        va_list ap;
        va_start(ap, format);
        msg = kanhost::vformat(format, ap);
        va_end(ap);
    }
    auto& s = kanhost::state();
    s.output.write(L"\n" + msg + L"\n");
    if (s.abort_handler) {
        try {
            s.abort_handler(msg);
        } catch (...) {
        }
    }
    std::string m = kanhost::narrow(msg);
    std::fprintf(stderr, "kanhost: aborted: %s\n", m.c_str());
    // What was changed is not lost with the host: kept where the next start
    // offers it (the drawing writer needs nothing a module's loading holds).
    try {
        kanhost::keep_changed_documents(L"a module ended the host");
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Not exit(): this may run inside dlopen (a module's static
    // initialisation), where running atexit handlers could deadlock.
    _exit(3);
}
