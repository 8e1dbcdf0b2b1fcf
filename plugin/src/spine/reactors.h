// The event manager and the host reactors it owns: document activation,
// the end of a deep clone, and erased objects of every watched drawing.
#pragma once

#include "kanhost/database.h"
#include "kanhost/host.h"

#include <vector>

namespace kanplug {

using activate_callback = int (*)(void* document);
using erase_callback = void (*)(const ads_name entity);
using clone_callback = int (*)(const ads_name sources, const ads_name clones, int flag);

class event_manager {
public:
    virtual ~event_manager();
    virtual void set_activate_callback(activate_callback cb) = 0;
    virtual void set_erase_callback(erase_callback cb) = 0;
    virtual void set_clone_callback(clone_callback cb) = 0;
    virtual void watch_working_database() = 0;
};

class event_manager_main;

class doc_ev : public AcApDocManagerReactor {
public:
    explicit doc_ev(event_manager_main& m) : manager_(m) {}
    void documentActivated(AcApDocument* doc) override;

private:
    event_manager_main& manager_;
};

class cmd_ev : public AcEditorReactor {
public:
    explicit cmd_ev(event_manager_main& m) : manager_(m) {}
    void endDeepClone(AcDbIdMapping& idMap) override;

private:
    event_manager_main& manager_;
};

class db_ev : public AcDbDatabaseReactor {
public:
    explicit db_ev(event_manager_main& m) : manager_(m) {}
    void objectErased(const AcDbDatabase* db, const AcDbObject* obj, bool erased) override;
    // Modified objects are not looked at: the host need not open a view of
    // each (a rename changes the notes dictionary of every note).
    bool readsModifiedObjects() const override { return false; }
    // A closed drawing is no longer watched.
    void goodbye(const AcDbDatabase* db) override;

private:
    event_manager_main& manager_;
};

class obj_ev : public AcDbObjectReactor {};

class event_manager_main : public event_manager {
public:
    event_manager_main();
    ~event_manager_main() override;
    void set_activate_callback(activate_callback cb) override { activate_ = cb; }
    void set_erase_callback(erase_callback cb) override { erase_ = cb; }
    void set_clone_callback(clone_callback cb) override { clone_ = cb; }
    void watch_working_database() override;
    bool usable() const { return usable_; }
    const std::vector<AcDbDatabase*>& watched() const { return watched_; }

private:
    friend class doc_ev;
    friend class cmd_ev;
    friend class db_ev;
    activate_callback activate_ = nullptr;
    erase_callback erase_ = nullptr;
    clone_callback clone_ = nullptr;
    doc_ev* doc_ = nullptr;
    cmd_ev* cmd_ = nullptr;
    db_ev* db_ = nullptr;
    obj_ev* obj_ = nullptr;
    AcEditor* editor_ = nullptr;
    std::vector<AcDbDatabase*> watched_;
    bool usable_ = false;
};

event_manager* new_event_manager();
event_manager* current_event_manager();
int create_event_manager();
int attach_database_reactor();
int delete_event_manager();
// Forgets that a manager was destroyed (tests only: one process, many runs).
void reset_event_manager_for_tests();

int on_document_activated(void* document);
void on_object_erased(const ads_name entity);
int on_deep_clone_end(const ads_name sources, const ads_name clones, int flag);

} // namespace kanplug
