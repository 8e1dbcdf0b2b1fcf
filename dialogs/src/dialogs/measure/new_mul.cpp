/*
 * Implements the key filter, number reading and slope-coefficient arithmetic declared with the
 * coefficient form, and the form itself. The constructor lays out the controls and wires their
 * handlers. cbClick, r_kClick and r_lClick only enable or disable inputs. Button1Click turns a
 * pitch or two lengths into a coefficient written to txt_mul. btn_okClick checks the coefficient
 * and the name, turns a decimal comma into a point, and closes with OK. Callers read txt_naz and
 * txt_mul after the modal run; a ticked group box leaves the coefficient as "0".
 */
#include "dialogs/measure/new_mul.h"

#include "dialogs/measure/quantity.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kanforms/dialogs.h>
#include <winport/cp1250.h>

#include <cmath>
#include <optional>

namespace kandlg {

namespace {


// Both text fields of the form take at most this many characters.
constexpr int text_limit = 255;

// True when the text already holds either separator, whichever one the toolkit shows, so the key
// filter refuses a second one.
bool holds_separator(const std::string& text)
{
    return text.find_first_of(",.") != std::string::npos;
}

// True for an empty text or one of spaces only; a tab or any other character counts as content.
bool is_blank(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

} // namespace

char decimal_key_filter(const std::string& text, char key)
{
    // Keys below the blank (Tab, Enter, backspace) pass: the focus moves on.
    if ((key >= '0' && key <= '9') || static_cast<unsigned char>(key) < ' ')
        return key;
    // Either separator key is rewritten to the toolkit's own, so a typed "." shows as "," where
    // that is the separator. Returning 0 drops the key.
    if (key == ',' || key == '.')
        return holds_separator(text) ? 0 : kanforms::decimal_separator();
    // Letters, "-" and every other printable key are dropped.
    return 0;
}

double read_float(const std::string& text)
{
    double value = 0;
    // Button1Click returns on an empty field and btn_okClick tests for blank text before calling
    // this, so those texts get no exception from here.
    if (!kanforms::text_to_float(text, value))
        throw kanforms::Error("'" + text + "' is not a valid floating point value");
    return value;
}

bool coefficient_of_angle(double degrees, double& coefficient)
{
    // cos is 0 at plus or minus 90 degrees, so those and steeper pitches are refused before the
    // division; 89.99 degrees still passes and gives a large coefficient.
    if (degrees >= 90 || degrees <= -90)
        return false;
    // The degrees are turned into radians before 1/cos: 30 degrees gives 1/0.8660 = 1.1547,
    // rounded to 1.155, and 0 degrees gives exactly 1.
    std::optional<double> rounded =
        round_to_step(1.0 / std::cos(degrees * 3.141592653589793 / 180), 0.001);
    // An empty result from round_to_step means no coefficient, and the output is left untouched.
    if (!rounded)
        return false;
    coefficient = *rounded;
    return true;
}

bool coefficient_of_lengths(double a, double h, double& coefficient)
{
    // a is the divisor of h; a negative a or h is accepted, since only the square of the ratio is
    // used.
    if (a == 0)
        return false;
    const double ratio = h / a;
    // The slope's length over the horizontal length is sqrt(1 + (h/a)^2): a = 4, h = 3 gives
    // sqrt(1.5625) = 1.25.
    std::optional<double> rounded = round_to_step(std::sqrt(ratio * ratio + 1), 0.001);
    if (!rounded)
        return false;
    coefficient = *rounded;
    return true;
}

Tfrm_new_mul::Tfrm_new_mul(kanforms::WindowHandle owner)
    : Form("Tfrm_new_mul", "frm_new_mul", owner),
      Label1(add<kanforms::Label>("Label1")),
      txt_naz(add<kanforms::Edit>("txt_naz")),
      Label2(add<kanforms::Label>("Label2")),
      txt_mul(add<kanforms::Edit>("txt_mul")),
      cb(add<kanforms::CheckBox>("cb")),
      r_k(add<kanforms::RadioButton>("r_k")),
      r_l(add<kanforms::RadioButton>("r_l")),
      Label3(add<kanforms::Label>("Label3")),
      t_k(add<kanforms::Edit>("t_k")),
      Label4(add<kanforms::Label>("Label4")),
      t_a(add<kanforms::Edit>("t_a")),
      Label5(add<kanforms::Label>("Label5")),
      t_h(add<kanforms::Edit>("t_h")),
      Image1(add<kanforms::Image>("Image1")),
      Image2(add<kanforms::Image>("Image2")),
      Button1(add<kanforms::Button>("Button1")),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_anuluj(add<kanforms::Button>("btn_anuluj"))
{
    set_caption(design_text(N_("Kantemor")));
    border_style = kanforms::BorderStyle::dialog;
    stay_on_top = true;
    set_bounds(0, 0, 330, 250);

    Label1.set_caption(design_text(N_("Nazwa")));
    Label1.set_bounds(8, 8, 40, 13);
    txt_naz.set_bounds(8, 24, 305, 21);
    txt_naz.max_length = text_limit;
    Label2.set_caption(design_text(N_("Współczynnik:")));
    Label2.set_bounds(8, 52, 110, 13);
    txt_mul.set_bounds(8, 68, 120, 21);
    txt_mul.max_length = text_limit;
    // 1 is the coefficient of a pitch of 0, which matches t_k's initial "0".
    txt_mul.set_text("1");
    cb.set_caption(design_text(N_("Grupa")));
    cb.set_bounds(150, 70, 80, 17);

    r_k.set_caption(design_text(N_("Kąt")));
    r_k.set_bounds(8, 100, 60, 17);
    r_l.set_caption(design_text(N_("Długości")));
    r_l.set_bounds(160, 100, 80, 17);
    // The pitch mode is the default, so only t_k starts enabled; t_a and t_h are disabled below to
    // match.
    r_k.set_checked(true);
    // The letter alpha of the pitch, drawn in the symbol font.
    Label3.set_caption("a");
    Label3.font_name = "Symbol";
    Label3.set_bounds(8, 124, 10, 13);
    t_k.set_bounds(24, 120, 60, 21);
    t_k.set_text("0");
    Label4.set_caption("a");
    Label4.set_bounds(160, 124, 10, 13);
    t_a.set_bounds(176, 120, 60, 21);
    t_a.set_text("1");
    Label5.set_caption("h");
    Label5.set_bounds(160, 148, 10, 13);
    t_h.set_bounds(176, 144, 60, 21);
    t_h.set_text("0");
    t_a.set_enabled(false);
    t_h.set_enabled(false);
    Image1.set_bounds(90, 120, 60, 50);
    Image2.set_bounds(250, 120, 60, 50);

    Button1.set_caption(design_text(N_("Przelicz")));
    Button1.set_bounds(8, 184, 90, 25);
    btn_ok.set_caption(design_text(N_("OK")));
    btn_ok.set_bounds(140, 184, 80, 25);
    btn_ok.is_default = true;
    btn_anuluj.set_caption(design_text(N_("Anuluj")));
    btn_anuluj.set_bounds(228, 184, 80, 25);
    btn_anuluj.is_cancel = true;
    btn_anuluj.modal_result = kanforms::mrCancel;

    // Every numeric field shares the decimal filter, so none takes a minus sign or a second
    // separator.
    for (kanforms::Edit* field : {&txt_mul, &t_k, &t_a, &t_h})
        field->on_key_press = [field](char& key) { key = decimal_key_filter(field->text(), key); };
    cb.on_click = [this] { cbClick(); };
    r_k.on_click = [this] { r_kClick(); };
    r_l.on_click = [this] { r_lClick(); };
    Button1.on_click = [this] { Button1Click(); };
    btn_ok.on_click = [this] { btn_okClick(); };
    on_destroy = [this] { save_layout(*this); };

    // The layout is restored after every design bound is set, so saved bounds take precedence over
    // them.
    restore_layout(*this);
}

void Tfrm_new_mul::say(const char* utf8_text)
{
    library_message(handle(), tr(utf8_text), kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
}

void Tfrm_new_mul::cbClick()
{
    // With the group box ticked, the entry has no coefficient of its own and every coefficient
    // control is disabled; unticking enables only the inputs of the chosen mode.
    const bool group = cb.checked();
    txt_mul.set_enabled(!group);
    r_k.set_enabled(!group);
    r_l.set_enabled(!group);
    t_k.set_enabled(!group && r_k.checked());
    t_a.set_enabled(!group && r_l.checked());
    t_h.set_enabled(!group && r_l.checked());
}

void Tfrm_new_mul::r_kClick()
{
    t_k.set_enabled(true);
    t_a.set_enabled(false);
    t_h.set_enabled(false);
}

void Tfrm_new_mul::r_lClick()
{
    t_k.set_enabled(false);
    t_a.set_enabled(true);
    t_h.set_enabled(true);
}

void Tfrm_new_mul::Button1Click()
{
    double coefficient = 0;
    if (r_k.checked()) {
        // An empty input leaves txt_mul as it is, with no message.
        if (t_k.text().empty())
            return;
        if (!coefficient_of_angle(read_float(t_k.text()), coefficient)) {
            say(N_("Niepoprawna wartość kąta"));
            return;
        }
    } else {
        if (t_a.text().empty() || t_h.text().empty())
            return;
        const double a = read_float(t_a.text());
        const double h = read_float(t_h.text());
        // No horizontal length: no slope to compute, the field stays.
        if (!coefficient_of_lengths(a, h, coefficient))
            return;
    }
    // The result is printed in the toolkit's format, possibly with its decimal comma; btn_okClick
    // later turns a comma into ".".
    txt_mul.set_text(kanforms::float_to_text(coefficient));
}

void Tfrm_new_mul::btn_okClick()
{
    // mrNone comes first, so that every early return below keeps the dialog open.
    set_modal_result(kanforms::mrNone);
    if (cb.checked()) {
        // A group entry is stored with coefficient "0" and skips the positive-value check.
        txt_mul.set_text("0");
    } else if (is_blank(txt_mul.text()) || !(read_float(txt_mul.text()) > 0)) {
        say(N_("Niepoprawna wartość współczynnika. Wymagana jest wartość większaod 0."));
        return;
    }
    // The name is checked after the coefficient. The new-object form fills it with a single space
    // and disables it, which passes this test.
    if (txt_naz.text().empty()) {
        say(N_("Należy podać nazwę."));
        return;
    }
    // The stored coefficient always uses ".", whatever separator the toolkit showed: "1,155"
    // becomes "1.155".
    std::string coefficient = txt_mul.text();
    for (char& c : coefficient)
        if (c == ',')
            c = '.';
    txt_mul.set_text(coefficient);
    set_modal_result(kanforms::mrOk);
}

} // namespace kandlg
