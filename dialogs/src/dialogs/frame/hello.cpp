// The start-up splash: a picture over the middle of the screen that closes
// itself after three seconds when the user has asked for that, else when
// its close button is pressed.
#include <kandlg/exports.h>

#include "frame.h"
#include "settings.h"
#include "text.h"

#include <kanforms/kanforms.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/paths.h>

#include <cerrno>
#include <string>

using namespace kanforms;
using kandlg::design_text;

namespace {

constexpr const char* kSection = "HELLO";
constexpr const char* kAutohide = "autohide";

// A picture installed in the "img" folder beside the library. A picture
// that is not there leaves the image empty (the splash is still shown and
// can still be closed); a damaged one is an error.
void load_picture(Picture& picture, const char* file)
{
    static const char here = 0;
    std::string path = winport::path_join(winport::path_join(winport::module_dir(&here), "img"), file);
    if (winport::file_exists(path))
        picture.load_from_file(winport::utf8_to_cp1250(path));
}


class Tfrm_hi : public Form {
public:
    explicit Tfrm_hi(WindowHandle parent)
        : Form("Tfrm_hi", "frm_hi", parent),
          Image1(add<Image>("Image1")),
          SpeedButton1(add<Button>("SpeedButton1", nullptr, ButtonKind::speed)),
          cb(add<CheckBox>("cb")),
          Label1(add<Label>("Label1")),
          Timer1(add<Timer>("Timer1"))
    {
        border_style = BorderStyle::none;
        position = FormPosition::screen_center;
        color = clBlack;
        set_client_size(kWidth, kHeight);

        Image1.set_bounds(0, 0, kWidth, kHeight);
        load_picture(Image1.picture, "hello.bmp");
        SpeedButton1.set_bounds(kWidth - 14 - 6, kHeight - 14 - 6, 14, 14);
        SpeedButton1.flat = true;
        load_picture(SpeedButton1.glyph, "hello_close.bmp");
        // Escape and Enter close the splash as its button does.
        SpeedButton1.is_cancel = true;
        SpeedButton1.is_default = true;
        cb.set_bounds(6, kHeight - 17 - 4, 13, 17);
        Label1.set_bounds(20, kHeight - 13 - 6, 300, 13);
        Label1.set_caption(design_text(N_(" Ukryj automatycznie przy kolejnym uruchomieniu")));
        Label1.transparent = true;
        Label1.font_color = clWhite;
        Timer1.set_interval(3000);

        SpeedButton1.on_click = [this] { SpeedButton1Click(); };
        Label1.on_click = [this] { Label1Click(); };
        // The box's caption is the label beside it, which the splash
        // draws in white on the picture.
        cb.hint = Label1.caption();
        cb.show_hint = true;
        Timer1.on_timer = [this] { Timer1Timer(); };
        on_show = [this] { FormShow(); };
    }

    Image& Image1;
    Button& SpeedButton1;
    CheckBox& cb;
    Label& Label1;
    Timer& Timer1;

private:
    static constexpr int kWidth = 596;
    static constexpr int kHeight = 359;

    void SpeedButton1Click()
    {
        store_autohide(cb.checked());
        set_modal_result(mrOk);
    }

    void Label1Click() { cb.set_checked(!cb.checked()); }

    void Timer1Timer()
    {
        Timer1.set_enabled(false);
        if (!cb.checked())
            return;
        store_autohide(true);
        set_modal_result(mrOk);
    }

    void FormShow() {}

    // A setting that cannot be written costs the user one more look at the
    // splash, and is told; it never keeps the splash from closing.
    static void store_autohide(bool on)
    {
        if (!*kandlg::settings_path())
            return;
        if (!winport::IniFile(kandlg::settings_path()).write_bool(kSection, kAutohide, on))
            kandlg::tell_unwritten_settings(kandlg::settings_path(), errno);
    }

public:
    static bool stored_autohide()
    {
        if (!*kandlg::settings_path())
            return false;
        return winport::IniSnapshot(kandlg::settings_path(), kandlg::longest_settings_line)
            .read_bool(kSection, kAutohide, false);
    }
};

// Once a splash has been made in this loading of the library, it is never
// made again.
bool g_splash_made = false;

} // namespace

int show_hello(kan_window owner, int)
{
    return kandlg::trap(kandlg::after_error::show_hello, [&] {
        if (g_splash_made)
            return -1;
        kandlg::DialogFrame frame;
        frame.mask_fpu = true;
        frame.owner_off = true;
        return kandlg::run_dialog(
            owner, frame,
            [&](WindowHandle parent) {
                auto form = make_form<Tfrm_hi>(parent);
                g_splash_made = true;
                form->cb.set_checked(Tfrm_hi::stored_autohide());
                return form;
            },
            [](Tfrm_hi&, int modal_result) { return modal_result; });
    });
}
