/*
 * Plays a line-based script against the toolkit's modal forms, message boxes, file choosers and
 * colour choosers. ScriptDriver::next pulls the next meaningful line from the line source,
 * tokenize splits it into words and quoted texts, and run_command turns a form line into a
 * FormSession call. run_modal keeps feeding lines to form_command until the form's modal loop
 * ends, while message_box, choose_file and choose_color loop until a line answers them. Bad lines
 * go to refuse, which hands them to fail_line when there is no tell callback and otherwise tells
 * the terminal and waits for another line. Each answered form, box or chooser is recorded as a
 * ShownRecord.
 */
#include "kanforms/driver.h"

#include "internal.h"
#include "kanforms/component.h"

#include <map>

namespace kanforms {

namespace {

// One word of a line; quoted marks text written in double quotes, which the text arguments of
// commands require and which to_int rejects.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and "quoted texts" (with \" \\ \n \r \t).
std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Token t;
        // A quoted token runs to the next unescaped quote, so "a\"b" gives a"b, and an unknown
        // escape keeps its character, so \x gives x.
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash as the very last character has nothing to escape, so it is kept as
                // is and the loop then ends without a closing quote.
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                }
                t.text += c;
            }
            if (!closed)
                throw DriverError("a quoted text is not closed");
        } else {
            // A bare word runs to the next space or tab, so quotes inside it, as in ab"c, stay
            // literal characters of one word.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                t.text += line[i++];
        }
        // An empty pair of quotes still yields a token, with empty text and quoted set, so set X
        // "" can clear a text.
        out.push_back(t);
    }
    return out;
}

int to_int(const Token& t, const char* what) {
    const std::string& s = t.text;
    // A leading minus is skipped only when something follows it; a lone "-" keeps i at 0 and then
    // fails the digit check on the minus itself.
    std::size_t i = (s.size() > 1 && s[0] == '-') ? 1 : 0;
    // The length cap of 10 characters counts the minus too, so "-999999999" is the longest
    // negative form accepted.
    if (t.quoted || i == s.size() || s.size() > 10)
        throw DriverError(std::string(what) + " must be a whole number, not \"" + s + "\"");
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            throw DriverError(std::string(what) + " must be a whole number, not \"" + s + "\"");
        v = v * 10 + (s[i] - '0');
    }
    // The sign is applied after the digits are summed, so "-42" gives v of 42 and returns -42.
    return static_cast<int>(s[0] == '-' ? -v : v);
}

// Three spellings each for on and off; the quoted flag is not checked, so "on" in quotes is
// accepted as well.
bool to_flag(const Token& t) {
    if (t.text == "on" || t.text == "yes" || t.text == "true")
        return true;
    if (t.text == "off" || t.text == "no" || t.text == "false")
        return false;
    throw DriverError("expected on or off, not \"" + t.text + "\"");
}

// The words here are also the lookup keys used by buttons_text and escape_answer, so their word
// lists must use the same spellings.
int to_answer(const std::string& word) {
    static const std::map<std::string, int> answers = {{"ok", mrOk},     {"cancel", mrCancel}, {"yes", mrYes},
                                                        {"no", mrNo},     {"abort", mrAbort},   {"retry", mrRetry},
                                                        {"ignore", mrIgnore}};
    auto it = answers.find(word);
    if (it == answers.end())
        throw DriverError("unknown message box answer \"" + word + "\"");
    return it->second;
}

// The answers a box takes, as the lines name them ("yes|no|cancel").
std::string buttons_text(MsgButtons buttons) {
    std::string out;
    // The words come out in this fixed order, not the box's own order: if answer_fits accepts
    // cancel, yes and no, the text is cancel|yes|no.
    for (const char* word : {"ok", "cancel", "yes", "no", "abort", "retry", "ignore"})
        if (answer_fits(buttons, to_answer(word)))
            out += (out.empty() ? "" : "|") + std::string(word);
    return out;
}

// The words of a line; false, with why given to refused, when it cannot
// be split.
template <class Refused>
bool tokens_of(const std::string& line, std::vector<Token>& t, Refused refused) {
    // Turns a tokenizing error into a call of refused, so that the chooser loops can skip the line
    // and read another.
    try {
        t = tokenize(line);
        return true;
    } catch (const DriverError& e) {
        refused(e.what());
        return false;
    }
}

// Ctrl-C at a terminal ("^C") or an Escape line ("<esc>"): Escape.
bool escape_line(const std::string& line) { return line == "^C" || line == "^c" || line == "<esc>"; }

// The button Escape takes in a box: Cancel, else No, else the only one
// there is.
std::string escape_answer(MsgButtons buttons) {
    // Preference order for Escape; when none of these fits, the fallback "cancel" is returned and
    // box_answer then refuses it as a button the box lacks.
    for (const char* word : {"cancel", "no", "ignore", "ok"})
        if (answer_fits(buttons, to_answer(word)))
            return word;
    return "cancel";
}

// What a person at a terminal is told when a form opens: its caption, what
// it waits for, and the controls the lines can name.
std::string form_told(Form& form, const std::string& caption) {
    std::string out = "form \"" + caption + "\" (" + form.class_name() +
                      ") waits for its lines: set, type, click, check, select, cell ... CONTROL; enter, escape "
                      "(Ctrl-C) or close. Its controls:\n";
    // Lists only the controls a line can usefully name: those other than the form itself, showing
    // and with a non-empty name.
    for (Component* c : form.components()) {
        auto* control = dynamic_cast<Control*>(c);
        if (!control || control == &form || !control->showing() || control->name().empty())
            continue;
        out += "  " + control->name() + " (" + control->class_name() + ")";
        if (!control->caption().empty())
            out += " \"" + internal::to_utf8(control->caption()) + "\"";
        if (!control->enabled_in_tree())
            out += " disabled";
        out += "\n";
    }
    return out;
}

int to_key(const std::string& word) {
    // pageup and pagedown map to vkPrior and vkNext; every other name maps to the key it reads as.
    static const std::map<std::string, int> keys = {
        {"enter", vkReturn}, {"escape", vkEscape}, {"tab", vkTab},   {"back", vkBack},   {"delete", vkDelete},
        {"up", vkUp},        {"down", vkDown},     {"left", vkLeft}, {"right", vkRight}, {"home", vkHome},
        {"end", vkEnd},      {"f2", vkF2},         {"insert", vkInsert}, {"pageup", vkPrior}, {"pagedown", vkNext}};
    auto it = keys.find(word);
    if (it == keys.end())
        throw DriverError("unknown key \"" + word + "\"");
    return it->second;
}

void need(const std::vector<Token>& t, std::size_t n, const char* usage) {
    // The count includes the command word, so need(t, 3, ...) means the command plus two
    // arguments.
    if (t.size() != n)
        throw DriverError(std::string("expected: ") + usage);
}

void need_text(const Token& t) {
    if (!t.quoted)
        throw DriverError("the text must be in double quotes");
}

std::string flag_text(bool b) { return b ? "on" : "off"; }

// Runs one command of the form syntax on a session. Returns false when the
// command word is unknown.
bool run_command(FormSession& s, const std::vector<Token>& t) {
    // Callers pass only non-empty token lists, so t[0] always exists here.
    const std::string& cmd = t[0].text;
    // form does nothing to the form; it only checks that the shown form matches by class name or
    // by name, failing otherwise.
    if (cmd == "form") {
        need(t, 2, "form NAME");
        Form& f = s.form();
        if (t[1].text != f.class_name() && t[1].text != f.name())
            throw DriverError("form " + std::string(f.class_name()) + " is shown, not " + t[1].text);
    } else if (cmd == "set") {
        need(t, 3, "set CONTROL \"text\"");
        need_text(t[2]);
        s.set_text(t[1].text, t[2].text);
    } else if (cmd == "type") {
        need(t, 3, "type CONTROL \"characters\"");
        need_text(t[2]);
        s.type(t[1].text, t[2].text);
    } else if (cmd == "key") {
        need(t, 3, "key CONTROL KEY (a key name or one character in quotes)");
        // A quoted key argument types those characters, while a bare word names a key through
        // to_key.
        if (t[2].quoted)
            s.type(t[1].text, t[2].text);
        else
            s.key(t[1].text, to_key(t[2].text));
    } else if (cmd == "click") {
        need(t, 2, "click CONTROL");
        s.click(t[1].text);
    } else if (cmd == "mouse") {
        need(t, 4, "mouse CONTROL X Y");
        s.mouse_move(t[1].text, {to_int(t[2], "x"), to_int(t[3], "y")});
    } else if (cmd == "click-at") {
        // The optional fifth word must be exactly right; any other fifth word, or a count other
        // than 4 or 5, is rejected.
        if (t.size() != 4 && !(t.size() == 5 && t[4].text == "right"))
            throw DriverError("expected: click-at CONTROL X Y [right]");
        s.click_at(t[1].text, {to_int(t[2], "x"), to_int(t[3], "y")}, t.size() == 5 ? MouseButton::right : MouseButton::left);
    } else if (cmd == "dblclick") {
        need(t, 2, "dblclick CONTROL");
        s.dbl_click(t[1].text);
    } else if (cmd == "check") {
        need(t, 3, "check CONTROL on|off");
        s.check(t[1].text, to_flag(t[2]));
    } else if (cmd == "select") {
        need(t, 3, "select CONTROL INDEX or select CONTROL \"item\"");
        // A quoted argument selects by item text, a bare one by numeric index, so select list "2"
        // and select list 2 pick different items.
        if (t[2].quoted)
            s.select_text(t[1].text, t[2].text);
        else
            s.select(t[1].text, to_int(t[2], "the index"));
    } else if (cmd == "pick") {
        if (t.size() != 4 && t.size() != 5)
            throw DriverError("expected: pick GRID COLUMN ROW [right]");
        // The mouse button defaults to left and becomes right only with an exact right fifth word.
        MouseButton b = MouseButton::left;
        if (t.size() == 5) {
            if (t[4].text != "right")
                throw DriverError("expected: pick GRID COLUMN ROW [right]");
            b = MouseButton::right;
        }
        s.pick_cell(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the row"), b);
    } else if (cmd == "cell") {
        need(t, 5, "cell GRID COLUMN ROW \"text\"");
        need_text(t[4]);
        s.edit_cell(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the row"), t[4].text);
    } else if (cmd == "tick") {
        need(t, 4, "tick GRID COLUMN ROW");
        s.toggle_check_box(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the row"));
    } else if (cmd == "node") {
        need(t, 3, "node GRID ROW");
        s.toggle_node(t[1].text, to_int(t[2], "the row"));
    } else if (cmd == "moverow") {
        need(t, 4, "moverow GRID FROM TO");
        s.move_row(t[1].text, to_int(t[2], "the row"), to_int(t[3], "the row"));
    } else if (cmd == "dblclick-cell") {
        need(t, 4, "dblclick-cell GRID COLUMN ROW");
        s.dbl_click_cell(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the row"));
    } else if (cmd == "colwidth") {
        need(t, 4, "colwidth GRID COLUMN WIDTH");
        s.size_col(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the width"));
    } else if (cmd == "range") {
        need(t, 6, "range GRID LEFT TOP RIGHT BOTTOM");
        s.select_range(t[1].text, {to_int(t[2], "left"), to_int(t[3], "top"), to_int(t[4], "right"), to_int(t[5], "bottom")});
    } else if (cmd == "tree") {
        need(t, 3, "tree TREE \"path/of/captions\"");
        need_text(t[2]);
        s.select_node(t[1].text, t[2].text);
    } else if (cmd == "expand" || cmd == "collapse") {
        need(t, 3, "expand|collapse TREE \"path\"");
        need_text(t[2]);
        s.expand_node(t[1].text, t[2].text, cmd == "expand");
    } else if (cmd == "splitter") {
        need(t, 3, "splitter SPLITTER POSITION");
        s.move_splitter(t[1].text, to_int(t[2], "the position"));
    } else if (cmd == "panel") {
        need(t, 3, "panel PANEL collapsed|expanded");
        // Only the two words are accepted; collapsed passes true and expanded passes false.
        if (t[2].text != "collapsed" && t[2].text != "expanded")
            throw DriverError("expected: panel PANEL collapsed|expanded");
        s.collapse_panel(t[1].text, t[2].text == "collapsed");
    } else if (cmd == "popup") {
        need(t, 4, "popup CONTROL X Y");
        s.context_menu(t[1].text, {to_int(t[2], "x"), to_int(t[3], "y")});
    } else if (cmd == "popup-cell") {
        need(t, 4, "popup-cell GRID COLUMN ROW");
        s.context_menu_cell(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the row"));
    } else if (cmd == "resize") {
        need(t, 3, "resize WIDTH HEIGHT");
        s.resize(to_int(t[1], "the width"), to_int(t[2], "the height"));
    } else if (cmd == "state") {
        need(t, 2, "state normal|minimized|maximized");
        const std::string& w = t[1].text;
        if (w != "normal" && w != "minimized" && w != "maximized")
            throw DriverError("expected: state normal|minimized|maximized");
        // The word was checked above, so the nested choice covers exactly the three accepted
        // states.
        s.set_window_state(w == "normal" ? WindowState::normal : w == "minimized" ? WindowState::minimized : WindowState::maximized);
    } else if (cmd == "enter") {
        need(t, 1, "enter");
        s.enter();
    } else if (cmd == "escape") {
        need(t, 1, "escape");
        s.escape();
    } else if (cmd == "close") {
        need(t, 1, "close");
        s.close();
    } else if (cmd == "wait") {
        need(t, 2, "wait MILLISECONDS");
        s.wait(to_int(t[1], "the time"));
    } else if (cmd == "clipboard") {
        need(t, 2, "clipboard \"text\"");
        need_text(t[1]);
        // The clipboard lines work on the clipboard directly, without going through the session or
        // any control.
        clipboard::set_utf8(t[1].text);
    } else if (cmd == "expect-clipboard") {
        need(t, 2, "expect-clipboard \"text\"");
        need_text(t[1]);
        if (clipboard::utf8() != t[1].text)
            throw DriverError("the clipboard holds \"" + clipboard::utf8() + "\"");
    } else if (cmd == "expect-text") {
        need(t, 3, "expect-text CONTROL \"text\"");
        need_text(t[2]);
        s.expect_text(t[1].text, t[2].text);
    } else if (cmd == "expect-cell") {
        need(t, 5, "expect-cell GRID COLUMN ROW \"text\"");
        need_text(t[4]);
        std::string shown = s.cell(t[1].text, to_int(t[2], "the column"), to_int(t[3], "the row"));
        if (shown != t[4].text)
            throw DriverError("the cell shows \"" + shown + "\"");
    } else if (cmd == "expect-current") {
        need(t, 4, "expect-current GRID COLUMN ROW");
        Point p = s.current_cell(t[1].text);
        if (p.x != to_int(t[2], "the column") || p.y != to_int(t[3], "the row"))
            throw DriverError("the current cell is (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
    } else if (cmd == "expect-checked" || cmd == "expect-enabled" || cmd == "expect-visible") {
        need(t, 3, "expect-checked|expect-enabled|expect-visible CONTROL on|off");
        bool want = to_flag(t[2]);
        // One branch serves three checks; the command word picks which session query is compared
        // with the wanted flag.
        bool is = cmd == "expect-checked" ? s.checked(t[1].text) : cmd == "expect-enabled" ? s.enabled(t[1].text) : s.visible(t[1].text);
        if (is != want)
            throw DriverError(t[1].text + " is " + flag_text(is));
    } else if (cmd == "expect-index") {
        need(t, 3, "expect-index CONTROL INDEX");
        int is = s.item_index(t[1].text);
        if (is != to_int(t[2], "the index"))
            throw DriverError("the item index of " + t[1].text + " is " + std::to_string(is));
    } else if (cmd == "in") {
        // At least one command word must follow the form name, which guarantees rest below is
        // non-empty.
        if (t.size() < 3)
            throw DriverError("expected: in FORM COMMAND ...");
        // The rest of the line runs against the session for the named other form; a nested in is
        // refused, and an unknown word is reported as unknown rather than returning false.
        FormSession other = s.other(t[1].text);
        std::vector<Token> rest(t.begin() + 2, t.end());
        if (rest[0].text == "in" || !run_command(other, rest))
            throw DriverError("unknown command \"" + rest[0].text + "\"");
    } else {
        return false;
    }
    return true;
}

} // namespace

// where_ supplies a location prefix, such as a script position, for failure messages; it may be
// empty.
ScriptDriver::ScriptDriver(LineSource next_line, std::function<std::string()> where)
    : next_line_(std::move(next_line)), where_(std::move(where)) {}

std::optional<std::string> ScriptDriver::next() {
    while (true) {
        // A missing line source counts as the end of the script.
        std::optional<std::string> line = next_line_ ? next_line_() : std::nullopt;
        if (!line)
            return std::nullopt;
        std::string l = *line;
        // Trailing CR, LF, spaces and tabs are stripped, and leading blanks are skipped below, so
        // "  click ok \r\n" becomes "click ok".
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n' || l.back() == ' ' || l.back() == '\t'))
            l.pop_back();
        std::size_t start = l.find_first_not_of(" \t");
        // Blank lines and lines starting with # are skipped, so callers never see them.
        if (start == std::string::npos || l[start] == '#')
            continue;
        return l.substr(start);
    }
}

void ScriptDriver::fail_line(const std::string& line, const std::string& why) {
    std::string at = where_ ? where_() : std::string();
    fail((at.empty() ? std::string() : at + ": ") + "line \"" + line + "\": " + why);
}

// Returns false so that callers can refuse and give up in one expression.
bool ScriptDriver::refuse(const std::string& line, const std::string& why) {
    if (!tell)
        fail_line(line, why);
    tell("\"" + line + "\": " + why + "\n");
    return false;
}

void ScriptDriver::form_command(Form& form, const std::string& typed) {
    // Ctrl-C and <esc> lines become escape only when a terminal is being told; in a script they
    // stay ordinary lines.
    const std::string line = tell && escape_line(typed) ? std::string("escape") : typed;
    std::vector<Token> t;
    try {
        t = tokenize(line);
    } catch (const DriverError& e) {
        refuse(line, e.what());
        return;
    }
    if (t.empty())
        return;
    // A msgbox line here means the script expected a box that never appeared, so it is refused
    // with the form that is shown instead.
    if (t[0].text == "msgbox") {
        refuse(line, "no message box is shown (form " + std::string(form.class_name()) + " is)");
        return;
    }
    // A fresh session wraps the form for each line; state between lines lives in the form itself.
    FormSession session(form);
    try {
        if (!run_command(session, t))
            refuse(line, "unknown command \"" + t[0].text + "\" while form " + form.class_name() + " is shown");
    } catch (const DriverError& e) {
        // When a nested form or box inside this command already reported a failure, the error is
        // rethrown to unwind rather than reported a second time.
        if (failure())
            throw;  // already reported (a nested form or box failed)
        refuse(line, e.what());
    }
}

void ScriptDriver::run_modal(Form& form) {
    // The form is recorded before any line runs, and index keeps its place in shown() so that
    // finish_modal can find this record after nested forms add theirs.
    check_alive();
    ShownRecord r;
    r.kind = ShownRecord::Kind::form;
    r.form_class = form.class_name();
    r.form_name = form.name();
    r.caption = internal::to_utf8(form.caption());
    record(r);
    const std::size_t index = shown().size() - 1;
    if (tell)
        tell(form_told(form, r.caption));
    // Lines such as enter, escape or close end the modal loop; until then every line goes to this
    // form.
    while (!form.modal_ended()) {
        std::optional<std::string> line = next();
        // Running out of lines while the form is still open is a failure, reported with the form's
        // class and caption.
        if (!line) {
            std::string at = where_ ? where_() : std::string();
            fail((at.empty() ? std::string() : at + ": ") + "the script ended while form " + form.class_name() + " (" +
                 r.caption + ") was shown");
        }
        form_command(form, *line);
    }
    finish_modal(form, index);
}

int ScriptDriver::message_box(const MessageRequest& request) {
    check_alive();
    const std::string what = "message box \"" + request.text + "\" (" + request.caption + ")";
    if (tell)
        tell(what + ": answer msgbox " + buttons_text(request.buttons) + "\n");
    for (;;) {
        std::optional<std::string> line = next();
        if (!line) {
            std::string at = where_ ? where_() : std::string();
            fail((at.empty() ? std::string() : at + ": ") + "the script ended while " + what + " was shown");
        }
        // At a terminal, Ctrl-C answers with the button escape_answer picks for this box's
        // buttons.
        if (tell && escape_line(*line))
            line = "msgbox " + escape_answer(request.buttons);
        // box_answer returns nothing for a refused line, so the loop reads the next one.
        if (std::optional<int> answer = box_answer(request, what, *line))
            return *answer;
    }
}

std::optional<int> ScriptDriver::box_answer(const MessageRequest& request, const std::string& what,
                                            const std::string& text) {
    // Three line shapes are accepted: msgbox ANSWER, msgbox ANSWER "exact text", and msgbox ANSWER
    // like "part of the text".
    const std::string* line = &text;
    std::vector<Token> t;
    try {
        t = tokenize(*line);
    } catch (const DriverError& e) {
        return refuse(*line, e.what()), std::nullopt;
    }
    if (t.empty() || t[0].text != "msgbox")
        return refuse(*line, what + " is shown and this line does not answer it"), std::nullopt;
    // With three tokens the third must be quoted; with four the third must be the bare word like
    // and the fourth quoted.
    if (t.size() < 2 || t.size() > 4 || (t.size() == 3 && !t[2].quoted) ||
        (t.size() == 4 && (t[2].text != "like" || t[2].quoted || !t[3].quoted)))
        return refuse(*line, "expected: msgbox ANSWER [\"exact text\" | like \"part of the text\"]"), std::nullopt;
    int answer = 0;
    try {
        answer = to_answer(t[1].text);
    } catch (const DriverError& e) {
        return refuse(*line, e.what()), std::nullopt;
    }
    // An exact text must equal the box's whole text, while like only needs the part to occur
    // anywhere in it.
    if (t.size() == 3 && t[2].text != request.text)
        return refuse(*line, what + " is shown, not \"" + t[2].text + "\""), std::nullopt;
    if (t.size() == 4 && request.text.find(t[3].text) == std::string::npos)
        return refuse(*line, what + " does not contain \"" + t[3].text + "\""), std::nullopt;
    // The answer must be one of the box's buttons, so msgbox yes is refused on a box that only has
    // OK.
    if (!answer_fits(request.buttons, answer))
        return refuse(*line, what + " has no button " + t[1].text), std::nullopt;
    // Only an accepted answer is recorded; refused lines leave no trace in shown().
    ShownRecord r;
    r.kind = ShownRecord::Kind::message;
    r.caption = request.caption;
    r.text = request.text;
    r.owner_title = request.owner_title;
    r.buttons = request.buttons;
    r.icon = request.icon;
    r.answer = answer;
    record(r);
    return answer;
}

std::optional<FileChoice> ScriptDriver::choose_file(const FileRequest& request) {
    check_alive();
    const std::string what = std::string(request.save ? "save" : "open") + " chooser \"" + request.title + "\"";
    const char* expected = "file \"name\" [type N] or file cancel";
    if (tell)
        tell(what + ": answer " + expected + "\n");
    for (;;) {
        std::optional<std::string> got = next();
        if (!got)
            fail("the script ended while " + what + " was shown");
        // At a terminal, Ctrl-C cancels the chooser.
        const std::string line = tell && escape_line(*got) ? "file cancel" : *got;
        std::vector<Token> t;
        if (!tokens_of(line, t, [&](const std::string& why) { refuse(line, why); }))
            continue;
        // A quoted second word is a file name; otherwise the only accepted form is file cancel
        // with exactly two words.
        const bool named = t.size() >= 2 && t[1].quoted;
        int filter_index = 0;
        bool fits = t.size() >= 2 && t[0].text == "file" && (named || (t[1].text == "cancel" && t.size() == 2));
        // A name followed by more words must be followed by exactly type N with both words bare.
        if (fits && named && t.size() != 2) {
            fits = t.size() == 4 && !t[2].quoted && t[2].text == "type" && !t[3].quoted;
            if (fits) {
                const std::string& n = t[3].text;
                // N is one to three digits and must be at least 1, so type 2 gives filter index 2;
                // a name without type keeps index 0.
                fits = !n.empty() && n.size() < 4 && n.find_first_not_of("0123456789") == std::string::npos;
                filter_index = fits ? std::stoi(n) : 0;
                fits = fits && filter_index >= 1;
            }
        }
        if (!fits) {
            refuse(line, what + " is shown; expected: " + expected);
            continue;
        }
        ShownRecord r;
        r.kind = ShownRecord::Kind::file;
        r.caption = request.title;
        // A cancel is recorded too, with an empty file name.
        r.file = named ? t[1].text : std::string();
        record(r);
        if (!named)
            return std::nullopt;
        return FileChoice(t[1].text, filter_index);
    }
}

std::optional<Color> ScriptDriver::choose_color(const ColorRequest&) {
    check_alive();
    if (tell)
        tell("colour chooser: answer color RED GREEN BLUE or color cancel\n");
    for (;;) {
        std::optional<std::string> got = next();
        if (!got)
            fail("the script ended while a colour chooser was shown");
        const std::string line = tell && escape_line(*got) ? "color cancel" : *got;
        std::vector<Token> t;
        if (!tokens_of(line, t, [&](const std::string& why) { refuse(line, why); }))
            continue;
        std::optional<Color> chosen;
        // A cancel leaves chosen empty, so the record and the return below both show no colour.
        if (t.size() == 2 && t[0].text == "color" && t[1].text == "cancel") {
        } else if (t.size() == 4 && t[0].text == "color") {
            try {
                int rr = to_int(t[1], "red"), gg = to_int(t[2], "green"), bb = to_int(t[3], "blue");
                // Each part must lie in 0 to 255; to_int errors and range errors are both refused
                // and the loop reads another line.
                if (rr < 0 || rr > 255 || gg < 0 || gg > 255 || bb < 0 || bb > 255)
                    throw DriverError("colour parts are 0 to 255");
                chosen = rgb(rr, gg, bb);
            } catch (const DriverError& e) {
                refuse(line, e.what());
                continue;
            }
        } else {
            refuse(line, "a colour chooser is shown; expected: color RED GREEN BLUE or color cancel");
            continue;
        }
        ShownRecord r;
        r.kind = ShownRecord::Kind::color;
        // A cancel is recorded as -1, a chosen colour as its integer value.
        r.answer = chosen ? static_cast<int>(*chosen) : -1;
        record(r);
        return chosen;
    }
}

} // namespace kanforms
