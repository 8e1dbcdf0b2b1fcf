// Every form of every export, shown in the window view on a display (a
// virtual one under xvfb-run), as a person sees it: each visible control
// inside its parent's client area and clear of its siblings, each button
// with a caption or a picture, and no text cut by its control. The
// forms are opened with the buttons that open further forms, as in the
// design-text test; without a display the case skips itself.
//
// KAN_LAYOUT_SHOTS=<folder> also saves a picture of each window there.
#include "form_openers.h"

#include <kanforms/controls.h>
#include <kanforms/grids.h>
#include <kanforms/wx_driver.h>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kanforms::Control;
using kanforms::Form;
using kanforms::FormSession;
using config_test::Settings;
using form_openers::Opener;
using form_openers::openers;

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libdbus-1.so\nleak:libgtk-3.so\n"
           "leak:libgdk-3.so\nleak:libpango\nleak:libharfbuzz\n";
}

std::string utf8(const wxString& s) { return std::string(s.utf8_str().data()); }

std::string rect_text(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Visible as far as the form is concerned: the control and every parent
// (a tab sheet counts with its tab).
bool showing(const Control& c)
{
    for (const Control* p = &c; p; p = p->parent()) {
        if (!p->visible())
            return false;
        if (auto* sheet = dynamic_cast<const kanforms::TabSheet*>(p); sheet && !sheet->tab_visible)
            return false;
    }
    return true;
}

// Controls that lie over others by design: a grid's in-cell list lies over
// its grid when it is shown; controls lie on a picture (the splash).
bool overlap_by_design(const Control& a, const Control& b)
{
    auto over = [](const Control& top, const Control& under) {
        return (dynamic_cast<const kanforms::ListBox*>(&top) && dynamic_cast<const kanforms::StringGrid*>(&under)) ||
               dynamic_cast<const kanforms::Image*>(&under);
    };
    return over(a, b) || over(b, a);
}

// Shows each form through the window view, looks at its window from inside
// its modal loop, runs the opener's steps for it, then closes it with the
// window's close box. Message boxes get their mildest answer without being
// shown; choosers are cancelled.
class LayoutAudit : public kanforms::WxDriver {
public:
    std::map<std::string, std::function<void(FormSession&)>> steps;
    std::vector<std::string> faults;
    std::vector<std::string> forms;
    std::string shots;

    void run_modal(Form& form) override
    {
        forms.push_back(form.class_name());
        auto alive = std::make_shared<bool>(true);
        auto look = [this, &form, alive] {
            if (*alive)
                look_and_close(form);
        };
        if (shots.empty()) {
            wxTheApp->CallAfter(look);
        } else {
            // A picture needs the window drawn on the screen first.
            auto timer = std::make_shared<wxTimer>();
            timer->Bind(wxEVT_TIMER, [look, timer](wxTimerEvent&) mutable {
                auto keep = std::move(timer);
                wxTheApp->CallAfter([look, keep] { look(); });
            });
            timer->StartOnce(400);
        }
        struct Cut {
            std::shared_ptr<bool> alive;
            ~Cut() { *alive = false; }
        } cut{alive};
        WxDriver::run_modal(form);
    }
    int message_box(const kanforms::MessageRequest& request) override
    {
        for (int answer : {kanforms::mrCancel, kanforms::mrNo, kanforms::mrOk})
            if (kanforms::answer_fits(request.buttons, answer))
                return answer;
        return kanforms::mrOk;
    }
    std::optional<std::string> choose_file(const kanforms::FileRequest&) override { return {}; }
    std::optional<kanforms::Color> choose_color(const kanforms::ColorRequest&) override { return {}; }
    void form_shown(Form& form) override
    {
        WxDriver::form_shown(form);
        forms.push_back(form.class_name());
        if (wxDialog* d = modeless_dialog(form))
            audit(form, *d);
    }

private:
    void fault(const Form& form, const std::string& what) { faults.push_back(form.class_name() + (": " + what)); }

    void look_and_close(Form& form)
    {
        wxDialog* d = current_dialog();
        if (!d || utf8(d->GetName()) != form.name()) {
            fault(form, "its window is not the innermost one");
            return;
        }
        audit(form, *d);
        if (!shots.empty())
            shoot(*d, shots + "/" + form.class_name() + ".png");
        auto s = steps.find(form.class_name());
        if (s != steps.end()) {
            try {
                FormSession session(form);
                s->second(session);
            } catch (const kanforms::DriverError& e) {
                fault(form, e.what());
            }
        }
        if (!form.modal_ended() && current_dialog() == d)
            d->Close();
        if (!form.modal_ended()) {
            fault(form, "it did not close from its close box");
            abandon("the form did not close");
        }
    }

    void audit(const Form& form, wxDialog& dialog)
    {
        std::map<wxWindow*, std::vector<std::pair<const Control*, wxWindow*>>> by_parent;
        for (kanforms::Component* comp : form.components()) {
            auto* c = dynamic_cast<Control*>(comp);
            if (!c || c->name().empty() || !showing(*c) || dynamic_cast<kanforms::TabSheet*>(c))
                continue;
            const std::string name = winport::cp1250_to_utf8(c->name());
            wxWindow* w = wxWindow::FindWindowByName(wxString::FromUTF8(name), &dialog);
            if (!w) {
                fault(form, name + " has no widget");
                continue;
            }
            wxWindow* parent = w->GetParent();
            const wxSize room = parent->GetClientSize();
            const wxRect r = w->GetRect();
            if (r.x < 0 || r.y < 0 || r.GetRight() >= room.x || r.GetBottom() >= room.y)
                fault(form, name + " at " + rect_text(r) + " reaches beyond the " + std::to_string(room.x) + "x" +
                                std::to_string(room.y) + " client area of " + utf8(parent->GetName()));
            by_parent[parent].push_back({c, w});
            look_at_text(form, *c, name, *w);
        }
        for (const auto& [parent, children] : by_parent)
            for (std::size_t i = 0; i < children.size(); ++i)
                for (std::size_t k = i + 1; k < children.size(); ++k) {
                    const wxRect a = children[i].second->GetRect(), b = children[k].second->GetRect();
                    if (a.Intersects(b) && !overlap_by_design(*children[i].first, *children[k].first))
                        fault(form, utf8(children[i].second->GetName()) + " at " + rect_text(a) + " overlaps " +
                                        utf8(children[k].second->GetName()) + " at " + rect_text(b));
                }
    }

    // Buttons show what they do; texts fit their controls.
    void look_at_text(const Form& form, const Control& c, const std::string& name, wxWindow& w)
    {
        const wxSize size = w.GetSize();
        const wxString text = wxControl::RemoveMnemonics(w.GetLabel());
        int tw = 0, th = 0;
        w.GetTextExtent(text.empty() ? wxString("X") : text, &tw, &th);
        if (text.Contains("\n")) {
            wxSize m = w.GetTextExtent(text);
            tw = m.x;
            th = 0;
            for (const wxString& line : wxSplit(text, '\n', 0))
                th += w.GetTextExtent(line.empty() ? wxString("X") : line).y;
        }
        auto cut = [&](const char* how) {
            fault(form, name + " \"" + utf8(text) + "\" is cut (" + how + ": " + std::to_string(tw) + "x" +
                            std::to_string(th) + " in " + std::to_string(size.x) + "x" + std::to_string(size.y) + ")");
        };
        if (dynamic_cast<const kanforms::Button*>(&c)) {
            auto* button = dynamic_cast<wxAnyButton*>(&w);
            const bool picture = button && button->GetBitmap().IsOk();
            // A hint shows only while the pointer rests on the button: a
            // button without caption or picture is a blank face.
            if (text.empty() && !picture)
                fault(form, name + " is a button with no caption or picture");
            if (!text.empty() && (tw + 6 > size.x || th > size.y))
                cut("caption");
        } else if (dynamic_cast<wxStaticText*>(&w) && !text.empty()) {
            if (tw > size.x || th > size.y)
                cut("text");
        } else if (dynamic_cast<wxCheckBox*>(&w) || dynamic_cast<wxRadioButton*>(&w)) {
            if (text.empty() && w.GetToolTipText().empty())
                fault(form, name + " is a check box with no caption or hint");
            const wxSize best = w.GetBestSize();
            if (!text.empty() && (best.x > size.x || th > size.y))
                cut("caption and box");
        } else if (auto* g = dynamic_cast<const kanforms::StringGrid*>(&c)) {
            look_at_headers(form, *g, name);
            // The columns are as wide as the grid says (the dialogs fit
            // them to the grid).
            if (auto* grid = dynamic_cast<wxGrid*>(&w))
                for (int col = 0; col < g->col_count() && col < grid->GetNumberCols(); ++col)
                    if (grid->GetColSize(col) != g->col_width(col))
                        fault(form, name + ": column " + std::to_string(col) + " is shown " +
                                        std::to_string(grid->GetColSize(col)) + " wide, not " +
                                        std::to_string(g->col_width(col)));
        }
    }

    // Each text column of a grid with a header row has a header (narrow
    // columns are check-box or tree columns).
    void look_at_headers(const Form& form, const kanforms::StringGrid& g, const std::string& name)
    {
        if (g.fixed_rows() == 0)
            return;
        auto* adv = dynamic_cast<const kanforms::AdvStringGrid*>(&g);
        for (int col = g.fixed_cols(); col < g.col_count(); ++col) {
            if (g.col_width(col) <= 20)
                continue;
            if (adv && (adv->is_merged(col, 0) || adv->has_check_box(col, 0)))
                continue;
            if (g.cell(col, 0).empty())
                fault(form, name + ": column " + std::to_string(col) + " has no header");
        }
    }

    // The window as the display shows it, read from the display's root
    // window by the desktop library that the toolkit runs on (a window's
    // own device context cannot be read back there).
    void shoot(wxDialog& d, const std::string& path)
    {
        using Root = void* (*)();
        using Grab = void* (*)(void*, int, int, int, int);
        using Save = int (*)(void*, const char*, const char*, void**, ...);
        using Unref = void (*)(void*);
        auto root = reinterpret_cast<Root>(dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
        auto grab = reinterpret_cast<Grab>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
        auto save = reinterpret_cast<Save>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_save"));
        auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
        if (!root || !grab || !save || !unref)
            return;
        const wxRect r = d.GetScreenRect();
        void* picture = grab(root(), r.x, r.y, r.width, r.height);
        if (!picture)
            return;
        save(picture, path.c_str(), "png", nullptr, static_cast<char*>(nullptr));
        unref(picture);
    }
};

TEST(WindowLayout, EveryFormOfEveryExportFitsItsWindow)
{
    std::string why;
    if (!kanforms::start_wx(&why))
        GTEST_SKIP() << why;
    form_openers::fn<decltype(&::set_lang)>("set_lang")("pl");
    const char* shots = std::getenv("KAN_LAYOUT_SHOTS");
    for (const Opener& o : openers()) {
        SCOPED_TRACE(o.what);
        LayoutAudit audit;
        audit.steps = o.steps;
        audit.shots = shots ? shots : "";
        {
            kanforms::DriverScope scope(audit);
            o.open();
        }
        EXPECT_EQ(audit.forms, o.forms);
        EXPECT_FALSE(audit.failure()) << *audit.failure();
        for (const std::string& f : audit.faults)
            ADD_FAILURE() << f;
    }
}

} // namespace
