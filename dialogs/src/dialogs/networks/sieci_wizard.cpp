// sieci_start: the wizard over a caller's list of pipe-network sections. It
// reaches the sections only through the caller's callbacks (network_ops):
// one section is shown at a time, stored back before another is shown.
#include <kandlg/exports.h>

#include "dialogs/measure/new_mul.h"
#include "fpu.h"
#include "frame.h"
#include "text.h"

#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/numbers.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kandlg {

namespace {

using kanforms::CheckBox;
using kanforms::ComboBox;
using kanforms::Edit;
using kanforms::GroupBox;
using kanforms::Label;
using kanforms::Panel;

// A whole number as typed; anything else raises the class library's
// conversion error.
std::int32_t read_int(const std::string& text)
{
    // Only spaces are trimmed, at both ends; an empty or all-space text leaves digits empty, which
    // the check below rejects.
    std::size_t start = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    std::string digits = start == std::string::npos ? "" : text.substr(start, end - start + 1);
    // i skips one leading sign, so "-42" and "+42" pass, while "+" alone or "--4" fails.
    std::size_t i = !digits.empty() && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    // At most nine digits after the sign keep the value inside a 32-bit int, since 999999999 is
    // below 2147483647; a ten-digit text is refused even when its value would fit.
    bool ok = i < digits.size() && digits.size() - i <= 9;
    for (std::size_t k = i; ok && k < digits.size(); ++k)
        ok = digits[k] >= '0' && digits[k] <= '9';
    if (!ok)
        throw kanforms::Error("'" + text + "' is not a valid integer value");
    // Reached only with an optional sign followed by one to nine decimal digits, so
    // parse_leading_int reads all of digits.
    return winport::parse_leading_int(digits);
}

// Used where a blank or mistyped field stands for 0 instead of stopping the wizard with a message:
// " 200 " gives 200, while "" and "abc" give 0.
std::int32_t read_int_or_zero(const std::string& text)
{
    try {
        return read_int(text);
    } catch (const kanforms::Error&) {
        return 0;
    }
}

// The texts of a section in the order they are released.
std::vector<char*> texts_of(const network_section& s)
{
    // These are the seven texts that collect_section fills through copy_text and that
    // release_texts hands back one by one.
    return {s.description,       s.reserved_text,     s.start_manhole_name, s.end_manhole_name,
            s.start_manhole_type, s.end_manhole_type, s.pipe_material};
}

// A modal form holding a page control with one tab sheet and two hidden glow buttons;
// btn_szerokoscClick opens it.
class Tfrm_szer_wykopu : public kanforms::Form {
public:
    explicit Tfrm_szer_wykopu(kanforms::WindowHandle owner)
        : Form("Tfrm_szer_wykopu", "frm_szer_wykopu", owner)
    {
        set_caption(design_text("Szerokości"));
        set_bounds(0, 0, 400, 300);
        set_client_size(392, 271);
        PageControl1.set_bounds(0, 0, 392, 230);
        TabSheet1.set_caption("TabSheet1");
        AdvGlowButton1.set_bounds(220, 238, 80, 25);
        AdvGlowButton2.set_bounds(306, 238, 80, 25);
        // The two buttons do nothing (the form is closed with its close
        // box): blank buttons that do nothing are not shown to the user.
        AdvGlowButton1.set_visible(false);
        AdvGlowButton2.set_visible(false);
    }

    kanforms::PageControl& PageControl1 = add<kanforms::PageControl>("PageControl1");
    kanforms::TabSheet& TabSheet1 = add<kanforms::TabSheet>("TabSheet1", &PageControl1);
    kanforms::Button& AdvGlowButton1 =
        add<kanforms::Button>("AdvGlowButton1", nullptr, kanforms::ButtonKind::glow);
    kanforms::Button& AdvGlowButton2 =
        add<kanforms::Button>("AdvGlowButton2", nullptr, kanforms::ButtonKind::glow);
};

// The wizard's client width: its three groups of fields side by side.
constexpr int kWizardWidth = 528;

// Shows one section at a time: index_ is the section shown, count_ is the caller's number of
// sections, and ops_ is the only way to reach the caller's data. The controls are default member
// initializers built by panel, label, edit, combo and manhole, so they are created in declaration
// order. Each parent panel or group must therefore be declared above the controls placed in it.
class Tfrm_sieciv2 : public kanforms::Form {
public:
    Tfrm_sieciv2(kanforms::WindowHandle owner, network_ops* ops, int current, int count);

private:
    // Adds a collapsible panel that spans the full wizard width, starting at the given top.
    Panel& panel(const char* name, const char* caption, int top, int height);
    Label& label(const std::string& name, Control* parent, const char* caption, int left, int top,
                 int width = 80);
    Edit& edit(const std::string& name, Control* parent, int left, int top, int width = 56);
    ComboBox& combo(const std::string& name, Control* parent, int left, int top, int width = 120);

    // The controls of a manhole, named by the suffix; the end manhole's
    // stand right of the start manhole's.
    struct Manhole {
        CheckBox& present;
        Label& type_label;
        ComboBox& type;
        Label& diameter_label;
        ComboBox& diameter;
        Panel& cascade_panel;
        CheckBox& cascade;
        Label& height_label;
        Label& inlet_label;
        Edit& inlet;
        Label& outlet_label;
        Edit& outlet;
    };
    // Builds one manhole's controls inside pnl_studnie. shift moves every left edge, so the end
    // manhole, built with shift 250, stands 250 pixels to the right of the start manhole, and its
    // control names end in "2" instead of "1".
    Manhole manhole(const char* check_box, const char* caption, const char* suffix, int shift);

    void load_current_section();
    void show_section(const network_section& s);
    network_section collect_section();
    void store_current_section();
    void release_texts(const network_section& s);
    // A manhole's controls follow its check box.
    void enable_manhole(const Manhole& m);

    // Stores the section shown and shows the next or the previous one, while
    // there is one that way.
    void step(bool forward);
    void btn_poprzClick();
    void btn_nastClick();
    void btn_konClick();
    void btn_eksportClick();
    void AdvGlowButton1Click();
    void btn_szerokoscClick();

public:
    // The panels stack from top to bottom: 0 to 100, 100 to 250, 250 to 420, then the button panel
    // from 420 to 460 and the calculation panel from 460 to 540. That leaves 25 of the 565 client
    // pixels for the status bar.
    Panel& pnl_podstawowe = panel("pnl_podstawowe", " Parametry podstawowe", 0, 100);
    Label& lbl_opis = label("lbl_opis", &pnl_podstawowe, "Opis odcinka:", 8, 28, 168);
    ComboBox& cb_opis_odcinka = combo("cb_opis_odcinka", &pnl_podstawowe, 180, 24);
    Label& lbl_stud_pocz = label("lbl_stud_pocz", &pnl_podstawowe, "Nazwa studni początkowej:", 8, 52, 168);
    Edit& txt_naw_stud_pocz = edit("txt_naw_stud_pocz", &pnl_podstawowe, 180, 48);
    Label& lbl_stud_kon = label("lbl_stud_kon", &pnl_podstawowe, "Nazwa studni końcowej:", 8, 76, 168);
    Edit& txt_naz_stud_kon = edit("txt_naz_stud_kon", &pnl_podstawowe, 180, 72);

    Panel& pnl_studnie = panel("pnl_studnie", " Studnie", 100, 150);
    // Declared after pnl_studnie, because manhole places its controls in that panel.
    Manhole start_manhole = manhole("chk_stud_pocz", "Studnia początkowa", "1", 0);
    Manhole end_manhole = manhole("chk_stud_kon", "Studnia końcowa", "2", 250);

    Panel& pnl_dane = panel("pnl_dane", " Dane wprowadzane", 250, 170);
    GroupBox& grp_glebokosci = add<GroupBox>("grp_glebokosci", &pnl_dane);
    Label& lbl_poczatek = label("lbl_poczatek", &grp_glebokosci, "Początek [m]", 8, 20, 104);
    Edit& txt_poczatek = edit("txt_poczatek", &grp_glebokosci, 118, 16, 48);
    Label& lbl_koniec = label("lbl_koniec", &grp_glebokosci, "Koniec [m]", 8, 44, 104);
    Edit& txt_koniec = edit("txt_koniec", &grp_glebokosci, 118, 40, 48);
    CheckBox& chk_deskowanie = add<CheckBox>("chk_deskowanie", &grp_glebokosci);
    Label& lbl_deskowanie = label("lbl_deskowanie", &grp_glebokosci, "Deskowanie [m]", 24, 68, 92);
    Edit& txt_deskowanie = edit("txt_deskowanie", &grp_glebokosci, 118, 64, 48);
    GroupBox& grp_kanal = add<GroupBox>("grp_kanal", &pnl_dane);
    Label& lbl_material = label("lbl_material", &grp_kanal, "Materiał", 8, 20);
    Edit& txt_material = edit("txt_material", &grp_kanal, 92, 16, 64);
    Label& lbl_srednica_rur = label("lbl_srednica_rur", &grp_kanal, "Średnica [mm]", 8, 44, 82);
    ComboBox& cb_srednica_rur = combo("cb_srednica_rur", &grp_kanal, 92, 40, 64);
    GroupBox& grp_wykop = add<GroupBox>("grp_wykop", &pnl_dane);
    Label& lbl_szerokosc = label("lbl_szerokosc", &grp_wykop, "Szerokość [m]", 8, 20, 82);
    Edit& txt_szerokosc = edit("txt_szerokosc", &grp_wykop, 92, 16, 40);
    kanforms::Button& btn_szerokosc = add<kanforms::Button>("btn_szerokosc", &grp_wykop);
    CheckBox& chk_podsypka = add<CheckBox>("chk_podsypka", &grp_wykop);
    Label& lbl_podsypka = label("lbl_podsypka", &grp_wykop, "Podsypka gr. [m]", 24, 44, 94);
    Edit& txt_podsypka = edit("txt_podsypka", &grp_wykop, 120, 40, 40);
    Label& lbl_obsypka = label("lbl_obsypka", &grp_wykop, "Obsypka gr. [m]", 24, 68, 94);
    Edit& txt_obsypka = edit("txt_obsypka", &grp_wykop, 120, 64, 40);

    Panel& pnl_przyciski = add<Panel>("pnl_przyciski");
    kanforms::Button& btn_poprz = add<kanforms::Button>("btn_poprz", &pnl_przyciski);
    kanforms::Button& btn_nast = add<kanforms::Button>("btn_nast", &pnl_przyciski);
    kanforms::Button& btn_kon = add<kanforms::Button>("btn_kon", &pnl_przyciski);
    kanforms::Button& AdvGlowButton1 =
        add<kanforms::Button>("AdvGlowButton1", &pnl_przyciski, kanforms::ButtonKind::glow);

    Panel& pnl_obliczenia = panel("pnl_obliczenia", " Dane do obliczeń dla odcinka", 460, 80);
    Label& lbl_dlugosc = label("lbl_dlugosc", &pnl_obliczenia, "Długość odcinka:", 8, 28, 110);
    Label& lbl_dlugosc_odcinka = label("lbl_dlugosc_odcinka", &pnl_obliczenia, "", 120, 28);
    kanforms::Button& btn_eksport = add<kanforms::Button>("btn_eksport", &pnl_obliczenia);
    kanforms::StatusBar& StatusBar1 = add<kanforms::StatusBar>("StatusBar1");

private:
    network_ops* ops_;
    // The 0-based index of the section shown; with no sections it is 0 and the page is blank.
    int index_;
    int count_;
};

Panel& Tfrm_sieciv2::panel(const char* name, const char* caption, int top, int height)
{
    Panel& p = add<Panel>(name);
    p.collapsible = true;
    p.set_caption(design_text(caption));
    p.set_bounds(0, top, kWizardWidth, height);
    return p;
}

Label& Tfrm_sieciv2::label(const std::string& name, Control* parent, const char* caption, int left,
                           int top, int width)
{
    Label& l = add<Label>(name, parent);
    l.set_caption(design_text(caption));
    l.set_bounds(left, top, width, 13);
    return l;
}

Edit& Tfrm_sieciv2::edit(const std::string& name, Control* parent, int left, int top, int width)
{
    Edit& e = add<Edit>(name, parent);
    e.set_bounds(left, top, width, 21);
    return e;
}

ComboBox& Tfrm_sieciv2::combo(const std::string& name, Control* parent, int left, int top, int width)
{
    ComboBox& c = add<ComboBox>(name, parent);
    c.style = kanforms::ComboStyle::drop_down;
    c.set_bounds(left, top, width, 21);
    return c;
}

Tfrm_sieciv2::Manhole Tfrm_sieciv2::manhole(const char* check_box, const char* caption,
                                            const char* suffix, int shift)
{
    // With suffix "1", named("cb_typ") gives "cb_typ1".
    auto named = [suffix](const char* name) { return std::string(name) + suffix; };
    CheckBox& present = add<CheckBox>(check_box, &pnl_studnie);
    present.set_caption(design_text(caption));
    present.set_bounds(8 + shift, 24, 150, 17);
    Label& type_label = label(named("lbl_typ"), &pnl_studnie, "Typ", 8 + shift, 48, 48);
    ComboBox& type = combo(named("cb_typ"), &pnl_studnie, 60 + shift, 44);
    Label& diameter_label = label(named("lbl_srednica"), &pnl_studnie, "Średnica [mm]", 8 + shift, 72, 88);
    ComboBox& diameter = combo(named("cb_srednica_stud"), &pnl_studnie, 100 + shift, 68);
    Panel& cascade_panel = add<Panel>(named("pnl_kaskada"), &pnl_studnie);
    cascade_panel.set_bounds(8 + shift, 92, 80, 20);
    CheckBox& cascade = add<CheckBox>(named("cb_kaskada"), &cascade_panel);
    cascade.set_caption("Kaskada");
    cascade.set_bounds(1, 1, 78, 17);
    Label& height_label = label(named("lbl_wysokosc"), &pnl_studnie, "Wysokość [m]", 8 + shift, 120);
    Label& inlet_label = label(named("lbl_wlot"), &pnl_studnie, "Wlot", 90 + shift, 104, 56);
    Edit& inlet = edit(named("txt_wlot"), &pnl_studnie, 90 + shift, 120);
    Label& outlet_label = label(named("lbl_wylot"), &pnl_studnie, "Wylot", 150 + shift, 104, 56);
    Edit& outlet = edit(named("txt_wylot"), &pnl_studnie, 150 + shift, 120);
    return {present, type_label,   type,        diameter_label, diameter,     cascade_panel,
            cascade, height_label, inlet_label, inlet,          outlet_label, outlet};
}

Tfrm_sieciv2::Tfrm_sieciv2(kanforms::WindowHandle owner, network_ops* ops, int current, int count)
    : Form("Tfrm_sieciv2", "frm_sieciv2", owner), ops_(ops), index_(current), count_(count)
{
    set_caption("Roboty sieciowe");
    border_style = kanforms::BorderStyle::single;
    auto_size = true;
    set_bounds(0, 0, 450, 560);
    // Every panel spans the client area; the status bar lies below the last.
    set_client_size(kWizardWidth, 565);
    // The start manhole starts as present; enable_manhole below then sets both manholes' controls
    // from the first states of their check boxes.
    start_manhole.present.set_checked(true);
    grp_glebokosci.set_caption(design_text("Głębokości"));
    grp_glebokosci.set_bounds(8, 24, 172, 100);
    grp_kanal.set_caption(design_text("Kanał/rurociąg"));
    grp_kanal.set_bounds(186, 24, 164, 100);
    grp_wykop.set_caption("Wykop i zasypki");
    grp_wykop.set_bounds(356, 24, 164, 100);
    chk_deskowanie.set_bounds(8, 66, 14, 17);
    chk_podsypka.set_bounds(8, 42, 14, 17);
    // Their captions are the labels beside them.
    chk_deskowanie.hint = lbl_deskowanie.caption();
    chk_podsypka.hint = lbl_podsypka.caption();
    btn_szerokosc.set_caption("T >");
    btn_szerokosc.set_bounds(134, 16, 26, 21);
    pnl_przyciski.set_bounds(0, 420, kWizardWidth, 40);
    btn_poprz.set_caption("Poprzedni");
    btn_poprz.set_bounds(8, 8, 80, 25);
    btn_nast.set_caption(design_text("Następny"));
    btn_nast.set_bounds(94, 8, 80, 25);
    btn_kon.set_caption("Koniec");
    btn_kon.set_bounds(180, 8, 80, 25);
    // Ends the wizard only once the page shown is stored (btn_konClick).
    btn_kon.modal_result = kanforms::mrNone;
    AdvGlowButton1.set_caption(design_text(N_("Wskaż")));
    AdvGlowButton1.hint = design_text(N_("Wskaż w rysunku"));
    AdvGlowButton1.show_hint = true;
    AdvGlowButton1.set_bounds(266, 8, 80, 25);
    btn_eksport.set_caption("Eksportuj");
    btn_eksport.set_bounds(kWizardWidth - 88, 50, 80, 25);
    for (const char* text : {"Informacje", "Odcinek", "Studnia pocz", "Długość"})
        StatusBar1.panels.push_back({design_text(text), 100, kanforms::TextAlign::left});
    enable_manhole(start_manhole);
    enable_manhole(end_manhole);
    // The sheeting-depth field starts disabled; chk_deskowanie's click handler below turns it on
    // and off.
    txt_deskowanie.set_enabled(false);

    start_manhole.present.on_click = [this] { enable_manhole(start_manhole); };
    end_manhole.present.on_click = [this] { enable_manhole(end_manhole); };
    chk_deskowanie.on_click = [this] { txt_deskowanie.set_enabled(chk_deskowanie.checked()); };
    btn_poprz.on_click = [this] { btn_poprzClick(); };
    btn_nast.on_click = [this] { btn_nastClick(); };
    btn_kon.on_click = [this] { btn_konClick(); };
    btn_eksport.on_click = [this] { btn_eksportClick(); };
    AdvGlowButton1.on_click = [this] { AdvGlowButton1Click(); };
    btn_szerokosc.on_click = [this] { btn_szerokoscClick(); };

    // Called last, once every control exists and every handler is set, so that the first section
    // can fill the page.
    load_current_section();
}

void Tfrm_sieciv2::enable_manhole(const Manhole& m)
{
    // The labels stay enabled; only the six input controls follow present.
    for (kanforms::Control* c : std::initializer_list<kanforms::Control*>{
             &m.type, &m.diameter, &m.cascade_panel, &m.cascade, &m.inlet, &m.outlet})
        c->set_enabled(m.present.checked());
}

void Tfrm_sieciv2::release_texts(const network_section& s)
{
    // Each text the caller handed out, or that copy_text allocated, is given back through the
    // caller's release_text.
    for (char* text : texts_of(s))
        ops_->release_text(text);
}

void Tfrm_sieciv2::load_current_section()
{
    if (!ops_)
        return;
    // An index_ of 2 with count_ 10 gives "3/10"; the caption shows the 1-based position.
    const std::string position = count_ > 0
                                     ? std::to_string(index_ + 1) + "/" + std::to_string(count_)
                                     : std::string("0/0");
    set_caption(tr("Roboty sieciowe - ") + position);
    network_section s{};
    // A caller without sections has none to hand out: the page starts empty.
    if (count_ == 0) {
        show_section(s);
        return;
    }
    // get_section fills s with texts the caller owns. show_section copies them into the controls
    // first, and only after that are they released.
    ops_->get_section(index_, &s);
    show_section(s);
    release_texts(s);
}

void Tfrm_sieciv2::show_section(const network_section& s)
{
    // A null text shows as an empty field.
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    auto number = [](double v) { return kanforms::float_to_text(v); };
    start_manhole.cascade.set_checked(s.start_cascade != 0);
    end_manhole.cascade.set_checked(s.end_cascade != 0);
    lbl_dlugosc_odcinka.set_caption(number(s.section_length));
    txt_szerokosc.set_text(number(s.trench_width));
    txt_podsypka.set_text(number(s.bedding));
    txt_obsypka.set_text(number(s.cover));
    txt_poczatek.set_text(number(s.start_depth));
    txt_koniec.set_text(number(s.end_depth));
    txt_deskowanie.set_text(number(s.sheeting_depth));
    // A positive sheeting depth ticks the box, and collect_section writes 0 back whenever the box
    // is unticked.
    chk_deskowanie.set_checked(s.sheeting_depth > 0);
    start_manhole.inlet.set_text(number(s.start_inlet));
    start_manhole.outlet.set_text(number(s.start_outlet));
    end_manhole.inlet.set_text(number(s.end_inlet));
    end_manhole.outlet.set_text(number(s.end_outlet));
    cb_opis_odcinka.set_text(text(s.description));
    txt_naw_stud_pocz.set_text(text(s.start_manhole_name));
    txt_naz_stud_kon.set_text(text(s.end_manhole_name));
    start_manhole.type.set_text(text(s.start_manhole_type));
    end_manhole.type.set_text(text(s.end_manhole_type));
    txt_material.set_text(text(s.pipe_material));
    // The three diameters are whole numbers, shown with std::to_string.
    start_manhole.diameter.set_text(std::to_string(s.start_manhole_diameter));
    end_manhole.diameter.set_text(std::to_string(s.end_manhole_diameter));
    cb_srednica_rur.set_text(std::to_string(s.pipe_diameter));
}

network_section Tfrm_sieciv2::collect_section()
{
    // Every number is read before a text is copied, so that a field that is
    // no number leaves nothing of the caller's allocated.
    network_section s{};
    s.start_cascade = start_manhole.cascade.checked() ? 1 : 0;
    s.end_cascade = end_manhole.cascade.checked() ? 1 : 0;
    s.start_depth = read_float(txt_poczatek.text());
    s.end_depth = read_float(txt_koniec.text());
    s.trench_width = read_float(txt_szerokosc.text());
    s.bedding = read_float(txt_podsypka.text());
    s.cover = read_float(txt_obsypka.text());
    s.start_inlet = read_float(start_manhole.inlet.text());
    s.start_outlet = read_float(start_manhole.outlet.text());
    s.end_inlet = read_float(end_manhole.inlet.text());
    s.end_outlet = read_float(end_manhole.outlet.text());
    // An unticked box stores 0 without reading the field, so text left in that field cannot stop
    // the wizard.
    s.sheeting_depth = chk_deskowanie.checked() ? read_float(txt_deskowanie.text()) : 0.0;
    // A manhole diameter that is not a whole number throws here, but the pipe diameter falls back
    // to 0.
    s.start_manhole_diameter = read_int(start_manhole.diameter.text());
    s.end_manhole_diameter = read_int(end_manhole.diameter.text());
    s.pipe_diameter = read_int_or_zero(cb_srednica_rur.text());
    // Each copy_text result is an allocation of the caller's, released by release_texts once the
    // section has been handed over.
    s.description = ops_->copy_text(cb_opis_odcinka.text().c_str());
    s.start_manhole_name = ops_->copy_text(txt_naw_stud_pocz.text().c_str());
    s.end_manhole_name = ops_->copy_text(txt_naz_stud_kon.text().c_str());
    s.start_manhole_type = ops_->copy_text(start_manhole.type.text().c_str());
    s.end_manhole_type = ops_->copy_text(end_manhole.type.text().c_str());
    s.pipe_material = ops_->copy_text(txt_material.text().c_str());
    return s;
}

void Tfrm_sieciv2::store_current_section()
{
    network_section s = collect_section();
    // put_section receives the copied texts, and release_texts gives them back as soon as
    // put_section returns.
    ops_->put_section(index_, &s);
    release_texts(s);
}

bool section_index_valid(int index, int count)
{
    // With no sections, only index 0 is accepted, for the empty page. Otherwise index must lie in
    // [0, count): count 3 accepts 0, 1 and 2, and a negative count accepts nothing.
    return count == 0 ? index == 0 : count > 0 && index >= 0 && index < count;
}

void Tfrm_sieciv2::step(bool forward)
{
    // Forward stops at the last section, for example index_ 2 with count_ 3; backward stops at
    // index_ 0. With count_ 0, forward tests 0 >= -1 and does nothing.
    if (!ops_ || (forward ? index_ >= count_ - 1 : index_ <= 0))
        return;
    // The page is stored before index_ moves. If a field is not a number, collect_section throws
    // here and both the page and the index stay as they are.
    store_current_section();
    index_ += forward ? 1 : -1;
    load_current_section();
}

void Tfrm_sieciv2::btn_poprzClick()
{
    step(false);
}

void Tfrm_sieciv2::btn_nastClick()
{
    step(true);
}

void Tfrm_sieciv2::btn_konClick()
{
    // A field that is no number stops here with its message and the wizard
    // stays open, so the page can be put right.
    if (ops_ && count_ > 0)
        store_current_section();
    // Reached only after a successful store, because btn_kon's own modal_result is mrNone.
    set_modal_result(kanforms::mrOk);
}

void Tfrm_sieciv2::btn_eksportClick()
{
    if (ops_) {
        // The page is read before the caller is asked for anything: a field
        // that is no number adds no section.
        network_section page = collect_section();
        // had_sections is taken before count_ grows below.
        const bool had_sections = count_ > 0;
        if (had_sections)
            ops_->put_section(index_, &page);
        // The new section is added without moving index_. With index_ 1 and count_ 3, the page
        // stays on the second section and the caption becomes "2/4".
        ops_->add_section();
        ++count_;
        // Typed on the empty page of a caller without sections, it goes
        // into the section just added, the one the page stands on now.
        if (!had_sections)
            ops_->put_section(index_, &page);
        release_texts(page);
    }
    // Rereads the current section from the caller, so the page shows what the caller stored.
    // Without ops_, load_current_section returns at once.
    load_current_section();
}

void Tfrm_sieciv2::AdvGlowButton1Click()
{
    // The wizard is hidden while the caller's pick_in_drawing runs and is shown again once that
    // call returns; buffer is eight zeroed bytes handed to the caller.
    set_visible(false);
    unsigned char buffer[8] = {};
    if (ops_)
        ops_->pick_in_drawing(buffer);
    set_visible(true);
}

void Tfrm_sieciv2::btn_szerokoscClick()
{
    // Each click makes a fresh form with an empty owner handle; the form is destroyed when widths
    // goes out of scope after the modal run.
    auto widths = kanforms::make_form<Tfrm_szer_wykopu>(kanforms::WindowHandle{});
    widths->show_modal();
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int sieci_start(kan_window owner, kan_window* wizard, network_ops* ops, int current,
                              int count)
{
    return trap(after_error::sieci_start, [&] {
        // The caller is asked only for sections it has.
        if (ops && !section_index_valid(current, count)) {
            // The two %d are filled in order with the 1-based section number and the count:
            // current 5 with count 3 gives "Nie ma odcinka nr 6: liczba odcinków wynosi 3."
            std::string text = tr("Nie ma odcinka nr %d: liczba odcinków wynosi %d.");
            for (int value : {current + 1, count}) {
                std::size_t at = text.find("%d");
                if (at != std::string::npos)
                    text.replace(at, 2, std::to_string(value));
            }
            library_message(window_of(owner), text, kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
            // -1 means the wizard was not opened.
            return -1;
        }
        DialogFrame frame;
        frame.mask_fpu = true;
        frame.mask_fpu_on_return = true;
        frame.owner_off = true;
        frame.translate = false;  // only the caption's prefix is translated
        run_dialog(
            owner, frame,
            [&](kanforms::WindowHandle parent) {
                auto form = kanforms::make_form<Tfrm_sieciv2>(parent, ops, current, count);
                // The caller receives the wizard's window as soon as the form exists, provided
                // wizard is not null.
                if (wizard)
                    *wizard = boundary_window(form->handle());
                return form;
            },
            [](Tfrm_sieciv2&, int modal_result) { return modal_result; });
        return 0;
    });
}
