// The window view on a display (a virtual one of its own, cmake/window-session): small forms
// run through WxDriver and acted on through their wx widgets from inside the
// modal loop, message boxes and choosers answered through the driver's
// hooks. Without a display the cases skip themselves.
#include "kanforms/kanforms.h"
#include "kanforms/wx_driver.h"
#include "winport/cp1250.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace kanforms;

// The desktop libraries' caches live until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this hook's string as suppression rules, one per line. Each rule names a
    // shared library, and leaks whose stack passes through that library are not reported.
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libdbus-1.so\n";
}

namespace {

// A toolkit check that fails fails the case instead of waiting in a box.
void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    // Turns a failed wx assertion into a non-fatal gtest failure at the file and line the toolkit
    // gives. The function, condition and message go with it, so the case carries on and is marked
    // failed at its end.
    ADD_FAILURE_AT(file.utf8_str(), line) << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

using Step = std::function<void()>;

// The fixture for the window cases. Each case gets its own WxDriver, held by a DriverScope while
// it runs. Helpers find the current dialog's widgets by window name and hand them events as the
// toolkit would deliver them.
class WxForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // start_wx fills why when the toolkit cannot start. The case is then reported as skipped,
        // not failed, and neither the assertion handler nor the scope is set up.
        if (!start_wx(&why))
            GTEST_SKIP() << why;
        // This is installed only after the toolkit has started. From here on, every wx assertion
        // in the case lands in gtest.
        wxSetAssertHandler(&fail_on_assert);
        // The scope is made last in SetUp and reset first in TearDown. Its life therefore lies
        // wholly within that of the driver member it was given.
        scope = std::make_unique<DriverScope>(driver);
    }
    void TearDown() override { scope.reset(); }

    // Shows the form; the steps run one after the other inside its modal
    // loop, each after the events that the one before queued. A form that
    // the steps leave open is abandoned (show_modal then raises).
    int run(Form& form, std::vector<Step> steps)
    {
        // The steps and the chain live behind shared pointers. The CallAfter closures copy these
        // pointers, so they stay valid even when a closure is still queued after run has returned.
        auto queue = std::make_shared<std::vector<Step>>(std::move(steps));
        // next calls itself through CallAfter and holds a copy of its own shared pointer. The Cut
        // guard below breaks that cycle by emptying the function.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [this, queue, next, &form](std::size_t i) {
            // The chain stops as soon as the form has ended or no dialog is up. A step therefore
            // never runs against a closed window, and a closure left queued after that does
            // nothing.
            if (form.modal_ended() || !driver.current_dialog())
                return;
            // Every step has run and the form is still open. With three steps, i reaches 3 here.
            // The abandon message carries the form's name, which the left-open case then finds in
            // driver.failure().
            if (i == queue->size()) {
                driver.abandon("the steps left form " + form.name() + " open");
                return;
            }
            (*queue)[i]();
            // The closure copies next and i. It tests *next because Cut may have emptied the
            // function before the queued closure gets to run.
            wxTheApp->CallAfter([next, i] {
                if (*next)
                    (*next)(i + 1);
            });
        };
        // The first step is queued before show_modal starts the modal loop. It runs once that loop
        // takes events, with the dialog already current.
        wxTheApp->CallAfter([next] {
            if (*next)
                (*next)(0);
        });
        // The chain holds itself; it is cut however the form ends.
        struct Cut {
            std::shared_ptr<std::function<void(std::size_t)>> next;
            ~Cut() { *next = nullptr; }
        } cut{next};
        // The modal result the form ended with. The cases compare it with mrOk, mrCancel or
        // numbers of their own, such as 11 or 31.
        return form.show_modal();
    }

    template <class T>
    T* widget(const std::string& name)
    {
        wxDialog* dialog = driver.current_dialog();
        EXPECT_NE(dialog, nullptr);
        // FindWindowByName searches the dialog and all of its descendants. The cases look widgets
        // up under the names of their controls, such as "b_ok" or "sg_lista".
        wxWindow* w = dialog ? wxWindow::FindWindowByName(wxString::FromUTF8(name), dialog) : nullptr;
        EXPECT_NE(w, nullptr) << "no widget " << name;
        // The cast fails when the name belongs to another kind of widget. The caller then gets
        // nullptr, together with a message naming the widget.
        auto* t = dynamic_cast<T*>(w);
        EXPECT_NE(t, nullptr) << name << " is another kind of widget";
        return t;
    }

    void send(wxWindow* w, wxEvent& ev)
    {
        // The event goes straight to w's own handlers, synchronously, with w as its source, as if
        // the toolkit had dispatched it. Nothing passes through the display.
        ev.SetEventObject(w);
        w->HandleWindowEvent(ev);
    }
    void click(const std::string& name)
    {
        if (auto* b = widget<wxButton>(name)) {
            // A button press is a wxEVT_BUTTON command event that carries the button's id.
            wxCommandEvent ev(wxEVT_BUTTON, b->GetId());
            send(b, ev);
        }
    }
    void tick(const std::string& name)
    {
        if (auto* b = widget<wxCheckBox>(name)) {
            // The box is flipped first and the event carries the new state, so a handler that
            // reads the box sees it as a user's click would leave it.
            b->SetValue(!b->GetValue());
            wxCommandEvent ev(wxEVT_CHECKBOX, b->GetId());
            ev.SetInt(b->GetValue());
            send(b, ev);
        }
    }
    void type(const std::string& name, const std::string& utf8)
    {
        auto* t = widget<wxTextCtrl>(name);
        if (!t)
            return;
        for (wxUniChar ch : wxString::FromUTF8(utf8)) {
            wxKeyEvent ev(wxEVT_CHAR);
            ev.m_uniChar = ch.GetValue();
            ev.m_keyCode = ch.GetValue() < 128 ? static_cast<int>(ch.GetValue()) : WXK_NONE;
            send(t, ev);
        }
    }
    void key_hook(int code)
    {
        // wxEVT_CHAR_HOOK goes to the dialog itself, where a top-level window sees a key before
        // its focused child. This is how Enter and Escape end the form in the modal result case.
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        ev.m_keyCode = code;
        send(driver.current_dialog(), ev);
    }
    void choose(const std::string& name, int item)
    {
        if (auto* c = widget<wxComboBox>(name)) {
            // The item is selected first. The event then carries its index, as the toolkit reports
            // a pick from the list.
            c->SetSelection(item);
            wxCommandEvent ev(wxEVT_COMBOBOX, c->GetId());
            ev.SetInt(item);
            send(c, ev);
        }
    }
    void edit_cell(const std::string& grid, int c, int r, const std::string& text)
    {
        if (auto* g = widget<wxGrid>(grid)) {
            // The case's helper takes the column first, while wxGridEvent takes the row before the
            // column. The grid's cell is not written here, so whatever the grid shows afterwards
            // is what the view wrote back.
            wxGridEvent ev(g->GetId(), wxEVT_GRID_CELL_CHANGING, g, r, c);
            ev.SetString(wxString::FromUTF8(text));
            send(g, ev);
        }
    }
    // The cell as the grid's renderer draws it, at its place in the grid.
    wxImage draw_cell(const std::string& grid, int r, int c)
    {
        auto* g = widget<wxGrid>(grid);
        if (!g)
            return wxImage();
        // The cell's rectangle in the grid's unscrolled coordinates. The bitmap is made just that
        // size, at 24 bits per pixel.
        const wxRect rect = g->CellToRect(r, c);
        wxBitmap bitmap(rect.width, rect.height, 24);
        {
            // The origin is moved back by the cell's position, so the renderer's drawing at the
            // cell's rectangle lands at the bitmap's corner. A cell at (80, 25) sized 80x25 fills
            // pixels (0, 0) to (79, 24). The DC closes at the end of the block, before the bitmap
            // is converted.
            wxMemoryDC dc(bitmap);
            dc.SetDeviceOrigin(-rect.x, -rect.y);
            // The attribute pointer releases itself. The renderer from GetCellRenderer comes with
            // a reference taken for the caller, hence the DecRef after drawing.
            wxGridCellAttrPtr attr = g->GetOrCreateCellAttrPtr(r, c);
            wxGridCellRenderer* renderer = g->GetCellRenderer(r, c);
            renderer->Draw(*g, *attr, dc, rect, r, c, false);
            renderer->DecRef();
        }
        return bitmap.ConvertToImage();
    }
    std::string value(const std::string& name)
    {
        auto* t = widget<wxTextCtrl>(name);
        // The edit's text in UTF-8, or an empty string when no text widget has that name.
        return t ? std::string(t->GetValue().utf8_str()) : std::string();
    }

    // One driver per case. Cases that need them set its message_hook, file_hook, color_hook or
    // clock_step_ms.
    WxDriver driver;
    std::unique_ptr<DriverScope> scope;
};

// An OK and a Cancel button, as most dialogs have them.
struct Buttons : Form {
    // The form's name is its class name without the first letter: "Tf_buttons" gives "f_buttons".
    // The dialog takes this as its window name, as the building case checks.
    explicit Buttons(const std::string& cls = "Tf_buttons") : Form(cls, cls.substr(1))
    {
        set_bounds(0, 0, 320, 200);
        set_caption("Przyciski");
        ok.set_bounds(140, 160, 80, 25);
        // is_default here and is_cancel below are what the Enter and Escape rows of the modal
        // result case rely on.
        ok.modal_result = mrOk;
        ok.is_default = true;
        cancel.set_bounds(230, 160, 80, 25);
        cancel.modal_result = mrCancel;
        cancel.is_cancel = true;
        next.set_bounds(10, 160, 80, 25);
        // This result is none of the named ones. The modal result case expects it back unchanged
        // from the "Dalej" button.
        next.modal_result = 11;
        // The tab order set by the dialog: OK first, though "Dalej" is
        // shown left of it.
        ok.tab_order = 0;
        cancel.tab_order = 1;
        next.tab_order = 2;
    }
    // Members are initialized in declaration order, before the constructor body runs. So add has
    // made these buttons by the time the body sets their bounds and results.
    Button& ok = add<Button>("b_ok");
    Button& cancel = add<Button>("b_anuluj");
    Button& next = add<Button>("b_dalej");
};

// Each way of ending runs on a fresh Buttons. Afterwards no dialog is current: the window is gone
// whichever way the form ended.
TEST_F(WxForms, TheWayAFormEndsGivesItsModalResult)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        int result;
    };
    const Case cases[] = {
        {"OK", [this] { click("b_ok"); }, mrOk},
        {"Cancel", [this] { click("b_anuluj"); }, mrCancel},
        {"a button of its own", [this] { click("b_dalej"); }, 11},
        {"Enter", [this] { key_hook(WXK_RETURN); }, mrOk},
        {"Escape", [this] { key_hook(WXK_ESCAPE); }, mrCancel},
        {"close box", [this] { driver.current_dialog()->Close(); }, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buttons form;
        // A single step that ends the form. Had it left the form open, run would abandon it and
        // the case would fail.
        EXPECT_EQ(run(form, {c.act}), c.result);
        EXPECT_EQ(driver.current_dialog(), nullptr);
    }
}

TEST_F(WxForms, AFormThatRefusesToCloseStaysOpen)
{
    Buttons form;
    int asked = 0;
    // Refuses the first close and allows the second. On the first call asked becomes 1, so 1 > 1
    // is false. On the second, 2 > 1 is true, and the close gives mrCancel.
    form.on_close_query = [&](bool& can_close) { can_close = ++asked > 1; };
    bool open_after_refusal = false;
    EXPECT_EQ(run(form, {[&] { driver.current_dialog()->Close(); },
                         [&] {
                             // Read in the step after the refused close, once its events have run:
                             // the dialog still stands and the form has not ended.
                             open_after_refusal = driver.current_dialog() && !form.modal_ended();
                             driver.current_dialog()->Close();
                         }}),
              mrCancel);
    EXPECT_TRUE(open_after_refusal);
    EXPECT_EQ(asked, 2);
}

TEST_F(WxForms, TextTypedIntoAComboBoxReachesTheToolkit)
{
    struct F : Buttons {
        F() : Buttons("Tf_kombi")
        {
            combo.set_bounds(10, 10, 150, 21);
            combo.items().assign({"m", "m2"});
            // Counts change notices. For the text that code page 1250 cannot hold, the count must
            // stay 0.
            combo.on_change = [this] { ++changes; };
        }
        ComboBox& combo = add<ComboBox>("cb_jedn");
        int changes = 0;
    };
    struct Case {
        const char* typed;
        const char* text;  // what the toolkit and then the widget hold (UTF-8)
        bool changed;
    };
    const Case cases[] = {
        {"ściana", "ściana", true},
        // Code page 1250 has no "³": the text is refused and put back.
        {"m³", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        F form;
        std::string shown;
        // Text is set on the combo from outside. The widget is read one step later, after the view
        // has answered the toolkit's text event.
        run(form, {[&] { widget<wxComboBox>("cb_jedn")->SetValue(wxString::FromUTF8(c.typed)); },
                   [&] { shown = widget<wxComboBox>("cb_jedn")->GetValue().utf8_str(); },
                   [&] { click("b_ok"); }});
        // The control holds code page 1250. For the refused row, its empty text converts to an
        // empty string, and the widget shows that emptiness again.
        EXPECT_EQ(form.combo.text(), winport::utf8_to_cp1250(c.text));
        EXPECT_EQ(form.changes > 0, c.changed);
        EXPECT_EQ(shown, c.text);
    }
}

TEST_F(WxForms, TheDialogIsBuiltFromTheForm)
{
    Buttons form;
    std::string title, name;
    wxSize client;
    wxRect ok;
    // Each value is read inside the modal loop while the dialog exists, then compared after run
    // returns.
    run(form, {[&] {
                   wxDialog* d = driver.current_dialog();
                   title = d->GetTitle().utf8_str();
                   name = d->GetName().utf8_str();
                   client = d->GetClientSize();
                   ok = widget<wxButton>("b_ok")->GetRect();
               },
               [&] { click("b_ok"); }});
    EXPECT_EQ(title, "Przyciski");
    EXPECT_EQ(name, "f_buttons");
    // The dialog's client area is the form's client size, not its outer bounds of 320 by 200.
    EXPECT_EQ(client, wxSize(form.client_width(), form.client_height()));
    EXPECT_EQ(ok, wxRect(140, 160, 80, 25));
}

// A number field that takes digits and one separator, as "2,5" or "2.5".
struct NumberForm : Buttons {
    NumberForm() : Buttons("Tf_number")
    {
        number.set_bounds(10, 10, 120, 21);
        // The filter rewrites the key in place. A comma becomes a dot, and digits, the dot and
        // backspace pass. Anything else becomes 0, which drops the key, so "1a2b" reaches the edit
        // as "12".
        number.on_key_press = [](char& key) {
            if (key == ',')
                key = '.';
            else if (key != '.' && key != '\b' && (key < '0' || key > '9'))
                key = 0;
        };
        number.on_change = [this] { ++changes; };
        name.set_bounds(10, 40, 120, 21);
    }
    Edit& number = add<Edit>("e_liczba");
    Edit& name = add<Edit>("e_nazwa");
    int changes = 0;
};

TEST_F(WxForms, TypedCharactersPassTheKeyFilter)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* text;
    };
    // Backspace passes the filter and deletes the previous character, so "12\b3" ends as "13". The
    // name field has no filter, yet it still drops the character that code page 1250 lacks.
    const Case cases[] = {
        {"e_liczba", "2,5", "2.5"},
        {"e_liczba", "1a2b", "12"},
        {"e_liczba", "12\b3", "13"},
        // Code page 1250 has no such character: the key is dropped.
        {"e_nazwa", "a\u4e2d" "b", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        NumberForm form;
        std::string shown;
        // The widget is read back in a separate step: it must show what the filter let through,
        // not what was typed.
        EXPECT_EQ(run(form, {[&] { type(c.field, c.typed); },
                             [&] { shown = value(c.field); },
                             [&] { click("b_ok"); }}),
                  mrOk);
        // get_as finds the field by the same name the widget carries and reads the control's own
        // text.
        EXPECT_EQ(form.get_as<Edit>(c.field).text(), c.text);
        EXPECT_EQ(shown, c.text);
    }
}

TEST_F(WxForms, TextsArriveInCodePage1250)
{
    NumberForm form;
    std::string shown;
    run(form, {[&] { type("e_nazwa", "Ściana ż"); }, [&] { shown = value("e_nazwa"); }, [&] { click("b_ok"); }});
    // The expected code page 1250 bytes are written as escapes. The literal is split because a hex
    // escape would otherwise swallow the hex letter "c" that follows it.
    EXPECT_EQ(form.name.text(), "\x8C" "ciana \xBF");
    EXPECT_EQ(shown, "Ściana ż");
}

TEST_F(WxForms, HandlersChangesAreReadBackIntoTheWidgets)
{
    struct F : Buttons {
        F() : Buttons("Tf_opcje")
        {
            more.set_bounds(10, 10, 150, 17);
            more.set_caption(winport::utf8_to_cp1250("Więcej"));
            detail.set_bounds(10, 40, 150, 21);
            detail.set_enabled(false);
            kind.set_bounds(10, 70, 150, 21);
            kind.style = ComboStyle::drop_down_list;
            kind.items().assign({winport::utf8_to_cp1250("ściana"), "strop", "dach"});
            kind.set_item_index(0);
            list.set_bounds(170, 10, 140, 100);
            // By the time this handler runs, tick has already set the box through the view. After
            // one tick, detail is therefore enabled and holds "tak".
            more.on_click = [this] {
                detail.set_enabled(more.checked());
                detail.set_text(more.checked() ? "tak" : "nie");
            };
            // Adds the picked item to the list. After choose(…, 2) it adds items[2], "dach", so
            // the list holds just that one, and the OK caption becomes "Dalej".
            kind.on_change = [this] {
                list.items().add(kind.items()[kind.item_index()]);
                ok.set_caption("Dalej");
            };
        }
        CheckBox& more = add<CheckBox>("cb_wiecej");
        Edit& detail = add<Edit>("e_szczegoly");
        ComboBox& kind = add<ComboBox>("cb_rodzaj");
        ListBox& list = add<ListBox>("lb_lista");
    } form;
    bool enabled = false;
    std::string detail, ok_label;
    std::vector<std::string> items;
    EXPECT_EQ(run(form, {[&] { tick("cb_wiecej"); },
                         [&] { choose("cb_rodzaj", 2); },
                         [&] {
                             // Read one step after both actions, so the widgets show what the
                             // handlers did to other controls.
                             enabled = widget<wxTextCtrl>("e_szczegoly")->IsEnabled();
                             detail = value("e_szczegoly");
                             ok_label = widget<wxButton>("b_ok")->GetLabel().utf8_str();
                             auto* list = widget<wxListBox>("lb_lista");
                             for (unsigned i = 0; i < list->GetCount(); ++i)
                                 items.push_back(std::string(list->GetString(i).utf8_str()));
                         },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_TRUE(form.more.checked());
    EXPECT_EQ(form.kind.item_index(), 2);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(detail, "tak");
    EXPECT_EQ(ok_label, "Dalej");
    EXPECT_EQ(items, std::vector<std::string>{"dach"});
}

// A grid whose select check refuses the last column.
struct GridForm : Buttons {
    GridForm() : Buttons("Tf_siatka")
    {
        grid.set_bounds(10, 10, 300, 120);
        grid.set_col_count(3);
        grid.set_row_count(3);
        grid.options.editing = true;
        // set_cell takes the column, then the row. Row 0 holds the three titles, and the case
        // finds its cells read-only in the wx grid.
        grid.set_cell(0, 0, "Nr");
        grid.set_cell(1, 0, "Nazwa");
        grid.set_cell(2, 0, winport::utf8_to_cp1250("Stała"));
        grid.set_cell(2, 1, "x");
        // Only column 2 is refused. Moving the cursor there leaves it in column 1.
        grid.on_select_cell = [](int c, int, bool& can) { can = c != 2; };
    }
    AdvStringGrid& grid = add<AdvStringGrid>("sg_lista");
};

TEST_F(WxForms, GridCellsAreShownPickedAndEdited)
{
    GridForm form;
    wxString head, fixed_back;
    bool fixed_read_only = false, free_read_only = true;
    int col_after_refused = -1, row_after_pick = -1;
    std::string edited;
    EXPECT_EQ(run(form, {[&] {
                             auto* g = widget<wxGrid>("sg_lista");
                             head = g->GetCellValue(0, 1);
                             fixed_read_only = g->IsReadOnly(0, 1);
                             free_read_only = g->IsReadOnly(1, 1);
                             // wx takes the row first: this is row 2, column 1, which the select
                             // check allows.
                             g->SetGridCursor(2, 1);
                         },
                         [&] {
                             row_after_pick = widget<wxGrid>("sg_lista")->GetGridCursorRow();
                             // Column 2 is refused by on_select_cell, so the next step expects the
                             // cursor still in column 1.
                             widget<wxGrid>("sg_lista")->SetGridCursor(2, 2);
                         },
                         [&] {
                             col_after_refused = widget<wxGrid>("sg_lista")->GetGridCursorCol();
                             // edit_cell takes the column, then the row: this is the cell at row
                             // 1, column 1, which GetCellValue(1, 1) reads back later.
                             edit_cell("sg_lista", 1, 1, "tynk ż");
                         },
                         [&] { edited = widget<wxGrid>("sg_lista")->GetCellValue(1, 1).utf8_str(); },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_EQ(head, "Nazwa");
    EXPECT_TRUE(fixed_read_only);
    EXPECT_FALSE(free_read_only);
    EXPECT_EQ(row_after_pick, 2);
    EXPECT_EQ(col_after_refused, 1);
    EXPECT_EQ(form.grid.cell(1, 1), "tynk \xBF");
    EXPECT_EQ(edited, "tynk ż");
}

// A grid of check boxes and an owner-drawn picture: the boxes are drawn as
// boxes and toggled by a click and by Space, and a click on the picture
// reaches the form at the point of its grid where the handler drew it.
TEST_F(WxForms, GridCheckBoxesAndOwnerDrawnPicturesAreDrawnAndTakeTheUsersClicks)
{
    struct Form3 : Buttons {
        Form3() : Buttons("Tf_kratki")
        {
            grid.set_bounds(10, 10, 300, 120);
            grid.set_col_count(3);
            grid.set_row_count(3);
            grid.set_col_width(2, 80);
            // Check boxes in column 1 of rows 1 and 2, the first one checked. In wx order these
            // are cells (1, 1) and (2, 1), which draw(1, 1) and draw(2, 1) render below.
            grid.add_check_box(1, 1, true);
            grid.add_check_box(1, 2, false);
            std::vector<std::uint8_t> red;
            // 16 by 16 pixels at three bytes each, all red.
            for (int i = 0; i < 16 * 16; ++i)
                red.insert(red.end(), {255, 0, 0});
            // the bottom-left pixel is the transparent colour
            red[15 * 16 * 3] = 0;
            // The offset 15 * 16 * 3 = 720 above is the red byte of the first pixel of the last
            // row. Green and blue are already 0 there.
            Picture arrow;
            arrow.assign_rgb(16, 16, red);
            images.add(arrow);
            // Only the cell at column 2, row 1 is drawn on. Image 0 goes into the top-right 16 by
            // 16 square of the rectangle the grid gives, and that rectangle is kept for the click
            // check.
            grid.on_draw_cell = [this](int c, int r, const Rect& rect, DrawState) {
                if (c == 2 && r == 1) {
                    given = rect;
                    grid.canvas().draw_image({rect.right - 16, rect.top, rect.right, rect.top + 16}, 0);
                }
            };
            // Records where a mouse release reached the form, in the coordinates of the grid's
            // drawing rectangles, which given uses too.
            grid.on_mouse_up = [this](MouseButton, ShiftState, int x, int y) { ups.push_back({x, y}); };
            grid.on_check_box_click = [this](int c, int r, bool on) { toggles.push_back({c, r, on}); };
        }
        AdvStringGrid& grid = add<AdvStringGrid>("sg_kratki");
        ImageList& images = add<ImageList>("obrazki");
        // All -1 until the draw handler has run for the picture cell.
        Rect given{-1, -1, -1, -1};
        std::vector<Point> ups;
        struct Toggle {
            int c, r;
            bool on;
        };
        std::vector<Toggle> toggles;
    } form;
    // Takes wx order, the row first.
    auto draw = [this](int r, int c) { return draw_cell("sg_kratki", r, c); };
    // Pixels unlike the cell's white background in the columns [x0, x1).
    auto marked = [](const wxImage& im, int x0, int x1) {
        // Counts the pixels in columns [x0, x1), clamped to the image, that are not near-white: a
        // pixel counts when any channel is 250 or below.
        int n = 0;
        for (int y = 0; y < im.GetHeight(); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, im.GetWidth()); ++x)
                if (!(im.GetRed(x, y) > 250 && im.GetGreen(x, y) > 250 && im.GetBlue(x, y) > 250))
                    ++n;
        return n;
    };
    wxImage on, off, plain, picture;
    wxPoint picture_click;
    EXPECT_EQ(run(form, {[&] {
                             // In wx order, (1, 1) is the checked box, (2, 1) the unchecked one,
                             // (2, 2) a cell with nothing drawn, and (1, 2) the picture cell.
                             on = draw(1, 1), off = draw(2, 1), plain = draw(2, 2), picture = draw(1, 2);
                             auto* g = widget<wxGrid>("sg_kratki");
                             const wxRect cell = g->CellToRect(1, 2);
                             // The cell's top-left in scrolled window coordinates, plus (width -
                             // 8, 8). With column 2 set to 80 wide, the point lies 72 pixels
                             // across the cell and 8 down: inside the picture.
                             picture_click = g->CalcScrolledPosition(cell.GetTopLeft()) +
                                             wxPoint(cell.width - 8, 8);
                             wxGridEvent ev(g->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, g, 1, 2, picture_click.x,
                                            picture_click.y);
                             send(g, ev);
                         },
                         [&] {
                             auto* g = widget<wxGrid>("sg_kratki");
                             // A left click on the checked box at row 1, column 1, with no point
                             // given. It is expected to switch the box off, giving the first
                             // recorded toggle.
                             wxGridEvent ev(g->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, g, 1, 1);
                             send(g, ev);
                         },
                         [&] { widget<wxGrid>("sg_kratki")->SetGridCursor(2, 1); },
                         [&] {
                             // Space on the cursor's cell, row 2 column 1, the unchecked box. The
                             // second toggle switches it on, and the control's state follows.
                             wxKeyEvent ev(wxEVT_KEY_DOWN);
                             ev.m_keyCode = WXK_SPACE;
                             send(widget<wxGrid>("sg_kratki"), ev);
                         },
                         [&] { click("b_ok"); }}),
              mrOk);
    // a box, checked or not, where a plain cell shows nothing; the two differ
    EXPECT_EQ(marked(plain, 0, plain.GetWidth()), 0);
    EXPECT_GT(marked(off, 0, off.GetWidth()), 20);
    EXPECT_GT(marked(on, 0, on.GetWidth()), 20);
    // Compares the raw RGB bytes of both renderings, width × height × 3 each, so any single
    // differing pixel tells checked from unchecked.
    EXPECT_NE(std::vector<unsigned char>(on.GetData(), on.GetData() + on.GetWidth() * on.GetHeight() * 3),
              std::vector<unsigned char>(off.GetData(), off.GetData() + off.GetWidth() * off.GetHeight() * 3));
    // the picture fills the top 16 rows of the cell's right 16 pixels but
    // its transparent one; nothing else is drawn
    const int w = picture.GetWidth();
    ASSERT_GE(picture.GetHeight(), 16);
    EXPECT_EQ(marked(picture, 0, w - 16), 0);
    // 16 * 16 - 1 = 255: every pixel of the square except the transparent one is marked.
    EXPECT_EQ(marked(picture, w - 16, w), 16 * 16 - 1);
    // (w - 8, 4) lies inside the square, 8 pixels from its right edge and 4 from its top, so it
    // must be pure red.
    EXPECT_EQ(picture.GetRed(w - 8, 4), 255);
    EXPECT_EQ(picture.GetGreen(w - 8, 4), 0);
    // the click 8 pixels in from the picture's right and top edges
    ASSERT_FALSE(form.ups.empty());
    // The click 8 pixels in from the cell's right edge and top arrives at given.right - 8,
    // given.top + 8: the same place in the rectangle the draw handler was given.
    EXPECT_EQ(form.ups[0].x, form.given.right - 8);
    EXPECT_EQ(form.ups[0].y, form.given.top + 8);
    ASSERT_EQ(form.toggles.size(), 2u);
    EXPECT_EQ(form.toggles[0].c, 1);
    EXPECT_EQ(form.toggles[0].r, 1);
    EXPECT_FALSE(form.toggles[0].on);
    EXPECT_EQ(form.toggles[1].c, 1);
    EXPECT_EQ(form.toggles[1].r, 2);
    EXPECT_TRUE(form.toggles[1].on);
    // check_box_state takes the column, then the row: the box that Space switched on.
    EXPECT_TRUE(form.grid.check_box_state(1, 2));
}

// A long grid scrolled to its last row still shows its header row at the
// top, and the node buttons of a tree of rows are drawn as tree buttons
// (one picture open, another closed), not as text.
TEST_F(WxForms, AGridKeepsItsHeaderInPlaceAndDrawsItsNodeButtons)
{
    struct Form4 : Buttons {
        Form4() : Buttons("Tf_drzewo")
        {
            grid.set_bounds(10, 10, 300, 120);
            grid.set_col_count(3);
            grid.set_row_count(40);
            // Column 0 is narrow and holds the node buttons.
            grid.set_col_width(0, 30);
            grid.set_cell(1, 0, "Nazwa");
            for (int r = 1; r < 40; ++r)
                grid.set_cell(1, r, "wiersz " + std::to_string(r));
            // Nodes at rows 1 and 4, the second of them contracted. Column 0 of row 1 should draw
            // an open button, row 4 a closed one, and row 2 nothing.
            grid.add_node(1, 3);
            grid.add_node(4, 2);
            grid.contract_node(4);
        }
        AdvStringGrid& grid = add<AdvStringGrid>("sg_drzewo");
    } form;
    auto draw = [this](int r, int c) { return draw_cell("sg_drzewo", r, c); };
    auto pixels = [](const wxImage& im) {
        return std::vector<unsigned char>(im.GetData(), im.GetData() + im.GetWidth() * im.GetHeight() * 3);
    };
    wxImage open_button, closed_button, plain;
    wxString open_text, closed_text;
    int frozen = -1;
    bool header_frozen = false, last_row_scrolls = false;  // the header shown, the rows under it scrolled
    EXPECT_EQ(run(form, {[&] {
                             auto* g = widget<wxGrid>("sg_drzewo");
                             open_button = draw(1, 0), closed_button = draw(4, 0), plain = draw(2, 0);
                             open_text = g->GetCellValue(1, 0), closed_text = g->GetCellValue(4, 0);
                             // Scrolls to the last of the 40 rows. The next step expects row 0
                             // still shown, row 39 shown and row 5 scrolled out of the 120-pixel
                             // grid.
                             g->MakeCellVisible(g->GetNumberRows() - 1, 1);
                         },
                         [&] {
                             auto* g = widget<wxGrid>("sg_drzewo");
                             frozen = g->GetNumberFrozenRows();
                             header_frozen = g->IsVisible(0, 1, false);
                             last_row_scrolls = g->IsVisible(g->GetNumberRows() - 1, 1, false) && !g->IsVisible(5, 1, false);
                         },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_EQ(frozen, 1);
    EXPECT_TRUE(header_frozen);
    EXPECT_TRUE(last_row_scrolls);
    // The node cells carry no text: the buttons are drawn by the renderer, not written into the
    // cell.
    EXPECT_EQ(open_text, "");
    EXPECT_EQ(closed_text, "");
    EXPECT_NE(pixels(open_button), pixels(plain));
    EXPECT_NE(pixels(closed_button), pixels(plain));
    EXPECT_NE(pixels(open_button), pixels(closed_button));
}

TEST_F(WxForms, AnErrorOfAHandlerIsShownAndTheFormGoesOn)
{
    Buttons form;
    // mrNone keeps the button from ending the form, so the thrown Error is the click's only
    // effect.
    form.next.modal_result = mrNone;
    form.next.on_click = [] { throw Error(winport::utf8_to_cp1250("Nie ma takiej listy: piętro")); };
    std::vector<MessageRequest> shown;
    // Answers every box at once and records the request. Exactly one box is expected, with the
    // error icon and the handler's text in UTF-8.
    driver.message_hook = [&](const MessageRequest& r, wxMessageDialog&) {
        shown.push_back(r);
        return wxID_OK;
    };
    set_application_title("Kantemor");
    // After the error box, the next click still ends the form with mrOk.
    EXPECT_EQ(run(form, {[&] { click("b_dalej"); }, [&] { click("b_ok"); }}), mrOk);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Nie ma takiej listy: piętro");
    EXPECT_EQ(shown[0].icon, MsgIcon::error);
}

TEST_F(WxForms, AQuestionOfAHandlerIsAnsweredThroughTheBox)
{
    Buttons form;
    // The handler passes the form as the box's owner. The hook answers Yes, so the result becomes
    // 21 and the form ends within the one step run gives it.
    form.next.on_click = [&form] {
        const int answer = message_box(&form, winport::utf8_to_cp1250("Czy usunąć listę?"), "Kantemor",
                                       MsgButtons::yes_no, MsgIcon::question, 2);
        form.set_modal_result(answer == mrYes ? 21 : 0);
    };
    std::string box_text, box_caption;
    bool had_parent = false;
    driver.message_hook = [&](const MessageRequest&, wxMessageDialog& box) {
        box_text = box.GetMessage().utf8_str();
        box_caption = box.GetTitle().utf8_str();
        // The box was built with a parent window, not as a free top-level one.
        had_parent = box.GetParent() != nullptr;
        return wxID_YES;
    };
    EXPECT_EQ(run(form, {[&] { click("b_dalej"); }}), 21);
    EXPECT_EQ(box_text, "Czy usunąć listę?");
    EXPECT_EQ(box_caption, "Kantemor");
    EXPECT_TRUE(had_parent);
}

// The buttons of a box speak the session's language, whatever the
// desktop's is.
TEST_F(WxForms, MessageBoxButtonsFollowTheSessionsLanguage)
{
    struct Row {
        const char* language;
        MsgButtons buttons;
        std::vector<std::string> labels;  // yes, no, cancel / ok, cancel
    };
    const Row rows[] = {
        {"pl", MsgButtons::yes_no, {"&Tak", "&Nie"}},
        {"pl", MsgButtons::yes_no_cancel, {"&Tak", "&Nie", "Anuluj"}},
        {"pl", MsgButtons::ok_cancel, {"OK", "Anuluj"}},
        {"pl_PL", MsgButtons::retry_cancel, {"&Ponów", "Anuluj"}},
        {"en", MsgButtons::yes_no, {"&Yes", "&No"}},
        {"en_GB", MsgButtons::ok_cancel, {"OK", "Cancel"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.language));
        // Each row sets the language before building a box, including the region forms "pl_PL" and
        // "en_GB".
        set_ui_language(r.language);
        std::vector<std::string> seen;
        // The desktop may show the mnemonic mark "&" as its own ("_").
        auto plain = [](const wxString& label) {
            std::string t(label.utf8_str());
            for (char& c : t)
                if (c == '_')
                    c = '&';
            return t;
        };
        driver.message_hook = [&](const MessageRequest&, wxMessageDialog& box) {
            // retry_cancel reads the OK label: its Retry sits on the wx OK button, as
            // ButtonsMapBothWays maps it, so "&Ponów" comes from GetOKLabel.
            if (r.buttons == MsgButtons::ok_cancel || r.buttons == MsgButtons::retry_cancel)
                seen = {plain(box.GetOKLabel()), plain(box.GetCancelLabel())};
            else if (r.buttons == MsgButtons::yes_no)
                seen = {plain(box.GetYesLabel()), plain(box.GetNoLabel())};
            else
                seen = {plain(box.GetYesLabel()), plain(box.GetNoLabel()),
                        plain(box.GetCancelLabel())};
            // The answer only has to be a button the box has: Yes for the Yes/No kinds, OK for the
            // rest.
            return r.buttons == MsgButtons::yes_no || r.buttons == MsgButtons::yes_no_cancel ? int(wxID_YES)
                                                                                              : int(wxID_OK);
        };
        MessageRequest request;
        request.text = "Czy usunąć listę?";
        request.buttons = r.buttons;
        // The box is asked for on the driver itself, with no form shown, and the hook still sees
        // it fully built.
        driver.message_box(request);
        EXPECT_EQ(seen, r.labels);
    }
    // set_ui_language is a free function, not a member of the driver, so its setting is put back
    // to "pl" before the next case.
    set_ui_language("pl");
    driver.message_hook = nullptr;
}

TEST_F(WxForms, ATimerOfTheFormFiresWhileItIsShown)
{
    struct Splash : Form {
        Splash() : Form("Tfrm_hi", "frm_hi")
        {
            timer.set_interval(50);
            // The handler disables the timer before it sets the result, so a tick that falls due
            // while the form closes does nothing further.
            timer.on_timer = [this] {
                timer.set_enabled(false);
                set_modal_result(mrOk);
            };
        }
        Timer& timer = add<Timer>("Timer1");
    } form;
    // The form is shown directly, not through run. No step acts on it, so only the timer's handler
    // can end it.
    driver.clock_step_ms = 10;
    EXPECT_EQ(form.show_modal(), mrOk);
}

TEST_F(WxForms, AFormOverAFormIsItsChild)
{
    struct Inner : Buttons {
        Inner() : Buttons("Tf_wewn") {}
    };
    Buttons outer;
    Inner inner;
    wxWindow* inner_parent = nullptr;
    wxDialog* outer_dialog = nullptr;
    // The handler shows inner from inside outer's handler: a nested modal loop. Inner's OK gives
    // outer 31, and anything else gives 32.
    outer.next.on_click = [&] { outer.set_modal_result(inner.show_modal() == mrOk ? 31 : 32); };
    EXPECT_EQ(run(outer, {[&] {
                              outer_dialog = driver.current_dialog();
                              // This closure is queued before the click below and runs inside
                              // inner's modal loop, once inner's dialog is current. It records
                              // that dialog's parent and clicks inner's OK.
                              wxTheApp->CallAfter([&] {
                                  inner_parent = driver.current_dialog()->GetParent();
                                  click("b_ok");
                              });
                              click("b_dalej");
                          }}),
              31);
    EXPECT_EQ(inner_parent, outer_dialog);
}

TEST_F(WxForms, TreeNodesAreShownAndPicked)
{
    struct F : Buttons {
        F() : Buttons("Tf_drzewo")
        {
            tree.set_bounds(10, 10, 200, 140);
            // A null parent makes a top-level node. Expanding "Parter" puts its child on show.
            TreeNode* a = tree.add_child(nullptr, "Parter");
            tree.add_child(a, winport::utf8_to_cp1250("Ściany"));
            tree.add_child(nullptr, "Dach");
            a->expand();
        }
        TreeView& tree = add<TreeView>("tv_drzewo");
    } form;
    std::vector<std::string> shown;
    run(form, {[&] {
                   auto* t = widget<wxTreeCtrl>("tv_drzewo");
                   wxTreeItemIdValue cookie;
                   // The form's top-level nodes sit under the wx tree's root item. Its first child
                   // is "Parter", and that node's first child is "Ściany".
                   wxTreeItemId top = t->GetFirstChild(t->GetRootItem(), cookie);
                   wxTreeItemIdValue inner;
                   wxTreeItemId walls = t->GetFirstChild(top, inner);
                   shown = {std::string(t->GetItemText(top).utf8_str()), std::string(t->GetItemText(walls).utf8_str())};
                   // Selecting in the widget should reach the control: selected() then names the
                   // node, with its path joined by '/'.
                   t->SelectItem(walls);
               },
               [&] { click("b_ok"); }});
    EXPECT_EQ(shown, (std::vector<std::string>{"Parter", "Ściany"}));
    ASSERT_NE(form.tree.selected(), nullptr);
    // The literal is split because the hex escape would otherwise take in the hex letter "c" that
    // follows.
    EXPECT_EQ(form.tree.selected()->path(), "Parter/\x8C" "ciany");
}

// One control of each kind the view knows, in a panel and on pages.
struct KindsForm : Buttons {
    KindsForm() : Buttons("Tf_rodzaje")
    {
        set_bounds(0, 0, 640, 480);
        panel.set_bounds(10, 10, 300, 200);
        // Bounds inside the panel are relative to it. The kinds case expects the widget's
        // rectangle within the panel to be (5, 6, 70, 21).
        in_panel.set_bounds(5, 6, 70, 21);
        group.set_bounds(320, 10, 300, 100);
        in_group.set_bounds(8, 20, 100, 17);
        radios.set_bounds(320, 120, 300, 80);
        radios.items().assign({"jeden", "dwa", "trzy"});
        radios.set_item_index(0);
        pages.set_bounds(10, 220, 300, 150);
        first.set_caption("Pierwsza");
        second.set_caption("Druga");
        on_second.set_bounds(4, 4, 100, 21);
        memo.set_bounds(320, 210, 150, 60);
        list.set_bounds(480, 210, 140, 60);
        list.items().assign({"a", "b", "c"});
        tree.set_bounds(320, 280, 150, 60);
        picture.set_bounds(480, 280, 2, 1);
        // Two pixels as RGB bytes, (200, 10, 20) and then (0, 255, 0). The containers case reads
        // red 200 from the first and green 255 from the second.
        picture.picture.assign_rgb(2, 1, {200, 10, 20, 0, 255, 0});
        status.set_bounds(0, 440, 640, 20);
        status.simple_panel = true;
        status.simple_text = "gotowe";
        gauge.set_bounds(480, 350, 140, 16);
        gauge.set_position(40);
        splitter.set_bounds(470, 350, 4, 60);
        mouth.set_bounds(320, 350, 2, 2);
        radios.on_click = [this] { ++radio_clicks; };
        pages.on_change = [this] { ++page_changes; };
        memo.on_change = [this] { ++memo_changes; };
        list.on_click = [this] { ++list_clicks; };
    }
    Panel& panel = add<Panel>("p_panel");
    // The second argument puts the control in panel instead of the form, and the widget is then a
    // child of the panel's widget.
    Edit& in_panel = add<Edit>("e_w_panelu", &panel);
    GroupBox& group = add<GroupBox>("gb_grupa");
    CheckBox& in_group = add<CheckBox>("cb_w_grupie", &group);
    RadioGroup& radios = add<RadioGroup>("rg_wybor");
    PageControl& pages = add<PageControl>("pc_strony");
    TabSheet& first = add<TabSheet>("ts_pierwsza", &pages);
    TabSheet& second = add<TabSheet>("ts_druga", &pages);
    Edit& on_second = add<Edit>("e_na_drugiej", &second);
    Memo& memo = add<Memo>("m_uwagi");
    ListBox& list = add<ListBox>("lb_lista");
    TreeView& tree = add<TreeView>("tv_drzewo");
    Image& picture = add<Image>("im_obraz");
    StatusBar& status = add<StatusBar>("sb_stan");
    ProgressBar& gauge = add<ProgressBar>("pb_postep");
    Splitter& splitter = add<Splitter>("sp_podzial");
    Label& mouth = add<Label>("l_etykieta");
    int radio_clicks = 0, page_changes = 0, memo_changes = 0, list_clicks = 0;
};

TEST_F(WxForms, EachKindOfControlBecomesItsWidgetInItsParent)
{
    struct Case {
        const char* control;
        const char* parent;  // the name of the widget it sits in
        std::function<bool(wxWindow*)> is_kind;
    };
    // Turns a null pointer of a widget type into a test of whether a window is of that type. Only
    // the pointer's static type is used.
    auto kind = [](auto* sample) {
        using T = std::remove_pointer_t<decltype(sample)>;
        return [](wxWindow* w) { return dynamic_cast<T*>(w) != nullptr; };
    };
    const Case cases[] = {
        {"p_panel", "f_rodzaje", kind(static_cast<wxPanel*>(nullptr))},
        {"e_w_panelu", "p_panel", kind(static_cast<wxTextCtrl*>(nullptr))},
        {"cb_w_grupie", "gb_grupa", kind(static_cast<wxCheckBox*>(nullptr))},
        {"pc_strony", "f_rodzaje", kind(static_cast<wxNotebook*>(nullptr))},
        {"e_na_drugiej", "ts_druga", kind(static_cast<wxTextCtrl*>(nullptr))},
        {"m_uwagi", "f_rodzaje", [](wxWindow* w) {
             auto* t = dynamic_cast<wxTextCtrl*>(w);
             return t && t->IsMultiLine();
         }},
        {"lb_lista", "f_rodzaje", kind(static_cast<wxListBox*>(nullptr))},
        {"tv_drzewo", "f_rodzaje", kind(static_cast<wxTreeCtrl*>(nullptr))},
        {"im_obraz", "f_rodzaje", kind(static_cast<wxStaticBitmap*>(nullptr))},
        {"pb_postep", "f_rodzaje", kind(static_cast<wxGauge*>(nullptr))},
        {"sp_podzial", "f_rodzaje", kind(static_cast<wxPanel*>(nullptr))},
        {"l_etykieta", "f_rodzaje", kind(static_cast<wxStaticText*>(nullptr))},
    };
    KindsForm form;
    std::vector<std::string> wrong;
    run(form, {[&] {
                   for (const auto& c : cases) {
                       wxWindow* w = widget<wxWindow>(c.control);
                       if (!w)
                           continue;
                       wxWindow* up = w->GetParent();
                       // The parent's window name is the name of its control. For controls placed
                       // on the form it is the dialog's name, "f_rodzaje".
                       const std::string parent = up ? std::string(up->GetName().utf8_str()) : "";
                       if (parent != c.parent || !c.is_kind(w))
                           wrong.push_back(std::string(c.control) + " in " + parent);
                       auto* control = form.find_as<Control>(c.control);
                       // The widget's rectangle in its parent must equal the control's bounds, so
                       // a control inside a container is placed relative to that container.
                       if (w->GetRect() != wxRect(control->left(), control->top(), control->width(), control->height()))
                           wrong.push_back(std::string(c.control) + " is not at its bounds");
                   }
               },
               [&] { click("b_ok"); }});
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(WxForms, ContainersAndListsTakeTheUsersChoice)
{
    KindsForm form;
    int page_shown = -1, memo_lf = 0;
    std::string status, radio_label;
    unsigned char red = 0, green = 0;
    EXPECT_EQ(run(form, {[&] {
                             // The item buttons are named after the group with the item's index
                             // added. Index 2 is "trzy".
                             auto* item = widget<wxRadioButton>("rg_wybor_2");
                             radio_label = item->GetLabel().utf8_str();
                             item->SetValue(true);
                             wxCommandEvent ev(wxEVT_RADIOBUTTON, item->GetId());
                             send(item, ev);
                         },
                         [&] { widget<wxNotebook>("pc_strony")->SetSelection(1); },
                         [&] {
                             page_shown = widget<wxNotebook>("pc_strony")->GetSelection();
                             // The widget's text has a bare line feed. The control keeps it as
                             // "raz\r\ndwa", while the widget counts 2 lines.
                             widget<wxTextCtrl>("m_uwagi")->SetValue("raz\ndwa");
                         },
                         [&] {
                             memo_lf = widget<wxTextCtrl>("m_uwagi")->GetNumberOfLines();
                             auto* list = widget<wxListBox>("lb_lista");
                             list->SetSelection(1);
                             wxCommandEvent ev(wxEVT_LISTBOX, list->GetId());
                             ev.SetInt(1);
                             send(list, ev);
                         },
                         [&] {
                             // The status bar is a panel, and its simple text is the label of its
                             // first child.
                             auto* bar = widget<wxPanel>("sb_stan");
                             if (!bar->GetChildren().empty())
                                 status = bar->GetChildren().front()->GetLabel().utf8_str();
                             const wxImage image = widget<wxStaticBitmap>("im_obraz")->GetBitmap().ConvertToImage();
                             red = image.GetRed(0, 0);
                             green = image.GetGreen(1, 0);
                         },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_EQ(radio_label, "trzy");
    EXPECT_EQ(form.radios.item_index(), 2);
    EXPECT_EQ(form.radio_clicks, 1);
    EXPECT_EQ(form.pages.active_page_index(), 1);
    EXPECT_EQ(form.page_changes, 1);
    EXPECT_EQ(page_shown, 1);
    EXPECT_EQ(form.memo.text(), "raz\r\ndwa");
    EXPECT_EQ(form.memo_changes, 1);
    EXPECT_EQ(memo_lf, 2);
    EXPECT_EQ(form.list.item_index(), 1);
    EXPECT_EQ(form.list_clicks, 1);
    EXPECT_EQ(status, "gotowe");
    EXPECT_EQ(red, 200);
    EXPECT_EQ(green, 255);
}

TEST_F(WxForms, APanelOfItsOwnColourShowsIt)
{
    KindsForm form;
    // The colour is set before the form is shown. The splitter, also a plain panel, must not take
    // it on.
    form.panel.color = rgb(10, 20, 200);
    wxColour swatch, face;
    run(form, {[&] {
                   swatch = widget<wxPanel>("p_panel")->GetBackgroundColour();
                   face = widget<wxPanel>("sp_podzial")->GetBackgroundColour();
               },
               [&] { click("b_ok"); }});
    EXPECT_EQ(swatch, wxColour(10, 20, 200));
    EXPECT_NE(face, wxColour(10, 20, 200));
}

TEST_F(WxForms, AGridPutsBackWhatTheToolkitRefuses)
{
    GridForm form;
    // Refuses editing in column 1. The edit of row 2, column 1 is put back, so both the control
    // and the grid keep an empty cell.
    form.grid.on_can_edit_cell = [](int c, int, bool& can) { can = c != 1; };
    wxString shown;
    run(form, {[&] { edit_cell("sg_lista", 1, 2, "nie wolno"); },
               [&] { shown = widget<wxGrid>("sg_lista")->GetCellValue(2, 1); },
               [&] { click("b_ok"); }});
    EXPECT_EQ(form.grid.cell(1, 2), "");
    EXPECT_EQ(shown, "");
}

TEST_F(WxForms, AFormLeftOpenIsADriverError)
{
    Buttons form;
    // A step that does nothing leaves the form open. The driver's failure text then names the
    // form, and no dialog remains afterwards.
    EXPECT_THROW(run(form, {[] {}}), DriverError);
    ASSERT_TRUE(driver.failure().has_value());
    EXPECT_NE(driver.failure()->find("left form f_buttons open"), std::string::npos) << *driver.failure();
    EXPECT_EQ(driver.current_dialog(), nullptr);
}

TEST_F(WxForms, TheToolkitStartsOncePerProcess)
{
    wxAppConsole* app = wxTheApp;
    // A second start_wx returns true and keeps the same application object.
    EXPECT_TRUE(start_wx());
    EXPECT_EQ(wxTheApp, app);
}

// A modeless picker of units over a form.
struct Picker : Form {
    Picker() : Form("Tlst", "lst")
    {
        border_style = BorderStyle::none;
        list.set_bounds(0, 0, 100, 60);
        list.items().assign({"m", "m2", "szt."});
    }
    ListBox& list = add<ListBox>("lb");
};

TEST_F(WxForms, APickerOverAFormIsAWindowOfItsOwn)
{
    Picker picker;
    NumberForm form;
    form.next.modal_result = mrNone;
    form.next.on_click = [&] {
        // The picker is placed 40 right of and 30 below the form's corner. The case expects the
        // same offset between the two dialogs' positions.
        picker.set_bounds(form.left() + 40, form.top() + 30, 100, 60);
        picker.show();
    };
    picker.list.on_click = [&] {
        // The handler copies the picked unit into e_nazwa and hides the picker. After that,
        // modeless_dialog finds no window for it.
        form.name.set_text(picker.list.items()[picker.list.item_index()]);
        picker.hide();
    };
    wxPoint offset;
    bool picker_shown = false, picker_gone = false;
    std::string picked;
    EXPECT_EQ(run(form, {[&] { click("b_dalej"); },
                         [&] {
                             // modeless_dialog gives the window of a form that is shown without a
                             // modal loop.
                             wxDialog* p = driver.modeless_dialog(picker);
                             ASSERT_NE(p, nullptr);
                             picker_shown = p->IsShown();
                             offset = p->GetPosition() - driver.current_dialog()->GetPosition();
                             // The list inside the picker's window carries its control's name,
                             // "lb".
                             auto* list = dynamic_cast<wxListBox*>(wxWindow::FindWindowByName("lb", p));
                             ASSERT_NE(list, nullptr);
                             list->SetSelection(2);
                             wxCommandEvent ev(wxEVT_LISTBOX, list->GetId());
                             ev.SetInt(2);
                             send(list, ev);
                         },
                         [&] {
                             picked = value("e_nazwa");
                             picker_gone = driver.modeless_dialog(picker) == nullptr;
                         },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_TRUE(picker_shown);
    EXPECT_EQ(offset, wxPoint(40, 30));
    EXPECT_EQ(picked, "szt.");
    EXPECT_TRUE(picker_gone);
}

TEST_F(WxForms, APickerDestroyedWhileShownTakesItsWindowAlong)
{
    // make_form hands back an owner of the picker, so resetting it destroys the form while its
    // window is on the screen.
    auto picker = make_form<Picker>();
    NumberForm form;
    form.next.modal_result = mrNone;
    form.next.on_click = [&] {
        // The first click shows the picker, and the second destroys it while it is still shown.
        if (picker->visible())
            picker.reset();
        else
            picker->show();
    };
    bool shown_before = false, shown_after = true;
    // The picker's window is found by its form's name, "lst", anywhere among the top-level
    // windows.
    auto picker_window = [] { return wxWindow::FindWindowByName("lst"); };
    EXPECT_EQ(run(form, {[&] { click("b_dalej"); },
                         [&] {
                             shown_before = picker_window() && picker_window()->IsShown();
                             click("b_dalej");
                         },
                         [&] {
                             shown_after = picker_window() && picker_window()->IsShown();
                             // After the picker is destroyed, typing into the main form still
                             // reaches its control.
                             type("e_nazwa", "x");
                         },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_TRUE(shown_before);
    EXPECT_FALSE(shown_after);
    EXPECT_EQ(form.name.text(), "x");
}

// Takes the toolkit's events until arrived() holds, looking again before
// each event the toolkit handles (its idle events among them). The loop
// sleeps until an event comes: nothing waits for a time.
void await(const std::function<bool()>& arrived)
{
    // A condition that already holds returns at once, without starting a loop.
    if (arrived())
        return;
    // An event filter sees every event before any handler does. On the first event after which
    // arrived() holds, it asks the nested loop to exit, and done keeps it from asking twice.
    struct Watch : wxEventFilter {
        // Held by reference: the filter lives only inside this call, and the condition and the
        // loop outlive it.
        const std::function<bool()>& arrived;
        wxEventLoopBase& loop;
        bool done = false;
        Watch(const std::function<bool()>& a, wxEventLoopBase& l) : arrived(a), loop(l) {}
        int FilterEvent(wxEvent&) override
        {
            if (!done && arrived()) {
                done = true;
                loop.ScheduleExit();
            }
            // Event_Skip lets each event go on to its handlers as usual.
            return Event_Skip;
        }
    };
    // A nested loop run from inside a step of the modal loop. It returns once the filter has
    // scheduled its exit.
    wxGUIEventLoop loop;
    Watch watch(arrived, loop);
    // The filter must come off again before watch goes out of scope, since the toolkit keeps only
    // a pointer to it.
    wxEvtHandler::AddFilter(&watch);
    loop.Run();
    wxEvtHandler::RemoveFilter(&watch);
}

// Key presses of the display's input, as a person types them, reach the
// toolkit's key filter through the edit's own events. The keys go where
// the display's focus is: they are typed once the edit has it (a window
// manager gives a new window the focus on its own schedule; without one,
// the focus follows the pointer, which is moved onto the edit).
TEST_F(WxForms, KeysOfTheDisplayGoThroughTheKeyFilter)
{
    NumberForm form;
    std::string shown;
    // The simulator sends input through the display itself, unlike send, which calls the widget's
    // handlers directly.
    wxUIActionSimulator sim;
    EXPECT_EQ(run(form, {[&] {
                             auto* edit = widget<wxTextCtrl>("e_liczba");
                             edit->SetFocus();
                             sim.MouseMove(edit->GetScreenRect().GetPosition() + wxPoint(2, 2));
                             // FindFocus names a window given the focus before its
                             // dialog is active; the keys need the display's focus
                             // itself: the dialog active and the edit its focus.
                             await([edit] {
                                 auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(edit));
                                 return top && top->IsActive() && edit->HasFocus();
                             });
                         },
                         [&] {
                             // "1a,5" passes the filter as "1.5", three characters: the count the
                             // await below waits for.
                             sim.Text("1a,5");
                             await([&] { return form.number.text().size() == 3; });
                         },
                         [&] { shown = value("e_liczba"); },
                         [&] { click("b_ok"); }}),
              mrOk);
    EXPECT_EQ(form.number.text(), "1.5");
    EXPECT_EQ(shown, "1.5");
}

TEST(WxMessageLayout, ButtonsMapBothWays)
{
    struct Case {
        MsgButtons buttons;
        int default_button;
        long style;       // the buttons and the default among the style bits
        int ok, cancel, yes, no;  // answer behind each wx button
        int escape;       // what any other return code gives
    };
    // The masks compare only the button and default bits of the style, so other style bits may
    // differ.
    const long buttons_mask = wxOK | wxCANCEL | wxYES_NO;
    const long default_mask = wxOK_DEFAULT | wxCANCEL_DEFAULT | wxYES_DEFAULT | wxNO_DEFAULT;
    // default_button counts the box's buttons from 1, with 0 for the lone OK. For
    // abort_retry_ignore, 2 is Retry, which sits on the wx No button, hence wxNO_DEFAULT. That box
    // maps Yes to Abort, No to Retry and Cancel to Ignore.
    const Case cases[] = {
        {MsgButtons::ok, 0, wxOK | wxOK_DEFAULT, mrOk, mrOk, mrOk, mrOk, mrOk},
        {MsgButtons::ok_cancel, 2, wxOK | wxCANCEL | wxCANCEL_DEFAULT, mrOk, mrCancel, mrCancel, mrCancel, mrCancel},
        {MsgButtons::yes_no, 2, wxYES_NO | wxNO_DEFAULT, mrNo, mrNo, mrYes, mrNo, mrNo},
        {MsgButtons::yes_no_cancel, 3, wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT, mrCancel, mrCancel, mrYes, mrNo,
         mrCancel},
        {MsgButtons::retry_cancel, 1, wxOK | wxCANCEL | wxOK_DEFAULT, mrRetry, mrCancel, mrCancel, mrCancel,
         mrCancel},
        {MsgButtons::abort_retry_ignore, 2, wxYES_NO | wxCANCEL | wxNO_DEFAULT, mrIgnore, mrIgnore, mrAbort, mrRetry,
         mrIgnore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.buttons));
        const WxMessageLayout layout = wx_message_layout(c.buttons, c.default_button);
        EXPECT_EQ(layout.style & buttons_mask, c.style & buttons_mask);
        EXPECT_EQ(layout.style & default_mask, c.style & default_mask);
        EXPECT_EQ(wx_message_answer(layout, wxID_OK), c.ok);
        EXPECT_EQ(wx_message_answer(layout, wxID_CANCEL), c.cancel);
        EXPECT_EQ(wx_message_answer(layout, wxID_YES), c.yes);
        EXPECT_EQ(wx_message_answer(layout, wxID_NO), c.no);
        // wxID_ANY stands for any return code that is not a button, such as a box closed by
        // Escape.
        EXPECT_EQ(wx_message_answer(layout, wxID_ANY), c.escape);
        // Every answer is one of the box's buttons.
        for (int id : {wxID_OK, wxID_CANCEL, wxID_YES, wxID_NO, wxID_ANY})
            EXPECT_TRUE(answer_fits(c.buttons, wx_message_answer(layout, id)));
    }
}

TEST(WxWildcard, FiltersOfTheClassLibraryBecomeWildcards)
{
    struct Case {
        const char* filter;
        const char* wildcard;
    };
    // An empty filter, or one without a pattern, gives "*", and a "*.*" pattern becomes "*". A
    // trailing name without a pattern is dropped, while a name with an empty pattern gets "*".
    const Case cases[] = {
        {"", "*"},
        {"Pliki DXF (*.dxf)|*.dxf", "Pliki DXF (*.dxf)|*.dxf"},
        {"Obrazy|*.bmp;*.jpg|Wszystkie (*.*)|*.*", "Obrazy|*.bmp;*.jpg|Wszystkie (*.*)|*"},
        {"Bez wzorca", "*"},
        {"Tekst|*.txt|Reszta", "Tekst|*.txt"},
        {"Puste|", "Puste|*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wx_wildcard(c.filter), c.wildcard) << c.filter;
}

// The desktop library's own calls, found in the running process (the toolkit
// loaded it): the test drives the chooser through them as its buttons do.
struct DesktopCalls {
    using Callback = void (*)();
    // The members point at the desktop library's own functions and are filled by the constructor.
    // Each stays nullptr when its symbol is absent.
    void (*respond)(void*, int) = nullptr;
    void* (*widget_for_response)(void*, int) = nullptr;
    int (*is_sensitive)(void*) = nullptr;
    unsigned long (*connect)(void*, const char*, Callback, void*, void*, int) = nullptr;
    void (*disconnect)(void*, unsigned long) = nullptr;
    // Laid out as GLib's doubly linked list node: data, next, prev.
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    List* (*children)(void*) = nullptr;
    void (*free_list)(List*) = nullptr;
    const char* (*type_name)(void*) = nullptr;
    void* (*completion)(void*) = nullptr;
    int (*is_a)(void*, unsigned long) = nullptr;
    unsigned long (*container_type)() = nullptr;

    DesktopCalls()
    {
        // dlsym with RTLD_DEFAULT searches every library already loaded into the process. Any name
        // it cannot find leaves its pointer null, which found() reports.
        find(respond, "gtk_dialog_response");
        find(widget_for_response, "gtk_dialog_get_widget_for_response");
        find(is_sensitive, "gtk_widget_is_sensitive");
        find(connect, "g_signal_connect_data");
        find(disconnect, "g_signal_handler_disconnect");
        find(children, "gtk_container_get_children");
        find(free_list, "g_list_free");
        find(type_name, "g_type_name_from_instance");
        find(completion, "gtk_entry_get_completion");
        find(is_a, "g_type_check_instance_is_a");
        find(container_type, "gtk_container_get_type");
    }
    bool found() const
    {
        return respond && widget_for_response && is_sensitive && connect && disconnect && children && free_list &&
               type_name && completion && is_a && container_type;
    }
    // The widgets of one kind inside a widget, itself included.
    void find_kind(void* widget, const std::string& kind, std::vector<void*>& found) const
    {
        // A widget is collected when its type name equals kind. Only containers are descended
        // into, and each child list is freed after its walk.
        if (kind == type_name(widget))
            found.push_back(widget);
        if (!is_a(widget, container_type()))
            return;
        List* list = children(widget);
        for (List* l = list; l; l = l->next)
            find_kind(l->data, kind, found);
        free_list(list);
    }

private:
    template <class F>
    static void find(F& f, const char* name)
    {
        // dlsym returns a plain data pointer, which is cast to the member's function pointer type.
        f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
};

// The person's work in a shown chooser: the file type picked from its list
// and the name typed, each once, then Save. The chooser takes Save only while
// its Save button is open, and it decides that anew only at its own
// "selection-changed" notice, which for a name typed comes after a pause of
// its own (a Save pressed sooner is dropped, and nothing presses it again).
// So Save is pressed at the first notice after which the chooser names that
// file with that type and its Save button is open.
int save_in_chooser(wxFileDialog& chooser, int type, const std::string& typed)
{
    // The desktop calls are looked up once per process and shared by all cases.
    static const DesktopCalls gtk;
    if (!gtk.found()) {
        ADD_FAILURE() << "the desktop library's dialog calls are not in the process";
        return wxID_CANCEL;
    }
    const int accept = -3;  // GTK_RESPONSE_ACCEPT, the Save button's answer
    void* dialog = chooser.GetHandle();
    // The Save button is the widget that gives the accept answer.
    void* save = gtk.widget_for_response(dialog, accept);
    if (!save) {
        ADD_FAILURE() << "the chooser has no Save button";
        return wxID_CANCEL;
    }
    // The chooser's name field completes a name to the one file of its
    // folder that begins with it, the rest selected for the person to type
    // over; the names here are typed whole, so that completion is held off.
    std::vector<void*> name_fields;
    // The name field is found by its type name anywhere in the chooser's tree of widgets.
    gtk.find_kind(dialog, "GtkFileChooserEntry", name_fields);
    if (name_fields.empty()) {
        ADD_FAILURE() << "the chooser has no name field";
        return wxID_CANCEL;
    }
    // The unary + turns the captureless lambda into a plain function pointer. Returning 1 marks
    // "insert-prefix" as handled, so the completion inserts no prefix.
    const auto hold_off = reinterpret_cast<DesktopCalls::Callback>(+[](void*, const char*, void*) { return 1; });
    std::vector<std::pair<void*, unsigned long>> held;
    for (void* field : name_fields)
        if (void* c = gtk.completion(field))
            held.emplace_back(c, gtk.connect(c, "insert-prefix", hold_off, nullptr, nullptr, 0));
    // Only the last part of the typed path is compared with the chooser's file name.
    const wxString name = wxString::FromUTF8(typed).AfterLast('/');
    // Types are counted from 1 and the chooser's filters from 0: type 2 is filter index 1.
    chooser.SetFilterIndex(type - 1);
    chooser.SetFilename(wxString::FromUTF8(typed));

    // The watch outlives the chooser when a look is still queued at its end.
    struct Watch {
        std::function<bool()> ready;  // empty once the chooser has closed
        std::function<void()> press;
        bool pressed = false;
        // At most one look waits in the queue at a time. Further notices before it runs add
        // nothing.
        bool queued = false;
        void look(const std::shared_ptr<Watch>& self)
        {
            // A look after the press, or after the chooser has closed, does nothing.
            if (pressed || queued || !ready)
                return;
            queued = true;
            // Looked at after the notice's signal has run to its end.
            wxTheApp->CallAfter([self] {
                self->queued = false;
                // pressed is set before the press, so a notice raised by the press itself cannot
                // press again.
                if (!self->pressed && self->ready && self->ready()) {
                    self->pressed = true;
                    self->press();
                }
            });
        }
    };
    auto watch = std::make_shared<Watch>();
    // ready and press capture this function's locals by reference. They are emptied before the
    // function returns, so a look still queued then finds ready empty.
    watch->ready = [&] {
        return chooser.IsModal() && gtk.is_sensitive(save) && chooser.GetFilterIndex() == type - 1 &&
               chooser.GetPath().AfterLast('/') == name;
    };
    watch->press = [&] { gtk.respond(dialog, accept); };
    // noticed is the data both signal handlers receive. It lives on this frame until the handlers
    // are disconnected.
    struct Noticed {
        std::shared_ptr<Watch> watch;
    } noticed{watch};
    // "selection-changed" calls its handler with the instance and the data; the sensitivity notice
    // below also passes the changed property.
    const auto notice = reinterpret_cast<DesktopCalls::Callback>(+[](void*, void* data) {
        auto* n = static_cast<Noticed*>(data);
        n->watch->look(n->watch);
    });
    const auto property_notice = reinterpret_cast<DesktopCalls::Callback>(+[](void*, void*, void* data) {
        auto* n = static_cast<Noticed*>(data);
        n->watch->look(n->watch);
    });
    // Flags 0: the handlers run before the default handlers, with no data destructor.
    const unsigned long on_selection = gtk.connect(dialog, "selection-changed", notice, &noticed, nullptr, 0);
    const unsigned long on_save = gtk.connect(save, "notify::sensitive", property_notice, &noticed, nullptr, 0);
    // What the chooser had settled before it was shown is looked at once
    // its modal loop runs.
    watch->look(watch);
    // Only a guard against a chooser that never takes the name: the case
    // fails with what the chooser showed instead of waiting on.
    wxTimer give_up;
    // Fires only when the chooser never took Save. It reports the chooser's state and ends the
    // modal loop with Cancel, so the case fails instead of hanging.
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ADD_FAILURE() << "the chooser did not take Save: it shows \"" << chooser.GetPath().utf8_str() << "\", type "
                      << chooser.GetFilterIndex() + 1 << ", Save " << (gtk.is_sensitive(save) ? "open" : "closed")
                      << (watch->pressed ? ", pressed" : ", not pressed");
        if (chooser.IsModal())
            chooser.EndModal(wxID_CANCEL);
    });
    // 300000 ms is five minutes.
    give_up.StartOnce(300000);
    // The chooser's modal loop runs here, and the looks queued through CallAfter run inside it.
    const int answer = chooser.ShowModal();
    give_up.Stop();
    // The handlers are disconnected before noticed, whose address they were given, goes out of
    // scope.
    gtk.disconnect(dialog, on_selection);
    gtk.disconnect(save, on_save);
    for (const auto& h : held)
        gtk.disconnect(h.first, h.second);
    // Emptied so that a look still queued after this return finds no chooser to test.
    watch->ready = nullptr;
    watch->press = nullptr;
    return answer;
}

TEST_F(WxForms, ChoosersAnswerThroughTheirHooks)
{
    // The chooser hands back the name as typed and the type chosen; the
    // extension is the toolkit's to add (FileDialog::execute), after the
    // chooser has closed, so that its name is the one checked for a file.
    std::string wildcard;
    int shown_type = -1;
    // Records what the chooser was opened with, then chooses type 2 and types "zestawienie" in it.
    driver.file_hook = [&](const FileRequest&, wxFileDialog& chooser) {
        wildcard = chooser.GetWildcard().utf8_str();
        shown_type = chooser.GetFilterIndex();
        return save_in_chooser(chooser, 2, "zestawienie");
    };
    // A folder of the test's own: /tmp itself changes all the time while
    // other tests run, and the chooser reads a changing folder again and
    // again, losing the name given to it meanwhile.
    char folder_template[] = "/tmp/kanforms_wx_hooks_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so folder_template now names the new folder.
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    FileRequest request;
    request.save = true;
    request.initial_dir = folder;
    request.filter = "Tekst|*.txt|Arkusze|*.csv";
    request.filter_index = 1;
    request.default_ext = "txt";
    // The folder joined with the name as typed, with no extension, and type 2. The request's
    // filter_index of 1 had opened the chooser on index 0.
    EXPECT_EQ(driver.choose_file(request), std::optional<FileChoice>(FileChoice(folder + "/zestawienie", 2)));
    EXPECT_EQ(wildcard, "Tekst|*.txt|Arkusze|*.csv");
    EXPECT_EQ(shown_type, 0);
    // A cancelled chooser gives no choice at all.
    driver.file_hook = [](const FileRequest&, wxFileDialog&) { return int(wxID_CANCEL); };
    EXPECT_EQ(driver.choose_file(request), std::nullopt);
    // rmdir removes only an empty folder; no file was written in it.
    rmdir(folder.c_str());

    Color initial_seen = 0;
    // Records the colour the chooser opened on and puts another one in its place before answering
    // OK.
    driver.color_hook = [&](const ColorRequest&, wxColourDialog& chooser) {
        const wxColour c = chooser.GetColourData().GetColour();
        initial_seen = rgb(c.Red(), c.Green(), c.Blue());
        chooser.GetColourData().SetColour(wxColour(10, 20, 30));
        return wxID_OK;
    };
    ColorRequest colour;
    colour.initial = rgb(200, 100, 50);
    EXPECT_EQ(driver.choose_color(colour), std::optional<Color>(rgb(10, 20, 30)));
    EXPECT_EQ(initial_seen, rgb(200, 100, 50));
}

// The export's question in the real chooser: the type chosen gives the
// extension and the type, the name with its extension is the one checked,
// and a file there is replaced only after a yes ("no" brings the chooser
// back with what was typed, which is then cancelled).
TEST_F(WxForms, TheSaveChooserGivesTheTypeAndAsksBeforeItReplacesAFile)
{
    // The replace question is expected in Polish.
    set_ui_language("pl");
    char folder_template[] = "/tmp/kanforms_wx_save_XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    enum class There { none, asked_yes, asked_no };
    struct Row {
        int type;            // chosen in the chooser
        const char* typed;   // the name typed
        There there;         // the final name exists: the answer given
        const char* final;   // the name the program gets, empty when none
        int final_type;
    };
    // The chosen type adds its extension to a bare name. An extension already typed stays and
    // decides the type, so "wynik.tvx" with type 2 ends as type 1. An unknown one such as ".v2"
    // stays, and so does the type.
    const Row rows[] = {
        {1, "wynik", There::none, "wynik.tvx", 1},
        {2, "wynik", There::none, "wynik.xls", 2},
        {1, "wynik.tvx", There::none, "wynik.tvx", 1},
        {2, "wynik.xls", There::none, "wynik.xls", 2},
        {2, "wynik.tvx", There::none, "wynik.tvx", 1},
        {1, "wynik.v2", There::none, "wynik.v2", 1},
        {1, "keep", There::asked_yes, "keep.tvx", 1},
        {2, "keep", There::asked_yes, "keep.xls", 2},
        {1, "keep.tvx", There::asked_yes, "keep.tvx", 1},
        {2, "keep.xls", There::asked_yes, "keep.xls", 2},
        {1, "keep", There::asked_no, "", 0},
        {2, "keep", There::asked_no, "", 0},
        {1, "keep.tvx", There::asked_no, "", 0},
        {2, "keep.xls", There::asked_no, "", 0},
    };
    for (const Row& r : rows) {
        const std::string typed = r.typed;
        SCOPED_TRACE(typed + " with type " + std::to_string(r.type));
        // When a row has no final name, the name asked about is the typed one, with the type's
        // extension added when it has no dot: "keep" with type 2 gives "keep.xls".
        const std::string final_name = r.final[0] ? r.final : (typed.find('.') == std::string::npos
                                                                    ? typed + (r.type == 1 ? ".tvx" : ".xls")
                                                                    : typed);
        const std::string target = folder + "/" + final_name;
        // Clears any file a previous row left under the target name.
        std::remove(target.c_str());
        // A file of the plain name is never the one asked about.
        const std::string plain = folder + "/" + typed;
        // The plain-name file exists only for names without a dot, where it differs from the
        // target.
        if (typed.find('.') == std::string::npos)
            std::fclose(std::fopen(plain.c_str(), "w"));
        // The target exists only for the rows whose answer is tested.
        if (r.there != There::none) {
            std::FILE* f = std::fopen(target.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("own work", f);
            std::fclose(f);
        }
        struct Dialog : Form {
            Dialog() : Form("Texadv2", "exadv2") {}
            SaveDialog& sd = add<SaveDialog>("sd");
        } form;
        form.sd.filter = "Plik tvx (*.tvx)|*.tvx|Plik Microsoft Excel (*.xls)|*.xls";
        form.sd.default_ext = "tvx";
        form.sd.initial_dir = folder;
        form.sd.file_name = "Vivovuvev_Kantemor1";
        form.sd.options.overwrite_prompt = true;
        std::vector<std::string> asked;
        std::vector<std::string> offered;
        int chooser_runs = 0;
        // The first run of the chooser is driven by save_in_chooser, and any later run is
        // cancelled. offered records the name and type each run opened with.
        driver.file_hook = [&](const FileRequest&, wxFileDialog& chooser) {
            offered.push_back(std::string(chooser.GetFilename().utf8_str()) + " " +
                              std::to_string(chooser.GetFilterIndex() + 1));
            if (chooser_runs++ > 0)
                return int(wxID_CANCEL);
            return save_in_chooser(chooser, r.type, typed);
        };
        driver.message_hook = [&](const MessageRequest&, wxMessageDialog& box) {
            asked.push_back(std::string(box.GetMessage().utf8_str()));
            // Yes replaces the file. No brings the chooser back, and the hook cancels that second
            // run.
            return r.there == There::asked_yes ? int(wxID_YES) : int(wxID_NO);
        };
        const bool chosen = form.sd.execute();
        driver.message_hook = nullptr;
        driver.file_hook = nullptr;
        if (r.there == There::none) {
            EXPECT_TRUE(asked.empty());
        } else {
            ASSERT_EQ(asked.size(), 1u);
            // The question names the final file, its extension included, not the name as typed.
            EXPECT_EQ(asked[0], final_name + " już istnieje.\nCzy chcesz go zamienić?");
        }
        if (r.final[0]) {
            EXPECT_TRUE(chosen);
            EXPECT_EQ(form.sd.file_name, folder + "/" + r.final);
            EXPECT_EQ(form.sd.filter_index, r.final_type);
            // A choice made without a refusal takes a single run of the chooser.
            EXPECT_EQ(chooser_runs, 1);
        } else {
            EXPECT_FALSE(chosen);
            ASSERT_EQ(offered.size(), 2u) << "no: the chooser again, on what was typed";
            // The chooser comes back on the typed name and the chosen type.
            EXPECT_EQ(offered[1], typed + " " + std::to_string(r.type));
        }
        std::remove(plain.c_str());
        std::remove(target.c_str());
    }
    rmdir(folder.c_str());
}

// A save chooser opens on the type it is given with the name given: the
// name carries no other type's extension (after a "No" to replacing a file
// it comes back on the type chosen, with the name typed). Read from the
// desktop's chooser as it stands when it is given to be shown.
TEST_F(WxForms, ASaveChooserOpensOnItsTypeWithTheNameGiven)
{
    using Name = char* (*)(void*);
    using Filter = void* (*)(void*);
    using FilterName = const char* (*)(void*);
    // The desktop chooser's own getters, found in the running process, read the chooser as it
    // stands when the hook receives it.
    auto current_name = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_name"));
    auto shown_filter = reinterpret_cast<Filter>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filter"));
    auto filter_name = reinterpret_cast<FilterName>(dlsym(RTLD_DEFAULT, "gtk_file_filter_get_name"));
    using Free = void (*)(void*);
    auto g_free = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    ASSERT_TRUE(current_name && shown_filter && filter_name && g_free) << "no desktop chooser in the process";
    struct Row {
        int type;
        const char* name;
        const char* shown_filter;
        std::vector<std::string> shown_names;  // as given, or with the type's extension
    };
    const Row rows[] = {
        {2, "keep", "Plik Microsoft Excel (*.xls)", {"keep", "keep.xls"}},
        {1, "keep", "Plik tvx (*.tvx)", {"keep", "keep.tvx"}},
        {2, "Vivovuvev_Kantemor1", "Plik Microsoft Excel (*.xls)", {"Vivovuvev_Kantemor1", "Vivovuvev_Kantemor1.xls"}},
        {2, "wynik.xls", "Plik Microsoft Excel (*.xls)", {"wynik.xls"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " with type " + std::to_string(r.type));
        FileRequest request;
        request.save = true;
        request.filter = "Plik tvx (*.tvx)|*.tvx|Plik Microsoft Excel (*.xls)|*.xls";
        request.initial_dir = "/tmp";
        request.file_name = r.name;
        request.filter_index = r.type;
        std::string name, filter;
        driver.file_hook = [&](const FileRequest&, wxFileDialog& chooser) {
            // The returned name is a newly allocated copy, released with g_free once copied.
            if (char* n = current_name(chooser.GetHandle())) {
                name = n;
                g_free(n);
            }
            if (void* f = shown_filter(chooser.GetHandle()))
                filter = filter_name(f) ? filter_name(f) : "";
            return int(wxID_CANCEL);
        };
        // An empty optional converts to false. The hook cancels every run, so nothing is chosen.
        EXPECT_FALSE(driver.choose_file(request));
        driver.file_hook = nullptr;
        EXPECT_EQ(filter, r.shown_filter);
        // The name must be one of the row's accepted forms: as given, or with the shown type's
        // extension.
        EXPECT_NE(std::find(r.shown_names.begin(), r.shown_names.end(), name), r.shown_names.end()) << name;
    }
}

#ifdef KANHOST_PROGRAM
// The program's exit status and everything it wrote; no input.
int run_kanhost(const std::string& env, const std::string& args, std::string& out)
{
    // Builds a shell command: the leak suppressions for the child, the case's environment prefix,
    // the quoted program and its arguments, input from /dev/null and standard error merged into
    // the output.
    const std::string cmd = "LSAN_OPTIONS=suppressions='" + std::string(KANFORMS_WX_LEAKS) + "' " + env + " '" +
                            KANHOST_PROGRAM + "' " + args + " </dev/null 2>&1";
    // popen runs the command through the shell and reads its standard output.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    // Reads until fread returns 0 at the end of the child's output.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    const int st = pclose(p);
    // The child's exit status, or -1 when it did not exit normally, for example when a signal
    // killed it.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(WxForms, KanhostOpensTheWindowViewOnlyOnADisplay)
{
    struct Case {
        const char* env;
        const char* args;
        int status;
        const char* says;  // a part of the output
    };
    // The main window waits for its user: the window's own action list closes it.
    const std::string close_actions = "/tmp/kanforms_wx_close_" + std::to_string(getpid()) + ".actions";
    {
        // The actions file holds a single "close" line, which ends the main window in the first
        // case.
        std::FILE* f = std::fopen(close_actions.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("close\n", f);
        std::fclose(f);
    }
    const std::string close_env = "KANHOST_GUI_ACTIONS=" + close_actions;
    // "env -u" runs the program without those variables. The third row points DISPLAY at a display
    // that cannot be opened, and the program's message repeats its name.
    const Case cases[] = {
        {close_env.c_str(), "--gui --quiet", 0, ""},
        {"env -u DISPLAY -u WAYLAND_DISPLAY", "--gui", 2, "kanhost: --gui: the window view cannot start: no display"},
        {"env -u WAYLAND_DISPLAY DISPLAY=:7391", "--gui", 2, "cannot open the display :7391"},
        {"", "--gui --script nothing.scr", 2, "--gui and --script do not go together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env) + " kanhost " + c.args);
        std::string out;
        EXPECT_EQ(run_kanhost(c.env, c.args, out), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // The actions file carries the process id in its name, so parallel runs do not share it; it is
    // removed after the cases.
    std::remove(close_actions.c_str());
}
#endif

} // namespace
