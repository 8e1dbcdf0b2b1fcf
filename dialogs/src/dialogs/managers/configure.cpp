// configure: the configuration dialog over the plug-in's settings block.
#include "dialogs/managers/configure.h"

#include "dialogs/managers/colour_picker.h"
#include "dialogs/profiles/siec_catalogue.h"
#include "fpu.h"
#include "form_text.h"
#include "frame.h"
#include "layout.h"
#include "settings.h"
#include "dialogs/networks/siec_tables.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kandlg/layer_names.h>
#include <kandlg/settings_rules.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>
#include <winport/paths.h>

#if __has_include(<kancatalog/catalogue.h>)
#include <kancatalog/catalogue.h>
// The unit lists are read from the catalogue only when its header is available; otherwise
// read_units does nothing and both unit combo boxes stay empty.
#define KANDLG_CONFIG_UNITS 1
#else
#define KANDLG_CONFIG_UNITS 0
#endif

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <string>

namespace kandlg {

namespace {

// The page the dialog shows when it is made next: "Skalowanie" after the
// user went to pick the scaling segment, so that the reopened dialog shows
// the page the pick was asked from.
int next_page = 0;
// Index of TabSkal, the second sheet added to PageControl1.
constexpr int scaling_page = 1;

std::string& units_catalogue_dir()
{
    // A function-local static exists on first use, whatever the order of static initialisation,
    // and keeps the last directory that was set.
    static std::string dir;
    return dir;
}

// The text in a buffer of the block: at most size - 1 characters.
std::string block_text(const char* buffer, int size)
{
    if (!buffer || size <= 0)
        return {};
    // Only the first size - 1 bytes are searched. With size 8 and "abc" the result is "abc". With
    // no terminator in that range, the text stops at 7 characters.
    const void* end = std::memchr(buffer, 0, static_cast<std::size_t>(size - 1));
    std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer)
                        : static_cast<std::size_t>(size - 1);
    return std::string(buffer, n);
}

void store_text(char* buffer, int size, const std::string& text)
{
    if (!buffer || size <= 0)
        return;
    // The text is cut to size - 1 characters so the terminator always fits: with size 4, "abcdef"
    // is stored as "abc".
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Numbers shown to the user carry the toolkit's decimal separator.
std::string with_separator(std::string text)
{
    for (char& c : text)
        if (c == '.')
            c = kanforms::decimal_separator();
    return text;
}

// The drawing length as the label shows it: five significant digits, written
// with five decimals ("2,50000").
std::string drawing_length_text(double v)
{
    if (v == 1)
        return "1";
    // For 2.5, log10 is 0.398, which gives one integer digit and four decimals. "2.5000" parses
    // back to 2.5 and is printed as "2,50000" when the separator is a comma.
    int integer_digits = v >= 1 ? static_cast<int>(std::floor(std::log10(v))) + 1 : 0;
    // For 0.025, -log10 is 1.60, so integer_digits becomes -1 and the six decimals keep five
    // significant digits.
    if (v < 1) {
        // Leading zeros after the point do not count as significant.
        integer_digits = -static_cast<int>(std::floor(-std::log10(v)));
    }
    // The clamp keeps the decimal count between 0 and 17 for very large or very small values.
    int decimals = std::clamp(5 - integer_digits, 0, 17);
    // The value is rounded to its significant digits by formatting and parsing it, then printed
    // with five decimals. If the parse fails, the unrounded value is used.
    std::optional<double> rounded = winport::parse_number(winport::format_fixed(v, decimals));
    return with_separator(winport::format_fixed(rounded.value_or(v), 5));
}

std::optional<int> precision_of(const std::string& text)
{
    std::string digits;
    // Spaces and the mask's blank character '_' are dropped, so a half-filled mask field still
    // reads as its digits.
    for (char c : text)
        if (c != ' ' && c != '_')
            digits += c;
    // Empty text, or text longer than three characters, is refused before any parsing.
    if (digits.empty() || digits.size() > 3)
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    int value = winport::parse_leading_int(digits);
    // The value must also lie between 0 and max_precision inclusive.
    if (value < 0 || value > max_precision)
        return std::nullopt;
    return value;
}

std::string trimmed(const std::string& s)
{
    // Only spaces are trimmed; text made only of spaces gives an empty string.
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

[[maybe_unused]] const char* const refusals[] = {
    N_("W polu 'Rzeczywista długość odcinka' należy podaćdługość większą od 0"),
    N_("Długość odcinka musi być większa od 0. Wskaż odcinek skalujący jeszcze raz."),
    N_("W polu 'Liczba miejsc po przecinku' należy podać liczbę od 0 do 6."),
};

} // namespace

void set_units_catalogue_dir(const std::string& dir)
{
    // The directory takes effect for dialogs opened afterwards, since read_units reads it while
    // the dialog is being filled.
    units_catalogue_dir() = dir;
}

std::optional<std::string> refused_list_name(const std::string& area, const std::string& linear,
                                             const std::string& volume)
{
    // The plus prefixes; each minus prefix is as long as its plus one.
    const std::pair<const char*, const std::string*> names[] = {
        {"pmrlyrp.", &area}, {"pmrlyrpl.", &linear}, {"pmrlyrp3.", &volume}};
    // The names are checked in the order area, linear, volume, each with its own prefix, and the
    // first name refused is returned.
    for (auto [prefix, name] : names)
        if (kan_layers::layer_name_fault(std::string_view(prefix), *name) !=
            kan_layers::LayerNameFault::none)
            return *name;
    return std::nullopt;
}

ConfigCheck check_config_numbers(const ConfigNumbers& fields)
{
    CheckedConfigNumbers v;
    double real = 0;
    // The typed real length must parse, be finite and be above zero; otherwise the first refusal
    // text is returned.
    if (!kanforms::text_to_float(fields.real_length, real) || !std::isfinite(real) || real <= 0)
        return {std::nullopt, refusals[0]};
    v.real_length = real;
    // The drawing length is not typed: it comes from the segment pick, so its refusal asks for the
    // segment to be pointed again.
    if (!std::isfinite(fields.drawing_length) || fields.drawing_length <= 0)
        return {std::nullopt, refusals[1]};
    v.drawing_length = fields.drawing_length;
    std::optional<int> drawing = precision_of(fields.drawing_precision);
    std::optional<int> fallback = precision_of(fields.default_precision);
    // Both precision fields are checked together, and either one failing gives the same refusal.
    if (!drawing || !fallback)
        return {std::nullopt, refusals[2]};
    v.drawing_precision = *drawing;
    v.default_precision = *fallback;
    // A null refusal together with values marks success.
    return {v, nullptr};
}

Tfrm_config::Tfrm_config(kanforms::WindowHandle owner, settings_block* settings)
    : Form("Tfrm_config", "frm_config", owner),
      PageControl1(add<kanforms::PageControl>("PageControl1")),
      TabStyl(add<kanforms::TabSheet>("TabStyl", &PageControl1)),
      TabSkal(add<kanforms::TabSheet>("TabSkal", &PageControl1)),
      TabSheet1(add<kanforms::TabSheet>("TabSheet1", &PageControl1)),
      txt_obj(add<kanforms::Edit>("txt_obj", &TabStyl)),
      pnl_dodatni_3(add<kanforms::Panel>("pnl_dodatni_3", &TabStyl)),
      pnl_ujemny_3(add<kanforms::Panel>("pnl_ujemny_3", &TabStyl)),
      txt_dodatni(add<kanforms::MaskEdit>("txt_dodatni", &TabStyl)),
      pnl_dodatni(add<kanforms::Panel>("pnl_dodatni", &TabStyl)),
      pnl_ujemny(add<kanforms::Panel>("pnl_ujemny", &TabStyl)),
      txt_dodatni_l(add<kanforms::MaskEdit>("txt_dodatni_l", &TabStyl)),
      pnl_dodatni_l(add<kanforms::Panel>("pnl_dodatni_l", &TabStyl)),
      pnl_ujemny_l(add<kanforms::Panel>("pnl_ujemny_l", &TabStyl)),
      lst_style(add<kanforms::ListBox>("lst_style", &TabStyl)),
      btn_chg_all(add<kanforms::Button>("btn_chg_all", &TabStyl)),
      GroupBox1(add<kanforms::GroupBox>("GroupBox1", &TabSkal)),
      txt_jd(add<kanforms::ComboBox>("txt_jd", &GroupBox1)),
      txt_dokld(add<kanforms::MaskEdit>("txt_dokld", &GroupBox1)),
      cbxMutliline(add<kanforms::CheckBox>("cbxMutliline", &GroupBox1)),
      GroupBox2(add<kanforms::GroupBox>("GroupBox2", &TabSkal)),
      txt_jr(add<kanforms::ComboBox>("txt_jr", &GroupBox2)),
      txt_dokl(add<kanforms::MaskEdit>("txt_dokl", &GroupBox2)),
      Button1(add<kanforms::Button>("Button1", &GroupBox2)),
      lbl_len(add<kanforms::Label>("lbl_len", &GroupBox2)),
      txt_len(add<kanforms::Edit>("txt_len", &GroupBox2)),
      cbxUsingZ(add<kanforms::CheckBox>("cbxUsingZ", &GroupBox2)),
      cbxNotScaleZAxis(add<kanforms::CheckBox>("cbxNotScaleZAxis", &GroupBox2)),
      GroupBox3(add<kanforms::GroupBox>("GroupBox3", &TabSheet1)),
      GroupBox4(add<kanforms::GroupBox>("GroupBox4", &GroupBox3)),
      r_siec_1(add<kanforms::RadioButton>("r_siec_1", &GroupBox4)),
      r_siec_2(add<kanforms::RadioButton>("r_siec_2", &GroupBox4)),
      BitBtn2(add<kanforms::Button>("BitBtn2", &GroupBox3, kanforms::ButtonKind::bit)),
      b_lyr(add<kanforms::Button>("b_lyr", &TabSheet1, kanforms::ButtonKind::bit)),
      BitBtn1(add<kanforms::Button>("BitBtn1", &TabSheet1, kanforms::ButtonKind::bit)),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_anuluj(add<kanforms::Button>("btn_anuluj")),
      caller_(owner),
      settings_(settings)
{
    mask_fpu_exceptions();
    make_controls();
    // The design texts are translated before the block's texts go into the
    // controls, so that a list or style name that happens to be a catalogue
    // text is never replaced by its translation and stored back.
    translate_form(*this);
    fill();
    // The stored layout holds the page last shown: the page chosen for this
    // opening is shown again after it.
    const int page = PageControl1.active_page_index();
    restore_layout(*this);
    PageControl1.set_active_page_index(page);
}

void Tfrm_config::make_controls()
{
    set_caption(design_text(N_("Kantemor - Konfiguracja")));
    border_style = kanforms::BorderStyle::dialog;
    // The "Skalowanie" page holds two group boxes one above the other: the
    // pages are tall enough for both under the tabs of any desktop. The
    // "Styl" page is wide enough for the default layer names whole.
    set_bounds(0, 0, 530, 450);
    PageControl1.set_bounds(8, 8, 510, 370);
    TabStyl.set_caption(design_text(N_("Styl")));
    TabSkal.set_caption(design_text(N_("Skalowanie")));
    TabSheet1.set_caption(design_text(N_("Obsługa")));

    struct Caption {
        kanforms::Control* parent;
        const char* text;
        int left, top;
        int width = 168;  // up to the fields beside the captions
    };
    const Caption labels[] = {
        {&TabStyl, N_("Warstwa"), 8, 8, 158},
        {&TabStyl, N_("Nazwa warstwy"), 170, 8, 180},
        {&TabStyl, N_("Kolor +     Kolor -"), 360, 8, 140},
        {&TabStyl, N_("Vivovuvev objętościowy"), 8, 32, 158},
        {&TabStyl, N_("Vivovuvev powierzchniowy:"), 8, 60, 158},
        {&TabStyl, N_("Vivovuvev liniowy:"), 8, 88, 158},
        {&TabStyl, N_("Dostępne style tekstu:"), 8, 120, 158},
        {&GroupBox1, N_("Domyślna jednostka:"), 8, 20},
        {&GroupBox1, N_("Liczba miejsc po przecinku:"), 8, 48},
        {&GroupBox2, N_("Jednostka w projekcie:"), 8, 20},
        {&GroupBox2, N_("Liczba miejsc po przecinku:"), 8, 48},
        {&GroupBox2, N_("Odcinek skalujący:"), 8, 76},
        {&GroupBox2, N_("Długość odcinka:"), 8, 104},
        {&GroupBox2, N_("Rzeczywista długość odcinka:"), 8, 132},
    };
    // Labels are named Label1, Label2 and so on in table order, so reordering the table changes
    // which name each caption gets.
    int n = 1;
    for (const Caption& c : labels) {
        auto& label = add<kanforms::Label>("Label" + std::to_string(n++), c.parent);
        label.set_caption(design_text(c.text));
        label.set_bounds(c.left, c.top, c.width, 13);
    }

    struct Row {
        kanforms::Edit* name;
        kanforms::Panel* plus;
        kanforms::Panel* minus;
        int top;
    };
    // The rows are the volume, area and linear lists, each placed a few pixels above its caption
    // at 32, 60 and 88.
    const Row rows[] = {{&txt_obj, &pnl_dodatni_3, &pnl_ujemny_3, 28},
                        {&txt_dodatni, &pnl_dodatni, &pnl_ujemny, 56},
                        {&txt_dodatni_l, &pnl_dodatni_l, &pnl_ujemny_l, 84}};
    for (const Row& r : rows) {
        r.name->set_bounds(170, r.top, 180, 21);
        r.plus->set_bounds(365, r.top, 21, 21);
        r.minus->set_bounds(425, r.top, 21, 21);
    }
    lst_style.set_bounds(170, 120, 180, 100);
    btn_chg_all.set_caption(design_text(N_("Zmień wszystkie")));
    btn_chg_all.set_bounds(360, 120, 120, 25);

    GroupBox1.set_caption(design_text(N_("Ustawienia programu ")));
    GroupBox1.set_bounds(8, 8, 380, 100);
    txt_jd.set_bounds(180, 16, 100, 21);
    txt_dokld.set_bounds(180, 44, 32, 21);
    cbxMutliline.set_caption(design_text(N_("W tabelkach pola wieloliniowe")));
    cbxMutliline.set_bounds(8, 72, 250, 17);
    GroupBox2.set_caption(design_text(N_("Ustawienia rysunku ")));
    GroupBox2.set_bounds(8, 112, 380, 200);
    txt_jr.set_bounds(180, 16, 100, 21);
    txt_dokl.set_bounds(180, 44, 32, 21);
    Button1.set_caption(design_text(N_("Wskaż odcinek")));
    Button1.set_bounds(180, 72, 100, 25);
    lbl_len.set_caption("0");
    lbl_len.set_bounds(180, 104, 100, 13);
    txt_len.set_text("1");
    txt_len.set_bounds(180, 128, 100, 21);
    cbxUsingZ.set_caption(design_text(N_("Uwzględniaj współrzędną Z")));
    cbxUsingZ.set_bounds(8, 156, 250, 17);
    cbxNotScaleZAxis.set_caption(design_text(N_("Nie skaluj vivovuvevów osi Z")));
    cbxNotScaleZAxis.set_bounds(8, 176, 250, 17);
    // Both precision fields take a single digit through the mask "9;0;_", start at 2 and share the
    // key filter.
    for (kanforms::MaskEdit* precision : {&txt_dokld, &txt_dokl}) {
        precision->edit_mask = "9;0;_";
        precision->max_length = 1;
        precision->set_text("2");
        precision->on_key_press = [this](char& key) { txt_dokldKeyPress(key); };
    }
    txt_len.on_key_press = [this](char& key) { txt_lenKeyPress(key); };

    GroupBox3.set_caption(design_text(N_("Roboty sieciowe ")));
    GroupBox3.set_bounds(8, 8, 380, 120);
    GroupBox4.set_caption(design_text(N_("Sposób wstawiania ")));
    GroupBox4.set_bounds(8, 20, 200, 70);
    r_siec_1.set_caption(design_text(N_("pojedynczy")));
    r_siec_1.set_bounds(8, 20, 150, 17);
    r_siec_1.set_checked(true);
    r_siec_2.set_caption(design_text(N_("ciągły")));
    r_siec_2.set_bounds(8, 44, 150, 17);
    BitBtn2.set_caption(design_text(N_("Rodzaje rur")));
    BitBtn2.set_bounds(220, 40, 120, 25);
    b_lyr.set_caption(design_text(N_("Warstwy")));
    b_lyr.set_bounds(8, 140, 120, 25);
    BitBtn1.set_caption(design_text(N_("Style")));
    BitBtn1.set_bounds(140, 140, 120, 25);
    BitBtn1.set_visible(false);

    btn_ok.set_caption(design_text(N_("Zatwierdź")));
    btn_ok.is_default = true;
    btn_ok.set_bounds(350, 388, 80, 25);
    btn_anuluj.set_caption(design_text(N_("Anuluj")));
    btn_anuluj.is_cancel = true;
    btn_anuluj.modal_result = kanforms::mrCancel;
    btn_anuluj.set_bounds(438, 388, 80, 25);

    btn_ok.on_click = [this] { btn_okClick(); };
    btn_chg_all.on_click = [this] { btn_chg_allClick(); };
    Button1.on_click = [this] { Button1Click(); };
    BitBtn1.on_click = [this] { BitBtn1Click(); };
    b_lyr.on_click = [this] { b_lyrClick(); };
    BitBtn2.on_click = [this] { BitBtn2Click(); };
    lst_style.on_click = [this] { lst_styleClick(); };
    // panels_ is indexed by Colour, so fill, store and the click handlers can reach each sign's
    // panel without knowing its place on the page.
    const std::pair<kanforms::Panel*, Colour> panels[] = {
        {&pnl_dodatni, area_plus},     {&pnl_ujemny, area_minus},
        {&pnl_dodatni_l, linear_plus}, {&pnl_ujemny_l, linear_minus},
        {&pnl_dodatni_3, volume_plus}, {&pnl_ujemny_3, volume_minus}};
    for (auto [panel, colour] : panels) {
        panels_[colour] = panel;
        // The panel and colour are copied into each lambda, so every panel opens the picker for
        // its own slot.
        panel->on_click = [this, panel = panel, colour = colour] {
            pick_panel_colour(colour, *panel);
        };
    }
    on_destroy = [this] { FormDestroy(); };
}

void Tfrm_config::fill()
{
    settings_block& s = *settings_;
    // The snapshot is taken before any value is corrected below, so a cancelled dialog also puts
    // back drawing and real lengths that were replaced by 1.0.
    opening_ = s;
    opened_ = true;
    // The five texts are saved in this order, and restore_opening_settings writes them back
    // through a buffer list in the same order.
    for (const char* text : {s.area_list_name, s.linear_list_name, s.volume_list_name,
                             s.drawing_unit, s.default_unit})
        opening_texts_.push_back(block_text(text, s.text_size));

    read_units();
    // A page requested by an earlier Button1Click is shown once; next_page then returns to the
    // first page.
    PageControl1.set_active_page_index(std::clamp(next_page, 0, PageControl1.page_count() - 1));
    next_page = 0;

    txt_dodatni.set_text(block_text(s.area_list_name, s.text_size));
    txt_dodatni_l.set_text(block_text(s.linear_list_name, s.text_size));
    txt_obj.set_text(block_text(s.volume_list_name, s.text_size));

    // units_ is empty when the catalogue could not be read, leaving only the typed text.
    txt_jd.items().assign(units_);
    txt_jr.items().assign(units_);
    txt_jd.set_text(block_text(s.default_unit, s.text_size));
    txt_jr.set_text(block_text(s.drawing_unit, s.text_size));
    txt_dokld.set_text(std::to_string(s.default_precision));
    txt_dokl.set_text(std::to_string(s.drawing_precision));

    const int32_t indices[6] = {s.colour_area_plus,   s.colour_area_minus,
                                s.colour_linear_plus, s.colour_linear_minus,
                                s.colour_volume_plus, s.colour_volume_minus};
    // The loop addresses panels_ and colours_ by position. It matches store only while area_plus
    // through volume_minus run 0 to 5 in the order of indices.
    for (int i = 0; i < 6; ++i) {
        colours_[i] = indices[i];
        colour_panel(*panels_[i], settings_, colours_[i]);
    }

    // Any value other than 1 leaves r_siec_1, checked in make_controls, selected.
    if (s.network_method == 1)
        r_siec_2.set_checked(true);

    if (s.text_styles) {
        // text_styles is walked up to its first null pointer.
        for (char** name = s.text_styles; *name; ++name)
            lst_style.items().add(*name);
        // A stored choice outside the list leaves the list with no selection.
        if (s.chosen_style >= 0 && s.chosen_style < lst_style.items().count())
            lst_style.set_item_index(s.chosen_style);
    }

    // A missing or invalid drawing length is replaced by 1.0 in the block as well as in the
    // dialog.
    if (std::isfinite(s.drawing_length) && s.drawing_length > 0) {
        drawing_length_ = s.drawing_length;
    } else {
        drawing_length_ = 1.0;
        s.drawing_length = 1.0;
    }
    lbl_len.set_caption(drawing_length_text(drawing_length_));
    if (std::isfinite(s.real_length) && s.real_length > 0) {
        txt_len.set_text(kanforms::float_to_text(s.real_length));
    } else {
        txt_len.set_text("1");
        s.real_length = 1.0;
    }

    cbxUsingZ.set_checked(s.keep_z != 0);
    cbxMutliline.set_checked(s.multiline_cells != 0);
    cbxNotScaleZAxis.set_checked(s.heights_not_rescaled != 0);
}

void Tfrm_config::read_units()
{
#if KANDLG_CONFIG_UNITS
    const kancatalog::CatalogueSettings where = library_catalogue_settings(units_catalogue_dir());
    kancatalog::Database db;
    const kancatalog::OpenFailureNotice notice = catalogue_notice(caller_);
    // Without the catalogue the dialog still shows and stores everything
    // else; only the two unit lists stay empty.
    if (!kancatalog::open_catalogue_database(db, where, notice, kancatalog::CatalogueUse::read))
        return;
    try {
        // Units come back in id order, trimmed of spaces.
        kancatalog::Statement query(db, "SELECT jednostka FROM odl ORDER BY id");
        query.execute();
        // Without a jednostka column the list stays empty and no message is shown.
        if (query.has_field("jednostka"))
            while (query.fetch())
                units_.push_back(trimmed(query.as_text("jednostka")));
        query.close();
        db.disconnect();
    } catch (const std::exception& error) {
        // A failure midway clears what was already read, so the combo boxes never get a partial
        // list.
        units_.clear();
        library_message(handle(), error.what(), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::error);
    }
#endif
}

bool Tfrm_config::store()
{
    settings_block& s = *settings_;
    // Layer names are checked first and numbers second. Nothing is written to the block until both
    // checks pass, so a refusal leaves the block as it was.
    if (std::optional<std::string> refused =
            refused_list_name(txt_dodatni.text(), txt_dodatni_l.text(), txt_obj.text())) {
        std::string text = tr("Nieprawidłowa nazwa warstwy: \"%s\".");
        // The name replaces the first "%s" of the translated text; a translation without "%s" is
        // shown unchanged.
        std::size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, *refused);
        library_message(handle(), text, kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
        return false;
    }
    ConfigCheck check = check_config_numbers(
        {txt_len.text(), drawing_length_, txt_dokl.text(), txt_dokld.text()});
    if (!check.values) {
        library_message(handle(), tr(check.refusal), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::warning);
        return false;
    }
    const CheckedConfigNumbers& v = *check.values;
    s.real_length = v.real_length;
    s.drawing_length = v.drawing_length;
    store_text(s.area_list_name, s.text_size, txt_dodatni.text());
    store_text(s.linear_list_name, s.text_size, txt_dodatni_l.text());
    store_text(s.volume_list_name, s.text_size, txt_obj.text());
    s.colour_area_plus = colours_[area_plus];
    s.colour_area_minus = colours_[area_minus];
    s.colour_linear_plus = colours_[linear_plus];
    s.colour_linear_minus = colours_[linear_minus];
    s.colour_volume_plus = colours_[volume_plus];
    s.colour_volume_minus = colours_[volume_minus];
    // The notice appears only when the drawing precision differs from the block's value, so it
    // must be compared before the assignment below.
    if (v.drawing_precision != s.drawing_precision) {
        std::string text = tr("Dokładność została zmieniona. Wszystkie wartości będą "
                              "zaokrąglane do %d miejsc po przecinku.");
        std::size_t at = text.find("%d");
        if (at != std::string::npos)
            text.replace(at, 2, std::to_string(v.drawing_precision));
        library_message(handle(), text, kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::information);
    }
    s.drawing_precision = v.drawing_precision;
    s.default_precision = v.default_precision;
    store_text(s.drawing_unit, s.text_size, txt_jr.text());
    store_text(s.default_unit, s.text_size, txt_jd.text());
    s.network_method = r_siec_2.checked() ? 1 : 0;
    s.keep_z = cbxUsingZ.checked() ? 1 : 0;
    s.multiline_cells = cbxMutliline.checked() ? 1 : 0;
    s.heights_not_rescaled = cbxNotScaleZAxis.checked() ? 1 : 0;
    // stored_ tells FormDestroy to keep the values just written.
    stored_ = true;
    return true;
}

void Tfrm_config::store_and_end(int result)
{
    // mrNone keeps the dialog open after a refusal so the user can correct the field.
    if (store())
        set_modal_result(result);
    else
        set_modal_result(kanforms::mrNone);
}

void Tfrm_config::restore_opening_settings()
{
    settings_block& s = *settings_;
    // The pointers are the caller's and never change; what they point to and
    // every value beside them go back to what they were.
    settings_block back = opening_;
    back.palette = s.palette;
    back.area_list_name = s.area_list_name;
    back.linear_list_name = s.linear_list_name;
    back.volume_list_name = s.volume_list_name;
    back.text_styles = s.text_styles;
    back.drawing_unit = s.drawing_unit;
    back.default_unit = s.default_unit;
    back.text_size = s.text_size;
    s = back;
    char* buffers[] = {s.area_list_name, s.linear_list_name, s.volume_list_name,
                       s.drawing_unit, s.default_unit};
    // The loop runs over the five saved texts in the order fill pushed them.
    for (std::size_t i = 0; i < opening_texts_.size(); ++i)
        store_text(buffers[i], s.text_size, opening_texts_[i]);
}

void Tfrm_config::btn_chg_allClick()
{
    // With no style selected, the dialog stays open and nothing is stored.
    if (lst_style.item_index() < 0) {
        set_modal_result(kanforms::mrNone);
        library_message(handle(), tr("Nie wskazano żadnego stylu tekstu"),
                        kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
        return;
    }
    // Result 8 closes the dialog after storing, with a style selected.
    store_and_end(8);
}

void Tfrm_config::Button1Click()
{
    store_and_end(9);
    // next_page is set only when the store succeeded; a refused store leaves the next dialog on
    // its usual first page.
    if (modal_result() == 9)
        next_page = scaling_page;
}

void Tfrm_config::BitBtn2Click()
{
    // Only to keep the materials: nothing is chosen here.
    run_pipe_materials(caller_, false);
}

void Tfrm_config::lst_styleClick()
{
    // The selection is written into the block at once rather than in store.
    settings_->chosen_style = lst_style.item_index();
}

void Tfrm_config::pick_panel_colour(Colour colour, kanforms::Panel& panel)
{
    // A cancelled pick keeps the old index; the panel is repainted either way.
    if (std::optional<int> index = pick_colour(kanforms::WindowHandle{}, colours_[colour], settings_))
        colours_[colour] = *index;
    colour_panel(panel, settings_, colours_[colour]);
}

void Tfrm_config::txt_lenKeyPress(char& key)
{
    // Backspace and digits pass unchanged.
    if (key == '\b' || (key >= '0' && key <= '9'))
        return;
    if (key == ',' || key == '.') {
        const std::string& t = txt_len.text();
        // Only one separator is accepted: the first comma or dot becomes the toolkit's separator,
        // and any later one is swallowed by setting key to 0.
        key = t.find_first_of(",.") == std::string::npos ? kanforms::decimal_separator() : 0;
        return;
    }
    key = 0;
}

void Tfrm_config::txt_dokldKeyPress(char& key)
{
    // Digits above 6 are turned into 6, so a typed 8 reads as 6.
    if (key == '7' || key == '8' || key == '9')
        key = '6';
}

void Tfrm_config::FormDestroy()
{
    // Anything but a stored result (Anuluj, the close box, an error on the
    // way) leaves the caller's settings as they were when the dialog opened,
    // the style chosen in the list included.
    if (opened_ && !stored_)
        restore_opening_settings();
    save_layout(*this);
}

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int configure(kan_window owner, settings_block* settings)
{
    return trap(after_error::configure, [&] {
        // A null block returns the configure error value without building the form.
        if (!settings)
            return after_error::configure;
        DialogFrame frame;
        frame.owner_off = true;
        frame.translate = false;  // the form translates itself before it is filled
        return run_form<Tfrm_config>(owner, frame, settings);
    });
}
