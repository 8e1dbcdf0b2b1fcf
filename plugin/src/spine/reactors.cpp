/*
 * Connects host reactors to the plug-in's callbacks and keeps a single event manager for the
 * module. The constructor of event_manager_main adds document and editor reactors, and
 * watch_working_database adds a database reactor to each drawing it is called for. Each reactor
 * forwards to the callback set on the manager, or does nothing when none is set.
 * create_event_manager makes the manager and sets its three callbacks; attach_database_reactor
 * needs that manager; delete_event_manager removes every reactor before freeing them.
 */
#include "spine/reactors.h"

#include "spine/application.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "lists/lists.h"
#include "model/measurement.h"
#include "commands/network_commands.h"
#include "lists/notes.h"

#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"

#include <algorithm>
#include <cwchar>

namespace kanplug {

namespace {
// Set once any manager is destroyed or fails to start; new_event_manager then returns null until
// reset_event_manager_for_tests clears it.
bool g_destroyed = false;
event_manager* g_manager = nullptr;
} // namespace

event_manager::~event_manager() { g_destroyed = true; }

void doc_ev::documentActivated(AcApDocument* doc)
{
    if (manager_.activate_)
        manager_.activate_(doc);
}

void cmd_ev::endDeepClone(AcDbIdMapping& idMap)
{
    // Only a plain copy is passed on; every other deep-clone context is ignored.
    if (!manager_.clone_ || idMap.deepCloneContext() != AcDb::kDcCopy)
        return;
    ads_name sources = {0, 0}, clones = {0, 0};
    bool made = false;
    for (const auto& pair : idMap) {
        ads_name key, value;
        if (acdbGetAdsName(key, pair.key()) != Acad::eOk ||
            acdbGetAdsName(value, pair.value()) != Acad::eOk)
            continue;
        // The two sets are created empty on the first pair that resolves to names, so a mapping
        // with no such pair makes no set and calls nothing.
        if (!made) {
            acedSSAdd(nullptr, nullptr, sources);
            acedSSAdd(nullptr, nullptr, clones);
            made = true;
        }
        // Source and clone are added in step, so entry i of one set pairs with entry i of the
        // other; on_deep_clone_end relies on that pairing.
        acedSSAdd(key, sources, sources);
        acedSSAdd(value, clones, clones);
    }
    if (!made)
        return;
    manager_.clone_(sources, clones, 0);
    acedSSFree(sources);
    acedSSFree(clones);
}

void db_ev::objectErased(const AcDbDatabase*, const AcDbObject* obj, bool erased)
{
    // Only an erase of an existing object reaches the callback; an unerase is ignored.
    if (!erased || !obj || !manager_.erase_)
        return;
    ads_name name;
    if (acdbGetAdsName(name, obj->objectId()) == Acad::eOk)
        manager_.erase_(name);
}

void db_ev::goodbye(const AcDbDatabase* db)
{
    auto& w = manager_.watched_;
    // The closed drawing leaves watched_, so the destructor never calls removeReactor on it.
    w.erase(std::remove(w.begin(), w.end(), db), w.end());
}

event_manager_main::event_manager_main()
{
    AcApDocManager* docs = acDocManagerPtr();
    editor_ = AcEditor::cast(acrxSysRegistry() ? acrxSysRegistry()->at(L"AcEditor") : nullptr);
    // Without a document manager or an editor the manager stays unusable, and g_destroyed makes
    // later new_event_manager calls return null at once.
    if (!docs || !editor_) {
        g_destroyed = true;
        return;
    }
    doc_ = new doc_ev(*this);
    docs->addReactor(doc_);
    cmd_ = new cmd_ev(*this);
    editor_->addReactor(cmd_);
    db_ = new db_ev(*this);
    obj_ = new obj_ev();
    usable_ = true;
}

event_manager_main::~event_manager_main()
{
    if (doc_)
        if (AcApDocManager* docs = acDocManagerPtr())
            docs->removeReactor(doc_);
    if (cmd_ && editor_)
        editor_->removeReactor(cmd_);
    // Each watched drawing loses db_ before db_ is deleted below.
    for (AcDbDatabase* db : watched_)
        db->removeReactor(db_);
    watched_.clear();
    delete doc_;
    delete cmd_;
    delete db_;
    delete obj_;
}

void event_manager_main::watch_working_database()
{
    AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    // A drawing already in watched_ is skipped, so repeated calls add the reactor only once.
    if (!db || !db_ || std::find(watched_.begin(), watched_.end(), db) != watched_.end())
        return;
    db->addReactor(db_);
    watched_.push_back(db);
}

event_manager* new_event_manager()
{
    if (g_destroyed)
        return nullptr;
    auto* m = new event_manager_main();
    if (!m->usable()) {
        delete m;
        return nullptr;
    }
    return m;
}

event_manager* current_event_manager() { return g_manager; }

int create_event_manager()
{
    // A second creation is refused with RTNONE; the existing manager keeps its callbacks.
    if (g_manager)
        return RTNONE;
    event_manager* m = new_event_manager();
    if (!m)
        return RTNONE;
    g_manager = m;
    m->set_activate_callback(&on_document_activated);
    m->set_erase_callback(&on_object_erased);
    m->set_clone_callback(&on_deep_clone_end);
    return RTNORM;
}

int attach_database_reactor()
{
    if (!g_manager)
        return RTNONE;
    g_manager->watch_working_database();
    return RTNORM;
}

int delete_event_manager()
{
    if (!g_manager)
        return RTNONE;
    delete g_manager;
    g_manager = nullptr;
    return RTNORM;
}

void reset_event_manager_for_tests()
{
    delete g_manager;
    g_manager = nullptr;
    g_destroyed = false;
}

// The active list follows the drawing the user works in.
int on_document_activated(void*)
{
    append_title();
    load_active_list();
    return RTNORM;
}
namespace {

bool is_measurement_insert(const ads_name entity)
{
    resbuf* data = acdbEntGet(entity);
    const resbuf* type = find_dxf_group(data, 0);
    bool yes = data && type && type->resval.rstring && wcscasecmp(type->resval.rstring, L"INSERT") == 0 &&
               is_on_measurement_layer(data);
    acutRelRb(data);
    return yes;
}

bool is_network_measurement(const ads_name entity)
{
    measurement_record m;
    return read_measurement_record(m, entity) == RTNORM &&
           (wcscasecmp(m.type_code.c_str(), L"RUR") == 0 || wcscasecmp(m.type_code.c_str(), L"STUD") == 0);
}

} // namespace

// An erased measurement takes its note along, unless other measurements
// still share it. An erased pipe or manhole no longer counts in the
// network summaries; its type is read before the note's removal empties
// it, or a manhole with a note would stay counted.
void on_object_erased(const ads_name entity)
{
    if (!is_measurement_insert(entity))
        return;
    const bool network = is_network_measurement(entity);
    ads_name dictionary;
    // Without a notes dictionary, or with no notes for this measurement, only the network step
    // below applies.
    if (find_notes_dictionary(dictionary) && has_measurement_notes(dictionary, entity)) {
        if (!is_shared_note(dictionary, entity))
            write_measurement_notes(dictionary, entity, nullptr);
        empty_type_attribute(entity);
    }
    if (network) {
        empty_type_attribute(entity);
        update_network_summaries();
    }
}

// A copy made with the host's copy command gets its source's note.
int on_deep_clone_end(const ads_name sources, const ads_name clones, int flag)
{
    // A nonzero flag, or a dialog library without del_obj_list to free read notes, leaves the copy
    // without notes.
    if (flag != 0 || !dialog().del_obj_list)
        return RTNORM;
    std::int32_t n_sources = 0, n_clones = 0;
    acedSSLength(sources, &n_sources);
    acedSSLength(clones, &n_clones);
    // The summaries are refreshed once when any source is a pipe or manhole, before any notes are
    // copied.
    for (std::int32_t i = 0; i < n_sources; ++i) {
        ads_name source;
        if (acedSSName(sources, i, source) == RTNORM && is_network_measurement(source)) {
            update_network_summaries();
            break;
        }
    }
    ads_name dictionary;
    if (open_notes_dictionary(dictionary) < 0)
        return RTNORM;
    // Only as many pairs as the shorter set holds are visited; e.g. 3 sources and 2 clones give
    // pairs 0 and 1. Each source's notes are written to its clone and then freed.
    for (std::int32_t i = 0; i < std::min(n_sources, n_clones); ++i) {
        ads_name source, clone;
        if (acedSSName(sources, i, source) != RTNORM || acedSSName(clones, i, clone) != RTNORM ||
            !is_measurement_insert(source))
            continue;
        object_node* notes = read_measurement_notes(dictionary, source, false);
        if (!notes)
            continue;
        write_measurement_notes(dictionary, clone, notes);
        dialog().del_obj_list(notes);
    }
    return RTNORM;
}

} // namespace kanplug
