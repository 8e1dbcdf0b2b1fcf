// The object manager's dialog: the rows of the drawing in a grid (a line
// per measurement, a line per parameter under it), filtered by list,
// edited in place and written back on OK.
#pragma once

#include "managers/objmgr_backend.h"

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/grid.h>

#include <string>
#include <vector>

// The layout and the event connections; every handler lets the event go on.
class ObjMgr : public wxDialog {
public:
    ObjMgr(wxWindow* parent, const wxString& title);
    ~ObjMgr() override;

    virtual void on_init(wxInitDialogEvent& event) { event.Skip(); }
    virtual void on_cell_change(wxGridEvent& event) { event.Skip(); }
    virtual void on_new(wxCommandEvent& event) { event.Skip(); }
    virtual void on_delete(wxCommandEvent& event) { event.Skip(); }
    virtual void on_show(wxCommandEvent& event) { event.Skip(); }
    virtual void on_choice(wxCommandEvent& event) { event.Skip(); }
    virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
    virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

    wxGrid* grid() const { return grid_; }
    wxChoice* choice() const { return choice_; }
    wxButton* show_button() const { return show_; }

protected:
    // The event connections, made (on) or removed in the same order.
    void connect(bool on);

    wxGrid* grid_ = nullptr;
    wxButton* new_ = nullptr;
    wxButton* delete_ = nullptr;
    wxButton* show_ = nullptr;
    wxChoice* choice_ = nullptr;
    wxButton* ok_ = nullptr;
    wxButton* cancel_ = nullptr;
};

// The handlers, working on the command's rows (not owned).
class GUIObjMgr : public ObjMgr {
public:
    GUIObjMgr(wxWindow* parent, kanplug::objmgr_rows& rows, const std::vector<std::wstring>& list_choices,
              std::wstring& chosen_list, const kanplug::units_record& units);

    void on_init(wxInitDialogEvent& event) override;
    void on_cell_change(wxGridEvent& event) override;
    void on_new(wxCommandEvent& event) override;
    void on_delete(wxCommandEvent& event) override;
    void on_show(wxCommandEvent& event) override;
    void on_choice(wxCommandEvent& event) override;
    void on_ok(wxCommandEvent& event) override;
    void on_cancel(wxCommandEvent& event) override;

    void fill_list_choice();
    void fill_object_grid();
    void fit_to_lines();

protected:
    // The "Error" box of a parameter formula that does not evaluate.
    virtual void tell_formula_error();
    // The box of a text that code page 1250, and so the take-off file,
    // cannot hold: the cell is given back its text.
    virtual void tell_unwritable_text(const std::wstring& text);

private:
    kanplug::objmgr_row* row_of_line(int line);
    void finish(int result);

    kanplug::objmgr_rows& rows_;
    const std::vector<std::wstring>& list_choices_;
    std::wstring& chosen_list_;
    const kanplug::units_record& units_;
};
