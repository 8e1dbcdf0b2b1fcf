/*
 * Manages measurement layers as pairs that share one list name. Each mode has a layer prefix, and
 * modes come in pairs: an even plus side and an odd minus side. Three dialog groups each hold one
 * pair. Each round of layers_command or choose_measurement_layer rebuilds the groups from the
 * layer table and binds them into the C table the layer manager reads. carry_out then chooses,
 * creates, renames or deletes both layers of a list, and the loop repeats until the answer ends
 * it. Deleting also drops notes and block definitions that nothing references any more.
 */
#include "managers/layer_manager.h"

#include "model/blocks.h"
#include "spine/command_row.h"
#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "lists/notes.h"
#include "spine/settings.h"

#include "kandlg/layer_names.h"
#include "kandlg/settings_rules.h"
#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <array>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kanplug {

namespace {

// One group per pair of modes: group g holds modes 2g and 2g+1, as layers_command indexes the
// prefixes.
constexpr int kGroupCount = 3;
// One slot of the dialog's name table is kept for the null that bind writes after the last name.
constexpr int kMaxListNames = KAN_LAYER_NAMES - 1;
// Size of the buffer the dialog writes the chosen or typed name into.
constexpr int kNameBuffer = 512;

// Answers of the layer manager; carry_out treats any other value as the end of the dialog.
constexpr int kResultChoose = 1;
constexpr int kResultClose = 2;
constexpr int kResultDelete = 3;
constexpr int kResultCreate = 4;
constexpr int kResultRename = 5;

const wchar_t* const kGroupCaptions[kGroupCount] = {
    L"Vivovuvev liniowy/punktowy", L"Vivovuvev powierzchniowy", L"Vivovuvev objętościowy"};

// Every match of layer and list names in this file goes through the layer-name rules' comparison.
bool same_name(const std::wstring& a, const std::wstring& b)
{
    return kan_layers::layer_names_equal(std::wstring_view(a), std::wstring_view(b));
}


// Shows the translated message with its first %s replaced by the detail; a message without %s is
// shown unchanged.
void tell_user(const std::wstring& polish, const std::wstring& detail = std::wstring())
{
    std::wstring text = tr(polish);
    std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, detail);
    host_message_box(adsw_acadMainWnd(), text.c_str(), L"Kantemor", KAN_MB_OK);
}

std::wstring layer_of(const resbuf* data)
{
    const resbuf* l = find_dxf_group(data, 8);
    return l && l->resval.rstring ? std::wstring(l->resval.rstring) : std::wstring();
}

std::wstring text_group(const resbuf* data, int code)
{
    const resbuf* g = find_dxf_group(data, code);
    return g && g->resval.rstring ? std::wstring(g->resval.rstring) : std::wstring();
}

// Every entity of model space (sub-entities included), then of every block
// definition; the visitor gets the name and the data (released after it).
void for_each_entity(const std::function<void(const ads_name, const resbuf*)>& visit)
{
    ads_name e = {0, 0};
    ads_name next;
    // Starting from null gives the first entity; each step goes on from the one just visited until
    // the walk runs out.
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        visit(e, data);
        acutRelRb(data);
    }
    // The first entity (group -2) of each block definition is gathered during the table walk, so
    // the visitor runs only after that walk is over; definitions without entities are left out.
    std::vector<std::array<std::int64_t, 2>> firsts;
    for (resbuf* rec = acdbTblNext(L"BLOCK", 1); rec; rec = acdbTblNext(L"BLOCK", 0)) {
        if (const resbuf* f = find_dxf_group(rec, -2))
            if (!ads_name_nil(f->resval.rlname))
                firsts.push_back({f->resval.rlname[0], f->resval.rlname[1]});
        acutRelRb(rec);
    }
    for (const auto& f : firsts) {
        ads_name b = {f[0], f[1]};
        // Each definition's chain is followed from its first entity until acdbEntNext fails; the
        // comma expression moves b on and keeps the condition true.
        do {
            resbuf* data = acdbEntGet(b);
            visit(b, data);
            acutRelRb(data);
        } while (acdbEntNext(b, next) == RTNORM && (ads_name_set(next, b), true));
    }
}

// ---- Notes of erased measurements ---------------------------------------------

std::wstring note_key(const ads_name insert)
{
    // Empty when the reference yields no note key.
    std::wstring key;
    return note_key_of_measurement(insert, key) == 0 ? key : std::wstring();
}

bool key_still_used(const std::wstring& key)
{
    // True when a block reference on a measurement layer still has the key, compared without case;
    // the walk stops at the first such reference.
    bool used = false;
    ads_name e = {0, 0}, next;
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM && !used; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        bool insert = data && text_group(data, 0) == L"INSERT" && is_on_measurement_layer(data);
        acutRelRb(data);
        if (insert && wcscasecmp(note_key(e).c_str(), key.c_str()) == 0)
            used = true;
    }
    return used;
}

// Removes the note entry of the (erased) measurement under the key and
// erases its xrecord.
void remove_note(const ads_name insert, const std::wstring& key)
{
    ads_name nod, notes;
    // An empty key names no entry, so nothing is done.
    if (key.empty() || acdbNamedObjDict(nod) != RTNORM)
        return;
    // Without any notes there is nothing to remove (and no dictionary to make).
    resbuf* any = acdbDictSearch(nod, kNotesDictionaryName, 0);
    acutRelRb(any);
    if (!any)
        return;
    // Clearing the reference's notes through the notes dictionary comes first; when the reference
    // then has no notes, nothing more is done.
    if (open_notes_dictionary(notes) >= 0 && !ads_name_nil(notes)) {
        write_measurement_notes(notes, insert, nullptr);
        if (!has_measurement_notes(notes, insert))
            return;
    }
    // Otherwise the key's entry is looked up in the notes dictionary found under the named object
    // dictionary, whose own name is its group -1.
    resbuf* dict = acdbDictSearch(nod, kNotesDictionaryName, 0);
    const resbuf* dn = find_dxf_group(dict, -1);
    if (dn) {
        ads_name d;
        ads_name_set(dn->resval.rlname, d);
        if (resbuf* entry = acdbDictSearch(d, key.c_str(), 0)) {
            ads_name x = {0, 0};
            if (const resbuf* xn = find_dxf_group(entry, -1))
                ads_name_set(xn->resval.rlname, x);
            acutRelRb(entry);
            // The xrecord is erased only once its entry has been removed, and only when its name
            // was read.
            if (acdbDictRemove(d, key.c_str()) == RTNORM && !ads_name_nil(x))
                acdbEntDel(x);
        }
    }
    acutRelRb(dict);
}

bool block_referenced(const std::wstring& block)
{
    // True when any INSERT, in model space or in a block definition, names the block, compared
    // without case.
    bool used = false;
    for_each_entity([&](const ads_name, const resbuf* data) {
        if (!used && data && text_group(data, 0) == L"INSERT" &&
            wcscasecmp(text_group(data, 2).c_str(), block.c_str()) == 0)
            used = true;
    });
    return used;
}

// ---- Layer records -------------------------------------------------------------

AcDbLayerTableRecord* open_layer(const std::wstring& name)
{
    // The table is opened for reading and closed here, while the record comes back open for
    // writing and the caller closes it. Null when the layer is missing.
    AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    AcDbLayerTable* table = nullptr;
    if (!db || db->getLayerTable(table, AcDb::kForRead) != Acad::eOk)
        return nullptr;
    AcDbLayerTableRecord* rec = nullptr;
    if (table->getAt(name.c_str(), rec, AcDb::kForWrite) != Acad::eOk)
        rec = nullptr;
    table->close();
    return rec;
}

// Splits 0xRRGGBB into its three bytes, so 0x336699 gives 0x33, 0x66 and 0x99; bits above 24 are
// dropped.
AcCmColor true_colour(std::uint32_t rgb)
{
    AcCmColor c;
    c.setRGB(static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
             static_cast<std::uint8_t>(rgb & 0xFF));
    return c;
}

// The palette colour of the index, or the mode's own when the index names
// no entry.
std::uint32_t colour_for(long long index, int mode)
{
    if (auto rgb = kan_settings::palette_rgb(palette(), index))
        return *rgb;
    // When the mode's colour names no entry either, the result is 0.
    return kan_settings::palette_rgb(palette(), colour_of_mode(mode)).value_or(0);
}

// Entities that name the layer follow it to its new name.
void move_layer_references(const std::wstring& from, const std::wstring& to)
{
    // References are gathered over the whole walk and changed only after it, so no entity is
    // modified while the walk is going on.
    std::vector<std::array<std::int64_t, 2>> moved;
    for_each_entity([&](const ads_name e, const resbuf* data) {
        if (data && same_name(layer_of(data), from))
            moved.push_back({e[0], e[1]});
    });
    for (const auto& m : moved) {
        ads_name e = {m[0], m[1]};
        // A list of the entity's name (-1) and its new layer (8) is all acdbEntMod gets.
        resbuf* change = acutBuildList(-1, e, 8, to.c_str(), 0);
        acdbEntMod(change);
        acutRelRb(change);
    }
}

// ---- Groups shown in the dialog ---------------------------------------------------

struct group_texts {
    // bind fills its pointers from the strings below, so bind must follow the last add and precede
    // each dialog call. make_group keeps the object behind a unique_ptr, so &group stays put while
    // the groups vector grows.
    layer_group group{};
    std::string caption;
    std::string prefix;
    std::wstring wide_prefix;
    std::vector<std::string> names;   // as the dialog shows them
    std::vector<std::wstring> wide;   // as the drawing has them

    // Records a layer's colour under its list name; names and wide run in parallel, so index k is
    // one list in both and in the colour arrays. A new name gets a row with both colours at -1,
    // then one side is set. For example, list A's minus layer with entry 5 and then its plus layer
    // with entry 3 give one row with plus 3 and minus 5. Names beyond kMaxListNames are dropped.
    void add(const std::wstring& list_name, bool minus, std::optional<int> colour)
    {
        std::size_t k = 0;
        while (k < wide.size() && !same_name(wide[k], list_name))
            ++k;
        if (k == wide.size()) {
            if (static_cast<int>(wide.size()) >= kMaxListNames)
                return;
            wide.push_back(list_name);
            names.push_back(to_boundary(list_name));
            group.plus_colours[k] = -1;
            group.minus_colours[k] = -1;
        }
        (minus ? group.minus_colours : group.plus_colours)[k] = colour.value_or(-1);
    }
    void bind()
    {
        group.caption = caption.data();
        group.prefix = prefix.data();
        for (std::size_t k = 0; k < names.size(); ++k)
            group.names[k] = names[k].data();
        // The null marks the end of the names for the dialog.
        group.names[names.size()] = nullptr;
    }
    // The drawing's spelling of a list name the dialog handed back.
    std::wstring wide_name(const char* shown) const
    {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k] == shown)
                return wide[k];
        // A text the dialog made up, such as a new name, is converted back instead.
        return from_boundary(shown);
    }
    std::wstring wide_full_name(const char* shown) const
    {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (prefix + names[k] == shown)
                return wide_prefix + wide[k];
        return from_boundary(shown);
    }
};

std::unique_ptr<group_texts> make_group(const wchar_t* caption, const wchar_t* prefix)
{
    // The caption is translated, and the prefix is kept both as the drawing spells it and as the
    // dialog shows it.
    auto g = std::make_unique<group_texts>();
    g->caption = to_boundary(tr(caption));
    g->wide_prefix = prefix;
    g->prefix = to_boundary(prefix);
    return g;
}

// Calls the layer manager over the groups; 2 when the library lacks it.
int show_manager(std::vector<std::unique_ptr<group_texts>>& groups, int& group_index, char* name,
                 int& first, int& minus)
{
    if (!dialog().lymgr)
        return kResultClose;
    // The dialog gets a null-terminated table of the groups, bound afresh for this call.
    std::vector<layer_group*> table;
    for (auto& g : groups) {
        g->bind();
        table.push_back(&g->group);
    }
    table.push_back(nullptr);
    // Before every call the name is cleared and first and minus start at 1 and 2; the dialog
    // writes its answer into them and into group_index.
    name[0] = '\0';
    first = 1;
    minus = 2;
    return dialog().lymgr(reinterpret_cast<kan_window>(adsw_acadMainWnd()), table.data(), &group_index,
                          name, kNameBuffer, &first, &minus, &settings());
}

// One record of the layer table at a time, in table order.
void for_each_layer(const std::function<void(const std::wstring&, const resbuf*)>& visit)
{
    // Each record is released right after its visit, so a visitor must not keep pointers into it.
    for (resbuf* rec = acdbTblNext(L"LAYER", 1); rec; rec = acdbTblNext(L"LAYER", 0)) {
        visit(text_group(rec, 2), rec);
        acutRelRb(rec);
    }
}

bool name_acceptable(const std::wstring& prefix, const std::wstring& name)
{
    // The name is checked against the rules together with the prefix it will get; a faulty one is
    // reported to the user.
    if (kan_layers::layer_name_fault(std::wstring_view(prefix), std::wstring_view(name)) ==
        kan_layers::LayerNameFault::none)
        return true;
    tell_user(L"Nieprawidłowa nazwa warstwy: \"%s\".", name);
    return false;
}

// Adds the layers in order; when one cannot be made, the ones made here go
// again and the user is told. True when all exist afterwards.
bool create_layers(const std::vector<std::pair<std::wstring, std::uint32_t>>& layers)
{
    // On a failure only layers made by this call are erased; layers that already existed are
    // skipped and left alone.
    std::vector<std::wstring> made;
    for (const auto& [name, rgb] : layers) {
        if (layer_exists(name))
            continue;
        // A layer counts as made only when it can be found after add_layer succeeds.
        if (add_layer(name, rgb) != RTNORM || !layer_exists(name)) {
            for (const auto& m : made)
                if (AcDbLayerTableRecord* rec = open_layer(m)) {
                    rec->erase();
                    rec->close();
                }
            tell_user(L"Nie można utworzyć warstwy %s.", name);
            return false;
        }
        made.push_back(name);
    }
    return true;
}

// The palette entry of a layer record's true colour (group 420).
std::optional<int> palette_entry_of_true_colour(const resbuf* rec)
{
    if (const resbuf* t = find_dxf_group(rec, 420)) {
        // The low 24 bits of the true colour are compared with the low 24 bits of each palette
        // entry, and the first equal entry wins.
        const std::uint32_t rgb = static_cast<std::uint32_t>(t->resval.rlong) & 0xFFFFFFu;
        for (int i = 0; i < kPaletteSize; ++i)
            if ((palette()[i] & 0xFFFFFFu) == rgb)
                return i;
    }
    return std::nullopt;
}

bool has_colour_off_palette(const std::wstring& layer)
{
    resbuf* rec = acdbTblSearch(L"LAYER", layer.c_str(), 0);
    // True only for a layer whose group 420 matches no palette entry; a layer without group 420
    // gives false.
    const bool off = find_dxf_group(rec, 420) && !palette_entry_of_true_colour(rec);
    acutRelRb(rec);
    return off;
}

struct rename_step {
    std::wstring from, to;
    int colour;  // palette index, or negative: the colour stays
};

// Renames the layers that exist; nothing when one of the new names is
// taken by another layer (the user is told).
bool rename_layers(const std::vector<rename_step>& steps)
{
    // All new names are checked before any layer is renamed, so a taken name leaves every layer as
    // it was. A step whose old layer is missing is dropped. A new name equal to its own old name,
    // ignoring case, counts as free.
    std::vector<rename_step> todo;
    for (const rename_step& s : steps) {
        if (!layer_exists(s.from))
            continue;
        if (!same_name(s.from, s.to) && layer_exists(s.to)) {
            tell_user(L"Warstwa o podanej nazwie już istnieje: %s.", s.to);
            return false;
        }
        todo.push_back(s);
    }
    // The current layer is read once, so that when it is renamed its new name can be made current.
    const std::wstring clayer = current_layer();
    for (const rename_step& s : todo) {
        AcDbLayerTableRecord* rec = open_layer(s.from);
        if (!rec)
            continue;
        // A true colour that is no palette entry has no index to give
        // back: the layer keeps it.
        const bool own_colour = has_colour_off_palette(s.from);
        // The colour check above has to run before setName, because it looks the layer up by its
        // old name.
        rec->setName(s.to.c_str());
        if (auto rgb = kan_settings::palette_rgb(palette(), s.colour); rgb && !own_colour)
            rec->setColor(true_colour(*rgb));
        rec->close();
        move_layer_references(s.from, s.to);
        if (same_name(clayer, s.from))
            set_current_layer(s.to);
    }
    return true;
}

void delete_list(const std::wstring& first, const std::wstring& second)
{
    // The current layer moves to 0 first, because layer_in_use counts the current layer and would
    // keep it from being erased.
    set_current_layer(L"0");
    delete_layer_with_measurements(first);
    delete_layer_with_measurements(second);
    current_measurement_layer().clear();
}

// The layer the drawing's current one and the one measured on.
void make_current(const std::wstring& layer)
{
    set_current_layer(layer);
    current_measurement_layer() = layer;
    keep_current_layer();
}

// The layer of the name chosen in the group, made current when it is there.
void choose_layer(const group_texts& g, const char* name)
{
    // The dialog's name carries the group's prefix; a layer that no longer exists is not made
    // current.
    std::wstring layer = g.wide_full_name(name);
    if (layer_exists(layer))
        make_current(layer);
}

// The two layers of a list as the manager works on them: the first is made,
// renamed and deleted before the second, which becomes current.
struct list_pair {
    std::wstring first, second;  // prefixes
    // The parity of each mode picks its plus or minus colour.
    int first_mode, second_mode;
};

// Does what the manager's answer asks of the pair: first and minus are what
// the dialog gave (the plus and minus colours of a new list, the renamed
// row in first). False when the answer ends the manager: a layer chosen,
// closed, or anything the dialog gives after an error.
bool carry_out(int result, const group_texts& g, const char* name, const list_pair& pair, int first, int minus)
{
    // For a new list, an odd mode takes the dialog's minus value and an even mode its first value.
    const auto chosen_colour = [&](int mode) { return (mode & 1) ? minus : first; };
    // For a rename, the colour stored for the renamed row (index first) on the mode's side; -1
    // when that side had none.
    const auto row_colour = [&](int mode) {
        return (mode & 1) ? g.group.minus_colours[first] : g.group.plus_colours[first];
    };
    switch (result) {
    case kResultChoose:
        choose_layer(g, name);
        return false;
    case kResultDelete: {
        // The drawing's spelling of the list name, so both layers are found even when the dialog's
        // text differs from it.
        std::wstring list = g.wide_name(name);
        delete_list(pair.first + list, pair.second + list);
        return true;
    }
    case kResultCreate: {
        std::wstring list = from_boundary(name);
        // The name is checked with the second prefix only; any answer that fails here keeps the
        // manager open.
        if (!name_acceptable(pair.second, list))
            return true;
        // The first layer is made before the second. When either fails, the layers this call made
        // are undone, and only on success does the second become current.
        if (create_layers({{pair.first + list, colour_for(chosen_colour(pair.first_mode), pair.first_mode)},
                           {pair.second + list, colour_for(chosen_colour(pair.second_mode), pair.second_mode)}}))
            make_current(pair.second + list);
        return true;
    }
    case kResultRename: {
        // first is the renamed row; an index outside the rows is ignored.
        if (first < 0 || first >= static_cast<int>(g.wide.size()))
            return true;
        std::wstring list = from_boundary(name);
        if (!name_acceptable(pair.second, list))
            return true;
        const std::wstring& old = g.wide[first];
        // Each layer gets the palette colour the manager showed for its row.
        if (rename_layers({{pair.first + old, pair.first + list, row_colour(pair.first_mode)},
                           {pair.second + old, pair.second + list, row_colour(pair.second_mode)}}))
            current_measurement_layer() = pair.second + list;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::optional<int> layer_palette_index(const resbuf* rec)
{
    if (std::optional<int> entry = palette_entry_of_true_colour(rec))
        return entry;
    // Group 62 is consulted only when no palette entry matches the true colour.
    if (const resbuf* c = find_dxf_group(rec, 62))
        return kan_settings::layer_colour_index(c->resval.rint);
    return std::nullopt;
}

int erase_layer_entities(const std::wstring& layer)
{
    // Entities are gathered first and erased after the walk, which steps on from each entity to
    // the next.
    std::vector<std::array<std::int64_t, 2>> doomed;
    ads_name e = {0, 0}, next;
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        // Sub-entities go with their parent.
        bool main = data && text_group(data, 0) != L"ATTRIB" && text_group(data, 0) != L"VERTEX" &&
                    text_group(data, 0) != L"SEQEND";
        if (main && same_name(layer_of(data), layer))
            doomed.push_back({e[0], e[1]});
        acutRelRb(data);
    }
    for (const auto& d : doomed) {
        ads_name n = {d[0], d[1]};
        acdbEntDel(n);
    }
    // Only top-level entities are counted.
    return static_cast<int>(doomed.size());
}

bool layer_in_use(const std::wstring& layer)
{
    // The current layer counts as used even with nothing on it.
    if (same_name(current_layer(), layer))
        return true;
    bool used = false;
    for_each_entity([&](const ads_name, const resbuf* data) {
        if (!used && data && same_name(layer_of(data), layer))
            used = true;
    });
    return used;
}

bool delete_layer_with_measurements(const std::wstring& layer)
{
    if (!layer_exists(layer))
        return false;
    // Note keys and block names are read while the references still exist, before they are erased.
    std::vector<std::pair<std::array<std::int64_t, 2>, std::wstring>> keys;
    std::set<std::wstring> blocks;
    ads_name e = {0, 0}, next;
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        if (data && text_group(data, 0) == L"INSERT" && same_name(layer_of(data), layer)) {
            keys.push_back({{e[0], e[1]}, note_key(e)});
            blocks.insert(text_group(data, 2));
        }
        acutRelRb(data);
    }
    // Everything on the layer is erased, not only the references.
    erase_layer_entities(layer);
    for (const auto& [ref, key] : keys) {
        ads_name insert = {ref[0], ref[1]};
        // A note is dropped only when no remaining reference has its key, since several references
        // can share one.
        if (!key.empty() && !key_still_used(key))
            remove_note(insert, key);
    }
    // A block definition goes only when no INSERT in model space or in another definition names it
    // any more.
    for (const std::wstring& block : blocks)
        if (!block.empty() && !block_referenced(block))
            remove_block_definition(block);
    // The layer stays while anything still names it, such as an entity inside a block definition
    // or the current layer.
    if (layer_in_use(layer))
        return false;
    AcDbLayerTableRecord* rec = open_layer(layer);
    if (!rec)
        return false;
    rec->erase();
    rec->close();
    // True only when the layer can no longer be found.
    return !layer_exists(layer);
}

int layers_command()
{
    // Kept across rounds, so the dialog opens again on the group last shown.
    int group_index = 0;
    char name[kNameBuffer];
    // Each round rebuilds the groups from the layer table, so the dialog shows what the last
    // answer changed.
    for (;;) {
        std::vector<std::unique_ptr<group_texts>> groups;
        for (int g = 0; g < kGroupCount; ++g)
            groups.push_back(make_group(kGroupCaptions[g], measurement_layer_prefixes[2 * g]));
        for_each_layer([&](const std::wstring& layer, const resbuf* rec) {
            // A layer goes to the first mode it belongs to, in group m/2, with its list name after
            // that mode's prefix; for example, mode 3 is the minus side of group 1.
            for (int m = 0; m < kModeCount; ++m)
                if (layer_belongs_to_mode(layer, m)) {
                    groups[m / 2]->add(layer.substr(std::wcslen(measurement_layer_prefixes[m])), m & 1,
                                       layer_palette_index(rec));
                    break;
                }
        });
        int first = 0, minus = 0;
        const int result = show_manager(groups, group_index, name, first, minus);
        // An out-of-range index from the dialog falls back to group 0.
        if (group_index < 0 || group_index >= kGroupCount)
            group_index = 0;
        // The even (plus) mode's layer comes first and the odd (minus) one second, so a new list
        // makes its minus layer current.
        const list_pair pair{measurement_layer_prefixes[2 * group_index],
                             measurement_layer_prefixes[2 * group_index + 1], 2 * group_index,
                             2 * group_index + 1};
        if (!carry_out(result, *groups[group_index], name, pair, first, minus))
            return 0;
    }
}

int layers_command_handler(const command_row&) { return layers_command(); }

int choose_measurement_layer(int mode)
{
    // Cleared first, so an empty outcome means no layer was chosen; an out-of-range mode leaves it
    // empty.
    current_measurement_layer().clear();
    if (mode < 0 || mode >= kModeCount)
        return 0;
    const std::wstring own = measurement_layer_prefixes[mode];
    const std::wstring partner = measurement_layer_prefixes[mode ^ 1];
    // Every layer shown here is on the mode's own side, so all go to the plus colours or all to
    // the minus colours.
    const bool minus = mode & 1;
    char name[kNameBuffer];
    for (;;) {
        std::vector<std::unique_ptr<group_texts>> groups;
        groups.push_back(make_group(kGroupCaptions[mode / 2], own.c_str()));
        for_each_layer([&](const std::wstring& layer, const resbuf* rec) {
            if (layer_belongs_to_mode(layer, mode))
                groups[0]->add(layer.substr(own.size()), minus, layer_palette_index(rec));
        });
        int group_index = 0, first = 0, minus_index = 0;
        const int result = show_manager(groups, group_index, name, first, minus_index);
        // The partner is made, renamed and deleted first; the chosen one
        // becomes current.
        const list_pair pair{partner, own, mode ^ 1, mode};
        if (!carry_out(result, *groups[0], name, pair, first, minus_index)) {
            // Any end other than a choice clears the outcome, including a layer made current by a
            // create or rename earlier in this dialog.
            if (result != kResultChoose)
                current_measurement_layer().clear();
            return 0;
        }
    }
}

namespace {

std::wstring chooser(int mode)
{
    choose_measurement_layer(mode);
    return current_measurement_layer();
}

// Registers the chooser when this file's static objects are constructed.
struct chooser_hook {
    chooser_hook() { set_measurement_layer_chooser(&chooser); }
} g_chooser_hook;

} // namespace

} // namespace kanplug
