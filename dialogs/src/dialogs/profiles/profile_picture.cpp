// The picture preview Tfrm_pct and the fitting of pictures.
#if __has_include(<kancatalog/catalogue.h>)
#include "dialogs/profiles/profile_picture.h"

#include "layout.h"
#include "dialogs/profiles/profile_common.h"
#include "text.h"

namespace kandlg {

using kandlg::design_text;

// The picture is loaded into a local Picture and moved into the image only after load_from_file
// returns, so a load that throws leaves the image's previous picture in place.
void load_picture_file(kanforms::Image& image, const std::string& path)
{
    kanforms::Picture picture;
    picture.load_from_file(path);
    image.picture = std::move(picture);
}

void fit_editor_picture(kanforms::Image& image)
{
    const kanforms::Picture& p = image.picture;
    // The bound is a fixed 320 x 240 box and not the control's size: an empty picture, or one
    // within the box on both sides, is shown unstretched.
    if (p.empty() || (p.height() <= 240 && p.width() <= 320)) {
        image.stretch = false;
        return;
    }
    image.stretch = true;
    // For a 640 x 240 picture, a = 2.67 and 320 / a = 120 is not above 240, so the height follows
    // the control's width (width / a). For a 300 x 600 picture, a = 0.5 and 320 / a = 640, so the
    // width follows the control's height (0.5 * height).
    const double a = static_cast<double>(p.width()) / p.height();
    if (320 / a > 240)
        image.set_width(static_cast<int>(a * image.height()));
    else
        image.set_height(static_cast<int>(image.width() / a));
}

// The layout is restored before the picture is loaded, so fit measures the image area at the
// form's restored size.
Tfrm_pct::Tfrm_pct(kanforms::WindowHandle owner, const char* path)
    : Form("Tfrm_pct", "frm_pct", owner),
      Image1(add<kanforms::Image>("Image1")),
      Panel1(add<kanforms::Panel>("Panel1")),
      BitBtn1(add<kanforms::Button>("BitBtn1", &Panel1, kanforms::ButtonKind::bit))
{
    set_caption(design_text(N_("Kantemor - Podgląd obrazka")));
    stay_on_top = true;
    set_bounds(0, 0, 480, 400);
    Panel1.set_align(kanforms::Align::bottom);
    Panel1.set_height(41);
    Image1.set_align(kanforms::Align::client);
    Image1.center = true;
    Image1.stretch = true;
    BitBtn1.set_caption(design_text(N_("&OK")));
    BitBtn1.is_default = true;
    BitBtn1.modal_result = kanforms::mrOk;
    BitBtn1.set_bounds(0, 8, 75, 25);
    // Keeps the OK button centred in the bottom panel at every panel resize.
    Panel1.on_resize = [this] {
        BitBtn1.set_left((Panel1.client_width() - BitBtn1.width()) / 2);
    };
    on_destroy = [this] { save_layout(*this); };
    restore_layout(*this);
    if (path && *path) {
        load_picture_file(Image1, path);
        fit();
    }
}

// No fit here: the picture is always stretched, so one smaller than the area is enlarged to fill
// it.
void Tfrm_pct::show_picture(const kanforms::Picture& picture)
{
    Image1.picture = picture;
    Image1.stretch = true;
}

void Tfrm_pct::fit()
{
    const kanforms::Picture& p = Image1.picture;
    if (p.empty() || (p.height() <= Image1.height() && p.width() <= Image1.width())) {
        Image1.stretch = false;
        return;
    }
    Image1.stretch = true;
    // With a 480 x 359 area and a 1000 x 500 picture, a = 2 and b = 240; 359 >= 240, so the height
    // becomes 240. With a 500 x 1000 picture, b = 960, so the width becomes 359 * 0.5 = 179.
    const double a = static_cast<double>(p.width()) / p.height();
    const double b = Image1.width() / a;
    if (Image1.height() >= b)
        Image1.set_height(static_cast<int>(b));
    else
        Image1.set_width(static_cast<int>(Image1.height() * a));
}

} // namespace kandlg
#endif
