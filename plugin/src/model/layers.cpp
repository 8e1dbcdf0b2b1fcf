/*
 * Picks the layer a measuring command draws on and creates it when needed, alongside small helpers
 * for the layer table and the current layer. prepare_measurement_layer tries candidates in this
 * order: the current layer if it has the mode's prefix, then the layer remembered in
 * current_measurement_layer, then the partner-mode twin of the current layer if the table has it.
 * After those come the only layer of the mode, a chooser hook among several, and last a new pair
 * named after the mode's list name. A new pair is only recorded in a function-local static.
 * ready_measurement_layer creates it when drawing begins, and forget_unmade_measurement_layers
 * drops it, so prepare must run before ready in each command. The chooser and configuration hooks
 * are file-scope pointers set from outside.
 */
#include "model/layers.h"

#include "spine/dialog_library.h"
#include "model/dimension_check.h"
#include "model/drawing.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kanhost/database.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"

#include <cwctype>
#include <string_view>

namespace kanplug {

namespace {

// Both hooks stay null until set, and each use checks for null first: without a chooser the first
// layer of the mode is taken, and without a runner no configuration runs.
measurement_layer_chooser g_chooser = nullptr;
configuration_runner g_configuration = nullptr;

// The prefixes are plain ASCII; the rest of a name is compared as it is.
bool starts_with_ignoring_case(std::wstring_view s, const wchar_t* prefix)
{
    std::size_t n = std::wcslen(prefix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        // every attribute of a take-off is asked about: ASCII letters are
        // folded here, any other character as the C library folds it
        const wchar_t a = s[i], b = prefix[i];
        if (a == b)
            continue;
        if (a < 0x80 && b < 0x80) {
            // Or-ing 0x20 maps 'A'..'Z' onto 'a'..'z'. The range check stops pairs that differ
            // only in that bit, such as '@' and '`', from matching.
            if ((a | 0x20) != (b | 0x20) || (a | 0x20) < L'a' || (a | 0x20) > L'z')
                return false;
        } else if (std::towlower(a) != std::towlower(b)) {
            return false;
        }
    }
    return true;
}

// Modes index measurement_layer_prefixes. A mode outside 0..kModeCount-1 belongs to no layer, and
// prepare_measurement_layer returns -1 for it.
bool valid_mode(int mode) { return mode >= 0 && mode < kModeCount; }


AcCmColor palette_colour(std::uint32_t rgb)
{
    AcCmColor c;
    // Splits 0x00RRGGBB into its three bytes and ignores the top byte: 0x00FF8000 gives red 255,
    // green 128, blue 0.
    c.setRGB(static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
             static_cast<std::uint8_t>(rgb & 0xFF));
    return c;
}

std::uint32_t palette_entry(int index)
{
    // An index outside the palette gives 0, which is black, instead of reading past the table. The
    // mask drops anything above the RGB bytes.
    if (index < 0 || index >= kPaletteSize)
        return 0;
    return palette()[index] & 0xFFFFFFu;
}

// The host limits layer names to this many characters.
constexpr std::size_t kLongestLayerName = 255;

// An empty name or one over the limit is refused before the layer table is opened.
bool layer_name_fits(const std::wstring& name) { return !name.empty() && name.size() <= kLongestLayerName; }

// A new pair of measurement layers chosen for the running command, made
// when the command first draws: a command cancelled before that leaves the
// drawing as it was.
struct layer_pair {
    std::wstring own, other;
    std::uint32_t own_rgb = 0, other_rgb = 0;
};

// One pending pair serves the whole plug-in. An empty own name means nothing is waiting to be
// made, and that is what ready_measurement_layer tests.
layer_pair& pending_layers()
{
    static layer_pair pair;
    return pair;
}

} // namespace

std::wstring current_layer()
{
    resbuf v{};
    std::wstring name;
    if (acedGetVar(L"CLAYER", &v) == RTNORM && v.restype == RTSTR && v.resval.rstring)
        name = v.resval.rstring;
    // The host allocates the returned string. It is freed whenever restype says string, after name
    // has taken its own copy.
    if (v.restype == RTSTR)
        acad_free(v.resval.rstring);
    return name;
}

void set_current_layer(const std::wstring& name)
{
    resbuf v{};
    v.restype = RTSTR;
    // The const_cast only lends name's buffer to acedSetVar, so name must stay alive until the
    // call returns.
    v.resval.rstring = const_cast<wchar_t*>(name.c_str());
    acedSetVar(L"CLAYER", &v);
}

std::wstring& current_measurement_layer()
{
    // A function-local static, so the layer outlives each command and is shared by every drawing.
    static std::wstring layer;
    return layer;
}

bool layer_belongs_to_mode(const std::wstring& layer, int mode)
{
    return valid_mode(mode) && starts_with_ignoring_case(layer, measurement_layer_prefixes[mode]);
}

bool has_measurement_layer_prefix(const wchar_t* layer)
{
    if (!layer)
        return false;
    // Read in place: every attribute of a take-off is asked about.
    const std::wstring_view name(layer);
    // A layer matching any mode's prefix counts. A null pointer is refused above, before the view
    // is built.
    for (int m = 0; m < kModeCount; ++m)
        if (starts_with_ignoring_case(name, measurement_layer_prefixes[m]))
            return true;
    return false;
}

bool is_on_measurement_layer(const resbuf* entity_data)
{
    // Group 8 holds the entity's layer name. A missing group gives false.
    const resbuf* layer = find_dxf_group(entity_data, 8);
    return layer && has_measurement_layer_prefix(layer->resval.rstring);
}

bool layer_exists(const std::wstring& name)
{
    resbuf* rec = acdbTblSearch(L"LAYER", name.c_str(), 0);
    // The record is released at once, since only whether the search found one is kept.
    acutRelRb(rec);
    return rec != nullptr;
}

int add_layer(const std::wstring& name, std::uint32_t rgb)
{
    AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    if (!db || !layer_name_fits(name))
        return RTERROR;
    AcDbLayerTable* table = nullptr;
    // The table is opened for write because a record may be added, and it is closed on every path
    // after this.
    if (db->getLayerTable(table, AcDb::kForWrite) != Acad::eOk)
        return RTERROR;
    int rc = RTNORM;
    // An existing name is left as it is, colour included, and still returns RTNORM.
    if (!table->has(name.c_str())) {
        auto* rec = new AcDbLayerTableRecord();
        rec->setName(name.c_str());
        rec->setColor(palette_colour(rgb));
        // Once added, the table owns the record, so it is only closed. A record that was refused
        // was never added and is deleted here.
        if (table->add(rec) == Acad::eOk)
            rec->close();
        else {
            delete rec;
            rc = RTERROR;
        }
    }
    table->close();
    return rc;
}

int change_layer(const std::wstring& name, const wchar_t* new_name, int colour_index)
{
    AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    if (!db)
        return RTNORM;
    AcDbLayerTable* table = nullptr;
    if (db->getLayerTable(table, AcDb::kForRead) != Acad::eOk)
        return RTNORM;
    AcDbLayerTableRecord* rec = nullptr;
    // The record is opened for write through a table opened for read. The table is closed at once,
    // while the record stays open until rec->close().
    Acad::ErrorStatus es = table->getAt(name.c_str(), rec, AcDb::kForWrite);
    table->close();
    if (es != Acad::eOk || !rec)
        return RTNORM;
    if (new_name)
        rec->setName(new_name);
    // An index of 0 or below keeps the colour. An index past the palette sets black through
    // palette_entry.
    if (colour_index > 0)
        rec->setColor(palette_colour(palette_entry(colour_index)));
    rec->close();
    return RTNORM;
}

void set_measurement_layer_chooser(measurement_layer_chooser chooser) { g_chooser = chooser; }
void set_configuration_runner(configuration_runner runner) { g_configuration = runner; }

void ensure_text_style()
{
    text_style_info info;
    const std::wstring& style = current_text_style();
    if (!style.empty() && read_text_style(style.c_str(), info))
        return;
    // The style is cleared so that the check after the configuration tells whether the
    // configuration set one, rather than seeing the unreadable old name.
    set_current_text_style(L"");
    // A drawing whose header gives its unit starts from that unit: there is
    // nothing to set up first.
    if (units_from_drawing_header()) {
        set_current_text_style(L"STANDARD");
        return;
    }
    std::wstring text = tr(L"Wybierz styl");
    host_message_box(adsw_acadMainWnd(), text.c_str(), L"Kantemor", KAN_MB_OK);
    // With no runner set, the user only sees the message, and STANDARD is taken below.
    if (g_configuration)
        g_configuration();
    if (current_text_style().empty())
        set_current_text_style(L"STANDARD");
}

int prepare_measurement_layer(int mode)
{
    if (!valid_mode(mode))
        return -1;
    const std::wstring list_name = default_list_name_of_mode(mode);
    const int own_colour = colour_of_mode(mode);
    const int partner_colour = partner_colour_of_mode(mode);
    // Modes pair by their lowest bit: 0 with 1, 2 with 3, so mode 3's partner is 2.
    const int partner = mode ^ 1;

    // These steps run on every valid call, before any early return, so each command refreshes the
    // units, the daily check and the text style.
    tell_units_from_drawing_header();
    daily_dimension_check();
    ensure_text_style();

    // A pair left over by an earlier command is dropped before choosing.
    pending_layers() = {};
    std::wstring& chosen = current_measurement_layer();
    const std::wstring clayer = current_layer();
    // A current layer that already belongs to the mode wins, and nothing needs to be set.
    if (layer_belongs_to_mode(clayer, mode)) {
        chosen = clayer;
        return 0;
    }
    // The remembered layer is not tied to a drawing: in another drawing it
    // may be missing, and the block writer must get a layer that exists.
    if (layer_belongs_to_mode(chosen, mode) && layer_exists(chosen))
        return 0;

    chosen.clear();
    // Swaps the partner's prefix for this mode's and keeps the rest of the name. The result is
    // used only if the walk below finds a layer of exactly that name.
    if (layer_belongs_to_mode(clayer, partner))
        chosen = measurement_layer_prefixes[mode] +
                 clayer.substr(std::wcslen(measurement_layer_prefixes[partner]));

    std::wstring first;
    int count = 0;
    // Passing 1 rewinds to the first record and 0 steps on. Each record is released as soon as its
    // name is copied.
    for (resbuf* rec = acdbTblNext(L"LAYER", 1); rec; rec = acdbTblNext(L"LAYER", 0)) {
        const resbuf* n = find_dxf_group(rec, 2);
        std::wstring name = n && n->resval.rstring ? n->resval.rstring : L"";
        acutRelRb(rec);
        // The twin is compared exactly, and a match ends the walk and becomes current.
        if (!chosen.empty() && name == chosen) {
            set_current_layer(chosen);
            return 0;
        }
        // count++ == 0 keeps only the first match in table order while still counting all of them.
        if (layer_belongs_to_mode(name, mode) && count++ == 0)
            first = name;
    }

    if (count == 1) {
        chosen = first;
        set_current_layer(chosen);
        return 0;
    }
    if (count > 1) {
        // The chooser's answer is checked against the table. An empty or unknown name ends the
        // command with -1 and leaves no layer remembered.
        chosen = g_chooser ? g_chooser(mode) : first;
        if (chosen.empty() || !layer_exists(chosen)) {
            chosen.clear();
            return -1;
        }
        set_current_layer(chosen);
        return 0;
    }

    // No layer of the mode exists, so a pair is named from the mode's default list name, one name
    // per prefix.
    const std::wstring own = measurement_layer_prefixes[mode] + list_name;
    const std::wstring other = measurement_layer_prefixes[partner] + list_name;
    if (!layer_name_fits(own) || !layer_name_fits(other)) {
        // The command ends here: the user must know why.
        const std::wstring text = tr(L"Nie można utworzyć warstwy pomiarowej: ") + own;
        host_message_box(adsw_acadMainWnd(), text.c_str(), L"Kantemor", KAN_MB_OK);
        chosen.clear();
        return -1;
    }
    // The pair is only named here, with its palette colours already turned into RGB. chosen names
    // the own layer before that layer exists.
    pending_layers() = {own, other, palette_entry(own_colour), palette_entry(partner_colour)};
    chosen = own;
    return 0;
}

void forget_unmade_measurement_layers() { pending_layers() = {}; }

const std::wstring& ready_measurement_layer()
{
    // Copied by value because the pending pair is cleared before the layers are made, so a second
    // call makes nothing.
    const layer_pair pair = pending_layers();
    if (pair.own.empty())
        return current_measurement_layer();
    pending_layers() = {};
    // || stops at the first failure, so a refused own layer leaves the partner unmade as well.
    // Either way current_measurement_layer still names the own layer.
    if (add_layer(pair.own, pair.own_rgb) != RTNORM || add_layer(pair.other, pair.other_rgb) != RTNORM) {
        // What is drawn lands on a layer the host makes: the user must know why.
        const std::wstring text = tr(L"Nie można utworzyć warstwy pomiarowej: ") + pair.own;
        host_message_box(adsw_acadMainWnd(), text.c_str(), L"Kantemor", KAN_MB_OK);
    } else {
        // The own layer is made current only when both layers were added.
        set_current_layer(pair.own);
    }
    return current_measurement_layer();
}

} // namespace kanplug
