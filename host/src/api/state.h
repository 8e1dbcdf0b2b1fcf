// The host's process-wide state behind the editor interface. Everything the
// global functions of edapi.h and host.h act on lives here.
#pragma once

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

struct PendingInit {
    int bits = 0;
    std::wstring keywords;
    bool set = false;
};

} // namespace kanhost

struct AcApDocument::State {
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
};

HostState& state();
AcApDocument::State* cur_doc();       // null when no document
AcDbDatabase* cur_db();
void set_error(const std::wstring& msg);
void print(const std::wstring& text);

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
