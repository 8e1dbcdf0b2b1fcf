/*
 * Implements the behaviour of the form controls and components: the class names each answers to,
 * the translatable texts each hands to a visitor, and how each reacts to keys, clicks and program
 * calls. Text ordering and lookup go through compare_text, a byte-by-byte Polish collation of code
 * page 1250 text, which StringList, ComboBox and TreeView use for sorting and matching. Radio
 * groups, combo boxes and list boxes keep their items in a StringList and hook its changed
 * callback to keep their own item index in range. Plain setters model program code and fire few or
 * no events. The user_* methods model a user action: several validate the request, throw
 * DriverError when the action is impossible, and fire click or change events.
 */
#include "kanforms/controls.h"

#include "internal.h"
#include "kanforms/driver.h"
#include "kanforms/grids.h"
#include "winport/cp1250.h"

#include <algorithm>

namespace kanforms {

// ---- helpers --------------------------------------------------------------

namespace internal {

// True when cls is one of names or one of the two base class names; every inherits override passes
// its own ancestry here, so each class also answers to the common bases.
bool in_list(std::string_view cls, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (cls == n)
            return true;
    return cls == "TControl" || cls == "TComponent";
}

// Reports whether the control takes Return itself: memos only with want_returns, advanced string
// grids when enter_moves_next is set, other string grids when editing is on, and buttons always.
// An advanced grid with enter_moves_next off goes on to the StringGrid test.
bool wants_return(const Control& c) {
    if (auto* m = dynamic_cast<const Memo*>(&c))
        return m->want_returns;
    if (auto* a = dynamic_cast<const AdvStringGrid*>(&c); a && a->enter_moves_next)
        return true;
    if (auto* g = dynamic_cast<const StringGrid*>(&c))
        return g->options.editing;
    return dynamic_cast<const Button*>(&c) != nullptr;
}

// Only a combo box whose list is dropped down keeps Escape; every other control returns false.
bool wants_escape(const Control& c) {
    auto* cb = dynamic_cast<const ComboBox*>(&c);
    return cb && cb->dropped_down;
}

// Tab is kept only by string grids whose tabs option is on.
bool wants_tab(const Control& c) {
    auto* g = dynamic_cast<const StringGrid*>(&c);
    return g && g->options.tabs;
}

} // namespace internal

namespace {

// Polish alphabetical order: each accented letter right after its base
// letter, case ignored.
int collation_weight(unsigned char c) {
    // Upper-casing first makes the weight ignore case, so 'a' and 'A' weigh the same.
    c = winport::cp1250_toupper(c);
    // Base letters are spaced four apart to leave room for accented letters: 'A' weighs 1000, 'B'
    // 1004, 'C' 1008.
    if (c >= 'A' && c <= 'Z')
        return 1000 + (c - 'A') * 4;
    switch (c) {
    // An accented letter weighs its base letter plus one, or plus two for a second accented form
    // of the same base, so it sorts after the base and before the next base letter; this case
    // gives 1001, between 'A' at 1000 and 'B' at 1004.
    case 0xA5: return 1000 + ('A' - 'A') * 4 + 1;  // Ą
    case 0xC6: return 1000 + ('C' - 'A') * 4 + 1;  // Ć
    case 0xCA: return 1000 + ('E' - 'A') * 4 + 1;  // Ę
    case 0xA3: return 1000 + ('L' - 'A') * 4 + 1;  // Ł
    case 0xD1: return 1000 + ('N' - 'A') * 4 + 1;  // Ń
    case 0xD3: return 1000 + ('O' - 'A') * 4 + 1;  // Ó
    case 0x8C: return 1000 + ('S' - 'A') * 4 + 1;  // Ś
    case 0x8F: return 1000 + ('Z' - 'A') * 4 + 1;  // Ź
    case 0xAF: return 1000 + ('Z' - 'A') * 4 + 2;  // Ż
    // Bytes below 'A' (digits, space, punctuation) keep their own value and sort before every
    // letter; any other byte weighs 2000 plus its value and sorts after every letter.
    default: return c < 'A' ? c : 2000 + c;
    }
}

// The text goes back through set_text only when the visitor changed it, so a visitor that only
// reads never triggers the setter's side effects.
void visit_own_text(Control& c, const TextVisitor& visit, const char* property) {
    std::string t = c.text();
    visit(property, t);
    if (t != c.text())
        c.set_text(t);
}

// Hint is handed over as the field itself, so the visitor edits it directly.
void visit_hint(Control& c, const TextVisitor& visit) { visit("Hint", c.hint); }

// Each item is copied, visited and stored with set only if changed, because set fires the list's
// changed callback.
void visit_items(StringList& items, const TextVisitor& visit) {
    for (int i = 0; i < items.count(); ++i) {
        std::string t = items[i];
        visit("Items", t);
        if (t != items[i])
            items.set(i, t);
    }
}

// Accepts -1, meaning no item, and every index from 0 to count-1; with an empty list only -1
// passes.
void check_index(int i, int count, const Control& c) {
    if (i < -1 || i >= count)
        throw Error("index " + std::to_string(i) + " out of range for " + c.name() + " (" + std::to_string(count) + " items)");
}

} // namespace

// One char16_t per byte, holding its collation weight; weights stay at or below 2255, so each
// fits, and comparing two keys gives the same order as compare_text.
std::u16string collation_key(const std::string& text) {
    std::u16string key(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        key[i] = static_cast<char16_t>(collation_weight(static_cast<unsigned char>(text[i])));
    return key;
}

int compare_text(std::string_view a, std::string_view b) {
    // Equal bytes weigh equal: most texts compared are the same text.
    if (a == b)
        return 0;
    // Weights are compared up to the shorter length; e.g. "ab" against "AC": 'a' and 'A' both
    // weigh 1000, then 1004 < 1008 gives -1.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int wa = collation_weight(static_cast<unsigned char>(a[i]));
        int wb = collation_weight(static_cast<unsigned char>(b[i]));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    // Equal length here means the texts differ only in case, which counts as equal; otherwise the
    // shorter text, a prefix of the longer by weight, sorts first.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// ---- StringList -----------------------------------------------------------

void StringList::check(int i) const {
    // Valid indexes run from 0 to count-1; any other index throws Error.
    if (i < 0 || i >= count())
        throw Error("list index " + std::to_string(i) + " out of range (" + std::to_string(count()) + " items)");
}

const std::string& StringList::operator[](int i) const {
    check(i);
    return items_[i].text;
}

// The item stays at index i whatever the sort flag; changed fires after the store.
void StringList::set(int i, const std::string& text) {
    check(i);
    items_[i].text = text;
    if (changed)
        changed();
}

void* StringList::object(int i) const {
    check(i);
    return items_[i].object;
}

// Unlike set, changing the attached object fires no changed callback.
void StringList::set_object(int i, void* object) {
    check(i);
    items_[i].object = object;
}

// Unsorted lists append. Sorted lists insert after the last item that compares equal, so equal
// items keep their order of adding; e.g. adding "b" to ["a","B","c"] puts it at 2, after "B".
int StringList::add(const std::string& text, void* object) {
    int at = count();
    if (sorted_) {
        auto it = std::upper_bound(items_.begin(), items_.end(), text,
                                   [](const std::string& t, const Entry& e) { return compare_text(t, e.text) < 0; });
        at = static_cast<int>(it - items_.begin());
    }
    items_.insert(items_.begin() + at, Entry{text, object});
    if (changed)
        changed();
    return at;
}

// Sorted lists refuse an explicit position; i may equal count to append at the end.
void StringList::insert(int i, const std::string& text, void* object) {
    if (sorted_)
        throw Error("cannot insert into a sorted list");
    if (i < 0 || i > count())
        throw Error("list index " + std::to_string(i) + " out of range for insert");
    items_.insert(items_.begin() + i, Entry{text, object});
    if (changed)
        changed();
}

void StringList::remove(int i) {
    check(i);
    items_.erase(items_.begin() + i);
    if (changed)
        changed();
}

void StringList::clear() {
    items_.clear();
    if (changed)
        changed();
}

// Linear search by collation, so the match ignores case and the first equal item wins, sorted or
// not.
int StringList::index_of(const std::string& text) const {
    for (int i = 0; i < count(); ++i)
        if (compare_text(items_[i].text, text) == 0)
            return i;
    return -1;
}

// Turning sorting on sorts at once with a stable sort, which keeps items that compare equal in
// their order, and fires changed; turning it off keeps the order and fires nothing.
void StringList::set_sorted(bool s) {
    sorted_ = s;
    if (s) {
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Entry& a, const Entry& b) { return compare_text(a.text, b.text) < 0; });
        if (changed)
            changed();
    }
}

void StringList::assign(const std::vector<std::string>& texts) {
    // The callback is held aside while adding so the owner hears one change for the whole load
    // rather than one per item; add keeps a sorted list sorted and leaves every object null.
    auto keep = std::move(changed);
    items_.clear();
    for (const auto& t : texts)
        add(t);
    changed = std::move(keep);
    if (changed)
        changed();
}

void StringList::assign_sorted(std::vector<std::string> texts) {
    // Order is checked by collation before the list is touched, so out-of-order input throws and
    // leaves the list as it was; adjacent equal texts are allowed.
    for (std::size_t i = 1; i < texts.size(); ++i)
        if (compare_text(texts[i - 1], texts[i]) > 0)
            throw Error("texts given as sorted are out of order at " + std::to_string(i));
    items_.clear();
    items_.reserve(texts.size());
    // Texts are moved in without a search per item, and the list is then marked sorted.
    for (auto& t : texts)
        items_.push_back(Entry{std::move(t), nullptr});
    sorted_ = true;
    if (changed)
        changed();
}

// Copies the texts only, leaving out the attached objects.
std::vector<std::string> StringList::texts() const {
    std::vector<std::string> out;
    for (const auto& e : items_)
        out.push_back(e.text);
    return out;
}

// ---- Label ----------------------------------------------------------------

Label::Label(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool Label::inherits(std::string_view cls) const { return internal::in_list(cls, {"TLabel", "TCustomLabel", "TGraphicControl"}); }
void Label::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}

// ---- Edit -----------------------------------------------------------------

Edit::Edit(Form* owner, std::string name) : Control(owner, std::move(name)) { color = clWindow; }
bool Edit::inherits(std::string_view cls) const { return internal::in_list(cls, {"TEdit", "TCustomEdit", "TWinControl"}); }
void Edit::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Text");
    visit_hint(*this, visit);
}

// Start is clamped into the text and length so the selection never runs past the end; e.g. with 5
// characters, start 3 and length 9 give start 3, length 2.
void Edit::set_selection(int start, int length) {
    const int n = static_cast<int>(text_.size());
    sel_start_ = std::clamp(start, 0, n);
    sel_length_ = std::clamp(length, 0, n - sel_start_);
}

// After any change the caret sits at the end with nothing selected, then on_change fires.
void Edit::text_changed() {
    sel_start_ = static_cast<int>(text_.size());
    sel_length_ = 0;
    if (on_change)
        on_change();
}

// The plain edit takes any printable character; before holds the text up to the selection start.
bool Edit::char_fits(const std::string&, char) const { return true; }

void Edit::accept_char(char key) {
    if (read_only)
        return;
    // Works on a copy so a refused key leaves the text and selection as they were.
    std::string t = text_;
    int start = sel_start_, len = sel_length_;
    // Backspace with no selection deletes the character before the caret, or nothing at the start;
    // with a selection it deletes the selection.
    if (key == '\b') {
        if (len == 0) {
            if (start == 0)
                return;
            --start;
            len = 1;
        }
        t.erase(start, len);
    } else if (key == '\r') {
        if (!takes_returns())
            return;
        t.replace(start, len, "\r\n");
        start += 2;
    } else {
        // Other control characters are dropped.
        if (static_cast<unsigned char>(key) < 32)
            return;
        std::string before = t.substr(0, start);
        // The check sees only the text before the selection start, so it judges the slot the new
        // character lands in.
        if (!char_fits(before, key))
            return;
        t.replace(start, len, 1, key);
        // An insert that would pass max_length is dropped whole; zero means no limit. Testing
        // after the replace lets typing over a selection succeed at the limit, e.g. replacing one
        // selected character of a full three-character edit.
        if (max_length > 0 && static_cast<int>(t.size()) > max_length)
            return;
        ++start;
    }
    modified = true;
    set_text(t);
    // The caret is set after set_text, clamped to the stored text's length, and the selection
    // collapsed.
    sel_start_ = std::min<int>(start, static_cast<int>(text_.size()));
    sel_length_ = 0;
}

void Edit::accept_key(int key, ShiftState) {
    const int n = static_cast<int>(text_.size());
    switch (key) {
    case vkDelete:
        if (read_only)
            return;
        // Delete removes the selection, or the one character after the caret; at the end with no
        // selection it does nothing.
        if (sel_length_ > 0 || sel_start_ < n) {
            std::string t = text_;
            int start = sel_start_;
            t.erase(start, sel_length_ > 0 ? sel_length_ : 1);
            modified = true;
            set_text(t);
            // The caret stays where the deletion began.
            sel_start_ = start;
        }
        break;
    // Arrow keys collapse any selection and move by one; set_selection stops them at either end.
    case vkLeft: set_selection(sel_start_ - 1, 0); break;
    case vkRight: set_selection(sel_start_ + 1, 0); break;
    case vkHome: set_selection(0, 0); break;
    case vkEnd: set_selection(n, 0); break;
    default: break;
    }
}

// Unlike typing, driver text is cut to max_length rather than refused, and a read-only edit throws
// instead of ignoring it.
void Edit::user_set_text(const std::string& text) {
    if (read_only)
        throw DriverError(name() + " is read-only");
    std::string t = text;
    if (max_length > 0 && static_cast<int>(t.size()) > max_length)
        t.resize(max_length);
    modified = true;
    set_text(t);
}

// ---- MaskEdit -------------------------------------------------------------

MaskEdit::MaskEdit(Form* owner, std::string name) : Edit(owner, std::move(name)) {}
bool MaskEdit::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TMaskEdit", "TCustomMaskEdit", "TEdit", "TCustomEdit", "TWinControl"});
}

namespace {

// One position of the mask: kind holds the mask character for a typed slot, or 0 for a fixed
// character kept in literal.
struct MaskSlot {
    char kind;  // mask character, or 0 for a literal
    char literal;
};

std::vector<MaskSlot> parse_mask(const std::string& mask) {
    std::vector<MaskSlot> slots;
    // Only the part before the first ';' lays out positions; with no ';' find gives npos and
    // substr keeps the whole mask.
    std::string body = mask.substr(0, mask.find(';'));
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        // A backslash makes the next character a literal slot; a trailing backslash is itself a
        // literal.
        if (c == '\\' && i + 1 < body.size()) {
            slots.push_back({0, body[++i]});
        } else if (c == '!' || c == '>' || c == '<') {
            continue;
        } else if (std::string_view("09#LlAaCc").find(c) != std::string_view::npos) {
            slots.push_back({c, 0});
        } else {
            slots.push_back({0, c});
        }
    }
    return slots;
}

// ASCII letters are letters and other ASCII is not. A high byte counts as a letter if upper-casing
// changes it, or if some other high byte upper-cases to it.
bool is_letter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    if (c < 0x80)
        return false;
    if (winport::cp1250_toupper(c) != c)
        return true;
    for (int b = 0x80; b < 0x100; ++b)
        if (b != c && winport::cp1250_toupper(static_cast<unsigned char>(b)) == c)
            return true;
    return false;
}

} // namespace

bool MaskEdit::char_fits(const std::string& before, char key) const {
    if (edit_mask.empty())
        return true;
    auto slots = parse_mask(edit_mask);
    // The slot is picked by the length of the text before the caret, one slot per character, so
    // literal slots must already be in the text.
    std::size_t pos = before.size();
    // Past the end of the mask nothing more fits.
    if (pos >= slots.size())
        return false;
    const MaskSlot& s = slots[pos];
    unsigned char c = static_cast<unsigned char>(key);
    bool digit = c >= '0' && c <= '9';
    // '0' needs a digit, '9' also takes a space, '#' also a sign; letter slots take letters of
    // either case and 'A'/'a' digits too; any other kind takes anything.
    switch (s.kind) {
    case 0: return key == s.literal;
    case '0': return digit;
    case '9': return digit || c == ' ';
    case '#': return digit || c == '+' || c == '-' || c == ' ';
    case 'L':
    case 'l': return is_letter(c);
    case 'A':
    case 'a': return is_letter(c) || digit;
    default: return true;
    }
}

void MaskEdit::accept_char(char key) {
    // Only when typing a printable key with no selection into a masked edit are literal slots at
    // the caret filled in for the user.
    if (!edit_mask.empty() && !read_only && static_cast<unsigned char>(key) >= 32 && sel_length_ == 0) {
        auto slots = parse_mask(edit_mask);
        std::string t = text_;
        std::size_t pos = static_cast<std::size_t>(sel_start_);
        bool added = false;
        // Stops at a typed slot, the mask end, or a literal equal to the key, so typing the
        // literal itself inserts nothing extra.
        while (pos < slots.size() && slots[pos].kind == 0 && key != slots[pos].literal) {
            t.insert(pos, 1, slots[pos].literal);
            ++pos;
            added = true;
        }
        if (added) {
            // If the key does not fit after the inserted literals, the literals are not kept
            // either.
            if (!char_fits(t.substr(0, pos), key))
                return;  // nothing typed, nothing put in
            // Text and caret are stored directly, not through set_text, so the literals and the
            // key reach set_text together in Edit::accept_char below.
            text_ = t;
            sel_start_ = static_cast<int>(pos);
        }
    }
    Edit::accept_char(key);
}

// ---- Memo -----------------------------------------------------------------

Memo::Memo(Form* owner, std::string name) : Edit(owner, std::move(name)) {}
bool Memo::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TMemo", "TCustomMemo", "TCustomEdit", "TWinControl"});
}
// Each line is visited as a Lines entry; the text is rebuilt with set_lines only if a line
// changed, so an untouched memo keeps its own line breaks.
void Memo::visit_texts(const TextVisitor& visit) {
    auto l = lines();
    bool changed = false;
    for (auto& line : l) {
        std::string t = line;
        visit("Lines", t);
        if (t != line) {
            line = t;
            changed = true;
        }
    }
    if (changed)
        set_lines(l);
    visit_hint(*this, visit);
}

// Splits on LF and drops a CR before it, so both CR LF and bare LF end a line. Empty text gives no
// lines; "a\r\n" gives ["a"], "a\r\n\r\n" gives ["a",""] and "\n" gives [""].
std::vector<std::string> Memo::lines() const {
    std::vector<std::string> out;
    if (text_.empty())
        return out;
    std::size_t start = 0;
    while (start <= text_.size()) {
        std::size_t nl = text_.find('\n', start);
        std::string line = text_.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
        if (start == text_.size())
            break;  // a final line break ends the last line
    }
    return out;
}

// Joins with CR LF and adds no final break, so a trailing break and bare LF endings are not kept.
void Memo::set_lines(const std::vector<std::string>& lines) {
    std::string t;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            t += "\r\n";
        t += lines[i];
    }
    set_text(t);
}

// E.g. text "a\r\n" plus "b" becomes "a\r\nb": the old trailing break is dropped and the new line
// ends with none.
void Memo::add_line(const std::string& line) {
    auto l = lines();
    l.push_back(line);
    set_lines(l);
}

// ---- Button ---------------------------------------------------------------

Button::Button(Form* owner, std::string name, ButtonKind kind) : Control(owner, std::move(name)), kind_(kind) {
    // Speed buttons start out of the tab order.
    if (kind == ButtonKind::speed)
        tab_stop = false;
}

const char* Button::class_name() const {
    switch (kind_) {
    case ButtonKind::push: return "TButton";
    case ButtonKind::bit: return "TBitBtn";
    case ButtonKind::speed: return "TSpeedButton";
    case ButtonKind::glow: return "TAdvGlowButton";
    }
    // Reached only for a kind value outside the enumerators.
    return "TButton";
}

bool Button::inherits(std::string_view cls) const {
    switch (kind_) {
    case ButtonKind::push: return internal::in_list(cls, {"TButton", "TCustomButton", "TButtonControl", "TWinControl"});
    case ButtonKind::bit: return internal::in_list(cls, {"TBitBtn", "TButton", "TCustomButton", "TButtonControl", "TWinControl"});
    case ButtonKind::speed: return internal::in_list(cls, {"TSpeedButton", "TGraphicControl"});
    case ButtonKind::glow: return internal::in_list(cls, {"TAdvGlowButton", "TAdvCustomGlowButton", "TWinControl"});
    }
    return false;
}

void Button::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}

// In a group (group_index above 0) a down button can only be released when allow_all_up is set.
void Button::set_down(bool d) {
    if (d == down_)
        return;
    if (!d && group_index > 0 && !allow_all_up)
        return;
    // Pressing a grouped button releases every other button of the same group among its parent's
    // children, writing down_ directly so they fire no events.
    if (d && group_index > 0 && parent()) {
        for (Control* c : parent()->children())
            if (auto* b = dynamic_cast<Button*>(c); b && b != this && b->group_index == group_index)
                b->down_ = false;
    }
    down_ = d;
}

void Button::click() {
    // Speed buttons toggle only when grouped and set no modal result; other buttons pass
    // modal_result to the owning form before on_click runs.
    if (kind_ == ButtonKind::speed) {
        if (group_index > 0)
            set_down(!down_);
    } else if (Form* f = owner_form()) {
        f->set_modal_result(modal_result);
    }
    if (on_click)
        on_click();
}

void Button::accept_char(char key) {
    // Space and Return both click; wants_return lets Return reach a button.
    if (key == ' ' || key == '\r')
        click();
}

// Buttons ignore navigation keys.
void Button::accept_key(int, ShiftState) {}

// ---- CheckBox, RadioButton, RadioGroup ------------------------------------

CheckBox::CheckBox(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool CheckBox::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TCheckBox", "TCustomCheckBox", "TButtonControl", "TWinControl"});
}
void CheckBox::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}

// on_click fires on every real state change, program code included.
void CheckBox::set_state(CheckState s) {
    if (s == state_)
        return;
    state_ = s;
    if (on_click)
        on_click();
}

// Cycles unchecked, checked, then grayed when allow_grayed is set, and back to unchecked.
void CheckBox::user_click() {
    switch (state_) {
    case CheckState::unchecked: set_state(CheckState::checked); break;
    case CheckState::checked: set_state(allow_grayed ? CheckState::grayed : CheckState::unchecked); break;
    case CheckState::grayed: set_state(CheckState::unchecked); break;
    }
}

void CheckBox::accept_char(char key) {
    if (key == ' ')
        user_click();
}

RadioButton::RadioButton(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool RadioButton::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TRadioButton", "TButtonControl", "TWinControl"});
}
void RadioButton::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}

// Unchecking is silent. Checking clears every other radio button under the same parent by writing
// checked_ directly, then fires on_click for this one only.
void RadioButton::set_checked(bool c) {
    if (c == checked_)
        return;
    checked_ = c;
    if (!c)
        return;
    if (parent())
        for (Control* s : parent()->children())
            if (auto* r = dynamic_cast<RadioButton*>(s); r && r != this)
                r->checked_ = false;
    if (on_click)
        on_click();
}

void RadioButton::user_click() { set_checked(true); }

RadioGroup::RadioGroup(Form* owner, std::string name) : Control(owner, std::move(name)) {
    // A list change that leaves the index past the end resets it to -1.
    items_.changed = [this] {
        if (item_index_ >= items_.count())
            item_index_ = -1;
    };
}
bool RadioGroup::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TRadioGroup", "TCustomRadioGroup", "TCustomGroupBox", "TWinControl"});
}
void RadioGroup::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
    visit_items(items_, visit);
}

// check_index lets -1 clear the selection; on_click fires only when the index changes.
void RadioGroup::set_item_index(int i) {
    check_index(i, items_.count(), *this);
    if (i == item_index_)
        return;
    item_index_ = i;
    if (on_click)
        on_click();
}

void RadioGroup::user_select(int i) { set_item_index(i); }

// ---- ComboBox -------------------------------------------------------------

ComboBox::ComboBox(Form* owner, std::string name) : Control(owner, std::move(name)) {
    color = clWindow;
    // When the index falls off the end it becomes -1, and a drop-down list also clears its text
    // since it can only show an item.
    items_.changed = [this] {
        if (item_index_ >= items_.count()) {
            item_index_ = -1;
            if (style == ComboStyle::drop_down_list)
                text_.clear();
        }
    };
}
bool ComboBox::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TComboBox", "TCustomComboBox", "TCustomCombo", "TWinControl"});
}
void ComboBox::visit_texts(const TextVisitor& visit) {
    visit_hint(*this, visit);
    // Text is passed through set_text only if the visitor changed it, which re-matches it against
    // the items.
    std::string t = text_;
    visit("Text", t);
    if (t != text_)
        set_text(t);
    visit_items(items_, visit);
}

// Program selection copies the item's text, or empty for -1, and fires no events.
void ComboBox::set_item_index(int i) {
    check_index(i, items_.count(), *this);
    item_index_ = i;
    text_ = i >= 0 ? items_[i] : std::string();
}

// Picks the first item equal by collation, so case differences still match; no match leaves -1.
void ComboBox::follow_text() {
    item_index_ = -1;
    for (int i = 0; i < items_.count(); ++i)
        if (compare_text(items_[i], text_) == 0) {
            item_index_ = i;
            break;
        }
}

void ComboBox::set_text(const std::string& text) {
    // A drop-down list can only show an item: unknown text clears both text and index, and a match
    // shows the item's own spelling.
    if (style == ComboStyle::drop_down_list) {
        int i = items_.index_of(text);
        item_index_ = i;
        text_ = i >= 0 ? items_[i] : std::string();
        return;
    }
    text_ = text;
    follow_text();
}

// on_click always fires, then on_select if set, otherwise on_change, so an on_change handler still
// hears selections. -1 is refused, unlike set_item_index.
void ComboBox::user_select(int i) {
    if (i < 0 || i >= items_.count())
        throw DriverError("combo box " + name() + " has no item " + std::to_string(i) + " (" +
                          std::to_string(items_.count()) + " items)");
    item_index_ = i;
    text_ = items_[i];
    if (on_click)
        on_click();
    if (on_select)
        on_select();
    else if (on_change)
        on_change();
}

// Typed text is cut to max_length, matched to an item, then on_change fires; drop-down lists
// refuse typed text.
void ComboBox::user_set_text(const std::string& text) {
    if (style == ComboStyle::drop_down_list)
        throw DriverError("combo box " + name() + " is a drop-down list: pick an item");
    text_ = text;
    if (max_length > 0 && static_cast<int>(text_.size()) > max_length)
        text_.resize(max_length);
    follow_text();
    if (on_change)
        on_change();
}

void ComboBox::accept_char(char key) {
    // A drop-down list jumps to the first item whose first character weighs the same as the key,
    // so case is ignored; no match does nothing.
    if (style == ComboStyle::drop_down_list) {
        for (int i = 0; i < items_.count(); ++i)
            if (!items_[i].empty() && collation_weight(static_cast<unsigned char>(items_[i][0])) ==
                                          collation_weight(static_cast<unsigned char>(key))) {
                user_select(i);
                return;
            }
        return;
    }
    // Editable styles append the key or drop the last character on backspace, at the end of the
    // text whatever the caret.
    std::string t = text_;
    if (key == '\b') {
        if (t.empty())
            return;
        t.pop_back();
    } else if (static_cast<unsigned char>(key) >= 32) {
        t += key;
    } else {
        return;
    }
    user_set_text(t);
}

// Up and Down step one item and stop at either end; with no selection Down picks item 0 and Up
// does nothing.
void ComboBox::accept_key(int key, ShiftState) {
    if (items_.empty())
        return;
    if (key == vkDown && item_index_ + 1 < items_.count())
        user_select(item_index_ + 1);
    else if (key == vkUp && item_index_ > 0)
        user_select(item_index_ - 1);
}

// ---- ListBox --------------------------------------------------------------

ListBox::ListBox(Form* owner, std::string name) : Control(owner, std::move(name)) {
    color = clWindow;
    // The flags are rebuilt to one per item on every list change, so only the item index, when
    // still in range, stays selected.
    items_.changed = [this] {
        selected_.assign(items_.count(), false);
        if (item_index_ >= items_.count())
            item_index_ = -1;
        if (item_index_ >= 0)
            selected_[item_index_] = true;
    };
}
bool ListBox::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TListBox", "TCustomListBox", "TWinControl"});
}
void ListBox::visit_texts(const TextVisitor& visit) {
    visit_hint(*this, visit);
    visit_items(items_, visit);
}

// Single-select boxes clear every other flag first; multi-select boxes add i to the current
// selection. With -1 a single-select box ends with no flags set.
void ListBox::set_item_index(int i) {
    check_index(i, items_.count(), *this);
    item_index_ = i;
    if (!multi_select)
        selected_.assign(items_.count(), false);
    if (i >= 0)
        selected_[i] = true;
}

bool ListBox::selected(int i) const {
    if (i < 0 || i >= items_.count())
        throw Error("list index " + std::to_string(i) + " out of range for " + name());
    return selected_[i];
}

void ListBox::set_selected(int i, bool s) {
    // Called for its range check only, which throws for a bad index.
    selected(i);
    // In single-select, selecting means making the item the index; clearing a flag leaves
    // item_index_ alone.
    if (!multi_select && s) {
        set_item_index(i);
        return;
    }
    selected_[i] = s;
}

// Rows of item_height count from top_index; e.g. item_height 16, top_index 3 and y 40 give item 5.
// Points left of, above or right of the box, or past the last item, give -1.
int ListBox::item_at_pos(Point p) const {
    if (p.x < 0 || p.y < 0 || p.x >= width() || item_height <= 0)
        return -1;
    int i = top_index + p.y / item_height;
    return i < items_.count() ? i : -1;
}

void ListBox::user_select(int i) {
    if (i < 0 || i >= items_.count())
        throw DriverError("list box " + name() + " has no item " + std::to_string(i) + " (" +
                          std::to_string(items_.count()) + " items)");
    // on_click fires even when the item was already selected.
    set_item_index(i);
    if (on_click)
        on_click();
}

void ListBox::accept_key(int key, ShiftState) {
    if (items_.empty())
        return;
    if (key == vkDown && item_index_ + 1 < items_.count())
        user_select(item_index_ + 1);
    else if (key == vkUp && item_index_ > 0)
        user_select(item_index_ - 1);
}

// ---- GroupBox, Panel, Splitter --------------------------------------------

GroupBox::GroupBox(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool GroupBox::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TGroupBox", "TCustomGroupBox", "TWinControl"});
}
void GroupBox::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}

Panel::Panel(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool Panel::inherits(std::string_view cls) const {
    // Only a collapsible panel also answers to the advanced panel class name.
    if (collapsible && cls == "TAdvPanel")
        return true;
    return internal::in_list(cls, {"TPanel", "TCustomPanel", "TWinControl"});
}
void Panel::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}

// Collapsing remembers the full height and shrinks to the caption bar; expanding restores it. The
// parent then realigns so aligned siblings take or give back the space.
void Panel::set_collapsed(bool c) {
    if (!collapsible)
        throw Error("panel " + name() + " is not collapsible");
    if (c == collapsed_)
        return;
    collapsed_ = c;
    if (c) {
        full_height_ = height();
        set_height(caption_bar_height);
    } else {
        set_height(full_height_);
    }
    if (parent())
        parent()->realign_children();
    if (on_collapse_change)
        on_collapse_change();
}

Splitter::Splitter(Form* owner, std::string name) : Control(owner, std::move(name)) {
    set_align(Align::left);
}
bool Splitter::inherits(std::string_view cls) const { return internal::in_list(cls, {"TSplitter", "TGraphicControl"}); }

int Splitter::position() const {
    // Top and bottom splitters move vertically, so their position is their top; the rest use left.
    return align() == Align::top || align() == Align::bottom ? top() : left();
}

void Splitter::user_move(int pos) {
    Control* p = parent();
    if (!p)
        return;
    // The control that the splitter resizes: the one it touches on the side
    // of its alignment.
    Control* target = nullptr;
    // The last visible sibling with the same alignment whose edge touches the splitter wins; e.g.
    // a left splitter at x 120 resizes the left-aligned sibling whose right edge is 120.
    for (Control* c : p->children()) {
        if (c == this || c->align() != align() || !c->visible())
            continue;
        if ((align() == Align::top && c->bounds().bottom == top()) ||
            (align() == Align::bottom && c->top() == bounds().bottom) ||
            (align() == Align::left && c->bounds().right == left()) ||
            (align() == Align::right && c->left() == bounds().right))
            target = c;
    }
    if (!target)
        return;
    // Size runs from the target's far edge to pos; for bottom and right the splitter's own
    // thickness is subtracted. E.g. a right target with right edge 600, pos 400 and splitter width
    // 4 gives 196.
    int size = 0;
    switch (align()) {
    case Align::top: size = pos - target->top(); break;
    case Align::bottom: size = target->bounds().bottom - pos - height(); break;
    case Align::left: size = pos - target->left(); break;
    case Align::right: size = target->bounds().right - pos - width(); break;
    // Other alignments have no side to resize.
    default: return;
    }
    // Only a lower bound is applied to the size.
    if (size < min_size)
        size = min_size;
    bool accept = true;
    // on_can_resize can veto the move through accept.
    if (on_can_resize)
        on_can_resize(size, accept);
    if (!accept)
        return;
    if (align() == Align::top || align() == Align::bottom)
        target->set_height(size);
    else
        target->set_width(size);
    // Realigning moves the splitter and neighbours to follow the new size.
    p->realign_children();
    if (on_moved)
        on_moved();
}

// ---- PageControl, TabSheet ------------------------------------------------

TabSheet::TabSheet(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool TabSheet::inherits(std::string_view cls) const { return internal::in_list(cls, {"TTabSheet", "TWinControl"}); }
void TabSheet::visit_texts(const TextVisitor& visit) {
    visit_own_text(*this, visit, "Caption");
    visit_hint(*this, visit);
}
// A sheet belongs to a page control only as its direct child.
PageControl* TabSheet::page_control() const { return dynamic_cast<PageControl*>(parent()); }
int TabSheet::page_index() const {
    PageControl* pc = page_control();
    if (!pc)
        return -1;
    // Counts only tab sheets among the page control's children.
    for (int i = 0; i < pc->page_count(); ++i)
        if (pc->page(i) == this)
            return i;
    return -1;
}

PageControl::PageControl(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool PageControl::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TPageControl", "TCustomTabControl", "TWinControl"});
}

int PageControl::page_count() const {
    int n = 0;
    for (Control* c : children())
        if (dynamic_cast<TabSheet*>(c))
            ++n;
    return n;
}

TabSheet* PageControl::page(int i) const {
    int n = 0;
    // i counts tab sheets only, skipping other children; out of range throws Error.
    for (Control* c : children())
        if (auto* s = dynamic_cast<TabSheet*>(c))
            if (n++ == i)
                return s;
    throw Error("page control " + name() + " has no page " + std::to_string(i));
}

TabSheet* PageControl::active_page() const {
    if (active_)
        return active_;
    // With no page set, the first tab sheet is active.
    for (Control* c : children())
        if (auto* s = dynamic_cast<TabSheet*>(c))
            return s;
    return nullptr;
}

int PageControl::active_page_index() const {
    TabSheet* a = active_page();
    return a ? a->page_index() : -1;
}

void PageControl::set_active_page_index(int i) { set_active_page(page(i)); }

void PageControl::set_active_page(TabSheet* sheet) {
    if (sheet && sheet->page_control() != this)
        throw Error("tab sheet " + sheet->name() + " is not a page of " + name());
    TabSheet* old = active_page();
    // active_ is stored even when unchanged; on_hide of the old page fires before on_show of the
    // new.
    active_ = sheet;
    if (old == sheet)
        return;
    if (old && old->on_hide)
        old->on_hide();
    if (sheet && sheet->on_show)
        sheet->on_show();
}

// User changes check range and tab visibility, skip the current page, and let on_changing cancel;
// on_change fires only after a switch.
void PageControl::user_select(int i) {
    if (i < 0 || i >= page_count())
        throw DriverError("page control " + name() + " has no page " + std::to_string(i));
    if (!page(i)->tab_visible)
        throw DriverError("page " + std::to_string(i) + " of " + name() + " has no visible tab");
    if (i == active_page_index())
        return;
    bool allow = true;
    if (on_changing)
        on_changing(allow);
    if (!allow)
        return;
    set_active_page_index(i);
    if (on_change)
        on_change();
}

// ---- TreeView -------------------------------------------------------------

void TreeNode::set_text(const std::string& t) {
    text_ = t;
    // In a text-sorted tree, renaming re-sorts this node's siblings only, not their children.
    if (tree_ && tree_->sort_ == TreeSort::text)
        tree_->sort_children(parent_ ? parent_->children_ : tree_->roots_, false);
}

TreeNode* TreeNode::child(int i) const {
    if (i < 0 || i >= count())
        throw Error("tree node " + text_ + " has no child " + std::to_string(i));
    return children_[i].get();
}

int TreeNode::index() const {
    // Top-level nodes look in the tree's root list.
    const auto& list = parent_ ? parent_->children_ : tree_->roots_;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

int TreeNode::level() const { return parent_ ? parent_->level() + 1 : 0; }

void TreeNode::expand(bool recurse) {
    // Only a collapsed node with children asks on_expanding, which may refuse; recursion goes on
    // into the children either way.
    if (!children_.empty() && !expanded_) {
        bool allow = true;
        if (tree_->on_expanding)
            tree_->on_expanding(this, allow);
        if (allow) {
            expanded_ = true;
            if (tree_->on_expanded)
                tree_->on_expanded(this);
        }
    }
    if (recurse)
        for (auto& c : children_)
            c->expand(true);
}

void TreeNode::collapse(bool recurse) {
    // Collapsing needs no children; recursion goes on into the children either way.
    if (expanded_) {
        bool allow = true;
        if (tree_->on_collapsing)
            tree_->on_collapsing(this, allow);
        if (allow) {
            expanded_ = false;
            if (tree_->on_collapsed)
                tree_->on_collapsed(this);
        }
    }
    if (recurse)
        for (auto& c : children_)
            c->collapse(true);
}

std::string TreeNode::path() const { return parent_ ? parent_->path() + "/" + text_ : text_; }

TreeView::TreeView(Form* owner, std::string name) : Control(owner, std::move(name)) { color = clWindow; }
TreeView::~TreeView() = default;
bool TreeView::inherits(std::string_view cls) const {
    return internal::in_list(cls, {"TTreeView", "TCustomTreeView", "TWinControl"});
}

// A null parent adds a top-level node. The parent's list owns the node through unique_ptr; the
// returned pointer stays valid until the node is removed.
TreeNode* TreeView::add_child(TreeNode* parent, const std::string& text, void* data) {
    if (parent && parent->tree_ != this)
        throw Error("tree node of another tree view given to " + name());
    auto node = std::make_unique<TreeNode>();
    node->tree_ = this;
    node->parent_ = parent;
    node->text_ = text;
    node->data = data;
    // Taken before the move empties node.
    TreeNode* made = node.get();
    auto& list = parent ? parent->children_ : roots_;
    auto at = list.end();
    // In a text-sorted tree the node goes after equal siblings; otherwise at the end.
    if (sort_ == TreeSort::text)
        at = std::upper_bound(list.begin(), list.end(), text, [](const std::string& t, const std::unique_ptr<TreeNode>& n) {
            return compare_text(t, n->text_) < 0;
        });
    list.insert(at, std::move(node));
    return made;
}

namespace {
bool is_within(const TreeNode* n, const TreeNode* ancestor) {
    for (; n; n = n->parent())
        if (n == ancestor)
            return true;
    return false;
}
} // namespace

void TreeView::remove(TreeNode* node) {
    if (!node)
        return;
    // A selection on the node or inside its subtree is cleared first, firing on_change.
    if (selected_ && is_within(selected_, node))
        set_selected(nullptr);
    // on_deletion fires for every node of the subtree, children before parents, while all still
    // exist.
    std::function<void(TreeNode*)> tell = [&](TreeNode* n) {
        for (auto& c : n->children_)
            tell(c.get());
        if (on_deletion)
            on_deletion(n);
    };
    tell(node);
    // Erasing from the parent's list frees the whole subtree.
    auto& list = node->parent_ ? node->parent_->children_ : roots_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::unique_ptr<TreeNode>& p) { return p.get() == node; }),
               list.end());
}

void TreeView::clear() {
    // Each root goes through remove, so every node fires the same events.
    while (!roots_.empty())
        remove(roots_.back().get());
}

TreeNode* TreeView::top(int i) const {
    if (i < 0 || i >= top_count())
        throw Error("tree view " + name() + " has no top node " + std::to_string(i));
    return roots_[i].get();
}

std::vector<TreeNode*> TreeView::all_nodes() const {
    std::vector<TreeNode*> out;
    // Depth-first, each node before its children, siblings in list order.
    std::function<void(const std::vector<std::unique_ptr<TreeNode>>&)> walk = [&](const auto& list) {
        for (const auto& n : list) {
            out.push_back(n.get());
            walk(n->children_);
        }
    };
    walk(roots_);
    return out;
}

// Matches exact text, not collation, one segment at a time from the roots, taking the first
// sibling that matches; e.g. "A/B" finds root "A" then its child "B". A missing segment gives
// null.
TreeNode* TreeView::find_path(const std::string& path) const {
    const std::vector<std::unique_ptr<TreeNode>>* list = &roots_;
    TreeNode* found = nullptr;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        found = nullptr;
        for (const auto& n : *list)
            if (n->text_ == part) {
                found = n.get();
                break;
            }
        if (!found || slash == std::string::npos)
            return found;
        list = &found->children_;
        start = slash + 1;
    }
}

void TreeView::set_selected(TreeNode* node) {
    // on_change fires only on a real change; program selection skips on_changing.
    if (node == selected_)
        return;
    selected_ = node;
    if (on_change)
        on_change();
}

void TreeView::sort_children(std::vector<std::unique_ptr<TreeNode>>& list, bool recurse) {
    std::stable_sort(list.begin(), list.end(), [](const std::unique_ptr<TreeNode>& a, const std::unique_ptr<TreeNode>& b) {
        return compare_text(a->text_, b->text_) < 0;
    });
    if (recurse)
        for (auto& n : list)
            sort_children(n->children_, true);
}

void TreeView::set_sort_type(TreeSort s) {
    // Switching to text sorting sorts the whole tree at once; switching away keeps the current
    // order.
    sort_ = s;
    if (s == TreeSort::text)
        alpha_sort();
}

void TreeView::alpha_sort() { sort_children(roots_, true); }

void TreeView::user_select(TreeNode* node) {
    // on_changing may veto; on_click fires only after an accepted change.
    if (node == selected_)
        return;
    bool allow = true;
    if (on_changing)
        on_changing(node, allow);
    if (!allow)
        return;
    set_selected(node);
    if (on_click)
        on_click();
}

// ---- Image, ProgressBar, StatusBar, ImageList ------------------------------

Image::Image(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool Image::inherits(std::string_view cls) const { return internal::in_list(cls, {"TImage", "TGraphicControl"}); }

ProgressBar::ProgressBar(Form* owner, std::string name) : Control(owner, std::move(name)) {}
bool ProgressBar::inherits(std::string_view cls) const { return internal::in_list(cls, {"TProgressBar", "TWinControl"}); }
// Clamps into min..max; if max is below min, every position becomes min.
void ProgressBar::set_position(int p) { position_ = std::clamp(p, min, std::max(min, max)); }

StatusBar::StatusBar(Form* owner, std::string name) : Control(owner, std::move(name)) { set_align(Align::bottom); }
bool StatusBar::inherits(std::string_view cls) const { return internal::in_list(cls, {"TStatusBar", "TWinControl"}); }
void StatusBar::visit_texts(const TextVisitor& visit) {
    for (auto& p : panels)
        visit("Panels", p.text);
    visit("SimpleText", simple_text);
    visit_hint(*this, visit);
}

ImageList::ImageList(Form* owner, std::string name) : Component(owner, std::move(name)) {}
bool ImageList::inherits(std::string_view cls) const { return internal::in_list(cls, {"TImageList", "TCustomImageList"}); }

// ---- Timer ----------------------------------------------------------------

Timer::Timer(Form* owner, std::string name) : Component(owner, std::move(name)) {
    // The first due time counts from construction with the starting interval; the destructor
    // unregisters what the constructor registers.
    due_ = clock_ms() + interval_;
    internal::register_timer(this);
}
Timer::~Timer() { internal::unregister_timer(this); }
bool Timer::inherits(std::string_view cls) const { return internal::in_list(cls, {"TTimer"}); }

void Timer::set_interval(int ms) {
    // A new interval restarts the count from now only while enabled.
    interval_ = ms;
    if (enabled_)
        due_ = clock_ms() + interval_;
}

void Timer::set_enabled(bool e) {
    if (e == enabled_)
        return;
    enabled_ = e;
    // Enabling starts a fresh period from now; disabling sets due_ to -1.
    due_ = e ? clock_ms() + interval_ : -1;
}

// -1 means never due: disabled, a non-positive interval, or no handler.
long long Timer::due() const { return enabled_ && interval_ > 0 && on_timer ? due_ : -1; }

// ---- Menus ----------------------------------------------------------------

MenuItem::MenuItem(Form* owner, std::string name) : Component(owner, std::move(name)) {}
bool MenuItem::inherits(std::string_view cls) const { return internal::in_list(cls, {"TMenuItem"}); }
void MenuItem::visit_texts(const TextVisitor& visit) {
    // A caption of "-" is not offered as text.
    if (caption != "-")
        visit("Caption", caption);
    visit("Hint", hint);
}

MenuItem& MenuItem::add_item(std::string name, const std::string& caption_text) {
    // The form owns each item as a component; items_ holds only pointers, and parent_ links the
    // sub-item back.
    MenuItem& m = owner_form()->add<MenuItem>(std::move(name));
    m.caption = caption_text;
    m.parent_ = this;
    items_.push_back(&m);
    return m;
}

void MenuItem::click() {
    // Clicks on disabled or hidden items do nothing.
    if (enabled && visible && on_click)
        on_click();
}

Menu::Menu(Form* owner, std::string name) : Component(owner, std::move(name)) {}

MenuItem& Menu::add_item(std::string name, const std::string& caption_text) {
    // Top-level items are given no parent_ link here.
    MenuItem& m = owner_form()->add<MenuItem>(std::move(name));
    m.caption = caption_text;
    items_.push_back(&m);
    return m;
}

MainMenu::MainMenu(Form* owner, std::string name) : Menu(owner, std::move(name)) {}
bool MainMenu::inherits(std::string_view cls) const { return internal::in_list(cls, {"TMainMenu", "TMenu"}); }

PopupMenu::PopupMenu(Form* owner, std::string name) : Menu(owner, std::move(name)) {}
bool PopupMenu::inherits(std::string_view cls) const { return internal::in_list(cls, {"TPopupMenu", "TMenu"}); }

} // namespace kanforms
