// Tfrm_new_mul: one entry of the slope-coefficient tree made or changed, and
// a coefficient computed from the roof's pitch or from two lengths. The
// tree dialog and the new-object dialog both show it.
#pragma once

#include <kanforms/component.h>
#include <kanforms/controls.h>

#include <string>

namespace kandlg {

// The decimal-number key filter of the slope and pipe-network fields: digits
// and backspace pass; "," or "." becomes the toolkit's decimal separator
// while the text holds neither, and is dropped once it holds one; every
// other key, "-" included, is dropped.
char decimal_key_filter(const std::string& text, char key);

// A number as the user typed it (the toolkit's separator or "."); a text
// that is no number raises the class library's conversion error.
double read_float(const std::string& text);

// The coefficient of a pitch in degrees (1 / cos), and of the horizontal
// length a and the rise h (the slope's length over a), both rounded to
// 0.001. No value for a pitch of 90 degrees or more either way, nor for a
// horizontal length of 0.
bool coefficient_of_angle(double degrees, double& coefficient);
bool coefficient_of_lengths(double a, double h, double& coefficient);

class Tfrm_new_mul : public kanforms::Form {
public:
    explicit Tfrm_new_mul(kanforms::WindowHandle owner);

    kanforms::Label& Label1;
    kanforms::Edit& txt_naz;
    kanforms::Label& Label2;
    kanforms::Edit& txt_mul;
    kanforms::CheckBox& cb;
    kanforms::RadioButton& r_k;
    kanforms::RadioButton& r_l;
    kanforms::Label& Label3;
    kanforms::Edit& t_k;
    kanforms::Label& Label4;
    kanforms::Edit& t_a;
    kanforms::Label& Label5;
    kanforms::Edit& t_h;
    kanforms::Image& Image1;
    kanforms::Image& Image2;
    kanforms::Button& Button1;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_anuluj;

private:
    void cbClick();
    void r_kClick();
    void r_lClick();
    void Button1Click();
    void btn_okClick();
    void say(const char* utf8_text);
};

} // namespace kandlg
