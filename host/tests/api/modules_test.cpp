// The module protocol, LISP functions per drawing, documents and their
// reactors, acrx_abort.
#include "fixture.h"

#include <cstdlib>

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
