/*
 * Shows the object manager's rows in a wxGrid and edits them in place. ObjMgr builds the grid and
 * buttons and binds each control to a virtual handler; GUIObjMgr overrides those handlers to work
 * on row data the caller owns, held by reference along with the list choices, the chosen list and
 * the units. fill_object_grid rebuilds every line from the rows shown under the selected list, and
 * each line carries its row's block name in a hidden column so that row_of_line can find the row
 * again. A parameter line is numbered "n.m", where m is its 1-based place in the row's parameter
 * array, and that is how edits and deletions reach the entry. OK writes the rows back through
 * apply_rows before the dialog ends.
 */
#include "objmgr_dialog.h"

#include "model/formula_numbers.h"
#include "managers/object_show.h"

#include "formula/interpret.h"
#include "kanhost/dbapi.h"
#include "kanhost/edapi.h"
#include "winport/cp1250.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <algorithm>

using kanplug::objmgr_entry;
using kanplug::objmgr_row;

namespace {

constexpr int kColumns = 7;
constexpr int kNumberColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kDescriptionColumn = 2;
constexpr int kFormulaColumn = 3;
constexpr int kValueColumn = 4;
constexpr int kUnitColumn = 5;
constexpr int kBlockColumn = 6;
// The block column has width 0, so it is hidden yet still readable by row_of_line; the starting
// widths sum to 800.
constexpr int kColumnWidths[kColumns] = {50, 200, 200, 200, 100, 50, 0};

wxString wx_text(const std::wstring& text) { return wxString(text.c_str()); }
std::wstring std_text(const wxString& text) { return text.ToStdWstring(); }

// Only parameter lines carry a dot, as "3.2"; row lines carry a bare count such as "3".
bool is_parameter_line(const wxString& number) { return number.Find('.') != wxNOT_FOUND; }

// m of a line labelled "n.m"; 0 when there is none.
int parameter_place(const wxString& number)
{
    long m = 0;
    // Reads after the last dot: "3.2" gives 2, while "3", "3.x" or "3.-1" give 0, which
    // parameter_at turns into null.
    const int dot = number.Find('.', true);
    if (dot == wxNOT_FOUND || !number.Mid(dot + 1).ToLong(&m) || m < 0)
        return 0;
    return static_cast<int>(m);
}

objmgr_entry* parameter_at(objmgr_row& row, int place)
{
    // The place is 1-based, so place 1 is parameters[0]; 0 or anything past the array's size gives
    // null. Deleted entries still count, matching the labels fill_object_grid writes.
    if (place < 1 || static_cast<std::size_t>(place) > row.parameters.size())
        return nullptr;
    return &row.parameters[place - 1];
}

// The texts a line's editable cells stand for; null for the others.
const std::wstring* row_text(const objmgr_row& row, int column)
{
    // Formula is absent because it is read-only on row lines.
    switch (column) {
    case kNameColumn: return &row.name;
    case kDescriptionColumn: return &row.description;
    case kUnitColumn: return &row.unit;
    default: return nullptr;
    }
}

const std::wstring* parameter_text(const objmgr_entry* p, int column)
{
    if (!p)
        return nullptr;
    // Null for the number, value and block columns; a caller restoring a cell then empties it.
    switch (column) {
    case kNameColumn: return &p->name;
    case kDescriptionColumn: return &p->description;
    case kFormulaColumn: return &p->formula;
    case kUnitColumn: return &p->unit;
    default: return nullptr;
    }
}

} // namespace

// ---- Layout ---------------------------------------------------------------------------

ObjMgr::ObjMgr(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    grid_ = new wxGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "grid");
    grid_->CreateGrid(0, kColumns, wxGrid::wxGridSelectCells);
    grid_->EnableEditing(true);
    grid_->EnableGridLines(true);
    grid_->EnableDragGridSize(false);
    grid_->SetMargins(0, 0);
    for (int c = 0; c < kColumns; ++c)
        grid_->SetColSize(c, kColumnWidths[c]);
    grid_->EnableDragColMove(false);
    grid_->EnableDragColSize(true);
    grid_->EnableDragRowSize(true);
    grid_->SetColLabelSize(30);
    grid_->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    // The row label column gets width 0, and the number column stands in for it.
    grid_->SetRowLabelSize(0);
    grid_->SetRowLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    grid_->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    top->Add(grid_, 1, wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    new_ = new wxButton(this, wxID_NEW, _("New"));
    delete_ = new wxButton(this, wxID_DELETE, _("Delete"));
    show_ = new wxButton(this, wxID_ANY, _("Show"));
    choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                           "choice");
    ok_ = new wxButton(this, wxID_OK, _("OK"));
    cancel_ = new wxButton(this, wxID_CANCEL, _("Cancel"));
    buttons->Add(new_, 0, wxALL, 5);
    buttons->Add(delete_, 0, wxALL, 5);
    buttons->Add(show_, 0, wxALL, 5);
    buttons->AddStretchSpacer(1);
    buttons->Add(choice_, 0, wxALL, 5);
    buttons->AddStretchSpacer(1);
    buttons->Add(ok_, 0, wxALL, 5);
    buttons->Add(cancel_, 0, wxALL, 5);
    // Expanded, the row already reaches the right edge: the toolkit refuses a
    // right alignment beside wxEXPAND.
    top->Add(buttons, 0, wxEXPAND | wxALL, 5);

    // The dialog's height is capped at 750 pixels; fit_to_lines separately limits the grid to 650.
    SetMaxSize(wxSize(-1, 750));
    SetSizer(top);
    top->Fit(this);
    Centre(wxBOTH);

    // Bound last, since connect dereferences every control pointer made above.
    connect(true);
}

// Unbinds exactly the handlers the constructor bound.
ObjMgr::~ObjMgr() { connect(false); }

void ObjMgr::connect(bool on)
{
    // One lambda both binds and unbinds, so both directions pass the same source, event type,
    // handler and this.
    auto link = [this, on](wxEvtHandler* source, const auto& type, auto handler) {
        if (on)
            source->Bind(type, handler, this);
        else
            source->Unbind(type, handler, this);
    };
    link(this, wxEVT_INIT_DIALOG, &ObjMgr::on_init);
    link(grid_, wxEVT_GRID_CELL_CHANGED, &ObjMgr::on_cell_change);
    link(new_, wxEVT_BUTTON, &ObjMgr::on_new);
    link(delete_, wxEVT_BUTTON, &ObjMgr::on_delete);
    link(show_, wxEVT_BUTTON, &ObjMgr::on_show);
    link(choice_, wxEVT_CHOICE, &ObjMgr::on_choice);
    link(ok_, wxEVT_BUTTON, &ObjMgr::on_ok);
    link(cancel_, wxEVT_BUTTON, &ObjMgr::on_cancel);
}

// ---- Handlers -------------------------------------------------------------------------

GUIObjMgr::GUIObjMgr(wxWindow* parent, kanplug::objmgr_rows& rows, const std::vector<std::wstring>& list_choices,
                     std::wstring& chosen_list, const kanplug::units_record& units)
    : ObjMgr(parent, _("Object Manager")), rows_(rows), list_choices_(list_choices), chosen_list_(chosen_list),
      units_(units)
{
}

void GUIObjMgr::fill_list_choice()
{
    choice_->Clear();
    for (const std::wstring& c : list_choices_)
        choice_->Append(wx_text(c));
    // The saved list is matched case-sensitively; an empty or unknown name falls back to the first
    // item.
    const int at = chosen_list_.empty() ? wxNOT_FOUND : choice_->FindString(wx_text(chosen_list_), true);
    choice_->SetSelection(at == wxNOT_FOUND ? 0 : at);
}

void GUIObjMgr::fill_object_grid()
{
    // Batching holds off repaints until EndBatch; every line is then rebuilt from rows_, so the
    // grid shows what the rows hold after each filter change or deletion.
    grid_->BeginBatch();
    if (grid_->GetNumberRows() > 0)
        grid_->DeleteRows(0, grid_->GetNumberRows());
    const wxString labels[kColumns] = {_("No."), _("Name"), _("Description"), _("Survey"), _("Value"), _("Unit"),
                                       wxString()};
    for (int c = 0; c < kColumns; ++c)
        grid_->SetColLabelValue(c, labels[c]);
    // The column can be dragged wider, so its width is forced back to 0 on each refill.
    grid_->SetColSize(kBlockColumn, 0);
    // The values come rounded to the drawing's precision (counts to whole
    // numbers) and are shown as they are.

    const std::wstring shown = std_text(choice_->GetStringSelection());
    // n counts only the rows shown, so numbers run 1, 2, 3 within the current list rather than by
    // place in rows_.
    int n = 0;
    // texts holds the five cells from Name to Unit in column order; the new line's index is
    // returned so callers can set its read-only cells.
    auto append_line = [&](const wxString& number, const std::wstring* texts, const std::wstring& block) {
        const int line = grid_->GetNumberRows();
        grid_->AppendRows(1);
        grid_->SetCellValue(line, kNumberColumn, number);
        for (int c = kNameColumn; c <= kUnitColumn; ++c)
            grid_->SetCellValue(line, c, wx_text(texts[c - kNameColumn]));
        grid_->SetCellValue(line, kBlockColumn, wx_text(block));
        return line;
    };
    for (const objmgr_row& row : rows_) {
        if (!kanplug::row_shown(row, shown))
            continue;
        ++n;
        const std::wstring texts[] = {row.name, row.description, row.formula, row.value, row.unit};
        const int line = append_line(wxString::Format("%d", n), texts, row.block_name);
        // On a row line only Name and Description remain editable among the visible columns.
        for (int c : {kNumberColumn, kFormulaColumn, kValueColumn, kUnitColumn})
            grid_->SetReadOnly(line, c);
        for (std::size_t m = 0; m < row.parameters.size(); ++m) {
            const objmgr_entry& p = row.parameters[m];
            if (p.deleted)
                continue;
            const std::wstring ptexts[] = {p.name, p.description, p.formula, p.value, p.unit};
            // m is the place in the whole array, deleted entries included: with the second of
            // three deleted, row 2 shows "2.1" and "2.3", so each label still leads back to its
            // entry.
            const int pline = append_line(wxString::Format("%d.%d", n, static_cast<int>(m + 1)), ptexts, row.block_name);
            // Only the value is read-only on a parameter line; it changes through the formula.
            grid_->SetReadOnly(pline, kValueColumn);
        }
    }
    grid_->EndBatch();
}

objmgr_row* GUIObjMgr::row_of_line(int line)
{
    if (line < 0 || line >= grid_->GetNumberRows())
        return nullptr;
    // The row is found by the hidden block name, first match in rows_; null for a line outside the
    // grid or a name no row has.
    const std::wstring block = std_text(grid_->GetCellValue(line, kBlockColumn));
    for (objmgr_row& r : rows_)
        if (r.block_name == block)
            return &r;
    return nullptr;
}

void GUIObjMgr::on_init(wxInitDialogEvent&)
{
    // The choice is filled first because fill_object_grid filters by its selection.
    fill_list_choice();
    fill_object_grid();
    fit_to_lines();
    grid_->ForceRefresh();
}

// Sized once its lines are in: its columns, and room for the lines (at
// least a few, at most what the greatest height lets show).
void GUIObjMgr::fit_to_lines()
{
    constexpr int kFewestLines = 5;
    constexpr int kScrollBar = 20;
    int width = 0;
    for (int c = 0; c < kColumns; ++c)
        width += grid_->GetColSize(c);
    int lines = grid_->GetColLabelSize();
    for (int line = 0; line < grid_->GetNumberRows(); ++line)
        lines += grid_->GetRowSize(line);
    // Fewer than five lines are padded with default-height lines: with 2 lines of default height h
    // the height is 30 + 2h + 3h, 30 being the label height set in the constructor.
    lines += std::max(0, kFewestLines - grid_->GetNumberRows()) * grid_->GetDefaultRowSize();
    // Both sides add 20 for a scroll bar, so the starting widths give 820; the height is capped at
    // 650.
    grid_->SetMinSize(wxSize(width + kScrollBar, std::min(lines + kScrollBar, 650)));
    GetSizer()->Fit(this);
    Layout();
    Centre(wxBOTH);
}

void GUIObjMgr::on_cell_change(wxGridEvent& event)
{
    const int line = event.GetRow(), column = event.GetCol();
    // An edit on a line whose block name matches no row is dropped.
    objmgr_row* row = row_of_line(line);
    if (!row)
        return;
    const wxString number = grid_->GetCellValue(line, kNumberColumn);
    const std::wstring cell = std_text(grid_->GetCellValue(line, column));
    // The take-off file and the dialogs of the library hold code page 1250
    // only: what it cannot hold is refused as their forms refuse it.
    if (!winport::fits_cp1250(cell)) {
        // The model's text is put back: the parameter entry for an "n.m" line, the row's field
        // otherwise; a column with no stored text, or a parameter line with no entry, is emptied.
        const std::wstring* was = is_parameter_line(number)
                                      ? parameter_text(parameter_at(*row, parameter_place(number)), column)
                                      : row_text(*row, column);
        grid_->SetCellValue(line, column, was ? wx_text(*was) : wxString());
        tell_unwritable_text(cell);
        return;
    }
    if (!is_parameter_line(number)) {
        switch (column) {
        case kNameColumn: row->name = cell; break;
        case kDescriptionColumn: row->description = cell; break;
        case kUnitColumn: row->unit = cell; break;
        default: break;
        }
        // changed is set for any column, though only Name, Description and Unit copy the text into
        // the row.
        row->changed = 1;
        return;
    }
    objmgr_entry* p = parameter_at(*row, parameter_place(number));
    // A label with no matching entry leaves the rows untouched.
    if (!p)
        return;
    {
        switch (column) {
        case kNameColumn: p->name = cell; break;
        case kDescriptionColumn: p->description = cell; break;
        case kUnitColumn: p->unit = cell; break;
        case kFormulaColumn: {
            // Each formula gets a fresh interpreter with pi defined.
            VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::plug_in);
            define_pi(&interpreter);
            double v = 0;
            if (interpreter.interpret_evaluate_wide(cell.c_str(), &v)) {
                std::string printed;
                // The precision is clamped to 0..10 digits, so a precision of 12 formats with 10.
                kanplug::round_and_format(v, std::clamp<int>(units_.precision, 0, 10), &printed);
                // The formatted text comes back as UTF-8 and is widened before it is stored and
                // shown in the Value cell.
                p->value = wxString::FromUTF8(printed.c_str()).ToStdWstring();
                // Formula and value are stored together only on success, so a failed formula
                // leaves the previous pair in place.
                p->formula = cell;
                grid_->SetCellValue(line, kValueColumn, wx_text(p->value));
            } else {
                // The cell shows again the formula that the value belongs to.
                grid_->SetCellValue(line, kFormulaColumn, wx_text(p->formula));
                tell_formula_error();
            }
            break;
        }
        default: break;
        }
    }
    // Set after every parameter-line edit that found its entry, a formula that failed to evaluate
    // included.
    row->parameters_changed = 1;
}

void GUIObjMgr::tell_formula_error() { wxMessageBox(_("Error"), "Message", wxOK, this); }

// The forms' driver refuses such a text in these words; the box says them
// in the session's language.
void GUIObjMgr::tell_unwritable_text(const std::wstring& text)
{
    wxMessageBox(wxString::Format(_("the text \"%s\" cannot be written in code page 1250"), wx_text(text)),
                 "Message", wxOK, this);
}

void GUIObjMgr::on_new(wxCommandEvent&)
{
    if (grid_->GetNumberRows() == 0)
        return;
    // The entry goes to the cursor's row whether the cursor sits on the row line or on one of its
    // parameter lines.
    const int cursor = grid_->GetGridCursorRow();
    objmgr_row* row = row_of_line(cursor);
    if (!row)
        return;
    objmgr_entry added;
    added.flags = -1;
    row->parameters.push_back(added);
    int head = cursor;
    // Walks up to the row's own line, the nearest line above with no dot.
    while (head > 0 && is_parameter_line(grid_->GetCellValue(head, kNumberColumn)))
        --head;
    // The new line goes after the row's shown parameters: deleted ones keep
    // their places in the array but have no line.
    const int shown = static_cast<int>(std::count_if(row->parameters.begin(), row->parameters.end(),
                                                     [](const objmgr_entry& p) { return !p.deleted; }));
    const int line = std::min(head + shown, grid_->GetNumberRows());
    grid_->InsertRows(line, 1);
    // The label uses the array size, the new entry's 1-based place, so parameter_at finds it past
    // deleted entries: with one deleted and two kept, row 4's new line reads "4.4".
    grid_->SetCellValue(line, kNumberColumn,
                        wxString::Format("%s.%d", grid_->GetCellValue(head, kNumberColumn),
                                         static_cast<int>(row->parameters.size())));
    // Same read-only rule as fill_object_grid; the other cells start empty, and the block name
    // ties the line to its row.
    grid_->SetReadOnly(line, kValueColumn);
    grid_->SetCellValue(line, kBlockColumn, wx_text(row->block_name));
    Layout();
    grid_->ForceRefresh();
    row->parameters_changed = 1;
}

void GUIObjMgr::on_delete(wxCommandEvent&)
{
    const int cursor = grid_->GetGridCursorRow();
    objmgr_row* row = row_of_line(cursor);
    if (!row)
        return;
    const wxString number = grid_->GetCellValue(cursor, kNumberColumn);
    if (!is_parameter_line(number)) {
        // The row is flagged, not removed from rows_.
        row->deleted = 1;
    } else {
        if (objmgr_entry* p = parameter_at(*row, parameter_place(number)))
            p->deleted = 1;
        row->parameters_changed = 1;
    }
    // The grid is rebuilt so that numbering and the hiding of deleted parameters follow the rows.
    fill_object_grid();
    Layout();
    Centre(wxBOTH);
    grid_->ForceRefresh();
    // The cursor keeps its line index, clamped to the last line, in the first column.
    if (grid_->GetNumberRows() > 0)
        grid_->SetGridCursor(std::min(cursor, grid_->GetNumberRows() - 1), 0);
}

void GUIObjMgr::on_show(wxCommandEvent&)
{
    objmgr_row* row = row_of_line(grid_->GetGridCursorRow());
    if (!row)
        return;
    // With set_mark the row's entities are zoomed to as they are; otherwise acedSSAdd builds a new
    // selection set from them, which is freed after the zoom, and nothing is shown if that fails.
    if (row->set_mark) {
        kanplug::zoom_to_entities(row->entities);
        return;
    }
    ads_name set;
    if (acedSSAdd(row->entities, nullptr, set) != RTNORM)
        return;
    kanplug::zoom_to_entities(set);
    acedSSFree(set);
}

void GUIObjMgr::on_choice(wxCommandEvent&)
{
    fill_object_grid();
    // The caller's chosen_list is updated so it holds the last list picked.
    chosen_list_ = std_text(choice_->GetStringSelection());
}

void GUIObjMgr::on_ok(wxCommandEvent&)
{
    // The rows are written back before the dialog ends; OK and Cancel both end with result 0.
    kanplug::apply_rows(rows_);
    finish(0);
}

void GUIObjMgr::on_cancel(wxCommandEvent&) { finish(0); }

void GUIObjMgr::finish(int result)
{
    // EndModal applies only to a modal dialog; a modeless one keeps the code and is hidden.
    if (IsModal())
        EndModal(result);
    else {
        SetReturnCode(result);
        Hide();
    }
}
