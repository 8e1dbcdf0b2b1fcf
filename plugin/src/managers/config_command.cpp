/*
 * Runs the configuration command: the settings block is filled from the drawing's units record and
 * text styles, then the configuration dialog opens again each time a result asks for it.
 * Confirming writes the units record and settings back, recomputes each measurement's displayed
 * value and recolours the default measurement layers. Other results give the current text style to
 * the stored measurement attributes, take a reference length from a picked segment, or run the
 * layers or style command. Without confirmation, the settings and text style of the start are put
 * back. A namespace-scope hook registers the command when the module's statics are initialised.
 */
#include "managers/config_command.h"

#include "spine/dialog_library.h"
#include "model/drawing.h"
#include "model/input.h"
#include "managers/layer_manager.h"
#include "model/layers.h"
#include "model/measurement.h"
#include "spine/settings.h"
#include "spine/units_record.h"

#include "kandlg/settings_rules.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "kanhost/host.h"
#include "winport/numbers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace kanplug {

namespace {

// Results the configuration dialog returns; any other value, such as a cancel, ends the loop in
// config_command.
constexpr int kResultConfirm = 1;
constexpr int kResultStyleToAll = 8;
constexpr int kResultPickSegment = 9;
constexpr int kResultStyles = 10;
constexpr int kResultLayers = 11;

// Bits of the units record's format_flags that the dialog shows as the keep_z, multiline_cells and
// heights_not_rescaled switches.
constexpr std::int32_t kKeepZ = 1 << 3;
constexpr std::int32_t kMultilineCells = 1 << 4;
constexpr std::int32_t kHeightsNotRescaled = 1 << 5;

// The text of the first group of the code, or empty when the group is missing or holds no string.
std::wstring text_of(const resbuf* data, int code)
{
    const resbuf* g = find_dxf_group(data, code);
    return g && g->resval.rstring ? std::wstring(g->resval.rstring) : std::wstring();
}

bool is_type(const resbuf* data, const wchar_t* type)
{
    return wcscasecmp(text_of(data, 0).c_str(), type) == 0;
}

// The settings of the user as the command found them: the block's values
// and the texts its buffers hold.
struct saved_settings {
    settings_block block;
    // The contents of the five text buffers, kept apart from the block's copy and written back
    // into the live buffers by restore.
    std::array<std::string, 5> texts;

    static std::array<char*, 5> buffers(settings_block& b)
    {
        return {b.area_list_name, b.linear_list_name, b.volume_list_name, b.drawing_unit, b.default_unit};
    }
    // Taken at construction, so it holds the settings as they were before config_command changed
    // anything.
    saved_settings() : block(settings())
    {
        auto b = buffers(settings());
        for (std::size_t i = 0; i < b.size(); ++i)
            texts[i] = b[i];
    }
    void restore() const
    {
        settings_block& s = settings();
        // The live style pointer survives the assignment: the saved block holds whatever
        // text_styles was at the start, not the table the dialog uses now.
        char** styles = s.text_styles;
        s = block;
        s.text_styles = styles;
        auto b = buffers(s);
        // snprintf bounds each copy to KAN_TEXT_SIZE bytes including the terminator, so a longer
        // saved text is cut.
        for (std::size_t i = 0; i < b.size(); ++i)
            std::snprintf(b[i], KAN_TEXT_SIZE, "%s", texts[i].c_str());
    }
};

// The drawing's text-style names as the dialog gets them.
struct style_table {
    std::vector<std::wstring> wide;
    std::vector<std::string> names;
    // Null-terminated pointers into names, handed to the dialog as text_styles; built only once
    // names is complete, since growing names could move the strings.
    std::vector<char*> table;

    style_table()
    {
        ACHAR** found = text_style_names();
        for (ACHAR** n = found; n && *n; ++n) {
            wide.emplace_back(*n);
            names.push_back(to_boundary(*n));
        }
        // The host's table is freed once its names are copied into wide and names.
        free_text_table(found);
        for (std::string& n : names)
            table.push_back(n.data());
        table.push_back(nullptr);
    }
    // Position of the style ignoring case, or -1 when absent.
    int index_of(const std::wstring& style) const
    {
        for (std::size_t i = 0; i < wide.size(); ++i)
            if (wcscasecmp(wide[i].c_str(), style.c_str()) == 0)
                return static_cast<int>(i);
        return -1;
    }
};

// An index outside the table, such as -1, leaves the current style as it is.
void use_chosen_style(const style_table& styles)
{
    const int chosen = settings().chosen_style;
    if (chosen >= 0 && chosen < static_cast<int>(styles.wide.size()))
        set_current_text_style(styles.wide[static_cast<std::size_t>(chosen)]);
}

// E.g. flags 0x10 with kKeepZ (0x08) on gives 0x18; off again gives 0x10.
void set_flag(std::int32_t& flags, std::int32_t bit, bool on)
{
    flags = on ? flags | bit : flags & ~bit;
}

// Tags of the measurement attributes that take the text style, matched ignoring case;
// att_wartosc_wysw is not among them.
bool is_stored_attribute(const std::wstring& tag)
{
    static const wchar_t* const tags[] = {L"att_nazwa", L"att_opis", L"att_profil", L"att_wzor",
                                          L"att_typ",   L"att_list", L"att_wartosc"};
    for (const wchar_t* t : tags)
        if (wcscasecmp(t, tag.c_str()) == 0)
            return true;
    return false;
}

void run_configuration() { config_command(); }

struct configuration_hook {
    configuration_hook() { set_configuration_runner(&run_configuration); }
} g_configuration_hook;

} // namespace

// Returns 0 when the pick fails or the segment is not longer than zero (the user is alerted); the
// negated test also catches NaN.
double pick_reference_length()
{
    ads_point a, b;
    if (!pick_segment(a, b))
        return 0;
    double length = acutDistance(a, b);
    if (!(length > 0)) {
        std::wstring text = tr(L"\nOdcinek nie może mieć zerowej długości\n");
        acedAlert(text.c_str());
        return 0;
    }
    return length;
}

void apply_text_style_to_all()
{
    text_style_info style;
    if (!read_text_style(current_text_style().c_str(), style))
        return;
    ads_name e = {0, 0}, next;
    // acdbEntNext from null gives the first entity and then steps through every entity, attributes
    // included, so each attribute is visited on its own.
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        if (data && is_type(data, L"ATTRIB") && is_on_measurement_layer(data) &&
            is_stored_attribute(text_of(data, 2))) {
            if (wcscasecmp(text_of(data, 2).c_str(), L"att_opis") == 0) {
                const resbuf* h = find_dxf_group(data, 40);
                // The description moves by 1.5 times the height change: old height 2.0 and style
                // height 2.5 shift its insertion and alignment points down by 0.75.
                const double shift = 1.5 * (style.height - (h ? h->resval.rreal : 0));
                for (int code : {10, 11})
                    if (resbuf* p = find_dxf_group(data, code))
                        p->resval.rpoint[1] -= shift;
            }
            const std::wstring name = current_text_style();
            resbuf* change = acutBuildList(40, style.height, 51, style.oblique_angle, 7, name.c_str(), 71,
                                           static_cast<int>(style.generation_flags), 0);
            // Groups the attribute has take the new values in place; the style name is duplicated
            // because the change list, with its own string, is released below.
            for (resbuf* rb = change; rb; rb = rb->rbnext) {
                resbuf* old = find_dxf_group(data, rb->restype);
                if (old && rb->restype == 7) {
                    acad_free(old->resval.rstring);
                    old->resval.rstring = dup_host_text(rb->resval.rstring);
                } else if (old) {
                    old->resval = rb->resval;
                }
            }
            // Groups the attribute lacked are added after its data.
            resbuf* tail = data;
            while (tail->rbnext)
                tail = tail->rbnext;
            // Each node is detached before it is appended or released, so releasing one does not
            // free the rest of the change list.
            for (resbuf* rb = change; rb;) {
                resbuf* after = rb->rbnext;
                rb->rbnext = nullptr;
                if (!find_dxf_group(data, rb->restype)) {
                    tail->rbnext = rb;
                    tail = rb;
                } else {
                    acutRelRb(rb);
                }
                rb = after;
            }
            acdbEntMod(data);
            acdbEntUpd(e);
        }
        acutRelRb(data);
    }
    // One regeneration after the walk shows all changed attributes.
    acedCommand(RTSTR, L"_regen", RTNONE);
}

void recompute_displayed_values()
{
    units_record units;
    read_units_record(units);
    ads_name e = {0, 0}, next;
    for (int rc = acdbEntNext(nullptr, next); rc == RTNORM; rc = acdbEntNext(e, next)) {
        ads_name_set(next, e);
        resbuf* data = acdbEntGet(e);
        // Only inserts on measurement layers are measurements; their data is released before their
        // attributes are walked.
        const bool measurement = data && is_type(data, L"INSERT") && is_on_measurement_layer(data);
        acutRelRb(data);
        if (!measurement)
            continue;
        std::wstring formula, type_code;
        bool has_formula = false;
        ads_name shown = {0, 0};
        ads_name a;
        ads_name_set(e, a);
        // The attributes follow the insert; the walk stops at SEQEND, at any other entity, or when
        // one cannot be read.
        while (acdbEntNext(a, next) == RTNORM) {
            ads_name_set(next, a);
            resbuf* sub = acdbEntGet(a);
            if (!sub || is_type(sub, L"SEQEND") || !is_type(sub, L"ATTRIB")) {
                acutRelRb(sub);
                break;
            }
            const std::wstring tag = text_of(sub, 2);
            if (wcscasecmp(tag.c_str(), L"att_wzor") == 0) {
                formula = text_of(sub, 1);
                has_formula = true;
            } else if (wcscasecmp(tag.c_str(), L"att_typ") == 0) {
                type_code = text_of(sub, 1).substr(0, 255);
            } else if (wcscasecmp(tag.c_str(), L"att_wartosc_wysw") == 0) {
                ads_name_set(a, shown);
            }
            acutRelRb(sub);
        }
        // A measurement without a formula or a displayed-value attribute keeps its text.
        if (!has_formula || ads_name_nil(shown))
            continue;
        // The multiplier is the one read at the start of this function, so after a confirm it is
        // the newly written one.
        const std::wstring text = displayed_value_text(formula, type_code, units.multiplier);
        resbuf* change = acutBuildList(-1, shown, 1, text.c_str(), 0);
        acdbEntMod(change);
        acutRelRb(change);
        acdbEntUpd(shown);
    }
}

// Only default layers that already carry a true colour (group 420) get their mode's palette
// colour; others, and modes without an RGB, are left alone.
void recolour_default_layers()
{
    for (int mode = 0; mode < kModeCount; ++mode) {
        const std::wstring name = measurement_layer_prefixes[mode] + default_list_name_of_mode(mode);
        resbuf* rec = acdbTblSearch(L"LAYER", name.c_str(), 0);
        const bool true_colour = find_dxf_group(rec, 420) != nullptr;
        acutRelRb(rec);
        if (!true_colour)
            continue;
        auto rgb = kan_settings::palette_rgb(palette(), colour_of_mode(mode));
        if (!rgb)
            continue;
        AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
        AcDbLayerTable* table = nullptr;
        // Without the database or its layer table the remaining modes are abandoned.
        if (!db || db->getLayerTable(table, AcDb::kForRead) != Acad::eOk)
            return;
        AcDbLayerTableRecord* layer = nullptr;
        Acad::ErrorStatus es = table->getAt(name.c_str(), layer, AcDb::kForWrite);
        // The table is closed at once; the layer opened for write stays open until its colour is
        // set.
        table->close();
        if (es != Acad::eOk || !layer)
            continue;
        AcCmColor c;
        // The RGB is packed as 0xRRGGBB: 0x3366CC gives red 0x33, green 0x66 and blue 0xCC, each
        // cast keeping the low byte.
        c.setRGB(static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                 static_cast<std::uint8_t>(*rgb));
        layer->setColor(c);
        layer->close();
    }
}

int config_command()
{
    // Without a configuration dialog in the dialog library the command does nothing.
    if (!dialog().configure)
        return 0;
    // Taken before the block is filled, so an unconfirmed end restores the user's values and not
    // the drawing's.
    const saved_settings at_start;
    units_record copy;
    read_units_record(copy);
    settings_block& block = settings();
    put_boundary_field(block.drawing_unit, KAN_TEXT_SIZE, copy.unit_name);
    block.drawing_precision = copy.precision;
    block.drawing_length = copy.drawing_length;
    block.real_length = copy.real_length;
    block.keep_z = (copy.format_flags & kKeepZ) ? 1 : 0;
    block.multiline_cells = (copy.format_flags & kMultilineCells) ? 1 : 0;
    block.heights_not_rescaled = (copy.format_flags & kHeightsNotRescaled) ? 1 : 0;
    style_table styles;
    // The block borrows pointers that live only as long as styles, so they are cleared before
    // returning.
    block.text_styles = styles.table.data();
    if (current_text_style().empty())
        set_current_text_style(L"STANDARD");
    const int found = styles.index_of(current_text_style());
    // A current style missing from the table shows as the first entry.
    block.chosen_style = found >= 0 ? found : 0;
    const std::wstring style_at_start = current_text_style();

    bool confirmed = false;
    // The dialog reopens with the same block after the results that set again, keeping the edits
    // made so far.
    for (bool again = true; again;) {
        again = false;
        const int result = dialog().configure(reinterpret_cast<kan_window>(adsw_acadMainWnd()), &block);
        switch (result) {
        case kResultConfirm: {
            copy.unit_name = from_boundary(block.drawing_unit);
            copy.precision = block.drawing_precision;
            copy.drawing_length = block.drawing_length;
            copy.real_length = block.real_length;
            // When unit_multiplier gives no value the stored multiplier stays.
            if (auto m = kan_settings::unit_multiplier(block.real_length, block.drawing_length))
                copy.multiplier = *m;
            use_chosen_style(styles);
            set_flag(copy.format_flags, kKeepZ, block.keep_z != 0);
            set_flag(copy.format_flags, kHeightsNotRescaled, block.heights_not_rescaled != 0);
            set_flag(copy.format_flags, kMultilineCells, block.multiline_cells != 0);
            // The record is written and reloaded before the displayed values are recomputed, since
            // recompute_displayed_values reads it back.
            write_units_record(copy);
            reload_units_record();
            save_settings();
            recompute_displayed_values();
            recolour_default_layers();
            confirmed = true;
            break;
        }
        case kResultStyleToAll:
            use_chosen_style(styles);
            apply_text_style_to_all();
            again = true;
            break;
        case kResultPickSegment: {
            const double length = pick_reference_length();
            // A failed pick leaves the reference length as it was.
            if (length > 0)
                block.drawing_length = length;
            again = true;
            break;
        }
        // The style command runs and the loop ends unconfirmed, so the settings go back to those
        // of the start.
        case kResultStyles:
            acedCommand(RTSTR, L"_style", RTNONE);
            break;
        case kResultLayers:
            layers_command();
            again = true;
            break;
        default:
            break;
        }
    }
    // Nothing confirmed: the settings are those of the command's start,
    // whatever the reopened dialogs stored on the way.
    if (!confirmed) {
        at_start.restore();
        // "Give to all" makes its style current on the way; what was not
        // confirmed does not stay in use for the next measurements.
        set_current_text_style(style_at_start);
    }
    // styles is destroyed on return, so the block keeps no pointer into it; -1 marks no chosen
    // style.
    settings().text_styles = nullptr;
    settings().chosen_style = -1;
    return 0;
}

// The command row is not used.
int config_command_handler(const command_row&) { return config_command(); }

} // namespace kanplug
