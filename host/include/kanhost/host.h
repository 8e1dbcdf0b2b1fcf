// The host itself: documents and their manager, the editor and its
// reactors, the main window and message boxes, the input source that feeds
// every prompt, the output that records what was printed, plug-in modules,
// the command line and scripts.
//
// The host is one per process (the editor interface is global); tests call
// kanhost::reset_host() between cases.
#pragma once

#include "kanhost/ads.h"
#include "kanhost/database.h"
#include "kanhost/edapi.h"

#include <cstddef>
#include <deque>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AcApDocument;

// ---- Main window and message boxes ------------------------------------------

// The main window as an opaque handle: the owner of every dialog and
// message box of the plug-in and its dialog library.
struct KanHostWindow;
typedef KanHostWindow* HostWindow;

// Message-box styles and answers (the values of the common desktop API).
enum : unsigned {
    KAN_MB_OK = 0x0,
    KAN_MB_OKCANCEL = 0x1,
    KAN_MB_YESNOCANCEL = 0x3,
    KAN_MB_YESNO = 0x4,
    KAN_MB_ICONERROR = 0x10,
    KAN_MB_ICONQUESTION = 0x20,
    KAN_MB_ICONWARNING = 0x30,
    KAN_MB_ICONINFORMATION = 0x40,
};
enum : int { KAN_IDOK = 1, KAN_IDCANCEL = 2, KAN_IDYES = 6, KAN_IDNO = 7 };

extern "C" {
HostWindow adsw_acadMainWnd();
// Copies the title into buf (size characters, always ended); its length,
// or -1 for a handle that is not the main window.
int host_window_get_title(HostWindow w, ACHAR* buf, std::size_t size);
int host_window_set_title(HostWindow w, const ACHAR* title);  // 1 done, 0 bad handle
// A modal message box: shown on the command line, recorded, and answered by
// the next answer of the input source ("ok", "cancel", "yes", "no"; Enter
// takes the first button, Escape Cancel, or No, or OK). KAN_ID* result.
int host_message_box(HostWindow owner, const ACHAR* text, const ACHAR* caption, unsigned type);

// The script's line stream for other drivers of modal forms: the next line
// (UTF-8, without its line end) into buf; 1 when a line was given, 0 at the
// end of input. line_no may be null.
int kanhost_next_script_line(char* buf, std::size_t size, int* line_no);
// Reports that the given script line could not be used (the host stops the
// script and exits with a failure status naming that line).
void kanhost_script_line_failed(int line_no, const char* message_utf8);

// The toolkit's window that shows the main window (a wxWindow* of the
// host's window view), none when the host runs without one. Dialogs of
// other toolkit users take it as their parent.
void* host_window_native(HostWindow w);
}

// ---- Documents ----------------------------------------------------------------

class AcApDocument {
public:
    AcDbDatabase* database() const;
    // Full path of the drawing's file, or its name ("Drawing1.dxf") when new.
    const ACHAR* fileName() const;
    // File name with extension, without folder.
    const ACHAR* docTitle() const;

    struct State;
    State& state() { return *state_; }

private:
    friend struct HostDocs;
    AcApDocument();
    ~AcApDocument();
    std::unique_ptr<State> state_;
};

class AcApDocManagerReactor {
public:
    virtual ~AcApDocManagerReactor();
    virtual void documentCreated(AcApDocument* doc);
    virtual void documentToBeDestroyed(AcApDocument* doc);
    virtual void documentActivated(AcApDocument* doc);
};

class AcApDocManager {
public:
    AcApDocument* curDocument() const;       // the document commands work on
    AcApDocument* mdiActiveDocument() const; // the same in this host
    int documentCount() const;
    AcApDocument* document(int index) const;  // in opening order
    Acad::ErrorStatus activateDocument(AcApDocument* doc);
    void addReactor(AcApDocManagerReactor* r);  // not owned; added once
    void removeReactor(AcApDocManagerReactor* r);
};
AcApDocManager* acDocManagerPtr();

// ---- Editor and its reactors ------------------------------------------------

class AcRxObject {
public:
    virtual ~AcRxObject();
};
// The host's registry of named service objects ("AcEditor").
class AcRxDictionary : public AcRxObject {
public:
    AcRxObject* at(const ACHAR* key) const;
};
AcRxDictionary* acrxSysRegistry();

namespace AcDb {
enum DeepCloneType {
    kDcCopy = 0,       // a plain copy (the copy command)
    kDcExplode = 1,
    kDcBlock = 2,      // entities collected into a block definition
    kDcInsert = 6,
    kDcObjects = 8,
};
} // namespace AcDb

// One source object and its clone.
class AcDbIdPair {
public:
    AcDbIdPair() = default;
    AcDbIdPair(AcDbObjectId key, AcDbObjectId value, bool isPrimary)
        : key_(key), value_(value), primary_(isPrimary) {}
    AcDbObjectId key() const { return key_; }
    AcDbObjectId value() const { return value_; }
    bool isPrimary() const { return primary_; }
    bool isCloned() const { return !value_.isNull(); }

private:
    AcDbObjectId key_, value_;
    bool primary_ = true;
};

// The pairs of one deep clone, in the order the objects were cloned (the
// selection order of the copy command), with the clone's context.
class AcDbIdMapping {
public:
    explicit AcDbIdMapping(AcDb::DeepCloneType context = AcDb::kDcCopy) : context_(context) {}
    AcDb::DeepCloneType deepCloneContext() const { return context_; }
    AcDbDatabase* origDb() const { return orig_; }
    AcDbDatabase* destDb() const { return dest_; }
    std::size_t size() const { return pairs_.size(); }
    const AcDbIdPair& at(std::size_t i) const { return pairs_.at(i); }
    std::vector<AcDbIdPair>::const_iterator begin() const { return pairs_.begin(); }
    std::vector<AcDbIdPair>::const_iterator end() const { return pairs_.end(); }
    // The pair whose key is pair.key(); false when there is none.
    bool compute(AcDbIdPair& pair) const;

    void assign(const AcDbIdPair& pair) { pairs_.push_back(pair); }
    void setDatabases(AcDbDatabase* orig, AcDbDatabase* dest) { orig_ = orig; dest_ = dest; }

private:
    AcDb::DeepCloneType context_;
    AcDbDatabase* orig_ = nullptr;
    AcDbDatabase* dest_ = nullptr;
    std::vector<AcDbIdPair> pairs_;
};

class AcEditorReactor {
public:
    virtual ~AcEditorReactor();
    virtual void commandWillStart(const ACHAR* cmdStr);
    virtual void commandEnded(const ACHAR* cmdStr);
    virtual void commandCancelled(const ACHAR* cmdStr);
    virtual void commandFailed(const ACHAR* cmdStr);
    virtual void beginDeepClone(AcDbDatabase* to, AcDbIdMapping& idMap);
    virtual void endDeepClone(AcDbIdMapping& idMap);
};

class AcEditor : public AcRxObject {
public:
    static AcEditor* cast(AcRxObject* obj);
    void addReactor(AcEditorReactor* r);  // not owned; added once
    void removeReactor(AcEditorReactor* r);
};
AcEditor* acedEditor();

// ---- Input, output, modules, command line -------------------------------------

namespace kanhost {

// One answer to a prompt. A Line is raw text (a script or terminal line)
// read the way the prompt asks for (a point, a number, a keyword, a pick, a
// selection, a message-box button); the other kinds are typed answers that
// tests queue directly.
struct InputAnswer {
    enum class Kind {
        Line, Point, Number, Text, Enter, Escape,
        Pick,      // an entity picked at a point
        Entity,    // a given entity
        Window, Crossing, Last, All, Previous,
        Selection, // a given selection set (in ent)
    };
    Kind kind = Kind::Enter;
    double p1[3] = {0, 0, 0};
    double p2[3] = {0, 0, 0};
    double number = 0;
    std::wstring text;  // Line and Text
    ads_name ent = {0, 0};
    int line_no = 0;    // script line, 0 when not from a script

    static InputAnswer line(std::wstring text, int line_no = 0);
    static InputAnswer point(double x, double y, double z = 0);
    static InputAnswer value(double v);
    static InputAnswer keyword(std::wstring text);
    static InputAnswer enter();
    static InputAnswer escape();
    static InputAnswer pick(double x, double y, double z = 0);
    static InputAnswer entity(const ads_name ent);
    static InputAnswer window(double x1, double y1, double x2, double y2);
    static InputAnswer crossing(double x1, double y1, double x2, double y2);
    static InputAnswer last();
    static InputAnswer all();
    static InputAnswer previous();
    static InputAnswer selection(const ads_name ss);
};

// An ordered stream of text lines (a script file, the terminal, a text).
class LineStream {
public:
    virtual ~LineStream();
    // The next line without its line end; false at the end.
    virtual bool next(std::wstring& text, int& line_no) = 0;
    virtual std::string name() const = 0;
    virtual bool interactive() const { return false; }
};
std::unique_ptr<LineStream> file_lines(const std::string& path, std::wstring* error);
std::unique_ptr<LineStream> text_lines(const std::wstring& text, std::string name = "text");
std::unique_ptr<LineStream> terminal_lines();

// The source of every answer: queued answers first, then the line stream.
// In strict mode (scripts, tests) an answer that does not fit its prompt
// fails the script; otherwise (a terminal) the prompt is asked again.
class InputSource {
public:
    void push(InputAnswer a);
    void push_line(const std::wstring& text);
    void push_lines(const std::wstring& text);  // one answer per line
    void set_stream(std::unique_ptr<LineStream> stream);
    bool strict() const { return strict_; }
    void set_strict(bool on) { strict_ = on; }

    // The next answer; false when the queue and the stream are both empty.
    bool next(InputAnswer& out);
    // Gives an answer back (it comes next).
    void unget(InputAnswer a);
    // The next raw line (queued Lines and Texts first), for form drivers.
    bool next_line(std::wstring& text, int& line_no);
    bool has_queued() const { return !queue_.empty(); }
    // How many answers were taken so far.
    std::size_t taken() const { return taken_; }

    // A failed script line: recorded once (the first failure wins); every
    // later request is cancelled until clear_failure().
    void fail(int line_no, const std::wstring& message);
    bool failed() const { return failed_; }
    const std::wstring& failure() const { return failure_; }
    void clear_failure();
    // True once a prompt found no answer left.
    bool ran_out() const { return ran_out_; }
    void set_ran_out() { ran_out_ = true; }
    void clear_ran_out() { ran_out_ = false; }
    void clear();
    const std::string& stream_name() const { return stream_name_; }

private:
    std::deque<InputAnswer> queue_;
    std::unique_ptr<LineStream> stream_;
    std::string stream_name_;
    bool strict_ = true;
    bool failed_ = false;
    bool ran_out_ = false;
    std::size_t taken_ = 0;
    std::wstring failure_;
};
InputSource& input();

// ---- The session's language ---------------------------------------------------
// The host's own questions speak the session's language, the one the
// plug-in's texts follow: what `source` names ("pl", "en_GB"; the program
// asks the forms, whose language the plug-in sets), else the environment's
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). English where it is English,
// otherwise Polish.
void set_session_language(std::function<std::string()> source);
bool english_session();

// ---- Unsaved changes ---------------------------------------------------------
// Whether a drawing changed since it was opened or saved.
bool document_modified(AcApDocument* doc);
void set_document_modified(AcApDocument* doc, bool modified);
// Before a changed drawing goes: asks "Zapisać zmiany w <drawing>?" (Yes,
// No, Cancel) as a message box answered by the input. Yes saves it (a new
// drawing asks for a file name), No drops its changes. False for Cancel or
// a save that failed: the drawing stays. No answer left (the input ended)
// leaves it unsaved and says so on standard error.
bool settle_document(AcApDocument* doc);
// Every open drawing in turn; false at the first that stays.
bool settle_all_documents();
// _QUIT and _EXIT: the run ends after the current command.
void request_quit();
bool quit_requested();
// SAVETIME minutes (0: never) after its first change that no recovery file
// holds yet, a drawing is copied to its recovery file in the "recovery"
// folder of the user's data ("<name>-<key of its full path>.dxf"; a new
// drawing's "<name>-new-<process>.dxf"); opening a drawing whose recovery
// file is newer offers it; saving the drawing or dropping its changes
// removes it. Does something only while the command prompt waits.
void save_recovery_files_if_due();
std::string recovery_path_of(const std::string& drawing);
// The clock of the recovery files (tests); none for the system's.
void set_host_clock(std::function<std::time_t()> clock);

// Everything printed on the command line, in order; optionally echoed.
class Output {
public:
    void write(const std::wstring& text);
    const std::wstring& text() const { return text_; }
    std::wstring take();  // the text so far, then empty
    void clear() { text_.clear(); }
    void set_echo(std::function<void(const std::wstring&)> echo) { echo_ = std::move(echo); }
    bool echoed() const { return static_cast<bool>(echo_); }

private:
    std::wstring text_;
    std::function<void(const std::wstring&)> echo_;
};
Output& output();

struct MessageBoxRecord {
    std::wstring text;
    std::wstring caption;
    unsigned type = 0;
    bool owned_by_main_window = false;
    int answer = 0;
    bool alert = false;  // shown by acedAlert
};
std::vector<MessageBoxRecord>& message_boxes();

// Drawings.
AcApDocument* new_document();  // an empty drawing, made active
// Loads a DXF drawing and makes it active; null with the reason in *error.
AcApDocument* open_document(const std::string& path, std::wstring* error);
// Adopts a database (e.g. made by a test) as a new active document.
AcApDocument* adopt_document(std::unique_ptr<AcDbDatabase> db, const std::string& path);
bool close_document(AcApDocument* doc);
bool save_document(AcApDocument* doc, const std::string& path, std::wstring* error);
AcApDocument* active_document();
// At the start with a person: every recovery file that no running host
// holds (of a named drawing or of a new one) is offered: opened when the
// user says yes, removed when the user says no. Those the opening of a
// drawing asked about already are not asked about again.
void offer_recovery_files();

// Plug-in modules: a path, or a name looked up as "<name>", "lib<name>.so"
// and "<name>.so" in the folders of KANHOST_MODULE_PATH (":"-separated),
// the executable's folder and its "Kantemor" folder; then the system's
// search. The module gets kInitAppMsg, then kLoadDwgMsg for every open
// drawing. False with the reason in *error (a module without
// acrxEntryPoint, or whose initialisation fails, is unloaded again).
bool load_module(const std::string& name, std::wstring* error);
// The same for an entry point linked into the caller (tests, built-ins).
bool load_module_entry(const std::string& name, AcRxEntryPointFn entry, std::wstring* error);
bool unload_module(const std::string& name, std::wstring* error);
std::vector<std::string> loaded_modules();

// Invokes a LISP function of the active document by name ("C:NAME", or a
// command name NAME for "C:NAME"), ignoring case. RTNORM, RTERROR when no
// such function is registered.
int invoke_function(const std::wstring& name);

// Runs one line of the command line: a host command (with its first
// answer after a blank: "_SAVEAS out.dxf"), or a registered command.
// RTNORM, RTCAN, or RTERROR (the reason printed and in last_editor_error()).
int run_command_line(const std::wstring& line);
// Runs the input source's lines as command lines until the input ends or a
// line fails. True when everything ran; false with input().failure().
bool run_script();
// When the input has ended: every drawing still changed is written to its
// recovery file, and standard error says so, naming it.
void note_unsaved_documents();
// When a script stopped at a line that failed: the same, saying so.
void note_stopped_documents();
// A check run after every script line (e.g. a driver of modal forms whose
// scripted step failed): true with the reason fails that line.
void add_failure_probe(std::function<bool(std::wstring& why)> probe);

// The pick box: half its side in drawing units (1.0 at first).
double pick_box();
void set_pick_box(double half_size);

// ---- What a window of the host shows ----------------------------------------

// The request the host waits on; Command at the command prompt.
struct PromptState {
    enum class Kind {
        Command, Point, Corner, Distance, Angle, Number, Text, Keyword, Entity, Selection, MessageBox
    };
    Kind kind = Kind::Command;
    bool has_base = false;     // the rubber band's start
    double base[3] = {0, 0, 0};
    std::wstring prompt;       // empty when the caller printed its own
    std::wstring keywords;
    unsigned box_type = 0;     // MessageBox: KAN_MB_* and its text
    std::wstring box_text, box_caption;
};
const PromptState& current_prompt();

// The view of the active drawing in drawing units; false without a drawing.
struct ViewState {
    double cx = 0, cy = 0, height = 0, width = 0;
};
bool active_view(ViewState& out);
// Moves the view as a window's zoom and pan do (_ZOOM Previous goes back).
void set_active_view(const ViewState& view, bool remember_previous = true);
// The drawing area in pixels (the zoom commands keep its proportions).
void set_screen_size(double width, double height);
// Entities drawn highlighted: the pick-first selection and those that
// acedRedraw highlighted.
std::vector<AcDbObjectId> highlighted_entities();
// How many times _REGEN ran on the active drawing.
int regen_count();
// Whether a host command of that name exists (prefixes "_", "." and "-"
// allowed).
bool is_host_command(const std::wstring& name);
// The window view's toolkit window (see host_window_native).
void set_main_window_native(void* window);

// Ends the host: acrx_abort calls this; tests replace it.
using AbortHandler = std::function<void(const std::wstring& message)>;
void set_abort_handler(AbortHandler handler);

// Forgets every document, module, selection set, reactor, answer and output.
void reset_host();

} // namespace kanhost
