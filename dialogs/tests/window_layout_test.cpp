// Every form of every export, shown in the window view on a display (a
// virtual one of its own, cmake/window-session), as a person sees it: each visible control
// inside its parent's client area and clear of its siblings, each button
// with a caption or a picture, and no text cut by its control. The
// forms are opened with the buttons that open further forms, as in the
// design-text test; without a display the case skips itself.
//
// Every case runs in a process of its own, as CTest runs them: the splash
// is shown once per loading of the library.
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
#include <wx/listbox.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textentry.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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

// The drivers below: each runs a form's modal loop in the window view with
// its own work started from inside the loop, and that work never touches a
// form whose loop is over. Message boxes get their mildest answer without
// being shown; choosers are cancelled.
class ModalRun : public kanforms::WxDriver {
public:
    int message_box(const kanforms::MessageRequest& request) override
    {
        for (int answer : {kanforms::mrCancel, kanforms::mrNo, kanforms::mrOk})
            if (kanforms::answer_fits(request.buttons, answer))
                return answer;
        return kanforms::mrOk;
    }
    std::optional<kanforms::FileChoice> choose_file(const kanforms::FileRequest&) override { return {}; }
    std::optional<kanforms::Color> choose_color(const kanforms::ColorRequest&) override { return {}; }

protected:
    // The form's modal loop; start sets up the work, which checks *alive
    // first: false once the loop is over, however it ended. ended runs then.
    void run_watched(Form& form, const std::function<void(const std::shared_ptr<bool>& alive)>& start,
                     const std::function<void()>& ended = {})
    {
        auto alive = std::make_shared<bool>(true);
        start(alive);
        struct Cut {
            std::shared_ptr<bool> alive;
            const std::function<void()>& ended;
            ~Cut()
            {
                *alive = false;
                if (ended)
                    ended();
            }
        } cut{alive, ended};
        WxDriver::run_modal(form);
    }
    // The same with work that runs once, as soon as the loop takes events.
    void run_then(Form& form, std::function<void()> work)
    {
        run_watched(form, [&work](const std::shared_ptr<bool>& alive) {
            wxTheApp->CallAfter([alive, work = std::move(work)] {
                if (*alive)
                    work();
            });
        });
    }
};

// Shows each form through the window view, looks at its window from inside
// its modal loop, runs the opener's steps for it, then closes it with the
// window's close box.
class LayoutAudit : public ModalRun {
public:
    std::map<std::string, std::function<void(FormSession&)>> steps;
    std::vector<std::string> faults;
    std::vector<std::string> forms;
    std::string shots;
    std::string language;
    bool default_size = true;

    void run_modal(Form& form) override
    {
        forms.push_back(form.class_name());
        run_watched(form, [this, &form](const std::shared_ptr<bool>& alive) {
            auto look = [this, &form, alive] {
                if (*alive)
                    look_and_close(form);
            };
            if (shots.empty()) {
                wxTheApp->CallAfter(look);
                return;
            }
            // A picture needs the window drawn on the screen first.
            auto timer = std::make_shared<wxTimer>();
            timer->Bind(wxEVT_TIMER, [look, timer](wxTimerEvent&) mutable {
                auto keep = std::move(timer);
                wxTheApp->CallAfter([look, keep] { look(); });
            });
            timer->StartOnce(400);
        });
    }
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
            shoot(*d, shots + "/" + form.class_name() + "_" + language + ".png");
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
            // a button at the window's side stands clear of its edge
            else if (dynamic_cast<const kanforms::Button*>(c) && parent == &dialog && r.GetRight() + 4 >= room.x)
                fault(form, name + " at " + rect_text(r) + " touches the right edge of the " +
                                std::to_string(room.x) + " wide window");
            by_parent[parent].push_back({c, w});
            look_at_text(form, *c, name, *w);
            if (default_size && shows_whole(form, name))
                look_at_contents(form, name, *w);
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

    // Buttons show what they do; texts fit their controls, measured as the
    // display measures them: the text's extent in the widget's font, or
    // the native size a widget asks for to show its caption whole.
    void look_at_text(const Form& form, const Control& c, const std::string& name, wxWindow& w)
    {
        const wxSize size = w.GetSize();
        const wxString text = wxControl::RemoveMnemonics(w.GetLabel());
        const wxSize extent = text_extent(w, text, w.GetFont());
        auto cut = [&](const char* how, wxSize need, wxSize room) {
            fault(form, name + " \"" + utf8(text) + "\" is cut (" + how + ": " + std::to_string(need.x) + "x" +
                            std::to_string(need.y) + " in " + std::to_string(room.x) + "x" + std::to_string(room.y) +
                            ")");
        };
        if (dynamic_cast<const kanforms::Button*>(&c)) {
            auto* button = dynamic_cast<wxAnyButton*>(&w);
            auto* flat = dynamic_cast<wxStaticBitmapBase*>(&w);
            const bool picture = (button && button->GetBitmap().IsOk()) || (flat && flat->GetBitmap().IsOk());
            // A hint shows only while the pointer rests on the button: a
            // button without caption or picture is a blank face.
            if (text.empty() && !picture)
                fault(form, name + " is a button with no caption or picture");
            if (!text.empty() && button) {
                const int need = caption_width(*button);
                if (need > size.x || extent.y > size.y)
                    cut("caption", {need, extent.y}, size);
            }
        } else if (dynamic_cast<wxStaticText*>(&w) && !text.empty()) {
            if (extent.x > size.x || extent.y > size.y)
                cut("text", extent, size);
        } else if (dynamic_cast<wxCheckBox*>(&w) || dynamic_cast<wxRadioButton*>(&w)) {
            if (text.empty() && w.GetToolTipText().empty())
                fault(form, name + " is a check box with no caption or hint");
            const wxSize best = w.GetBestSize();
            if (!text.empty() && (best.x > size.x || extent.y > size.y))
                cut("caption and box", {best.x, extent.y}, size);
        } else if (auto* g = dynamic_cast<const kanforms::StringGrid*>(&c)) {
            look_at_headers(form, *g, name);
            if (auto* grid = dynamic_cast<wxGrid*>(&w)) {
                // The columns are as wide as the grid says (the dialogs fit
                // them to the grid).
                for (int col = 0; col < g->col_count() && col < grid->GetNumberCols(); ++col)
                    if (grid->GetColSize(col) != g->col_width(col))
                        fault(form, name + ": column " + std::to_string(col) + " is shown " +
                                        std::to_string(grid->GetColSize(col)) + " wide, not " +
                                        std::to_string(g->col_width(col)));
                // A grid made smaller than its design may cut its headers.
                if (default_size)
                    look_at_header_widths(form, *g, *grid, name);
            }
        } else if (dynamic_cast<const kanforms::GroupBox*>(&c) || dynamic_cast<const kanforms::RadioGroup*>(&c)) {
            look_at_frame(form, name, w);
        } else if (dynamic_cast<const kanforms::Panel*>(&c)) {
            look_at_panel_caption(form, name, w);
        }
    }

    // The configuration's layer names and text styles are the user's, but
    // the dialog is made wide enough for the names they come with.
    static bool shows_whole(const Form& form, const std::string& name)
    {
        static const std::map<std::string, std::set<std::string>> fields = {
            {"Tfrm_config", {"txt_obj", "txt_dodatni", "txt_dodatni_l", "lst_style"}}};
        auto found = fields.find(form.class_name());
        return found != fields.end() && found->second.count(name);
    }

    void look_at_contents(const Form& form, const std::string& name, wxWindow& w)
    {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(&w)) {
            const wxString text = edit->GetValue();
            // The size the desktop's entry needs for a text of that extent.
            const int need = edit->GetSizeFromTextSize(text_extent(w, text, w.GetFont()).x).x;
            if (need > w.GetSize().x)
                fault(form, name + " shows \"" + utf8(text) + "\" cut (" + std::to_string(need) + " in " +
                                std::to_string(w.GetSize().x) + ")");
        } else if (auto* list = dynamic_cast<wxListBox*>(&w)) {
            // The list's own best width holds its widest item.
            const int need = list->GetBestSize().x;
            if (need > w.GetSize().x)
                fault(form, name + " shows its items cut (" + std::to_string(need) + " in " +
                                std::to_string(w.GetSize().x) + ")");
        }
    }

    static wxSize text_extent(const wxWindow& w, const wxString& text, const wxFont& font)
    {
        wxSize out;
        for (const wxString& line : wxSplit(text, '\n', 0)) {
            int lw = 0, lh = 0;
            w.GetTextExtent(line.empty() ? wxString("X") : line, &lw, &lh, nullptr, nullptr, &font);
            out.x = std::max(out.x, line.empty() ? 0 : lw);
            out.y += lh;
        }
        return out;
    }

    // The width the desktop's own button takes to show this caption (and
    // picture) whole: a twin of the button sized to fit its content.
    static int caption_width(wxAnyButton& button)
    {
        auto* twin = new wxButton(button.GetParent(), wxID_ANY, button.GetLabel(), wxPoint(-1000, -1000),
                                  wxDefaultSize, wxBU_EXACTFIT);
        twin->SetFont(button.GetFont());
        if (button.GetBitmap().IsOk())
            twin->SetBitmap(button.GetBitmap());
        const int need = twin->GetBestSize().x;
        twin->Destroy();
        return need;
    }

    // The lines a text takes broken at blanks to a width; -1 when a word
    // alone is wider.
    static int wrapped_lines(const wxWindow& w, const wxString& text, const wxFont& font, int width)
    {
        int lines = 0;
        for (const wxString& paragraph : wxSplit(text, '\n', 0)) {
            wxString line;
            ++lines;
            for (const wxString& word : wxSplit(paragraph, ' ', 0)) {
                if (text_extent(w, word, font).x > width)
                    return -1;
                const wxString longer = line.empty() ? word : line + " " + word;
                if (text_extent(w, longer, font).x > width) {
                    ++lines;
                    line = word;
                } else {
                    line = longer;
                }
            }
        }
        return lines;
    }

    // A group box's caption on its frame, with the frame's ends beside it.
    void look_at_frame(const Form& form, const std::string& name, wxWindow& w)
    {
        wxStaticBox* frame = nullptr;
        for (wxWindow* child : w.GetChildren())
            if ((frame = dynamic_cast<wxStaticBox*>(child)))
                break;
        if (!frame || frame->GetLabel().empty())
            return;
        const wxString text = wxControl::RemoveMnemonics(frame->GetLabel());
        // The caption stands in from the frame's corner; the native box
        // says how wide it must be for its caption.
        const int need = frame->GetBestSize().x;
        if (need > frame->GetSize().x)
            fault(form, name + " \"" + utf8(text) + "\" is cut (frame caption: " + std::to_string(need) + " in " +
                            std::to_string(frame->GetSize().x) + ")");
    }

    // A panel's caption is drawn across it; the panel's own controls must
    // leave the caption's text uncovered.
    void look_at_panel_caption(const Form& form, const std::string& name, wxWindow& w)
    {
        wxStaticText* caption = nullptr;
        for (wxWindow* child : w.GetChildren())
            if (auto* t = dynamic_cast<wxStaticText*>(child); t && t->GetName() == wxStaticTextNameStr)
                caption = t;
        if (!caption || !caption->IsShown() || caption->GetLabel().empty())
            return;
        const wxString text = caption->GetLabel();
        const wxSize extent = text_extent(*caption, text, caption->GetFont());
        const wxRect box = caption->GetRect();
        if (extent.x > box.width)
            fault(form, name + " \"" + utf8(text) + "\" is cut (panel caption: " + std::to_string(extent.x) +
                            " in " + std::to_string(box.width) + ")");
        int x = box.x;
        if (caption->GetWindowStyle() & wxALIGN_CENTRE_HORIZONTAL)
            x += (box.width - extent.x) / 2;
        else if (caption->GetWindowStyle() & wxALIGN_RIGHT)
            x += box.width - extent.x;
        const wxRect ink(x, box.y + (box.height - extent.y) / 2, extent.x, extent.y);
        for (wxWindow* child : w.GetChildren())
            if (child != caption && child->IsShown() && child->GetRect().Intersects(ink))
                fault(form, name + " \"" + utf8(text) + "\" is covered by " + utf8(child->GetName()) + " at " +
                                rect_text(child->GetRect()));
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

    // Each header cell shows its text whole: the text in the cell's font
    // inside the cell (a merged header spans its columns), after the cell's
    // check box when it has one.
    void look_at_header_widths(const Form& form, const kanforms::StringGrid& g, wxGrid& grid,
                               const std::string& name)
    {
        auto* adv = dynamic_cast<const kanforms::AdvStringGrid*>(&g);
        for (int row = 0; row < g.fixed_rows() && row < grid.GetNumberRows(); ++row)
            for (int col = 0; col < grid.GetNumberCols(); ++col) {
                int rows = 1, cols = 1;
                if (grid.GetCellSize(row, col, &rows, &cols) == wxGrid::CellSpan_Inside)
                    continue;
                const wxString text = grid.GetCellValue(row, col);
                if (text.empty())
                    continue;
                int room = 0;
                for (int k = col; k < col + std::max(cols, 1) && k < grid.GetNumberCols(); ++k)
                    room += grid.GetColSize(k);
                const wxFont font = grid.GetCellFont(row, col);
                auto cut = [&](const std::string& how) {
                    fault(form, name + ": the header \"" + utf8(text) + "\" of column " + std::to_string(col) +
                                    " is cut (" + how + ")");
                };
                if (adv && adv->word_wrap) {
                    // A multi-line cell breaks its text at blanks: each word
                    // fits the width, and the lines the cell's height.
                    int height = 0;
                    for (int k = row; k < row + std::max(rows, 1) && k < grid.GetNumberRows(); ++k)
                        height += grid.GetRowSize(k);
                    const int lines = wrapped_lines(grid, text, font, room - 2);
                    const int line_height = text_extent(grid, "X", font).y;
                    if (lines < 0)
                        cut("a word is wider than " + std::to_string(room - 2));
                    else if (lines * line_height > height - 2)
                        cut(std::to_string(lines) + " lines in " + std::to_string(height));
                    continue;
                }
                const bool box = adv && col < g.col_count() && adv->has_check_box(col, row);
                // The cell renderer keeps a pixel free at each side; a box
                // stands 2 pixels in, 13 wide, with 4 before the text.
                const int need = text_extent(grid, text, font).x + 2 + (box ? 19 : 0);
                if (need > room)
                    cut(std::to_string(need) + " in " + std::to_string(room));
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

// Both languages of a session: the English texts are longer than the
// Polish ones as often as they are shorter.
class WindowLayout : public testing::TestWithParam<const char*> {};

TEST_P(WindowLayout, EveryFormOfEveryExportFitsItsWindow)
{
    std::string why;
    if (!kanforms::start_wx(&why))
        GTEST_SKIP() << why;
    form_openers::fn<decltype(&::set_lang)>("set_lang")(GetParam());
    const char* shots = std::getenv("KAN_LAYOUT_SHOTS");
    for (const Opener& o : openers()) {
        SCOPED_TRACE(o.what);
        LayoutAudit audit;
        audit.steps = o.steps;
        audit.shots = shots ? shots : "";
        audit.language = GetParam();
        audit.default_size = o.default_size;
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

INSTANTIATE_TEST_SUITE_P(Language, WindowLayout, testing::Values("pl", "en"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- The splash's close button ---------------------------------------------

// A picture of a Windows bitmap file, read here apart from the toolkit's
// reader: uncompressed 24 or 32 bits a pixel, rows bottom-up or top-down.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows from the top
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<Bitmap> read_bmp(const std::string& path, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) {
        why = path + " is not a bitmap file";
        return std::nullopt;
    }
    const std::size_t offset = u32(10);
    const int width = static_cast<int>(u32(18));
    const int raw_height = static_cast<std::int32_t>(u32(22));
    const unsigned bits = u16(28), compression = u32(30);
    if ((bits != 24 && bits != 32) || compression != 0 || width <= 0 || raw_height == 0) {
        why = path + " is not an uncompressed 24- or 32-bit bitmap";
        return std::nullopt;
    }
    Bitmap b;
    b.width = width;
    b.height = std::abs(raw_height);
    const std::size_t stride = (static_cast<std::size_t>(width) * (bits / 8) + 3) & ~std::size_t(3);
    if (bytes.size() < offset + stride * b.height) {
        why = path + " is shorter than its pixels";
        return std::nullopt;
    }
    for (int y = 0; y < b.height; ++y) {
        const std::size_t row = offset + stride * (raw_height > 0 ? b.height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const std::size_t p = row + static_cast<std::size_t>(x) * (bits / 8);
            auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
            b.rgb.push_back(byte(p + 2) << 16 | byte(p + 1) << 8 | byte(p));
        }
    }
    return b;
}

// What the display shows in a rectangle of the screen, read from its root
// window by the desktop library the toolkit runs on.
std::optional<Bitmap> grab_screen(const wxRect& r)
{
    using Root = void* (*)();
    using Grab = void* (*)(void*, int, int, int, int);
    using Int = int (*)(const void*);
    using Pixels = unsigned char* (*)(const void*);
    using Unref = void (*)(void*);
    static auto root = reinterpret_cast<Root>(dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
    static auto grab = reinterpret_cast<Grab>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
    static auto pixels = reinterpret_cast<Pixels>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_pixels"));
    static auto stride = reinterpret_cast<Int>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_rowstride"));
    static auto channels = reinterpret_cast<Int>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_n_channels"));
    static auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!root || !grab || !pixels || !stride || !channels || !unref || r.IsEmpty())
        return std::nullopt;
    void* picture = grab(root(), r.x, r.y, r.width, r.height);
    if (!picture)
        return std::nullopt;
    Bitmap b;
    b.width = r.width;
    b.height = r.height;
    const unsigned char* p = pixels(picture);
    const int step = stride(picture), n = channels(picture);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const unsigned char* px = p + y * step + x * n;
            b.rgb.push_back(std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2]);
        }
    unref(picture);
    return b;
}

bool near(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
            return false;
    return true;
}

// The pixels of a button's picture that the display does not show, the
// picture centred in the button; its transparent colour (the bottom-left
// pixel, as for every button picture) is the background's.
std::vector<std::string> missing_pixels(const Bitmap& picture, const Bitmap& shown)
{
    std::vector<std::string> missing;
    const std::uint32_t clear = picture.at(0, picture.height - 1);
    const int dx = (shown.width - picture.width) / 2, dy = (shown.height - picture.height) / 2;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t want = picture.at(x, y);
            if (want == clear)
                continue;
            const int sx = x + dx, sy = y + dy;
            const bool inside = sx >= 0 && sy >= 0 && sx < shown.width && sy < shown.height;
            if (!inside || !near(shown.at(sx, sy), want)) {
                char line[80];
                std::snprintf(line, sizeof line, "(%d,%d) %06X shown as %06X", x, y, unsigned(want),
                              inside ? unsigned(shown.at(sx, sy)) : 0u);
                missing.emplace_back(line);
            }
        }
    return missing;
}

// Shows the splash and watches its close button on the display until the
// button shows every pixel of its picture (or a long while has passed, for
// a machine that is slow to draw), then clicks the button with the mouse.
class SplashWatch : public ModalRun {
public:
    Bitmap picture;
    std::vector<std::string> missing{"the button was never seen"};
    bool pressed = false;
    bool took_click = false;

    void run_modal(Form& form) override
    {
        auto timer = std::make_shared<wxTimer>();
        run_watched(form, [this, &form, &timer](const std::shared_ptr<bool>& alive) { watch(form, alive, *timer); },
                    [&timer] { timer->Stop(); });
    }

private:
    void watch(Form& form, const std::shared_ptr<bool>& alive, wxTimer& watching)
    {
        auto looks = std::make_shared<int>(0);
        // The timer holds its handler, so the handler holds no share of it.
        watching.Bind(wxEVT_TIMER, [this, &form, alive, timer = &watching, looks](wxTimerEvent&) {
            if (!*alive)
                return;
            wxDialog* d = current_dialog();
            wxWindow* button = d ? wxWindow::FindWindowByName("SpeedButton1", d) : nullptr;
            if (button && button->IsShownOnScreen()) {
                if (auto shown = grab_screen(button->GetScreenRect()))
                    missing = missing_pixels(picture, *shown);
            }
            // 60 seconds of looking at most: the picture must come by then.
            if ((missing.empty() || ++*looks > 1200) && button) {
                timer->Stop();
                pressed = true;
                const wxPoint middle(button->GetSize().x / 2, button->GetSize().y / 2);
                for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
                    wxMouseEvent ev(type);
                    ev.SetPosition(middle);
                    ev.SetEventObject(button);
                    button->ProcessWindowEvent(ev);
                }
                took_click = form.modal_ended();
                // A button that does not take the click leaves the splash
                // to its close box.
                if (!took_click && current_dialog())
                    current_dialog()->Close();
            }
        });
        watching.Start(50);
    }
};

TEST(WindowSplash, TheCloseButtonShowsThePictureOfItsFile)
{
    std::string why;
    if (!kanforms::start_wx(&why))
        GTEST_SKIP() << why;
    std::string lib = KANDLG_LIBRARY;
    const std::string file = lib.substr(0, lib.rfind('/')) + "/img/hello_close.bmp";
    const std::optional<Bitmap> picture = read_bmp(file, why);
    ASSERT_TRUE(picture) << why;
    // A picture of one colour would say nothing about what is drawn.
    const std::uint32_t clear = picture->at(0, picture->height - 1);
    ASSERT_TRUE(std::any_of(picture->rgb.begin(), picture->rgb.end(), [&](std::uint32_t p) { return p != clear; }));

    form_openers::fn<decltype(&::set_lang)>("set_lang")("pl");
    SplashWatch watch;
    watch.picture = *picture;
    int result = 0;
    {
        kanforms::DriverScope scope(watch);
        result = form_openers::fn<decltype(&::show_hello)>("show_hello")(nullptr, 3000);
    }
    EXPECT_FALSE(watch.failure()) << *watch.failure();
    EXPECT_TRUE(watch.pressed);
    EXPECT_TRUE(watch.took_click) << "a click on the button closes the splash";
    EXPECT_EQ(result, kanforms::mrOk);
    std::string list;
    for (std::size_t i = 0; i < watch.missing.size() && i < 12; ++i)
        list += "\n  " + watch.missing[i];
    EXPECT_TRUE(watch.missing.empty()) << watch.missing.size() << " pixels of the picture are not shown:" << list;
}

// ---- The keyboard ------------------------------------------------------------

// The controls that Tab visits: those the user can put the focus in.
bool takes_tab(const Control& c)
{
    return c.focusable() && c.tab_stop && c.showing() && c.enabled_in_tree();
}

// The reading order of two widgets as the display shows them: on one row
// (their heights overlap by half the lower one) the left one first, else
// the upper one.
bool reads_before(const wxRect& a, const wxRect& b)
{
    const int overlap = std::min(a.GetBottom(), b.GetBottom()) - std::max(a.y, b.y);
    if (overlap * 2 >= std::min(a.height, b.height))
        return a.x < b.x;
    return a.y < b.y;
}

// Works every form with the keyboard through the window view: Tab from the
// first focus goes round every control that can take the focus, each step
// within a container to the next one in reading order, through a grid's
// cells and on from its last; Shift+Tab goes the same way back.
class FocusAudit : public ModalRun {
public:
    std::map<std::string, std::function<void(FormSession&)>> steps;
    std::vector<std::string> faults;
    std::vector<std::string> forms;

    void run_modal(Form& form) override
    {
        forms.push_back(form.class_name());
        run_then(form, [this, &form] {
            walk(form);
            // The forms this one opens are worked in their turn.
            auto s = steps.find(form.class_name());
            if (s != steps.end() && !form.modal_ended()) {
                try {
                    FormSession session(form);
                    s->second(session);
                } catch (const kanforms::DriverError& e) {
                    fault(form, e.what());
                }
            }
            if (!form.modal_ended() && current_dialog())
                current_dialog()->Close();
            if (!form.modal_ended())
                abandon("the form did not close");
        });
    }

    // One press of Tab (Shift+Tab) on the window, as the display gives it.
    void press_tab(bool back)
    {
        wxDialog* d = current_dialog();
        if (!d)
            return;
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        ev.m_keyCode = WXK_TAB;
        ev.m_shiftDown = back;
        ev.SetEventObject(d);
        d->HandleWindowEvent(ev);
    }

private:
    void fault(const Form& form, const std::string& what) { faults.push_back(form.class_name() + (": " + what)); }

    // Where the focus is: the control and, in a grid, its cell.
    static std::string place(const Form& form)
    {
        const Control* a = form.active_control();
        if (!a)
            return "(none)";
        std::string at = winport::cp1250_to_utf8(a->name());
        if (auto* g = dynamic_cast<const kanforms::StringGrid*>(a))
            at += " " + std::to_string(g->col()) + "," + std::to_string(g->row());
        return at;
    }

    wxRect rect_of(const Control& c) const
    {
        wxDialog* d = current_dialog();
        wxWindow* w = d ? wxWindow::FindWindowByName(wxString::FromUTF8(winport::cp1250_to_utf8(c.name())), d) : nullptr;
        if (!w)
            return wxRect();
        // In the dialog's own client area: a window manager moves the dialog
        // on the screen while it is read, which moves no widget inside it.
        wxRect r = w->GetRect();
        for (wxWindow* p = w->GetParent(); p && p != d; p = p->GetParent())
            r.Offset(p->GetPosition() + p->GetClientAreaOrigin());
        return r;
    }

    // The places Tab (Shift+Tab) goes through from the first focus until
    // it is back there (a bound of presses: a focus that sticks is a fault).
    std::vector<std::string> round(Form& form, bool back, std::vector<const Control*>& controls)
    {
        const Control* start = form.active_control();
        std::vector<std::string> places{place(form)};
        controls.assign(1, start);
        int bound = 4, stops = 0;
        for (kanforms::Component* comp : form.components())
            if (auto* c = dynamic_cast<Control*>(comp); c && takes_tab(*c)) {
                auto* g = dynamic_cast<kanforms::StringGrid*>(c);
                bound += g ? g->col_count() * g->row_count() + 1 : 1;
                ++stops;
            }
        const char* key = back ? "Shift+Tab" : "Tab";
        bool left = false;
        for (int i = 0; i < bound && !form.modal_ended(); ++i) {
            const std::string was = place(form);
            press_tab(back);
            const std::string now = place(form);
            if (now == was) {
                // A form with one control to be in keeps the focus there.
                if (stops > 1)
                    fault(form, std::string(key) + " does not leave " + was);
                return places;
            }
            if (form.active_control() == start && left)
                return places;
            left = left || form.active_control() != start;
            places.push_back(now);
            if (form.active_control() != controls.back())
                controls.push_back(form.active_control());
        }
        fault(form, std::string(key) + " does not come back to " + places.front());
        return places;
    }

    void walk(Form& form)
    {
        if (!form.active_control())
            return;
        // What the window's focus is on is the toolkit's focused control.
        std::vector<const Control*> forward, backward;
        round(form, false, forward);
        if (form.modal_ended())
            return;
        round(form, true, backward);
        for (kanforms::Component* comp : form.components())
            if (auto* c = dynamic_cast<Control*>(comp); c && takes_tab(*c) &&
                std::find(forward.begin(), forward.end(), c) == forward.end())
                fault(form, winport::cp1250_to_utf8(c->name()) + " is never reached by Tab");
        // Shift+Tab: the same controls the other way round.
        std::vector<const Control*> reversed(forward.begin(), forward.end());
        if (!reversed.empty())
            std::reverse(reversed.begin() + 1, reversed.end());
        if (backward != reversed)
            fault(form, "Shift+Tab does not go the way of Tab backwards");
        for (std::size_t i = 0; i + 1 < forward.size(); ++i) {
            const Control* a = forward[i];
            const Control* b = forward[i + 1];
            if (a->parent() != b->parent())
                continue;
            if (!reads_before(rect_of(*a), rect_of(*b)))
                fault(form, "Tab goes from " + winport::cp1250_to_utf8(a->name()) + " at " + rect_text(rect_of(*a)) +
                                " back up to " + winport::cp1250_to_utf8(b->name()) + " at " + rect_text(rect_of(*b)));
        }
    }
};

// In both languages: a longer caption moves the controls after it.
class WindowFocus : public testing::TestWithParam<const char*> {};

TEST_P(WindowFocus, TabGoesRoundEveryFormInTheOrderItIsShown)
{
    std::string why;
    if (!kanforms::start_wx(&why))
        GTEST_SKIP() << why;
    form_openers::fn<decltype(&::set_lang)>("set_lang")(GetParam());
    for (const Opener& o : openers()) {
        SCOPED_TRACE(o.what);
        FocusAudit audit;
        audit.steps = o.steps;
        {
            kanforms::DriverScope scope(audit);
            o.open();
        }
        EXPECT_FALSE(audit.failure()) << *audit.failure();
        for (const std::string& f : audit.faults)
            ADD_FAILURE() << f;
    }
}

// Keys pressed on a form in the window view, and where the focus is after
// each ("name", or "grid col,row"); the form's result.
class KeyRun : public FocusAudit {
public:
    std::vector<std::string> keys;
    std::vector<std::string> seen;

    void run_modal(Form& form) override
    {
        run_then(form, [this, &form] {
            seen.push_back(at(form));
            for (const std::string& k : keys) {
                if (form.modal_ended())
                    break;
                if (k == "tab" || k == "backtab")
                    press_tab(k == "backtab");
                else if (k == "enter" || k == "escape")
                    press(k == "enter" ? WXK_RETURN : WXK_ESCAPE);
                else
                    type_into(form, k);
                seen.push_back(form.modal_ended() ? "(closed)" : at(form));
            }
            if (!form.modal_ended() && current_dialog())
                current_dialog()->Close();
        });
    }

private:
    static std::string at(const Form& form)
    {
        const Control* a = form.active_control();
        if (!a)
            return "(none)";
        std::string name = winport::cp1250_to_utf8(a->name());
        if (auto* g = dynamic_cast<const kanforms::StringGrid*>(a))
            name += " " + std::to_string(g->col()) + "," + std::to_string(g->row());
        return name;
    }
    void press(int code)
    {
        wxDialog* d = current_dialog();
        wxKeyEvent ev(wxEVT_CHAR_HOOK);
        ev.m_keyCode = code;
        ev.SetEventObject(d);
        d->HandleWindowEvent(ev);
    }
    // Characters typed into the focused widget, through its key filter.
    void type_into(const Form& form, const std::string& utf8)
    {
        wxDialog* d = current_dialog();
        const Control* a = form.active_control();
        wxWindow* w = a ? wxWindow::FindWindowByName(wxString::FromUTF8(winport::cp1250_to_utf8(a->name())), d) : nullptr;
        if (!w)
            return;
        for (wxUniChar ch : wxString::FromUTF8(utf8)) {
            wxKeyEvent ev(wxEVT_CHAR);
            ev.m_uniChar = ch.GetValue();
            ev.m_keyCode = static_cast<int>(ch.GetValue());
            ev.SetEventObject(w);
            w->HandleWindowEvent(ev);
        }
    }
};

TEST_P(WindowFocus, KeysMoveTheFocusWhereTheFormShowsTheNextControl)
{
    std::string why;
    if (!kanforms::start_wx(&why))
        GTEST_SKIP() << why;
    form_openers::fn<decltype(&::set_lang)>("set_lang")(GetParam());
    // The new-object dialog of a measurement with a height.
    auto new_object = [](std::string& height_out) {
        return [&height_out] {
            field_descriptor rows[3] = {};
            std::strcpy(rows[0].label, "Nazwa:");
            std::strcpy(rows[1].label, "Opis:");
            std::strcpy(rows[2].label, winport::utf8_to_cp1250("Wysokość:").c_str());
            rows[2].kind = 1;
            object_node* parameters = nullptr;
            const int result = form_openers::fn<decltype(&::new_obj)>("new_obj")(
                nullptr, nullptr, &parameters, 1, &rows[0], &rows[1], &rows[2], nullptr, nullptr, 2);
            if (parameters)
                form_openers::fn<decltype(&::del_obj_list)>("del_obj_list")(parameters);
            height_out = rows[2].value;
            return result;
        };
    };
    auto openings = [] {
        opening_params p{};
        p.height = 2;
        std::strcpy(p.unit_name, "m");
        return form_openers::fn<decltype(&::exp_wneki)>("exp_wneki")(nullptr, &p);
    };
    auto notebook = [] {
        auto add_obj = form_openers::fn<decltype(&::add_obj)>("add_obj");
        object_node* entries = add_obj(nullptr, 0, "tynk", "", "2*3", "6", "m2", "", -1, nullptr);
        text_table comments = nullptr;
        const int result = form_openers::fn<decltype(&::ntk)>("ntk")(nullptr, &entries, &comments, 2);
        form_openers::fn<decltype(&::del_obj_list)>("del_obj_list")(entries);
        if (comments)
            form_openers::fn<decltype(&::clear_tab)>("clear_tab")(comments);
        return result;
    };
    std::string height, cancelled_height = "-";
    struct Row {
        const char* what;
        std::function<int()> open;
        std::vector<std::string> keys;
        std::vector<std::string> places;  // the first focus, then after each key
        int result;
    };
    const Row rows[] = {
        // The rows are shown Nazwa, Wysokość, Opis: Tab goes that way.
        {"new object: the rows as shown, Enter presses OK",
         new_object(height),
         {"tab", "2,7", "tab", "backtab", "enter"},
         {"p1", "p3", "p3", "p2", "p3", "(closed)"},
         1},
        {"new object: Escape cancels", new_object(cancelled_height), {"tab", "escape"}, {"p1", "p3", "(closed)"}, 2},
        {"openings: Tab leaves the height both ways",
         openings,
         {"tab", "tab", "backtab", "backtab", "backtab"},
         {"grpType", "edtHeight", "cbxUp", "edtHeight", "grpType", "btnCancel"},
         2},
        // The computed column 4 is stepped over; the grid is left from its
        // last cell and, entered again, takes Tab where it was.
        {"notebook: Tab goes through the cells and leaves from the last",
         notebook,
         {"tab", "tab", "tab", "tab", "tab", "tab", "tab", "tab", "tab", "tab", "tab"},
         {"sg 1,1", "sg 2,1", "sg 3,1", "sg 5,1", "sg 1,2", "sg 2,2", "sg 3,2", "sg 5,2", "sg_comment 1,1",
          "btn_ok", "btn_can", "sg 5,2"},
         2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KeyRun run;
        run.keys = r.keys;
        int result = 0;
        {
            kanforms::DriverScope scope(run);
            result = r.open();
        }
        EXPECT_FALSE(run.failure()) << *run.failure();
        EXPECT_EQ(run.seen, r.places);
        EXPECT_EQ(result, r.result);
    }
    EXPECT_EQ(height, "2.7") << "the height typed lands in its own row";
    EXPECT_EQ(cancelled_height, "") << "the cancelled run gives nothing back";
}


// ---- Typing over a selection -------------------------------------------------

// Works fields of a form with the display's own keyboard input, as a
// person types: each field gets the focus, End, Ctrl+A (the desktop
// library selects the whole text), then the text typed; Enter at the end. Events
// are taken until each change has come (or a bound of rounds is spent).
class SelectAllRun : public ModalRun {
public:
    struct Field {
        const char* control;
        const char* typed;
        const char* shown;  // what the field shows once the typing is in
    };
    std::vector<Field> fields;
    std::vector<std::string> selected;  // what Ctrl+A selected in each field
    std::vector<std::string> shown;     // each field's text after the typing

    void run_modal(Form& form) override
    {
        run_then(form, [this, &form] { work(form); });
    }

private:
    static bool settle(const std::function<bool()>& arrived)
    {
        for (int i = 0; i < 10000 && !arrived(); ++i) {
            wxYield();
            wxMilliSleep(2);
        }
        return arrived();
    }
    static bool focused(wxWindow* w)
    {
        for (wxWindow* up = wxWindow::FindFocus(); up; up = up->GetParent())
            if (up == w)
                return true;
        return false;
    }

    void work(Form& form)
    {
        wxDialog* d = current_dialog();
        wxUIActionSimulator sim;
        wxWindow* last = nullptr;
        for (const Field& f : fields) {
            wxWindow* w = d ? wxWindow::FindWindowByName(f.control, d) : nullptr;
            auto* entry = dynamic_cast<wxTextEntry*>(w);
            if (!entry) {
                selected.push_back("(no field)");
                shown.push_back("(no field)");
                continue;
            }
            last = w;
            w->SetFocus();
            settle([&] { return focused(w); });
            // the caret at the end, nothing selected (the desktop selects
            // a field's text when it takes the focus), then Ctrl+A
            sim.Char(WXK_END);
            settle([&] {
                long from = 0, to = 0;
                entry->GetSelection(&from, &to);
                return from == to && to == entry->GetLastPosition();
            });
            sim.Char('A', wxMOD_CONTROL);
            settle([&] {
                long from = 0, to = 0;
                entry->GetSelection(&from, &to);
                return from == 0 && to > 0 && to == entry->GetLastPosition();
            });
            long from = 0, to = 0;
            entry->GetSelection(&from, &to);
            selected.push_back(utf8(entry->GetRange(from, to)));
            sim.Text(f.typed);
            settle([&] { return utf8(entry->GetValue()) == f.shown; });
            shown.push_back(utf8(entry->GetValue()));
        }
        if (last) {
            sim.Char(WXK_RETURN);
            settle([&] { return form.modal_ended(); });
        }
        if (!form.modal_ended() && current_dialog())
            current_dialog()->Close();
    }
};

// Ctrl+A then typing replaces the text of the new-object dialog's fields:
// the description, the height with its number filter, the name's combo box;
// OK hands the typed texts back.
INSTANTIATE_TEST_SUITE_P(Language, WindowFocus, testing::Values("pl", "en"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(WindowKeys, SelectAllThenTypingReplacesTheText)
{
    std::string why;
    if (!kanforms::start_wx(&why))
        GTEST_SKIP() << why;
    form_openers::fn<decltype(&::set_lang)>("set_lang")("pl");
    field_descriptor rows[3] = {};
    std::strcpy(rows[0].label, "Nazwa:");
    std::strcpy(rows[0].value, "stara nazwa");
    std::strcpy(rows[1].label, "Opis:");
    std::strcpy(rows[1].value, "stary opis");
    std::strcpy(rows[2].label, winport::utf8_to_cp1250("Wysokość:").c_str());
    std::strcpy(rows[2].value, "2.5");
    rows[2].kind = 1;
    SelectAllRun run;
    // the number filter makes the comma a point
    run.fields = {{"p2", "nowy", "nowy"}, {"p3", "3,75", "3.75"}, {"p1", "kuchnia", "kuchnia"}};
    object_node* parameters = nullptr;
    int result = 0;
    {
        kanforms::DriverScope scope(run);
        result = form_openers::fn<decltype(&::new_obj)>("new_obj")(nullptr, nullptr, &parameters, 1, &rows[0],
                                                                   &rows[1], &rows[2], nullptr, nullptr, 2);
    }
    if (parameters)
        form_openers::fn<decltype(&::del_obj_list)>("del_obj_list")(parameters);
    EXPECT_FALSE(run.failure()) << *run.failure();
    EXPECT_EQ(run.selected, (std::vector<std::string>{"stary opis", "2.5", "stara nazwa"}));
    EXPECT_EQ(run.shown, (std::vector<std::string>{"nowy", "3.75", "kuchnia"}));
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(rows[1].value, "nowy");
    EXPECT_STREQ(rows[2].value, "3.75");
    EXPECT_STREQ(rows[0].value, "kuchnia");
}

} // namespace
