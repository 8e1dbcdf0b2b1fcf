/*
 * Runs the object manager dialog from the host's script input instead of from a user.
 * run_scripted_objmgr shows a ScriptedObjMgr modally and queues work_from_script to run inside its
 * modal loop. work_from_script checks that the first line is "form ObjMgr", splits each later line
 * into words and hands them to script_step, which calls the dialog's handlers directly with
 * made-up events. ScriptedObjMgr sends formula errors to the host's message box and keeps refused
 * cell texts for script_step to report. A failing line, or the input running out, cancels the
 * dialog so that ShowModal returns.
 */
#include "objmgr_script.h"

#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <wx/button.h>
#include <wx/intl.h>

#include <string>
#include <utility>
#include <vector>

namespace kanplug {

namespace {

// A formula that does not evaluate: the box goes to the host's message
// boxes, which the script answers.
class ScriptedObjMgr : public GUIObjMgr {
public:
    using GUIObjMgr::GUIObjMgr;

protected:
    void tell_formula_error() override
    {
        host_message_box(adsw_acadMainWnd(), _("Error").ToStdWstring().c_str(), L"Message", KAN_MB_OK);
    }
    // A refused text fails the script's line in the words the forms'
    // driver fails it with.
    void tell_unwritable_text(const std::wstring& text) override
    {
        // Stored rather than shown; script_step takes it after each cell edit and fails the line
        // with it.
        refused_ = L"the text \"" + text + L"\" cannot be written in code page 1250";
    }

public:
    // What the last edit refused, once; empty when nothing.
    std::wstring take_refusal() { return std::exchange(refused_, std::wstring()); }

private:
    std::wstring refused_;
};

// Words of a line; a quoted word may hold blanks, \" and \\.
std::vector<std::wstring> words_of(const std::wstring& line)
{
    std::vector<std::wstring> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == L' ' || line[i] == L'\t') {
            ++i;
            continue;
        }
        std::wstring w;
        // Inside quotes a backslash takes the next character as is, so "a \"b\"" gives a "b"; a
        // quote left open runs to the end of the line, and "" gives an empty word.
        if (line[i] == L'"') {
            for (++i; i < line.size() && line[i] != L'"'; ++i) {
                if (line[i] == L'\\' && i + 1 < line.size())
                    ++i;
                w += line[i];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
                w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

class script_step {
public:
    explicit script_step(ScriptedObjMgr& d) : d_(d) {}

    // Carries out one line; false with the reason when it cannot.
    bool run(const std::vector<std::wstring>& w, std::string& why)
    {
        const std::wstring& verb = w.empty() ? std::wstring() : w[0];
        if (verb == L"click" && w.size() == 2)
            return click(w[1], why);
        if (verb == L"close" && w.size() == 1)
            return click(L"Cancel", why);
        if (verb == L"select" && w.size() == 3 && w[1] == L"choice") {
            // on_choice is called directly, as a user's pick would raise it, so the grid refills
            // and chosen_list follows.
            if (!d_.choice()->SetStringSelection(w[2]))
                return fail(why, "the choice has no item \"" + winport::wide_to_utf8(w[2]) + "\"");
            wxCommandEvent event(wxEVT_CHOICE);
            d_.on_choice(event);
            return true;
        }
        int col = 0, row = 0;
        if ((verb == L"cell" || verb == L"expect-cell") && w.size() == 5 && w[1] == L"grid" && cell_at(w, col, row, why)) {
            if (verb == L"expect-cell") {
                const std::wstring shown = d_.grid()->GetCellValue(row, col).ToStdWstring();
                // The whole cell text is compared, and the failure reports what the cell holds.
                return shown == w[4] || fail(why, "the cell holds \"" + winport::wide_to_utf8(shown) + "\"");
            }
            // A read-only cell fails the line, since a user could not edit it either.
            if (d_.grid()->IsReadOnly(row, col))
                return fail(why, "the cell is read-only");
            d_.grid()->SetGridCursor(row, col);
            d_.grid()->SetCellValue(row, col, w[4]);
            // The changed-cell event goes straight to the handler, as the end of a user's edit
            // would raise it.
            wxGridEvent event(d_.grid()->GetId(), wxEVT_GRID_CELL_CHANGED, d_.grid(), row, col);
            d_.on_cell_change(event);
            // A text refused for code page 1250 fails the line with the handler's words;
            // take_refusal also empties it for the next edit.
            const std::wstring refused = d_.take_refusal();
            return refused.empty() || fail(why, winport::wide_to_utf8(refused));
        }
        if (verb == L"pick" && w.size() == 4 && w[1] == L"grid" && cell_at(w, col, row, why)) {
            d_.grid()->SetGridCursor(row, col);
            return true;
        }
        // why is already set when cell_at refused the cell, and that reason is kept over the
        // generic one.
        return why.empty() ? fail(why, "not a command of the object manager") : false;
    }

private:
    static bool fail(std::string& why, const std::string& text)
    {
        why = text;
        return false;
    }

    bool cell_at(const std::vector<std::wstring>& w, int& col, int& row, std::string& why)
    {
        col = winport::parse_leading_int(w[2]);
        row = winport::parse_leading_int(w[3]);
        // COL comes before ROW; both are checked against the grid's current size.
        if (col < 0 || col >= d_.grid()->GetNumberCols() || row < 0 || row >= d_.grid()->GetNumberRows())
            return fail(why, "no such cell");
        return true;
    }

    bool click(const std::wstring& button, std::string& why)
    {
        wxCommandEvent event(wxEVT_BUTTON);
        // Handlers run directly; OK and Cancel end the modal loop, which stops work_from_script.
        if (button == L"New")
            d_.on_new(event);
        else if (button == L"Delete")
            d_.on_delete(event);
        else if (button == L"Show")
            d_.on_show(event);
        else if (button == L"OK")
            d_.on_ok(event);
        else if (button == L"Cancel")
            d_.on_cancel(event);
        else
            return fail(why, "no such button");
        return true;
    }

    ScriptedObjMgr& d_;
};

void cancel(ScriptedObjMgr& d)
{
    wxCommandEvent event(wxEVT_BUTTON);
    d.on_cancel(event);
}

void work_from_script(ScriptedObjMgr& d)
{
    kanhost::InputSource& in = kanhost::input();
    std::wstring line;
    int line_no = 0;
    if (!in.next_line(line, line_no)) {
        cancel(d);
        return;
    }
    // A first line other than "form ObjMgr" is handed back to the input for whatever reads next.
    if (words_of(line) != std::vector<std::wstring>{L"form", L"ObjMgr"}) {
        in.unget(kanhost::InputAnswer::line(line, line_no));
        cancel(d);
        return;
    }
    script_step step(d);
    // Stops once a handler has ended the modal loop, as OK and Cancel do, or when lines run out.
    while (d.IsModal() && in.next_line(line, line_no)) {
        std::string why;
        if (!step.run(words_of(line), why)) {
            // The host is told the line number and reason before the dialog is cancelled.
            kanhost_script_line_failed(line_no, why.c_str());
            cancel(d);
            return;
        }
    }
    // Lines ran out with the dialog still up; cancelling lets ShowModal return.
    if (d.IsModal())
        cancel(d);
}

} // namespace

// Strict input is taken as the sign that answers come from a script.
bool objmgr_scripted() { return kanhost::input().strict(); }

void run_scripted_objmgr(objmgr_session& session)
{
    ScriptedObjMgr dialog(nullptr, session.rows, session.list_choices, session.chosen_list, session.units);
    // Queued so the script is worked only once ShowModal's loop runs, when IsModal is true and
    // EndModal can end it.
    dialog.CallAfter([&dialog] { work_from_script(dialog); });
    dialog.ShowModal();
}

} // namespace kanplug
