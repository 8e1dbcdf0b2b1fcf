/*
 * Builds and writes what an export dialog produces from a list of take-off items. build_groups or
 * build_single_item_groups turns state.items() into a chain of object_group records;
 * merge_marked_groups can then fold marked groups into one. The writers export the groups when
 * there are any and the items otherwise, either as a line-based take-off file or through the
 * state's workbook callback. Group formulas and values are cached per member list in a
 * group_formulas object that formulas_of creates on first use and free_groups discards. Group
 * texts come from the heap library and are released through it.
 */
#include "dialogs/export/ex_adv_model.h"

#include "heap.h"
#include "settings.h"
#include "text.h"

#include <formula/agree.h>
#include <formula/interpret.h>
#include <kanforms/controls.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/numbers.h>
#include <winport/paths.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace kandlg {

namespace {

// The five low bits of a child's flags, one per column (bits 0 to 4, as write_parameters reads
// them); 31 is binary 11111, so a child is written when any of its columns is on.
constexpr int all_column_bits = 31;

// Null becomes an empty string, so the concatenations below never meet a null pointer.
std::string text_of(const char* text) { return text ? std::string(text) : std::string(); }

// Made by the heap library, so it can be released with heap::release like every other group text.
char* library_copy(const std::string& text) { return heap::copy_text(text.c_str()); }

// The caller's pointer is nulled as well, so the same slot is never released twice.
void release_library_text(char*& text)
{
    heap::release(text);
    text = nullptr;
}

// "%s;%s" of a library text and another text (absent counts as empty).
void append_joined(char*& slot, const char* more)
{
    // The fresh copy is made before the old text is released, so the slot still holds its old text
    // if copying throws. Example: slot "A" and more null give "A;".
    std::string joined = text_of(slot) + ";" + text_of(more);
    char* fresh = library_copy(joined);
    release_library_text(slot);
    slot = fresh;
}

// Only the 26 ASCII letters change; bytes above 0x7F stay as they are.
std::string ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ascii_upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Finds the name only in its all-lower or all-upper spelling, so "Pi" in a formula is not found
// for "pi". The search is a plain substring search.
bool contains_either_case(const char* formula, const std::string& lower, const std::string& upper)
{
    if (!formula)
        return false;
    return std::strstr(formula, lower.c_str()) || std::strstr(formula, upper.c_str());
}

// Walks the sibling chain from first through next.
bool children_use_name(const object_record* first, const std::string& lower,
                       const std::string& upper)
{
    for (const object_record* c = first; c; c = c->next)
        if (contains_either_case(c->formula, lower, upper))
            return true;
    return false;
}

} // namespace

// Two nulls are equal, and a null never equals a text, not even an empty one.
bool same_text(const char* a, const char* b)
{
    if (!a || !b)
        return !a && !b;
    return kanforms::compare_text(a, b) == 0;
}

// A null text never matches a code.
bool code_is(const char* text, const char* code)
{
    return text && kanforms::compare_text(text, code) == 0;
}

// Compares the five texts rather than the pointers, so two distinct records with equal texts count
// as one parameter.
bool records_have_same_texts(const object_record* a, const object_record* b)
{
    return same_text(a->name, b->name) && same_text(a->description, b->description) &&
           same_text(a->formula, b->formula) && same_text(a->value, b->value) &&
           same_text(a->unit, b->unit);
}

// ---- Grouping ---------------------------------------------------------------

void free_member_refs(object_group_member* first)
{
    // Frees only the link nodes; the items they point at belong to the item list and stay.
    while (first) {
        object_group_member* next = first->next;
        heap::release(first);
        first = next;
    }
}

// Frees only the link nodes; the records they point at are not released.
void free_child_refs(object_group_child* first)
{
    while (first) {
        object_group_child* next = first->next;
        heap::release(first);
        first = next;
    }
}

namespace {

// Releases the group's own texts and link nodes; the caller must already have unlinked the group
// from state.groups.
void free_group(object_group* g)
{
    free_member_refs(g->members);
    free_child_refs(g->children);
    heap::release(g->name);
    heap::release(g->description);
    heap::release(g->unit);
    heap::release(g);
}

// Zeroed, so every text, the value, the flags and next start empty. The tail is found by walking
// the chain, so each call costs the chain's length.
object_group* append_group(export_state& state)
{
    object_group* g = heap::allocate_zeroed<object_group>();
    object_group** slot = &state.groups;
    while (*slot)
        slot = &(*slot)->next;
    *slot = g;
    return g;
}

// Appended at the tail, so members keep the order in which items were added.
void append_member(object_group* group, object_record* item)
{
    object_group_member* m = heap::allocate_zeroed<object_group_member>();
    m->item = item;
    object_group_member** slot = &group->members;
    while (*slot)
        slot = &(*slot)->next;
    *slot = m;
}

// A linear search that compares texts, as records_have_same_texts does.
bool group_has_parameter(const object_group* group, const object_record* record)
{
    for (const object_group_child* c = group->children; c; c = c->next)
        if (records_have_same_texts(c->record, record))
            return true;
    return false;
}

// New child references go at the tail, in order of arrival.
object_group_child* append_child_ref(object_group* group, object_record* record, uint8_t mark)
{
    object_group_child* c = heap::allocate_zeroed<object_group_child>();
    c->record = record;
    c->mark = mark;
    object_group_child** slot = &group->children;
    while (*slot)
        slot = &(*slot)->next;
    *slot = c;
    return c;
}

// Whether an item joins a group under a grouping mode of 1 to 3.
bool item_joins(int mode, const object_group* g, const object_record* item)
{
    // Mode 1 needs equal name, description and unit; mode 2 needs name and unit; mode 3 needs
    // description and unit. The group's name (or, in mode 3, its description) must be non-empty. A
    // null unit on both sides counts as equal through same_text.
    switch (mode) {
    case 1:
        return g->name && *g->name && same_text(g->name, item->name) &&
               same_text(g->description, item->description) && same_text(g->unit, item->unit);
    case 2:
        return g->name && *g->name && same_text(g->name, item->name) &&
               same_text(g->unit, item->unit);
    case 3:
        return g->description && *g->description &&
               same_text(g->description, item->description) && same_text(g->unit, item->unit);
    default:
        return false;
    }
}

} // namespace

// The formula cache goes with the groups, because its entries are keyed by member-list pointers
// that are freed here.
void free_groups(export_state& state)
{
    while (state.groups) {
        object_group* next = state.groups->next;
        free_group(state.groups);
        state.groups = next;
    }
    state.formulas.reset();
}

// Children whose texts are already among the group's are skipped; new ones get mark 1.
void add_children_to_group(object_group* group, object_record* first_child)
{
    for (object_record* c = first_child; c; c = c->next)
        if (!group_has_parameter(group, c))
            append_child_ref(group, c, 1);
}

namespace {

// A group while build_groups fills it: the last of its members, and the text
// its members' names or descriptions are joined into, given to the group
// once it is whole rather than copied again for every member.
struct group_in_making {
    // The group being filled.
    object_group* group = nullptr;
    // The tail of the member chain, so each new member is linked in without walking the chain.
    object_group_member* last_member = nullptr;
    // Points at group->name or group->description once the first join happens; null until then.
    char** joined_into = nullptr;
    // The text built up so far.
    std::string joined;
};

// The first item fills the group's name, description and unit. With join, each later item adds ";"
// and its name (mode 3) or its description (other modes). Its leading number adds to the group's
// value, and its children join the group's children. Example: mode 2, group description "A", then
// items with descriptions "B" and null give "A;B;".
void add_item(export_state& state, object_group* group, object_record* item, bool join, group_in_making* making)
{
    if (!group->name)
        group->name = library_copy(text_of(item->name));
    if (!group->description) {
        group->description = library_copy(text_of(item->description));
    } else if (join) {
        // Mode 3 keys on descriptions, so names are what differ and get joined; the other modes
        // key on names and join descriptions.
        const bool names = state.grouping_mode() == 3;
        // Without a group_in_making the whole joined text is copied again for each item.
        if (!making) {
            append_joined(names ? group->name : group->description, names ? item->name : item->description);
        } else {
            // The group's current text is read once, at the first join, and extended in memory
            // afterwards.
            if (!making->joined_into) {
                making->joined_into = names ? &group->name : &group->description;
                making->joined = text_of(*making->joined_into);
            }
            making->joined += ';';
            if (const char* more = names ? item->name : item->description)
                making->joined += more;
        }
    }
    if (!group->unit)
        group->unit = library_copy(text_of(item->unit));
    // With a known tail the member is linked in directly.
    if (making && making->last_member) {
        object_group_member* m = heap::allocate_zeroed<object_group_member>();
        m->item = item;
        making->last_member->next = m;
        making->last_member = m;
    } else {
        append_member(group, item);
        // Falls back to a walk from the head; the head is taken as the tail here.
        if (making)
            making->last_member = group->members;
    }
    // This sum stays in group->value and is used by group_formulas::texts when no member yields a
    // measured value.
    if (item->value) {
        std::size_t used = 0;
        group->value += winport::parse_number_prefix(item->value, &used);
    }
    // Children of every member are collected, each set of texts only once.
    add_children_to_group(group, item->children);
}

// The joined text of a group build_groups has filled, given to the group.
void finish(group_in_making& making)
{
    // Nothing was joined, so the group's text is already right.
    if (!making.joined_into)
        return;
    char* fresh = library_copy(making.joined);
    // The old text is released only after its replacement exists.
    release_library_text(*making.joined_into);
    *making.joined_into = fresh;
    making.joined_into = nullptr;
}

} // namespace

void add_item_to_group(export_state& state, object_group* group, object_record* item, bool join)
{
    // No group_in_making, so every join re-copies the text at once.
    add_item(state, group, item, join, nullptr);
}

namespace {

// Texts that same_text takes for one give one key: compare_text weighs
// every letter by its upper-case form alone, so the upper-case bytes of the
// texts, each ended by a zero, are the key.
void append_folded(std::string& key, const char* text)
{
    for (const char* c = text; *c; ++c)
        key += static_cast<char>(winport::cp1250_toupper(static_cast<unsigned char>(*c)));
    // The zero after each text keeps ("ab", "c") and ("a", "bc") apart as keys.
    key += '\0';
}

// The groups of modes 1 to 3 by the texts an item joins them by, so that a
// finished take-off groups in one pass.
class group_index {
public:
    // The mode fixes which texts form a key.
    explicit group_index(int mode) : mode_(mode) {}
    group_in_making* find(const object_record* item)
    {
        // The key is built into scratch_ so that a lookup reuses its buffer. Null when the item
        // can join no group.
        if (!key(item->name, item->description, item->unit, scratch_))
            return nullptr;
        auto found = groups_.find(scratch_);
        return found == groups_.end() ? nullptr : &found->second;
    }
    // The group under its texts; none when no item can join it.
    group_in_making* add(object_group* g)
    {
        if (std::string k; key(g->name, g->description, g->unit, k)) {
            // Elements of an unordered_map keep their address when it rehashes, so pointers
            // returned by find and add stay valid while more groups are added.
            group_in_making& making = groups_[std::move(k)];
            making.group = g;
            // add_item_to_group has already linked a member, so the tail is found by walking from
            // the head.
            making.last_member = g->members;
            while (making.last_member && making.last_member->next)
                making.last_member = making.last_member->next;
            return &making;
        }
        return nullptr;
    }
    // Every group given its joined text.
    void finish_all()
    {
        // Each entry is finished on its own, so the map's order does not matter.
        for (auto& entry : groups_)
            finish(entry.second);
    }

private:
    // The texts an item must match, into k; false when it can join no group.
    bool key(const char* name, const char* description, const char* unit, std::string& k) const
    {
        // A text that is present and not empty.
        auto filled = [](const char* t) { return t && *t; };
        k.clear();
        switch (mode_) {
        case 1:
            // Mode 1 needs a non-empty name; the description and unit need only be present, and
            // may be empty.
            if (!filled(name) || !description || !unit)
                return false;
            append_folded(k, name);
            append_folded(k, description);
            break;
        case 2:
            if (!filled(name) || !unit)
                return false;
            append_folded(k, name);
            break;
        case 3:
            if (!filled(description) || !unit)
                return false;
            append_folded(k, description);
            break;
        default:
            return false;
        }
        // The unit ends every key, since all three modes compare it.
        append_folded(k, unit);
        return true;
    }
    // The grouping mode, 1 to 3; any other mode yields no keys.
    int mode_;
    // The key of the item looked up last, kept so that its room is reused.
    std::string scratch_;
    // Keyed by the folded texts; owns each group's group_in_making.
    std::unordered_map<std::string, group_in_making> groups_;
};

} // namespace

// Joins the first group the item matches in list order; otherwise a new group, ticked, is
// appended. Names or descriptions are joined in every mode except 1.
void place_item_in_groups(export_state& state, object_record* item)
{
    // Each call walks all groups, so placing n items one by one costs on the order of n²
    // comparisons.
    const int mode = state.grouping_mode();
    for (object_group* g = state.groups; g; g = g->next)
        if (item_joins(mode, g, item)) {
            add_item_to_group(state, g, item, mode != 1);
            return;
        }
    object_group* g = append_group(state);
    add_item_to_group(state, g, item, mode != 1);
    g->ticked = 1;
}

// Every item gets its own group, ticked or not, with its tick and expansion copied. Its children
// are referenced with their own ticks as marks and are not checked for duplicates.
void build_single_item_groups(export_state& state)
{
    free_groups(state);
    for (object_record* item = state.items(); item; item = item->next) {
        object_group* g = append_group(state);
        g->name = library_copy(text_of(item->name));
        g->description = library_copy(text_of(item->description));
        g->unit = library_copy(text_of(item->unit));
        g->ticked = item->ticked;
        g->expanded = item->expanded;
        append_member(g, item);
        for (object_record* c = item->children; c; c = c->next)
            append_child_ref(g, c, c->ticked);
    }
}

// Rebuilds the groups from scratch for the current mode. Mode 0 leaves none, so the writers fall
// back to items; mode 4 gives one group per item. Modes 1 to 3 find each item's group through
// group_index in one pass.
void build_groups(export_state& state)
{
    free_groups(state);
    const int mode = state.grouping_mode();
    if (mode == 0)
        return;
    if (mode == 4) {
        build_single_item_groups(state);
        return;
    }
    // With "all" the unticked items are exported too, so they group too.
    const bool ntk = state.options && state.options->ntk;
    const bool all = state.options && state.options->all;
    group_index index(mode);
    object_group* last = nullptr;
    for (object_record* item = state.items(); item; item = item->next) {
        // The item is skipped when it is unticked without the all option, or when it has the type
        // code "NTK" and the ntk option is off.
        if (!((item->ticked || all) && (ntk || !code_is(item->type_code, "NTK"))))
            continue;
        if (group_in_making* making = index.find(item)) {
            add_item(state, making->group, item, mode != 1, making);
            continue;
        }
        // A new group at the end, as place_item_in_groups makes it.
        object_group* g = heap::allocate_zeroed<object_group>();
        (last ? last->next : state.groups) = g;
        last = g;
        add_item_to_group(state, g, item, mode != 1);
        g->ticked = 1;
        // Registered after its first member, so later items with the same key find it.
        index.add(g);
    }
    // Until this call the groups still lack their joined names or descriptions.
    index.finish_all();
}

// Children of other whose texts target already has are skipped. When target had no children, the
// first child taken over gets mark 1, and the rest keep their marks.
void merge_group_children(object_group* target, object_group* other)
{
    const bool target_had_none = target->children == nullptr;
    bool first = true;
    for (object_group_child* c = other->children; c; c = c->next) {
        if (group_has_parameter(target, c->record))
            continue;
        append_child_ref(target, c->record, first && target_had_none ? 1 : c->mark);
        first = false;
    }
}

// Unlinks other from state.groups, then moves its members to target's tail and joins its name and
// description onto target's with ";". other's children that target lacks are added, and other is
// freed. other must be in the chain and must not be target.
object_group* merge_groups(export_state& state, object_group* target, object_group* other)
{
    for (object_group** slot = &state.groups; *slot; slot = &(*slot)->next)
        if (*slot == other) {
            *slot = other->next;
            break;
        }
    object_group_member** tail = &target->members;
    while (*tail)
        tail = &(*tail)->next;
    *tail = other->members;
    // Nulled so that free_group does not release the nodes that now belong to target.
    other->members = nullptr;
    append_joined(target->name, other->name);
    append_joined(target->description, other->description);
    merge_group_children(target, other);
    free_group(other);
    target->merge = 0;
    return target;
}

// The first group with its merge flag set becomes the target. Every other marked group with the
// same unit is merged into it, and marked groups with another unit keep their flag. Example:
// marked A (m), B (m2) and C (m) merge C into A and leave B marked.
void merge_marked_groups(export_state& state)
{
    object_group* target = state.groups;
    while (target && !target->merge)
        target = target->next;
    if (!target)
        return;
    target->merge = 0;
    // The scan restarts after each merge, because merge_groups has just changed the chain being
    // walked.
    for (bool merged = true; merged;) {
        merged = false;
        for (object_group* g = state.groups; g; g = g->next)
            if (g != target && g->merge && same_text(g->unit, target->unit)) {
                merge_groups(state, target, g);
                merged = true;
                break;
            }
    }
}

// Counts the chain from groups to its end; null gives 0.
int group_count(const object_group* groups)
{
    int n = 0;
    for (; groups; groups = groups->next)
        ++n;
    return n;
}

// A null group gives 0.
int child_ref_count(const object_group* group)
{
    int n = 0;
    for (const object_group_child* c = group ? group->children : nullptr; c; c = c->next)
        ++n;
    return n;
}

// ---- Formulas -----------------------------------------------------------------

std::string reprinted(std::string_view formula, int decimals)
{
    // Scaled by 1.0, so only the printing of numbers at the given decimals changes. When scaling
    // fails the formula comes back unchanged.
    std::optional<std::string> scaled = scale_formula_numbers(formula, 1.0, decimals);
    return scaled ? *scaled : std::string(formula);
}

bool evaluate_with_where(const std::string& text, double& value)
{
    // Hands the text to evaluate_formula unchanged.
    return evaluate_formula(text, value);
}

namespace {

// The measured value, and whether it is the formula's value.
std::optional<double> measured_value_of(const object_record* item, bool& of_formula)
{
    // The formula's value comes first. The value text is used only when it starts with a number
    // and that number is finite. A null item gives nothing.
    of_formula = false;
    if (!item)
        return std::nullopt;
    double v = 0;
    if (item->formula && evaluate_with_where(item->formula, v)) {
        of_formula = true;
        return v;
    }
    if (item->value) {
        std::size_t used = 0;
        v = winport::parse_number_prefix(item->value, &used);
        if (used > 0 && std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> measured_value(const object_record* item)
{
    bool of_formula = false;
    return measured_value_of(item, of_formula);
}

// Sums the members that have a measured value and skips the rest; the result is empty only when
// none has one. Example: members worth 2, nothing and 3 give 5.
std::optional<double> members_value(const object_group* group)
{
    std::optional<double> sum;
    for (const object_group_member* m = group ? group->members : nullptr; m; m = m->next)
        if (std::optional<double> v = measured_value(m->item))
            sum = sum.value_or(0.0) + *v;
    return sum;
}

// The value is printed from the measured value, or else the value text is reprinted. The formula
// is printed at the given decimals, with its where-clause rewritten first when asked. It is then
// checked against the measured value.
written_texts item_texts(const object_record* item, int decimals, bool rewrite_where)
{
    written_texts out;
    bool of_formula = false;
    const std::optional<double> measured = measured_value_of(item, of_formula);
    out.measured = measured;
    if (measured) {
        if (std::optional<formatted_value> f = format_value(*measured, decimals))
            out.value = f->text;
    } else if (item->value) {
        out.value = reprinted(item->value, decimals);
    }
    if (!item->formula)
        return out;
    std::string source = item->formula;
    if (rewrite_where) {
        std::unique_ptr<char[]> rewritten = rewrite_where_clause(item->formula);
        // When rewriting yields nothing, the item's own formula is used.
        if (rewritten)
            source = rewritten.get();
    }
    std::string first = reprinted(source, decimals);
    // Printed as it is written, without the constants' marks, the formula
    // is worth what was measured: it agrees without evaluating it again.
    if (!measured || (of_formula && first == item->formula && !std::strchr(item->formula, '@'))) {
        out.formula = std::move(first);
        return out;
    }
    // The text printed at the requested decimals is reused rather than printed again.
    auto print = [&source, &first, decimals](int d) {
        return std::optional<std::string>(d == decimals ? first : reprinted(source, d));
    };
    // agreeing_formula_of is given the printer and the measured value, and its result becomes the
    // written formula.
    out.formula = formula::agreeing_formula_of(print, *measured, decimals, interp_settings::dialog_library);
    return out;
}

namespace {

char* library_formula(const std::string& text)
{
    // Room for the terminating zero too; the text is released through release_formula_text or
    // heap::release.
    char* out = heap::allocate_array<char>(text.size() + 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

std::string trimmed_blanks(const std::string& s)
{
    // Only spaces and tabs are trimmed; an all-blank text gives an empty string.
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool starts_name(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as letters, so accented code page 1250 letters can start a name.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

bool continues_name(char c) { return starts_name(c) || (c >= '0' && c <= '9'); }

// Every name of a text that is one of the renamed ones gets its new name.
std::string renamed(const std::string& text, const std::vector<std::pair<std::string, std::string>>& names)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A letter right after a name character is inside a name and is copied as it is.
        if (!starts_name(text[i]) || (i > 0 && continues_name(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && continues_name(text[end]))
            ++end;
        std::string name = text.substr(i, end - i);
        // Exact, case-sensitive match on whole names. Example: with p renamed to p1, "p*2+ap"
        // gives "p1*2+ap".
        for (const auto& [old_name, new_name] : names)
            if (name == old_name) {
                name = new_name;
                break;
            }
        out += name;
        i = end;
    }
    return out;
}

// One member's formula split at its where-clause: the expression and the
// variables the clause defines, each "name=definition".
struct member_term {
    std::string expression;
    std::vector<std::pair<std::string, std::string>> definitions;
};

member_term split_term(const std::string& term)
{
    member_term t;
    // The clause starts five characters after the position where_word returns.
    const std::size_t where = where_word(term);
    if (where == std::string::npos) {
        t.expression = term;
        return t;
    }
    t.expression = term.substr(0, where);
    std::string clause = term.substr(where + 5);
    // The "<=" also visits a trailing empty part, which holds no "=" and is dropped. Example: a
    // clause "a=1; b=2" gives ("a", "1") and ("b", "2"); names are trimmed, definitions are not.
    for (std::size_t from = 0; from <= clause.size();) {
        std::size_t semicolon = clause.find(';', from);
        if (semicolon == std::string::npos)
            semicolon = clause.size();
        const std::string assignment = clause.substr(from, semicolon - from);
        const std::size_t eq = assignment.find('=');
        if (eq != std::string::npos) {
            const std::string name = trimmed_blanks(assignment.substr(0, eq));
            if (!name.empty())
                t.definitions.emplace_back(name, assignment.substr(eq + 1));
        }
        from = semicolon + 1;
    }
    return t;
}

} // namespace

namespace {

std::string summed_formula(const std::vector<std::string>& terms, int decimals)
{
    // Each member keeps the variables of its where-clause apart from the
    // others' by a number of its own (p becomes p1, p2 ...), its
    // definitions run first, and each member is wrapped whole before it is
    // added, so that a member such as -2+5 keeps its sign.
    std::string definitions, sum;
    // Counts only members that have definitions, so the numbers skip members without a clause.
    int defined = 0;
    for (const std::string& term : terms) {
        member_term t = split_term(term);
        std::string expression = trimmed_blanks(reprinted(t.expression, decimals));
        if (!t.definitions.empty()) {
            const std::string number = std::to_string(++defined);
            std::vector<std::pair<std::string, std::string>> names;
            for (const auto& d : t.definitions)
                names.emplace_back(d.first, d.first + number);
            for (const auto& [name, definition] : t.definitions)
                definitions += name + number + "=" +
                               trimmed_blanks(renamed(reprinted(definition, decimals), names)) + "; ";
            expression = renamed(expression, names);
        }
        // Example, apart from the reprinting of numbers: a term a*2 whose clause defines a=3, then
        // a term -2+5, give "a1=3; (a1*2)+(-2+5)". An empty list gives an empty text.
        sum += (sum.empty() ? "(" : "+(") + expression + ")";
    }
    return definitions + sum;
}

// The members' formulas in order ignoring case, equal ones collapsed to
// n*(expression); a where-clause stays after the multiplied expression,
// whole.
std::vector<std::string> collapsed_terms(const object_group_member* members)
{
    std::vector<std::string> texts;
    for (const object_group_member* m = members; m; m = m->next)
        texts.push_back(m->item ? text_of(m->item->formula) : std::string());
    // stable_sort keeps equal formulas in member order; compare_text ignores case.
    if (texts.size() > 1)
        std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
            return kanforms::compare_text(a, b) < 0;
        });
    std::vector<std::string> collapsed;
    for (std::size_t i = 0; i < texts.size();) {
        std::size_t j = i + 1;
        // Neighbours that compare equal form one run, since the sort has put them side by side.
        while (j < texts.size() && kanforms::compare_text(texts[i], texts[j]) == 0)
            ++j;
        const std::size_t n = j - i;
        if (n == 1) {
            collapsed.push_back(std::move(texts[i]));
        } else {
            // Example: three members with "x+1" give "3*(x+1)". With a clause, the clause follows
            // the bracket after a space, and without one the whole text is the expression.
            const std::size_t where = where_word(texts[i]);
            const std::string expression = texts[i].substr(0, where);
            const std::string clause = where == std::string::npos ? std::string() : " " + texts[i].substr(where);
            collapsed.push_back(std::to_string(n) + "*(" + trimmed_blanks(expression) + ")" + clause);
        }
        i = j;
    }
    return collapsed;
}

} // namespace

char* sum_member_formulas(const std::vector<std::string>& terms, int decimals)
{
    // The caller owns the text and releases it through the heap library.
    return library_formula(summed_formula(terms, decimals));
}

char* combine_group_formula_text(const object_group_member* members, int decimals)
{
    // Like sum_member_formulas, but equal member formulas are collapsed first.
    return library_formula(summed_formula(collapsed_terms(members), decimals));
}

// ---- Formulas made once -------------------------------------------------------

namespace {

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Whether inputs holds the members' formulas and value texts as they are.
bool same_inputs(const std::string& inputs, const object_group_member* members)
{
    std::size_t at = 0;
    for (const object_group_member* m = members; m; m = m->next)
        for (const char* text : {m->item ? m->item->formula : nullptr, m->item ? m->item->value : nullptr}) {
            const char* t = text_or_empty(text);
            const std::size_t n = std::strlen(t);
            if (inputs.size() < at + n + 1 || inputs.compare(at, n, t, n) != 0 || inputs[at + n] != '\0')
                return false;
            at += n + 1;
        }
    return at == inputs.size();
}

std::string inputs_of(const object_group_member* members)
{
    // Example: one member with formula "a" and no value gives the four bytes "a", zero, zero... in
    // effect "a\0\0".
    std::string inputs;
    for (const object_group_member* m = members; m; m = m->next)
        for (const char* text : {m->item ? m->item->formula : nullptr, m->item ? m->item->value : nullptr}) {
            inputs += text_or_empty(text);
            inputs += '\0';
        }
    return inputs;
}

} // namespace

group_formulas::group_formulas(int groups)
{
    // One entry per group; a negative count reserves nothing.
    entries_.reserve(static_cast<std::size_t>(std::max(groups, 0)));
}

group_formulas::entry& group_formulas::of(const object_group_member* members)
{
    // A null member list always maps to one shared entry.
    if (!members)
        return no_members_;
    entry* found = nullptr;
    // Groups are usually asked for in chain order, so the entry last used and the one after it are
    // tried before the index.
    for (std::size_t i : {last_, last_ + 1})
        if (i < entries_.size() && entries_[i].members == members) {
            found = &entries_[i];
            last_ = i;
            break;
        }
    if (!found)
        if (const std::size_t* at = index_.find(members)) {
            last_ = *at;
            found = &entries_[last_];
        }
    // A known entry whose members' texts have not changed keeps everything it has worked out.
    if (found && same_inputs(found->inputs, members))
        return *found;
    if (!found) {
        entries_.emplace_back();
        // When the index cannot take the entry, the new entry is removed again so that vector and
        // index stay in step.
        if (!index_.insert(members, entries_.size() - 1)) {
            entries_.pop_back();
            throw std::bad_alloc();
        }
        last_ = entries_.size() - 1;
        found = &entries_.back();
    }
    *found = entry{};
    found->members = members;
    found->inputs = inputs_of(members);
    return *found;
}

std::optional<double> group_formulas::members_value(const object_group* group)
{
    if (!group)
        return std::nullopt;
    // A null group gives nothing.
    return value_in(of(group->members), group);
}

std::optional<double> group_formulas::value_in(entry& e, const object_group* group)
{
    // Worked out once per entry; an empty result is kept too, since valued is set either way.
    if (!e.valued) {
        e.value = kandlg::members_value(group);
        e.valued = true;
    }
    return e.value;
}

const std::string& group_formulas::combined(const object_group_member* members, int decimals)
{
    return combined_in(of(members), members, decimals);
}

const std::string& group_formulas::combined_in(entry& e, const object_group_member* members, int decimals)
{
    // The first decimals asked for has its own slot; the others are kept in a list searched in
    // order.
    if (e.has_first && e.first_decimals == decimals)
        return e.first_combined;
    for (const auto& [d, text] : e.more_combined)
        if (d == decimals)
            return text;
    std::string text = summed_formula(collapsed_terms(members), decimals);
    if (!e.has_first) {
        e.has_first = true;
        e.first_decimals = decimals;
        e.first_combined = std::move(text);
        return e.first_combined;
    }
    e.more_combined.emplace_back(decimals, std::move(text));
    return e.more_combined.back().second;
}

written_texts group_formulas::texts_of(entry& e, const made_texts& made)
{
    written_texts out;
    // The value is printed at the requested decimals, and the formula at the decimals that agreed.
    if (std::optional<formatted_value> f = format_value(made.value, made.decimals))
        out.value = f->text;
    out.formula = combined_in(e, e.members, made.agreed);
    return out;
}

written_texts group_formulas::texts(const object_group* group, int decimals, std::optional<double> summed)
{
    // One look at the members for the whole answer: nothing below changes
    // them.
    entry& e = of(group->members);
    // The summed argument wins, then the members' measured sum, then the sum that add_item stored
    // in group->value.
    const double value = summed ? *summed : value_in(e, group).value_or(group->value);
    auto same = [decimals, &value](const made_texts& m) {
        // memcmp compares bit patterns, so a NaN value matches itself and 0.0 does not match -0.0.
        return m.decimals == decimals && std::memcmp(&m.value, &value, sizeof value) == 0;
    };
    if (e.texts && same(*e.texts))
        return texts_of(e, *e.texts);
    for (const made_texts& m : e.more_texts)
        if (same(m))
            return texts_of(e, m);
    // The decimals of the text agreeing_formula settles on: every text it
    // is given is one printed here.
    int printed_last = decimals;
    auto print = [this, &e, group, &printed_last](int d) -> std::optional<std::string> {
        // Records the last decimals asked for, so that the agreeing text can be found again in the
        // cache.
        printed_last = d;
        return combined_in(e, group->members, d);
    };
    const std::optional<std::string> agreed =
        formula::agreeing_formula_of(print, value, decimals, interp_settings::dialog_library);
    made_texts made{decimals, value, decimals};
    // agreed.value stays at the requested decimals when the agreeing text is the one printed at
    // those decimals.
    if (agreed && *agreed != combined_in(e, group->members, decimals))
        made.agreed = printed_last;
    // The first result goes into texts and later ones into more_texts, each searched before any
    // new work.
    if (!e.texts)
        e.texts = made;
    else
        e.more_texts.push_back(made);
    return texts_of(e, made);
}

group_formulas& formulas_of(export_state& state)
{
    // Created on first use and sized by the current group count; it lives in the state until
    // free_groups resets it.
    if (!state.formulas)
        state.formulas = std::make_shared<group_formulas>(group_count(state.groups));
    return *state.formulas;
}

void release_formula_text(char* text) noexcept
{
    // noexcept because it is handed to the workbook writer as a callback; any exception from
    // release stops here.
    try {
        heap::release(text);
    } catch (...) {
        // A text the library did not make is left alone.
    }
}

namespace {

// Whether a ticked entry (every entry with all) of a list names the
// variable, as uses(entry, lower, upper) finds it; a missing name is never
// found and a missing list always.
template <class Entry, class Uses>
bool ticked_entry_uses(const Entry* first, const char* name, bool all, Uses uses)
{
    if (!name)
        return false;
    if (!first)
        return true;
    // The two spellings are made once for the whole list.
    const std::string lower = ascii_lower(name), upper = ascii_upper(name);
    for (const Entry* e = first; e; e = e->next)
        if ((e->ticked || all) && uses(e, lower, upper))
            return true;
    return false;
}

} // namespace

// Searches each written item's formula and the formulas of its children.
bool formula_uses_name(const object_record* items, const char* name, bool all)
{
    return ticked_entry_uses(items, name, all,
                             [](const object_record* item, const std::string& lower,
                                const std::string& upper) {
                                 return contains_either_case(item->formula, lower, upper) ||
                                        children_use_name(item->children, lower, upper);
                             });
}

bool group_formula_uses_name(group_formulas& formulas, const object_group* groups, const char* name, bool all)
{
    return ticked_entry_uses(groups, name, all,
                             [&formulas](const object_group* g, const std::string& lower,
                                         const std::string& upper) {
                                 // The group's combined formula at 2 decimals is searched, which
                                 // also fills that entry of the cache.
                                 if (contains_either_case(formulas.combined(g->members, 2).c_str(), lower, upper))
                                     return true;
                                 for (const object_group_member* m = g->members; m; m = m->next)
                                     if (m->item && children_use_name(m->item->children, lower, upper))
                                         return true;
                                 return false;
                             });
}

// ---- Writers -------------------------------------------------------------------

namespace {

// A character of code page 1250 that no line of the file may hold raw.
bool is_control(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// A translated format with its "%s" filled in order; the format is never
// handed to printf, so a translation cannot change what is read.
std::string fill_format(std::string format, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t arg = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (arg < args.size())
                out += args[arg++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The take-off file is built whole in memory and put in place in one
// checked step (a temporary file renamed over the target), so a full device
// or a failing write reports the failure and never leaves an old file half
// overwritten.
class takeoff_file {
public:
    // Every line feed of the line becomes CR LF, as a file opened in text
    // mode writes it.
    void line(const std::string& text)
    {
        // Example: "a\nb" is stored as "a\r\nb\r\n".
        for (char c : text) {
            if (c == '\n')
                bytes_ += '\r';
            bytes_ += c;
        }
        bytes_ += "\r\n";
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

std::string two_digits(int v)
{
    char b[8];
    // Only the last two digits are printed: a tm_year of 105 gives "05".
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return b;
}

void write_opening(takeoff_file& f, const export_state& state, std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    // Local time, as month/day/year then hour:minute:second, two digits each.
    const std::string date = two_digits(local.tm_mon + 1) + "/" + two_digits(local.tm_mday) +
                             "/" + two_digits(local.tm_year);
    const std::string time = two_digits(local.tm_hour) + ":" + two_digits(local.tm_min) + ":" +
                             two_digits(local.tm_sec);
    f.line("#v 1.1");
    f.line(tr("#*************************************************************************"));
    f.line(tr("#             Vivovuvev dla systemu kosztorysowego TIVRA                 *"));
    f.line(tr("#                  Producent programu: VELISTRA                          *"));
    f.line(tr("#*************************************************************************"));
    f.line("#");
    f.line(fill_format(tr("#Nazwa zbioru zrodlowego: %s"),
                       {field_text(state.options ? state.options->drawing_name : nullptr)}));
    f.line(fill_format(tr("#Data utworzenia zbioru: %s %s"), {date, time}));
    f.line("#");
    f.line("#");
}

void write_closing(takeoff_file& f, const export_state& state)
{
    // Without options, a scale and decimals of 0 are written.
    const double scale = state.options ? state.options->scale : 0.0;
    const int decimals = state.options ? state.options->decimals : 0;
    f.line("$wsp=" + winport::format_fixed(scale, 10));
    f.line("$dok=" + std::to_string(decimals));
    f.line(tr("#**************************************************************************"));
    f.line(tr("#                              KONIEC                                     *"));
    f.line(tr("#**************************************************************************"));
}

void write_pi_line(takeoff_file& f)
{
    // pi is written as a local variable with ten decimals on a line of its own starting with "@".
    f.line("@" +
           tr("Zmienna lokalna pi. Do przeniesienia do vivovuvevów gdzie występuje zmienna pi") +
           "|pi=" + winport::format_fixed(3.141592653589793, 10));
}

void write_comments(takeoff_file& f, text_table comments)
{
    if (!comments)
        return;
    // A table is pairs; one that ends after a comment without its list
    // name ends there too. A line feed of a comment is written as a tab;
    // no other control character reaches the file raw.
    for (int i = 0; comments[i]; i += 2) {
        std::string comment = comments[i];
        for (char& c : comment)
            if (c == '\n')
                c = '\t';
            else if (c != '\t' && is_control(c))
                c = ' ';
        f.line("\\\\" + comment);
        // The second entry of a pair is only checked for null; its text is not written here.
        if (!comments[i + 1])
            break;
    }
}

// The five texts of one row; any of them may be null.
struct five_fields {
    const char* name = nullptr;
    const char* description = nullptr;
    const char* formula = nullptr;
    const char* value = nullptr;
    const char* unit = nullptr;
};

std::string item_line(const export_options& o, const five_fields& t)
{
    auto field = [](const char* text, bool written, bool hidden) {
        return text && written && !hidden ? field_text(text) : std::string();
    };
    // A row is "|name|description|formula|value|||unit". A field is empty when its text is null,
    // its column is off or it is hidden. Example with every column on: "|A|B|1+2|3|||m".
    return "|" + field(t.name, o.col0, o.shn) + "|" + field(t.description, o.col1, o.sho) + "|" +
           field(t.formula, o.col2, o.shwz) + "|" + field(t.value, o.col3, o.shwa) + "|||" +
           field(t.unit, o.col4, o.shj);
}

void write_parameters(takeoff_file& f, export_state& state, const object_record* child)
{
    // options must be present; both callers run only after write_framed has checked it.
    const export_options& o = *state.options;
    const int32_t bits = child->flags;
    // A child's columns come from bits 0 to 4 of its own flags, not from the col options; the hide
    // options still apply.
    auto field = [bits](const char* text, int bit, bool hidden) {
        return text && (bits & (1 << bit)) && !hidden ? field_text(text) : std::string();
    };
    std::string value;
    double v = 0;
    std::optional<formatted_value> shown;
    // The formula's value is printed with the state's opening decimals; when the formula yields
    // none, the value text is used.
    if (child->formula && evaluate_with_where(child->formula, v))
        shown = format_value(v, state.opening_decimals);
    if (shown)
        value = shown->text;
    else
        value = text_of(child->value);
    // A value longer than the line's value field is cut there.
    if (value.size() > 511)
        value.resize(511);
    f.line("?" + field(child->name, 0, o.shn) + "|" + field(child->description, 1, o.sho) + "|" +
           field(child->formula, 2, o.shwz) + "|" +
           field(child->value ? value.c_str() : nullptr, 3, o.shwa) + "|" +
           field(child->unit, 4, o.shj));
}

// The fault in a file name that every writer refuses before it looks at
// anything else: -2 for none, -3 for an empty one, 0 when it can be tried.
int file_name_fault(const char* file_name)
{
    if (!file_name)
        return -2;
    if (!*file_name)
        return -3;
    return 0;
}

// Both take-off writers frame their rows alike: the opening before them, the
// comments and the closing after; the rows (and the pi line they may need)
// are the writer's own.
template <class Rows>
int write_framed(export_state& state, const char* file_name, std::time_t now,
                 const writer_notice& cannot_create, Rows rows)
{
    if (!state.options)
        return -1;
    takeoff_file f;
    write_opening(f, state, now);
    rows(f, *state.options);
    write_comments(f, state.comments);
    write_closing(f, state);
    // The name is converted from code page 1250 to UTF-8 for the file system. errno is read at
    // once, before the callback can change it.
    if (!winport::write_file_replacing(winport::cp1250_to_utf8(file_name), f.bytes())) {
        const int error = errno;
        if (cannot_create)
            cannot_create(error);
        return -1;
    }
    return 0;
}

bool notebook_only(const object_group* g)
{
    // True only when every member has type code "NTK"; a group without members is not one.
    for (const object_group_member* m = g->members; m; m = m->next)
        if (!m->item || !code_is(m->item->type_code, "NTK"))
            return false;
    return g->members != nullptr;
}

} // namespace

std::string field_text(const char* text)
{
    // Control characters become spaces and "|" becomes "/", so no text can end a field or the
    // line. Example: "a|b" gives "a/b".
    std::string out = text ? text : "";
    for (char& c : out)
        if (is_control(c))
            c = ' ';
        else if (c == '|')
            c = '/';
    return out;
}

bool group_is_written(const object_group* g, const export_options& o)
{
    // The same test build_groups applies to items, applied to a group as a whole.
    return (g->ticked || o.all) && (o.ntk || !notebook_only(g));
}

int write_takeoff_file(export_state& state, const char* file_name, std::time_t now,
                       const writer_notice& cannot_create)
{
    if (const int fault = file_name_fault(file_name))
        return fault;
    // Once groups exist, the grouped writer takes over.
    if (state.groups)
        return write_takeoff_file_grouped(state, file_name, now, cannot_create);
    auto rows = [&state](takeoff_file& f, const export_options& o) {
        if (formula_uses_name(state.items(), "pi", o.all))
            write_pi_line(f);
        for (object_record* item = state.items(); item; item = item->next) {
            if (!(item->ticked || o.all) || !(o.ntk || !code_is(item->type_code, "NTK")))
                continue;
            // Items with type code "W" are written with no decimals.
            const int d = code_is(item->type_code, "W") ? 0 : o.decimals;
            const written_texts texts = item_texts(item, d, true);
            five_fields t{item->name, item->description,
                          texts.formula ? texts.formula->c_str() : nullptr,
                          texts.value ? texts.value->c_str() : nullptr, item->unit};
            f.line(item_line(o, t));
            // With pd, each child with any column bit set gets a parameter line under its item.
            if (o.pd)
                for (const object_record* c = item->children; c; c = c->next)
                    if (c->flags & all_column_bits)
                        write_parameters(f, state, c);
        }
    };
    return write_framed(state, file_name, now, cannot_create, rows);
}

int write_takeoff_file_grouped(export_state& state, const char* file_name, std::time_t now,
                               const writer_notice& cannot_create)
{
    if (const int fault = file_name_fault(file_name))
        return fault;
    // -4 when there are no groups to write.
    if (!state.groups)
        return -4;
    auto rows = [&state](takeoff_file& f, const export_options& o) {
        group_formulas& formulas = formulas_of(state);
        if (group_formula_uses_name(formulas, state.groups, "pi", o.all))
            write_pi_line(f);
        for (object_group* g = state.groups; g; g = g->next) {
            if (!group_is_written(g, o))
                continue;
            // Groups whose unit is "szt." are written with no decimals.
            const int d = code_is(g->unit, "szt.") ? 0 : o.decimals;
            const written_texts texts = formulas.texts(g, d);
            five_fields t{g->name, g->description, texts.formula ? texts.formula->c_str() : "",
                          texts.value ? texts.value->c_str() : nullptr, g->unit};
            f.line(item_line(o, t));
            if (o.pd)
                for (const object_group_child* c = g->children; c; c = c->next)
                    if (c->record && (c->record->flags & all_column_bits))
                        write_parameters(f, state, c->record);
        }
    };
    return write_framed(state, file_name, now, cannot_create, rows);
}

namespace {

// The formulas of the dialog whose workbook is being written: the writer's
// callback has no word of the dialog's state.
group_formulas* workbook_formulas = nullptr;

// The writer's callback; with a cache set it copies the cached text, otherwise it builds a fresh
// one. Any exception gives null instead of reaching the writer.
char* combine_for_workbook(object_group_member* members, int decimals)
{
    try {
        if (workbook_formulas)
            return library_formula(workbook_formulas->combined(members, decimals));
        return combine_group_formula_text(members, decimals);
    } catch (...) {
        return nullptr;
    }
}

// Gives the writer's callback the formulas while the workbook is written.
class workbook_formulas_scope {
public:
    // The previous pointer is kept and put back on exit, so nested scopes restore each other.
    explicit workbook_formulas_scope(group_formulas& formulas) : kept_(workbook_formulas)
    {
        workbook_formulas = &formulas;
    }
    ~workbook_formulas_scope() { workbook_formulas = kept_; }
    workbook_formulas_scope(const workbook_formulas_scope&) = delete;
    workbook_formulas_scope& operator=(const workbook_formulas_scope&) = delete;

private:
    group_formulas* kept_;
};

// A copy of the item list for the workbook writer, in the library's own
// memory, whose values are the measured values with ten decimals: the
// writer rounds them, and the caller's records (and with them the texts by
// which the plug-in finds its entries again) stay as they are.
class workbook_items {
public:
    // Each record is copied and its value text replaced by its measured value printed with ten
    // decimals, or by its own value text when nothing was measured.
    explicit workbook_items(const object_record* items)
    {
        for (const object_record* item = items; item; item = item->next) {
            records_.push_back(*item);
            const std::optional<double> v = measured_value(item);
            values_.push_back(v ? winport::format_fixed(*v, 10) : text_of(item->value));
        }
        for (std::size_t i = 0; i < records_.size(); ++i) {
            object_record& r = records_[i];
            // A record without a value text keeps null unless a measured value exists. values_
            // does not grow after this loop, so these pointers stay valid.
            if (r.value || !values_[i].empty())
                r.value = &values_[i][0];
            // The copies are linked to each other, so the writer walks only the copies.
            r.previous = i > 0 ? &records_[i - 1] : nullptr;
            r.next = i + 1 < records_.size() ? &records_[i + 1] : nullptr;
        }
    }
    object_record* head() { return records_.empty() ? nullptr : &records_[0]; }

private:
    std::vector<object_record> records_;
    std::vector<std::string> values_;
};

} // namespace

// Checks, in order, the file name, then the writer callback (-4), then the options (-1). Grouped
// exports first store each group's measured member sum in its value, then keep the cache reachable
// for the callback while writing. Ungrouped exports pass the copied items.
int export_workbook(export_state& state, const char* file_name)
{
    if (const int fault = file_name_fault(file_name))
        return fault;
    if (!state.write_workbook)
        return -4;
    if (!state.options)
        return -1;
    if (state.grouping_mode() != 0) {
        group_formulas& formulas = formulas_of(state);
        for (object_group* g = state.groups; g; g = g->next)
            if (std::optional<double> v = formulas.members_value(g))
                g->value = *v;
        // The scope ends when the return expression has run, after the writer finishes.
        const workbook_formulas_scope scope(formulas);
        return state.write_workbook(state.groups, file_name, state.options, &combine_for_workbook,
                                    &release_formula_text, state.comments);
    }
    workbook_items items(state.items());
    return state.write_workbook(items.head(), file_name, state.options, &combine_for_workbook,
                                &release_formula_text, state.comments);
}

// ---- Stored defaults --------------------------------------------------------

namespace {

struct option_key {
    const char* key;
    // A pointer to the member, so one table drives both reading and writing.
    uint8_t export_options::*flag;
};

const option_key flag_keys[] = {
    {"col0", &export_options::col0}, {"col1", &export_options::col1},
    {"col2", &export_options::col2}, {"col3", &export_options::col3},
    {"col4", &export_options::col4}, {"xls", &export_options::xls},
    {"pd", &export_options::pd},     {"ntk", &export_options::ntk},
    {"all", &export_options::all},   {"shn", &export_options::shn},
    {"sho", &export_options::sho},   {"shwz", &export_options::shwz},
    {"shwa", &export_options::shwa}, {"shj", &export_options::shj},
};

} // namespace

bool write_default_options(const std::string& ini_path, const export_options& options)
{
    if (ini_path.empty())
        return false;
    winport::IniBatch ini(ini_path);
    for (const option_key& k : flag_keys)
        ini.write_int(defaults_section, k.key, options.*k.flag ? 1 : 0);
    ini.write_int(defaults_section, "grp", options.grouping_mode);
    return ini.commit();
}

bool read_default_options(const std::string& ini_path, export_options& options)
{
    if (ini_path.empty())
        return false;
    const std::string& path = ini_path;
    // A missing or unreadable file gives false and leaves options as they were.
    if (::access(path.c_str(), R_OK) != 0)
        return false;
    // Read once for all the keys.
    const winport::IniSnapshot ini(path, kandlg::longest_settings_line);
    for (const option_key& k : flag_keys)
        if (ini.key_exists(defaults_section, k.key))
            options.*k.flag = ini.read_int(defaults_section, k.key, 0) != 0 ? 1 : 0;
    if (ini.key_exists(defaults_section, "grp"))
        options.grouping_mode = ini.read_int(defaults_section, "grp", 0);
    return true;
}

void load_standard_options(export_options& options)
{
    // Every column is on and nothing is hidden, with no grouping; pd and ntk are on, and xls and
    // all are off.
    options.col0 = options.col1 = options.col2 = options.col3 = options.col4 = 1;
    options.shn = options.sho = options.shwz = options.shwa = options.shj = 0;
    options.grouping_mode = 0;
    options.xls = 0;
    options.all = 0;
    options.pd = 1;
    options.ntk = 1;
}

} // namespace kandlg
