// The input engine and the acedGet* functions.
#include "api/input_impl.h"

#include "api/commands.h"
#include "api/shapes.h"
#include "api/state.h"
#include "api/text.h"
#include "kanhost/signals.h"

#include "winport/numbers.h"

#include <cmath>
#include <cwctype>

namespace kanhost {

// ---- answers ----------------------------------------------------------------

InputAnswer InputAnswer::line(std::wstring t, int n)
{
    // Each factory sets the kind and only the fields that kind uses; pick, selection and crossing
    // reuse point, entity and window and change the kind, so their coordinates or name carry over.
    InputAnswer a;
    a.kind = Kind::Line;
    a.text = std::move(t);
    a.line_no = n;
    return a;
}
InputAnswer InputAnswer::point(double x, double y, double z)
{
    InputAnswer a;
    a.kind = Kind::Point;
    a.p1[0] = x, a.p1[1] = y, a.p1[2] = z;
    return a;
}
InputAnswer InputAnswer::value(double v)
{
    InputAnswer a;
    a.kind = Kind::Number;
    a.number = v;
    return a;
}
InputAnswer InputAnswer::keyword(std::wstring t)
{
    InputAnswer a;
    a.kind = Kind::Text;
    a.text = std::move(t);
    return a;
}
InputAnswer InputAnswer::enter() { return InputAnswer(); }
InputAnswer InputAnswer::escape()
{
    InputAnswer a;
    a.kind = Kind::Escape;
    return a;
}
InputAnswer InputAnswer::pick(double x, double y, double z)
{
    InputAnswer a = point(x, y, z);
    a.kind = Kind::Pick;
    return a;
}
InputAnswer InputAnswer::entity(const ads_name e)
{
    InputAnswer a;
    a.kind = Kind::Entity;
    a.ent[0] = e[0], a.ent[1] = e[1];
    return a;
}
InputAnswer InputAnswer::selection(const ads_name e)
{
    InputAnswer a = entity(e);
    a.kind = Kind::Selection;
    return a;
}
InputAnswer InputAnswer::window(double x1, double y1, double x2, double y2)
{
    InputAnswer a;
    a.kind = Kind::Window;
    a.p1[0] = x1, a.p1[1] = y1, a.p2[0] = x2, a.p2[1] = y2;
    return a;
}
InputAnswer InputAnswer::crossing(double x1, double y1, double x2, double y2)
{
    InputAnswer a = window(x1, y1, x2, y2);
    a.kind = Kind::Crossing;
    return a;
}
InputAnswer InputAnswer::last()
{
    InputAnswer a;
    a.kind = Kind::Last;
    return a;
}
InputAnswer InputAnswer::all()
{
    InputAnswer a;
    a.kind = Kind::All;
    return a;
}
InputAnswer InputAnswer::previous()
{
    InputAnswer a;
    a.kind = Kind::Previous;
    return a;
}

// ---- the source ---------------------------------------------------------------

LineStream::~LineStream() = default;

void InputSource::push(InputAnswer a) { queue_.push_back(std::move(a)); }
void InputSource::push_line(const std::wstring& t) { queue_.push_back(InputAnswer::line(t)); }
// Splits on newlines and drops one trailing carriage return per line; empty lines in the middle
// become empty answers, which interpret treats as Enter. Text after the last newline is pushed
// only when not empty: "A\r\n\nB" gives "A", "", "B", and "A\n" gives only "A".
void InputSource::push_lines(const std::wstring& text)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find(L'\n', start);
        std::wstring l = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
        if (!l.empty() && l.back() == L'\r')
            l.pop_back();
        if (nl == std::wstring::npos) {
            if (!l.empty())
                push_line(l);
            break;
        }
        push_line(l);
        start = nl + 1;
    }
}
void InputSource::set_stream(std::unique_ptr<LineStream> s)
{
    // The stream's name is kept for the file:line prefix of failure messages.
    stream_name_ = s ? s->name() : std::string();
    stream_ = std::move(s);
}

// Queued answers always come before the stream, and the end-of-session signal check runs only
// before a stream read; taken_ counts every answer handed out from either.
bool InputSource::next(InputAnswer& out)
{
    if (!queue_.empty()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        ++taken_;
        return true;
    }
    std::wstring text;
    int n = 0;
    // A signal that ends the session is taken before the next line.
    end_if_signalled();
    if (stream_ && stream_->next(text, n)) {
        out = InputAnswer::line(text, n);
        ++taken_;
        return true;
    }
    return false;
}

// Put at the front, so the next call to next returns it before anything queued earlier.
void InputSource::unget(InputAnswer a) { queue_.push_front(std::move(a)); }

// Gives any answer as text: Escape as "<esc>" (which is_escape_text recognises), a point as three
// comma-separated coordinates, selection kinds as empty text.
bool InputSource::next_line(std::wstring& text, int& line_no)
{
    InputAnswer a;
    if (!next(a))
        return false;
    line_no = a.line_no;
    switch (a.kind) {
    case InputAnswer::Kind::Line:
    case InputAnswer::Kind::Text: text = a.text; break;
    case InputAnswer::Kind::Enter: text.clear(); break;
    case InputAnswer::Kind::Escape: text = L"<esc>"; break;
    case InputAnswer::Kind::Point:
        text = widen(winport::format_general(a.p1[0]) + "," + winport::format_general(a.p1[1]) + "," +
                     winport::format_general(a.p1[2]));
        break;
    case InputAnswer::Kind::Number: text = widen(winport::format_general(a.number)); break;
    default: text.clear(); break;
    }
    return true;
}

// Only the first failure is kept until clear_failure. A positive line number adds a location
// prefix, such as "script:12: " when the stream has no name.
void InputSource::fail(int line_no, const std::wstring& message)
{
    if (failed_)
        return;
    failed_ = true;
    std::wstring where;
    if (line_no > 0)
        where = widen(stream_name_.empty() ? std::string("script") : stream_name_) + L":" +
                std::to_wstring(line_no) + L": ";
    failure_ = where + message;
}

void InputSource::clear_failure()
{
    failed_ = false;
    ran_out_ = false;
    failure_.clear();
}

// Unlike clear_failure, this also drops queued answers and the stream.
void InputSource::clear()
{
    queue_.clear();
    stream_.reset();
    stream_name_.clear();
    clear_failure();
}

// ---- argument frames -------------------------------------------------------------

namespace {
std::vector<ArgFrame>& frames()
{
    // One frame per module command being run; the back frame answers that command's prompts.
    static std::vector<ArgFrame> f;
    return f;
}
} // namespace

void push_args(ArgFrame frame) { frames().push_back(std::move(frame)); }
ArgFrame* current_frame() { return frames().empty() ? nullptr : &frames().back(); }
void pop_args()
{
    if (!frames().empty())
        frames().pop_back();
}
bool args_active() { return !frames().empty(); }

namespace {
// A command that a module runs answers its prompts from the module's
// arguments; those prompts (and what a selection found) are shown only while
// CMDECHO is 1. What the user is asked, messages and errors always are.
bool g_quiet_answer = false;
bool module_answers_next()
{
    // True when the back frame still holds arguments or, having none left, answers Enter because
    // the user does not take over.
    return !frames().empty() && (!frames().back().args.empty() || !frames().back().user_after);
}
bool echo_module_prompts() { return number_var(L"CMDECHO", 1) != 0; }
// Silent while g_quiet_answer is set, which ask does around interpreting a module's answer when
// CMDECHO is 0.
void print_echo(const std::wstring& text)
{
    if (!g_quiet_answer)
        print(text);
}
bool g_selection_echo = true;
// What a selection step found, unless its caller reports the selection.
void print_found(std::size_t count)
{
    if (g_selection_echo)
        print_echo(L"\n" + std::to_wstring(count) + L" found");
}
} // namespace
// Looks only at the back frame, as fetch does.
bool args_left() { return !frames().empty() && !frames().back().args.empty(); }
bool take_arg(InputAnswer& out)
{
    if (!args_left())
        return false;
    out = std::move(frames().back().args.front());
    frames().back().args.pop_front();
    return true;
}

namespace {

// Where an answer came from: the user's answers are echoed after the
// prompt and their faults fail the script line.
struct Got {
    InputAnswer a;
    bool from_user = false;
    bool none = false;
};

// Order of sources: the back frame's next argument; Enter when the frame is exhausted and the user
// does not follow; otherwise the input source. A failed or exhausted source gives none, and
// exhaustion is recorded as running out. Only the last path marks the answer as the user's.
Got fetch()
{
    Got g;
    auto& in = state().input;
    if (!frames().empty()) {
        auto& f = frames().back();
        if (!f.args.empty()) {
            g.a = std::move(f.args.front());
            f.args.pop_front();
            return g;
        }
        if (!f.user_after) {
            g.a = InputAnswer::enter();
            return g;
        }
    }
    if (in.failed()) {
        g.none = true;
        return g;
    }
    if (!in.next(g.a)) {
        in.set_ran_out();
        g.none = true;
        return g;
    }
    g.from_user = true;
    return g;
}

// The form echoed after a prompt and quoted in messages; points show X and Y only.
std::wstring answer_text(const InputAnswer& a)
{
    using K = InputAnswer::Kind;
    auto pt = [](const double* p) {
        return widen(winport::format_general(p[0]) + "," + winport::format_general(p[1]));
    };
    switch (a.kind) {
    case K::Line:
    case K::Text: return a.text;
    case K::Point: return pt(a.p1);
    case K::Number: return widen(winport::format_general(a.number));
    case K::Enter: return L"";
    case K::Escape: return L"*Cancel*";
    case K::Pick: return L"pick " + pt(a.p1);
    case K::Entity: return L"<entity>";
    case K::Selection: return L"<selection>";
    case K::Window: return L"window " + pt(a.p1) + L" " + pt(a.p2);
    case K::Crossing: return L"crossing " + pt(a.p1) + L" " + pt(a.p2);
    case K::Last: return L"last";
    case K::All: return L"all";
    case K::Previous: return L"previous";
    }
    return L"";
}

// ---- keywords -----------------------------------------------------------------------

struct Keyword {
    // local is what the user types, global what is returned; min_len is how many characters of
    // local an abbreviation needs.
    std::wstring local, global;
    size_t min_len = 0;
};

// Mixed case marks the abbreviation as the letters up to the last capital; a word in one case
// needs all of it. "LType" gives 2, "eXit" 2, "ALL" 3 and "yes" 3.
size_t abbreviation_length(const std::wstring& k)
{
    bool upper = false, lower = false;
    size_t last_upper = 0;
    for (size_t i = 0; i < k.size(); ++i) {
        if (std::iswupper(wint_t(k[i])) || (k[i] >= L'A' && k[i] <= L'Z')) {
            upper = true;
            last_upper = i + 1;
        } else if (fold_char(k[i]) != k[i] || (k[i] >= L'a' && k[i] <= L'z')) {
            lower = true;
        }
    }
    return (upper && lower) ? last_upper : k.size();
}

// Words are split on blanks. A word may be "local|global"; otherwise a word of more than one
// character starting with "_" begins a second list of global names matched by position. "Oui Non
// _Yes No" gives Oui to Yes and Non to No; words of that second list never become keywords
// themselves.
std::vector<Keyword> parse_keywords(const std::wstring& kwl)
{
    std::vector<Keyword> out;
    std::vector<std::wstring> words;
    size_t i = 0;
    while (i < kwl.size()) {
        while (i < kwl.size() && std::iswspace(wint_t(kwl[i])))
            ++i;
        size_t b = i;
        while (i < kwl.size() && !std::iswspace(wint_t(kwl[i])))
            ++i;
        if (i > b)
            words.push_back(kwl.substr(b, i - b));
    }
    // the global names follow the local ones, the first marked by "_"
    size_t underscore = words.size();
    for (size_t w = 0; w < words.size(); ++w)
        if (words[w].size() > 1 && words[w][0] == L'_') {
            underscore = w;
            break;
        }
    for (size_t w = 0; w < underscore; ++w) {
        Keyword k;
        auto bar = words[w].find(L'|');
        k.local = words[w].substr(0, bar);
        k.global = bar == std::wstring::npos ? k.local : words[w].substr(bar + 1);
        if (underscore + w < words.size()) {
            k.global = words[underscore + w];
            if (w == 0)
                k.global.erase(0, 1);
        }
        k.min_len = abbreviation_length(k.local);
        out.push_back(k);
    }
    return out;
}

// The typed text must have at least min_len characters (and at least one), be no longer than the
// keyword, and match its start without regard to case: "LT" matches "LType" with min_len 2, "L"
// does not.
bool prefix_match(const std::wstring& typed, const std::wstring& kw, size_t min_len)
{
    if (typed.size() < std::max<size_t>(min_len, 1) || typed.size() > kw.size())
        return false;
    return equal_nocase(typed, std::wstring_view(kw).substr(0, typed.size()));
}

// A leading "_" matches global names only; otherwise a local abbreviation or a full global name
// matches. The first keyword in list order that matches wins.
bool match_keyword(const std::vector<Keyword>& kws, std::wstring typed, std::wstring& global)
{
    if (kws.empty())
        return false;
    if (typed.size() > 1 && typed[0] == L'_') {
        typed.erase(0, 1);
        for (const auto& k : kws)
            if (prefix_match(typed, k.global, abbreviation_length(k.global)) || equal_nocase(typed, k.global)) {
                global = k.global;
                return true;
            }
        return false;
    }
    for (const auto& k : kws)
        if (prefix_match(typed, k.local, k.min_len) || equal_nocase(typed, k.global)) {
            global = k.global;
            return true;
        }
    return false;
}

} // namespace

bool is_escape_text(const std::wstring& t)
{
    return equal_nocase(t, L"<esc>") || t == L"^C" || t == L"^c" || equal_nocase(t, L"<escape>");
}

namespace {

// ---- interpretation ---------------------------------------------------------------

struct Verdict {
    // A default Verdict is Done, so "return {}" means the answer was taken.
    enum { Done, Invalid } what = Done;
    std::wstring why;
};

double* last_point()
{
    auto* d = cur_doc();
    static double none[3] = {0, 0, 0};
    // Per-document last point; with no document the static zeros are read and written instead.
    return d ? d->lastpoint : none;
}

Verdict invalid(std::wstring why)
{
    Verdict v;
    v.what = Verdict::Invalid;
    v.why = std::move(why);
    return v;
}

std::vector<std::wstring> split_blanks(const std::wstring& t)
{
    std::vector<std::wstring> out;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && std::iswspace(wint_t(t[i])))
            ++i;
        size_t b = i;
        while (i < t.size() && !std::iswspace(wint_t(t[i])))
            ++i;
        if (i > b)
            out.push_back(t.substr(b, i - b));
    }
    return out;
}

// Turns a raw line of a selection prompt into a typed answer.
bool selection_word(const std::wstring& text, InputAnswer& a, std::wstring& why)
{
    // The first word is upper-cased by fold and loses a leading "_". Short forms W and C count
    // only with two corners; a bare "W" returns false with no reason, so the selection step asks
    // for the corners itself, while "WINDOW" without corners gives the two_points error.
    auto words = split_blanks(text);
    if (words.empty())
        return false;
    std::wstring w = fold(words[0]);
    if (!w.empty() && w[0] == L'_')
        w.erase(0, 1);
    auto two_points = [&](InputAnswer::Kind k) {
        if (words.size() != 3) {
            why = L"\"" + text + L"\": two corners were expected (e.g. window 0,0 10,10)";
            return false;
        }
        double p[3], q[3];
        if (!parse_point_text(words[1], nullptr, p) || !parse_point_text(words[2], nullptr, q)) {
            why = L"\"" + text + L"\": the corners are not points";
            return false;
        }
        a = InputAnswer::window(p[0], p[1], q[0], q[1]);
        a.kind = k;
        return true;
    };
    if (w == L"WINDOW" || (w == L"W" && words.size() == 3))
        return two_points(InputAnswer::Kind::Window);
    if (w == L"CROSSING" || (w == L"C" && words.size() == 3))
        return two_points(InputAnswer::Kind::Crossing);
    if (words.size() == 1 && (w == L"LAST" || w == L"L")) {
        a = InputAnswer::last();
        return true;
    }
    if (words.size() == 1 && w == L"ALL") {
        a = InputAnswer::all();
        return true;
    }
    if (words.size() == 1 && (w == L"PREVIOUS" || w == L"P")) {
        a = InputAnswer::previous();
        return true;
    }
    return false;
}

bool pick_word(const std::wstring& text, double p[3])
{
    auto words = split_blanks(text);
    // Accepts exactly "pick" followed by one point, as in "pick 3,4".
    if (words.size() == 2 && equal_nocase(words[0], L"pick"))
        return parse_point_text(words[1], nullptr, p);
    return false;
}

} // namespace

bool parse_number_text(const std::wstring& text, double& out)
{
    auto t = trim(text);
    if (t.empty())
        return false;
    // Trimmed text only; infinite and NaN results are rejected along with unparsable text.
    auto v = winport::parse_number(t);
    if (!v || !std::isfinite(*v))
        return false;
    out = *v;
    return true;
}

bool parse_point_text(const std::wstring& text, const double* base, double out[3])
{
    std::wstring t(trim(text));
    if (t.empty())
        return false;
    // "@" alone returns the base (or last point); "d<a" is polar with a in degrees, relative to
    // the origin only after "@", else from (0,0) with Z 0: "@5<90" from (1,1,2) gives (1,6,2).
    // Otherwise two or three comma-separated numbers: "3,4" gives (3,4,0), and "@1,1" from (2,2,5)
    // gives (3,3,5).
    bool relative = false;
    if (t[0] == L'@') {
        relative = true;
        t.erase(0, 1);
        if (trim(t).empty()) {
            const double* b = base ? base : last_point();
            out[0] = b[0], out[1] = b[1], out[2] = b[2];
            return true;
        }
    }
    const double* origin = base ? base : last_point();
    auto lt = t.find(L'<');
    if (lt != std::wstring::npos) {
        double d, ang;
        if (!parse_number_text(t.substr(0, lt), d) || !parse_number_text(t.substr(lt + 1), ang))
            return false;
        double a = ang * M_PI / 180.0;
        double o[3] = {0, 0, 0};
        if (relative)
            o[0] = origin[0], o[1] = origin[1], o[2] = origin[2];
        out[0] = o[0] + d * std::cos(a);
        out[1] = o[1] + d * std::sin(a);
        out[2] = o[2];
        return true;
    }
    double v[3] = {0, 0, 0};
    int n = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = t.find(L',', start);
        std::wstring part = t.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        // A fourth number or any unparsable part fails the whole point.
        if (n >= 3 || !parse_number_text(part, v[n]))
            return false;
        ++n;
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    if (n < 2)
        return false;
    if (relative) {
        v[0] += origin[0], v[1] += origin[1];
        v[2] += n == 3 ? origin[2] : origin[2];
    } else if (n == 2) {
        v[2] = 0;
    }
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return true;
}

namespace {

bool find_entity(const ads_name name, AcDbObjectId& id)
{
    // Unknown names and erased entities both count as not found.
    return id_of(name, id) && !id.isErased();
}

bool do_pick(const double p[3], AcDbObjectId& id)
{
    auto* db = cur_db();
    // With no drawing open nothing can be picked.
    return db && pick_at(*db, p, pick_box(), id);
}

// Adds one selection answer to the set; Enter is handled by the caller.
Verdict add_selection(const InputAnswer& a, SelectionSet& set, bool& added_any)
{
    using K = InputAnswer::Kind;
    auto* db = cur_db();
    auto* doc = cur_doc();
    if (!db)
        return invalid(L"no drawing is open");
    auto add_all = [&](const std::vector<AcDbObjectId>& ids) {
        for (auto id : ids)
            if (set.add(id))
                added_any = true;
        print_found(ids.size());
    };
    switch (a.kind) {
    case K::Point:
    case K::Pick: {
        AcDbObjectId id;
        if (do_pick(a.p1, id))
            add_all({id});
        else
            print_found(0);
        return {};
    }
    case K::Entity: {
        AcDbObjectId id;
        if (!find_entity(a.ent, id))
            return invalid(L"the given entity is not in the drawing");
        add_all({id});
        return {};
    }
    case K::Selection: {
        auto* s = find_set(a.ent);
        if (!s)
            return invalid(L"the given selection set does not exist");
        add_all(s->ids);
        return {};
    }
    case K::Window:
    case K::Crossing: add_all(select_window(*db, a.p1, a.p2, a.kind == K::Crossing)); return {};
    case K::Last: {
        AcDbObjectId id = db->lastEntity();
        // An empty drawing has a null last entity, which selects nothing.
        add_all(id.isNull() ? std::vector<AcDbObjectId>{} : std::vector<AcDbObjectId>{id});
        return {};
    }
    case K::All: add_all(db->modelSpaceEntities()); return {};
    case K::Previous: {
        std::vector<AcDbObjectId> ids;
        // Entities erased since the previous selection are skipped.
        for (auto id : doc->previous)
            if (!id.isErased())
                ids.push_back(id);
        add_all(ids);
        return {};
    }
    default: return invalid(L"\"" + answer_text(a) + L"\" does not select objects");
    }
}

} // namespace

// ---- message boxes --------------------------------------------------------------

int ask_message_box(bool owned, const std::wstring& text, const std::wstring& caption, unsigned type,
                    bool alert)
{
    // The box is printed, answered through ask like any prompt, and recorded with the chosen
    // button in message_boxes.
    MessageBoxRecord rec;
    rec.text = text;
    rec.caption = caption;
    rec.type = type;
    rec.owned_by_main_window = owned;
    rec.alert = alert;
    print(L"\n[" + caption + L"] " + text + L"\n");
    Request req;
    req.want = Want::Button;
    req.box_type = type;
    req.box_text = text;
    req.box_caption = caption;
    Reply r = ask(req);
    rec.answer = r.button;
    state().boxes.push_back(rec);
    return r.button;
}

namespace {

struct Buttons {
    std::vector<std::pair<std::wstring, int>> list;
};

Buttons buttons_of(unsigned type)
{
    // Only the low four bits of the type choose the buttons; unknown values give OK alone. The
    // first button in each list is the Enter default.
    switch (type & 0xF) {
    case KAN_MB_OKCANCEL: return {{{L"OK", KAN_IDOK}, {L"CANCEL", KAN_IDCANCEL}}};
    case KAN_MB_YESNOCANCEL: return {{{L"YES", KAN_IDYES}, {L"NO", KAN_IDNO}, {L"CANCEL", KAN_IDCANCEL}}};
    case KAN_MB_YESNO: return {{{L"YES", KAN_IDYES}, {L"NO", KAN_IDNO}}};
    default: return {{{L"OK", KAN_IDOK}}};
    }
}

// Escape picks Cancel when the box has one, else No, else OK.
int escape_button(const Buttons& b)
{
    for (auto& x : b.list)
        if (x.second == KAN_IDCANCEL)
            return KAN_IDCANCEL;
    for (auto& x : b.list)
        if (x.second == KAN_IDNO)
            return KAN_IDNO;
    return KAN_IDOK;
}

// Enter or a blank line picks the first button; a full name, or one letter that starts a button
// other than CANCEL, picks it: "y" is YES, "c" is not CANCEL, "cancel" is.
Verdict interpret_button(const Request& req, const InputAnswer& a, Reply& r)
{
    using K = InputAnswer::Kind;
    Buttons b = buttons_of(req.box_type);
    if (a.kind == K::Enter) {
        r.button = b.list.front().second;
        return {};
    }
    if (a.kind == K::Escape) {
        r.button = escape_button(b);
        return {};
    }
    if (a.kind == K::Line || a.kind == K::Text) {
        std::wstring t = fold(trim(a.text));
        if (t.empty()) {
            r.button = b.list.front().second;
            return {};
        }
        if (is_escape_text(a.text)) {
            r.button = escape_button(b);
            return {};
        }
        for (auto& x : b.list)
            if (t == x.first || (t.size() == 1 && x.first[0] == t[0] && x.first != L"CANCEL")) {
                r.button = x.second;
                return {};
            }
        // A box with only OK closes with OK however it is closed (Escape,
        // its close box): a window that reports "cancel" for those means OK.
        if (t == L"CANCEL" && b.list.size() == 1) {
            r.button = b.list.front().second;
            return {};
        }
    }
    std::wstring names;
    for (auto& x : b.list)
        names += (names.empty() ? L"" : L", ") + fold(x.first);
    return invalid(L"\"" + answer_text(a) + L"\" is not a button of the message box (" + names + L")");
}

void remember_point(const double p[3])
{
    double* lp = last_point();
    lp[0] = p[0], lp[1] = p[1], lp[2] = p[2];
}

Verdict interpret(const Request& req, const std::vector<Keyword>& kws, InputAnswer a, Reply& r,
                  bool& again)
{
    using K = InputAnswer::Kind;
    // again tells ask to keep asking on the same request, which only multiple selection sets.
    again = false;
    if (req.want == Want::Button)
        return interpret_button(req, a, r);
    // A blank line becomes Enter except for a text request that allows blanks and got only blanks:
    // then "   " is itself the answer.
    if (a.kind == K::Line) {
        std::wstring t(trim(a.text));
        if (is_escape_text(t)) {
            a.kind = K::Escape;
        } else if (t.empty() && !(req.want == Want::String && req.allow_blanks && !a.text.empty())) {
            a.kind = K::Enter;
        }
    }
    if (a.kind == K::Escape) {
        r.rc = RTCAN;
        return {};
    }
    if (a.kind == K::Enter) {
        // With RSG_NONULL, Enter is invalid; otherwise it returns RTNONE.
        if (req.bits & RSG_NONULL)
            return invalid(L"an answer is required here (Enter is not accepted)");
        r.rc = RTNONE;
        return {};
    }
    // A matching keyword returns RTKWORD with its global name; with RSG_OTHER any text is returned
    // as a keyword; otherwise the answer is invalid with the given reason.
    auto keyword_or = [&](const std::wstring& text, std::wstring what) -> Verdict {
        std::wstring global;
        if (match_keyword(kws, std::wstring(trim(text)), global)) {
            r.rc = RTKWORD;
            r.text = global;
            return {};
        }
        if (req.bits & RSG_OTHER) {
            r.rc = RTKWORD;
            r.text = std::wstring(trim(text));
            return {};
        }
        return invalid(L"\"" + text + L"\": " + what);
    };
    auto check_number = [&](double v) -> Verdict {
        if ((req.bits & RSG_NOZERO) && v == 0)
            return invalid(L"the value must not be zero");
        if ((req.bits & RSG_NONEG) && v < 0)
            return invalid(L"the value must not be negative");
        return {};
    };
    switch (req.want) {
    case Want::Point:
    case Want::Corner: {
        if (a.kind == K::Point || a.kind == K::Pick) {
            for (int i = 0; i < 3; ++i)
                r.pt[i] = a.p1[i];
        } else if (a.kind == K::Line || a.kind == K::Text) {
            double p[3];
            // A keyword answer (kind Text) is never parsed as a point, only matched as a keyword.
            if (a.kind == K::Text || !parse_point_text(a.text, req.base, p))
                return keyword_or(a.text, L"a point was expected (x,y or x,y,z)");
            for (int i = 0; i < 3; ++i)
                r.pt[i] = p[i];
        } else {
            return invalid(L"\"" + answer_text(a) + L"\": a point was expected");
        }
        // Kept as the last point that "@" measures from.
        remember_point(r.pt);
        r.rc = RTNORM;
        return {};
    }
    case Want::Dist:
    case Want::Angle:
    case Want::Real:
    case Want::Int: {
        double v = 0;
        bool got = false;
        if (a.kind == K::Number) {
            v = a.number;
            got = true;
        } else if (a.kind == K::Line && parse_number_text(a.text, v)) {
            got = true;
            if (req.want == Want::Angle)
                v = v * M_PI / 180.0;
        } else if (a.kind == K::Line || a.kind == K::Point || a.kind == K::Pick) {
            double p[3];
            bool is_point = a.kind != K::Line ? (p[0] = a.p1[0], p[1] = a.p1[1], p[2] = a.p1[2], true)
                                              : parse_point_text(a.text, req.base, p);
            // A point answering a distance or angle is measured from the base: from (0,0,0), "3,4"
            // gives 5. Without a base it is the first point, and a second one is asked for with it
            // as base; Enter or Escape there gives RTCAN.
            if (is_point && (req.want == Want::Dist || req.want == Want::Angle)) {
                if (!req.base) {
                    // a first point without base: the second follows
                    Request second;
                    second.want = Want::Point;
                    second.base = p;
                    second.prompt = L"\nSecond point: ";
                    Reply q = ask(second);
                    if (q.rc != RTNORM) {
                        r.rc = q.rc == RTNONE ? RTCAN : q.rc;
                        return {};
                    }
                    v = req.want == Want::Dist ? std::hypot(q.pt[0] - p[0], q.pt[1] - p[1]) : std::atan2(q.pt[1] - p[1], q.pt[0] - p[0]);
                    // The planar distance is replaced by the 3D one unless RSG_2D is set.
                    if (req.want == Want::Dist && !(req.bits & RSG_2D))
                        v = std::sqrt(v * v + (q.pt[2] - p[2]) * (q.pt[2] - p[2]));
                } else {
                    double dx = p[0] - req.base[0], dy = p[1] - req.base[1], dz = p[2] - req.base[2];
                    v = req.want == Want::Dist ? ((req.bits & RSG_2D) ? std::hypot(dx, dy) : std::sqrt(dx * dx + dy * dy + dz * dz)) : std::atan2(dy, dx);
                }
                got = true;
            } else if (a.kind == K::Line) {
                return keyword_or(a.text, req.want == Want::Int ? L"a whole number was expected" : L"a number was expected");
            }
        } else if (a.kind == K::Text) {
            return keyword_or(a.text, L"a number was expected");
        }
        if (!got)
            return invalid(L"\"" + answer_text(a) + L"\": a number was expected");
        if (req.want == Want::Int && (v != std::floor(v) || std::fabs(v) > 32767))
            return invalid(L"\"" + answer_text(a) + L"\": a whole number between -32768 and 32767 was expected");
        Verdict c = check_number(v);
        if (c.what != Verdict::Done)
            return c;
        // Only negative angles are lifted by a full turn, so -pi/2 becomes 3pi/2; values above 2pi
        // are kept.
        if (req.want == Want::Angle && v < 0)
            v += 2 * M_PI;
        r.value = v;
        r.rc = RTNORM;
        return {};
    }
    case Want::String: {
        if (a.kind != K::Line && a.kind != K::Text)
            return invalid(L"\"" + answer_text(a) + L"\": a text was expected");
        r.text = req.allow_blanks ? a.text : std::wstring(trim(a.text));
        if (!req.allow_blanks) {
            // a blank ends the text, as Enter would; the rest answers the next prompt
            auto sp = r.text.find_first_of(L" \t");
            if (sp != std::wstring::npos) {
                r.leftover = std::wstring(trim(r.text.substr(sp)));
                r.text.resize(sp);
            }
        }
        r.rc = RTNORM;
        return {};
    }
    case Want::Kword: {
        if (a.kind != K::Line && a.kind != K::Text)
            return invalid(L"\"" + answer_text(a) + L"\": a keyword was expected");
        std::wstring global;
        if (match_keyword(kws, std::wstring(trim(a.text)), global)) {
            r.text = global;
            r.rc = RTNORM;
            return {};
        }
        if (req.bits & RSG_OTHER) {
            r.text = std::wstring(trim(a.text));
            r.rc = RTNORM;
            return {};
        }
        return invalid(L"\"" + a.text + L"\" is not one of the offered keywords");
    }
    case Want::EntSel: {
        AcDbObjectId id;
        double p[3] = {0, 0, 0};
        // An entity name is taken directly with no pick; a point, "pick x,y" or plain coordinates
        // are picked in the current drawing.
        if (a.kind == K::Entity) {
            if (!find_entity(a.ent, id))
                return invalid(L"the given entity is not in the drawing");
            r.ent = id;
            r.rc = RTNORM;
            return {};
        }
        bool have_point = false;
        if (a.kind == K::Point || a.kind == K::Pick) {
            p[0] = a.p1[0], p[1] = a.p1[1], p[2] = a.p1[2];
            have_point = true;
        } else if (a.kind == K::Line) {
            have_point = pick_word(a.text, p) || parse_point_text(a.text, nullptr, p);
            if (!have_point)
                return keyword_or(a.text, L"an object pick was expected (pick x,y)");
        } else if (a.kind == K::Text) {
            return keyword_or(a.text, L"an object pick was expected");
        } else {
            return invalid(L"\"" + answer_text(a) + L"\": an object pick was expected (pick x,y)");
        }
        for (int i = 0; i < 3; ++i)
            r.pt[i] = p[i];
        // Nothing under the point gives RTERROR with the point still filled in.
        if (!do_pick(p, id)) {
            print(L"\n*Nothing found*");
            r.rc = RTERROR;
            return {};
        }
        r.ent = id;
        r.rc = RTNORM;
        return {};
    }
    case Want::Select: {
        // The set starts from the ids of earlier rounds, so repeated rounds accumulate into one
        // set.
        SelectionSet set;
        for (auto id : r.ids)
            set.add(id);
        bool added = false;
        InputAnswer sel = a;
        if (a.kind == K::Line) {
            std::wstring why;
            double p[3];
            if (selection_word(a.text, sel, why)) {
            } else if (!why.empty()) {
                return invalid(why);
            } else if (pick_word(a.text, p) || parse_point_text(a.text, nullptr, p)) {
                sel = InputAnswer::pick(p[0], p[1], p[2]);
            } else {
                std::wstring w = fold(trim(a.text));
                if (!w.empty() && w[0] == L'_')
                    w.erase(0, 1);
                if (w == L"W" || w == L"WINDOW" || w == L"C" || w == L"CROSSING") {
                    Request c1;
                    c1.want = Want::Point;
                    c1.prompt = L"\nFirst corner: ";
                    Reply q1 = ask(c1);
                    if (q1.rc != RTNORM) {
                        r.rc = RTCAN;
                        return {};
                    }
                    Request c2;
                    c2.want = Want::Corner;
                    c2.base = q1.pt;
                    c2.prompt = L"\nOther corner: ";
                    Reply q2 = ask(c2);
                    if (q2.rc != RTNORM) {
                        r.rc = RTCAN;
                        return {};
                    }
                    sel = InputAnswer::window(q1.pt[0], q1.pt[1], q2.pt[0], q2.pt[1]);
                    // The folded word starts with C only for C and CROSSING.
                    if (w[0] == L'C')
                        sel.kind = K::Crossing;
                } else {
                    return invalid(L"\"" + a.text + L"\" does not select objects (pick x,y, window, crossing, last, all, previous)");
                }
            }
        }
        Verdict v = add_selection(sel, set, added);
        if (v.what != Verdict::Done)
            return v;
        r.ids = set.ids;
        // A single selection ends after one answer; otherwise ask asks again until Enter, which it
        // turns into RTNORM with the gathered ids.
        if (!req.single)
            again = true;
        r.rc = RTNORM;
        return {};
    }
    case Want::Button: break;
    }
    return invalid(L"unexpected answer");
}

std::vector<PromptState>& prompts()
{
    static std::vector<PromptState> p;
    return p;
}

PromptState prompt_state_of(const Request& req)
{
    using K = PromptState::Kind;
    PromptState p;
    switch (req.want) {
    case Want::Point: p.kind = K::Point; break;
    case Want::Corner: p.kind = K::Corner; break;
    case Want::Dist: p.kind = K::Distance; break;
    case Want::Angle: p.kind = K::Angle; break;
    case Want::Real:
    case Want::Int: p.kind = K::Number; break;
    case Want::String: p.kind = K::Text; break;
    case Want::Kword: p.kind = K::Keyword; break;
    case Want::EntSel: p.kind = K::Entity; break;
    case Want::Select: p.kind = K::Selection; break;
    case Want::Button: p.kind = K::MessageBox; break;
    }
    if (req.base) {
        p.has_base = true;
        for (int i = 0; i < 3; ++i)
            p.base[i] = req.base[i];
    }
    p.prompt = req.prompt;
    p.keywords = req.keywords;
    p.box_type = req.box_type;
    p.box_text = req.box_text;
    p.box_caption = req.box_caption;
    return p;
}

// The request being answered, for a window that shows it.
struct PromptScope {
    // Nested requests (a second point, window corners) push on top, so the innermost request is
    // the one current_prompt shows.
    explicit PromptScope(const Request& req) { prompts().push_back(prompt_state_of(req)); }
    ~PromptScope() { prompts().pop_back(); }
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;
};

} // namespace

const PromptState& current_prompt()
{
    // With no request being answered, a default state stands for the command prompt.
    static const PromptState command;
    return prompts().empty() ? command : prompts().back();
}

// A pending acedInitGet is consumed by the next request of any kind but applied only to ones that
// are neither buttons nor selections. The prompt is printed once, user answers are echoed after
// it, and an invalid user answer in lenient mode prints the reason and asks again, up to 10000
// times before RTERROR.
Reply ask(Request req)
{
    auto& s = state();
    PendingInit init = s.init;
    s.init = PendingInit{};
    if (init.set && req.want != Want::Button && req.want != Want::Select) {
        req.bits |= init.bits;
        req.keywords = init.keywords;
    }
    std::vector<Keyword> kws = parse_keywords(req.keywords);
    PromptScope shown(req);
    Reply r;
    bool printed = false;
    for (int attempts = 0; attempts < 10000; ++attempts) {
        if (!printed && !req.prompt.empty() && req.want != Want::Button) {
            if (!module_answers_next() || echo_module_prompts())
                print(req.prompt);
            printed = true;
        }
        Got g = fetch();
        if (g.none) {
            r.rc = RTCAN;
            return r;
        }
        if (g.from_user && req.want != Want::Button)
            print(answer_text(g.a));
        bool again = false;
        bool wasQuiet = g_quiet_answer;
        // Module answers run quietly when CMDECHO is 0; the previous setting is restored after so
        // nested requests keep their own.
        g_quiet_answer = !g.from_user && !echo_module_prompts();
        Verdict v = interpret(req, kws, g.a, r, again);
        g_quiet_answer = wasQuiet;
        if (v.what == Verdict::Invalid) {
            // In strict mode or for a module's answer an invalid answer ends the request: the
            // user's fails the script and returns RTCAN, a module's prints its reason and returns
            // RTERROR.
            if (s.input.strict() || !g.from_user) {
                if (g.from_user)
                    s.input.fail(g.a.line_no, v.why);
                else
                    print(L"\n" + v.why + L"\n");
                set_error(v.why);
                r.rc = g.from_user ? RTCAN : RTERROR;
                return r;
            }
            print(L"\n" + v.why + L"\n");
            printed = false;
            continue;
        }
        if (r.rc == RTKWORD)
            s.last_input = r.text;
        // Leftover text goes back to where the answer came from: the input source for the user,
        // the front of the back frame's arguments for a module.
        if (!r.leftover.empty()) {
            InputAnswer rest = InputAnswer::line(r.leftover, g.a.line_no);
            if (g.from_user)
                s.input.unget(rest);
            else if (ArgFrame* f = current_frame())
                f->args.push_front(rest);
            r.leftover.clear();
        }
        if (req.want == Want::Select && r.rc == RTNONE) {
            r.rc = RTNORM;
            return r;
        }
        // The prompt is printed again before each further round.
        if (again) {
            if (!req.prompt.empty())
                printed = false;
            continue;
        }
        return r;
    }
    r.rc = RTERROR;
    return r;
}

} // namespace kanhost

// ---- the editor's input functions ---------------------------------------------------

using namespace kanhost;

namespace {

// Any exception becomes RTERROR with the error text "internal failure".
template <class F>
int guarded(F f)
{
    try {
        return f();
    } catch (...) {
        set_error(L"internal failure");
        return RTERROR;
    }
}

} // namespace

// Returns the previous setting, 1 or 0, so a caller can restore it.
int kanhost_selection_echo(int on)
{
    const int before = g_selection_echo ? 1 : 0;
    g_selection_echo = on != 0;
    return before;
}

// Stored until the next request, which consumes it.
int acedInitGet(int bits, const ACHAR* keywords)
{
    auto& s = state();
    s.init.bits = bits;
    s.init.keywords = keywords ? keywords : L"";
    s.init.set = true;
    return RTNORM;
}

static int get_point_like(Want want, const ads_point base, const ACHAR* prompt, ads_point result)
{
    return guarded([&]() -> int {
        Request req;
        req.want = want;
        req.base = base;
        req.prompt = prompt ? prompt : L"";
        Reply r = ask(req);
        if (r.rc == RTNORM && result)
            for (int i = 0; i < 3; ++i)
                result[i] = r.pt[i];
        return r.rc;
    });
}

int acedGetPoint(const ads_point base, const ACHAR* prompt, ads_point result)
{
    return get_point_like(Want::Point, base, prompt, result);
}

int acedGetCorner(const ads_point base, const ACHAR* prompt, ads_point result)
{
    // A corner is measured from a base, so a null base fails at once.
    if (!base) {
        set_error(L"acedGetCorner needs a base point");
        return RTERROR;
    }
    return get_point_like(Want::Corner, base, prompt, result);
}

static int get_number(Want want, const ads_point base, const ACHAR* prompt, double* result)
{
    return guarded([&]() -> int {
        Request req;
        req.want = want;
        req.base = base;
        req.prompt = prompt ? prompt : L"";
        Reply r = ask(req);
        if (r.rc == RTNORM && result)
            *result = r.value;
        return r.rc;
    });
}

int acedGetDist(const ads_point base, const ACHAR* prompt, ads_real* result)
{
    return get_number(Want::Dist, base, prompt, result);
}
int acedGetAngle(const ads_point base, const ACHAR* prompt, ads_real* result)
{
    return get_number(Want::Angle, base, prompt, result);
}
int acedGetReal(const ACHAR* prompt, ads_real* result) { return get_number(Want::Real, nullptr, prompt, result); }
int acedGetInt(const ACHAR* prompt, int* result)
{
    double v = 0;
    int rc = get_number(Want::Int, nullptr, prompt, &v);
    if (rc == RTNORM && result)
        *result = int(v);
    return rc;
}

int acedGetString(int allowBlanks, const ACHAR* prompt, ACHAR* result, std::size_t size)
{
    return guarded([&]() -> int {
        Request req;
        req.want = Want::String;
        req.allow_blanks = allowBlanks != 0;
        req.prompt = prompt ? prompt : L"";
        Reply r = ask(req);
        // Enter answers an empty text with RTNORM; a result that copy_out cannot store gives
        // RTINPUTTRUNCATED.
        if (r.rc == RTNONE) {
            r.rc = RTNORM;  // an empty text
            r.text.clear();
        }
        if (r.rc == RTNORM && !copy_out(r.text, result, size))
            return RTINPUTTRUNCATED;
        return r.rc;
    });
}

int acedGetKword(const ACHAR* prompt, ACHAR* result, std::size_t size)
{
    return guarded([&]() -> int {
        Request req;
        req.want = Want::Kword;
        req.prompt = prompt ? prompt : L"";
        Reply r = ask(req);
        if (r.rc == RTNORM) {
            // Kept so that acedGetInput returns the same keyword.
            state().last_input = r.text;
            if (!copy_out(r.text, result, size))
                return RTINPUTTRUNCATED;
        }
        return r.rc;
    });
}

int acedGetInput(ACHAR* result, std::size_t size)
{
    // A null buffer gives RTERROR, a failed copy into a real one RTINPUTTRUNCATED.
    if (!copy_out(state().last_input, result, size))
        return result ? RTINPUTTRUNCATED : RTERROR;
    return RTNORM;
}

int acedEntSel(const ACHAR* prompt, ads_name entres, ads_point ptres)
{
    return guarded([&]() -> int {
        Request req;
        req.want = Want::EntSel;
        req.prompt = prompt ? prompt : L"\nSelect object: ";
        Reply r = ask(req);
        if (r.rc == RTNORM) {
            if (entres)
                name_of(r.ent, entres);
            if (ptres)
                for (int i = 0; i < 3; ++i)
                    ptres[i] = r.pt[i];
        }
        return r.rc;
    });
}

// With pickflag the point in ptres is used without asking; otherwise it is asked for. nested_pick
// finds the entity with its transform and the containers it was reached through; an entity given
// by name that nested_pick misses is returned itself with the identity matrix.
int acedNEntSelP(const ACHAR* prompt, ads_name entres, ads_point ptres, int pickflag, ads_matrix xformres,
                 resbuf** refstkres)
{
    return guarded([&]() -> int {
        if (refstkres)
            *refstkres = nullptr;
        double p[3] = {0, 0, 0};
        auto* db = cur_db();
        if (!db)
            return RTERROR;
        AcDbObjectId given;
        if (pickflag) {
            if (!ptres)
                return RTERROR;
            p[0] = ptres[0], p[1] = ptres[1], p[2] = ptres[2];
        } else {
            Request req;
            req.want = Want::EntSel;
            req.prompt = prompt ? prompt : L"\nSelect object: ";
            Reply r = ask(req);
            if (r.rc != RTNORM)
                return r.rc;
            p[0] = r.pt[0], p[1] = r.pt[1], p[2] = r.pt[2];
            given = r.ent;
        }
        AcDbObjectId ent;
        double m[4][4];
        std::vector<AcDbObjectId> containers;
        bool found = nested_pick(*db, p, pick_box(), ent, m, containers);
        if (!found && !given.isNull()) {
            // an entity given directly: itself, untransformed
            ent = given;
            containers.clear();
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    m[i][j] = i == j ? 1 : 0;
            found = true;
        }
        if (!found) {
            print(L"\n*Nothing found*");
            return RTERROR;
        }
        if (entres)
            name_of(ent, entres);
        if (ptres)
            for (int i = 0; i < 3; ++i)
                ptres[i] = p[i];
        if (xformres)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    xformres[i][j] = m[i][j];
        // The containers become a chain of entity-name buffers in the order nested_pick gave; the
        // chain stops early when a buffer cannot be allocated.
        if (refstkres && !containers.empty()) {
            resbuf* head = nullptr;
            resbuf** tail = &head;
            for (auto id : containers) {
                resbuf* rb = acutNewRb(RTENAME);
                if (!rb)
                    break;
                name_of(id, rb->resval.rlname);
                *tail = rb;
                tail = &rb->rbnext;
            }
            *refstkres = head;
        }
        return RTNORM;
    });
}
