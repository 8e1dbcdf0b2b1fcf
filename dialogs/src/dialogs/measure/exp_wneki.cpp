// exp_wneki: the type, height, name, description and the depths of the four
// reveals of a window or door opening. The record's five lengths are in the
// drawing's unit, shown and given back as they are; the unit's multiplier
// from table odl (metres per unit) only converts the defaults, which are in
// metres.
#include "dialogs/measure/new_mul.h"
#include "dialogs/measure/new_obj_fields.h"
#include "form_text.h"
#include "dialogs/profiles/siec_catalogue.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "settings.h"
#include "text.h"

#include <kandlg/exports.h>
#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#if __has_include(<kancatalog/catalogue.h>)
#include <kancatalog/catalogue.h>
#define KANDLG_OPENINGS_CATALOGUE 1
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kandlg {

namespace {

// Metres, offered (in the shown unit) where the record holds no length: a
// reveal without one, an opening without a height.
constexpr double kDefaultDepth = 0.3;
constexpr double kDefaultDoorHeight = 2.1;
constexpr double kDefaultWindowHeight = 1.6;


std::string field_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

void put_field(char* field, std::size_t size, const std::string& text)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The pictures of the two types, drawn here: a window frame with its
// mullion and transom, a door leaf with its handle.
kanforms::Picture opening_picture(bool door)
{
    constexpr int kSide = 64;
    std::vector<std::uint8_t> rgb(kSide * kSide * 3, 255);
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(y * kSide + x) * 3 + c] = 64;
    };
    const int left = door ? 16 : 6, right = door ? 48 : 58, top = 4, bottom = door ? 64 : 58;
    fill(left, top, right, top + 3);
    fill(left, top, left + 3, bottom);
    fill(right - 3, top, right, bottom);
    if (door) {
        fill(right - 10, 34, right - 6, 38);
    } else {
        fill(left, bottom - 3, right, bottom);
        fill((left + right) / 2 - 1, top, (left + right) / 2 + 2, bottom);
        fill(left, (top + bottom) / 2 - 1, right, (top + bottom) / 2 + 2);
    }
    kanforms::Picture picture;
    picture.assign_rgb(kSide, kSide, std::move(rgb));
    return picture;
}

// The unit's size in metres from odl; 1 when the unit is not there or its
// multiplier could not divide. False when the catalogue cannot be opened
// (the user was told).
bool unit_multiplier(kanforms::WindowHandle owner, const std::string& unit, double& multiplier)
{
    multiplier = 1.0;
#ifdef KANDLG_OPENINGS_CATALOGUE
    const kancatalog::OpenFailureNotice notice = catalogue_notice(owner);
    const kancatalog::CatalogueSettings where = library_catalogue_settings("");
    kancatalog::Database db;
    if (!kancatalog::open_catalogue_database(db, where, notice, kancatalog::CatalogueUse::read))
        return false;
    kancatalog::Statement query(db, "SELECT mul FROM odl WHERE jednostka = ?");
    query.param(0).set_text(unit);
    query.execute();
    if (query.fetch() && !query.is_null("mul")) {
        const double mul = query.as_double("mul");
        if (mul > 0 && std::isfinite(mul))
            multiplier = mul;
    }
    query.close();
    db.disconnect();
    return true;
#else
    (void)unit;
    library_message(owner, tr(N_("Nie można otworzyć bazy danych")), kanforms::MsgButtons::ok,
                    kanforms::MsgIcon::error);
    return false;
#endif
}

// One reveal: its box and field.
struct Reveal {
    kanforms::CheckBox* box;
    kanforms::Edit* field;
    double opening_params::*depth;
    const char* refused;  // the message of a ticked reveal that is no depth
};

class TfrmWneki : public kanforms::Form {
public:
    TfrmWneki(kanforms::WindowHandle owner, opening_params* params);

    kanforms::RadioGroup& grpType;
    kanforms::Image& imgWindow;
    kanforms::Image& imgDoor;
    kanforms::Label& lblHeight;
    kanforms::Edit& edtHeight;
    kanforms::GroupBox& grpDirections;
    kanforms::CheckBox& cbxUp;
    kanforms::Edit& edtUp;
    kanforms::CheckBox& cbxDown;
    kanforms::Edit& edtDown;
    kanforms::CheckBox& cbxLeft;
    kanforms::Edit& edtLeft;
    kanforms::CheckBox& cbxRight;
    kanforms::Edit& edtRight;
    kanforms::Label& lblName;
    kanforms::Edit& edtName;
    kanforms::Label& lblDescription;
    kanforms::Edit& edtDescription;
    kanforms::Label& lblUnitCaption;
    kanforms::Label& lblUnit;
    kanforms::Button& btnOK;
    kanforms::Button& btnCancel;

private:
    void design();
    void show_record();
    void show_type();
    void btnOKClick();

    opening_params* params_;
    double multiplier_ = 1.0;
    Reveal reveals_[4];
};

TfrmWneki::TfrmWneki(kanforms::WindowHandle owner, opening_params* params)
    : Form("TfrmWneki", "frmWneki", owner),
      grpType(add<kanforms::RadioGroup>("grpType")),
      imgWindow(add<kanforms::Image>("imgWindow")),
      imgDoor(add<kanforms::Image>("imgDoor")),
      lblHeight(add<kanforms::Label>("lblHeight")),
      edtHeight(add<kanforms::Edit>("edtHeight")),
      grpDirections(add<kanforms::GroupBox>("grpDirections")),
      cbxUp(add<kanforms::CheckBox>("cbxUp", &grpDirections)),
      edtUp(add<kanforms::Edit>("edtUp", &grpDirections)),
      cbxDown(add<kanforms::CheckBox>("cbxDown", &grpDirections)),
      edtDown(add<kanforms::Edit>("edtDown", &grpDirections)),
      cbxLeft(add<kanforms::CheckBox>("cbxLeft", &grpDirections)),
      edtLeft(add<kanforms::Edit>("edtLeft", &grpDirections)),
      cbxRight(add<kanforms::CheckBox>("cbxRight", &grpDirections)),
      edtRight(add<kanforms::Edit>("edtRight", &grpDirections)),
      lblName(add<kanforms::Label>("lblName")),
      edtName(add<kanforms::Edit>("edtName")),
      lblDescription(add<kanforms::Label>("lblDescription")),
      edtDescription(add<kanforms::Edit>("edtDescription")),
      lblUnitCaption(add<kanforms::Label>("lblUnitCaption")),
      lblUnit(add<kanforms::Label>("lblUnit")),
      btnOK(add<kanforms::Button>("btnOK")),
      btnCancel(add<kanforms::Button>("btnCancel")),
      params_(params),
      reveals_{{&cbxUp, &edtUp, &opening_params::upper_depth, N_("Nieprawidłowa głębokość górnej ościeży")},
               {&cbxDown, &edtDown, &opening_params::lower_depth, N_("Nieprawidłowa głębokość dolnej ościeży")},
               {&cbxLeft, &edtLeft, &opening_params::left_depth, N_("Nieprawidłowa głębokość lewej ościeży")},
               {&cbxRight, &edtRight, &opening_params::right_depth, N_("Nieprawidłowa głębokość prawej ościeży")}}
{
    mask_fpu_exceptions();
    design();
    // Design texts are translated before the record's texts go in.
    translate_form(*this);
    // Without the catalogue the lengths stay unconverted (multiplier 1), but
    // the record is shown all the same: OK must not write the design's
    // empty texts over its name and description.
    unit_multiplier(owner, field_text(params_->unit_name, sizeof params_->unit_name), multiplier_);
    show_record();
    restore_layout(*this);
}

void TfrmWneki::design()
{
    set_caption(design_text(N_("Vivovuvev wnęk")));
    border_style = kanforms::BorderStyle::dialog;
    set_bounds(0, 0, 360, 330);
    // OK and Cancel stand at the foot, with the same margin as at the sides.
    set_client_size(352, 327);
    grpType.set_caption(design_text(N_("Typ")));
    grpType.items().add(design_text(N_("Okno")));
    grpType.items().add(design_text(N_("Drzwi")));
    grpType.set_item_index(0);
    grpType.set_bounds(8, 8, 100, 64);
    grpType.on_click = [this] { show_type(); };
    imgWindow.set_bounds(120, 8, 64, 64);
    imgWindow.picture = opening_picture(false);
    imgDoor.set_bounds(120, 8, 64, 64);
    imgDoor.picture = opening_picture(true);
    lblHeight.set_caption(design_text(N_("Wysokość:")));
    lblHeight.set_bounds(200, 12, 60, 13);
    edtHeight.set_bounds(200, 30, 80, 21);
    grpDirections.set_caption(design_text(N_("Ościeże")));
    grpDirections.set_bounds(8, 80, 336, 120);
    const int places[4][2] = {{128, 18}, {128, 88}, {8, 52}, {248, 52}};
    // The boxes stand around the picture without captions; the hint names
    // the reveal.
    const char* hints[4] = {N_("Ościeże górne"), N_("Ościeże dolne"), N_("Ościeże lewe"), N_("Ościeże prawe")};
    for (int i = 0; i < 4; ++i) {
        Reveal& r = reveals_[i];
        r.box->set_bounds(places[i][0], places[i][1], 17, 17);
        r.box->hint = design_text(hints[i]);
        r.box->show_hint = true;
        r.field->set_bounds(places[i][0] + 20, places[i][1] - 2, 56, 21);
        r.box->set_checked(true);
        r.box->on_click = [field = r.field, box = r.box] { field->set_enabled(box->checked()); };
    }
    const struct {
        kanforms::Label* label;
        const char* caption;
        kanforms::Edit* field;
    } texts[] = {{&lblName, N_("Nazwa:"), &edtName}, {&lblDescription, N_("Opis:"), &edtDescription}};
    int top = 208;
    for (const auto& t : texts) {
        t.label->set_caption(design_text(t.caption));
        t.label->set_bounds(8, top + 4, 80, 13);
        t.field->set_bounds(96, top, 248, 21);
        top += 28;
    }
    lblUnitCaption.set_caption(design_text(N_("Aktualna jednostka:")));
    lblUnitCaption.set_bounds(8, 270, 110, 13);
    lblUnit.set_caption("m");
    lblUnit.set_bounds(124, 270, 60, 13);
    btnOK.set_caption(design_text(N_("OK")));
    btnOK.set_bounds(184, 294, 75, 25);
    btnOK.is_default = true;
    btnOK.on_click = [this] { btnOKClick(); };
    btnCancel.set_caption(design_text(N_("Anuluj")));
    btnCancel.set_bounds(268, 294, 75, 25);
    btnCancel.is_cancel = true;
    btnCancel.modal_result = kanforms::mrCancel;
    for (kanforms::Edit* number : {&edtHeight, &edtUp, &edtDown, &edtLeft, &edtRight})
        number->on_key_press = [number](char& key) { key = decimal_key_filter(number->text(), key); };
    show_type();
}

void TfrmWneki::show_record()
{
    // The record's lengths are in the unit shown. A reveal below 0 is ticked
    // with the default depth, one of 0 unticked; a height of 0 or below is
    // the type's default.
    const opening_params& p = *params_;
    const double default_height = p.type == 1 ? kDefaultDoorHeight : kDefaultWindowHeight;
    edtHeight.set_text(kanforms::float_to_text(p.height > 0 ? p.height : default_height / multiplier_));
    for (Reveal& r : reveals_) {
        const double depth = p.*(r.depth);
        r.box->set_checked(depth != 0);
        r.field->set_enabled(depth != 0);
        r.field->set_text(kanforms::float_to_text(depth > 0 ? depth : kDefaultDepth / multiplier_));
    }
    edtName.set_text(field_text(p.name, sizeof p.name));
    edtDescription.set_text(field_text(p.description, sizeof p.description));
    lblUnit.set_caption(field_text(p.unit_name, sizeof p.unit_name));
    grpType.set_item_index(p.type == 1 ? 1 : 0);
    show_type();
}

void TfrmWneki::show_type()
{
    imgWindow.set_visible(grpType.item_index() != 1);
    imgDoor.set_visible(grpType.item_index() == 1);
}

void TfrmWneki::btnOKClick()
{
    double depths[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const Reveal& r = reveals_[i];
        if (!r.box->checked())
            continue;
        // A text that is no number is refused as a depth of 0 is, in the
        // session's language, and the dialog stays.
        depths[i] = read_typed_number(r.field->text()).value_or(0.0);
        if (!(depths[i] > 0)) {
            library_message(handle(), tr(r.refused), kanforms::MsgButtons::ok, kanforms::MsgIcon::warning);
            return;
        }
    }
    const double height = read_typed_number(edtHeight.text()).value_or(0.0);
    if (!(height > 0)) {
        library_message(handle(), tr(N_("Nieprawidłowa wysokość")), kanforms::MsgButtons::ok,
                        kanforms::MsgIcon::warning);
        return;
    }
    opening_params& p = *params_;
    for (int i = 0; i < 4; ++i)
        p.*(reveals_[i].depth) = depths[i];
    p.height = height;
    put_field(p.name, sizeof p.name, edtName.text());
    put_field(p.description, sizeof p.description, edtDescription.text());
    p.type = grpType.item_index() == 1 ? 1 : 0;
    set_modal_result(kanforms::mrOk);
}

} // namespace

} // namespace kandlg

using namespace kandlg;

KANDLG_EXPORT int exp_wneki(kan_window owner, opening_params* params)
{
    return trap(after_error::exp_wneki, [&] {
        if (!params)
            return after_error::exp_wneki;
        DialogFrame frame;
        frame.mask_fpu = true;
        frame.translate = false;  // the form translates itself before it is filled
        return run_form<TfrmWneki>(owner, frame, params);
    });
}
