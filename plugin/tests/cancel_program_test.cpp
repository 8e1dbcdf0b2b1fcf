// Looking is no change: on a drawing with a measurement and its note, every
// command of the plug-in cancelled at its first question (a prompt, a
// message box or a dialog) leaves the drawing byte for byte as it was
// opened, and the host asks no save question when it ends. A measuring
// command cancelled at any later question, after the start mark, rubber
// lines and outlines it drew while it asked, leaves it so too.
#include "program_fixture.h"

#include "spine/commands.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

std::string cancelling_script(const std::map<std::string, const char*>& boxes = {});

class CancelProgram : public ::testing::Test, protected kanplug_test::plan_program {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // Every command cancelled at its first question on opened.dxf: the host
    // asks no save question, and the drawing saved after is byte for byte
    // the one opened.
    // `boxes`: the commands that, on this drawing, tell something in a
    // message box first (answered by its one button) instead of asking.
    void expect_cancels_change_nothing(const std::map<std::string, const char*>& boxes = {})
    {
        const std::string opened = kanplug_test::read_file(dir + "/opened.dxf");
        ASSERT_FALSE(opened.empty());
        std::string out;
        const std::string script = cancelling_script(boxes);
        ASSERT_EQ(run_script("quit.scr", script + "_QUIT\n", "opened.dxf", out, false), 0) << out;
        EXPECT_EQ(out.find("Zapisać zmiany"), std::string::npos) << out;
        EXPECT_EQ(out.find("were not saved"), std::string::npos) << out;

        ASSERT_EQ(run_script("save.scr", script + "_SAVEAS after.dxf\n", "opened.dxf", out), 0) << out;
        const std::string after = kanplug_test::read_file(dir + "/after.dxf");
        EXPECT_EQ(after.size(), opened.size());
        EXPECT_TRUE(after == opened) << "the drawing changed: " << out;
        EXPECT_EQ(after.find("ntkpmrdct"), std::string::npos);
        EXPECT_EQ(after.find("commentpmrdct"), std::string::npos);
    }
};

// What each command shows first, answered by cancelling it; a command not
// named here asks with a prompt ("<esc>").
const std::map<std::string, const char*>& first_answers()
{
    static const std::map<std::string, const char*> answers = {
        {"TIV_CONFIG", "escape"}, {"TIV_LYRS", "escape"},    {"TIV_ROOF_MUL", "escape"},
        {"TIV_OBJ_SHOW", "escape"}, {"TIV_NTK", "escape"}, {"TIV_INFO", "escape"},
        {"TIV_EXP_ADV", "escape"}, {"tiv_lists", "escape"},
    };
    return answers;
}

// Commands that ask nothing: they show help, or act at once as they are
// asked to.
bool asks_nothing(const std::string& name)
{
    return name == "TIV_HELP" || name == "TIV_HELPS" || name == "TIV_MYTEST" || name == "TIV_objmgr2";
}

std::string cancelling_script(const std::map<std::string, const char*>& boxes)
{
    std::string script;
    for (const auto& row : kanplug::command_table()) {
        const std::string name = winport::wide_to_utf8(row.name + 2);
        if (asks_nothing(name))
            continue;
        auto a = boxes.find(name);
        const bool known = a != boxes.end() || (a = first_answers().find(name)) != first_answers().end();
        script += name + "\n" + (known ? a->second : "<esc>") + "\n";
    }
    return script;
}

TEST_F(CancelProgram, EveryCommandCancelledAtItsFirstQuestionLeavesTheDrawingAsItWas)
{
    make_plan(1.0);
    std::string out;
    // The opened drawing is one the host wrote: one wall length with a
    // parameter, so that the object show and the export have an item.
    ASSERT_EQ(run_script("measure.scr",
                         "TIV_DIM_LINE_P\n0,0\n4,0\n\n"
                         "form Tpmr_nowe\nset p1 \"ściana\"\nclick Button1\n_SAVEAS opened.dxf\n",
                         "plan.dxf", out),
              0)
        << out;
    ASSERT_EQ(read_measurements(dir + "/opened.dxf").count("ściana"), 1u) << out;
    expect_cancels_change_nothing();
}

// The same on a drawing never measured: no units record, nothing checked
// today. The day's dimension check and the set-up a first measurement
// needs change nothing when the command is cancelled.
TEST_F(CancelProgram, EveryCommandCancelledOnADrawingNeverMeasuredLeavesItAsItWas)
{
    copy_plan();
    const std::string strip = "/usr/bin/python3 -c \"import ezdxf, sys; d = ezdxf.readfile(sys.argv[1]); "
                              "x = d.rootdict['pm_jednostka']; d.rootdict.discard('pm_jednostka'); "
                              "d.objects.delete_entity(x); d.saveas(sys.argv[2])\" '" +
                              dir + "/plan.dxf' '" + dir + "/never.dxf'";
    ASSERT_EQ(std::system(strip.c_str()), 0);
    std::string out;
    ASSERT_EQ(run_script("open.scr", "_SAVEAS opened.dxf\n", "never.dxf", out), 0) << out;
    ASSERT_EQ(kanplug_test::read_file(dir + "/opened.dxf").find("pm_jednostka"), std::string::npos);
    expect_cancels_change_nothing({{"TIV_OBJ_SHOW", ""}, {"TIV_EXP_ADV", ""}});
}

// ---- every question of every measuring command ------------------------------

// The measuring commands of the table: every TIV_DIM_... and tiv_dim_...
std::vector<std::string> measuring_commands()
{
    std::vector<std::string> out;
    for (const auto& row : kanplug::command_table()) {
        std::string name = winport::wide_to_utf8(row.name + 2);
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (upper.rfind("TIV_DIM", 0) == 0)
            out.push_back(name);
    }
    return out;
}

// A question as the host shows it at the terminal: a prompt with its text,
// a form by its class, a message box with its text; none once the command
// has ended.
struct question {
    enum kind_t { none, prompt, form, box } kind = none;
    std::string text;
};

std::string trimmed(std::string t)
{
    const std::string command = "Command: ";
    if (t.rfind(command, 0) == 0)
        t.erase(0, command.size());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r'))
        t.pop_back();
    while (!t.empty() && t.front() == ' ')
        t.erase(0, 1);
    return t;
}

// The question that a segment's first cancel answered, when the command
// made nothing: at a prompt the host shows the "<esc>" after it (the later
// cancels are "^C"); else the last form or message box shown. None when
// there is neither: the command asked nothing more.
question cancelled_question(const std::string& seg)
{
    question q;
    const std::size_t esc = seg.find("<esc>");
    const std::size_t form = seg.rfind(" waits for its lines");
    const std::size_t box = seg.rfind("\n[");
    std::size_t last = esc;
    if (esc == std::string::npos)
        for (std::size_t at : {form, box})
            if (at != std::string::npos && (last == std::string::npos || at > last))
                last = at;
    if (last == std::string::npos)
        return q;
    if (last == esc) {
        q.kind = question::prompt;
        // the prompt stands on the line of the answer, or on a line before
        std::size_t end = esc;
        for (int lines = 0; lines < 4 && q.text.empty(); ++lines) {
            const std::size_t start = end == 0 ? std::string::npos : seg.rfind('\n', end - 1);
            const std::size_t from = start == std::string::npos ? 0 : start + 1;
            q.text = trimmed(seg.substr(from, end - from));
            if (from == 0)
                break;
            end = from - 1;
        }
    } else if (last == form) {
        q.kind = question::form;
        const std::size_t close = seg.rfind(')', form);
        const std::size_t open = seg.rfind('(', close);
        q.text = seg.substr(open + 1, close - open - 1);
    } else {
        q.kind = question::box;
        const std::size_t end = seg.find('\n', box + 1);
        q.text = seg.substr(box + 1, end == std::string::npos ? std::string::npos : end - box - 1);
    }
    return q;
}

// How the test answers a question to go on, by the prompt's text and how
// many times the command asked it before: a chain of points with a point
// taken back, the objects of the plan to pick, the dialogs confirmed with
// every row filled. None for a question the test does not know.
std::optional<std::vector<std::string>> answer_to(const question& q, int asked_before)
{
    if (q.kind == question::form) {
        if (q.text == "Tpmr_nowe")
            return std::vector<std::string>{"set p1 \"pomiar\"", "set p2 \"1+2\"", "set p3 \"2\"",
                                            "set p4 \"2\"",      "set p5 \"2\"",   "click Button1"};
        if (q.text == "TfrmWneki")
            return std::vector<std::string>{"set edtName \"pomiar\"", "click btnOK"};
        if (q.text == "Tfrm_siec")
            return std::vector<std::string>{"set t_fi \"0.2\"", "set c_rr \"PVC\"",      "set t_zas2 \"0.3\"",
                                            "set t_h1 \"1\"",   "set t_h2 \"1.2\"",      "set t_pod \"0.1\"",
                                            "set t_s_pocz \"1000\"", "set t_w \"1\"", "click b_ok"};
        return std::nullopt;
    }
    if (q.kind == question::box)
        return std::vector<std::string>{""};  // its first button: OK, or Yes
    struct row {
        const char* prompt;
        std::vector<const char*> answers;  // the last one again once they run out
    };
    static const row rows[] = {
        {"Cofnij/<Następny Punkt>", {"1,1", "4,1", "Cofnij", "4,1", "4,3", ""}},
        {"Podaj pierwszy punkt", {"1,1"}},
        {"Podaj następny punkt", {"4,3"}},
        {"Podaj ostatni punkt", {"1,3"}},
        {"Podaj początek odcinka", {"1,1"}},
        {"Podaj koniec odcinka", {"4,1"}},
        {"Podaj lokalizację", {"1,1", "2,2", ""}},
        {"Podaj łuk", {"pick 7,0.8"}},
        {"Podaj koło", {"pick 10.8,6"}},
        {"Wskaż polilinię", {"pick 1.5,6"}},
        // the bathtub: a closed outline, which the area of selected
        // objects measures (an open one it refuses)
        {"Select objects", {"pick 10.5,0.3", ""}},
        {"Podaj punkt początkowy", {"10,5"}},
        {"Podaj punkt końcowy", {"60,2"}},
    };
    for (const auto& r : rows)
        if (q.text.find(r.prompt) != std::string::npos)
            return std::vector<std::string>{r.answers[std::min<std::size_t>(asked_before, r.answers.size() - 1)]};
    return std::nullopt;
}

// The button that cancels each form the measuring commands show.
const char* cancel_button(const std::string& form)
{
    return form == "Tpmr_nowe" ? "Button2" : form == "Tfrm_siec" ? "b_anul" : form == "TfrmWneki" ? "btnCancel" : nullptr;
}

// One command answered so far: the questions it asked and the answers that
// went on.
struct answered_command {
    std::string name;
    std::vector<question> asked;
    std::vector<std::vector<std::string>> answers;
    std::map<std::string, int> times;
    bool ended = false;
};

// One run of a command in a batch: its first `answered` answers, then the
// cancel line.
struct segment {
    std::size_t command = 0;
    std::size_t answered = 0;
    std::string cancel;
    std::string file;
    bool deepest = true;  // the cancel goes to the next question not yet known
};

std::string where(const answered_command& c, std::size_t answered, const std::string& cancel)
{
    std::string out = c.name + " cancelled with \"" + cancel + "\" after";
    for (std::size_t i = 0; i < answered; ++i)
        out += " [" + c.asked[i].text + "]";
    return out + (answered ? "" : " nothing");
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(CancelProgram, EveryMeasuringCommandCancelledAtEachOfItsQuestionsLeavesTheDrawingAsItWas)
{
    make_plan(1.0);
    std::string out;
    // A wall length, and two cross sections of the name the test gives its
    // measurements, for the volume between them.
    const std::string section = "TIV_DIM_POPRZP\n20,0\n25,0\n25,2\n20,2\n\nform Tpmr_nowe\nset p1 \"pomiar\"\nset p2 ";
    ASSERT_EQ(run_script("measure.scr",
                         "TIV_DIM_LINE_P\n0,0\n4,0\n\n"
                         "form Tpmr_nowe\nset p1 \"ściana\"\nclick Button1\n" +
                             section + "\"0+000\"\nclick Button1\n" + section +
                             "\"0+020\"\nclick Button1\n_SAVEAS opened.dxf\n",
                         "plan.dxf", out),
              0)
        << out;
    const std::string opened = kanplug_test::read_file(dir + "/opened.dxf");
    ASSERT_FALSE(opened.empty());
    const int measured_before = count_of(opened, "pomiar");

    std::vector<answered_command> commands;
    for (const auto& name : measuring_commands())
        commands.push_back({name});
    ASSERT_GT(commands.size(), 60u);

    // Each round runs, in one host at the terminal (where "<esc>" cancels
    // a prompt, a form and a box alike), every command not yet ended with
    // the answers known so far and a cancel at the next question; what the
    // cancel answered is the question the next round answers. A form is
    // also cancelled by its "Anuluj" and by its close box.
    int files = 0;
    std::map<std::string, std::string> cancelled_files;  // content -> file
    int completed = 0, cancels = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<segment> segments;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const answered_command& c = commands[i];
            if (c.ended)
                continue;
            const std::size_t n = c.answers.size();
            segments.push_back({i, n, "<esc>", "", true});
            if (n > 0 && c.asked[n - 1].kind == question::form)
                if (const char* button = cancel_button(c.asked[n - 1].text)) {
                    segments.push_back({i, n - 1, std::string("click ") + button, "", false});
                    segments.push_back({i, n - 1, "close", "", false});
                }
        }
        if (segments.empty())
            break;
        std::string input;
        for (auto& s : segments) {
            const answered_command& c = commands[s.command];
            s.file = "seg-" + std::to_string(++files) + ".dxf";
            input += c.name + "\n";
            for (std::size_t k = 0; k < s.answered; ++k)
                for (const auto& line : c.answers[k])
                    input += line + "\n";
            // Escape again where the first one only took a marked point
            // back; a comment between two of them at the command prompt.
            input += s.cancel + "\n#\n^C\n#\n^C\n#\n^C\n#\n";
            input += "_SETVAR DBMOD\n_SAVEAS " + s.file + "\n_CLOSE\n_OPEN opened.dxf\n";
        }
        input += "_QUIT\n";
        kanplug_test::write_file(dir + "/round.txt", input);
        const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_DATA_HOME='" + dir +
                                "/data' '" + dir + "/stage/kanhost' --load kanplug opened.dxf <round.txt >out.txt 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        out = kanplug_test::read_file(dir + "/out.txt");

        // The segments end where DBMOD is shown.
        const std::string marker = "DBMOD = ";
        std::vector<std::size_t> ends;
        for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1))
            ends.push_back(at);
        ASSERT_EQ(ends.size(), segments.size()) << "a segment did not run as answered:\n" << out;
        std::size_t from = 0;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            const segment& s = segments[k];
            answered_command& c = commands[s.command];
            const std::string text = out.substr(from, ends[k] - from);
            const char changed = out[ends[k] + marker.size()];
            from = ends[k] + marker.size();
            const std::string saved = kanplug_test::read_file(dir + "/" + s.file);
            if (s.deepest && count_of(saved, "pomiar") > measured_before) {
                // answered to its end: a measurement was made
                EXPECT_EQ(changed, '1') << c.name << " completed and left the drawing unchanged:\n" << text;
                c.ended = true;
                ++completed;
                continue;
            }
            const question q = s.deepest ? cancelled_question(text) : question{question::form, ""};
            if (q.kind == question::none) {
                ADD_FAILURE() << c.name << " ended without a measurement and without a question:\n" << text;
                c.ended = true;
                continue;
            }
            ++cancels;
            EXPECT_EQ(changed, '0') << where(c, s.answered, s.cancel) << " left the drawing changed (" << s.file << "):\n" << text;
            EXPECT_TRUE(saved == opened) << where(c, s.answered, s.cancel) << " changed the saved drawing:\n"
                                         << text;
            cancelled_files.emplace(saved, s.file);
            if (!s.deepest)
                continue;
            const auto answer = answer_to(q, c.times[q.text]++);
            if (!answer) {
                ADD_FAILURE() << c.name << " asks a question the test cannot answer: [" << q.text << "]\n" << text;
                c.ended = true;
                continue;
            }
            c.asked.push_back(q);
            c.answers.push_back(*answer);
        }
    }
    // What each command asked, for a look (KANPLUG_KEEP_TEST_DIR keeps it).
    std::string table;
    for (const auto& c : commands) {
        EXPECT_TRUE(c.ended) << c.name << " was still asking after 40 answers";
        table += c.name + ":";
        for (const auto& q : c.asked)
            table += " [" + q.text + "]";
        table += "\n";
    }
    kanplug_test::write_file(dir + "/questions.txt", table);
    EXPECT_EQ(completed, int(commands.size()));
    EXPECT_GT(cancels, 4 * int(commands.size()));

    // ezdxf reads each drawing saved after a cancel with the entities and
    // handles, and the handle seed, of the one opened.
    std::string listing_cmd = "cd '" + dir + "' && /usr/bin/python3 '" + here() +
                              "/tests/entity_handles.py' opened.dxf";
    for (const auto& [content, file] : cancelled_files)
        listing_cmd += " " + file;
    listing_cmd += " >handles.txt 2>&1";
    ASSERT_EQ(std::system(listing_cmd.c_str()), 0) << kanplug_test::read_file(dir + "/handles.txt");
    const std::string listing = kanplug_test::read_file(dir + "/handles.txt");
    std::vector<std::string> drawings;
    for (std::size_t at = listing.find("drawing "); at != std::string::npos;) {
        const std::size_t body = listing.find('\n', at) + 1;
        const std::size_t next = listing.find("\ndrawing ", body);
        drawings.push_back(listing.substr(body, next == std::string::npos ? std::string::npos : next + 1 - body));
        at = next == std::string::npos ? next : next + 1;
    }
    ASSERT_EQ(drawings.size(), cancelled_files.size() + 1) << listing;
    ASSERT_NE(drawings[0].find("INSERT"), std::string::npos) << drawings[0];
    for (std::size_t i = 1; i < drawings.size(); ++i)
        EXPECT_EQ(drawings[i], drawings[0]);
}

} // namespace
