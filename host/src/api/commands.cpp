// The command runner, acedCommand/acedCmd, the command line and scripts.
#include "api/commands.h"

#include "api/text.h"

#include <cmath>
#include <cstdarg>

namespace kanhost {

// ---- prompts of commands --------------------------------------------------------

namespace {

// A command's own prompt: what an earlier acedInitGet set does not apply to it.
Reply ask_prompt(Want want, const std::wstring& prompt, const double* base = nullptr,
                 const std::wstring& keywords = {}, int bits = 0, bool blanks = false)
{
    Request r;
    r.want = want;
    r.base = base;
    r.prompt = prompt;
    r.keywords = keywords;
    r.bits = bits;
    r.allow_blanks = blanks;
    // Any pending acedInitGet setting is cleared so that keywords or bits set by an earlier module
    // call do not apply to a host command's prompt.
    state().init = PendingInit{};
    return ask(r);
}

} // namespace

// out is written only on RTNORM and kw only on RTKWORD. Other codes leave both untouched, so
// callers can preset defaults and keep them.
int Cmd::point(const std::wstring& prompt, const double* base, double out[3], const std::wstring& keywords,
               std::wstring* kw, int bits)
{
    Reply rep = ask_prompt(Want::Point, prompt, base, keywords, bits);
    if (rep.rc == RTNORM)
        for (int i = 0; i < 3; ++i)
            out[i] = rep.pt[i];
    if (rep.rc == RTKWORD && kw)
        *kw = rep.text;
    return rep.rc;
}

// As with point, out keeps its old value on Enter; ZOOM Center and STYLE rely on this for their
// defaults.
int Cmd::number(Want want, const std::wstring& prompt, const double* base, double& out,
                const std::wstring& keywords, std::wstring* kw, int bits)
{
    Reply rep = ask_prompt(want, prompt, base, keywords, bits);
    if (rep.rc == RTNORM)
        out = rep.value;
    if (rep.rc == RTKWORD && kw)
        *kw = rep.text;
    return rep.rc;
}

int Cmd::text(const std::wstring& prompt, std::wstring& out, bool blanks)
{
    // blanks lets the answer contain spaces, for file and font names.
    Reply rep = ask_prompt(Want::String, prompt, nullptr, {}, 0, blanks);
    if (rep.rc == RTNORM)
        out = rep.text;
    return rep.rc;
}

int Cmd::keyword(const std::wstring& prompt, const std::wstring& keywords, std::wstring& out, int bits)
{
    Reply rep = ask_prompt(Want::Kword, prompt, nullptr, keywords, bits);
    if (rep.rc == RTNORM)
        out = rep.text;
    return rep.rc;
}

int Cmd::entity(const std::wstring& prompt, AcDbObjectId& out, double pick[3])
{
    Reply rep = ask_prompt(Want::EntSel, prompt);
    if (rep.rc == RTNORM) {
        out = rep.ent;
        if (pick)
            for (int i = 0; i < 3; ++i)
                pick[i] = rep.pt[i];
    }
    return rep.rc;
}

// A non-empty selection becomes the document's previous set. An empty one leaves the previous set
// as it was.
int Cmd::select(std::vector<AcDbObjectId>& out)
{
    Reply rep = ask_prompt(Want::Select, L"\nSelect objects: ");
    if (rep.rc == RTNORM) {
        out = rep.ids;
        if (doc && !out.empty())
            doc->previous = out;
    }
    return rep.rc;
}

// ---- running commands ------------------------------------------------------------

std::wstring command_key(const std::wstring& name)
{
    // Any run of leading '_', '.', '-' or apostrophe characters is stripped before folding, so
    // "_.-zoom" and "zoom" give the same key.
    size_t i = 0;
    while (i < name.size() && (name[i] == L'_' || name[i] == L'.' || name[i] == L'-' || name[i] == L'\''))
        ++i;
    return fold(name.substr(i));
}

int run_command(const std::wstring& name)
{
    const CommandDef* def = find_command(command_key(name));
    if (!def) {
        std::wstring msg = L"Unknown command \"" + name + L"\".";
        print(L"\n" + msg + L"\n");
        set_error(msg);
        return RTERROR;
    }
    auto& s = state();
    Cmd cmd;
    cmd.name = fold(command_key(name));
    cmd.doc = cur_doc();
    cmd.db = cur_db();
    // Only OPEN, NEW, ARXLOAD, APPLOAD and ARXUNLOAD may run without an open drawing.
    bool needs_doc = cmd.name != L"OPEN" && cmd.name != L"NEW" && cmd.name != L"ARXLOAD" &&
                     cmd.name != L"APPLOAD" && cmd.name != L"ARXUNLOAD";
    if (needs_doc && !cmd.db) {
        set_error(L"no drawing is open");
        print(L"\n" + cmd.name + L": no drawing is open.\n");
        return RTERROR;
    }
    // The innermost argument frame takes the command's user_after flag while it runs. The old flag
    // is restored afterwards, so a nested command leaves its caller's flag as it was.
    ArgFrame* frame = current_frame();
    bool saved_user_after = frame ? frame->user_after : false;
    if (frame)
        frame->user_after = def->user_after;
    ++s.command_depth;
    // The notification code is 0 before the run, 1 on success, 2 on cancel and 3 on failure.
    notify_command(0, cmd.name);
    int rc;
    try {
        rc = def->run(cmd);
    } catch (...) {
        rc = cmd.fail(L"internal failure");
    }
    --s.command_depth;
    if (frame)
        frame->user_after = saved_user_after;
    // RTNONE counts as success.
    if (rc == RTNONE)
        rc = RTNORM;
    if (rc == RTNORM) {
        notify_command(1, cmd.name);
    } else if (rc == RTCAN) {
        print(L"\n*Cancel*\n");
        notify_command(2, cmd.name);
    } else {
        // A failure without its own reason takes the editor's last error. Every failing code is
        // reported and then returned as RTERROR.
        if (cmd.error.empty())
            cmd.error = last_editor_error();
        print(L"\n" + cmd.name + L" failed: " + cmd.error + L"\n");
        set_error(cmd.name + L": " + cmd.error);
        notify_command(3, cmd.name);
        rc = RTERROR;
    }
    return rc;
}

namespace {

// Runs the commands of one acedCommand/acedCmd call.
int run_answers(std::deque<InputAnswer> answers)
{
    // The call's answers form one frame. Each step takes the next answer as a command name, so
    // whatever a command leaves in the frame is read as the next name.
    ArgFrame f;
    f.args = std::move(answers);
    push_args(std::move(f));
    int result = RTNORM;
    while (args_left()) {
        InputAnswer a;
        take_arg(a);
        // Enter and blank lines between commands are skipped, so an empty string passed to
        // acedCommand runs nothing.
        if (a.kind == InputAnswer::Kind::Enter || (a.kind == InputAnswer::Kind::Line && trim(a.text).empty()))
            continue;
        // A point, number or entity where a name is due stops the call. The first command that
        // does not succeed also stops the rest, and its code is returned.
        if (a.kind != InputAnswer::Kind::Line) {
            set_error(L"a command name was expected");
            print(L"\nA command name was expected.\n");
            result = RTERROR;
            break;
        }
        int rc = run_command(std::wstring(trim(a.text)));
        if (rc != RTNORM) {
            result = rc;
            break;
        }
    }
    pop_args();
    return result;
}

// Reads one answer from rb when it is given, or otherwise from the next variadic argument. It
// returns false for an unknown type or for a null point or name pointer.
bool answer_of(int type, const resbuf* rb, va_list* ap, InputAnswer& out)
{
    switch (type) {
    case RTSTR: {
        const ACHAR* t = rb ? rb->resval.rstring : va_arg(*ap, const ACHAR*);
        // A null string becomes an empty line, which run_answers skips.
        out = InputAnswer::line(t ? t : L"");
        return true;
    }
    case RTPOINT:
    case RT3DPOINT: {
        const double* p = rb ? rb->resval.rpoint : va_arg(*ap, const double*);
        if (!p)
            return false;
        // RTPOINT is two-dimensional, so its z is set to 0 even when a third value is present.
        out = InputAnswer::point(p[0], p[1], type == RTPOINT ? 0 : p[2]);
        return true;
    }
    case RTREAL:
    case RTANG:
    case RTORINT:
        out = InputAnswer::value(rb ? rb->resval.rreal : va_arg(*ap, double));
        if (type == RTANG || type == RTORINT)
            out.number = out.number * 180.0 / M_PI;  // typed angles are degrees
        return true;
    // A short passed through "..." is promoted to int, so it is read back as int.
    case RTSHORT: out = InputAnswer::value(rb ? rb->resval.rint : va_arg(*ap, int)); return true;
    case RTLONG: out = InputAnswer::value(rb ? rb->resval.rlong : va_arg(*ap, std::int32_t)); return true;
    case RTENAME: {
        const std::int64_t* n = rb ? rb->resval.rlname : va_arg(*ap, const std::int64_t*);
        if (!n)
            return false;
        out = InputAnswer::entity(n);
        return true;
    }
    case RTPICKS: {
        const std::int64_t* n = rb ? rb->resval.rlname : va_arg(*ap, const std::int64_t*);
        if (!n)
            return false;
        out = InputAnswer::selection(n);
        return true;
    }
    default: return false;
    }
}

} // namespace

// A script's command lines are shown as a user would have typed them; at
// the terminal the user's own typing already stands there.
void echo_command(const std::wstring& name)
{
    // Only the input stream named "terminal" skips the echo.
    if (input().stream_name() != "terminal")
        print(L"\nCommand: " + name + L"\n");
}

// One line at the command prompt; line_no names the script line. A host
// command prints its own failure ("NAME failed: why"): printed says so.
int run_command_line_at(const std::wstring& raw, int line_no, bool* printed = nullptr)
{
    std::wstring line(trim(raw));
    if (line.empty())
        return RTNORM;
    // The line splits at its first space or tab. In "ZOOM 2x", the name is "ZOOM", and "2x" is put
    // back on the input with its line number as the command's first answer.
    size_t sp = line.find_first_of(L" \t");
    std::wstring name = line.substr(0, sp);
    std::wstring rest = sp == std::wstring::npos ? L"" : std::wstring(trim(line.substr(sp)));
    if (!rest.empty())
        input().unget(InputAnswer::line(rest, line_no));
    // This count tells afterwards whether the command read any answer at all.
    std::size_t taken_before = input().taken();
    // A leading "_" or "." skips the module check, so the host command runs even when a module
    // defines the same name.
    bool host_first = !name.empty() && (name[0] == L'_' || name[0] == L'.');
    int rc;
    bool is_function = false;
    // A module function matches either as "C:" plus the name or as the bare name, with case
    // ignored.
    if (!host_first && cur_doc()) {
        std::wstring want = L"C:" + name;
        for (const auto& f : cur_doc()->functions)
            if (equal_nocase(f.name, want) || equal_nocase(f.name, name)) {
                is_function = true;
                break;
            }
    }
    if (is_function) {
        echo_command(name);
        CommandMark mark;
        rc = invoke_function(name);
    } else if (find_command(command_key(name))) {
        echo_command(name);
        CommandMark mark;
        rc = run_command(name);
        if (printed)
            *printed = rc == RTERROR;
    } else {
        std::wstring msg = L"unknown command \"" + name + L"\"";
        // For an unknown name, the answer that was put back is taken off again so it is not read
        // as the next command.
        if (!rest.empty()) {
            InputAnswer dropped;
            input().next(dropped);
        }
        set_error(msg);
        input().fail(line_no, msg);
        return RTERROR;
    }
    // An answer on the command's line that was never read is removed, and the line returns
    // RTERROR. The input is marked failed, naming that answer, only when the command itself
    // succeeded.
    if (!rest.empty() && input().taken() == taken_before) {
        // the first answer given on the command's line was not asked for
        InputAnswer a;
        input().next(a);
        if (rc == RTNORM)
            input().fail(line_no, L"\"" + rest + L"\": the command asked for no answer");
        return RTERROR;
    }
    // A person has read the failure once; a script fails at its line.
    if (rc == RTERROR && !input().failed() && !(printed && *printed && !input().strict()))
        input().fail(line_no, last_editor_error());
    return rc;
}

int run_command_line(const std::wstring& line) { return run_command_line_at(line, 0); }

void add_failure_probe(std::function<bool(std::wstring&)> probe)
{
    // An empty function is ignored.
    if (probe)
        state().probes.push_back(std::move(probe));
}

// This is the command prompt loop. It returns true at the end of input or after a quit request,
// and false once the input has failed in strict mode or is given something other than a command.
bool run_script()
{
    auto& in = input();
    bool terminal = in.stream_name() == "terminal";
    clear_quit_request();
    int cancels = 0;  // Ctrl-C at the command prompt, one after the other
    for (;;) {
        // Strict input stops at its first failure. Otherwise the failure is printed, cleared and
        // the loop goes on.
        if (in.failed()) {
            if (in.strict())
                return false;
            // at a terminal the user just goes on
            print(L"\n" + in.failure() + L"\n");
            in.clear_failure();
        }
        // "Command:" is printed only when nothing is queued, so a pushed-back answer is not
        // preceded by a fresh prompt.
        if (terminal && !in.has_queued())
            print(L"\nCommand: ");
        InputAnswer a;
        bool got;
        {
            // Waiting here is the time to write recovery files: no command
            // is half way.
            BetweenCommands between;
            save_recovery_files_if_due();
            got = in.next(a);
        }
        if (!got) {
            if (in.failed())
                return false;
            // The end of the input (Ctrl-D at a terminal): a person is asked
            // about each changed drawing and may stay; what a script left
            // unsaved the program keeps as it ends (note_unsaved_documents).
            if (!in.strict() && !settle_all_documents())
                continue;
            return true;
        }
        if (!in.strict() &&
            (a.kind == InputAnswer::Kind::Escape ||
             ((a.kind == InputAnswer::Kind::Line || a.kind == InputAnswer::Kind::Text) &&
              is_escape_text(std::wstring(trim(a.text)))))) {
            // Escape or Ctrl-C: nothing to cancel at the prompt; Ctrl-C
            // twice at the terminal ends the program, after the questions
            // about changed drawings.
            print(L"*Cancel*\n");
            if (terminal && ++cancels >= 2) {
                cancels = 0;
                if (settle_all_documents())
                    return true;
            }
            continue;
        }
        cancels = 0;
        if (a.kind == InputAnswer::Kind::Enter)
            continue;
        if (a.kind != InputAnswer::Kind::Line && a.kind != InputAnswer::Kind::Text) {
            in.fail(a.line_no, L"a command was expected here");
            return false;
        }
        std::wstring t(trim(a.text));
        // Blank lines and lines starting with '#' are skipped as script comments.
        if (t.empty() || t[0] == L'#')
            continue;
        bool printed = false;
        int rc = run_command_line_at(t, a.line_no, &printed);
        // Every probe runs after each command line. The first probe to report fails the input at
        // that line, and the probes after it are skipped because the input has already failed.
        for (auto& probe : state().probes) {
            std::wstring why;
            if (!in.failed() && probe(why))
                in.fail(a.line_no, why);
        }
        if (in.failed())
            continue;
        // A command that ran out of input while asking fails the whole run, whatever code it
        // returned.
        if (in.ran_out()) {
            in.fail(a.line_no, L"the input ended while \"" + t + L"\" was asking for more");
            return false;
        }
        if (rc == RTERROR && !(printed && !in.strict()))
            in.fail(a.line_no, L"\"" + t + L"\" failed: " + last_editor_error());
        // After a quit request, the loop ends with true unless the input has failed.
        if (quit_requested())
            return !in.failed();
    }
}

} // namespace kanhost

using namespace kanhost;

// acedCommand reads type and value pairs until it meets RTNONE or 0. All answers are collected
// before any command runs, so an unknown type fails the whole call with nothing run.
int acedCommand(int rtype, ...)
{
    try {
        std::deque<InputAnswer> answers;
        va_list ap;
        va_start(ap, rtype);
        int type = rtype;
        bool ok = true;
        while (type != RTNONE && type != 0) {
            InputAnswer a;
            if (!answer_of(type, nullptr, &ap, a)) {
                ok = false;
                break;
            }
            answers.push_back(std::move(a));
            // Each value is followed by the next type, which is read as an int.
            type = va_arg(ap, int);
        }
        va_end(ap);
        if (!ok) {
            set_error(L"acedCommand: an argument of unknown type");
            return RTERROR;
        }
        return run_answers(std::move(answers));
    } catch (...) {
        set_error(L"internal failure");
        return RTERROR;
    }
}

// acedCmd walks the resbuf chain until it meets a null link or RTNONE. An unknown type fails the
// call before anything runs.
int acedCmd(const resbuf* rbp)
{
    try {
        std::deque<InputAnswer> answers;
        for (const resbuf* rb = rbp; rb; rb = rb->rbnext) {
            if (rb->restype == RTNONE)
                break;
            InputAnswer a;
            if (!answer_of(rb->restype, rb, nullptr, a)) {
                set_error(L"acedCmd: a buffer of unknown type");
                return RTERROR;
            }
            answers.push_back(std::move(a));
        }
        return run_answers(std::move(answers));
    } catch (...) {
        set_error(L"internal failure");
        return RTERROR;
    }
}
