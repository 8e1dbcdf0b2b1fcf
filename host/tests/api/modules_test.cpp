// The module protocol, LISP functions per drawing, documents and their
// reactors, acrx_abort.
#include "fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// An in-process module that records what the host sends it.
struct Probe {
    static std::vector<std::string> log;
    static int invoked;
    static bool fail_init;
    static AcRx::AppRetCode entry(AcRx::AppMsgCode msg, void* pkt)
    {
        switch (msg) {
        case AcRx::kInitAppMsg:
            log.push_back("init");
            if (fail_init)
                return AcRx::kRetError;
            acrxUnlockApplication(pkt);
            acrxRegisterAppMDIAware(pkt);
            acedDefun(L"C:TIV_CONFIG", 112);
            acedDefun(L"C:tiv_lists", 156);
            break;
        case AcRx::kLoadDwgMsg:
            log.push_back("load " + winport::wide_to_utf8(static_cast<AcApDocument*>(pkt)->docTitle()));
            // the drawing being loaded is the working one during the message
            EXPECT_EQ(acdbHostApplicationServices()->workingDatabase(), static_cast<AcApDocument*>(pkt)->database());
            acedDefun(L"C:TIV_CONFIG", 112);
            acedDefun(L"C:tiv_lists", 156);
            break;
        case AcRx::kUnloadDwgMsg: log.push_back("unload dwg"); break;
        case AcRx::kInvkSubrMsg:
            invoked = acedGetFunCode();
            log.push_back("invoke " + std::to_string(invoked));
            if (invoked == 156)
                throw std::runtime_error("a fault inside the module");
            acedRetVoid();
            break;
        case AcRx::kUnloadAppMsg: log.push_back("unload"); break;
        default: break;
        }
        return AcRx::kRetOK;
    }
};
std::vector<std::string> Probe::log;
int Probe::invoked = -1;
bool Probe::fail_init = false;

class Modules : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Probe::log.clear();
        Probe::invoked = -1;
        Probe::fail_init = false;
    }
};

TEST_F(Modules, MessagesInOrderAndFunctionsPerDrawing)
{
    std::wstring err;
    ASSERT_TRUE(kanhost::load_module_entry("probe", &Probe::entry, &err)) << winport::wide_to_utf8(err);
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"init", "load Drawing1.dxf"}));
    EXPECT_EQ(acedGetFunCode(), -1);  // nothing is being invoked
    // invoked by name, ignoring case, with or without "C:"
    EXPECT_EQ(kanhost::invoke_function(L"tiv_config"), RTNORM);
    EXPECT_EQ(Probe::invoked, 112);
    EXPECT_EQ(kanhost::invoke_function(L"c:TIV_CONFIG"), RTNORM);
    EXPECT_EQ(kanhost::invoke_function(L"TIV_NOSUCH"), RTERROR);
    // a second drawing gets the load message and its own registration
    kanhost::new_document();
    EXPECT_EQ(Probe::log.back(), "load Drawing2.dxf");
    EXPECT_EQ(kanhost::invoke_function(L"TIV_CONFIG"), RTNORM);
    // a module fault does not cross into the host
    EXPECT_EQ(kanhost::invoke_function(L"TIV_LISTS"), RTERROR);
    EXPECT_EQ(acedGetFunCode(), -1);
    ASSERT_TRUE(kanhost::unload_module("probe", &err));
    EXPECT_EQ(Probe::log.back(), "unload");
    EXPECT_EQ(kanhost::invoke_function(L"TIV_CONFIG"), RTERROR);  // gone with its module
}

TEST_F(Modules, FunctionsBelongToTheirDrawing)
{
    // registered while the first drawing was active: not known in a new
    // drawing that no module registered anything in
    AcApDocument* first = kanhost::active_document();
    ASSERT_EQ(acedDefun(L"C:ONLYHERE", 5), RTNORM);
    kanhost::new_document();
    EXPECT_EQ(kanhost::run_command_line(L"ONLYHERE"), RTERROR);
    acDocManagerPtr()->activateDocument(first);
    EXPECT_EQ(acedDefun(L"", 1), RTERROR);
    EXPECT_EQ(acedDefun(L"C:X", -1), RTERROR);
}

TEST_F(Modules, FailedInitialisationLeavesNoModule)
{
    Probe::fail_init = true;
    std::wstring err;
    EXPECT_FALSE(kanhost::load_module_entry("probe", &Probe::entry, &err));
    EXPECT_NE(err.find(L"failed to initialise"), std::wstring::npos);
    EXPECT_TRUE(kanhost::loaded_modules().empty());
}

TEST_F(Modules, SharedObjectsAreFoundByName)
{
    std::wstring err;
    EXPECT_FALSE(kanhost::load_module("no_such_module_xyz", &err));
    EXPECT_NE(err.find(L"cannot load module"), std::wstring::npos);
    setenv("KANHOST_MODULE_PATH", KANHOST_TEST_MODULE_DIR, 1);
    ASSERT_TRUE(kanhost::load_module("kanhost_testmodule", &err)) << winport::wide_to_utf8(err);
    EXPECT_FALSE(kanhost::load_module("kanhost_testmodule", &err));  // once only
    in().push_lines(L"0,0\n3,2\n");
    EXPECT_EQ(kanhost::run_command_line(L"TM_BOX"), RTNORM);
    ads_name last;
    ASSERT_EQ(acdbEntLast(last), RTNORM);
    EXPECT_EQ(type_of(last), L"LWPOLYLINE");
    EXPECT_NE(kanhost::output().text().find(L"Box made."), std::wstring::npos);
    unsetenv("KANHOST_MODULE_PATH");
}

struct DocLog : AcApDocManagerReactor {
    std::vector<std::string> events;
    void documentCreated(AcApDocument* d) override { events.push_back("created " + winport::wide_to_utf8(d->docTitle())); }
    void documentActivated(AcApDocument* d) override { events.push_back("activated " + winport::wide_to_utf8(d->docTitle())); }
    void documentToBeDestroyed(AcApDocument* d) override { events.push_back("destroyed " + winport::wide_to_utf8(d->docTitle())); }
};

TEST_F(EditorTest, DocumentManagerReactorsAndTheWorkingDrawing)
{
    DocLog rec;
    acDocManagerPtr()->addReactor(&rec);
    acDocManagerPtr()->addReactor(&rec);  // added once
    AcApDocument* first = kanhost::active_document();
    AcApDocument* second = kanhost::new_document();
    EXPECT_EQ(acDocManagerPtr()->documentCount(), 2);
    EXPECT_EQ(acDocManagerPtr()->curDocument(), second);
    EXPECT_EQ(acdbHostApplicationServices()->workingDatabase(), second->database());
    line(0, 0, 1, 1);  // goes into the working drawing
    EXPECT_EQ(second->database()->modelSpaceEntities().size(), 1u);
    EXPECT_TRUE(first->database()->modelSpaceEntities().empty());
    ASSERT_EQ(acDocManagerPtr()->activateDocument(first), Acad::eOk);
    EXPECT_EQ(acdbHostApplicationServices()->workingDatabase(), first->database());
    kanhost::close_document(second);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"created Drawing2.dxf", "activated Drawing2.dxf",
                                                     "activated Drawing1.dxf", "destroyed Drawing2.dxf"}));
    acDocManagerPtr()->removeReactor(&rec);
    EXPECT_EQ(acDocManagerPtr()->activateDocument(second), Acad::eInvalidInput);
}

TEST_F(EditorTest, EditorFromTheRegistry)
{
    AcEditor* ed = AcEditor::cast(acrxSysRegistry()->at(L"AcEditor"));
    EXPECT_EQ(ed, acedEditor());
    EXPECT_EQ(acrxSysRegistry()->at(L"Nothing"), nullptr);
}

TEST(Abort, EndsTheHostWithItsMessage)
{
    EXPECT_EXIT(
        {
            kanhost::reset_host();
            acrx_abort(L"Kantemor internal error!");
        },
        ::testing::ExitedWithCode(3), "Kantemor internal error!");
}

} // namespace

namespace {

// A measuring command in small: it draws a temporary line, asks for a
// point, erases the line and, given the point, keeps a line of its own (or,
// as told, changes an entity that was there before).
struct Sketcher {
    static bool touch_old;
    static ads_name old_line;
    static ads_name temporary;
    static AcRx::AppRetCode entry(AcRx::AppMsgCode msg, void*)
    {
        if (msg == AcRx::kLoadDwgMsg)
            acedDefun(L"C:SKETCH", 1);
        if (msg != AcRx::kInvkSubrMsg)
            return AcRx::kRetOK;
        ads_point a = {0, 0, 0}, b = {5, 0, 0}, p;
        resbuf* rb = acutBuildList(RTDXF0, L"LINE", 8, L"0", 10, a, 11, b, 0);
        acdbEntMake(rb);
        acutRelRb(rb);
        acdbEntLast(temporary);
        if (touch_old) {
            resbuf* data = acdbEntGet(old_line);
            for (resbuf* r = data; r; r = r->rbnext)
                if (r->restype == 11)
                    r->resval.rpoint[0] += 1;
            acdbEntMod(data);
            acutRelRb(data);
        }
        const int rc = acedGetPoint(nullptr, L"\nPoint: ", p);
        acdbEntDel(temporary);
        if (rc == RTNORM) {
            rb = acutBuildList(RTDXF0, L"LINE", 8, L"0", 10, a, 11, p, 0);
            acdbEntMake(rb);
            acutRelRb(rb);
        }
        acedRetVoid();
        return AcRx::kRetOK;
    }
};
bool Sketcher::touch_old = false;
ads_name Sketcher::old_line = {0, 0};
ads_name Sketcher::temporary = {0, 0};

std::string saved(const std::string& name)
{
    const std::string path = ::testing::TempDir() + name;
    std::wstring err;
    EXPECT_TRUE(kanhost::save_document(kanhost::active_document(), path, &err)) << winport::wide_to_utf8(err);
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

short dbmod()
{
    resbuf v;
    EXPECT_EQ(acedGetVar(L"DBMOD", &v), RTNORM);
    return v.resval.rint;
}

} // namespace

// A command cancelled after it drew and erased its temporary line leaves
// the drawing unchanged, handle seed and all: the line is gone for good and
// its handle goes to the next new object. A completed command, and one that
// changed what was there, leave it changed; reactors see every step.
TEST_F(Modules, ACommandThatErasesAllItMadeLeavesTheDrawingAsItWas)
{
    std::wstring err;
    ASSERT_TRUE(kanhost::load_module_entry("sketcher", &Sketcher::entry, &err)) << winport::wide_to_utf8(err);
    ads_point a = {0, 5, 0}, b = {5, 5, 0};
    ASSERT_EQ(ent_make(acutBuildList(RTDXF0, L"LINE", 8, L"0", 10, a, 11, b, 0)), RTNORM);
    acdbEntLast(Sketcher::old_line);
    const std::string before = saved("sketch_before.dxf");
    ASSERT_FALSE(kanhost::document_modified(kanhost::active_document()));

    struct Counter : AcDbDatabaseReactor {
        int appended = 0, erased = 0;
        void objectAppended(const AcDbDatabase*, const AcDbObject*) override { ++appended; }
        void objectErased(const AcDbDatabase*, const AcDbObject*, bool) override { ++erased; }
    } counter;
    db()->addReactor(&counter);

    in().push(kanhost::InputAnswer::escape());
    kanhost::run_command_line(L"SKETCH");
    EXPECT_EQ(counter.appended, 1);
    EXPECT_EQ(counter.erased, 1);
    EXPECT_FALSE(kanhost::document_modified(kanhost::active_document()));
    EXPECT_EQ(dbmod(), 0);
    resbuf* gone = acdbEntGet(Sketcher::temporary);
    ASSERT_NE(gone, nullptr);
    std::wstring handle;
    for (resbuf* r = gone; r; r = r->rbnext)
        if (r->restype == 5)
            handle = r->resval.rstring;
    acutRelRb(gone);
    ASSERT_FALSE(handle.empty());
    ads_name found;
    EXPECT_NE(acdbHandEnt(handle.c_str(), found), RTNORM);
    EXPECT_NE(acdbEntDel(Sketcher::temporary), RTNORM);  // never brought back
    EXPECT_EQ(saved("sketch_cancelled.dxf"), before);

    // answered: the new line takes the handle the temporary one had
    in().push(kanhost::InputAnswer::point(3, 4));
    kanhost::run_command_line(L"SKETCH");
    EXPECT_TRUE(kanhost::document_modified(kanhost::active_document()));
    EXPECT_EQ(dbmod(), 1);
    EXPECT_EQ(acdbHandEnt(handle.c_str(), found), RTNORM);
    resbuf* kept = acdbEntGet(found);
    ASSERT_NE(kept, nullptr);
    bool erased_one = false;
    for (resbuf* r = kept; r; r = r->rbnext)
        if (r->restype == 11)
            erased_one = r->resval.rpoint[0] == 5;
    acutRelRb(kept);
    EXPECT_TRUE(erased_one) << "the handle is the temporary line's of this run";

    // changing an older entity is a change, also when cancelled
    saved("sketch_after.dxf");
    ASSERT_FALSE(kanhost::document_modified(kanhost::active_document()));
    Sketcher::touch_old = true;
    in().push(kanhost::InputAnswer::escape());
    kanhost::run_command_line(L"SKETCH");
    Sketcher::touch_old = false;
    EXPECT_TRUE(kanhost::document_modified(kanhost::active_document()));
    EXPECT_EQ(acdbEntDel(Sketcher::temporary), RTNORM);  // kept erased, may come back
    db()->removeReactor(&counter);
}
