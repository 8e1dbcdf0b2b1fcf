// The about box: the product's name and version, the user and organisation
// entered at installation, the maker's contact lines and the legal notice.
#include <kandlg/exports.h>

#include "form_text.h"
#include "frame.h"
#include "layout.h"
#include "text.h"

#include <kanforms/kanforms.h>
#include <winport/cp1250.h>
#include <winport/paths.h>
#include <winport/registry.h>

#include <optional>
#include <string>

using namespace kanforms;
using kandlg::design_text;

namespace {

// The product's own registry key, read under the local machine hive only for the version label,
// and only once read_installation has found the uninstall key as well as this one.
constexpr const char* kProductKey = "SOFTWARE\\VELISTRA\\Kantemor";
// The values are read into buffers of 512 bytes: a longer one is not read.
constexpr std::size_t kLongestValue = 511;


// Loads the banner from the img folder beside the module this code is in. A missing file is not an
// error: the picture simply stays as it was.
void load_banner(Picture& picture)
{
    // Only its address is used, to point module_dir at the module that holds this code.
    static const char here = 0;
    // The path is joined in UTF-8 and turned into code page 1250 only for load_from_file.
    std::string path = winport::path_join(winport::module_dir(&here), "img/about.bmp");
    if (winport::file_exists(path))
        picture.load_from_file(winport::utf8_to_cp1250(path));
}

// The registry holds its texts in code page 1250, as the labels do.
void show_value(Label& label, const char* key, const char* value)
{
    // A value that is absent or longer than kLongestValue leaves the label's caption as design()
    // set it. For example, 511 bytes are shown, but 512 are skipped.
    std::optional<std::string> text =
        winport::registry_read_string(winport::RegistryHive::local_machine, key, value);
    if (text && text->size() <= kLongestValue)
        label.set_caption(*text);
}

// The references are bound in declaration order, not in the order of the initializer list. So
// GroupBox1 must stay declared before the four name labels and four value labels it parents.
class Tfrm_nfo : public Form {
public:
    Tfrm_nfo(WindowHandle parent, const char* uninstall_key)
        : Form("Tfrm_nfo", "frm_nfo", parent),
          Image1(add<Image>("Image1")),
          Memo1(add<Memo>("Memo1")),
          GroupBox1(add<GroupBox>("GroupBox1")),
          Label1(add<Label>("Label1", &GroupBox1)),
          Label2(add<Label>("Label2", &GroupBox1)),
          Label3(add<Label>("Label3", &GroupBox1)),
          Label4(add<Label>("Label4", &GroupBox1)),
          lbl_app(add<Label>("lbl_app", &GroupBox1)),
          lbl_ver(add<Label>("lbl_ver", &GroupBox1)),
          lbl_us(add<Label>("lbl_us", &GroupBox1)),
          lbl_comp(add<Label>("lbl_comp", &GroupBox1)),
          Memo2(add<Memo>("Memo2")),
          Memo3(add<Memo>("Memo3")),
          Button1(add<Button>("Button1"))
    {
        design();
        // Saving on destroy pairs with restore_layout below, so the next opening finds the layout
        // this one ended with.
        on_destroy = [this] { FormDestroy(); };
        // Translated here, before the values of the installation are put in:
        // a user's or company's name is never looked up in a catalogue.
        kandlg::translate_form(*this);
        // This comes after design(), so the restored layout is laid over the designed bounds
        // instead of being overwritten by them.
        kandlg::restore_layout(*this);
        read_installation(uninstall_key);
    }

    Image& Image1;
    Memo& Memo1;
    GroupBox& GroupBox1;
    Label& Label1;
    Label& Label2;
    Label& Label3;
    Label& Label4;
    Label& lbl_app;
    Label& lbl_ver;
    Label& lbl_us;
    Label& lbl_comp;
    Memo& Memo2;
    Memo& Memo3;
    Button& Button1;

private:
    void design()
    {
        set_caption(design_text(N_("Kantemor - Informacje o programie")));
        border_style = BorderStyle::dialog;
        position = FormPosition::screen_center;
        set_client_size(596, 400);

        // The banner spans the whole client width. The boxes below start at 8 and are 580 wide, so
        // they end at 588 and leave the same 8-pixel margin on the right of 596.
        Image1.set_bounds(0, 0, 596, 87);
        Image1.center = true;
        Image1.stretch = true;
        load_banner(Image1.picture);

        plain_memo(Memo1, 8, 92, 580, 80);
        Memo1.set_lines({design_text(N_("Kantemor - Vivovuvevowanie dla kosztorysowania")),
                         "www.velistra.example", "VELISTRA Sp. z o.o.",
                         design_text("ul. Przykładowa 1, 00-001 Warszawa"), "tel. +48 22 000 00 00"});

        GroupBox1.set_bounds(8, 176, 580, 110);
        Label1.set_caption(design_text(N_("Produkt:")));
        Label2.set_caption(design_text(N_("Wersja: ")));
        Label3.set_caption(design_text(N_("Użytkownik: ")));
        Label4.set_caption(design_text(N_("Firma: ")));
        lbl_app.set_caption("Kantemor");
        // Rows go down 22 pixels from 20, so the fourth (i = 3) sits at 86 and ends at 99, inside
        // the group box's 110. Values start at 110, which is 12 + 90 + 8.
        Label* names[] = {&Label1, &Label2, &Label3, &Label4};
        Label* values[] = {&lbl_app, &lbl_ver, &lbl_us, &lbl_comp};
        for (int i = 0; i < 4; ++i) {
            names[i]->set_bounds(12, 20 + 22 * i, 90, 13);
            values[i]->set_bounds(110, 20 + 22 * i, 460, 13);
            values[i]->font_bold = true;
        }

        plain_memo(Memo2, 8, 292, 580, 30);
        Memo2.set_lines({design_text(N_("Kantemor jest znakiem towarowym firmy VELISTRA."))});
        plain_memo(Memo3, 8, 324, 580, 40);
        Memo3.set_lines({design_text(N_("Copyright © 2009-2026 VELISTRA. Wszelkie prawa zastrzeżone. "
                               "Program jest chroniony prawem autorskim; jego kopiowanie i "
                               "rozpowszechnianie bez zgody właściciela jest zabronione."))});

        Button1.set_caption(design_text(N_("OK")));
        Button1.set_bounds(260, 368, 75, 25);
        // The button is both default and cancel, so Enter and Esc each close the form with mrOk.
        Button1.modal_result = mrOk;
        Button1.is_default = true;
        Button1.is_cancel = true;
    }

    // Read-only, in the window colour and out of the tab order, so Tab moves only to the button.
    static void plain_memo(Memo& memo, int left, int top, int width, int height)
    {
        memo.set_bounds(left, top, width, height);
        memo.read_only = true;
        memo.color = clWindow;
        memo.tab_stop = false;
    }

    void read_installation(const char* uninstall_key)
    {
        using winport::RegistryHive;
        // Without the uninstall key, every label keeps its design caption, the version label
        // included.
        if (!uninstall_key || !winport::registry_key_exists(RegistryHive::local_machine, uninstall_key))
            return;
        show_value(lbl_app, uninstall_key, "DisplayName");
        show_value(lbl_us, uninstall_key, "Inno Setup: User Info: Name");
        show_value(lbl_comp, uninstall_key, "Inno Setup: User Info: Organization");
        if (winport::registry_key_exists(RegistryHive::local_machine, kProductKey))
            show_value(lbl_ver, kProductKey, "v_info");
    }

    void FormDestroy() { kandlg::save_layout(*this); }
};

} // namespace

// Runs the form as a modal dialog; whatever result it closes with, the result handler gives 0.
void app_nfo(kan_window owner, const char* uninstall_key)
{
    kandlg::trap_void([&] {
        kandlg::DialogFrame frame;
        frame.mask_fpu = true;
        frame.owner_off = true;
        frame.translate = false;  // the form translates its own design texts
        kandlg::run_dialog(
            owner, frame,
            [&](WindowHandle parent) { return make_form<Tfrm_nfo>(parent, uninstall_key); },
            [](Tfrm_nfo&, int) { return 0; });
    });
}
