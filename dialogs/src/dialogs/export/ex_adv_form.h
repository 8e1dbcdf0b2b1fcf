// The take-off export dialog: the plug-in's items in a tree grid, ticked,
// edited, reordered, regrouped and written to a take-off file or a workbook.
#pragma once

#include "dialogs/export/ex_adv_model.h"
#include "dialogs/measure/unit_conversion.h"

#include <kandlg/boundary.h>
#include <kanforms/controls.h>
#include <kanforms/dialogs.h>
#include <kanforms/grids.h>

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VL_simp_interpret;

namespace kandlg {

class Tlst;

// The folder whose catalogue the export dialog reads (its units); empty, the
// default, for the catalogue beside the library.
void set_export_catalogue_dir(const std::string& dir);
// The clock of the take-off file's date line; none for the system's.
void set_export_clock(std::function<std::time_t()> clock);

// The unit lists: the selection follows the pointer, and a click or Enter
// picks the selected unit. The arrow keys move the selection without
// picking: the click that a moved selection raises is off while a key is
// down.
void make_pick_list(kanforms::ListBox& list, const kanforms::NotifyHandler& pick);

// Modal results of the export dialog.
inline constexpr int ex_adv_other_list = 3;
inline constexpr int ex_adv_store_and_reopen = 4;
inline constexpr int ex_adv_store_and_close = 5;

// Grid columns.
inline constexpr int col_tick = 2;
inline constexpr int col_number = 3;
inline constexpr int col_name = 5;
inline constexpr int col_description = 7;
inline constexpr int col_formula = 9;
inline constexpr int col_value = 11;
inline constexpr int col_unit = 13;
inline constexpr int col_merge = 14;

class Texadv2 : public kanforms::Form {
public:
    Texadv2(kanforms::WindowHandle owner, object_record** list, text_table comments,
            alloc_text_fn alloc_text, free_text_fn free_text,
            new_object_record_fn new_object_record, free_object_record_fn free_object_record,
            int decimals, const char* settings_path, export_options* options,
            write_workbook_fn write_workbook, char** list_names, char** current_list);
    ~Texadv2() override;

    kanforms::MainMenu& MainMenu1;
    kanforms::MenuItem& Ustawienia1;
    kanforms::MenuItem& Zapisz1;
    kanforms::MenuItem& Zapiszjakodomylne1;
    kanforms::MenuItem& Czytajdomylny1;
    kanforms::MenuItem& Czytajstandard1;
    kanforms::MenuItem& Zakocz1;
    kanforms::Panel& Panel1;
    kanforms::Button& b_ex;
    kanforms::Button& b_up;
    kanforms::Button& b_down;
    kanforms::Button& b_cfg;
    kanforms::Button& b_jall;
    kanforms::ComboBox& ComboBox1;
    kanforms::Button& btnInvertColumnSelection;
    kanforms::Button& btnInvertRowSelection;
    kanforms::Button& b_grupuj;
    kanforms::Button& b_can;
    kanforms::Button& btnSave;
    kanforms::Button& b_save;
    kanforms::AdvStringGrid& sg;
    kanforms::ListBox& lst_cmb;
    kanforms::ImageList& imgcmb;
    kanforms::PopupMenu& pm;
    kanforms::MenuItem& Kopiuj1;
    kanforms::MenuItem& Wklej1;
    kanforms::SaveDialog& sd;

    // What the grid and the writers work on.
    export_state& state() { return state_; }
    const object_group* groups() const { return state_.groups; }
    double column_share(int i) const { return shares_[static_cast<std::size_t>(i)]; }
    Tlst& picker() { return *picker_; }

    // Grid (rows, editing and ticking).
    void fill_grid();
    void fill_grid_grouped();
    struct row_item {
        int result = 0;
        object_record* item = nullptr;
        object_record* parameter = nullptr;
    };
    row_item list_item_of_row(int row) const;
    struct row_group {
        int result = 0;
        object_group* group = nullptr;
        object_group_child* child = nullptr;
    };
    row_group group_item_of_row(int row) const;
    int store_grouped_cell_edit();

    // Layout.
    void set_column_share(int c, double share);
    void sync_column_share(int c);
    void fit_column_to_text(int c);

    // Options and groups.
    void apply_export_options(const export_options* fresh);
    void build_groups();

    // Units.
    void show_unit_list(int c, int r);
    void apply_picked_unit();
    void on_list_picker_closed() {}

    // Handlers that the picker, tests and the platform reach.
    void FormResize();
    void FormDeactivate();

private:
    void make_controls();
    void design_grid();
    void fill_list_choice(char** list_names, char** current_list);
    int current_list_entry() const;
    void open_catalogue_and_fill();
    const unit_table& units();
    void say(const char* utf8_text);

    // Grid helpers.
    bool is_parameter_row(int r) const;
    void prepare_grid();
    void put_item_row(int r, int n, object_record* item);
    void put_group_row(int r, int n, object_group* group);
    void put_parameter_row(int r, const std::string& number, object_record* child);
    // The names of the items, each once, as the grid's name offers.
    void offer_names_of(const object_record* items);
    void restore_current(int c, int r);
    void attach_editing_done(bool on);
    void finish_edit();
    void store_cell(int c, int r);
    void store_flat_cell(int c, int r);
    void put_pair_state(int c, bool hidden);
    // The hide flags of the options put on the column pairs.
    void put_hide_states();
    void set_all_ticks(bool state);
    void move_row(bool up);
    void move_group_row(bool up);
    bool replace_record_text(char*& slot, const std::string& text);

    // Handlers.
    void ComboBox1Change();
    void b_exClick();
    void Zapisz1Click() { set_modal_result(ex_adv_store_and_reopen); }
    void btnSaveClick() { set_modal_result(ex_adv_store_and_close); }
    void Zakocz1Click() { set_modal_result(kanforms::mrCancel); }
    void FormDestroy();
    void sgCanEditCell(int c, int r, bool& can_edit);
    void sgSelectCell(int c, int r, bool& can_select);
    void sgGetEditText(int c, int r, std::string& text);
    void sgSetEditText(int c, int r, const std::string& text);
    void sgGetEditorType(int c, int r, kanforms::EditorType& type);
    void sgEditingDone() { finish_edit(); }
    void sgCheckBoxClick(int c, int r, bool state);
    void sgExpandNode(int shown_row, int real_row);
    void sgContractNode(int shown_row, int real_row);
    void node_changed(int shown_row, bool open);
    void sgMouseDown(kanforms::MouseButton, kanforms::ShiftState, int x, int y);
    void sgMouseUp(kanforms::MouseButton, kanforms::ShiftState, int x, int y);
    void sgContextPopup(kanforms::Point at, bool& handled);
    void pmPopup();
    void Kopiuj1Click();
    void Wklej1Click();
    void b_upClick() { move_row(true); }
    void b_downClick() { move_row(false); }
    void btnInvertColumnSelectionClick();
    void btnInvertRowSelectionClick();
    void Panel1Click() { lst_cmb.set_visible(false); }
    void sgDrawCell(int c, int r, const kanforms::Rect& rect, kanforms::DrawState);
    void sgGetCellBorder(int c, int r, kanforms::CellBorders& borders);
    void sgColumnSize(int c, bool& allow);
    void sgbbDblClick(int c, int r);
    void sgResize() {}
    void lst_cmbClick();
    void lst_cmbExit() { lst_cmb.set_visible(false); }
    void b_jallClick();
    void b_grupujClick();
    void b_cfgClick();
    void Czytajstandard1Click();
    void Zapiszjakodomylne1Click();
    void Czytajdomylny1Click();

    kanforms::WindowHandle caller_;
    export_state state_;
    new_object_record_fn new_object_record_ = nullptr;
    free_object_record_fn free_object_record_ = nullptr;
    std::string settings_path_;
    char** list_names_ = nullptr;
    char** current_list_ = nullptr;
    std::string caption_;
    kanforms::Point edit_cell_{0, 0};
    kanforms::Point unit_list_cell_{-1, -1};
    kanforms::Point context_cell_{-1, -1};
    kanforms::Point mouse_down_cell_{-1, -1};
    std::array<double, 5> shares_{};
    bool catalogue_opened_ = false;
    int groups_mode_ = 0;  // the grouping mode the group list was made for
    std::optional<unit_table> units_;
    std::unique_ptr<Tlst> picker_;
};

// The pop-up list of units behind "Zmień wszystkie jednostki".
class Tlst : public kanforms::Form {
public:
    explicit Tlst(Texadv2& owner);
    ~Tlst() override;

    kanforms::ListBox& lb;

    // The picker made last and not yet destroyed, or none.
    static Tlst* open_picker();
    void FormDeactivate();

private:
    void lbClick();
    void FormDestroy();

    Texadv2& owner_;
    bool deactivating_ = false;
    // The view tells when the application loses the focus.
    int deactivation_listener_ = 0;
};

// The application losing activation: an open picker hides.
void export_application_deactivated();

// The settings form of the export: works on a copy of the options.
class Tf_ust_ex : public kanforms::Form {
public:
    Tf_ust_ex(kanforms::WindowHandle owner, export_options* copy);

    kanforms::GroupBox& GroupBox1;
    kanforms::RadioButton& rad_grp1;
    kanforms::RadioButton& rad_grp3;
    kanforms::RadioButton& rad_grp4;
    kanforms::RadioButton& rad_grp2;
    kanforms::RadioButton& rad_grp5;
    kanforms::GroupBox& GroupBox2;
    kanforms::CheckBox& cb_n;
    kanforms::CheckBox& cb_o;
    kanforms::CheckBox& cb_wz;
    kanforms::CheckBox& cb_wa;
    kanforms::CheckBox& cb_j;
    kanforms::GroupBox& GroupBox3;
    kanforms::CheckBox& chk_ntk;
    kanforms::CheckBox& cb_nt;
    kanforms::GroupBox& GroupBox4;
    kanforms::Label& Label1;
    kanforms::MaskEdit& txt_dok;
    kanforms::GroupBox& GroupBox5;
    kanforms::RadioButton& rad_fmt1;
    kanforms::RadioButton& rad_fmt2;
    kanforms::GroupBox& GroupBox6;
    kanforms::RadioButton& RadioButton1;
    kanforms::RadioButton& RadioButton2;
    kanforms::Button& btn_ok;
    kanforms::Button& btn_cancel;

private:
    void txt_dokKeyPress(char& key);
    void txt_dokChange();

    export_options* copy_;
    bool filling_ = true;
};

} // namespace kandlg
