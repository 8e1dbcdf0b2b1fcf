// ex_adv: the take-off export dialog, its frame, menus and Export button.
#include "dialogs/export/ex_adv_form.h"
#include "dialogs/frame/glyphs.h"

#include "form_text.h"
#include "dialogs/profiles/siec_catalogue.h"
#include "fpu.h"
#include "frame.h"
#include "layout.h"
#include "settings.h"
#include "text.h"

#include <formula/interpret.h>
#include <kandlg/exports.h>
#include <kanforms/driver.h>
#include <winport/cp1250.h>
#include <winport/ini.h>
#include <winport/numbers.h>
#include <winport/paths.h>
#include <winport/process.h>

#if __has_include(<kancatalog/catalogue.h>)
#include <kancatalog/catalogue.h>
// The catalogue header is optional. When it is present the dialog opens the catalogue before
// filling the grid and reads its unit table. Without it the catalogue counts as opened and units()
// stays an empty table.
#define KANDLG_EXPORT_CATALOGUE 1
#else
#define KANDLG_EXPORT_CATALOGUE 0
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace kandlg {

namespace {


// A function-local static, so it exists before any dialog runs. It is empty until
// set_export_catalogue_dir is called, and each later catalogue open reads whatever value it holds
// then.
std::string& export_catalogue_dir()
{
    static std::string dir;
    return dir;
}

// An empty function by default. A clock set through set_export_clock replaces the system time that
// now() writes into the take-off file.
std::function<std::time_t()>& export_clock()
{
    static std::function<std::time_t()> clock;
    return clock;
}

// With no clock set this falls back to std::time(nullptr), so callers never have to check the
// clock themselves.
std::time_t now()
{
    return export_clock() ? export_clock()() : std::time(nullptr);
}

// Paths in this dialog are held in code page 1250, so they are converted to UTF-8 before stat. An
// empty path is answered false without a system call.
bool is_folder(const std::string& cp1250_path)
{
    if (cp1250_path.empty())
        return false;
    struct stat st {};
    return ::stat(winport::cp1250_to_utf8(cp1250_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists_cp1250(const std::string& cp1250_path)
{
    return winport::file_exists(winport::cp1250_to_utf8(cp1250_path));
}

// The folder of a file name, without the name and without a trailing
// separator.
std::string folder_of(const std::string& file)
{
    // Both separators count, so "C:\\a\\b.tvx" gives "C:\\a" and "a/b.tvx" gives "a". A bare name
    // with no separator gives an empty folder, and that empty text is what gets stored as the
    // initial folder.
    std::size_t at = file.find_last_of("/\\");
    if (at == std::string::npos)
        return {};
    std::string folder = file.substr(0, at);
    // Doubled separators are trimmed, so "a//b.tvx" first yields "a/" and then "a". The size guard
    // keeps a lone "/" as the folder of "//b.tvx".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder;
}

// Only the first "%s" is replaced. A pattern without one comes back unchanged, and the inserted
// value is not searched again, so a file name that contains "%s" stays as it is.
std::string replace_marker(std::string pattern, const std::string& value)
{
    std::size_t at = pattern.find("%s");
    if (at != std::string::npos)
        pattern.replace(at, 2, value);
    return pattern;
}

// The section and key in the library's settings file that keep the folder of the last export. The
// Export button reads them before showing the chooser and writes them after exporting.
constexpr const char* layout_section = "exadv2";
constexpr const char* initial_dir_key = "InitialDir";

// One slot for the whole process. Each Tlst constructor claims it, and a picker's FormDestroy
// clears it only while it still holds that picker. export_application_deactivated reaches the
// picker through this slot.
Tlst*& open_picker_slot()
{
    static Tlst* picker = nullptr;
    return picker;
}

} // namespace

// Both setters only replace the shared values. A dialog opened afterwards uses them; the catalogue
// folder is read each time the catalogue is opened.
void set_export_catalogue_dir(const std::string& dir) { export_catalogue_dir() = dir; }
void set_export_clock(std::function<std::time_t()> clock) { export_clock() = std::move(clock); }

// The constructor stores the caller's list, options and callbacks in state_. Only after that does
// it build the controls, restore the saved layout and fill the list choice. It finishes by opening
// the catalogue, which builds the groups and the grid only when the catalogue opens.
Texadv2::Texadv2(kanforms::WindowHandle owner, object_record** list, text_table comments,
                 alloc_text_fn alloc_text, free_text_fn free_text,
                 new_object_record_fn new_object_record,
                 free_object_record_fn free_object_record, int decimals,
                 const char* settings_path, export_options* options,
                 write_workbook_fn write_workbook, char** list_names, char** current_list)
    : Form("Texadv2", "exadv2", owner),
      MainMenu1(add<kanforms::MainMenu>("MainMenu1")),
      Ustawienia1(MainMenu1.add_item("Ustawienia1", design_text(N_("&Ustawienia")))),
      Zapisz1(Ustawienia1.add_item("Zapisz1", design_text(N_("&Zapisz")))),
      Zapiszjakodomylne1(
          Ustawienia1.add_item("Zapiszjakodomylne1", design_text(N_("Zapisz jako &domyślny")))),
      Czytajdomylny1(Ustawienia1.add_item("Czytajdomylny1", design_text(N_("&Czytaj domyślny")))),
      Czytajstandard1(Ustawienia1.add_item("Czytajstandard1", design_text(N_("Czytaj &standard")))),
      Zakocz1(Ustawienia1.add_item("Zakocz1", design_text(N_("Za&kończ")))),
      Panel1(add<kanforms::Panel>("Panel1")),
      b_ex(add<kanforms::Button>("b_ex", &Panel1)),
      b_up(add<kanforms::Button>("b_up", &Panel1, kanforms::ButtonKind::speed)),
      b_down(add<kanforms::Button>("b_down", &Panel1, kanforms::ButtonKind::speed)),
      b_cfg(add<kanforms::Button>("b_cfg", &Panel1, kanforms::ButtonKind::speed)),
      b_jall(add<kanforms::Button>("b_jall", &Panel1, kanforms::ButtonKind::speed)),
      ComboBox1(add<kanforms::ComboBox>("ComboBox1", &Panel1)),
      btnInvertColumnSelection(
          add<kanforms::Button>("btnInvertColumnSelection", &Panel1, kanforms::ButtonKind::speed)),
      btnInvertRowSelection(
          add<kanforms::Button>("btnInvertRowSelection", &Panel1, kanforms::ButtonKind::speed)),
      b_grupuj(add<kanforms::Button>("b_grupuj", &Panel1, kanforms::ButtonKind::speed)),
      b_can(add<kanforms::Button>("b_can", &Panel1)),
      btnSave(add<kanforms::Button>("btnSave", &Panel1)),
      b_save(add<kanforms::Button>("b_save", &Panel1, kanforms::ButtonKind::speed)),
      sg(add<kanforms::AdvStringGrid>("sg")),
      lst_cmb(add<kanforms::ListBox>("lst_cmb")),
      imgcmb(add<kanforms::ImageList>("imgcmb")),
      pm(add<kanforms::PopupMenu>("pm")),
      Kopiuj1(pm.add_item("Kopiuj1", design_text(N_("Kopiuj")))),
      Wklej1(pm.add_item("Wklej1", design_text(N_("Wklej")))),
      sd(add<kanforms::SaveDialog>("sd")),
      caller_(owner),
      new_object_record_(new_object_record),
      free_object_record_(free_object_record),
      settings_path_(settings_path ? settings_path : ""),
      list_names_(list_names),
      current_list_(current_list)
{
    // The FPU exceptions are masked before any control or formula code runs in this form.
    mask_fpu_exceptions();
    state_.list = list;
    state_.comments = comments;
    state_.heap = {alloc_text, free_text};
    state_.options = options;
    state_.opening_decimals = decimals;
    state_.write_workbook = write_workbook;
    edit_cell_ = {0, 0};

    make_controls();
    design_grid();

    // The column widths are restored first. The five column shares are then synced to those
    // restored widths rather than to the design widths.
    restore_form_layout(settings_path_.empty() ? nullptr : settings_path_.c_str(), this, 0);
    for (int c : {col_name, col_description, col_formula, col_value, col_unit})
        sync_column_share(c);
    on_resize = [this] { FormResize(); };
    // The picker is created only after the form's layout is complete, and it registers itself in
    // the process-wide picker slot.
    picker_ = std::make_unique<Tlst>(*this);

    fill_list_choice(list_names, current_list);
    if (options && (options->format_flags & 16))
        sg.word_wrap = true;
    // This call comes last because build_groups and fill_grid read everything set up above: the
    // state, the restored column widths and the word-wrap flag.
    open_catalogue_and_fill();
}

Texadv2::~Texadv2()
{
    destroy();
}

void Texadv2::make_controls()
{
    caption_ = design_text(N_("Kantemor - Export"));
    set_caption(caption_);
    border_style = kanforms::BorderStyle::sizeable;
    constraints.min_width = 590;
    constraints.min_height = 200;
    set_bounds(0, 0, 760, 420);
    menu = &MainMenu1;
    Ustawienia1.caption = design_text(N_("&Ustawienia"));

    Panel1.set_align(kanforms::Align::bottom);
    Panel1.set_height(41);
    // One row of the bottom bar. Buttons with a picture get a glyph and an empty caption, and the
    // shared place lambda sets the hint and advances the left edge by the width plus 4.
    struct button_design {
        kanforms::Button* button;
        const char* caption;
        const char* hint;
        int width;
        Glyph glyph = Glyph::up;
        bool pictured = false;
    };
    const button_design buttons[] = {
        {&b_ex, N_("Export"), N_("Export"), 75},
        {&b_up, "", N_("Przenieś w górę"), 25, Glyph::up, true},
        {&b_down, "", N_("Przenieś w dół"), 25, Glyph::down, true},
        {&b_cfg, "", N_("Ustawienia"), 25, Glyph::settings, true},
        {&b_jall, "", N_("Zmień wszystkie jednostki"), 25, Glyph::units, true},
    };
    // Traced through the code: b_ex sits at 8 with width 75, then b_up at 87, b_down at 116, b_cfg
    // at 145 and b_jall at 174. The combo box sits at 203 with width 145, so the three buttons
    // after it land at 352, 381 and 410.
    int left = 8;
    auto place = [&left](const button_design& b) {
        b.button->hint = design_text(b.hint);
        b.button->show_hint = true;
        if (b.pictured)
            b.button->glyph = glyph_picture(b.glyph);
        b.button->set_bounds(left, 8, b.width, 25);
        left += b.width + 4;
    };
    for (const button_design& b : buttons) {
        b.button->set_caption(design_text(b.caption));
        place(b);
    }
    ComboBox1.style = kanforms::ComboStyle::drop_down_list;
    ComboBox1.set_bounds(left, 10, 145, 21);
    left += 149;
    const button_design more[] = {
        {&btnInvertColumnSelection, "", N_("Zaznacz/Odznacz wszystkie kolumny"), 25, Glyph::columns, true},
        {&btnInvertRowSelection, "", N_("Zaznacz/Odznacz wszystkie wiersze"), 25, Glyph::rows, true},
        {&b_grupuj, "", N_("Grupuj"), 25, Glyph::group, true},
    };
    for (const button_design& b : more)
        place(b);
    // The Grupuj button is hidden here. build_groups shows it only in grouping mode 4.
    b_grupuj.set_visible(false);
    b_save.hint = design_text(N_("Zapisz"));
    b_save.set_visible(false);
    b_can.set_caption(design_text(N_("Anuluj")));
    b_can.is_cancel = true;
    b_can.modal_result = kanforms::mrCancel;
    btnSave.set_caption(design_text(N_("Zapisz")));
    // Anchored to the right edge of the bar, with the margin of the left.
    b_can.set_bounds(Panel1.width() - 166, 8, 75, 25);
    // b_can leaves 8 pixels between itself and btnSave (166 - 83 - 75), and btnSave leaves 8
    // pixels before the bar's right edge.
    btnSave.set_bounds(Panel1.width() - 83, 8, 75, 25);
    b_can.anchors = {false, true, true, false};
    btnSave.anchors = {false, true, true, false};
    b_ex.is_default = true;

    // The chooser itself asks before replacing a file, so b_exClick does no overwrite check of its
    // own.
    sd.options.overwrite_prompt = true;
    sd.options.hide_read_only = true;
    sd.options.path_must_exist = true;
    sd.options.no_read_only_return = true;

    b_ex.on_click = [this] { b_exClick(); };
    b_up.on_click = [this] { b_upClick(); };
    b_down.on_click = [this] { b_downClick(); };
    b_cfg.on_click = [this] { b_cfgClick(); };
    b_jall.on_click = [this] { b_jallClick(); };
    ComboBox1.on_change = [this] { ComboBox1Change(); };
    btnInvertColumnSelection.on_click = [this] { btnInvertColumnSelectionClick(); };
    btnInvertRowSelection.on_click = [this] { btnInvertRowSelectionClick(); };
    b_grupuj.on_click = [this] { b_grupujClick(); };
    btnSave.on_click = [this] { btnSaveClick(); };
    b_save.on_click = [this] { Zapisz1Click(); };
    Panel1.on_click = [this] { Panel1Click(); };
    Zapisz1.on_click = [this] { Zapisz1Click(); };
    Zapiszjakodomylne1.on_click = [this] { Zapiszjakodomylne1Click(); };
    Czytajdomylny1.on_click = [this] { Czytajdomylny1Click(); };
    Czytajstandard1.on_click = [this] { Czytajstandard1Click(); };
    Zakocz1.on_click = [this] { Zakocz1Click(); };
    Kopiuj1.on_click = [this] { Kopiuj1Click(); };
    Wklej1.on_click = [this] { Wklej1Click(); };
    pm.on_popup = [this] { pmPopup(); };
    on_deactivate = [this] { FormDeactivate(); };
    on_destroy = [this] { FormDestroy(); };
}

void Texadv2::fill_list_choice(char** list_names, char** current_list)
{
    // Entry 0 is always "*", the choice of no named list. list_names is a null-terminated array,
    // so entry i stands for list_names[i - 1], which is the mapping ComboBox1Change relies on.
    // With no current_list the selection is left untouched.
    ComboBox1.items().clear();
    ComboBox1.items().add("*");
    if (list_names)
        for (char** n = list_names; *n; ++n)
            ComboBox1.items().add(*n);
    if (!current_list)
        return;
    if (*current_list) {
        ComboBox1.set_item_index(current_list_entry());
        set_caption(caption_ + " - " + *current_list);
    } else {
        ComboBox1.set_item_index(0);
    }
}

// The entry of the current list: the last name from the second entry on
// that equals it ignoring case; "*" for no list; none when no name is equal.
int Texadv2::current_list_entry() const
{
    // Case is ignored in the comparison, and when a name appears twice the later entry wins. Entry
    // 0 is returned for no list and -1 for a name not in the list. The loop starts at 1 so "*" is
    // never matched.
    if (!current_list_ || !*current_list_)
        return 0;
    int found = -1;
    for (int i = 1; i < ComboBox1.items().count(); ++i)
        if (kanforms::compare_text(ComboBox1.items()[i], *current_list_) == 0)
            found = i;
    return found;
}

void Texadv2::say(const char* utf8_text)
{
    library_message(handle(), tr(utf8_text), kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
}

void Texadv2::open_catalogue_and_fill()
{
#if KANDLG_EXPORT_CATALOGUE
    // The probe database is opened only to learn whether the catalogue can be read. On failure the
    // notice is shown over the caller's window, and the grid is left unfilled.
    const kancatalog::CatalogueSettings where = kandlg::library_catalogue_settings(export_catalogue_dir());
    kancatalog::Database probe;
    catalogue_opened_ =
        kancatalog::open_catalogue_database(probe, where, kandlg::catalogue_notice(caller_, kanforms::MsgIcon::none),
                                            kancatalog::CatalogueUse::read);
#else
    catalogue_opened_ = true;
#endif
    if (!catalogue_opened_)
        return;
    build_groups();
    fill_grid();
    // The options applied again: the columns' states, fitted to the rows
    // just made. Filling the rows once more would give them as they are (a
    // full take-off's rows cost as much as everything else the dialog does
    // on opening).
    put_hide_states();
    // This export folder is only a first suggestion. b_exClick replaces it with the stored
    // InitialDir when there is one, and clears it when it is no folder.
    sd.initial_dir = winport::utf8_to_cp1250(winport::path_join(winport::exe_dir(), "Kantemor/Export"));
}

// Built once per dialog. The table is emplaced empty before the catalogue is opened, so a
// catalogue that fails to open leaves an empty table that is kept and never read again.
const unit_table& Texadv2::units()
{
    if (units_)
        return *units_;
    units_.emplace();
#if KANDLG_EXPORT_CATALOGUE
    if (!catalogue_opened_)
        return *units_;
    const kancatalog::CatalogueSettings where = kandlg::library_catalogue_settings(export_catalogue_dir());
    kancatalog::Database db;
    if (kancatalog::open_catalogue_database(db, where, nullptr, kancatalog::CatalogueUse::read))
        units_ = read_unit_table(db);
#endif
    return *units_;
}

// Switching lists needs both the names and the caller's current-list slot. The warning says
// unsaved changes are lost. After OK the slot gets the chosen name, or null for "*", and the form
// closes with ex_adv_other_list. After Cancel the combo goes back to the current list's entry.
void Texadv2::ComboBox1Change()
{
    if (!list_names_ || !current_list_)
        return;
    const int answer = library_message(handle(), tr("Uwaga. Zmiany dokonane na liście zostaną utracone!"),
                                       kanforms::MsgButtons::ok_cancel, kanforms::MsgIcon::warning);
    if (answer == kanforms::mrOk) {
        const int i = ComboBox1.item_index();
        *current_list_ = i <= 0 ? nullptr : list_names_[i - 1];
        set_modal_result(ex_adv_other_list);
        return;
    }
    ComboBox1.set_item_index(current_list_entry());
}

void Texadv2::b_exClick()
{
    const export_options* o = state_.options;
    // The default extension follows the options' file format. The filter index the user picks, not
    // this default, decides which writer runs.
    const bool workbook_default = o && o->xls;
    sd.default_ext = workbook_default ? "xls" : "tvx";
    sd.title = tr("Export do pliku");
    std::optional<winport::IniFile> ini;
    // The initial folder is read from a snapshot of the settings file, limited to the library's
    // longest settings line. The writable IniFile is kept for storing the folder after the export.
    if (*kandlg::settings_path()) {
        ini.emplace(kandlg::settings_path());
        const winport::IniSnapshot stored(kandlg::settings_path(), kandlg::longest_settings_line);
        if (std::optional<std::string> dir = stored.read(layout_section, initial_dir_key))
            sd.initial_dir = *dir;
    }
    if (!is_folder(sd.initial_dir))
        sd.initial_dir.clear();
    // The first numbered name whose file does not yet exist in the initial folder is suggested.
    // For example, with names 1 and 2 already taken for the default extension, the name ending in
    // 3 is proposed. The loop has no upper bound.
    for (int n = 1;; ++n) {
        const std::string name = "Vivovuvev_Kantemor" + std::to_string(n);
        const std::string path = sd.initial_dir.empty()
                                     ? name + "." + sd.default_ext
                                     : winport::path_join(sd.initial_dir, name + "." + sd.default_ext);
        if (!file_exists_cp1250(path)) {
            sd.file_name = name;
            break;
        }
    }
    sd.filter = tr("Plik tvx (*.tvx)|*.tvx|Plik Microsoft Excel (*.xls)|*.xls");
    // The chooser gives the type chosen and the name with its extension, and
    // has asked before a file is replaced.
    if (!sd.execute(handle()))
        return;
    const std::string file = sd.file_name;
    int result = 0;
    // Both writers follow the grouping mode of the options: groups left from
    // another mode (after reading settings) are made again first, and the
    // grid shows what is written.
    if (state_.options && state_.grouping_mode() != groups_mode_) {
        build_groups();
        fill_grid();
    }
    // The system's reason, in the library's code page.
    auto reason = [](int error) { return winport::utf8_to_cp1250(winport::system_error_text(error)); };
    int workbook_error = 0;
    bool told = false;
    // Filter index 2 is the workbook entry of the filter, because the chooser counts its entries
    // from 1. errno is cleared first, so only an error raised by the plug-in's writer is reported
    // as the reason.
    if (sd.filter_index == 2) {
        errno = 0;
        result = export_workbook(state_, file.c_str());
        workbook_error = errno;
    } else {
        // The callback shows the system's reason itself and sets told, so the general failure
        // message below is not shown a second time.
        result = write_takeoff_file(state_, file.c_str(), now(), [this, &file, &reason, &told](int error) {
            library_message(handle(), tr("Nie można utworzyć pliku.") + "\n" + file + ": " + reason(error),
                            kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
            told = true;
        });
    }
    // The folder is stored whatever the export's result was, and only when a settings file exists.
    // A failed write is reported with the errno left by write_string.
    if (ini && !ini->write_string(layout_section, initial_dir_key, folder_of(file)))
        tell_unwritten_settings(ini->path(), errno);
    // Only 0 counts as success and only negative results count as failures. A positive result from
    // the workbook writer shows no message at all.
    if (result == 0)
        library_message(handle(), replace_marker(tr("Dane zostały wyeksportowane do pliku %s"), file),
                        kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
    else if (result < 0 && !told)
        library_message(handle(),
                        replace_marker(tr("Eksport do pliku %s nie powiódł się"), file) +
                            (workbook_error ? ": " + reason(workbook_error) : std::string()),
                        kanforms::MsgButtons::ok, kanforms::MsgIcon::none);
}

// The picker is destroyed first. Then the layout is saved with all five column pairs shown, which
// writes their real widths instead of the collapsed width of 1. Afterwards the caller's options
// get back their hide flags, so only the saved layout sees the columns shown.
void Texadv2::FormDestroy()
{
    if (picker_)
        picker_->destroy();
    if (state_.options) {
        const export_options kept = *state_.options;
        export_options shown = kept;
        shown.shn = shown.sho = shown.shwz = shown.shwa = shown.shj = 0;
        *state_.options = shown;
        // the columns are stored shown; the rows, about to go, are not
        // filled again for it
        for (int i = 0; i < 5; ++i)
            put_pair_state(i, false);
        free_groups(state_);
        save_layout(settings_path_, *this);
        *state_.options = kept;
    } else {
        free_groups(state_);
        save_layout(settings_path_, *this);
    }
}

// ---- Options ------------------------------------------------------------------

namespace {

// A pointer to each of the five hide flags, in the order of the grid's column pairs and of the
// settings form's check boxes. Loops over i therefore address the flag, the pair and the box with
// the same index.
uint8_t export_options::*const hide_flags[5] = {&export_options::shn, &export_options::sho,
                                                &export_options::shwz, &export_options::shwa,
                                                &export_options::shj};

} // namespace

// Pair i is the check column 4 + 2i with its text column after it; for i = 2 these are columns 8
// and 9. Hiding collapses both to width 1. Showing restores the check column to 18 and refits the
// text column only when it was collapsed, which keeps a width the user set.
void Texadv2::put_pair_state(int i, bool hidden)
{
    const int check = 4 + 2 * i, text = 5 + 2 * i;
    if (hidden) {
        sg.set_col_width(check, 1);
        sg.set_col_width(text, 1);
        return;
    }
    sg.set_col_width(check, 18);
    if (sg.col_width(text) == 1)
        fit_column_to_text(text);
}

// With fresh options, only the pairs whose hide flag changed are redrawn, and the groups are
// rebuilt only when needed. Without fresh options every pair is set again from the current
// options. In both cases the grid is refilled.
void Texadv2::apply_export_options(const export_options* fresh)
{
    if (!state_.options)
        return;
    export_options& current = *state_.options;
    bool regroup = false;
    if (fresh) {
        for (int i = 0; i < 5; ++i)
            if (fresh->*hide_flags[i] != current.*hide_flags[i])
                put_pair_state(i, fresh->*hide_flags[i] != 0);
        // Which items form the groups of modes 1 to 3 follows "all" and
        // "ntk" too.
        const bool by_texts = current.grouping_mode >= 1 && current.grouping_mode <= 3;
        // The mode compared here is the current one, so a change of "all" or "ntk" forces a
        // rebuild only while the groups are built from the texts, in modes 1 to 3.
        regroup = fresh->grouping_mode != current.grouping_mode ||
                  (by_texts && (fresh->all != current.all || fresh->ntk != current.ntk));
        current = *fresh;
    } else {
        put_hide_states();
    }
    if (regroup)
        build_groups();
    fill_grid();
}

void Texadv2::put_hide_states()
{
    if (!state_.options)
        return;
    for (int i = 0; i < 5; ++i)
        put_pair_state(i, state_.options->*hide_flags[i] != 0);
}

// The old groups are freed before the grid's column count changes. Mode 4 adds a fifteenth column
// of width 20 for marking groups to merge and shows Grupuj. groups_mode_ is stored so b_exClick
// can tell when the options have moved on.
void Texadv2::build_groups()
{
    free_groups(state_);
    b_grupuj.set_visible(false);
    const int mode = state_.grouping_mode();
    if (mode == 4) {
        b_grupuj.set_visible(true);
        sg.set_col_count(15);
        sg.set_col_width(col_merge, 20);
    } else {
        sg.set_col_count(14);
    }
    kandlg::build_groups(state_);
    groups_mode_ = mode;
    FormResize();
}

void Texadv2::b_grupujClick()
{
    // Only the groups and the grouped rows change; the column states are left as they are.
    merge_marked_groups(state_);
    fill_grid_grouped();
}

void Texadv2::b_cfgClick()
{
    if (!state_.options)
        return;
    // The settings form edits a copy. The dialog's options change only when the form ends with
    // anything other than Cancel, and then through apply_export_options.
    export_options copy = *state_.options;
    auto form = kanforms::make_form<Tf_ust_ex>(nullptr, &copy);
    translate_form(*form);
    const int result = form->show_modal();
    destroy_form(form);
    if (result != kanforms::mrCancel)
        apply_export_options(&copy);
}

void Texadv2::Zapiszjakodomylne1Click()
{
    // errno is passed only when there were options to write. With no options the message gets 0 as
    // its error.
    if (state_.options && write_default_options(settings_path_, *state_.options))
        say(N_("Ustawienia zapisane pomyślnie."));
    else
        tell_unwritten_settings(handle(), tr("Nie można zapisac konfiguracji."), settings_path_,
                                state_.options ? errno : 0);
}

void Texadv2::Czytajdomylny1Click()
{
    // Only the grid is refilled after reading, not the groups or the column widths. Groups of
    // another grouping mode are rebuilt by the Export button before it writes.
    if (state_.options && read_default_options(settings_path_, *state_.options)) {
        fill_grid();
        say(N_("Ustawienia wczytane pomyślnie."));
    } else {
        say(N_("Nie można wczytać konfiguracji."));
    }
}

void Texadv2::Czytajstandard1Click()
{
    if (!state_.options)
        return;
    load_standard_options(*state_.options);
    fill_grid();
}

void Texadv2::FormDeactivate()
{
    // The drop-down list used for editing cells is hidden whenever the form loses focus, so it
    // never stays open over another window.
    lst_cmb.set_visible(false);
}

// ---- The settings form ----------------------------------------------------

Tf_ust_ex::Tf_ust_ex(kanforms::WindowHandle owner, export_options* copy)
    : Form("Tf_ust_ex", "f_ust_ex", owner),
      GroupBox1(add<kanforms::GroupBox>("GroupBox1")),
      rad_grp1(add<kanforms::RadioButton>("rad_grp1", &GroupBox1)),
      rad_grp3(add<kanforms::RadioButton>("rad_grp3", &GroupBox1)),
      rad_grp4(add<kanforms::RadioButton>("rad_grp4", &GroupBox1)),
      rad_grp2(add<kanforms::RadioButton>("rad_grp2", &GroupBox1)),
      rad_grp5(add<kanforms::RadioButton>("rad_grp5", &GroupBox1)),
      GroupBox2(add<kanforms::GroupBox>("GroupBox2")),
      cb_n(add<kanforms::CheckBox>("cb_n", &GroupBox2)),
      cb_o(add<kanforms::CheckBox>("cb_o", &GroupBox2)),
      cb_wz(add<kanforms::CheckBox>("cb_wz", &GroupBox2)),
      cb_wa(add<kanforms::CheckBox>("cb_wa", &GroupBox2)),
      cb_j(add<kanforms::CheckBox>("cb_j", &GroupBox2)),
      GroupBox3(add<kanforms::GroupBox>("GroupBox3")),
      chk_ntk(add<kanforms::CheckBox>("chk_ntk", &GroupBox3)),
      cb_nt(add<kanforms::CheckBox>("cb_nt", &GroupBox3)),
      GroupBox4(add<kanforms::GroupBox>("GroupBox4")),
      Label1(add<kanforms::Label>("Label1", &GroupBox4)),
      txt_dok(add<kanforms::MaskEdit>("txt_dok", &GroupBox4)),
      GroupBox5(add<kanforms::GroupBox>("GroupBox5")),
      rad_fmt1(add<kanforms::RadioButton>("rad_fmt1", &GroupBox5)),
      rad_fmt2(add<kanforms::RadioButton>("rad_fmt2", &GroupBox5)),
      GroupBox6(add<kanforms::GroupBox>("GroupBox6")),
      RadioButton1(add<kanforms::RadioButton>("RadioButton1", &GroupBox6)),
      RadioButton2(add<kanforms::RadioButton>("RadioButton2", &GroupBox6)),
      btn_ok(add<kanforms::Button>("btn_ok")),
      btn_cancel(add<kanforms::Button>("btn_cancel")),
      copy_(copy)
{
    set_caption(design_text(N_("Kantemor - Ustawienia eksportu")));
    border_style = kanforms::BorderStyle::tool_window;
    position = kanforms::FormPosition::screen_center;
    constraints.min_width = 395;
    constraints.min_height = 359;
    set_client_size(395, 335);

    struct captioned {
        kanforms::Control* control;
        const char* caption;
    };
    const captioned captions[] = {
        {&GroupBox1, N_("Grupowanie ")},
        {&rad_grp1, N_("brak grupowania")},
        {&rad_grp3, N_("grupuj po nazwie i opisie")},
        {&rad_grp4, N_("grupuj po opisie")},
        {&rad_grp2, N_("grupuj po nazwie")},
        {&rad_grp5, N_("grupuj dowolnie")},
        {&GroupBox2, N_("Ukrywanie kolumn ")},
        {&cb_n, N_("Nazwa")},
        {&cb_o, N_("Opis")},
        {&cb_wz, N_("Obmiar")},
        {&cb_wa, N_("Wartość")},
        {&cb_j, N_("Jednostka")},
        {&GroupBox3, N_("Właściwości dodatkowe ")},
        {&chk_ntk, N_("Export parametrów dodatkowych ")},
        {&cb_nt, N_("Export obiektów dodatkowych")},
        {&GroupBox4, N_("Precyzja ")},
        {&Label1, N_("Miejsca po przecinku")},
        {&GroupBox5, N_("Format pliku exportowego ")},
        {&rad_fmt1, N_("Vivovuvev - Tivra (.tvx)")},
        {&rad_fmt2, N_("Microsoft Excel (.xls)")},
        {&GroupBox6, N_("Selekcja ")},
        {&RadioButton1, N_("Export wszystkich obiektów")},
        {&RadioButton2, N_("Export wybranych obiektów")},
        {&btn_ok, N_("OK")},
        {&btn_cancel, N_("Anuluj")},
    };
    for (const captioned& c : captions)
        c.control->set_caption(design_text(c.caption));
    // The options of a group box one under another.
    auto stack = [](int width, std::initializer_list<kanforms::Control*> options) {
        // The options in a box are spaced 22 pixels apart from 18, which gives 18, 40, 62, 84 and
        // 106. With a height of 17 the last option ends at 123, inside the 130-pixel group boxes.
        int top = 18;
        for (kanforms::Control* c : options) {
            c->set_bounds(10, top, width - 20, 17);
            top += 22;
        }
    };
    // The grouping modes are the longer captions.
    GroupBox1.set_bounds(8, 8, 225, 130);
    stack(225, {&rad_grp1, &rad_grp3, &rad_grp4, &rad_grp2, &rad_grp5});
    GroupBox2.set_bounds(240, 8, 145, 130);
    stack(145, {&cb_n, &cb_o, &cb_wz, &cb_wa, &cb_j});
    GroupBox3.set_bounds(8, 145, 377, 60);
    chk_ntk.set_bounds(10, 18, 300, 17);
    cb_nt.set_bounds(10, 38, 300, 17);
    GroupBox4.set_bounds(8, 212, 377, 45);
    Label1.set_bounds(10, 20, 140, 13);
    txt_dok.set_bounds(160, 16, 30, 21);
    // The mask and the length allow a single digit only, and txt_dokKeyPress turns 7, 8 and 9 into
    // 6. Typed precision is therefore 0 to 6.
    txt_dok.edit_mask = "9;0;_";
    txt_dok.max_length = 1;
    GroupBox5.set_visible(false);
    GroupBox6.set_visible(false);
    btn_ok.set_bounds(220, 300, 75, 25);
    btn_ok.modal_result = kanforms::mrOk;
    btn_ok.is_default = true;
    btn_cancel.set_bounds(305, 300, 75, 25);
    btn_cancel.modal_result = kanforms::mrCancel;
    btn_cancel.is_cancel = true;

    if (*kandlg::settings_path())
        restore_form_layout(kandlg::settings_path(), this, 0);

    // The controls start from the copy; their handlers write into it.
    rad_fmt2.set_checked(copy_->xls != 0);
    rad_fmt1.set_checked(copy_->xls == 0);
    txt_dok.set_text(std::to_string(copy_->decimals));
    RadioButton1.set_checked(copy_->all != 0);
    RadioButton2.set_checked(copy_->all == 0);
    // The radio buttons are indexed by mode: 0 is rad_grp1, 1 rad_grp3, 2 rad_grp2, 3 rad_grp4 and
    // 4 rad_grp5. A mode outside 1 to 4 checks "no grouping" but leaves the copy's mode as it was
    // until a button is clicked.
    kanforms::RadioButton* modes[] = {&rad_grp1, &rad_grp3, &rad_grp2, &rad_grp4, &rad_grp5};
    const int mode = copy_->grouping_mode;
    (mode >= 1 && mode <= 4 ? modes[mode] : modes[0])->set_checked(true);
    chk_ntk.set_checked(copy_->pd != 0);
    cb_nt.set_checked(copy_->ntk != 0);
    kanforms::CheckBox* hides[] = {&cb_n, &cb_o, &cb_wz, &cb_wa, &cb_j};
    for (int i = 0; i < 5; ++i)
        hides[i]->set_checked(copy_->*hide_flags[i] != 0);
    // Every handler is attached after the controls have been set from the copy, so those
    // set_checked calls write nothing back. From here on, mode clicks pass the filling_ check.
    filling_ = false;

    for (int m = 0; m <= 4; ++m)
        modes[m]->on_click = [this, m] {
            if (!filling_)
                copy_->grouping_mode = m;
        };
    for (int i = 0; i < 5; ++i) {
        kanforms::CheckBox* box = hides[i];
        // Each box and index is captured by value, so box i writes exactly flag i. A checked box
        // writes 1 and an unchecked box writes 0.
        box->on_click = [this, box, i] { copy_->*hide_flags[i] = box->checked() ? 1 : 0; };
    }
    chk_ntk.on_click = [this] { copy_->pd = chk_ntk.checked() ? 1 : 0; };
    cb_nt.on_click = [this] { copy_->ntk = cb_nt.checked() ? 1 : 0; };
    rad_fmt1.on_click = [this] { copy_->xls = 0; };
    rad_fmt2.on_click = [this] { copy_->xls = 1; };
    RadioButton1.on_click = [this] { copy_->all = 1; };
    RadioButton2.on_click = [this] { copy_->all = 0; };
    txt_dok.on_key_press = [this](char& key) { txt_dokKeyPress(key); };
    txt_dok.on_change = [this] { txt_dokChange(); };
}

void Tf_ust_ex::txt_dokKeyPress(char& key)
{
    // A digit above 6 is replaced by 6 before the mask sees it, so at most 6 decimals can be
    // entered.
    if (key == '7' || key == '8' || key == '9')
        key = '6';
}

void Tf_ust_ex::txt_dokChange()
{
    // The copy's decimals are taken from the digits at the start of the text, on every change.
    copy_->decimals = winport::parse_leading_int(txt_dok.text());
}

// ---- The list picker ----------------------------------------------------------

Tlst::Tlst(Texadv2& owner)
    : Form("Tlst", "lst", owner.handle()), lb(add<kanforms::ListBox>("lb")), owner_(owner)
{
    border_style = kanforms::BorderStyle::none;
    stay_on_top = true;
    set_client_size(104, 126);
    color = kanforms::rgb(58, 110, 165);  // the desktop colour, shown as the frame
    lb.set_bounds(1, 1, 102, 124);
    lb.anchors = {true, true, true, true};
    lb.item_height = 13;
    make_pick_list(lb, [this] { lbClick(); });
    on_deactivate = [this] { FormDeactivate(); };
    on_destroy = [this] { FormDestroy(); };
    // The newest picker becomes the one the application-wide deactivation reaches. The listener is
    // removed in the destructor before the form is destroyed.
    open_picker_slot() = this;
    deactivation_listener_ = kanforms::listen_application_deactivated(&export_application_deactivated);
}

Tlst::~Tlst()
{
    kanforms::stop_listening_application_deactivated(deactivation_listener_);
    destroy();
}

// The picker held in the process-wide slot; null once its FormDestroy has run.
Tlst* Tlst::open_picker() { return open_picker_slot(); }

void Tlst::lbClick()
{
    // The picker hides before the owner applies the selected unit, so the unit is applied with the
    // list already out of view.
    hide();
    owner_.apply_picked_unit();
}

// A click picks an item. While a key other than Enter is held down, on_click is detached and
// restored on key-up, so only Enter or a mouse click picks. Moving the mouse selects the item
// under the pointer and ignores positions outside the items.
void make_pick_list(kanforms::ListBox& list, const kanforms::NotifyHandler& pick)
{
    list.on_click = pick;
    list.on_key_down = [&list, pick](int& key, kanforms::ShiftState) {
        if (key == kanforms::vkReturn)
            pick();
        else
            list.on_click = nullptr;
    };
    list.on_key_up = [&list, pick](int&, kanforms::ShiftState) { list.on_click = pick; };
    list.on_mouse_move = [&list](kanforms::ShiftState, int x, int y) {
        const int i = list.item_at_pos({x, y});
        if (i >= 0)
            list.set_item_index(i);
    };
}

void Tlst::FormDeactivate()
{
    // Hiding deactivates the form, which runs this handler again.
    if (deactivating_)
        return;
    // The flag is cleared again before the owner is told, so the next deactivation hides the
    // picker and reports to the owner once more.
    deactivating_ = true;
    hide();
    deactivating_ = false;
    owner_.on_list_picker_closed();
}

void Tlst::FormDestroy()
{
    // Another picker may have claimed the slot since this one was made; the slot is cleared only
    // if it still holds this picker.
    if (open_picker_slot() == this)
        open_picker_slot() = nullptr;
}

void export_application_deactivated()
{
    // Nothing happens when no picker exists or it is hidden. Otherwise the picker closes as if it
    // had lost focus, which also reports the closing to its owner.
    if (Tlst* picker = Tlst::open_picker(); picker && picker->visible())
        picker->FormDeactivate();
}

} // namespace kandlg

using namespace kandlg;

// The plug-in's entry point. trap runs the dialog under the ex_adv error handling. The frame masks
// FPU exceptions and turns the owner off while the dialog is open, and the form is built with the
// options' decimals, or 0 when there are no options.
KANDLG_EXPORT int ex_adv(kan_window owner, object_record** list, text_table comments,
                         alloc_text_fn alloc_text, free_text_fn free_text,
                         new_object_record_fn new_object_record,
                         free_object_record_fn free_object_record, const char* settings_path,
                         export_options* options, write_workbook_fn write_workbook,
                         char** list_names, char** current_list)
{
    return trap(after_error::ex_adv, [&] {
        DialogFrame frame;
        frame.mask_fpu = true;
        frame.owner_off = true;
        const int decimals = options ? options->decimals : 0;
        return run_form<Texadv2>(owner, frame, list, comments, alloc_text, free_text,
                                 new_object_record, free_object_record, decimals, settings_path,
                                 options, write_workbook, list_names, current_list);
    });
}
