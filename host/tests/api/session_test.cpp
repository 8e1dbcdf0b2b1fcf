// Work that is never dropped: the question before a changed drawing goes
// (_CLOSE, _QUIT, _EXIT, the end of the input, Ctrl-C twice), the names
// _SAVEAS takes, recovery files, and the command list, in scripts and at a
// terminal (a pseudo-terminal). Every drawing is read back with ezdxf.
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string here()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// The drawings of a folder whose names start with prefix (not the files
// that are still being written).
std::vector<std::string> files_in(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".dxf") == 0)
                out.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    return out;
}

std::string recovery_folder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data ? data : "") + "/Kantemor/recovery";
}

const std::vector<std::string> kBase = {"LINE 0,0 1,0"};
const std::vector<std::string> kChanged = {"LINE 0,0 1,0", "LINE 2,0 3,0"};

class Session : public ::testing::Test {
protected:
    struct Outcome {
        int status = -1;
        std::string out, err;
    };

    void SetUp() override
    {
        source = here();
        char tmpl[] = "/tmp/kanhost_session_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // A data folder of each test's own: a start at a terminal offers
        // every recovery file there, so none that another test of this
        // program left (one run of them all in one process) may be there.
        const char* data = std::getenv("XDG_DATA_HOME");
        data_before = data ? data : "";
        setenv("XDG_DATA_HOME", (dir + "/userdata").c_str(), 1);
    }
    void TearDown() override
    {
        if (data_before.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", data_before.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
        kanhost::set_host_clock(nullptr);
        kanhost::reset_host();
    }

    std::string file(const std::string& name, const std::string& content)
    {
        std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    Outcome run(const std::string& args, const std::string& env = "")
    {
        Outcome r;
        std::string cmd = "cd '" + dir + "' && " + env + " KANHOST_MODULE_PATH='" KANHOST_TEST_MODULE_DIR "' '" KANHOST_PROGRAM
                          "' " + args + " >out.txt 2>err.txt </dev/null";
        int st = std::system(cmd.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(dir + "/out.txt");
        r.err = slurp(dir + "/err.txt");
        return r;
    }
    // The model-space entities of drawings of the test's folder as ezdxf
    // reads them (one reader for all: it takes long to start).
    std::map<std::string, std::vector<std::string>> read_back(const std::vector<std::string>& names)
    {
        const std::string listing = dir + "/ezdxf.txt";
        std::string cmd = "cd '" + dir + "' && /usr/bin/python3 '" + source + "/tests/api/entities.py'";
        for (const std::string& n : names)
            cmd += " '" + n + "'";
        cmd += " >'" + listing + "' 2>&1";
        std::map<std::string, std::vector<std::string>> out;
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << slurp(listing);
            return out;
        }
        std::istringstream lines(slurp(listing));
        std::vector<std::string>* current = nullptr;
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("# ", 0) == 0)
                current = &out[l.substr(2)];
            else if (current)
                current->push_back(l);
        }
        return out;
    }
    std::vector<std::string> entities(const std::string& name) { return read_back({name})[name]; }
    // Keeps a drawing of the test's folder under another name, to be read
    // back later with the others.
    void keep(const std::string& name, const std::string& as)
    {
        ASSERT_EQ(std::system(("cp '" + dir + "/" + name + "' '" + dir + "/" + as + "'").c_str()), 0) << name;
    }
    // in.dxf with one line from 0,0 to 1,0, written by the host (once; then
    // copied).
    void base_drawing()
    {
        if (!exists(dir + "/base.dxf")) {
            file("base.scr", "_LINE\n0,0\n1,0\n\n_SAVEAS base.dxf\n");
            Outcome r = run("--script base.scr");
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
        keep("base.dxf", "in.dxf");
        // An hour old, as a drawing being worked on is: files written in one
        // tick of the file system's clock have the same time, and a recovery
        // file is offered only when it is newer than its drawing.
        struct timeval past[2];
        gettimeofday(&past[0], nullptr);
        past[0].tv_sec -= 3600;
        past[1] = past[0];
        ASSERT_EQ(utimes((dir + "/in.dxf").c_str(), past), 0);
    }

    std::string source, dir, data_before;
};

TEST_F(Session, AScriptAnswersTheQuestionBeforeAChangedDrawingGoes)
{
    struct Row {
        const char* what;
        const char* script;
        int status;
        std::vector<std::string> in_after;  // in.dxf afterwards
        bool asked;
        const char* err;  // a part of standard error, or nothing
    };
    const char* change = "_LINE\n2,0\n3,0\n\n";
    const Row rows[] = {
        {"quit, yes saves", "_QUIT\nyes\n", 0, kChanged, true, nullptr},
        {"exit, no drops the changes", "_EXIT\nno\n", 0, kBase, true, nullptr},
        {"close, y saves", "_CLOSE\ny\n", 0, kChanged, true, nullptr},
        {"close, n drops", "_CLOSE\nn\n", 0, kBase, true, nullptr},
        {"quit, cancel goes on with the script", "_QUIT\ncancel\n_SAVEAS out.dxf\n", 0, kBase, true, nullptr},
        {"the script ends", "", 0, kBase, false, "the changes to in.dxf were not saved (the input ended)"},
        {"the script ends at the question", "_QUIT\n", 0, kBase, true,
         "the changes to in.dxf were not saved (no answer to \"Zapisać zmiany w in.dxf?\"); the recovery file "},
        {"a line that is no answer fails", "_QUIT\n_SAVE\n", 1, kBase, true, "s.scr:6:"},
        {"a save that fails stops the script", "_SAVEAS brak/plan.dxf\n_LINE\n", 1, kBase, false, "s.scr:5:"},
    };
    // A script that stops keeps what it changed, as one that ends does.
    const std::string stopped = "the changes to in.dxf were not saved (the script stopped); the recovery file ";
    std::vector<std::string> kept;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        base_drawing();
        file("s.scr", std::string(change) + r.script);
        Outcome o = run("--script s.scr in.dxf");
        EXPECT_EQ(o.status, r.status) << o.out << o.err;
        kept.push_back("row" + std::to_string(kept.size()) + ".dxf");
        keep("in.dxf", kept.back());
        EXPECT_EQ(o.out.find("[Kantemor] Zapisać zmiany w in.dxf?") != std::string::npos, r.asked) << o.out;
        if (r.err) {
            EXPECT_NE(o.err.find(r.err), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err.find("not saved"), std::string::npos) << o.err;
        }
        // A question left unanswered keeps the changes where the next
        // start offers them, and says where.
        // A script that ends with changes writes them to the recovery file
        // then, and only then says that file keeps them.
        const std::vector<std::string> recovered = files_in(recovery_folder(), "in-");
        const std::string what = r.what;
        if (r.status != 0) {
            EXPECT_NE(o.err.find(stopped), std::string::npos) << o.err;
        }
        if (what == "the script ends at the question" || what == "the script ends" || r.status != 0) {
            ASSERT_EQ(recovered.size(), 1u);
            EXPECT_NE(o.err.find(recovered[0] + " keeps them"), std::string::npos) << o.err;
            const std::string as =
                what == "the script ends" ? "ended.dxf" : r.status != 0 ? "stopped.dxf" : "unanswered.dxf";
            ASSERT_EQ(std::system(("mv '" + recovered[0] + "' '" + dir + "/" + as + "'").c_str()), 0);
        } else {
            EXPECT_TRUE(recovered.empty()) << recovered[0];
        }
    }
    kept.push_back("out.dxf");
    kept.push_back("unanswered.dxf");
    kept.push_back("ended.dxf");
    kept.push_back("stopped.dxf");
    auto drawings = read_back(kept);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(drawings[kept[i]], rows[i].in_after) << rows[i].what;
    EXPECT_EQ(drawings["unanswered.dxf"], kChanged);
    EXPECT_EQ(drawings["ended.dxf"], kChanged);
    EXPECT_EQ(drawings["stopped.dxf"], kChanged);
    // After "cancel" the drawing stayed open and the next lines saved it.
    EXPECT_EQ(drawings["out.dxf"], kChanged);
}

TEST_F(Session, NothingAskedOfAnUnchangedDrawingAndNothingRunsAfterQuit)
{
    base_drawing();
    file("s.scr", "_ZOOM _E\n_QUIT\n_SAVEAS after.dxf\n");
    Outcome o = run("--script s.scr in.dxf");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("Zapisać"), std::string::npos) << o.out;
    EXPECT_FALSE(exists(dir + "/after.dxf"));
    EXPECT_EQ(o.err, "");
}

TEST_F(Session, ANewDrawingSavedAtTheQuestionIsNamedAsSaveAsNamesIt)
{
    file("s.scr", "_LINE\n2,0\n3,0\n\n_QUIT\nyes\n\"nowy plan\"\n");
    Outcome o = run("--script s.scr");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Zapisać zmiany w Drawing1.dxf?"), std::string::npos) << o.out;
    EXPECT_EQ(entities("nowy plan.dxf"), (std::vector<std::string>{"LINE 2,0 3,0"}));
}

TEST_F(Session, SaveAsTakesTheNameWithoutQuotesAndAddsDxf)
{
    struct Row {
        const char* typed;     // after _SAVEAS
        bool there;            // a file of that name is there before
        const char* expected;  // the file that holds the drawing
    };
    ASSERT_EQ(mkdir((dir + "/wersja.2").c_str(), 0755), 0);
    const Row rows[] = {
        {"\"z cudzysłowem\"", false, "z cudzysłowem.dxf"},
        {"bez", false, "bez.dxf"},
        {"kropka.", false, "kropka.dxf"},
        {"wersja.2/plan", false, "wersja.2/plan.dxf"},
        {"\"wersja.2/plan v2.DXF\"", false, "wersja.2/plan v2.DXF"},
        // a script names the files it writes: replaced as scripts always
        // did (a person at the terminal is asked: below)
        {"stary", true, "stary.dxf"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        if (r.there)
            file(r.expected, "kept\n");
        file("s.scr", std::string("_LINE\n0,0\n1,0\n\n_SAVEAS ") + r.typed + "\n");
        Outcome o = run("--script s.scr");
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(o.out.find("[Kantemor]"), std::string::npos) << o.out;
    }

    // The drawing's own file is no other file: saved again without a
    // question, and opened by a quoted name.
    file("s.scr", "_LINE\n0,0\n1,0\n\n_SAVEAS \"mój plan\"\n_LINE\n2,0\n3,0\n\n_SAVEAS mój plan.dxf\n"
                  "_OPEN \"mój plan.dxf\"\n");
    Outcome again = run("--script s.scr");
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("[Kantemor]"), std::string::npos) << again.out;
    std::vector<std::string> names = {"mój plan.dxf"};
    for (const Row& r : rows)
        names.push_back(r.expected);
    auto drawings = read_back(names);
    EXPECT_EQ(drawings["mój plan.dxf"], kChanged);
    for (const Row& r : rows)
        EXPECT_EQ(drawings[r.expected], kBase) << r.typed;
}

TEST_F(Session, HelpListsTheHostsCommandsAndTheLoadedModules)
{
    for (const char* line : {"?", "help", "_HELP"}) {
        SCOPED_TRACE(line);
        file("s.scr", std::string("_ARXLOAD kanhost_testmodule\n") + line + "\n");
        Outcome o = run("--script s.scr");
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        for (const char* name : {"  SAVEAS\n", "  QUIT\n", "  EXIT\n", "  CLOSE\n", "  TM_BOX\n", "  tm_count\n"})
            EXPECT_NE(o.out.find(name), std::string::npos) << name << o.out;
    }
}

// ---- recovery files, the clock driven by the test ---------------------------

class Recovery : public Session {
protected:
    void SetUp() override
    {
        Session::SetUp();
        kanhost::reset_host();
        kanhost::set_host_clock([this] { return clock; });
        base_drawing();
        drawing = dir + "/in.dxf";
    }
    // The lines at the command prompt, as a script gives them.
    void lines(const std::wstring& text)
    {
        kanhost::input().push_lines(text);
        ASSERT_TRUE(kanhost::run_script()) << failure_and_output();
    }
    static std::string failure_and_output()
    {
        std::string s;
        for (wchar_t c : kanhost::input().failure() + L"\n" + kanhost::output().text())
            s += c < 128 ? char(c) : '?';
        return s;
    }
    std::string recovery() { return kanhost::recovery_path_of(drawing); }
    // The host started afresh, as after an end, on the test's clock.
    void restart()
    {
        kanhost::reset_host();
        kanhost::set_host_clock([this] { return clock; });
    }
    // The drawing opened and changed, and its recovery file written when
    // the ten minutes of SAVETIME are up.
    void change_until_recovered()
    {
        std::wstring err;
        ASSERT_NE(kanhost::open_document(drawing, &err), nullptr);
        lines(L"_LINE\n2,0\n3,0\n\n");
        clock += 600;
        lines(L"_REGEN\n");
        ASSERT_TRUE(exists(recovery()));
    }
    // The test's folder, where the drawings it saves go (the working
    // folder is the sources').
    std::wstring folder() { return std::wstring(dir.begin(), dir.end()) + L"/"; }
    std::time_t clock = 1000000;
    std::string drawing;
};

TEST_F(Recovery, AChangedDrawingIsCopiedSavetimeMinutesAfterItsFirstChange)
{
    std::wstring err;
    ASSERT_NE(kanhost::open_document(drawing, &err), nullptr);
    lines(L"_ZOOM _E\n");
    clock += 3600;
    lines(L"_REGEN\n");
    EXPECT_FALSE(exists(recovery())) << "no change, no recovery file";

    lines(L"_LINE\n2,0\n3,0\n\n");
    clock += 9 * 60 + 59;
    lines(L"_REGEN\n");
    EXPECT_FALSE(exists(recovery())) << "not yet due";
    clock += 1;
    lines(L"_REGEN\n");
    ASSERT_TRUE(exists(recovery()));
    // beside the user's data, named after the drawing; the drawing itself
    // is as it was
    EXPECT_EQ(recovery().rfind(recovery_folder() + "/in-", 0), 0u) << recovery();
    ASSERT_EQ(std::system(("cp '" + recovery() + "' '" + dir + "/copy.dxf'").c_str()), 0);
    auto drawings = read_back({"in.dxf", "copy.dxf"});
    EXPECT_EQ(drawings["in.dxf"], kBase);
    EXPECT_EQ(drawings["copy.dxf"], kChanged);

    // SAVETIME 0: never
    std::remove(recovery().c_str());
    lines(L"_SETVAR SAVETIME 0\n_LINE\n4,0\n5,0\n\n");
    clock += 3600;
    lines(L"_REGEN\n");
    EXPECT_FALSE(exists(recovery()));
}

TEST_F(Recovery, TheNewerRecoveryFileIsOfferedWhenTheDrawingIsOpenedAgain)
{
    ASSERT_NO_FATAL_FAILURE(change_until_recovered());
    restart();  // as a kill would end it: nothing asked, nothing saved
    std::wstring err;

    // The question speaks the session's language, as the plug-in does:
    // English where the session asks for it, else Polish.
    struct Row {
        const wchar_t* answer;
        std::vector<std::string> opened;
        const wchar_t* saved;
        const char* language;  // LANGUAGE; nullptr: the test's locale
        const wchar_t* asked;
    };
    for (const Row& r : {Row{L"no", kBase, L"opened-no.dxf", nullptr, L"jest nowszy niż rysunek in.dxf"},
                         Row{L"yes", kChanged, L"opened-yes.dxf", "en_GB", L"is newer than the drawing in.dxf"}}) {
        if (r.language)
            setenv("LANGUAGE", r.language, 1);
        // A person answers: a script run is never asked (Saves below).
        kanhost::input().set_strict(false);
        kanhost::input().push_lines(r.answer);
        AcApDocument* doc = kanhost::open_document(drawing, &err);
        unsetenv("LANGUAGE");
        ASSERT_NE(doc, nullptr);
        ASSERT_FALSE(kanhost::message_boxes().empty());
        EXPECT_NE(kanhost::message_boxes().back().text.find(r.asked), std::wstring::npos);
        EXPECT_EQ(kanhost::document_modified(doc), r.opened == kChanged);
        lines(L"_SAVEAS " + folder() + r.saved + L"\n");
        restart();
        // a recovery file that was turned down stays until the changes it
        // keeps are saved or the drawing is saved over it
        if (r.opened == kBase) {
            EXPECT_TRUE(exists(recovery()));
        }
    }
    EXPECT_FALSE(exists(recovery()));
    auto drawings = read_back({"opened-no.dxf", "opened-yes.dxf"});
    EXPECT_EQ(drawings["opened-no.dxf"], kBase);
    EXPECT_EQ(drawings["opened-yes.dxf"], kChanged);
}

TEST_F(Recovery, GoesWhenTheChangesAreSavedOrDropped)
{
    struct Row {
        const char* what;
        const wchar_t* end;  // what ends the drawing's changes
        std::vector<std::string> after;
    };
    const Row rows[] = {
        {"saved", L"_SAVE\n", kChanged},
        {"dropped at the question", L"_CLOSE\nno\n", kBase},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        restart();
        base_drawing();
        ASSERT_NO_FATAL_FAILURE(change_until_recovered());
        lines(r.end);
        EXPECT_FALSE(exists(recovery()));
        keep("in.dxf", std::string(r.what) + ".dxf");
    }
    std::vector<std::string> names;
    for (const Row& r : rows)
        names.push_back(std::string(r.what) + ".dxf");
    auto drawings = read_back(names);
    for (const Row& r : rows)
        EXPECT_EQ(drawings[std::string(r.what) + ".dxf"], r.after) << r.what;
}

// ---- at a terminal ------------------------------------------------------------

// kanhost on a pseudo-terminal: what it shows, and the keys typed to it.
class Terminal {
public:
    Terminal(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(KANHOST_PROGRAM)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KANHOST_PROGRAM, argv.data());
            _exit(127);
        }
    }
    ~Terminal()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    bool started() const { return pid_ > 0; }
    void type(const std::string& keys)
    {
        ssize_t n = write(fd_, keys.data(), keys.size());
        (void)n;
    }
    // Reads until text shows after the last text it showed; a guard of a
    // minute keeps a broken host from hanging the test.
    bool shows(const std::string& text)
    {
        for (int waits = 0; waits < 600; ++waits) {
            if (seen_.find(text, from_) != std::string::npos) {
                from_ = seen_.find(text, from_) + text.size();
                return true;
            }
            if (!read_some(100))
                return seen_.find(text, from_) != std::string::npos;
        }
        return false;
    }
    // The exit status once it has ended; 128 and the signal when one
    // ended it.
    int status()
    {
        while (read_some(100)) {
        }
        int st = 0;
        waitpid(pid_, &st, 0);
        ended_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    }
    void send(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    void kill_now()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
    const std::string& seen() const { return seen_; }

private:
    // false once the terminal has closed
    bool read_some(int ms)
    {
        struct pollfd p = {fd_, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r <= 0)
            return r == 0;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        seen_.append(buf, std::size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    std::string seen_;
    std::size_t from_ = 0;
};

// A person starts the host on a drawing whose recovery file is newer: the
// open offers it, it is taken, and save_line saves it.
void take_recovery_at_terminal(const std::string& dir, const std::string& drawing, const std::string& save_line)
{
    Terminal t(dir, {drawing});
    ASSERT_TRUE(t.shows("jest nowszy niż rysunek " + drawing)) << t.seen();
    t.type("yes\n");
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    t.type(save_line + "\n");
    ASSERT_TRUE(t.shows("Saved")) << t.seen();
    t.type("_QUIT\n");
    EXPECT_EQ(t.status(), 0) << t.seen();
}

TEST_F(Session, AtATerminalCtrlCCancelsThePromptAndCtrlDAsksBeforeTheEnd)
{
    struct Step {
        const char* keys;
        const char* shows;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> in_after;
    };
    const std::string question = "[Kantemor] Zapisać zmiany w in.dxf?";
    const Row rows[] = {
        {"Ctrl-C at a prompt cancels the command; twice at the command prompt quits after the question",
         {{"_LINE\n", "Specify first point:"},
          {"2,0\n", "Specify next point"},
          {"3,0\n", "Specify next point"},
          {"\x03", "*Cancel*"},
          {"", "Command:"},
          {"\x03", "*Cancel*"},
          {"\x03", question.c_str()},
          {"yes\n", ""}},
         kChanged},
        {"Ctrl-D asks; cancel stays; _QUIT asks again",
         {{"_LINE\n2,0\n3,0\n\n", "Command:"},
          {"\x04", question.c_str()},
          {"cancel\n", "Command:"},
          {"_QUIT\n", question.c_str()},
          {"no\n", ""}},
         kBase},
        {"a wrong answer is asked again", {{"_LINE\n2,0\n3,0\n\n", "Command:"}, {"\x04", question.c_str()},
                                           {"perhaps\n", "is not a button"}, {"y\n", ""}},
         kChanged},
        {"an unchanged drawing ends at Ctrl-D without a question", {{"\x04", ""}}, kBase},
        {"_SAVEAS asks before it replaces another file",
         {{"_LINE\n2,0\n3,0\n\n", "Command:"},
          {"_SAVEAS other\n", "[Kantemor] Plik other.dxf już istnieje. Zastąpić go?"},
          {"no\n", "Command:"},
          {"_SAVEAS \"other\"\n", "Zastąpić go?"},
          {"yes\n", "Saved"},
          {"\x04", ""}},
         kBase},
    };
    std::vector<std::string> kept;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        base_drawing();
        file("other.dxf", "kept\n");
        Terminal t(dir, {"in.dxf"});
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        for (const Step& s : r.steps) {
            t.type(s.keys);
            if (*s.shows) {
                ASSERT_TRUE(t.shows(s.shows)) << s.shows << "\n" << t.seen();
            }
        }
        EXPECT_EQ(t.status(), 0) << t.seen();
        kept.push_back("row" + std::to_string(kept.size()) + ".dxf");
        keep("in.dxf", kept.back());
        if (std::string(r.what).rfind("_SAVEAS", 0) == 0) {
            EXPECT_NE(t.seen().find("Not saved: other.dxf is kept"), std::string::npos) << t.seen();
            kept.push_back("other.dxf");
        }
        if (r.steps.size() == 1) {
            EXPECT_EQ(t.seen().find("Zapisać"), std::string::npos) << t.seen();
        }
    }
    auto drawings = read_back(kept);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(drawings["row" + std::to_string(i) + ".dxf"], rows[i].in_after) << rows[i].what;
    // the drawing went to the other file once the user let it be replaced
    EXPECT_EQ(drawings["other.dxf"], kChanged);
}

TEST_F(Session, AtATerminalTheRecoveryFileIsWrittenWhileTheUserThinksAndSurvivesAKill)
{
    base_drawing();
    const std::string folder = recovery_folder();
    {
        // SAVETIME in seconds, so that the test need not wait minutes
        Terminal t(dir, {"in.dxf"}, {"KANHOST_SAVETIME_UNIT=seconds"});
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_SETVAR SAVETIME 1\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_LINE\n2,0\n3,0\n\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        // nothing is typed now: the host waits at the command prompt
        for (int waits = 0; waits < 600 && files_in(folder, "in-").empty(); ++waits)
            usleep(100 * 1000);
        ASSERT_EQ(files_in(folder, "in-").size(), 1u) << t.seen();
        t.kill_now();
    }
    keep("in.dxf", "killed.dxf");
    ASSERT_NO_FATAL_FAILURE(take_recovery_at_terminal(dir, "in.dxf", "_SAVE"));
    auto drawings = read_back({"killed.dxf", "in.dxf"});
    EXPECT_EQ(drawings["killed.dxf"], kBase);
    EXPECT_EQ(drawings["in.dxf"], kChanged);
    EXPECT_TRUE(files_in(folder, "in-").empty());
}

// A logout, a shutdown or a closed terminal (SIGTERM, SIGHUP), or a second
// Ctrl-D at the question, loses nothing: every changed drawing is kept in
// its recovery file, which the next start offers.
TEST_F(Session, AtATerminalASignalOrAnUnansweredQuestionKeepsEveryChangedDrawing)
{
    struct Step {
        const char* keys;
        const char* shows;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;  // after both drawings were changed
        int signal;               // sent after the steps; 0: none
    };
    const Row rows[] = {
        {"SIGTERM at the command prompt", {}, SIGTERM},
        {"SIGHUP half way through a command", {{"_LINE\n7,0\n", "Specify next point"}}, SIGHUP},
        {"SIGTERM at the save question", {{"_QUIT\n", "Zapisać zmiany w in.dxf?"}}, SIGTERM},
        {"Ctrl-D, then again at each save question",
         {{"\x04", "Zapisać zmiany w in.dxf?"}, {"\x04", "Zapisać zmiany w Drawing"}, {"\x04", ""}},
         0},
    };
    const std::string folder = recovery_folder();
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.what);
        base_drawing();
        {
            Terminal t(dir, {"in.dxf"});
            ASSERT_TRUE(t.shows("Command:")) << t.seen();
            for (const Step& s : std::vector<Step>{{"_LINE\n2,0\n3,0\n\n", "Command:"},
                                                   {"_NEW\n", "Command:"},
                                                   {"_LINE\n5,0\n6,0\n\n", "Command:"}}) {
                t.type(s.keys);
                ASSERT_TRUE(t.shows(s.shows)) << t.seen();
            }
            for (const Step& s : r.steps) {
                t.type(s.keys);
                if (*s.shows) {
                    ASSERT_TRUE(t.shows(s.shows)) << s.shows << "\n" << t.seen();
                }
            }
            if (r.signal)
                t.send(r.signal);
            EXPECT_EQ(t.status(), r.signal ? 128 + r.signal : 0) << t.seen();
            const std::vector<std::string> opened = files_in(folder, "in-"), fresh = files_in(folder, "Drawing");
            ASSERT_EQ(opened.size(), 1u) << t.seen();
            ASSERT_EQ(fresh.size(), 1u) << t.seen();
            // each said where it went
            EXPECT_NE(t.seen().find(opened[0] + " keeps them"), std::string::npos) << t.seen();
            EXPECT_NE(t.seen().find(fresh[0] + " keeps them"), std::string::npos) << t.seen();
            kept.push_back("row" + std::to_string(i) + "-new.dxf");
            ASSERT_EQ(std::system(("mv '" + fresh[0] + "' '" + dir + "/" + kept.back() + "'").c_str()), 0);
        }
        // The next start offers the drawing's changes back.
        kept.push_back("row" + std::to_string(i) + ".dxf");
        ASSERT_NO_FATAL_FAILURE(take_recovery_at_terminal(dir, "in.dxf", "_SAVEAS " + kept.back()));
        EXPECT_TRUE(files_in(folder, "in-").empty());
    }
    auto drawings = read_back(kept);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string row = "row" + std::to_string(i);
        EXPECT_EQ(drawings[row + ".dxf"], kChanged) << rows[i].what;
        EXPECT_EQ(drawings[row + "-new.dxf"], (std::vector<std::string>{"LINE 5,0 6,0"})) << rows[i].what;
    }
}

// A save or an open that fails names the file and the system's reason,
// once, at the terminal as in a script.
TEST_F(Session, AFailedSaveOrOpenNamesTheFileAndTheReasonOnce)
{
    const std::string no_folder = std::string(std::strerror(ENOENT));
    struct Row {
        const char* line;
        std::string told;
    };
    const Row rows[] = {
        {"_SAVEAS brak/plan.dxf", "cannot write brak/plan.dxf: " + no_folder},
        {"_OPEN brak.dxf", "cannot open brak.dxf: " + no_folder},
    };
    auto times = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        Terminal t(dir, {});
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type(std::string(r.line) + "\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("\x04");
        EXPECT_EQ(t.status(), 0) << t.seen();
        EXPECT_EQ(times(t.seen(), r.told), 1) << t.seen();

        file("s.scr", std::string(r.line) + "\n");
        Outcome o = run("--script s.scr");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(times(o.out, r.told), 1) << o.out;
        EXPECT_EQ(times(o.err, r.told), 1) << o.err;
    }
}

} // namespace

// ---- saves: the file named and nothing else, as it was protected -----------

namespace {

struct stat lstat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The recovery file a message names ("the recovery file X keeps them").
std::string named_recovery_file(const std::string& text)
{
    const std::string before = "the recovery file ", after = " keeps";
    const std::size_t at = text.find(before);
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find(after, at);
    return end == std::string::npos ? std::string() : text.substr(at + before.size(), end - at - before.size());
}

std::vector<std::string> with_line(const std::vector<std::string>& base, const std::string& line)
{
    std::vector<std::string> out = base;
    out.push_back(line);
    return out;
}

} // namespace

class Saves : public Session {
protected:
    // "_LINE from to" then _SAVE of in.dxf (or another drawing), as a script.
    Outcome line_and_save(const std::string& drawing, const std::string& line = "2,0\n3,0", const std::string& env = "",
                          const std::string& after = "")
    {
        file("s.scr", "_LINE\n" + line + "\n\n_SAVE\n" + after);
        return run("--script s.scr '" + drawing + "'", env);
    }
    // A drawing of many lines, written by ezdxf (the lines at 0,100 and up).
    void big_drawing(const std::string& name, int lines)
    {
        file("big.py", "import ezdxf, sys\n"
                       "doc = ezdxf.new('R2007')\n"
                       "msp = doc.modelspace()\n"
                       "for i in range(int(sys.argv[2])):\n"
                       "    msp.add_line((0, i + 100), (1, i + 100))\n"
                       "doc.saveas(sys.argv[1])\n");
        ASSERT_EQ(std::system(("cd '" + dir + "' && /usr/bin/python3 big.py '" + name + "' " + std::to_string(lines))
                                  .c_str()),
                  0);
    }
    // Runs s.scr on in.dxf in the test's folder, with env added, and kills
    // it (kill -9) after the delay.
    void run_killed(int delay_ms, const std::vector<std::string>& env = {})
    {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            freopen("/dev/null", "w", stdout);
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            execl(KANHOST_PROGRAM, KANHOST_PROGRAM, "--script", "s.scr", "in.dxf", static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(delay_ms * 1000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The folder's entries but the test's own files.
    std::vector<std::string> entries()
    {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != ".." && n != "out.txt" && n != "err.txt" && n != "s.scr" && n != "base.dxf" &&
                    n != "base.scr" && n != "ezdxf.txt" && n != "userdata")
                    out.push_back(n);
            }
            ::closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Links planted beside the drawing, at the names a temporary file might
// take, are never followed: the drawing is replaced, the files the links
// name stay as they were. A drawing that is itself a link is saved into its
// target, and the link stays.
TEST_F(Saves, PlantedLinksAreNotFollowedAndALinkAsTheDrawingStays)
{
    base_drawing();
    ASSERT_EQ(::mkdir((dir + "/outside").c_str(), 0755), 0);
    file("outside/victim.txt", "precious");
    for (const char* name : {"in.dxf.kantmp", "in.dxf.tmp", "in.dxf~", ".in.dxf.swp", ".kanlock-in.dxf", "in.tmp"})
        ASSERT_EQ(::symlink("outside/victim.txt", (dir + "/" + name).c_str()), 0);
    Outcome o = line_and_save("in.dxf");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Saved " + dir + "/in.dxf"), std::string::npos) << o.out;
    EXPECT_EQ(slurp(dir + "/outside/victim.txt"), "precious");
    EXPECT_TRUE(S_ISREG(lstat_of(dir + "/in.dxf").st_mode));
    for (const char* name : {"in.dxf.kantmp", "in.dxf.tmp", "in.dxf~", ".in.dxf.swp", "in.tmp"})
        EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/" + name).st_mode)) << name;
    keep("in.dxf", "planted.dxf");

    ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0755), 0);
    keep("base.dxf", "real/target.dxf");
    ASSERT_EQ(::symlink("real/target.dxf", (dir + "/link.dxf").c_str()), 0);
    o = line_and_save("link.dxf");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/link.dxf").st_mode));
    EXPECT_EQ(lstat_of(dir + "/real").st_nlink, 2u);
    auto drawings = read_back({"planted.dxf", "real/target.dxf"});
    EXPECT_EQ(drawings["planted.dxf"], kChanged);
    EXPECT_EQ(drawings["real/target.dxf"], kChanged);
    // nothing left beside the drawings: no temporary, no lock file
    std::vector<std::string> left = entries();
    EXPECT_EQ(left, (std::vector<std::string>{".in.dxf.swp", ".kanlock-in.dxf", "in.dxf", "in.dxf.kantmp",
                                              "in.dxf.tmp", "in.dxf~", "in.tmp", "link.dxf", "outside",
                                              "planted.dxf", "real"}));
}

// A save keeps the drawing's mode and owner; a drawing its ordinary owner
// may not write (0444) is not replaced: _SAVE says it is read-only and
// points to _SAVEAS. Run as the user "nobody" when the tests run as root.
TEST_F(Saves, ModesAreKeptAndAReadOnlyDrawingIsNotReplaced)
{
    const bool root = ::geteuid() == 0;
    const std::string as_user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    struct Row {
        mode_t mode;
        bool saved;
    };
    const Row rows[] = {{0600, true}, {0640, true}, {0444, false}};
    std::vector<std::string> kept;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        base_drawing();
        ASSERT_EQ(::chmod((dir + "/in.dxf").c_str(), r.mode), 0);
        if (root)
            ASSERT_EQ(::chown((dir + "/in.dxf").c_str(), 65534, 65534), 0);
        const std::string before = slurp(dir + "/in.dxf");
        file("s.scr", "_LINE\n2,0\n3,0\n\n_SAVE\n");
        Outcome o;
        {
            std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' XDG_DATA_HOME='" + dir + "' " + as_user + " '" +
                              KANHOST_PROGRAM "' --script s.scr in.dxf >out.txt 2>err.txt </dev/null";
            const int st = std::system(cmd.c_str());
            o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            o.out = slurp(dir + "/out.txt");
        }
        const struct stat after = lstat_of(dir + "/in.dxf");
        EXPECT_EQ(after.st_mode & 07777, r.mode);
        if (root) {
            EXPECT_EQ(after.st_uid, 65534u);
            EXPECT_EQ(after.st_gid, 65534u);
        }
        if (r.saved) {
            EXPECT_EQ(o.status, 0) << o.out;
            kept.push_back("mode" + std::to_string(r.mode) + ".dxf");
            keep("in.dxf", kept.back());
        } else {
            EXPECT_EQ(o.status, 1) << o.out;
            EXPECT_NE(o.out.find("is read-only: use _SAVEAS"), std::string::npos) << o.out;
            EXPECT_EQ(slurp(dir + "/in.dxf"), before);
        }
        std::remove((dir + "/in.dxf").c_str());
    }
    auto drawings = read_back(kept);
    for (const std::string& k : kept)
        EXPECT_EQ(drawings[k], kChanged) << k;
}

// Names as long as the file system takes save, and get their recovery
// files (at SAVETIME and at SIGTERM): the temporary and the recovery name
// never need more room than the drawing's own name.
TEST_F(Saves, TheLongestNamesSaveAndGetRecoveryFiles)
{
    std::string polish;
    while (polish.size() + 2 <= 226)
        polish += "ąęłźż"[polish.size() % 10];  // two bytes a letter
    while (polish.size() < 226)
        polish += 'x';
    std::string polish_letters;
    for (std::size_t i = 0; i < 113; ++i)
        polish_letters += std::string("łódź") .substr((i % 2) * 2, 2);
    const std::vector<std::string> names = {std::string(246, 'n') + ".dxf", std::string(251, 'm') + ".dxf",
                                            polish_letters + std::string(251 - polish_letters.size(), 'p') + ".dxf"};
    const std::string folder = recovery_folder();
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        base_drawing();
        ASSERT_EQ(std::rename((dir + "/in.dxf").c_str(), (dir + "/" + name).c_str()), 0);
        Outcome o = line_and_save(name);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        kept.push_back("saved" + std::to_string(i) + ".dxf");
        keep(name, kept.back());

        // SAVETIME, then SIGTERM, at a terminal
        Terminal t(dir, {name}, {"KANHOST_SAVETIME_UNIT=seconds"});
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_SETVAR SAVETIME 1\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_LINE\n4,0\n5,0\n\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        std::vector<std::string> found;
        for (int waits = 0; waits < 600 && (found = files_in(folder, name.substr(0, 8))).empty(); ++waits)
            usleep(100 * 1000);
        ASSERT_EQ(found.size(), 1u) << t.seen();
        kept.push_back("savetime" + std::to_string(i) + ".dxf");
        ASSERT_EQ(std::system(("cp '" + found[0] + "' '" + dir + "/" + kept.back() + "'").c_str()), 0);
        t.type("_LINE\n6,0\n7,0\n\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.send(SIGTERM);
        EXPECT_EQ(t.status(), 128 + SIGTERM) << t.seen();
        EXPECT_NE(t.seen().find(found[0] + " keeps them"), std::string::npos) << t.seen();
        kept.push_back("sigterm" + std::to_string(i) + ".dxf");
        ASSERT_EQ(std::system(("mv '" + found[0] + "' '" + dir + "/" + kept.back() + "'").c_str()), 0);
        const std::size_t slash = found[0].find_last_of('/');
        EXPECT_LE(found[0].size() - slash - 1, 255u);
        std::remove((dir + "/" + name).c_str());
    }
    auto drawings = read_back(kept);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(drawings["saved" + n + ".dxf"], kChanged);
        EXPECT_EQ(drawings["savetime" + n + ".dxf"], with_line(kChanged, "LINE 4,0 5,0"));
        EXPECT_EQ(drawings["sigterm" + n + ".dxf"], with_line(with_line(kChanged, "LINE 4,0 5,0"), "LINE 6,0 7,0"));
    }
}

// A drawing that another program changed on the disk after it was opened
// is replaced only when the user says so; unanswered (the script ends),
// the file stays and the changes go to a recovery file that the message
// names. The question speaks the session's language.
TEST_F(Saves, ADrawingChangedOnTheDiskIsReplacedOnlyWhenTheUserSaysSo)
{
    struct Row {
        const char* what;
        std::string answer;  // the lines after _SAVE
        const char* language;
        bool replaced;
        bool recovery;
        const char* asked;
    };
    const Row rows[] = {
        {"yes", "yes\n", nullptr, true, false, "Rysunek " },
        {"no", "no\n", "en_GB", false, false, "The drawing "},
        {"unanswered", "", nullptr, false, true, "został zmieniony na dysku przez inny program"},
    };
    std::map<std::string, std::vector<std::string>> expected;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        base_drawing();
        // the other program writes while the host has the drawing open: a
        // line at 8,0 that the host never saw
        file("other.scr", "_LINE\n8,0\n9,0\n\n_SAVEAS other.dxf\n");
        ASSERT_EQ(run("--script other.scr").status, 0);
        Terminal t(dir, {"in.dxf"}, r.language ? std::vector<std::string>{std::string("LANGUAGE=") + r.language}
                                               : std::vector<std::string>{});
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_LINE\n2,0\n3,0\n\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        ASSERT_EQ(std::system(("cp '" + dir + "/other.dxf' '" + dir + "/replacement.dxf' && mv '" + dir +
                               "/replacement.dxf' '" + dir + "/in.dxf'")
                                  .c_str()),
                  0);
        t.type("_SAVE\n");
        ASSERT_TRUE(t.shows(r.asked)) << t.seen();
        if (r.answer.empty())
            t.type("\x04");
        else
            t.type(r.answer);
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        const std::string rec = named_recovery_file(t.seen());
        if (r.replaced) {
            EXPECT_NE(t.seen().find("Saved "), std::string::npos) << t.seen();
        } else {
            EXPECT_NE(t.seen().find("was changed by another program since it was opened or saved, and is kept"),
                      std::string::npos)
                << t.seen();
            EXPECT_EQ(t.seen().find("Saved "), std::string::npos) << t.seen();
        }
        EXPECT_EQ(!rec.empty(), r.recovery) << t.seen();
        if (!rec.empty()) {
            ASSERT_EQ(std::system(("cp '" + rec + "' '" + dir + "/" + r.what + "-rec.dxf'").c_str()), 0);
            expected[std::string(r.what) + "-rec.dxf"] = kChanged;
        }
        t.type("_QUIT\nno\n");
        t.status();
        keep("in.dxf", std::string(r.what) + ".dxf");
        expected[std::string(r.what) + ".dxf"] =
            r.replaced ? kChanged : std::vector<std::string>{"LINE 8,0 9,0"};
    }
    std::vector<std::string> names;
    for (const auto& e : expected)
        names.push_back(e.first);
    auto drawings = read_back(names);
    for (const auto& e : expected)
        EXPECT_EQ(drawings[e.first], e.second) << e.first;
}

// Two hosts save one drawing at once, twenty times: a host that says
// "Saved" has its change in the file; the other's change, when it is not
// there, is in the recovery file its message names.
TEST_F(Saves, TwoHostsSavingOneDrawingNeverBothSaySaved)
{
    base_drawing();
    // Large enough that the two saves overlap.
    ASSERT_NO_FATAL_FAILURE(big_drawing("r0.dxf", 20000));
    file("pair.sh", "('" KANHOST_PROGRAM "' --script a.scr r.dxf >a.txt 2>&1; echo $? >a.rc) &\n"
                    "('" KANHOST_PROGRAM "' --script b.scr r.dxf >b.txt 2>&1; echo $? >b.rc) &\n"
                    "wait\n");
    file("a.scr", "_LINE\n-1,-1\n-2,-1\n\n_SAVE\n");
    file("b.scr", "_LINE\n-1,-2\n-2,-2\n\n_SAVE\n");
    struct Round {
        std::string out[2];
        int status[2];
    };
    std::vector<Round> rounds(20);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        ASSERT_EQ(std::system(("cd '" + dir + "' && cp r0.dxf r.dxf").c_str()), 0);
        ASSERT_EQ(std::system(("cd '" + dir + "' && bash pair.sh").c_str()), 0);
        Round& r = rounds[i];
        for (int h = 0; h < 2; ++h) {
            const std::string n = h ? "b" : "a";
            r.out[h] = slurp(dir + "/" + n + ".txt");
            r.status[h] = std::atoi(slurp(dir + "/" + n + ".rc").c_str());
            const std::string rec = named_recovery_file(r.out[h]);
            if (!rec.empty()) {
                // moved away: a later start is not to be offered it
                ASSERT_EQ(std::system(("mv '" + rec + "' '" + dir + "/rec" + std::to_string(i) + n + ".dxf'").c_str()), 0);
                names.push_back("rec" + std::to_string(i) + n + ".dxf");
            }
        }
        keep("r.dxf", "round" + std::to_string(i) + ".dxf");
        names.push_back("round" + std::to_string(i) + ".dxf");
    }
    auto drawings = read_back(names);
    auto has = [](const std::vector<std::string>& d, const std::string& line) {
        return std::find(d.begin(), d.end(), line) != d.end();
    };
    const std::string lines[2] = {"LINE -1,-1 -2,-1", "LINE -1,-2 -2,-2"};
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const auto& in_file = drawings["round" + std::to_string(i) + ".dxf"];
        EXPECT_GE(in_file.size(), 5001u);
        for (int h = 0; h < 2; ++h) {
            const Round& r = rounds[i];
            const bool said_saved = r.out[h].find("Saved ") != std::string::npos;
            if (said_saved) {
                EXPECT_EQ(r.status[h], 0) << r.out[h];
                EXPECT_TRUE(has(in_file, lines[h])) << "said Saved, and its change is not in the file\n" << r.out[h];
            } else {
                EXPECT_EQ(r.status[h], 1) << r.out[h];
                // Refused because the other's save came first, or (on a
                // machine slow enough that the other held the lock for the
                // whole wait) because the lock stayed held: either way said.
                EXPECT_TRUE(r.out[h].find("was changed by another program") != std::string::npos ||
                            r.out[h].find("was not saved: another program keeps") != std::string::npos)
                    << r.out[h];
                const auto& rec = drawings["rec" + std::to_string(i) + (h ? "b" : "a") + ".dxf"];
                EXPECT_TRUE(has(rec, lines[h])) << r.out[h];
            }
        }
    }
}

// A save killed half way (kill -9) leaves the drawing whole, the old one or
// the new; the next save leaves nothing beside it.
TEST_F(Saves, AKilledSaveLeavesTheDrawingWholeAndTheNextSaveNothingBeside)
{
    ASSERT_NO_FATAL_FAILURE(big_drawing("in.dxf", 30000));
    file("s.scr", "_LINE\n2,0\n3,0\n\n_SAVE\n_SAVE\n_SAVE\n_SAVE\n_SAVE\n");
    std::vector<std::string> kept;
    for (int delay_ms : {100, 250, 400, 600}) {
        run_killed(delay_ms);
        kept.push_back("killed" + std::to_string(delay_ms) + ".dxf");
        keep("in.dxf", kept.back());
    }
    file("s.scr", "_LINE\n4,0\n5,0\n\n_SAVE\n");
    Outcome o = run("--script s.scr in.dxf");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<std::string> left = entries();
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](const std::string& n) { return n.rfind("killed", 0) == 0 || n == "big.py"; }),
               left.end());
    EXPECT_EQ(left, std::vector<std::string>{"in.dxf"});
    kept.push_back("in.dxf");
    auto drawings = read_back(kept);
    // each run added its line and saved it, or was killed before: the
    // drawing holds one line more than before, or is the one before
    std::size_t before = 30000;
    for (const std::string& k : kept) {
        const std::size_t now = drawings[k].size();
        EXPECT_TRUE(now == before || now == before + 1) << k << ": " << now << " after " << before;
        before = now;
    }
    EXPECT_EQ(drawings["in.dxf"].back(), "LINE 4,0 5,0");
}

// After a kill -9, the next start at a terminal offers every recovery file
// that no running host holds, of a new drawing and of a named one, and
// removes it once answered (yes: opened, and it goes when saved). One that
// a running host holds is not offered.
TEST_F(Saves, TheNextStartOffersEveryRecoveryFileNoRunningHostHolds)
{
    base_drawing();
    // A data folder of its own: what other tests left is not offered here.
    const std::string data = "XDG_DATA_HOME=" + dir + "/data";
    const std::string folder = dir + "/data/Kantemor/recovery";
    // Drawings of a host that runs on and holds its recovery file, and of
    // two that were killed: the start of each offers nothing (the first's
    // is held, and the named one is out of the way while the second runs).
    auto with_changes = [&](Terminal& t, const std::string& prefix, std::size_t count) {
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_SETVAR SAVETIME 1\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        t.type("_LINE\n2,0\n3,0\n\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        for (int waits = 0; waits < 600 && files_in(folder, prefix).size() < count; ++waits)
            usleep(100 * 1000);
        ASSERT_EQ(files_in(folder, prefix).size(), count) << t.seen();
        EXPECT_EQ(t.seen().find("Plik odzyskiwania"), std::string::npos) << t.seen();
    };
    Terminal holder(dir, {}, {"KANHOST_SAVETIME_UNIT=seconds", data});
    ASSERT_NO_FATAL_FAILURE(with_changes(holder, "Drawing1-new-", 1));
    const std::string held = files_in(folder, "Drawing1-new-")[0];
    {
        Terminal t(dir, {"in.dxf"}, {"KANHOST_SAVETIME_UNIT=seconds", data});
        ASSERT_NO_FATAL_FAILURE(with_changes(t, "in-", 1));
        t.kill_now();
    }
    const std::string named = files_in(folder, "in-")[0];
    ASSERT_EQ(std::rename(named.c_str(), (dir + "/aside.dxf").c_str()), 0);
    {
        Terminal t(dir, {}, {"KANHOST_SAVETIME_UNIT=seconds", data});
        ASSERT_NO_FATAL_FAILURE(with_changes(t, "Drawing1-new-", 2));
        t.kill_now();
    }
    ASSERT_EQ(std::rename((dir + "/aside.dxf").c_str(), named.c_str()), 0);
    std::string fresh;
    for (const std::string& f : files_in(folder, "Drawing1-new-"))
        if (f != held)
            fresh = f;
    {
        Terminal t(dir, {}, {data});
        ASSERT_TRUE(t.shows("Plik odzyskiwania " + fresh + " zachowuje niezapisane zmiany nowego rysunku. Otworzyć go?"))
            << t.seen();
        t.type("yes\n");
        ASSERT_TRUE(t.shows("Plik odzyskiwania " + named + " zachowuje niezapisane zmiany rysunku " + dir +
                            "/in.dxf. Otworzyć go?"))
            << t.seen();
        t.type("no\n");
        ASSERT_TRUE(t.shows("Command:")) << t.seen();
        EXPECT_EQ(t.seen().find(held), std::string::npos) << "the running host's file was offered\n" << t.seen();
        EXPECT_FALSE(exists(named)) << "answered no, and still there";
        EXPECT_TRUE(exists(fresh)) << "opened, and kept until it is saved";
        t.type("_SAVEAS recovered.dxf\n");
        ASSERT_TRUE(t.shows("Saved")) << t.seen();
        t.type("_QUIT\n");
        EXPECT_EQ(t.status(), 0) << t.seen();
        EXPECT_FALSE(exists(fresh));
        EXPECT_TRUE(exists(held)) << "the running host's own stays";
    }
    holder.kill_now();
    auto drawings = read_back({"recovered.dxf", "in.dxf"});
    EXPECT_EQ(drawings["recovered.dxf"], (std::vector<std::string>{"LINE 2,0 3,0"}));
    EXPECT_EQ(drawings["in.dxf"], kBase);
}

// A script run never meets a question it could not foresee. The first run
// ends unsaved and leaves its recovery file; the runs after it open the
// drawing as it is, name that file on standard error and leave it as it
// is, and keep their own changes in files of their own; a run that saves
// leaves it too. The next start with a person offers every one of them.
TEST_F(Saves, AScriptRunAgainOnOneDrawingGivesTheSameResultAndKeepsTheRecoveryFileForAPerson)
{
    base_drawing();
    // A data folder of its own: the start below offers every file there.
    const std::string data = "XDG_DATA_HOME='" + dir + "/data'";
    file("a.scr", "_LINE\n2,0\n3,0\n\n");
    const Outcome first = run("--script a.scr in.dxf", data);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string kept = named_recovery_file(first.err);
    ASSERT_FALSE(kept.empty()) << first.err;
    const std::string kept_bytes = slurp(kept);
    std::vector<std::string> own;
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        const Outcome o = run("--script a.scr in.dxf", data);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(o.out.find("Plik odzyskiwania"), std::string::npos) << o.out;
        EXPECT_NE(o.err.find("the recovery file " + kept + " is newer than the drawing in.dxf"), std::string::npos)
            << o.err;
        const std::size_t unsaved = o.err.find("were not saved");
        ASSERT_NE(unsaved, std::string::npos) << o.err;
        own.push_back(named_recovery_file(o.err.substr(unsaved)));
        EXPECT_NE(own.back(), kept);
        EXPECT_TRUE(exists(own.back())) << o.err;
        EXPECT_EQ(slurp(kept), kept_bytes) << "written over";
    }
    EXPECT_NE(own[0], own[1]);
    file("b.scr", "_LINE\n4,0\n5,0\n\n_SAVE\n");
    const Outcome saving = run("--script b.scr in.dxf", data);
    EXPECT_EQ(saving.status, 0) << saving.out << saving.err;
    EXPECT_EQ(slurp(kept), kept_bytes) << "a save in a script took the file kept for a person";

    // The kept file is older than the saved drawing now, and still offered.
    Terminal t(dir, {"in.dxf"}, {"XDG_DATA_HOME=" + dir + "/data"});
    for (std::size_t asked = 0; asked < 3; ++asked) {
        ASSERT_TRUE(t.shows("Otworzyć go?")) << t.seen();
        const std::string& seen = t.seen();
        const std::string before = "Plik odzyskiwania ";
        const std::size_t at = seen.rfind(before) + before.size();
        const std::string offered = seen.substr(at, seen.find(" zachowuje", at) - at);
        t.type(offered == kept ? "yes\n" : "no\n");
    }
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    t.type("_SAVEAS recovered.dxf\n");
    ASSERT_TRUE(t.shows("Saved")) << t.seen();
    t.type("_QUIT\n");
    EXPECT_EQ(t.status(), 0) << t.seen();
    EXPECT_NE(t.seen().find("Plik odzyskiwania " + own[0]), std::string::npos) << t.seen();
    EXPECT_NE(t.seen().find("Plik odzyskiwania " + own[1]), std::string::npos) << t.seen();
    EXPECT_TRUE(files_in(dir + "/data/Kantemor/recovery", "in-").empty());
    auto drawings = read_back({"recovered.dxf", "in.dxf"});
    EXPECT_EQ(drawings["recovered.dxf"], kChanged);
    EXPECT_EQ(drawings["in.dxf"], with_line(kBase, "LINE 4,0 5,0"));
}

namespace {

std::uint64_t name_hash(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string hex_of(std::uint64_t v, int digits)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

// What another user or program may put at a name: each leaves a thing of
// its kind there, or fails the test.
enum class Planted { fifo, socket, folder, foreign_file, link };

const char* kind_of(Planted p)
{
    switch (p) {
    case Planted::fifo: return "a FIFO";
    case Planted::socket: return "a socket";
    case Planted::folder: return "a folder";
    case Planted::foreign_file: return "another user's file";
    case Planted::link: return "a symbolic link";
    }
    return "";
}

void plant(Planted p, const std::string& path, const std::string& victim)
{
    switch (p) {
    case Planted::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
        break;
    case Planted::socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof a.sun_path);
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        ::close(fd);
        break;
    }
    case Planted::folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
        break;
    case Planted::foreign_file:
        std::ofstream(path) << "not yours\n";
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        break;
    case Planted::link:
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0) << path;
        break;
    }
}

bool still_planted(Planted p, const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    switch (p) {
    case Planted::fifo: return S_ISFIFO(st.st_mode);
    case Planted::socket: return S_ISSOCK(st.st_mode);
    case Planted::folder: return S_ISDIR(st.st_mode);
    case Planted::foreign_file: return S_ISREG(st.st_mode) && st.st_uid == 65534;
    case Planted::link: return S_ISLNK(st.st_mode);
    }
    return false;
}

// Runs a command in the background until it has made the file ready; it
// is ended when the test ends.
class Holder {
public:
    explicit Holder(const std::string& command, const std::string& ready)
    {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int waits = 0; waits < 1200 && !exists(ready); ++waits)
            usleep(50 * 1000);
    }
    ~Holder()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// Whether the process has path open.
bool has_open(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR* d = ::opendir(fds.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            char to[4096];
            const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), to, sizeof to - 1);
            if (n > 0 && std::string(to, std::size_t(n)) == path)
                found = true;
        }
        ::closedir(d);
    }
    return found;
}

} // namespace

// What another user or program puts at a name the host opens beside a
// drawing (the save's lock, a temporary's, the recovery file's) never holds
// a save nor costs a change: a FIFO, a socket, a folder, another user's
// file (held locked by that user) and a link are each named or left alone,
// the drawing is saved, and a run that ends unsaved keeps its changes in a
// recovery file of its own. Each run has a bound on its time.
TEST_F(Saves, WhatOthersPutAtTheWritersNamesNeverHoldsASave)
{
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir + "/outside").c_str(), 0755), 0);
    const std::string victim = dir + "/outside/victim.txt";
    file("outside/victim.txt", "precious");
    const std::string data = dir + "/data";
    const std::string recovery_folder = data + "/Kantemor/recovery";
    enum class Name { lock, temporary, recovery };
    const Name names[] = {Name::lock, Name::temporary, Name::recovery};
    const Planted kinds[] = {Planted::fifo, Planted::socket, Planted::folder, Planted::foreign_file, Planted::link};
    std::vector<std::string> kept;
    int row = 0;
    for (Name name : names) {
        for (Planted kind : kinds) {
            if (kind == Planted::foreign_file && !root)
                continue;
            SCOPED_TRACE(std::to_string(int(name)) + " " + kind_of(kind));
            base_drawing();
            const std::string full = dir + "/in.dxf";
            std::string at;
            if (name == Name::lock)
                at = dir + "/.kanlock-" + hex_of(name_hash("in.dxf"), 16).substr(0, 12);
            else if (name == Name::temporary)
                at = dir + "/.kantmp-" + hex_of(name_hash("in.dxf") >> 16, 12) + "-zzzzz" + std::to_string(row % 10);
            else
                at = recovery_folder + "/in-" + hex_of(name_hash(full), 16) + ".dxf";
            ASSERT_EQ(std::system(("mkdir -p '" + recovery_folder + "'").c_str()), 0);
            ASSERT_NO_FATAL_FAILURE(plant(kind, at, victim));
            // Another user holds the file locked, as a host of theirs would.
            std::unique_ptr<Holder> holder;
            if (kind == Planted::foreign_file && name != Name::recovery) {
                const std::string ready = dir + "/held" + std::to_string(row);
                holder = std::make_unique<Holder>("exec setpriv --reuid=65534 --regid=65534 --clear-groups flock -x '" +
                                                      at + "' -c 'touch " + ready + "; exec sleep 600'",
                                                  ready);
                ASSERT_TRUE(exists(ready));
            }
            file("s.scr", name == Name::recovery ? "_LINE\n2,0\n3,0\n\n" : "_LINE\n2,0\n3,0\n\n_SAVE\n");
            // The bound: a run that hangs is ended and fails.
            const Outcome o = run("--script s.scr in.dxf", "XDG_DATA_HOME='" + data + "' timeout -s KILL 120 env");
            EXPECT_EQ(o.status, 0) << o.out << o.err;
            // A link at a temporary's name is taken away (it harms nothing);
            // everything else stays as it was put there.
            if (name != Name::temporary || kind != Planted::link) {
                EXPECT_TRUE(still_planted(kind, at)) << at;
            }
            EXPECT_EQ(slurp(victim), "precious");
            const std::string as = "row" + std::to_string(row++) + ".dxf";
            if (name == Name::recovery) {
                const std::string rec = named_recovery_file(o.err);
                EXPECT_NE(rec, at) << o.err;
                ASSERT_TRUE(exists(rec)) << o.err;
                EXPECT_EQ(lstat_of(rec).st_mode & 07777, 0600u);
                ASSERT_EQ(std::system(("mv '" + rec + "' '" + dir + "/" + as + "'").c_str()), 0);
            } else {
                EXPECT_NE(o.out.find("Saved "), std::string::npos) << o.out;
                if (name == Name::lock) {
                    EXPECT_NE(o.out.find(at + " is " + kind_of(kind) + ", not a lock file of this user's"),
                              std::string::npos)
                        << o.out;
                }
                keep("in.dxf", as);
            }
            kept.push_back(as);
            holder.reset();
            std::system(("rm -rf '" + at + "'").c_str());
        }
    }
    auto drawings = read_back(kept);
    for (const std::string& k : kept)
        EXPECT_EQ(drawings[k], kChanged) << k;
}

// A save that waits for the lock another host of the user's holds is ended
// by SIGTERM at once: the changes go to the recovery file first, the
// drawing stays as it was, and nothing is left beside it.
TEST_F(Saves, SigtermEndsASaveThatWaitsForTheLockAndKeepsTheChanges)
{
    base_drawing();
    const std::string lock = dir + "/.kanlock-" + hex_of(name_hash("in.dxf"), 16).substr(0, 12);
    Holder holder("exec flock -x '" + lock + "' -c 'touch " + dir + "/held; exec sleep 600'", dir + "/held");
    ASSERT_TRUE(exists(dir + "/held"));
    Terminal t(dir, {"in.dxf"});
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    t.type("_LINE\n2,0\n3,0\n\n");
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    t.type("_SAVE\n");
    // The save waits with the lock file open.
    for (int waits = 0; waits < 1200 && !has_open(t.pid(), lock); ++waits)
        usleep(50 * 1000);
    ASSERT_TRUE(has_open(t.pid(), lock)) << t.seen();
    t.send(SIGTERM);
    ASSERT_TRUE(t.shows(" keeps them")) << t.seen();
    EXPECT_EQ(t.status(), 128 + SIGTERM) << t.seen();
    EXPECT_EQ(t.seen().find("locked"), std::string::npos) << t.seen();
    const std::string rec = named_recovery_file(t.seen());
    ASSERT_FALSE(rec.empty()) << t.seen();
    keep("in.dxf", "after.dxf");
    ASSERT_EQ(std::system(("mv '" + rec + "' '" + dir + "/rec.dxf'").c_str()), 0);
    std::vector<std::string> left = entries();
    left.erase(std::remove_if(left.begin(), left.end(), [](const std::string& n) { return n.rfind(".kanlock-", 0) == 0 || n == "held"; }),
               left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"after.dxf", "in.dxf", "rec.dxf"}));
    auto drawings = read_back({"after.dxf", "rec.dxf"});
    EXPECT_EQ(drawings["after.dxf"], kBase);
    EXPECT_EQ(drawings["rec.dxf"], kChanged);
}

// Unsaved drawings are the user's alone: the recovery folder is made (or
// narrowed to) 0700 and every recovery file is 0600, also one that was
// there with a looser mode, whatever the umask.
TEST_F(Saves, RecoveryFilesAreForTheUsersEyesOnly)
{
    base_drawing();
    const std::string data = dir + "/data";
    const std::string folder = data + "/Kantemor/recovery";
    const std::string old = folder + "/in-" + hex_of(name_hash(dir + "/in.dxf"), 16) + ".dxf";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && chmod 0755 '" + folder + "'").c_str()), 0);
    keep("base.dxf", "old.dxf");
    ASSERT_EQ(std::system(("cp '" + dir + "/old.dxf' '" + old + "' && chmod 0644 '" + old + "' && touch -d '2 hours ago' '" +
                           old + "'").c_str()),
              0);
    file("s.scr", "_LINE\n2,0\n3,0\n\n");
    const Outcome o = run("--script s.scr in.dxf", "umask 000; XDG_DATA_HOME='" + data + "'");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(named_recovery_file(o.err), old) << o.err;
    EXPECT_EQ(lstat_of(folder).st_mode & 07777, 0700u);
    EXPECT_EQ(lstat_of(old).st_mode & 07777, 0600u);
    EXPECT_EQ(entities(old), kChanged);
}

namespace {

std::string output_of(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

} // namespace

// A save keeps the drawing's access control list and extended attributes,
// read back with getfacl and getfattr, and never opens it to more than it
// was: the user the list lets in still reads it, the group gets no more.
TEST_F(Saves, TheAccessControlListAndExtendedAttributesAreKept)
{
    base_drawing();
    const std::string in = dir + "/in.dxf";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(in.c_str(), 0640), 0);
    if (std::system(("setfacl -m u:nobody:rw '" + in + "' 2>/dev/null && setfattr -n user.kantemor.note -v 'plan B' '" +
                     in + "' 2>/dev/null && setfattr -n user.empty '" + in + "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "the file system here keeps no ACLs or user attributes";
    const std::string acl = "getfacl -cp '" + in + "' 2>&1", attrs = "getfattr -d -m - '" + in + "' 2>&1 | grep -v '^#'";
    const std::string acl_before = output_of(acl), attrs_before = output_of(attrs);
    ASSERT_NE(acl_before.find("user:nobody:rw-"), std::string::npos) << acl_before;
    ASSERT_NE(attrs_before.find("user.kantemor.note=\"plan B\""), std::string::npos) << attrs_before;
    const mode_t mode_before = lstat_of(in).st_mode & 07777;
    const ino_t inode_before = lstat_of(in).st_ino;
    const Outcome o = line_and_save("in.dxf");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(lstat_of(in).st_ino, inode_before) << "not replaced";
    EXPECT_EQ(output_of(acl), acl_before);
    EXPECT_EQ(output_of(attrs), attrs_before);
    EXPECT_EQ(lstat_of(in).st_mode & 07777, mode_before);
    EXPECT_NE(output_of("getfacl -cp '" + in + "' 2>&1").find("group::r--"), std::string::npos);
    if (::geteuid() == 0) {
        EXPECT_EQ(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups cat '" + in + "' >/dev/null").c_str()),
                  0);
    }
    EXPECT_EQ(entities("in.dxf"), kChanged);
}

// Where the file system keeps no modes (fchmod fails with ENOSYS, EPERM or
// ENOTSUP, as FAT through FUSE and bindfs do), the new file is as the file
// system makes it and the save succeeds: _SAVE, _SAVEAS of a new file and
// the recovery file at the end.
TEST_F(Saves, AFileSystemThatRefusesChmodStillSaves)
{
    std::vector<std::string> kept;
    for (int refusal : {ENOSYS, EPERM, ENOTSUP}) {
        SCOPED_TRACE(refusal);
        base_drawing();
        const std::string n = std::to_string(refusal);
        file("s.scr", "_LINE\n2,0\n3,0\n\n_SAVE\n_SAVEAS new" + n + ".dxf\n_LINE\n4,0\n5,0\n\n");
        const Outcome o = run("--script s.scr in.dxf", "LD_PRELOAD='" KANHOST_FS_SHIM "' KAN_NOCHMOD_ERRNO=" + n +
                                                           " ASAN_OPTIONS=verify_asan_link_order=0");
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_NE(o.out.find("Saved " + dir + "/in.dxf"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("Saved " + dir + "/new" + n + ".dxf"), std::string::npos) << o.out;
        const std::string rec = named_recovery_file(o.err);
        ASSERT_TRUE(exists(rec)) << o.err;
        keep("in.dxf", "in" + n + ".dxf");
        ASSERT_EQ(std::system(("mv '" + rec + "' '" + dir + "/rec" + n + ".dxf'").c_str()), 0);
        for (const char* name : {"in", "new", "rec"})
            kept.push_back(name + n + ".dxf");
    }
    auto drawings = read_back(kept);
    for (const std::string& k : kept)
        EXPECT_EQ(drawings[k], k.rfind("rec", 0) == 0 ? with_line(kChanged, "LINE 4,0 5,0") : kChanged) << k;
}

// Another program edits the drawing in place and puts its size and time
// back (touch -r): the save still sees the change and asks; No keeps the
// other program's bytes.
TEST_F(Saves, AnInPlaceEditThatKeepsSizeAndTimeIsAskedAbout)
{
    base_drawing();
    const std::string in = dir + "/in.dxf";
    Terminal t(dir, {"in.dxf"});
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    t.type("_LINE\n2,0\n3,0\n\n");
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    ASSERT_EQ(std::system(("cp -p '" + in + "' '" + dir + "/stamp' && /usr/bin/python3 -c \"import sys\n"
                           "f = open(sys.argv[1], 'r+b'); d = f.read(); f.seek(d.rindex(b'EOF')); f.write(b'eof')\" '" +
                           in + "' && touch -r '" + dir + "/stamp' '" + in + "'")
                              .c_str()),
              0);
    const struct stat edited = lstat_of(in), stamp = lstat_of(dir + "/stamp");
    ASSERT_EQ(edited.st_size, stamp.st_size);
    ASSERT_EQ(edited.st_mtim.tv_sec, stamp.st_mtim.tv_sec);
    ASSERT_EQ(edited.st_mtim.tv_nsec, stamp.st_mtim.tv_nsec);
    const std::string bytes = slurp(in);
    t.type("_SAVE\n");
    ASSERT_TRUE(t.shows("został zmieniony na dysku przez inny program")) << t.seen();
    t.type("no\n");
    ASSERT_TRUE(t.shows("Command:")) << t.seen();
    t.type("_QUIT\nno\n");
    EXPECT_EQ(t.status(), 0) << t.seen();
    EXPECT_EQ(t.seen().find("Saved "), std::string::npos) << t.seen();
    EXPECT_EQ(slurp(in), bytes);
}

// Where the file system has no unnamed temporaries, a save killed half way
// leaves its hidden temporary: the next open of a drawing of that folder
// removes every one no writer holds, and leaves one still being written
// and another user's file of such a name.
TEST_F(Saves, TemporariesOfKilledSavesGoAtTheNextOpenOfTheirFolder)
{
    ASSERT_NO_FATAL_FAILURE(big_drawing("in.dxf", 30000));
    file("s.scr", "_LINE\n2,0\n3,0\n\n_SAVE\n_SAVE\n_SAVE\n_SAVE\n_SAVE\n");
    for (int delay_ms : {150, 300, 450})
        run_killed(delay_ms, {"LD_PRELOAD=" KANHOST_FS_SHIM, "KAN_NO_TMPFILE=1", "ASAN_OPTIONS=verify_asan_link_order=0"});
    // Left as a killed save of another drawing of the folder leaves one;
    // one a writer still holds; another user's.
    const std::string prefix = ".kantmp-" + hex_of(name_hash("other.dxf") >> 16, 12) + "-";
    file(prefix + "killed", std::string(4096, 'x'));
    file(prefix + "isheld", "being written");
    Holder holder("exec flock -x '" + dir + "/" + prefix + "isheld' -c 'touch " + dir + "/held; exec sleep 600'",
                  dir + "/held");
    ASSERT_TRUE(exists(dir + "/held"));
    const bool root = ::geteuid() == 0;
    if (root) {
        file(prefix + "others", "not yours");
        ASSERT_EQ(::chown((dir + "/" + prefix + "others").c_str(), 65534, 65534), 0);
    }
    file("open.scr", "_ZOOM _E\n");
    const Outcome o = run("--script open.scr in.dxf", "KAN_NO_TMPFILE=1 LD_PRELOAD='" KANHOST_FS_SHIM
                                                      "' ASAN_OPTIONS=verify_asan_link_order=0");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<std::string> left;
    for (const std::string& n : entries())
        if (n.rfind(".kantmp-", 0) == 0)
            left.push_back(n);
    std::vector<std::string> expected = {prefix + "isheld"};
    if (root)
        expected.insert(expected.begin(), prefix + "others");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_GE(entities("in.dxf").size(), 30000u);
}

// A module that ends the host (acrx_abort) takes no change with it: the
// changed drawing is kept in its recovery file, which the message names.
TEST_F(Saves, AModuleThatEndsTheHostLeavesTheChangesInTheRecoveryFile)
{
    base_drawing();
    file("s.scr", "_LINE\n2,0\n3,0\n\nTM_ABORT\n_SAVE\n");
    const Outcome o = run("--load '" KANHOST_TEST_MODULE "' --script s.scr in.dxf");
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("the changes to in.dxf were not saved (a module ended the host); the recovery file "),
              std::string::npos)
        << o.err;
    const std::string rec = named_recovery_file(o.err);
    ASSERT_TRUE(exists(rec)) << o.err;
    ASSERT_EQ(std::system(("mv '" + rec + "' '" + dir + "/rec.dxf'").c_str()), 0);
    auto drawings = read_back({"in.dxf", "rec.dxf"});
    EXPECT_EQ(drawings["in.dxf"], kBase);
    EXPECT_EQ(drawings["rec.dxf"], kChanged);
}
