/*
 * Reads measurement blocks back from the drawing and supports making new ones. Attribute tags map
 * to fields of a measurement_record, and unique block names are built from a time stamp checked
 * against the drawing. Names typed earlier are kept per kind in an xrecord under a named
 * dictionary and offered again by the new-object dialog, which is fed and read through fixed
 * boundary buffers. Each prompt field carries a number rule, which field_terms, field_number and
 * field_refusal apply in turn. Unit factors raise a drawing multiplier to the power a type code
 * needs, scale_formula_for_type uses them to rescale a formula's numbers, and
 * evaluate_formula_value then interprets the result.
 */
#include "model/measurement.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/formula_numbers.h"
#include "model/layers.h"
#include "spine/units_record.h"

#include "formula/interpret.h"
#include "formula/rescale.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "winport/numbers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

namespace kanplug {

namespace {

// Upper and lower case of ASCII and of the Polish letters, as the host
// compares names.
wchar_t fold(wchar_t c)
{
    // Only ASCII capitals and the nine Polish capitals listed are folded. Any other character
    // compares as it is, so 'Ä' and 'ä' differ.
    if (c >= L'A' && c <= L'Z')
        return static_cast<wchar_t>(c - L'A' + L'a');
    switch (c) {
    case L'Ą': return L'ą';
    case L'Ć': return L'ć';
    case L'Ę': return L'ę';
    case L'Ł': return L'ł';
    case L'Ń': return L'ń';
    case L'Ó': return L'ó';
    case L'Ś': return L'ś';
    case L'Ź': return L'ź';
    case L'Ż': return L'ż';
    default: return c;
    }
}

std::wstring folded(std::wstring_view s)
{
    std::wstring out(s);
    for (wchar_t& c : out)
        c = fold(c);
    return out;
}

bool same_ignoring_case(std::wstring_view a, std::wstring_view b)
{
    // Lengths must match first, since folding never changes the length.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::wstring cut(const wchar_t* text, std::size_t limit)
{
    // A null text gives an empty string, and limit counts wchar_t units.
    std::wstring s = text ? text : L"";
    if (s.size() > limit)
        s.resize(limit);
    return s;
}

const wchar_t* text_of(const resbuf* data, int code)
{
    const resbuf* rb = find_dxf_group(data, code);
    // Null for a missing group or a null string, so callers need only one test.
    return rb && rb->resval.rstring ? rb->resval.rstring : nullptr;
}

// The field's text: the value cut to the limit, in the room it has.
void put_cut(std::wstring& field, const wchar_t* value, std::size_t limit)
{
    if (!value) {
        field.clear();
        return;
    }
    // At most limit characters are copied: with a limit of 3, "abcdef" becomes "abc".
    field.assign(value, std::min(std::wcslen(value), limit));
}

struct tag_code {
    std::wstring_view tag;
    int code;
};
// Tags are matched with same_ignoring_case, so "ATT_NAZWA" finds kAttName. An unknown tag gives 0.
constexpr tag_code kTagCodes[] = {
    {L"att_nazwa", kAttName}, {L"att_opis", kAttDescription}, {L"att_profil", kAttProfile},
    {L"att_wzor", kAttFormula}, {L"att_typ", kAttTypeCode},   {L"att_list", kAttList},
    {L"att_wartosc", kAttValue},
};

} // namespace

// ---- One measurement read back ---------------------------------------------------------

int attribute_code_of_tag(const wchar_t* tag)
{
    if (!tag)
        return 0;
    const std::wstring_view given(tag);
    for (const tag_code& t : kTagCodes)
        if (same_ignoring_case(given, t.tag))
            return t.code;
    return 0;
}

// Group 2 of an attribute holds its tag.
int attribute_code(const resbuf* entity_data) { return attribute_code_of_tag(text_of(entity_data, 2)); }

int read_measurement_attribute(const resbuf* attrib_data, measurement_record& r)
{
    int code = attribute_code(attrib_data);
    // Group 1 holds the attribute's value.
    const wchar_t* value = text_of(attrib_data, 1);
    switch (code) {
    // Name and description are taken whole, while the other fields are cut to their record limits.
    case kAttName: r.name.assign(value ? value : L""); break;
    case kAttDescription: r.description.assign(value ? value : L""); break;
    // The "{pmr" prefix counts toward kRecordProfileMax, so a long value loses characters from its
    // end.
    case kAttProfile:
        // An empty profile stays empty: "{pmr" alone would name a profile.
        r.profile = value && *value ? cut((std::wstring(L"{pmr") + value).c_str(), kRecordProfileMax)
                                    : std::wstring();
        break;
    case kAttFormula: put_cut(r.formula, value, kRecordFormulaMax); break;
    case kAttTypeCode: put_cut(r.type_code, value, kRecordTypeCodeMax); break;
    case kAttList: put_cut(r.list_name, value, kRecordTextMax); break;
    case kAttValue: put_cut(r.value, value, kRecordTextMax); break;
    default: break;
    }
    // The code is returned even for an unknown tag, so the caller can tell which field, if any,
    // was filled.
    return code;
}

void copy_measurement_field(int code, const measurement_record& from, measurement_record& to)
{
    // Copies only the field the code names. An unknown code copies nothing.
    switch (code) {
    case kAttName: to.name = from.name; break;
    case kAttDescription: to.description = from.description; break;
    case kAttProfile: to.profile = from.profile; break;
    case kAttFormula: to.formula = from.formula; break;
    case kAttTypeCode: to.type_code = from.type_code; break;
    case kAttList: to.list_name = from.list_name; break;
    case kAttValue: to.value = from.value; break;
    default: break;
    }
}

void clear_measurement_record(measurement_record& r)
{
    // Clears the listed strings in place, so any member not listed keeps its value.
    for (std::wstring* field : {&r.name, &r.description, &r.formula, &r.value, &r.type_code, &r.profile, &r.list_name})
        field->clear();
}

int read_measurement_record(measurement_record& record, const ads_name insert)
{
    // Reset first, so a failed read leaves an empty record.
    record = measurement_record();
    resbuf* data = acdbEntGet(insert);
    const wchar_t* type = text_of(data, 0);
    bool is_insert = type && same_ignoring_case(type, L"INSERT");
    acutRelRb(data);
    if (!is_insert)
        return RTERROR;
    ads_name ent;
    // The attributes are the entities that follow the insert.
    if (acdbEntNext(insert, ent) != RTNORM)
        return RTERROR;
    for (;;) {
        resbuf* sub = acdbEntGet(ent);
        const wchar_t* t = text_of(sub, 0);
        // Reading stops at SEQEND, at a missing entity, or at the first entity not on a
        // measurement layer. Nothing after that is looked at.
        bool stop = !sub || (t && same_ignoring_case(t, L"SEQEND")) || !is_on_measurement_layer(sub);
        if (!stop)
            read_measurement_attribute(sub, record);
        acutRelRb(sub);
        ads_name next;
        if (stop || acdbEntNext(ent, next) != RTNORM)
            break;
        ads_name_set(next, ent);
    }
    // Returns RTNORM even when no attribute was read.
    return RTNORM;
}

// ---- Unique block names ------------------------------------------------------------------

namespace {

// The folded block names of the INSERTs whose name matches the pattern.
// The host reads only the names of the references, so a drawing of
// thousands of them costs a measurement little.
std::set<std::wstring> insert_names(const std::wstring& pattern)
{
    std::set<std::wstring> names;
    // Returning true keeps the walk going over every matching insert.
    for_each_insert_named(pattern, [&](const ads_name ent) {
        resbuf* data = acdbEntGet(ent);
        if (const wchar_t* b = text_of(data, 2))
            names.insert(folded(b));
        acutRelRb(data);
        return true;
    });
    return names;
}

} // namespace

bool insert_name_exists(const std::wstring& name)
{
    // The set is gathered through a pattern built from the name, then asked for the folded name.
    return insert_names(literal_pattern(name)).count(folded(name)) > 0;
}

bool block_definition_exists(const std::wstring& name)
{
    resbuf* rec = acdbTblSearch(L"BLOCK", name.c_str(), 0);
    acutRelRb(rec);
    return rec != nullptr;
}

bool block_name_taken(const std::wstring& name)
{
    // A name is taken when a definition or a reference uses it.
    return block_definition_exists(name) || insert_name_exists(name);
}

name_time current_name_time()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    // The time is read in UTC. Only the day of the month down to the millisecond is kept, so the
    // same stamp recurs in another month, and candidates are therefore checked against the
    // drawing.
    std::tm utc{};
    gmtime_r(&secs, &utc);
    name_time t;
    t.day = utc.tm_mday;
    t.hour = utc.tm_hour;
    t.minute = utc.tm_min;
    t.second = utc.tm_sec;
    // Milliseconds come from the epoch count and fall in 0..999.
    t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

std::wstring unique_name_candidate(const std::wstring& base, const name_time& t, int attempt)
{
    wchar_t suffix[64];
    // Each time field has at least two digits and the attempt is unpadded. Day 5, 14:03:09, 7 ms,
    // attempt 2 gives base + "05140309072". Milliseconds of 100 or more take three digits.
    std::swprintf(suffix, 64, L"%02d%02d%02d%02d%02d%d", t.day, t.hour, t.minute, t.second,
                  t.millisecond, attempt);
    return base + suffix;
}

std::optional<std::wstring> make_unique_name(const std::wstring& base, const name_time& t, int tries)
{
    // One walk of the references for all tries (every candidate begins with
    // the name without its counter); the definitions are looked up per
    // candidate (a definition may exist without any reference).
    const std::wstring first = unique_name_candidate(base, t, 0);
    // Candidate 0 ends in "0". Without that character the name is the prefix every candidate
    // shares, whatever the attempt number, and the '*' matches any counter after it.
    std::set<std::wstring> used = insert_names(literal_pattern(first.substr(0, first.size() - 1)) + L"*");
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::wstring name = unique_name_candidate(base, t, attempt);
        if (!used.count(folded(name)) && !block_definition_exists(name))
            return name;
    }
    std::wstring message = tr(L"\nBłąd - Przekroczona liczba elementów (%d)");
    std::wstring count = std::to_wstring(tries);
    // The count goes where %d stands. A translation without %d is printed as it is.
    std::size_t at = message.find(L"%d");
    if (at != std::wstring::npos)
        message.replace(at, 2, count);
    acutPrintf(L"%ls", message.c_str());
    return std::nullopt;
}

std::wstring unique_block_name(const std::wstring& base)
{
    // An empty string means every try was taken, using make_unique_name's default number of tries.
    return make_unique_name(base, current_name_time()).value_or(std::wstring());
}

// ---- Names used before -------------------------------------------------------------------

const wchar_t* names_record_name(int kind)
{
    static const wchar_t* const names[4] = {L"typWyliczeniowy", L"typLiniowy", L"typPowierzchniowy",
                                           L"typObjetosciowy"};
    // Any kind maps onto the four names by its remainder, negatives included: kind -1 gives index
    // 3 and kind 5 gives index 1.
    int k = kind % 4;
    if (k < 0)
        k += 4;
    return names[k];
}

namespace {

// The dictionary's entry as an entity name: 0 found, 1 not there, -1 found
// without name.
int entry_name(const ads_name dict, const wchar_t* key, ads_name out)
{
    resbuf* found = acdbDictSearch(dict, key, 0);
    if (!found)
        return 1;
    // Group -1 of the found entry holds its entity name.
    const resbuf* n = find_dxf_group(found, -1);
    if (n)
        ads_name_set(n->resval.rlname, out);
    acutRelRb(found);
    return n ? 0 : -1;
}

// Returns 0 when the dictionary is found or added, -2 when its entry has no name, and -1 when the
// named object dictionary cannot be read or the addition fails.
int names_dictionary(ads_name out)
{
    ads_name nod;
    if (acdbNamedObjDict(nod) != RTNORM)
        return -1;
    int rc = entry_name(nod, kNamesDictionary, out);
    if (rc == 0)
        return 0;
    if (rc < 0)
        return -2;
    return add_dictionary(nod, kNamesDictionary, out) == RTNORM ? 0 : -1;
}

} // namespace

// Returns 0 when the record existed and 1 when it was made now. Failures are -1 or -2 from the
// dictionary and -3 for the record.
int open_names_record(int kind, ads_name out)
{
    ads_name_clear(out);
    ads_name dict;
    int rc = names_dictionary(dict);
    if (rc < 0)
        return rc;
    const wchar_t* key = names_record_name(kind);
    rc = entry_name(dict, key, out);
    if (rc == 0)
        return 0;
    if (rc < 0)
        return -3;
    ads_name made;
    if (create_xrecord(nullptr, made) != RTNORM)
        return -3;
    // A record the dictionary refused is deleted so that it does not stay in the drawing
    // unreferenced.
    if (acdbDictAdd(dict, key, made) != RTNORM) {
        acdbEntDel(made);
        return -3;
    }
    ads_name_set(made, out);
    return 1;
}

int remember_name(const std::wstring& name, int kind)
{
    // A measurement left without a name gives nothing to offer later.
    if (name.empty())
        return 1;
    ads_name rec;
    if (open_names_record(kind, rec) < 0)
        return -1;
    xrecord_handle h;
    h.read(rec);
    // Group 301 entries hold the names. A name already there, in any case, returns 1 and writes
    // nothing.
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
        if (rb->restype == 301 && rb->resval.rstring && same_ignoring_case(rb->resval.rstring, name))
            return 1;
    resbuf* data = h.copy_chain();
    resbuf* added = acutBuildList(301, name.c_str(), 0);
    if (!added) {
        acutRelRb(data);
        return -1;
    }
    // The copied chain is extended at its tail, so names keep the order they were first used in.
    // It is handed to set_chain and then released here.
    resbuf** tail = &data;
    while (*tail)
        tail = &(*tail)->rbnext;
    *tail = added;
    h.set_chain(data);
    acutRelRb(data);
    // Returns 0 when written, 1 when there is nothing to add, and -1 on failure.
    return h.write() == RTNORM ? 0 : -1;
}

ACHAR** names_used_before(int kind)
{
    // Only looked for: a dialog that is cancelled leaves the drawing as it
    // was, so the record is made when a name is first remembered.
    ads_name nod, dict, rec;
    if (acdbNamedObjDict(nod) != RTNORM || entry_name(nod, kNamesDictionary, dict) != 0 ||
        entry_name(dict, names_record_name(kind), rec) != 0)
        return nullptr;
    xrecord_handle h;
    h.read(rec);
    std::vector<std::wstring> names;
    for (const resbuf* rb = h.chain(); rb; rb = rb->rbnext)
        if (rb->restype == 301 && rb->resval.rstring)
            names.emplace_back(rb->resval.rstring);
    // No names gives null, as a missing record does, so callers test one thing.
    if (names.empty())
        return nullptr;
    // The caller frees the table, as ask_new_object does with free_text_table.
    return make_text_table(names);
}

// ---- The new-object dialog ---------------------------------------------------------------

prompt_field make_prompt_field(const std::wstring& label, const std::wstring& value, int kind,
                               const wchar_t* hint)
{
    prompt_field f;
    f.field_kind = kind;
    // Kinds 1 and 4 take one positive number, 2 a positive sum, and 3 a positive whole count.
    // Other kinds are not checked.
    f.rule = kind == 1 || kind == 4 ? number_rule::positive_number
             : kind == 2            ? number_rule::positive_sum
             : kind == 3            ? number_rule::positive_count
                                    : number_rule::none;
    // Texts are cut to one less than KAN_TEXT_SIZE, leaving room for the terminator in the
    // dialog's buffers.
    f.label = cut(label.c_str(), KAN_TEXT_SIZE - 1);
    f.value = cut(value.c_str(), KAN_TEXT_SIZE - 1);
    if (hint) {
        f.hint = cut(hint, KAN_TEXT_SIZE - 1);
        f.has_hint = true;
    }
    return f;
}

double prompt_field_number(const prompt_field& f)
{
    // Only kind 1 fields are read. Other kinds give -1, and an unreadable kind 1 value gives 0.
    if (f.field_kind != 1)
        return -1.0;
    const std::optional<std::wstring> number = winport::typed_number_text(std::wstring_view(f.value));
    return number ? winport::parse_number(std::wstring_view(*number)).value_or(0.0) : 0.0;
}

namespace {

bool rule_takes_sums(number_rule rule)
{
    return rule == number_rule::positive_sum || rule == number_rule::sum_not_negative;
}

// The field's label as a name in a message: "Wysokość" of "Wysokość:".
std::wstring field_name(const prompt_field& f)
{
    std::wstring name = f.label;
    while (!name.empty() && (name.back() == L':' || name.back() == L' '))
        name.pop_back();
    return name;
}

} // namespace

std::optional<std::vector<winport::typed_term>> field_terms(const prompt_field& f)
{
    if (f.rule == number_rule::none)
        return std::nullopt;
    // Sum rules take every term. Other rules need exactly one term, so "1 + 0,5" fails a plain
    // number field.
    if (rule_takes_sums(f.rule))
        return winport::typed_sum_terms(std::wstring_view(f.value));
    std::optional<std::vector<winport::typed_term>> one = winport::typed_sum_terms(std::wstring_view(f.value));
    if (!one || one->size() != 1)
        return std::nullopt;
    const double v = one->front().value;
    // A count must also be whole and fit an int: 2.5 and 3e9 are both refused.
    if (f.rule == number_rule::positive_count && (v != std::floor(v) || v > 2147483647.0))
        return std::nullopt;
    return one;
}

std::optional<double> field_number(const prompt_field& f)
{
    const std::optional<std::vector<winport::typed_term>> terms = field_terms(f);
    if (!terms)
        return std::nullopt;
    double sum = 0;
    for (const winport::typed_term& t : *terms)
        sum += t.value;
    // The sum of the terms; a single term gives its own value.
    return sum;
}

std::wstring field_refusal(const prompt_field& f)
{
    if (f.rule == number_rule::none)
        return L"";
    const std::optional<double> v = field_number(f);
    const wchar_t* refused = nullptr;
    // The tests run in order and the first failing one picks the message: a count of 0 gets the
    // whole-number message, not the "greater than 0" one.
    if (f.rule == number_rule::positive_count && (!v || !(*v >= 1)))
        refused = N_(L"W polu \"%ls\" należy podać liczbę całkowitą większą od 0, a podano \"%ls\".");
    else if (!v && rule_takes_sums(f.rule))
        refused = N_(L"W polu \"%ls\" należy podać liczbę albo sumę liczb (na przykład 2,5 albo 1 + 0,5), a "
                     "podano \"%ls\".");
    else if (!v)
        refused = N_(L"W polu \"%ls\" należy podać liczbę (na przykład 2,5 albo 1 000,5), a podano \"%ls\".");
    else if (f.rule == number_rule::sum_not_negative && *v < 0)
        refused = N_(L"Wartość w polu \"%ls\" nie może być mniejsza od 0.");
    else if (f.rule != number_rule::sum_not_negative && !(*v > 0))
        refused = N_(L"Wartość w polu \"%ls\" musi być większa od 0.");
    if (!refused)
        return L"";
    // Both %ls take the label without its trailing colon and spaces, and the value as typed.
    return fill_text(tr(refused), {field_name(f), f.value});
}

double prompt_field_set_number(prompt_field& f, double x)
{
    // Only kind 1 fields are rewritten, with six decimals. x is returned as given either way.
    if (f.field_kind == 1)
        f.value = winport::format_fixed_w(x, 6);
    return x;
}

namespace {

// A field in its boundary form, with the storage of its hint.
struct boundary_field {
    field_descriptor d{};
    std::string hint;

    void fill(const prompt_field& f)
    {
        d.kind = static_cast<std::uint32_t>(f.field_kind);
        d.edit_mask = nullptr;
        put_boundary_field(d.value, sizeof d.value, f.value);
        put_boundary_field(d.label, sizeof d.label, f.label);
        if (f.has_hint) {
            // hint must live as long as d, because d.hint points into its buffer. rows keeps both
            // alive through the dialog call.
            hint = to_boundary(f.hint);
            d.hint = &hint[0];
        }
    }
};

} // namespace

int ask_new_object(int kind, object_node** notes, prompt_field* name, prompt_field* field2,
                   prompt_field* field3, prompt_field* field4, prompt_field* field5)
{
    // Returns -1 when the dialog library lacks the call.
    if (!dialog().new_obj)
        return -1;
    units_record units;
    read_units_record(units);

    // The converted names are kept in this vector so the char* table below points into live
    // strings until the dialog returns.
    std::vector<std::string> names;
    if (ACHAR** table = names_used_before(kind)) {
        for (ACHAR** t = table; *t; ++t)
            names.push_back(to_boundary(*t));
        free_text_table(table);
    }
    std::vector<char*> name_table;
    for (std::string& n : names)
        name_table.push_back(&n[0]);
    // The table ends with a null pointer.
    name_table.push_back(nullptr);

    prompt_field* fields[5] = {name, field2, field3, field4, field5};
    boundary_field rows[5];
    field_descriptor* descriptors[5] = {};
    for (int i = 0; i < 5; ++i)
        if (fields[i]) {
            rows[i].fill(*fields[i]);
            descriptors[i] = &rows[i].d;
        }

    object_node* none = nullptr;
    // Without a caller's list a local one is lent, and whatever the dialog leaves in it is freed
    // afterwards.
    object_node** list = notes ? notes : &none;
    // The dialogs take a window of the form toolkit as owner; the host's main
    // window is none, so they stand free above it.
    int result = dialog().new_obj(nullptr, names.empty() ? nullptr : name_table.data(), list,
                                  *list != nullptr ? 1 : 0, descriptors[0], descriptors[1],
                                  descriptors[2], descriptors[3], descriptors[4], units.precision);
    if (!notes && none && dialog().del_obj_list)
        dialog().del_obj_list(none);
    if (result != 1)
        return -1;
    for (int i = 0; i < 5; ++i)
        if (fields[i]) {
            // The terminator is forced in case the dialog filled the whole buffer.
            rows[i].d.value[KAN_TEXT_SIZE - 1] = '\0';
            fields[i]->value = from_boundary(rows[i].d.value);
        }
    // Only a confirmed dialog remembers the name, so a cancel leaves the names record unchanged.
    if (name)
        remember_name(name->value, kind);
    return 0;
}

object_node* standard_notes_of_type(const std::wstring& type_code)
{
    // An empty code, or a library without the call, gives null.
    if (type_code.empty() || !dialog().get_ntk_from_db)
        return nullptr;
    std::string code = to_boundary(type_code);
    return dialog().get_ntk_from_db(nullptr, code.c_str());
}

// ---- Unit factors --------------------------------------------------------------------------

namespace {

bool code_in(std::wstring_view code, std::initializer_list<const wchar_t*> codes)
{
    for (const wchar_t* c : codes)
        if (same_ignoring_case(code, c))
            return true;
    return false;
}

// Any p other than 0, 1 or 2 gives f cubed.
double power_of(double f, int p) { return p == 0 ? 1.0 : p == 1 ? f : p == 2 ? f * f : f * f * f; }

// A volume between cross sections, "(A1+A2)/@2*L": the areas are areas in
// drawing units, the distance L between the stations, its last number, a
// length. Volumes of earlier versions kept L in metres, marked '@'.
bool ends_in_length(std::wstring_view code, std::wstring_view formula)
{
    if (!code_in(code, {L"POP"}))
        return false;
    const std::vector<formula::formula_number> numbers = formula::numbers_of_formula(formula);
    // The last number, when unmarked, is the distance between stations. A formula with a single
    // number is not a volume between sections.
    return numbers.size() > 1 && !numbers.back().marked;
}

} // namespace

int formula_factor_power(std::wstring_view code)
{
    if (code_in(code, {L"M", L"3P", L"POP", L"POP_POW", L"RPF", L"BIEG", L"SPOCZ"}))
        return 2;
    if (code_in(code, {L"L", L"P", L"S", L"3D", L"RF", L"SIEC", L"OBS", L"PODS", L"RUR", L"SZAL"}))
        return 1;
    // Codes not listed give power 0, so their formula numbers are left unscaled.
    return 0;
}

int value_factor_power(std::wstring_view code)
{
    if (code_in(code, {L"L", L"S", L"SIEC", L"OBS", L"PODS", L"RUR", L"SZAL"}))
        return 1;
    if (code_in(code, {L"W", L"LPP", L"STUD"}))
        return 0;
    // Unlisted codes default to power 2, unlike the formula power, which defaults to 0.
    return 2;
}

namespace {

// A wall whose heights are in drawing units, "(a+b)*(h)" or
// "d*((h1)+(h2))/@2": no number is marked but the divisor of the mean. Its
// value is a length times a length; a wall of constant heights ("@h") a
// length times a constant.
bool wall_of_rescaled_heights(std::wstring_view code, std::wstring_view formula)
{
    if (!code_in(code, {L"S"}))
        return false;
    const std::vector<formula::formula_number> numbers = formula::numbers_of_formula(formula);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i].marked) {
            // A marked number is allowed only as the last one, directly after "/@". begin points
            // just past the '@'.
            const bool divisor = i + 1 == numbers.size() && numbers[i].begin >= 2 &&
                                 formula.substr(numbers[i].begin - 2, 2) == L"/@";
            if (!divisor)
                return false;
        }
    // A single number is not a wall of heights.
    return numbers.size() > 1;
}

} // namespace

double formula_unit_factor(std::wstring_view code, double f) { return power_of(f, formula_factor_power(code)); }
double value_unit_factor(std::wstring_view code, double f) { return power_of(f, value_factor_power(code)); }
double value_unit_factor(std::wstring_view code, double f, std::wstring_view formula)
{
    // Adds one power for a POP volume ending in a length or a wall of rescaled heights: a
    // multiplier of 2 on a POP value, base power 2, gives 2 cubed, which is 8.
    return power_of(f, value_factor_power(code) +
                           (ends_in_length(code, formula) || wall_of_rescaled_heights(code, formula) ? 1 : 0));
}

std::optional<std::wstring> scale_formula_for_type(std::wstring_view formula, double multiplier,
                                                   std::wstring_view type_code, bool keep_marks)
{
    std::wstring text(formula);
    // factor is the multiplier raised to the type's formula power: a multiplier of 2 on a code of
    // power 2 gives 4.
    const double factor = formula_unit_factor(type_code, multiplier);
    // A volume of an area times a height, "(area)*(h)": the area is an area
    // in drawing units, the height a length. Scaling the height like the
    // area would be wrong by the multiplier. A height kept constant ('@')
    // leaves the area as the only number to scale.
    if (code_in(type_code, {L"3P"}))
        return rescale_formula(text, factor, multiplier, 10, keep_marks);
    if (ends_in_length(type_code, text))
        return formula::rescale_numbers(text, 10,
                                        [&](const formula::formula_number& n, std::size_t index, std::size_t count) {
                                            if (n.marked)
                                                return n.value;
                                            // Unmarked numbers scale by factor, except the last,
                                            // the distance, which takes the multiplier alone.
                                            // Marked numbers stay as they are.
                                            return n.value * (index + 1 == count ? multiplier : factor);
                                        },
                                        keep_marks);
    return formula::rescale_formula(text, factor, 10, keep_marks);
}

int evaluate_formula_value(const std::wstring& formula, const std::wstring& type_code, double multiplier,
                           double& value)
{
    // value is zeroed first, so any failure leaves 0. The result is 0 on success and -1 otherwise.
    value = 0;
    VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::plug_in);
    define_pi(&interpreter);
    // The where clause is rewritten before scaling, so the numbers scaled are those of the
    // rewritten text.
    std::unique_ptr<wchar_t[]> rewritten = rewrite_where_clause(formula.c_str());
    if (!rewritten)
        return -1;
    std::optional<std::wstring> scaled = scale_formula_for_type(rewritten.get(), multiplier, type_code);
    if (!scaled)
        return -1;
    double v = 0;
    if (!interpreter.interpret_evaluate_wide(scaled->c_str(), &v))
        return -1;
    value = v;
    return 0;
}

std::wstring displayed_value_text(const std::wstring& formula, const std::wstring& type_code, double multiplier)
{
    double value = 0;
    if (evaluate_formula_value(formula, type_code, multiplier, value) != 0)
        return std::wstring();
    // A formula that cannot be evaluated shows as empty text. Otherwise the value is shown with
    // three decimals.
    return winport::format_fixed_w(value, 3);
}

// ---- Formula texts ---------------------------------------------------------------------------

bool is_height_constant()
{
    units_record u;
    read_units_record(u);
    return (u.format_flags & 0x20) != 0;
}

std::wstring multiply_formula_by_height(const std::wstring& formula, double height)
{
    std::wstring h = winport::format_fixed_w(height, 10);
    // With a constant height, the height is written after '@', so a later rescaling leaves it
    // alone: formula f and height h give "(f)*(@h)".
    return L"(" + formula + (is_height_constant() ? L")*(@" : L")*(") + h + L")";
}

namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Characters a variable name is made of (any letter beyond ASCII counts:
// names take Polish letters).
bool is_name_char(wchar_t c)
{
    // '[' and ']' count as name characters, as does any character from 0x80 up.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L'[' ||
           c == L']' || c >= 0x80;
}

// True when the run of digits and decimal points ending just before e is
// a number of its own (not the tail of a name such as "h1").
bool number_ends_before(std::wstring_view t, std::size_t e)
{
    std::size_t j = e;
    while (j > 0 && (is_digit(t[j - 1]) || t[j - 1] == L'.' || t[j - 1] == L','))
        --j;
    // A run preceded by a name character belongs to a name, like the 1 of "h1". An empty run is no
    // number.
    return j < e && (j == 0 || !is_name_char(t[j - 1]));
}

// True when the digit or '.' at i continues a number or a name instead of
// beginning a number.
bool continues_something(std::wstring_view t, std::size_t i)
{
    if (i == 0)
        return false;
    wchar_t p = t[i - 1];
    // A digit right after '@' is already marked, so it is not marked twice.
    if (is_digit(p) || p == L'.' || p == L',' || p == L'@' || is_name_char(p))
        return true;
    // The signed exponent of 2.5E-3 belongs to its number.
    return (p == L'+' || p == L'-') && i >= 2 && (t[i - 2] == L'e' || t[i - 2] == L'E') &&
           number_ends_before(t, i - 2);
}

} // namespace

std::wstring mark_numbers_constant(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        // A point starts a number only when a digit follows it: "2*h1+.5" becomes "@2*h1+@.5", and
        // the 1 of h1 is left alone.
        bool starts = is_digit(c) || (c == L'.' && i + 1 < text.size() && is_digit(text[i + 1]));
        if (starts && !continues_something(text, i))
            out.push_back(L'@');
        out.push_back(c);
    }
    return out;
}

double sum_of_signed_numbers(std::wstring_view text)
{
    std::wstring t(text);
    // Decimal commas become points before parsing.
    for (wchar_t& c : t)
        if (c == L',')
            c = L'.';
    double sum = 0;
    double sign = 1;
    std::size_t i = 0;
    while (i < t.size()) {
        wchar_t c = t[i];
        if (c == L'+' || c == L'-') {
            // A sign applies to every later number until the next sign: "5-2 3" gives 5 - 2 - 3 =
            // 0.
            sign = c == L'+' ? 1 : -1;
            ++i;
            continue;
        }
        // Only a digit or point that does not follow another starts a number. Any other character,
        // letters included, is skipped.
        bool number_start = (is_digit(c) || c == L'.') && (i == 0 || !(is_digit(t[i - 1]) || t[i - 1] == L'.'));
        if (number_start) {
            std::size_t used = 0;
            double v = winport::parse_number_prefix(std::wstring_view(t).substr(i), &used);
            // A start that parses nothing is skipped one character at a time.
            if (used > 0) {
                sum += sign * v;
                i += used;
                continue;
            }
        }
        ++i;
    }
    return sum;
}

} // namespace kanplug
