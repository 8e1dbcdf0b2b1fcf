/*
 * Shows the form model's forms as wxWidgets windows and keeps the two in step in both directions.
 * FormView builds one Widget per control, binds toolkit events that it turns into FormSession
 * calls through act(), and after each action WxDriver::sync_all reads every form back into every
 * view through sync and sync_widget, touching only what differs. While syncing_ is set, widget
 * events are ignored so that the view's own updates never come back as user input, and acting_
 * keeps actions from nesting. WxDriver holds a stack of modal views (levels_), each running the
 * toolkit's modal loop inside run_modal, plus modeless views made on form_shown and retired once
 * their forms are no longer shown. An error in any handler is stored in a view, ends the innermost
 * modal loop, and is rethrown from run_modal.
 */
#include "wx_view.h"

#include "kanforms/controls.h"
#include "kanforms/grids.h"
#include "winport/cp1250.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/generic/statbmpg.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/renderer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace kanforms {

// The model keeps its texts in code page 1250; they reach the toolkit by way of UTF-8.
wxString wx_text(const std::string& cp1250) { return wxString::FromUTF8(winport::cp1250_to_utf8(cp1250)); }
// For texts that are already UTF-8, such as the items that utf8_items converted.
wxString wx_text_utf8(const std::string& utf8) { return wxString::FromUTF8(utf8); }
// The copy is built from a C string, so it ends at the first NUL character of the text.
std::string utf8_of(const wxString& text) { return std::string(text.utf8_str().data()); }

namespace {

// Chosen once per control in build, then used by make, bind and sync_widget to pick the widget
// type, its handlers and its refresh; box is the fallback for controls that have no widget of
// their own.
enum class Kind { label, edit, memo, button, check, radio, combo, list, radio_group, panel, group, pages, sheet, grid,
                  tree, image, status, progress, splitter, box };

// The first type that matches wins, so the order of the tests matters: Memo is tested before Edit,
// so a control that is both still gets the multi-line widget.
Kind kind_of(const Control& c)
{
    if (dynamic_cast<const Label*>(&c))
        return Kind::label;
    if (dynamic_cast<const Memo*>(&c))
        return Kind::memo;
    if (dynamic_cast<const Edit*>(&c))
        return Kind::edit;
    if (dynamic_cast<const Button*>(&c))
        return Kind::button;
    if (dynamic_cast<const CheckBox*>(&c))
        return Kind::check;
    if (dynamic_cast<const RadioButton*>(&c))
        return Kind::radio;
    if (dynamic_cast<const ComboBox*>(&c))
        return Kind::combo;
    if (dynamic_cast<const ListBox*>(&c))
        return Kind::list;
    if (dynamic_cast<const RadioGroup*>(&c))
        return Kind::radio_group;
    if (dynamic_cast<const Panel*>(&c))
        return Kind::panel;
    if (dynamic_cast<const GroupBox*>(&c))
        return Kind::group;
    if (dynamic_cast<const PageControl*>(&c))
        return Kind::pages;
    if (dynamic_cast<const TabSheet*>(&c))
        return Kind::sheet;
    if (dynamic_cast<const StringGrid*>(&c))
        return Kind::grid;
    if (dynamic_cast<const TreeView*>(&c))
        return Kind::tree;
    if (dynamic_cast<const Image*>(&c))
        return Kind::image;
    if (dynamic_cast<const StatusBar*>(&c))
        return Kind::status;
    if (dynamic_cast<const ProgressBar*>(&c))
        return Kind::progress;
    if (dynamic_cast<const Splitter*>(&c))
        return Kind::splitter;
    // Any control of an unlisted type becomes a plain bordered panel in make and is only placed,
    // shown and enabled by sync_widget.
    return Kind::box;
}

// Whether code page 1250 holds a text typed or pasted by the user; one that
// it cannot hold is refused (the toolkit would raise an error).
bool fits_cp1250(const std::string& utf8) { return winport::cp1250_to_utf8(winport::utf8_to_cp1250(utf8)) == utf8; }

// Every item is converted in order; the result is what Widget::items caches, so later syncs
// compare UTF-8 lists and rebuild a widget's items only on a real change.
std::vector<std::string> utf8_items(const StringList& items)
{
    std::vector<std::string> out;
    for (int i = 0; i < items.count(); ++i)
        out.push_back(winport::cp1250_to_utf8(items[i]));
    return out;
}

// Keeps the items' order, so a widget's item index is the model's item index.
wxArrayString wx_items(const std::vector<std::string>& items)
{
    wxArrayString out;
    for (const auto& i : items)
        out.Add(wx_text_utf8(i));
    return out;
}

// Memos keep Windows line ends; the text widget has "\n".
std::string to_lf(std::string t)
{
    // A CR is dropped only when an LF follows it; a lone CR, or one at the very end, is kept.
    // Example: "a\r\nb\r" becomes "a\nb\r".
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n'))
            out += t[i];
    return out;
}

// Every LF gets a CR in front of it, so "a\nb" read from the widget reaches the form as "a\r\nb".
std::string to_crlf(const std::string& t)
{
    std::string out;
    for (char ch : t) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

// The keys without a character that the toolkit's controls take.
int virtual_key(int wx_code)
{
    // Toolkit key codes paired with the form's virtual-key codes; eleven entries, searched in
    // order.
    static const std::pair<int, int> keys[] = {
        {WXK_DELETE, vkDelete}, {WXK_LEFT, vkLeft}, {WXK_RIGHT, vkRight},   {WXK_UP, vkUp},
        {WXK_DOWN, vkDown},     {WXK_HOME, vkHome}, {WXK_END, vkEnd},       {WXK_INSERT, vkInsert},
        {WXK_F2, vkF2},         {WXK_PAGEUP, vkPrior}, {WXK_PAGEDOWN, vkNext},
    };
    for (const auto& [wx, vk] : keys)
        if (wx == wx_code)
            return vk;
    // Zero means the key has no virtual-key code here; bind_edit's character handler then treats
    // the key as a typed character.
    return 0;
}

// The form's colour holds red in its low byte, green in the next and blue in the third; any higher
// bits are ignored.
wxColour wx_colour(Color c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Background of the fixed (header) cells in sync_grid, used in place of the grid's own colour.
const wxColour kFixedCell(0xF0, 0xF0, 0xF0);
// The class library's menu bar takes this much of a form's height.
constexpr int kMenuBarHeight = 20;

// Attached to every tree item by add_tree_items, so that tree events can name the node to the form
// by its path.
class PathData : public wxTreeItemData {
public:
    explicit PathData(std::string path) : path(std::move(path)) {}
    std::string path;  // UTF-8
};

// Left alignment, and any value the switch does not handle, give a left-aligned label.
long label_style(TextAlign a)
{
    switch (a) {
    case TextAlign::right: return wxALIGN_RIGHT;
    case TextAlign::center: return wxALIGN_CENTRE_HORIZONTAL;
    case TextAlign::left: break;
    }
    return wxALIGN_LEFT;
}

// Used by sync_image as a change signature of a picture's pixels: each byte is xor-ed in and the
// value then multiplied, so the same bytes in another order give another value. An empty range
// returns h unchanged, and passing an earlier result as h chains ranges.
std::uint64_t fnv(const unsigned char* data, std::size_t n, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// The controls' sizes were laid out for their point size (8 by default):
// the desktop's larger default font would not fit them. The dialogs' faces
// are Windows faces that a desktop rarely has: a fixed-pitch or a serif face
// becomes the desktop's face of that family, any other the desktop's own.
void set_font(wxWindow* window, const Control& c)
{
    // A control with no point size keeps the font it inherits from its parent window.
    if (c.font_size <= 0)
        return;
    std::string face = c.font_name;
    // Lower-casing lets the tests below match any spelling of a face, such as "Courier New" or
    // "COURIER NEW".
    std::transform(face.begin(), face.end(), face.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // Only size, weight and family are set; the face name itself is never passed on, so the
    // desktop always picks the face.
    wxFontInfo info(c.font_size);
    info.Bold(c.font_bold);
    if (face.find("courier") != std::string::npos || face.find("console") != std::string::npos ||
        face.find("mono") != std::string::npos || face.find("fixedsys") != std::string::npos)
        info.Family(wxFONTFAMILY_TELETYPE);
    else if (face.find("times") != std::string::npos || face.find("roman") != std::string::npos ||
             face.find("georgia") != std::string::npos)
        info.Family(wxFONTFAMILY_ROMAN);
    window->SetFont(wxFont(info));
}

// A picture's pixels (one frame of a glyph strip: first x, width w).
wxImage wx_image(const Picture& p, int x0, int w)
{
    // The image is the frame's width and the picture's full height; callers keep x0 + w within the
    // picture.
    wxImage image(w, p.height());
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < w; ++x) {
            // Each pixel is unpacked with the same byte order as wx_colour.
            const Color px = p.pixel(x0 + x, y);
            image.SetRGB(x, y, px & 0xFF, (px >> 8) & 0xFF, (px >> 16) & 0xFF);
        }
    return image;
}

// The picture of a button: its glyph (the first frame of the strip) or its
// image of an image list; the glyph's bottom-left pixel is its transparent
// colour, as in the class library.
wxBitmap button_bitmap(const Button& b)
{
    // A glyph wins over an image list when both are set; an image index outside the list's range
    // leaves the button without a picture.
    const Picture* p = nullptr;
    int frames = 1;
    if (!b.glyph.empty()) {
        p = &b.glyph;
        // A strip of num_glyphs frames; a count of zero or less is taken as one frame.
        frames = std::max(1, b.num_glyphs);
    } else if (b.images && b.image_index >= 0 && b.image_index < b.images->count()) {
        p = &b.images->get(b.image_index);
    }
    if (!p || p->empty())
        return wxNullBitmap;
    // Frame width: a 64-pixel strip of 4 glyphs gives 16, and only pixels 0 to 15 are used; max
    // keeps it at least 1 for a strip narrower than its frame count.
    const int w = std::max(1, p->width() / frames);
    wxImage image = wx_image(*p, 0, std::min(w, p->width()));
    // The bottom-left pixel's colour is the mask colour, so every pixel of that colour in the
    // frame becomes transparent.
    const Color key = p->pixel(0, p->height() - 1);
    image.SetMaskColour(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
    return wxBitmap(image);
}

// Declared ahead because sync_menu_bar uses it before its definition in the later block of
// helpers.
void set_label(wxWindow* window, const wxString& text);

// A flat button, drawn by the view as the class library draws its flat
// speed buttons: the picture (and caption) on the parent's background, a
// frame while the pointer is over it, sunken while pressed; it takes no
// focus. The desktop's own button keeps a padding that leaves a small
// button's picture no room.
class FlatButton : public wxGenericStaticBitmap {
public:
    // Built on the generic static bitmap so that the view paints everything itself; the caption is
    // stored as the window's label only for paint to read back.
    FlatButton(wxWindow* parent, const wxString& text, const wxBitmap& picture, wxPoint pos, wxSize size)
        : wxGenericStaticBitmap(parent, wxID_ANY, picture, pos, size, wxBORDER_NONE)
    {
        SetLabel(text);
        // The paint handler clears the whole area itself, so the toolkit is told not to erase the
        // background first.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
        // Entering keeps the pressed state as it was, so a held button that the pointer left and
        // re-entered shows sunken again.
        Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { set_state(pressed_, true); });
        // Leaving drops only the hover frame; the press stays until the button is released.
        Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { set_state(pressed_, false); });
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
            // With the mouse captured, the release reaches this button even when the pointer is
            // outside it.
            if (!HasCapture())
                CaptureMouse();
            set_state(true, true);
        });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& ev) {
            if (HasCapture())
                ReleaseMouse();
            // The release position is in client coordinates; a release outside the client area is
            // not a click.
            const bool inside = wxRect(GetClientSize()).Contains(ev.GetPosition());
            const bool was_pressed = pressed_;
            set_state(false, inside);
            // A click needs a press that began here, a release inside and an enabled button; it is
            // sent as an ordinary button event, so the wxEVT_BUTTON handler that bind sets for
            // buttons serves flat and normal buttons alike.
            if (was_pressed && inside && IsEnabled()) {
                wxCommandEvent click(wxEVT_BUTTON, GetId());
                click.SetEventObject(this);
                ProcessWindowEvent(click);
            }
        });
        // Another window taking the capture resets both states, so the button does not stay drawn
        // sunken.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { set_state(false, false); });
    }
    // Tab passes over a flat button, and a click on one leaves the focus where it was.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    // A caption change made by sync repaints at once, since the label is drawn only by paint.
    void SetLabel(const wxString& text) override
    {
        wxGenericStaticBitmap::SetLabel(text);
        Refresh();
    }

private:
    // Repaints only when a state really changes, so repeated enter and leave events cost nothing.
    void set_state(bool pressed, bool over)
    {
        if (pressed == pressed_ && over == over_)
            return;
        pressed_ = pressed, over_ = over;
        Refresh();
    }
    void paint()
    {
        wxPaintDC dc(this);
        const wxSize sz = GetClientSize();
        // Clearing with the parent's colour makes the button look drawn on its parent.
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const wxString text = GetLabel();
        wxBitmap picture = GetBitmap();
        // A disabled button shows a greyed copy of its picture.
        if (picture.IsOk() && !IsEnabled())
            picture = picture.ConvertToDisabled();
        // Picture and caption are centred as one block with 4 pixels between them. Example: a
        // 40-wide client, a 16-wide picture and 12-wide text give x = (40 - 16 - 4 - 12) / 2 = 4,
        // the text at 24; pressed, both move one pixel right and down.
        const int gap = picture.IsOk() && !text.empty() ? 4 : 0;
        const wxSize text_size = text.empty() ? wxSize() : dc.GetTextExtent(text);
        const wxSize pic = picture.IsOk() ? picture.GetSize() : wxSize();
        const int shift = pressed_ ? 1 : 0;
        int x = (sz.x - pic.x - gap - text_size.x) / 2 + shift;
        if (picture.IsOk()) {
            dc.DrawBitmap(picture, x, (sz.y - pic.y) / 2 + shift, true);
            x += pic.x + gap;
        }
        if (!text.empty()) {
            dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : wxColour(0x80, 0x80, 0x80));
            dc.DrawText(text, x, (sz.y - text_size.y) / 2 + shift);
        }
        // Light top and left edges with dark bottom and right look raised; pressed swaps the two
        // colours for a sunken look.
        if (over_ && IsEnabled()) {
            const wxColour light(0xFF, 0xFF, 0xFF), dark(0x80, 0x80, 0x80);
            dc.SetPen(wxPen(pressed_ ? dark : light));
            dc.DrawLine(0, 0, sz.x - 1, 0);
            dc.DrawLine(0, 0, 0, sz.y - 1);
            dc.SetPen(wxPen(pressed_ ? light : dark));
            dc.DrawLine(sz.x - 1, 0, sz.x - 1, sz.y);
            dc.DrawLine(0, sz.y - 1, sz.x, sz.y - 1);
        }
    }
    // Set while a left press that began on this button is held.
    bool pressed_ = false;
    // Set while the pointer is inside the button.
    bool over_ = false;
};

// A hint "short|long" shows its short part.
wxString hint_text(const std::string& hint)
{
    // find returns npos for a hint with no '|', and substr then takes the whole hint. Example:
    // "Save|Saves the file" shows "Save".
    return wx_text(hint.substr(0, hint.find('|')));
}

// Menu items of a menu as wx menu items; ids from kFirstMenuId on, in the
// order of picked (separators and sub-menus take none).
constexpr int kFirstMenuId = wxID_HIGHEST + 1;

// Sub-menus are filled recursively into the same picked list, so ids stay unique across all levels
// and any id maps back to its item as picked[id - kFirstMenuId].
void fill_menu(wxMenu& menu, const std::vector<MenuItem*>& items, std::vector<MenuItem*>& picked)
{
    for (MenuItem* item : items) {
        // Hidden items take no place and no id.
        if (!item->visible)
            continue;
        // A caption of exactly "-" is a separator, as in the class library.
        if (item->caption == "-") {
            menu.AppendSeparator();
            continue;
        }
        // The toolkit shows the text after a tab as the shortcut column.
        const wxString caption = wx_text(item->caption) +
                                 (item->shortcut.empty() ? wxString() : "\t" + wx_text(item->shortcut));
        if (!item->items().empty()) {
            auto* sub = new wxMenu;
            fill_menu(*sub, item->items(), picked);
            // A sub-menu's own item takes no id and cannot be picked; only its enabled state is
            // passed on.
            menu.AppendSubMenu(sub, caption, hint_text(item->hint))->Enable(item->enabled);
            continue;
        }
        // Example: the third item picked gets kFirstMenuId + 2 and is stored as picked[2].
        const int id = kFirstMenuId + static_cast<int>(picked.size());
        picked.push_back(item);
        // Checked items and radio items are shown as check items; since show_menu builds the menu
        // on every opening, a check mark always reflects the item's current state.
        const bool checkable = item->checked || item->radio_item;
        wxMenuItem* made = menu.Append(id, caption, hint_text(item->hint), checkable ? wxITEM_CHECK : wxITEM_NORMAL);
        if (checkable)
            made->Check(item->checked);
        made->Enable(item->enabled);
    }
}

// Tree nodes as "level|text" lines: the tree widget is made again when this
// changes.
void tree_signature(const TreeNode* node, std::string& out)
{
    // Each node's level and text, then its children depth first, so any change of a text, an order
    // or a nesting changes the signature; expanded states and the selection are not part of it.
    out += std::to_string(node->level()) + "|" + node->text() + "\n";
    for (int i = 0; i < node->count(); ++i)
        tree_signature(node->child(i), out);
}

// Showing a window moves the focus into it, and a list that gets the focus
// picks an item in GTK: the widget events of the show are the window's own,
// not the user's, and the tree is read into the widgets again after it.
class FormDialog : public wxDialog {
public:
    using wxDialog::wxDialog;
    // FormView sets this to hold syncing_ while the toolkit shows the window and to read the form
    // back in once the show is over.
    std::function<void(bool showing)> around_show;
    bool Show(bool show = true) override
    {
        if (around_show)
            around_show(true);
        // The base class's result is passed on unchanged.
        const bool changed = wxDialog::Show(show);
        if (around_show)
            around_show(false);
        return changed;
    }
};

// The image list that a form's owner-drawing handlers paint from: a form
// that draws pictures in its cells has one.
const ImageListBase* form_images(const Form& form)
{
    // The first image list among the form's components, in their order; a form with none gives
    // null and its cells draw no pictures.
    for (Component* c : form.components())
        if (auto* list = dynamic_cast<ImageList*>(c))
            return list;
    return nullptr;
}

// The cells of a form's grid as the form draws them: the cell's colour and
// text, a check box drawn as a check box (its text after it), then what the
// grid's owner-drawing handler paints on the toolkit's canvas for the cell,
// replayed inside the cell.
class CellRenderer : public wxGridCellStringRenderer {
public:
    // Where the pictures of the last drawing of each cell lie (the grid
    // window's unscrolled coordinates), and the origin of the rectangle
    // that the handler was given for the cell: a click on a picture reaches
    // the form at the point of the grid that the handler drew it at.
    struct Pictures {
        // One record per drawn cell: origin is the cell's top-left in the view, form_origin where
        // the form's grid had it.
        struct Cell {
            wxPoint origin;       // the cell's rectangle in the view
            Point form_origin;    // and in the form's grid
            std::vector<wxRect> rects;
        };
        // Written by replay on each drawing of a cell that has a draw handler; a cell later drawn
        // with no pictures keeps its entry with no rectangles.
        std::map<std::pair<int, int>, Cell> cells;  // by (row, column)
        // The form's point of a click on a picture, if the click is on one.
        std::optional<Point> hit(int row, int col, wxPoint at) const
        {
            auto found = cells.find({row, col});
            if (found == cells.end())
                return std::nullopt;
            // The first rectangle holding the point wins; the point moves from the view's cell to
            // the form's. Example: origin (100,40), form_origin (98,38) and a click at (110,45)
            // give the form (108,43).
            for (const wxRect& r : found->second.rects)
                if (r.Contains(at))
                    return Point{found->second.form_origin.x + at.x - found->second.origin.x,
                                 found->second.form_origin.y + at.y - found->second.origin.y};
            return std::nullopt;
        }
    };

    // The picture store is shared with the grid's click handler in bind_grid and with every clone,
    // so a click sees what any copy drew.
    CellRenderer(StringGrid& grid, const ImageListBase* images, std::shared_ptr<Pictures> pictures)
        : grid_(grid), images_(images), pictures_(std::move(pictures)) {}
    // Drops the reference this renderer holds on the wrapping renderer it created.
    ~CellRenderer() override { wrap_->DecRef(); }
    // Clones share the grid, the image list and the picture store, but each gets its own bitmap
    // cache and wrapping renderer.
    wxGridCellRenderer* Clone() const override { return new CellRenderer(grid_, images_, pictures_); }

    // Where the box of a check-box cell goes: centred in a cell without a
    // text, else at its left.
    static wxRect box_rect(const wxRect& cell, bool with_text)
    {
        // At most 13 pixels, less in a cell under 15 pixels in either direction, and never
        // negative: a 10-high cell gives a side of 8.
        const int side = std::min({kBox, cell.width - 2, cell.height - 2});
        // With a text the box sits 2 pixels in from the left so that the text can follow it;
        // without one it is centred.
        const int x = with_text ? cell.x + 2 : cell.x + (cell.width - side) / 2;
        return {x, cell.y + (cell.height - side) / 2, std::max(side, 0), std::max(side, 0)};
    }

    // Check-box cells are tried first, then the node buttons of column 0, then wrapped text in a
    // word-wrapping grid, else plain text; an owner-draw handler's drawing then goes on top of any
    // of them.
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool selected) override
    {
        auto* adv = dynamic_cast<AdvStringGrid*>(&grid_);
        // The widget may hold more rows or columns than the model until sync_grid resizes it;
        // cells outside the model get only the plain drawing.
        const bool inside = col < grid_.col_count() && row < grid_.row_count();
        if (inside && adv && adv->has_check_box(col, row)) {
            // The base renderer only fills the background in the cell's colours.
            wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, selected);  // the background
            const wxString text = grid.GetCellValue(row, col);
            const wxRect box = box_rect(rect, !text.empty());
            wxRendererNative::Get().DrawCheckBox(&grid, dc, box,
                                                 adv->check_box_state(col, row) ? int(wxCONTROL_CHECKED) : 0);
            if (!text.empty()) {
                wxRect rest = rect;
                // The text begins 4 pixels right of the box and takes the rest of the cell.
                rest.x = box.GetRight() + 4;
                rest.width = rect.GetRight() - rest.x;
                SetTextColoursAndFont(grid, attr, dc, selected);
                grid.DrawTextRectangle(dc, text, rest, wxALIGN_LEFT, wxALIGN_CENTRE_VERTICAL);
            }
        } else if (inside && adv && col == 0 && adv->is_node(row)) {
            // A node row shows its expand button in place of a text, which sync_grid cleared.
            wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, selected);  // the background
            wxRendererNative::Get().DrawTreeItemButton(&grid, dc, node_button_rect(rect),
                                                       adv->node_open(row) ? int(wxCONTROL_EXPANDED) : 0);
        } else if (adv && adv->word_wrap) {
            // Multi-line cells break their texts at the cell's width.
            wrap_->Draw(grid, attr, dc, rect, row, col, selected);
        } else {
            wxGridCellStringRenderer::Draw(grid, attr, dc, rect, row, col, selected);
        }
        // Replayed after the base drawing, so the handler paints over it inside the cell.
        if (inside && grid_.on_draw_cell)
            replay(dc, rect, row, col);
    }

    // The tree button of a node row: a small square centred in its cell.
    static wxRect node_button_rect(const wxRect& cell)
    {
        // Shaped as box_rect but always centred and at most 11 pixels a side.
        const int side = std::max(0, std::min({kNodeButton, cell.width - 2, cell.height - 2}));
        return {cell.x + (cell.width - side) / 2, cell.y + (cell.height - side) / 2, side, side};
    }

private:
    static constexpr int kBox = 13;
    static constexpr int kNodeButton = 11;

    // The form's canvas records drawing operations instead of painting; the handler draws into it
    // and the recorded operations are then replayed on the toolkit's device context, moved into
    // this cell.
    void replay(wxDC& dc, const wxRect& rect, int row, int col)
    {
        Canvas& canvas = grid_.canvas();
        DrawState state;
        // The handler's state as the form sees the cell: fixed from the fixed rows and columns,
        // selected only for non-fixed cells in the selection, focused for the current cell.
        state.fixed = col < grid_.fixed_cols() || row < grid_.fixed_rows();
        state.selected = !state.fixed && grid_.selection().contains(col, row);
        state.focused = col == grid_.col() && row == grid_.row();
        auto* adv = dynamic_cast<AdvStringGrid*>(&grid_);
        // The canvas starts with the colour the grid itself fills the cell with, so a handler that
        // fills without choosing a colour matches the rest of the grid.
        canvas.brush_color = state.fixed ? clBtnFace : adv ? adv->cell_color(col, row) : grid_.color;
        canvas.pen_color = clBlack;
        canvas.font_color = grid_.font_color;
        // Operations recorded outside a cell drawing are dropped, so only this cell's drawing
        // replays.
        canvas.clear_ops();
        Rect at;
        try {
            // The cell as the toolkit lays it out, from where the form has
            // it: a merged cell is drawn as one, and the toolkit's cell
            // leaves out the grid line that the form counts.
            at = grid_.cell_rect(col, row);
            // The form's rectangle keeps its origin and takes the view's width and height.
            at.right = at.left + rect.width, at.bottom = at.top + rect.height;
            grid_.on_draw_cell(col, row, at, state);
        } catch (const std::exception&) {
            canvas.clear_ops();  // a cell the handler cannot draw keeps the grid's own drawing
            return;
        }
        // Offsets from form to view coordinates: a form cell at (98,38) drawn at (100,40) gives dx
        // = 2, dy = 2.
        const int dx = rect.x - at.left, dy = rect.y - at.top;
        // The cell's picture record is rebuilt on every drawing, so pictures no longer drawn stop
        // catching clicks.
        Pictures::Cell& drawn = pictures_->cells[{row, col}];
        drawn.origin = rect.GetTopLeft();
        drawn.form_origin = {at.left, at.top};
        drawn.rects.clear();
        // All replayed drawing is clipped to the cell, so nothing spills into its neighbours.
        wxDCClipper clip(dc, rect);
        for (const CanvasOp& op : canvas.ops()) {
            // The operation's rectangle in view coordinates; lines and texts move their points by
            // the same offsets.
            const wxRect r(op.rect.left + dx, op.rect.top + dy, op.rect.width(), op.rect.height());
            switch (op.kind) {
            case CanvasOp::Kind::fill_rect:
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(wx_colour(op.color)));
                dc.DrawRectangle(r);
                break;
            case CanvasOp::Kind::frame_rect:
                dc.SetPen(wxPen(wx_colour(op.color)));
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
                dc.DrawRectangle(r);
                break;
            case CanvasOp::Kind::line:
                dc.SetPen(wxPen(wx_colour(op.color)));
                dc.DrawLine(op.from.x + dx, op.from.y + dy, op.to.x + dx, op.to.y + dy);
                break;
            case CanvasOp::Kind::text: {
                // A text is clipped to its own rectangle as well as to the cell.
                wxDCClipper inner(dc, r);
                dc.SetTextForeground(wx_colour(op.color));
                dc.DrawText(wx_text(op.text), op.from.x + dx, op.from.y + dy);
                break;
            }
            case CanvasOp::Kind::draw_image:
                // An index with no picture draws nothing and records no rectangle.
                if (const wxBitmap* b = image(op.image_index)) {
                    dc.DrawBitmap(*b, r.x, r.y, true);
                    // Only the part of a picture inside the cell can be clicked.
                    drawn.rects.push_back(r.Intersect(rect));
                }
                break;
            }
        }
        // Cleared again so that the canvas holds no operations between drawings.
        canvas.clear_ops();
    }

    // The list's picture as a bitmap, its bottom-left pixel transparent as
    // the class library draws list images.
    const wxBitmap* image(int index)
    {
        // Each index is converted once and cached; an empty picture is cached as an invalid
        // bitmap, so it is not converted again and still draws nothing.
        if (!images_ || index < 0 || index >= images_->count())
            return nullptr;
        auto found = bitmaps_.find(index);
        if (found == bitmaps_.end()) {
            const Picture& p = images_->get(index);
            wxBitmap b;
            if (!p.empty()) {
                wxImage image = wx_image(p, 0, p.width());
                const Color key = p.pixel(0, p.height() - 1);
                image.SetMaskColour(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
                b = wxBitmap(image);
            }
            found = bitmaps_.emplace(index, b).first;
        }
        return found->second.IsOk() ? &found->second : nullptr;
    }

    // The form's grid, read on every drawing.
    StringGrid& grid_;
    // May be null; images then never draw.
    const ImageListBase* images_;
    std::shared_ptr<Pictures> pictures_;
    // Bitmaps by image index, filled by image().
    std::map<int, wxBitmap> bitmaps_;
    // Used only for cells of a word-wrapping grid; its reference is dropped in the destructor.
    wxGridCellAutoWrapStringRenderer* wrap_ = new wxGridCellAutoWrapStringRenderer;
};

} // namespace

// One per control, plus one per tab sheet that has a page, owned by FormView::widgets_ in build
// order; sync walks them in that order, so parents are refreshed before their children.
struct FormView::Widget {
    Control* control = nullptr;
    Kind kind = Kind::box;
    wxWindow* window = nullptr;    // placed at the control's bounds
    wxWindow* inner = nullptr;     // where the children go
    // Panels only: the caption text laid over the panel.
    wxStaticText* caption = nullptr;
    // Groups and radio groups only: the framed box that fills the panel.
    wxStaticBox* frame = nullptr;
    std::vector<wxWindow*> parts;  // radio group items, status panels
    std::vector<TabSheet*> pages;  // page control: the sheet of each wx page
    // The items last shown by a combo, list or radio group, as UTF-8; compared with the model's to
    // rebuild the items only on a change.
    std::vector<std::string> items;
    // The last shown state of a tree, image or wrapping label, compared to skip updates that
    // change nothing.
    std::string signature;
};

FormView::FormView(WxDriver& driver, Form& form, wxWindow* parent, bool modal)
    : driver_(driver), form_(form), modal_(modal)
{
    // A normal form has a title bar, system menu and close box; a borderless one has no frame at
    // all.
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if (form.border_style == BorderStyle::none)
        style = wxBORDER_NONE;
    // Only a sizeable form can be resized or maximized by the user.
    if (form.sizeable())
        style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
    auto dialog = std::make_unique<FormDialog>(parent, wxID_ANY, wx_text(form.caption()), wxDefaultPosition,
                                               wxDefaultSize, style, wx_text(form.name()));
    // During the toolkit's show the window's events are the view's own; afterwards the form is
    // read into the widgets again, undoing what the show changed (the focus, a list's pick).
    dialog->around_show = [this](bool showing) {
        syncing_ = showing;
        if (!showing)
            sync();
    };
    if (modal) {
        // A modal form stands above its owner under any window manager: it
        // is raised as soon as it is on the screen.
        dialog->Bind(wxEVT_SHOW, [d = dialog.get()](wxShowEvent& event) {
            event.Skip();
            if (event.IsShown())
                d->Raise();
        });
    }
    // Held by the view from here on; handlers bound below reach the dialog through dialog_.
    dialog_ = std::move(dialog);
    // Held while the widgets are made, so events raised by creating them are not taken as the
    // user's; released just before the first sync.
    syncing_ = true;
    set_font(dialog_.get(), form);
    content_ = dialog_.get();
    if (form.menu) {
        // The form's client area lies below its menu bar, as in the class
        // library: the controls go into a panel under a strip of titles.
        menu_height_ = kMenuBarHeight;
        // A bar as wide as the client area at the top, with content_ under it; controls keep the
        // form's client coordinates inside content_.
        menu_bar_ = new wxPanel(dialog_.get(), wxID_ANY, wxPoint(0, 0), wxSize(form.client_width(), menu_height_));
        menu_bar_->SetName("menu_bar");
        content_ = new wxPanel(dialog_.get(), wxID_ANY, wxPoint(0, menu_height_),
                               wxSize(form.client_width(), form.client_height()));
        content_->SetName("client_area");
        build_menu_bar();
    }
    for (Control* c : form.children())
        build(*c, content_);
    // The window's client area holds the form's plus the bar: a 300 x 200 form with a menu gets
    // 300 x 220.
    dialog_->SetClientSize(form.client_width(), form.client_height() + menu_height_);
    // The user cannot drag the window smaller than the form allows.
    const SizeConstraints& least = form.constraints;
    // The form's minimums are outer sizes; subtracting the frame that the form counts gives client
    // sizes. Example: min_width 200 on a form 208 wide with a 200 client gives 192.
    if (form.sizeable() && (least.min_width > 0 || least.min_height > 0))
        dialog_->SetMinClientSize(
            wxSize(std::max(0, least.min_width - (form.width() - form.client_width())),
                   std::max(0, least.min_height - (form.height() - form.client_height())) + menu_height_));
    // The first focus goes to the form's active control; a sheet is skipped, its window being a
    // notebook page.
    for (const auto& w : widgets_)
        if (w->control == form.active_control() && w->kind != Kind::sheet)
            w->window->SetFocus();
    // Remembered, so follow_focus does not move the focus again on the first sync.
    focus_shown_ = form.active_control();
    syncing_ = false;
    sync();
    if (modal)
        dialog_->CentreOnParent();
    else
        place_beside(parent);

    // Bound after the first sync, so the sizes set while building never reach the size handler.
    bind_dialog();
    // The timer sends its events to the dialog, so they end with the dialog.
    timer_.SetOwner(dialog_.get());
    dialog_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_tick(); });
    // A clock step below 1 ms is raised to 1.
    timer_.Start(std::max(1, driver_.clock_step_ms));
}

// The window's own events: its close box, Enter and Escape, its size.
void FormView::bind_dialog()
{
    // The close box never closes the window itself: the close is vetoed when it can be, the form
    // decides through close(), and act's check_end ends the modal loop if the form ended.
    dialog_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& ev) {
        if (ev.CanVeto())
            ev.Veto();
        act([](FormSession& s) { s.close(); });
    });
    // The hook sees each key before the focused widget does.
    dialog_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& ev) {
        const int code = ev.GetKeyCode();
        wxWindow* focus = wxWindow::FindFocus();
        auto* text = dynamic_cast<wxTextCtrl*>(focus);
        bool in_grid_editor = false;
        // Walks up from the focus: a focus inside a grid whose cell editor is open means the key
        // belongs to the editor.
        for (wxWindow* up = focus; up; up = up->GetParent())
            if (auto* grid = dynamic_cast<wxGrid*>(up))
                in_grid_editor = grid->IsCellEditControlShown();
        // In a cell editor Escape cancels the edit there; anywhere else the form handles it.
        if (code == WXK_ESCAPE && !in_grid_editor) {
            act([](FormSession& s) { s.escape(); });
            return;
        }
        // Tab and Shift+Tab go to the toolkit, which knows the order the
        // controls are shown in and steps a grid through its cells; the
        // display's focus follows. An open cell editor gives its text to
        // the grid first.
        if (code == WXK_TAB && !ev.ControlDown() && !ev.AltDown() && !(text && text->IsMultiLine())) {
            // The Tab reaches the form as a key of its active control, so that control's key
            // handlers see it; with no active control the form moves the focus itself.
            const bool back = ev.ShiftDown();
            auto tab = [this, back] {
                act([back](FormSession& s) {
                    Form& f = s.form();
                    if (Control* a = f.active_control())
                        s.key(a->name(), vkTab, ShiftState{back, false, false});
                    else
                        f.run_user_action([&f, back] { f.select_next(!back); });
                });
            };
            if (in_grid_editor) {
                for (wxWindow* up = focus; up; up = up->GetParent())
                    if (auto* grid = dynamic_cast<wxGrid*>(up)) {
                        // Saving the editor's text raises the grid's change event, whose handler
                        // queues the edit.
                        grid->SaveEditControlValue();
                        grid->HideCellEditControl();
                        break;
                    }
                // The edit reaches the toolkit in a call queued before this.
                dialog_->CallAfter(tab);
            } else {
                tab();
            }
            return;
        }
        // Enter goes to the toolkit also on a focused button: the button
        // that the toolkit sees focused clicks itself.
        if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && !in_grid_editor && !(text && text->IsMultiLine())) {
            act([](FormSession& s) { s.enter(); });
            return;
        }
        // Every other key goes on to the focused widget.
        ev.Skip();
    });
    // Only a user's resize of a shown, sizeable window reaches the form; sizes set during a sync
    // or an action are the form's own and do not come back.
    dialog_->Bind(wxEVT_SIZE, [this](wxSizeEvent& ev) {
        ev.Skip();
        if (syncing_ || acting_ || retired_ || !form_.sizeable() || !dialog_->IsShown())
            return;
        wxSize cs = dialog_->GetClientSize();
        // The menu bar's strip is not part of the form's client area.
        cs.y -= menu_height_;
        if (cs.x == form_.client_width() && cs.y == form_.client_height())
            return;
        // The form's frame is added back: a 420 x 330 client on a form 408 x 334 with a 400 x 300
        // client gives 428 x 364.
        const int w = cs.x + form_.width() - form_.client_width();
        const int h = cs.y + form_.height() - form_.client_height();
        act([w, h](FormSession& s) { s.resize(w, h); });
    });
}

FormView::~FormView()
{
    // The form may be gone already (a modeless one destroyed while shown).
    retired_ = true;
    // retired_, set just before, keeps late events away from the form; the timer stops before the
    // dialog goes.
    timer_.Stop();
    dialog_.reset();
}

void FormView::place_beside(wxWindow* parent)
{
    // Form positions are screen positions; the modal form under this one
    // stands where the view centred it, not where its form says.
    wxPoint at(form_.left(), form_.top());
    // Only under the innermost modal dialog: the offset between the two forms is kept from where
    // that dialog really stands. Example: under a form at (100,100) shown at (300,200), a form at
    // (150,120) goes to (350,220).
    if (!driver_.levels_.empty() && parent == &driver_.levels_.back()->dialog()) {
        const Form& under = driver_.levels_.back()->form();
        at = parent->GetPosition() + wxPoint(form_.left() - under.left(), form_.top() - under.top());
    }
    dialog_->Move(at);
}

// The window is hidden, not destroyed, since an event handler of this view may still be running;
// the driver keeps the view until it can go.
void FormView::retire()
{
    retired_ = true;
    timer_.Stop();
    dialog_->Hide();
}

void FormView::build(Control& c, wxWindow* parent)
{
    // The widget is stored before its children are built, so widgets_ lists every parent before
    // its children.
    auto owned = std::make_unique<Widget>();
    Widget& w = *owned;
    w.control = &c;
    w.kind = kind_of(c);
    widgets_.push_back(std::move(owned));
    // A page control's children become notebook pages rather than ordinary child windows.
    if (w.kind == Kind::pages) {
        w.window = w.inner = make(c, parent, w);
        w.window->SetName(wx_text(c.name()));
        set_font(w.window, c);
        auto* book = static_cast<wxNotebook*>(w.window);
        for (Control* child : c.children()) {
            auto* sheet = dynamic_cast<TabSheet*>(child);
            // Hidden sheets and sheets without a tab get no page, so the notebook's page numbers
            // can differ from the sheets' page indexes; pages maps one to the other.
            if (!sheet || !sheet->visible() || !sheet->tab_visible)
                continue;
            auto page = std::make_unique<Widget>();
            page->control = sheet;
            page->kind = Kind::sheet;
            page->window = page->inner = new wxPanel(book, wxID_ANY);
            page->window->SetName(wx_text(sheet->name()));
            book->AddPage(page->window, wx_text(sheet->caption()));
            w.pages.push_back(sheet);
            wxWindow* into = page->inner;
            widgets_.push_back(std::move(page));
            for (Control* grandchild : sheet->children())
                build(*grandchild, into);
        }
        // The notebook's own handlers are bound once its pages exist.
        bind(w);
        return;
    }
    w.window = make(c, parent, w);
    // make leaves inner unset, so the children go into the widget itself.
    if (!w.inner)
        w.inner = w.window;
    w.window->SetName(wx_text(c.name()));
    set_font(w.window, c);
    bind(w);
    // Children of a control that takes none get no widgets.
    if (c.accepts_children())
        for (Control* child : c.children())
            build(*child, w.inner);
}

wxWindow* FormView::make(Control& c, wxWindow* parent, Widget& w)
{
    // Positions are relative to the parent, as the toolkit's child windows place them too.
    const wxPoint pos(c.left(), c.top());
    const wxSize size(c.width(), c.height());
    const wxString text = wx_text(c.caption());
    switch (w.kind) {
    case Kind::label:
        // Without auto-resize the label keeps the form's size whatever its text.
        return new wxStaticText(parent, wxID_ANY, text, pos, size,
                                label_style(static_cast<Label&>(c).alignment) | wxST_NO_AUTORESIZE);
    case Kind::edit: {
        auto& e = static_cast<Edit&>(c);
        // Any password character hides the text; the character itself is not used.
        return new wxTextCtrl(parent, wxID_ANY, text, pos, size, e.password_char ? wxTE_PASSWORD : 0);
    }
    // The memo's text reaches the widget with LF line ends.
    case Kind::memo: return new wxTextCtrl(parent, wxID_ANY, wx_text(to_lf(c.text())), pos, size, wxTE_MULTILINE);
    case Kind::button: {
        const wxBitmap picture = button_bitmap(static_cast<Button&>(c));
        if (static_cast<Button&>(c).flat)
            return new FlatButton(parent, text, picture, pos, size);
        // A button without a caption shows only its picture.
        auto* button = new wxButton(parent, wxID_ANY, text, pos, size, text.empty() ? wxBU_NOTEXT : 0);
        if (picture.IsOk())
            button->SetBitmap(picture);
        return button;
    }
    // Always three-state, so that the form's grayed state can be shown.
    case Kind::check: return new wxCheckBox(parent, wxID_ANY, text, pos, size, wxCHK_3STATE);
    case Kind::radio: {
        // The first radio button of each parent starts a group, as siblings
        // are one group in the class library.
        bool first = true;
        // Only radios built earlier are checked, so the first radio of a parent in build order
        // gets wxRB_GROUP and starts the group.
        for (const auto& other : widgets_)
            if (other->kind == Kind::radio && other->control != &c && other->control->parent() == c.parent())
                first = false;
        return new wxRadioButton(parent, wxID_ANY, text, pos, size, first ? wxRB_GROUP : 0);
    }
    case Kind::combo: {
        auto& cb = static_cast<ComboBox&>(c);
        w.items = utf8_items(cb.items());
        // A drop-down list style gets a read-only combo that cannot be typed into.
        return new wxComboBox(parent, wxID_ANY, text, pos, size, wx_items(w.items),
                              cb.style == ComboStyle::drop_down_list ? wxCB_READONLY : 0);
    }
    case Kind::list: {
        auto& lb = static_cast<ListBox&>(c);
        w.items = utf8_items(lb.items());
        // Multi-select lists take extended selection, with Shift and Ctrl ranges.
        return new wxListBox(parent, wxID_ANY, pos, size, wx_items(w.items),
                             lb.multi_select ? wxLB_EXTENDED : wxLB_SINGLE);
    }
    case Kind::radio_group:
    case Kind::group: {
        // The frame is a child of the panel at its origin, and the group's children go into the
        // panel, so they lie inside the frame; sync keeps the frame the panel's size.
        auto* panel = new wxPanel(parent, wxID_ANY, pos, size, wxBORDER_NONE);
        w.frame = new wxStaticBox(panel, wxID_ANY, text, wxPoint(0, 0), size);
        return panel;
    }
    case Kind::panel: {
        auto& p = static_cast<Panel&>(c);
        // The bevel is drawn inside the panel, as in the class library: its
        // children have the whole panel for their client area.
        auto* panel = new wxPanel(parent, wxID_ANY, pos, size, wxBORDER_NONE);
        // Only a raised or lowered outer bevel is painted; the two colours swap between the two.
        if (p.bevel_outer != Bevel::none) {
            const bool raised = p.bevel_outer == Bevel::raised;
            panel->Bind(wxEVT_PAINT, [panel, raised](wxPaintEvent&) {
                wxPaintDC dc(panel);
                const wxSize sz = panel->GetClientSize();
                const wxColour light(0xFF, 0xFF, 0xFF), dark(0xA0, 0xA0, 0xA0);
                dc.SetPen(wxPen(raised ? light : dark));
                dc.DrawLine(0, 0, sz.x - 1, 0);
                dc.DrawLine(0, 0, 0, sz.y - 1);
                dc.SetPen(wxPen(raised ? dark : light));
                dc.DrawLine(sz.x - 1, 0, sz.x - 1, sz.y);
                dc.DrawLine(0, sz.y - 1, sz.x, sz.y - 1);
            });
        }
        // The caption is 16 high and centred vertically: a 41-high panel puts it at y = 12;
        // sync_widget moves it to the top for collapsible panels.
        w.caption = new wxStaticText(panel, wxID_ANY, text, wxPoint(0, std::max(0, c.height() / 2 - 8)),
                                     wxSize(c.width(), 16), label_style(p.alignment) | wxST_NO_AUTORESIZE);
        return panel;
    }
    case Kind::pages: return new wxNotebook(parent, wxID_ANY, pos, size);
    case Kind::grid: {
        auto* grid = new wxGrid(parent, wxID_ANY, pos, size);
        // Made with no cells; sync_grid adds the model's rows and columns.
        grid->CreateGrid(0, 0);
        // No row or column labels: the form's fixed rows and columns are the headers.
        grid->SetRowLabelSize(0);
        grid->SetColLabelSize(0);
        // Narrow columns are the grids' own (a tree column of 4 pixels,
        // hidden columns of 1): the widget takes every width it is given.
        grid->SetColMinimalAcceptableWidth(0);
        grid->SetRowMinimalAcceptableHeight(0);
        // Rows keep the form's heights; columns can still be resized, and the COL_SIZE handler
        // tells the form.
        grid->DisableDragRowSize();
        return grid;
    }
    case Kind::tree: {
        auto* tree = new wxTreeCtrl(parent, wxID_ANY, pos, size,
                                    wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN);
        // A hidden root holds the top nodes, which sync_tree adds.
        tree->AddRoot(wxString());
        return tree;
    }
    // Made empty; sync_image sets its picture.
    case Kind::image: return new wxStaticBitmap(parent, wxID_ANY, wxNullBitmap, pos, size);
    // Its panels are made by sync_status.
    case Kind::status: return new wxPanel(parent, wxID_ANY, pos, size, wxBORDER_SUNKEN);
    // The range of 100 is replaced by sync_progress.
    case Kind::progress: return new wxGauge(parent, wxID_ANY, 100, pos, size);
    case Kind::splitter: {
        auto* bar = new wxPanel(parent, wxID_ANY, pos, size, wxBORDER_NONE);
        // A bar aligned to the top or bottom moves up and down, any other left and right; the
        // cursor shows which.
        const bool across = c.align() == Align::top || c.align() == Align::bottom;
        bar->SetCursor(wxCursor(across ? wxCURSOR_SIZENS : wxCURSOR_SIZEWE));
        return bar;
    }
    case Kind::sheet:
    case Kind::box: break;
    }
    // Sheets are built by build itself, so only boxes end up here as bordered panels.
    return new wxPanel(parent, wxID_ANY, pos, size, wxBORDER_SIMPLE);
}

// One title a top item: a title with items drops its menu, one without is
// a command of its own.
void FormView::build_menu_bar()
{
    // Titles are placed left to right, each its best width plus 8 pixels.
    int x = 0;
    for (MenuItem* item : form_.menu->items()) {
        auto* title = new wxButton(menu_bar_, wxID_ANY, wx_text(item->caption), wxPoint(x, 0), wxDefaultSize,
                                   wxBU_EXACTFIT | wxBORDER_NONE);
        title->SetName(wx_text(item->name()));
        const wxSize best = title->GetBestSize();
        title->SetSize(x, 0, best.x + 8, menu_height_);
        x += best.x + 8;
        menu_titles_.push_back({item, title});
        // A title without items is clicked as a command; one with items drops its menu just under
        // the title.
        title->Bind(wxEVT_BUTTON, [this, item, title](wxCommandEvent&) {
            if (item->items().empty()) {
                const std::string name = item->name();
                act([&](FormSession& s) { s.click(name); });
            } else {
                show_menu(item->items(), title, wxPoint(0, title->GetSize().y));
            }
        });
    }
}

// Run on every sync: captions, visibility and enabled states follow the form, and hidden titles
// take no room, so the titles after them move left.
void FormView::sync_menu_bar()
{
    int x = 0;
    for (auto& [item, title] : menu_titles_) {
        set_label(title, wx_text(item->caption));
        if (title->IsShown() != item->visible)
            title->Show(item->visible);
        if (title->IsThisEnabled() != item->enabled)
            title->Enable(item->enabled);
        if (!item->visible)
            continue;
        const int w = title->GetBestSize().x + 8;
        // Resized only when the place differs, which saves needless layouts.
        if (title->GetRect() != wxRect(x, 0, w, menu_height_))
            title->SetSize(x, 0, w, menu_height_);
        x += w;
    }
}

// No menu opens for a retired view, after a failure, or once the modal form has ended.
void FormView::show_menu(const std::vector<MenuItem*>& items, wxWindow* at, wxPoint pos)
{
    if (retired_ || error_ || form_.modal_ended())
        return;
    wxMenu menu;
    std::vector<MenuItem*> picked;
    fill_menu(menu, items, picked);
    // Blocks in the toolkit's popup loop; when nothing is picked the id falls outside the picked
    // range and nothing happens.
    const int id = at->GetPopupMenuSelectionFromUser(menu, pos);
    const int index = id - kFirstMenuId;
    if (index < 0 || index >= static_cast<int>(picked.size()))
        return;
    // The item is clicked through the session by its name.
    const std::string name = picked[index]->name();
    act([&](FormSession& s) { s.click(name); });
}

// The control's popup menu, when the toolkit opened it for the user.
void FormView::popup(Control* control, wxWindow* at)
{
    // The menu opens only if the form's context-menu handler marked it shown; the mark is cleared
    // first so that it opens once.
    PopupMenu* menu = control->popup_menu;
    if (!menu || !menu->shown())
        return;
    menu->set_shown(false);
    show_menu(menu->items(), at, wxDefaultPosition);
}

void FormView::bind(Widget& w)
{
    // Handlers keep the control's name by value; the session finds controls by name.
    const std::string name = w.control->name();
    Control* control = w.control;
    wxWindow* window = w.window;
    // The focus that the user moves (Tab, a click) moves in the toolkit too,
    // so that Enter, Escape and the focus handlers see the same control.
    if (control->focusable())
        window->Bind(wxEVT_SET_FOCUS, [this, control](wxFocusEvent& ev) {
            // A focus moved by the user becomes the form's focus; a focus set by the view during a
            // sync, or onto a control already focused, sends nothing.
            ev.Skip();
            if (!retired_ && !syncing_ && !control->focused())
                act([&](FormSession&) { form_.run_user_action([control] { control->set_focus(); }); });
        });
    // Grids open their menu from the cell right-click handler instead.
    if (control->popup_menu && w.kind != Kind::grid)
        window->Bind(wxEVT_CONTEXT_MENU, [this, name, control, window](wxContextMenuEvent& ev) {
            // A menu asked for from the keyboard has no position and is taken at the control's top
            // left.
            const wxPoint at = ev.GetPosition() == wxDefaultPosition ? wxPoint(0, 0)
                                                                      : window->ScreenToClient(ev.GetPosition());
            // The form's handler runs first, then popup opens the menu if the handler marked it
            // shown.
            act([&](FormSession& s) { s.context_menu(name, {at.x, at.y}); });
            popup(control, window);
        });
    switch (w.kind) {
    case Kind::button:
        window->Bind(wxEVT_BUTTON, [this, name](wxCommandEvent&) { act([&](FormSession& s) { s.click(name); }); });
        break;
    case Kind::check:
        // The widget's own toggle is replaced on the following sync by the form's state after the
        // click.
        window->Bind(wxEVT_CHECKBOX, [this, name](wxCommandEvent&) { act([&](FormSession& s) { s.click(name); }); });
        break;
    case Kind::radio:
        // Only the button turned on sends; the form checks it and unchecks its siblings.
        window->Bind(wxEVT_RADIOBUTTON,
                     [this, name](wxCommandEvent&) { act([&](FormSession& s) { s.check(name, true); }); });
        break;
    case Kind::panel:
    case Kind::label:
    case Kind::image: {
        // Panels (colour swatches, caption bars), labels and pictures take
        // clicks too; a collapsible panel's caption bar opens or closes it.
        auto* panel = dynamic_cast<Panel*>(control);
        auto clicked = [this, name, panel](wxMouseEvent& ev) {
            ev.Skip();
            if (retired_ || syncing_)
                return;
            const int y = ev.GetPosition().y;
            // A click in the top caption_bar_height pixels of a collapsible panel opens or closes
            // it; anywhere else it is a click.
            if (panel && panel->collapsible && y < panel->caption_bar_height) {
                const bool collapse = !panel->collapsed();
                act([&](FormSession& s) { s.collapse_panel(name, collapse); });
            } else {
                act([&](FormSession& s) { s.click(name); });
            }
        };
        // The event is skipped, so the toolkit's own handling of the release still runs.
        window->Bind(wxEVT_LEFT_UP, clicked);
        // The caption covers part of the panel, so it gets the same handler; a collapsible panel's
        // caption starts at y = 0, so its y matches the panel's.
        if (w.caption)
            w.caption->Bind(wxEVT_LEFT_UP, clicked);
        break;
    }
    case Kind::splitter: {
        // A drag of the bar moves the splitter by as much as the mouse went.
        auto* s = static_cast<Splitter*>(control);
        // Shared between the press and release handlers of this bar.
        auto start = std::make_shared<wxPoint>();
        window->Bind(wxEVT_LEFT_DOWN, [window, start](wxMouseEvent& ev) {
            *start = ev.GetPosition();
            window->CaptureMouse();
        });
        // A lost capture is taken without action; a later release still moves the splitter by its
        // distance from the press.
        window->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
        window->Bind(wxEVT_LEFT_UP, [this, name, s, window, start](wxMouseEvent& ev) {
            if (window->HasCapture())
                window->ReleaseMouse();
            // Measured in the bar's own coordinates, which do not move during the drag. Example: a
            // splitter at 120 dragged 15 pixels right moves to 135.
            const wxPoint d = ev.GetPosition() - *start;
            const bool across = s->align() == Align::top || s->align() == Align::bottom;
            const int to = s->position() + (across ? d.y : d.x);
            // A click without movement sends nothing.
            if (to != s->position())
                act([&](FormSession& f) { f.move_splitter(name, to); });
        });
        break;
    }
    case Kind::edit: bind_edit(w); break;
    case Kind::memo: bind_memo(w); break;
    case Kind::combo: bind_combo(w); break;
    case Kind::list: bind_list(w); break;
    case Kind::pages: bind_pages(w); break;
    case Kind::grid: bind_grid(w); break;
    case Kind::tree: bind_tree(w); break;
    default: break;
    }
}

void FormView::bind_edit(Widget& w)
{
    const std::string name = w.control->name();
    Control* control = w.control;
    wxWindow* window = w.window;
    auto* text = static_cast<wxTextCtrl*>(window);
    auto* edit = static_cast<Edit*>(control);
    // The desktop's entry takes a typed character over its selection
    // itself, dropping the selected text before the character reaches the
    // key filter (Ctrl+A, then typing): the selection that the character
    // replaces is the one the key found when it was pressed.
    struct AtKey {
        // The widget's text and selection as a key found them when pressed.
        wxString value;
        long from = 0, to = 0;
    };
    // Shared by this edit's three key handlers: set at key down, cleared at key up, read by the
    // character handler.
    auto at_key = std::make_shared<std::optional<AtKey>>();
    window->Bind(wxEVT_KEY_DOWN, [text, at_key](wxKeyEvent& ev) {
        ev.Skip();
        AtKey k;
        k.value = text->GetValue();
        text->GetSelection(&k.from, &k.to);
        *at_key = k;
    });
    window->Bind(wxEVT_KEY_UP, [at_key](wxKeyEvent& ev) {
        ev.Skip();
        at_key->reset();
    });
    // Typed characters go through the key filters; the widget then shows
    // what the toolkit made of them.
    window->Bind(wxEVT_CHAR, [this, name, text, edit, at_key](wxKeyEvent& ev) {
        // Only characters typed by the user are filtered; none are filtered during a sync or an
        // action.
        if (retired_ || syncing_ || acting_)
            return;
        const int code = ev.GetKeyCode();
        const int vk = virtual_key(code);
        const wxChar uni = ev.GetUnicodeKey();
        // Passed to the widget unhandled: Ctrl or Alt shortcuts, Tab, Enter and Escape (the char
        // hook takes those), Shift with a navigation key, and control characters other than
        // Backspace. A handled character is not skipped, so the widget never inserts it; the
        // form's text comes back by sync.
        if (ev.ControlDown() || ev.AltDown() || code == WXK_TAB || code == WXK_RETURN || code == WXK_ESCAPE ||
            (vk && ev.ShiftDown()) || (!vk && code != WXK_BACK && (uni == WXK_NONE || uni < 32))) {
            ev.Skip();
            return;
        }
        // Backspace reaches the form as "\b", any other character as its UTF-8 bytes.
        std::string chars = code == WXK_BACK ? std::string("\b") : utf8_of(wxString(uni));
        // A character that code page 1250 cannot hold is dropped before it reaches the form.
        if (!vk && !fits_cp1250(chars))
            return;
        long from = 0, to = 0;
        text->GetSelection(&from, &to);
        // A value already changed since key down means the widget replaced its selection itself.
        // Example: Ctrl+A then "x" on "hello": key down saw 0 to 5, so the form gets the selection
        // 0 to 5, not the empty one left.
        if (*at_key && (*at_key)->value != text->GetValue())
            from = (*at_key)->from, to = (*at_key)->to;
        // The form takes a selection as start and length.
        edit->set_selection(static_cast<int>(from), static_cast<int>(to - from));
        // Tells sync_edit to put the form's selection back on this widget even when its text is
        // unchanged, so the caret follows the form.
        acted_ = edit;
        const ShiftState shift{ev.ShiftDown(), ev.ControlDown(), ev.AltDown()};
        if (vk)
            act([&](FormSession& s) { s.key(name, vk, shift); });
        else
            act([&](FormSession& s) { s.type(name, chars); });
        acted_ = nullptr;
    });
    // Any other change of the widget's text (a paste, a cut) reaches the form as the whole new
    // value; during a sync act ignores it.
    window->Bind(wxEVT_TEXT, [this, name, text](wxCommandEvent&) {
        const std::string value = utf8_of(text->GetValue());
        take_text(name, value);
    });
}

void FormView::take_text(const std::string& control, const std::string& utf8)
{
    // A text that the code page cannot hold is refused by syncing the widget back to the form's
    // text.
    if (fits_cp1250(utf8))
        act([&](FormSession& s) { s.set_text(control, utf8); });
    else
        sync();
}

void FormView::bind_memo(Widget& w)
{
    const std::string name = w.control->name();
    wxWindow* window = w.window;
    auto* text = static_cast<wxTextCtrl*>(window);
    window->Bind(wxEVT_TEXT, [this, name, text](wxCommandEvent&) {
        // Read back with CRLF line ends, as the form keeps them.
        const std::string value = to_crlf(utf8_of(text->GetValue()));
        take_text(name, value);
    });
}

void FormView::bind_combo(Widget& w)
{
    const std::string name = w.control->name();
    wxWindow* window = w.window;
    auto* combo = static_cast<wxComboBox*>(window);
    window->Bind(wxEVT_COMBOBOX, [this, name, combo](wxCommandEvent&) {
        const int i = combo->GetSelection();
        if (i != wxNOT_FOUND)
            act([&](FormSession& s) { s.select(name, i); });
    });
    window->Bind(wxEVT_TEXT, [this, name, combo](wxCommandEvent&) {
        // Picking an item changes the text too; the pick is its own event.
        const int i = combo->GetSelection();
        const std::string value = utf8_of(combo->GetValue());
        if (i != wxNOT_FOUND && utf8_of(combo->GetString(i)) == value)
            return;
        take_text(name, value);
    });
}

void FormView::bind_list(Widget& w)
{
    const std::string name = w.control->name();
    Control* control = w.control;
    wxWindow* window = w.window;
    auto* list = static_cast<wxListBox*>(window);
    auto* lb = static_cast<ListBox*>(control);
    window->Bind(wxEVT_LISTBOX, [this, name, list, lb](wxCommandEvent&) {
        const int i = list->GetSelection();
        // In a single-select list a pick of the item the form already has sends nothing; a
        // multi-select list sends every change.
        if (!retired_ && i != wxNOT_FOUND && (lb->multi_select || i != lb->item_index()))
            act([&](FormSession& s) { s.select(name, i); });
    });
    window->Bind(wxEVT_LISTBOX_DCLICK,
                 [this, name](wxCommandEvent&) { act([&](FormSession& s) { s.dbl_click(name); }); });
}

void FormView::bind_pages(Widget& w)
{
    const std::string name = w.control->name();
    wxWindow* window = w.window;
    auto* book = static_cast<wxNotebook*>(window);
    Widget* pw = &w;
    // The toolkit's page change is vetoed and asked of the form after the event; sync_pages then
    // shows the form's page, and with syncing_ set its change passes.
    window->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this, name, book, pw](wxBookCtrlEvent& ev) {
        // Events of nested notebooks reach this one too; only its own are handled.
        if (syncing_ || ev.GetEventObject() != book)
            return;
        ev.Veto();
        const int wx_page = ev.GetSelection();
        if (wx_page < 0 || wx_page >= static_cast<int>(pw->pages.size()))
            return;
        // The wx page number becomes the sheet's page index in the form; the two differ when
        // sheets are hidden.
        const int index = pw->pages[wx_page]->page_index();
        // The form acts after the notebook's event has ended.
        dialog_->CallAfter([this, name, index] { act([&](FormSession& s) { s.select(name, index); }); });
    });
}

void FormView::bind_grid(Widget& w)
{
    const std::string name = w.control->name();
    Control* control = w.control;
    wxWindow* window = w.window;
    auto* grid = static_cast<wxGrid*>(window);
    auto* g = static_cast<StringGrid*>(control);
    auto pictures = std::make_shared<CellRenderer::Pictures>();
    // One renderer serves every cell; it reads the form's grid at each drawing.
    grid->SetDefaultRenderer(new CellRenderer(*g, form_images(form_), pictures));
    // Space on the current cell's check box toggles it as a click does.
    grid->Bind(wxEVT_KEY_DOWN, [this, name, g, grid](wxKeyEvent& ev) {
        auto* adv = dynamic_cast<AdvStringGrid*>(g);
        const int c = grid->GetGridCursorCol(), r = grid->GetGridCursorRow();
        // Space passes through unless the current cell lies inside the model and has a check box.
        if (ev.GetKeyCode() != WXK_SPACE || ev.HasAnyModifiers() || retired_ || !adv || c < 0 || r < 0 ||
            c >= adv->col_count() || r >= adv->row_count() || !adv->has_check_box(c, r)) {
            ev.Skip();
            return;
        }
        dialog_->CallAfter([this, name, c, r] { act([&](FormSession& s) { s.toggle_check_box(name, c, r); }); });
    });
    // The toolkit's cursor moves are vetoed and the form picks the cell; sync_grid then moves the
    // cursor with syncing_ set, and that move passes.
    grid->Bind(wxEVT_GRID_SELECT_CELL, [this, name](wxGridEvent& ev) {
        if (syncing_) {
            ev.Skip();
            return;
        }
        ev.Veto();
        const int c = ev.GetCol(), r = ev.GetRow();
        dialog_->CallAfter([this, name, c, r] { act([&](FormSession& s) { s.pick_cell(name, c, r); }); });
    });
    // The edit is vetoed, so the cell keeps its old text until the form takes the value and a sync
    // writes it back; a value the code page cannot hold is dropped.
    grid->Bind(wxEVT_GRID_CELL_CHANGING, [this, name](wxGridEvent& ev) {
        ev.Veto();
        const int c = ev.GetCol(), r = ev.GetRow();
        const std::string value = utf8_of(ev.GetString());
        if (!fits_cp1250(value))
            return;
        // Refusable: a DriverError from edit_cell means the form refused the value; the grids are
        // then read back rather than the view failing.
        dialog_->CallAfter(
            [this, name, c, r, value] { act([&](FormSession& s) { s.edit_cell(name, c, r, value); }, true); });
    });
    grid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, [this, name, g, grid, pictures](wxGridEvent& ev) {
        if (retired_) {
            ev.Skip();
            return;
        }
        auto* adv = dynamic_cast<AdvStringGrid*>(g);
        // A click on a picture the form drew is looked up in unscrolled coordinates, as replay
        // stored the pictures.
        const int c = ev.GetCol(), r = ev.GetRow();
        // A click on a picture that the form drew in the cell (a drop-down
        // arrow) is pressed where the form drew it, not at the cell's centre.
        if (auto at = pictures->hit(r, c, grid->CalcUnscrolledPosition(ev.GetPosition()))) {
            const Point point = *at;
            dialog_->CallAfter([this, name, point] { act([&](FormSession& s) { s.click_at(name, point); }); });
            return;
        }
        // Any other click goes on to the grid too, moving the cursor; check boxes and node buttons
        // then act after it.
        ev.Skip();
        if (adv && c < adv->col_count() && r < adv->row_count() && adv->has_check_box(c, r))
            dialog_->CallAfter(
                [this, name, c, r] { act([&](FormSession& s) { s.toggle_check_box(name, c, r); }); });
        else if (adv && c == 0 && r < adv->row_count() && adv->is_node(r))
            dialog_->CallAfter([this, name, r] { act([&](FormSession& s) { s.toggle_node(name, r); }); });
    });
    grid->Bind(wxEVT_GRID_CELL_RIGHT_CLICK, [this, name, g, grid](wxGridEvent& ev) {
        const int c = ev.GetCol(), r = ev.GetRow();
        // A click outside every cell is ignored and not skipped.
        if (retired_ || c < 0 || r < 0)
            return;
        // The form's handler runs first, then the grid's popup menu opens over the cell window if
        // the handler marked it shown.
        dialog_->CallAfter([this, name, g, grid, c, r] {
            act([&](FormSession& s) { s.context_menu_cell(name, c, r); });
            popup(g, grid->GetGridWindow());
        });
    });
    grid->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this, name](wxGridEvent& ev) {
        ev.Skip();
        const int c = ev.GetCol(), r = ev.GetRow();
        dialog_->CallAfter([this, name, c, r] { act([&](FormSession& s) { s.dbl_click_cell(name, c, r); }); });
    });
    // The user's new width goes to the form; sync_grid then shows the width the form keeps.
    grid->Bind(wxEVT_GRID_COL_SIZE, [this, name, grid](wxGridSizeEvent& ev) {
        const int c = ev.GetRowOrCol();
        const int width = grid->GetColSize(c);
        dialog_->CallAfter([this, name, c, width] { act([&](FormSession& s) { s.size_col(name, c, width); }); });
    });
}

void FormView::bind_tree(Widget& w)
{
    const std::string name = w.control->name();
    wxWindow* window = w.window;
    auto* tree = static_cast<wxTreeCtrl*>(window);
    // Items without data, such as the hidden root, give an empty path and send nothing.
    auto path_of = [tree](const wxTreeItemId& item) {
        auto* data = item.IsOk() ? static_cast<PathData*>(tree->GetItemData(item)) : nullptr;
        return data ? data->path : std::string();
    };
    // A selection change is vetoed and asked of the form; sync_tree_states later selects the
    // form's node with syncing_ set, and that change passes.
    tree->Bind(wxEVT_TREE_SEL_CHANGING, [this, name, path_of](wxTreeEvent& ev) {
        if (syncing_)
            return;
        ev.Veto();
        const std::string path = path_of(ev.GetItem());
        if (!path.empty())
            dialog_->CallAfter([this, name, path] { act([&](FormSession& s) { s.select_node(name, path); }); });
    });
    // One factory for expanding and collapsing; the veto keeps the item as it is until the form's
    // state comes back by sync.
    auto expanding = [this, name, path_of](bool expand) {
        return [this, name, path_of, expand](wxTreeEvent& ev) {
            if (syncing_)
                return;
            ev.Veto();
            const std::string path = path_of(ev.GetItem());
            if (!path.empty())
                dialog_->CallAfter([this, name, path, expand] {
                    act([&](FormSession& s) { s.expand_node(name, path, expand); });
                });
        };
    };
    tree->Bind(wxEVT_TREE_ITEM_EXPANDING, expanding(true));
    tree->Bind(wxEVT_TREE_ITEM_COLLAPSING, expanding(false));
}

// Every user action goes through here: the action runs in a FormSession, then every view is synced
// and ended modal forms close. Nothing runs during a sync, inside another action, after a failure,
// after retirement or once the modal form has ended.
void FormView::act(const std::function<void(FormSession&)>& action, bool refusable)
{
    if (syncing_ || acting_ || error_ || retired_ || form_.modal_ended())
        return;
    // Counted, so widget events raised during the action are refused by the test above.
    ++acting_;
    try {
        FormSession session(form_);
        action(session);
    } catch (const DriverError&) {
        --acting_;
        if (!refusable) {
            fail(std::current_exception());
            return;
        }
        driver_.sync_all();
        return;
    } catch (...) {
        --acting_;
        fail(std::current_exception());
        return;
    }
    --acting_;
    driver_.sync_all();
    check_end();
    // A handler may have ended the modal form under a modeless one.
    if (!modal_)
        for (FormView* level : driver_.levels_)
            level->check_end();
}

// The first error is kept and later ones are dropped. A modal dialog's loop ends with Cancel; a
// modeless view hands the error to the innermost modal view, whose run_modal rethrows it.
void FormView::fail(std::exception_ptr error)
{
    if (!error_)
        error_ = error;
    if (dialog_->IsModal())
        dialog_->EndModal(wxID_CANCEL);
    else if (!driver_.levels_.empty())
        // The run that waits is the innermost modal one.
        driver_.levels_.back()->fail(error);
}

// The modal loop ends with the form's modal result once the form says it has ended.
void FormView::check_end()
{
    if (!retired_ && dialog_->IsModal() && form_.modal_ended())
        dialog_->EndModal(form_.modal_result());
}

// Only the innermost modal level runs the clock, so stacked views never advance it more than once
// per tick; a tick during an action, a sync or after a failure is dropped.
void FormView::on_tick()
{
    if (driver_.levels_.empty() || driver_.levels_.back() != this || acting_ || syncing_ || error_)
        return;
    ++acting_;
    try {
        advance_clock(driver_.clock_step_ms);
    } catch (...) {
        --acting_;
        fail(std::current_exception());
        return;
    }
    --acting_;
    driver_.sync_all();
    check_end();
}

// The title, client size and menu bar come first, then every widget in build order, then the
// focus; any error fails the view.
void FormView::sync()
{
    // Guards re-entry: events raised while widgets change reach act, which refuses them while
    // syncing_ is set.
    if (syncing_ || retired_)
        return;
    syncing_ = true;
    try {
        const wxString title = wx_text(form_.caption());
        if (dialog_->GetTitle() != title)
            dialog_->SetTitle(title);
        const wxSize client(form_.client_width(), form_.client_height());
        // The window's client area counts the menu bar's strip as well.
        if (dialog_->GetClientSize() != client + wxSize(0, menu_height_))
            dialog_->SetClientSize(client + wxSize(0, menu_height_));
        if (menu_bar_) {
            if (content_->GetSize() != client)
                content_->SetSize(client);
            if (menu_bar_->GetSize().x != client.x)
                menu_bar_->SetSize(client.x, menu_height_);
            sync_menu_bar();
        }
        for (auto& w : widgets_)
            sync_widget(*w);
        follow_focus();
    } catch (...) {
        syncing_ = false;
        fail(std::current_exception());
        return;
    }
    syncing_ = false;
}

// The toolkit's focus moves only when the form's active control changed since the last look, and
// not when the focus already lies inside its widget.
void FormView::follow_focus()
{
    Control* active = form_.active_control();
    if (active == focus_shown_)
        return;
    focus_shown_ = active;
    for (const auto& w : widgets_)
        if (w->control == active && w->kind != Kind::sheet) {
            wxWindow* focus = wxWindow::FindFocus();
            bool inside = false;
            for (wxWindow* up = focus; up && !inside; up = up->GetParent())
                inside = up == w->window;
            // Hidden or disabled windows cannot take the focus; focus_shown_ already names the
            // control, so the move is not tried again until the active control changes.
            if (!inside && w->window->IsShownOnScreen() && w->window->IsEnabled()) {
                w->window->SetFocus();
                // The desktop selects a field's whole text when it takes the
                // focus; the toolkit's selection is the one typing replaces.
                auto* text = dynamic_cast<wxTextCtrl*>(w->window);
                auto* edit = dynamic_cast<Edit*>(active);
                if (text && edit && !text->IsMultiLine())
                    text->SetSelection(edit->sel_start(), edit->sel_start() + edit->sel_length());
            }
            return;
        }
}

namespace {

// The box is refilled only when the converted items differ from those last shown; callers set the
// selection after this.
void sync_items(wxItemContainer& box, std::vector<std::string>& shown, const StringList& items)
{
    auto now = utf8_items(items);
    if (now != shown) {
        box.Set(wx_items(now));
        shown = std::move(now);
    }
}

// Set only when it differs, so unchanged labels cause no relayout.
void set_label(wxWindow* window, const wxString& text)
{
    if (window->GetLabel() != text)
        window->SetLabel(text);
}

// Merged cells span their cells in the widget: only the base cell draws,
// with the merge's one text (the toolkit reads every cell of a merge as its
// base cell).
void sync_merges(wxGrid* grid, AdvStringGrid& g)
{
    // Merges are rebuilt in two passes over every cell.
    const int cols = g.col_count(), rows = g.row_count();
    // A merge's base cell wants the merge's span as (columns, rows); every other cell wants 1 x 1.
    auto wanted = [&](int c, int r) {
        const Point base = g.base_cell(c, r);
        return base.x == c && base.y == r ? g.cell_span(c, r) : Point{1, 1};
    };
    // Spans that end first, so that no new span meets an old one.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int sr = 1, sc = 1;
            // Only a cell that heads a span in the widget has a span to check; one that no longer
            // matches is reset to 1 x 1.
            if (grid->GetCellSize(r, c, &sr, &sc) == wxGrid::CellSpan_Main) {
                const Point want = wanted(c, r);
                if (want.x != sc || want.y != sr)
                    grid->SetCellSize(r, c, 1, 1);
            }
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Only merged cells whose base cell is this one set a span.
            if (!g.is_merged(c, r))
                continue;
            const Point want = wanted(c, r);
            if (want.x == 1 && want.y == 1)
                continue;
            int sr = 1, sc = 1;
            grid->GetCellSize(r, c, &sr, &sc);
            // A span is cut at the grid's edge: a 3-row span starting on the second-last row
            // becomes 2 rows.
            if (sr != want.y || sc != want.x)
                grid->SetCellSize(r, c, std::min(want.y, rows - r), std::min(want.x, cols - c));
        }
}

// Rows and columns first match the model's counts, then sizes, texts, read-only states and colours
// change inside one batch, then the merges, frozen rows and cursor.
void sync_grid(wxGrid* grid, StringGrid& g)
{
    auto* adv = dynamic_cast<AdvStringGrid*>(&g);
    const int cols = g.col_count(), rows = g.row_count();
    // Columns and rows are added or deleted only at the end.
    if (grid->GetNumberCols() < cols)
        grid->AppendCols(cols - grid->GetNumberCols());
    else if (grid->GetNumberCols() > cols)
        grid->DeleteCols(cols, grid->GetNumberCols() - cols);
    if (grid->GetNumberRows() < rows)
        grid->AppendRows(rows - grid->GetNumberRows());
    else if (grid->GetNumberRows() > rows)
        grid->DeleteRows(rows, grid->GetNumberRows() - rows);
    grid->BeginBatch();
    // Sizes are set only when they differ from the form's.
    for (int c = 0; c < cols; ++c)
        if (grid->GetColSize(c) != g.col_width(c))
            grid->SetColSize(c, g.col_width(c));
    for (int r = 0; r < rows; ++r) {
        if (grid->GetRowSize(r) != g.row_height(r))
            grid->SetRowSize(r, g.row_height(r));
        for (int c = 0; c < cols; ++c) {
            const bool fixed = c < g.fixed_cols() || r < g.fixed_rows();
            const bool check = adv && adv->has_check_box(c, r);
            std::string text = winport::cp1250_to_utf8(g.cell(c, r));
            // The node button of a tree node of rows is drawn by the cell
            // renderer in place of the cell's text.
            if (adv && c == 0 && adv->is_node(r))
                text.clear();
            const wxString value = wx_text_utf8(text);
            if (grid->GetCellValue(r, c) != value)
                grid->SetCellValue(r, c, value);
            // Fixed cells, check-box cells and every cell of a grid without editing are read-only
            // in the widget.
            const bool read_only = fixed || check || !g.options.editing;
            if (grid->IsReadOnly(r, c) != read_only)
                grid->SetReadOnly(r, c, read_only);
            // Fixed cells get the header colour; the rest take the cell's colour or the grid's.
            const wxColour back = fixed ? kFixedCell : wx_colour(adv ? adv->cell_color(c, r) : g.color);
            if (grid->GetCellBackgroundColour(r, c) != back)
                grid->SetCellBackgroundColour(r, c, back);
        }
    }
    if (adv)
        sync_merges(grid, *adv);
    // The header rows stay in place while the rows under them scroll, as
    // the fixed rows of the class library's grids do; a grid whose header
    // would take its whole window scrolls as one.
    const int frozen = g.fixed_rows() < rows ? g.fixed_rows() : 0;
    // If the toolkit refuses the freeze, any frozen rows left are cleared so that the grid scrolls
    // as one.
    if (grid->GetNumberFrozenRows() != frozen && !grid->FreezeTo(frozen, 0) && grid->GetNumberFrozenRows() != 0)
        grid->FreezeTo(0, 0);
    grid->EndBatch();
    // check boxes and owner-drawn cells change with no text of a cell
    grid->GetGridWindow()->Refresh(false);
    // The cursor moves only to a cell inside the grid; with syncing_ set the SELECT_CELL handler
    // lets the move through.
    if (g.col() >= 0 && g.row() >= 0 && g.col() < cols && g.row() < rows &&
        (grid->GetGridCursorCol() != g.col() || grid->GetGridCursorRow() != g.row()))
        grid->SetGridCursor(g.row(), g.col());
}

// Each node becomes an item with its path in UTF-8 as data; its children follow recursively.
void add_tree_items(wxTreeCtrl* tree, const wxTreeItemId& parent, const TreeNode* node)
{
    const wxTreeItemId item = tree->AppendItem(parent, wx_text(node->text()), -1, -1,
                                               new PathData(winport::cp1250_to_utf8(node->path())));
    for (int i = 0; i < node->count(); ++i)
        add_tree_items(tree, item, node->child(i));
}

// Expanded states and the selection, walking the nodes and the items side by
// side (both were made from the same tree).
void sync_tree_states(wxTreeCtrl* tree, const wxTreeItemId& item, const TreeNode* node, const TreeNode* selected)
{
    // Only nodes with children have an expanded state to set.
    if (node->has_children() && tree->IsExpanded(item) != node->expanded())
        node->expanded() ? tree->Expand(item) : tree->Collapse(item);
    if (node == selected && !tree->IsSelected(item))
        tree->SelectItem(item);
    wxTreeItemIdValue cookie;
    wxTreeItemId child = tree->GetFirstChild(item, cookie);
    // Walks as far as both have children; the widget was rebuilt whenever the signature changed,
    // so their counts agree.
    for (int i = 0; i < node->count() && child.IsOk(); ++i) {
        sync_tree_states(tree, child, node->child(i), selected);
        child = tree->GetNextChild(item, cookie);
    }
}

// Items are rebuilt only when the structure or texts change; expanded states and the selection are
// applied on every sync.
void sync_tree(wxTreeCtrl* tree, TreeView& t, std::string& signature)
{
    std::string now;
    for (int i = 0; i < t.top_count(); ++i)
        tree_signature(t.top(i), now);
    const wxTreeItemId root = tree->GetRootItem();
    if (now != signature) {
        tree->DeleteChildren(root);
        for (int i = 0; i < t.top_count(); ++i)
            add_tree_items(tree, root, t.top(i));
        signature = std::move(now);
    }
    // A form tree with no selection clears the widget's.
    if (!t.selected())
        tree->UnselectAll();
    wxTreeItemIdValue cookie;
    wxTreeItemId item = tree->GetFirstChild(root, cookie);
    for (int i = 0; i < t.top_count() && item.IsOk(); ++i) {
        sync_tree_states(tree, item, t.top(i), t.selected());
        item = tree->GetNextChild(root, cookie);
    }
}

// The signature joins size, pixel hash and stretch flag, such as "16x16:<hash>" for an unstretched
// 16 x 16 picture; the bitmap is rebuilt only when it changes, so a new control size alone does
// not rescale it.
void sync_image(wxStaticBitmap* bitmap, const Image& img, std::string& signature)
{
    const Picture& p = img.picture;
    const std::vector<std::uint8_t>& rgb = p.rgb();
    const std::string now = std::to_string(p.width()) + "x" + std::to_string(p.height()) + ":" +
                            std::to_string(fnv(rgb.data(), rgb.size())) + (img.stretch ? "s" : "");
    if (now == signature)
        return;
    signature = now;
    if (p.empty()) {
        bitmap->SetBitmap(wxNullBitmap);
        return;
    }
    wxImage image = wx_image(p, 0, p.width());
    // A stretched image is scaled to the control's size; otherwise it keeps its own.
    if (img.stretch && img.width() > 0 && img.height() > 0)
        image.Rescale(img.width(), img.height());
    bitmap->SetBitmap(wxBitmap(image));
}

void sync_edit(FormView::Widget& w, const wxString& text, bool acted)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* t = static_cast<wxTextCtrl*>(window);
    auto& e = static_cast<Edit&>(c);
    // ChangeValue sends no text event, so the form's text does not come back as a user edit.
    const bool changed = t->GetValue() != text;
    if (changed)
        t->ChangeValue(text);
    // The form's selection is shown when the text changed or the user just typed here; otherwise
    // the user's selection stays.
    if (changed || acted)
        t->SetSelection(e.sel_start(), e.sel_start() + e.sel_length());
    // Compared with the widget's editable state, so it changes only when the two disagree.
    if (t->IsEditable() == e.read_only)
        t->SetEditable(!e.read_only);
}

void sync_memo(FormView::Widget& w)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* t = static_cast<wxTextCtrl*>(window);
    const wxString value = wx_text(to_lf(c.text()));
    if (t->GetValue() != value) {
        // The caret stays where it was, cut back to the new text's length.
        const long at = t->GetInsertionPoint();
        t->ChangeValue(value);
        t->SetInsertionPoint(std::min(at, t->GetLastPosition()));
    }
    const bool read_only = static_cast<Memo&>(c).read_only;
    if (t->IsEditable() == read_only)
        t->SetEditable(!read_only);
}

void sync_check(FormView::Widget& w, const wxString& text)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* box = static_cast<wxCheckBox*>(window);
    set_label(box, text);
    const auto state = static_cast<CheckBox&>(c).state();
    // The form's grayed state is the widget's undetermined third state.
    const wxCheckBoxState want = state == CheckState::checked   ? wxCHK_CHECKED
                                 : state == CheckState::grayed ? wxCHK_UNDETERMINED
                                                               : wxCHK_UNCHECKED;
    if (box->Get3StateValue() != want)
        box->Set3StateValue(want);
}

void sync_radio(FormView::Widget& w, const wxString& text)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* radio = static_cast<wxRadioButton*>(window);
    set_label(radio, text);
    const bool on = static_cast<RadioButton&>(c).checked();
    if (radio->GetValue() != on)
        radio->SetValue(on);
}

void sync_combo(FormView::Widget& w, const wxString& text)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* combo = static_cast<wxComboBox*>(window);
    auto& cb = static_cast<ComboBox&>(c);
    sync_items(*combo, w.items, cb.items());
    // An index past the widget's items becomes no selection.
    const int want = cb.item_index() < static_cast<int>(combo->GetCount()) ? cb.item_index() : -1;
    if (combo->GetSelection() != want)
        combo->SetSelection(want < 0 ? wxNOT_FOUND : want);
    // A drop-down list's text is its picked item, so only editable combos take the caption as
    // text.
    if (cb.style != ComboStyle::drop_down_list && combo->GetValue() != text)
        combo->ChangeValue(text);
}

void sync_list(FormView::Widget& w)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* list = static_cast<wxListBox*>(window);
    auto& lb = static_cast<ListBox&>(c);
    sync_items(*list, w.items, lb.items());
    // Every item's selected state follows the form's, one by one.
    if (lb.multi_select) {
        for (int i = 0; i < lb.items().count(); ++i)
            if (list->IsSelected(i) != lb.selected(i))
                lb.selected(i) ? list->SetSelection(i) : list->Deselect(i);
    } else if (list->GetSelection() != lb.item_index()) {
        if (lb.item_index() >= 0)
            list->SetSelection(lb.item_index());
        else
            list->SetSelection(wxNOT_FOUND);
    }
}

// ChangeSelection raises no changing event, so the veto handler in bind_pages is not involved.
void sync_pages(FormView::Widget& w)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* book = static_cast<wxNotebook*>(window);
    TabSheet* active = static_cast<PageControl&>(c).active_page();
    for (int i = 0; i < static_cast<int>(w.pages.size()); ++i) {
        if (book->GetPageText(i) != wx_text(w.pages[i]->caption()))
            book->SetPageText(i, wx_text(w.pages[i]->caption()));
        // An active sheet without a wx page leaves the notebook's selection unchanged.
        if (w.pages[i] == active && book->GetSelection() != i)
            book->ChangeSelection(i);
    }
}

void sync_status(FormView::Widget& w)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto& sb = static_cast<StatusBar&>(c);
    std::vector<std::string> texts;
    // One text when the bar is simple or has no panels, else one per panel.
    if (sb.simple_panel || sb.panels.empty())
        texts.push_back(winport::cp1250_to_utf8(sb.simple_panel ? sb.simple_text : sb.caption()));
    else
        for (const auto& p : sb.panels)
            texts.push_back(winport::cp1250_to_utf8(p.text));
    // Panels are remade only when their count changes.
    if (texts.size() != w.parts.size()) {
        for (wxWindow* part : w.parts)
            part->Destroy();
        w.parts.clear();
        int x = 2;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const bool last = i + 1 == texts.size();
            // Each panel takes its form width and the last takes the rest. Example: a 300-wide bar
            // with panels 100 and 50 puts the first at x = 2, 100 wide, and the second at 102 with
            // 300 - 102 - 2 = 196.
            const int width = last ? std::max(8, c.width() - x - 2) : sb.panels[i].width;
            // Each text is 4 pixels narrower than its panel and cut with an ellipsis at the end.
            w.parts.push_back(new wxStaticText(window, wxID_ANY, wxString(), wxPoint(x, 2),
                                               wxSize(width - 4, std::max(8, c.height() - 6)),
                                               wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END));
            x += width;
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        set_label(w.parts[i], wx_text_utf8(texts[i]));
}

void sync_progress(FormView::Widget& w)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto* gauge = static_cast<wxGauge*>(window);
    auto& pb = static_cast<ProgressBar&>(c);
    // Example: min 10, max 60 and position 35 give range 50 and value 25; an empty range is 1, and
    // positions outside it are clamped.
    const int range = std::max(1, pb.max - pb.min);
    if (gauge->GetRange() != range)
        gauge->SetRange(range);
    const int value = std::clamp(pb.position() - pb.min, 0, range);
    if (gauge->GetValue() != value)
        gauge->SetValue(value);
}

} // namespace

// The group's buttons are remade whenever its item list changes and laid out column by column.
void FormView::sync_radio_group(Widget& w, const wxString& text)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    auto& rg = static_cast<RadioGroup&>(c);
    set_label(w.frame, text);
    if (w.frame->GetSize() != window->GetSize())
        w.frame->SetSize(window->GetSize());
    auto now = utf8_items(rg.items());
    if (now != w.items) {
        for (wxWindow* part : w.parts)
            part->Destroy();
        w.parts.clear();
        w.items = now;
        const int n = static_cast<int>(now.size());
        const int columns = std::max(1, rg.columns);
        // Example: 5 items in 2 columns give 3 rows; a 100-high group gets rows of (100 - 20) / 3
        // = 26 pixels, items 0 to 2 in the first column and 3 and 4 in the second.
        const int rows = std::max(1, (n + columns - 1) / columns);
        const int row_h = std::max(16, (c.height() - 20) / rows);
        const int col_w = std::max(16, (c.width() - 16) / columns);
        const std::string name = c.name();
        for (int i = 0; i < n; ++i) {
            // Item i sits at x = 8 + (i / rows) * col_w and y = 16 + (i % rows) * row_h, at most
            // 20 high; the first item starts the group.
            auto* item = new wxRadioButton(window, wxID_ANY, wx_text_utf8(now[i]),
                                           wxPoint(8 + (i / rows) * col_w, 16 + (i % rows) * row_h),
                                           wxSize(col_w - 4, std::min(row_h, 20)), i == 0 ? wxRB_GROUP : 0);
            // Each button is named after the group and its index, so "grp" gets "grp_0", "grp_1"
            // and so on.
            item->SetName(wx_text(name) + wxString::Format("_%d", i));
            item->Bind(wxEVT_RADIOBUTTON,
                       [this, name, i](wxCommandEvent&) { act([&](FormSession& s) { s.select(name, i); }); });
            w.parts.push_back(item);
        }
    }
    // Only the form's item is turned on, and the toolkit turns the rest of the group off; with no
    // item in the form no button changes.
    for (int i = 0; i < static_cast<int>(w.parts.size()); ++i) {
        auto* item = static_cast<wxRadioButton*>(w.parts[i]);
        if (i == rg.item_index() && !item->GetValue())
            item->SetValue(true);
    }
}

// Every widget gets its bounds, visibility, enabled state and tooltip, then the state of its kind.
void FormView::sync_widget(Widget& w)
{
    Control& c = *w.control;
    wxWindow* window = w.window;
    // A sheet is placed and shown by its notebook.
    if (w.kind != Kind::sheet) {
        const wxRect bounds(c.left(), c.top(), c.width(), c.height());
        if (window->GetRect() != bounds)
            window->SetSize(bounds);
        if (window->IsShown() != c.visible())
            window->Show(c.visible());
    }
    if (window->IsThisEnabled() != c.enabled())
        window->Enable(c.enabled());
    // The tooltip shows the hint's short part; an empty one removes the tooltip.
    const wxString tip = hint_text(c.hint);
    if (window->GetToolTipText() != tip) {
        if (tip.empty())
            window->UnsetToolTip();
        else
            window->SetToolTip(tip);
    }
    const wxString text = wx_text(c.caption());
    switch (w.kind) {
    case Kind::label: {
        // A wrapping label breaks its text at its width; the widget's label
        // then holds the broken lines.
        if (static_cast<Label&>(c).word_wrap) {
            // The label is wrapped again only when its text or width changes.
            if (w.signature != utf8_of(text) + "|" + std::to_string(c.width())) {
                w.signature = utf8_of(text) + "|" + std::to_string(c.width());
                window->SetLabel(text);
                static_cast<wxStaticText*>(window)->Wrap(c.width());
            }
        } else {
            set_label(window, text);
        }
        break;
    }
    case Kind::button: set_label(window, text); break;
    case Kind::edit: sync_edit(w, text, acted_ == &c); break;
    case Kind::memo: sync_memo(w); break;
    case Kind::check: sync_check(w, text); break;
    case Kind::radio: sync_radio(w, text); break;
    case Kind::combo: sync_combo(w, text); break;
    case Kind::list: sync_list(w); break;
    case Kind::radio_group: sync_radio_group(w, text); break;
    case Kind::group:
        set_label(w.frame, text);
        if (w.frame->GetSize() != window->GetSize())
            w.frame->SetSize(window->GetSize());
        break;
    case Kind::panel: {
        // A collapsible panel's caption is its bar along the top, with the
        // mark of what a click on it does; any other panel's caption lies
        // across its middle, and an empty one is not there to catch clicks.
        auto& p = static_cast<Panel&>(c);
        // A small triangle before the caption marks a collapsible panel as collapsed or open.
        const wxString caption =
            p.collapsible ? (p.collapsed() ? wxString::FromUTF8("\u25B8 ") : wxString::FromUTF8("\u25BE ")) + text
                          : text;
        if (w.caption->GetLabel() != caption)
            w.caption->SetLabel(caption);
        // A collapsible panel's caption is its top bar, 2 pixels in from each side and
        // caption_bar_height high, no taller than the panel.
        if (p.collapsible)
            w.caption->SetSize(2, 0, std::max(0, c.width() - 4), std::min(c.height(), p.caption_bar_height));
        else
            w.caption->SetSize(0, std::max(0, c.height() / 2 - 8), c.width(), 16);
        if (w.caption->IsShown() != !caption.empty())
            w.caption->Show(!caption.empty());
        // A panel of its own colour (a colour swatch) shows it; the button
        // face stays the theme's.
        const wxColour back = c.color == clBtnFace ? wxNullColour : wx_colour(c.color);
        // A null colour is compared as the default background, so the colour is set only when the
        // shown one differs.
        if (window->GetBackgroundColour() != (back.IsOk() ? back : window->GetDefaultAttributes().colBg)) {
            window->SetBackgroundColour(back);
            window->Refresh();
        }
        break;
    }
    case Kind::pages: sync_pages(w); break;
    case Kind::grid: sync_grid(static_cast<wxGrid*>(window), static_cast<StringGrid&>(c)); break;
    case Kind::tree: sync_tree(static_cast<wxTreeCtrl*>(window), static_cast<TreeView&>(c), w.signature); break;
    case Kind::image: sync_image(static_cast<wxStaticBitmap*>(window), static_cast<Image&>(c), w.signature); break;
    case Kind::status: sync_status(w); break;
    case Kind::progress: sync_progress(w); break;
    case Kind::sheet:
    case Kind::splitter:
    case Kind::box: break;
    }
}

// ---- the driver -------------------------------------------------------------

WxDriver::WxDriver() = default;
// Modeless views and retired ones go first, while the rest of the driver still exists.
WxDriver::~WxDriver()
{
    modeless_.clear();
    retired_.clear();
}

// The innermost modal dialog, or null with none open.
wxDialog* WxDriver::current_dialog() const { return levels_.empty() ? nullptr : &levels_.back()->dialog(); }

// New windows are owned by the innermost modal dialog, else by the host's main window.
wxWindow* WxDriver::owner_window() const
{
    if (wxDialog* d = current_dialog())
        return d;
    return main_window_;
}

// Whether the main window has been on the screen, and the nested loop waiting for it.
struct WxDriver::MainWindowShown {
    bool on_screen = false;
    wxEventLoopBase* waiting = nullptr;
};

// Each call makes a new record; the show handler holds only a weak pointer, so a handler bound to
// an earlier window finds its record gone and does nothing.
void WxDriver::set_main_window(wxWindow* window)
{
    main_window_ = window;
    main_shown_ = std::make_shared<MainWindowShown>();
    if (!window)
        return;
    // A window already shown is taken as on the screen. Under a window
    // manager the toolkit shows a new top-level window only once the manager
    // has told it the size of its frame; the window's show event says when.
    main_shown_->on_screen = window->IsShown();
    window->Bind(wxEVT_SHOW, [shown = std::weak_ptr<MainWindowShown>(main_shown_)](wxShowEvent& event) {
        event.Skip();
        auto s = shown.lock();
        if (!s || !event.IsShown())
            return;
        s->on_screen = true;
        // The first showing ends the loop that await_main_window runs.
        if (s->waiting)
            s->waiting->Exit();
    });
}

// Waits only when no dialog is up and a main window is shown but not yet reported on the screen.
void WxDriver::await_main_window()
{
    if (current_dialog() || !main_window_ || !main_shown_ || main_shown_->on_screen || !main_window_->IsShown())
        return;
    // A dialog mapped before its owner goes under it once the manager maps
    // the owner, and nothing brings it up again.
    wxGUIEventLoop loop;
    main_shown_->waiting = &loop;
    // A nested loop runs until the show handler calls Exit.
    loop.Run();
    main_shown_->waiting = nullptr;
}

// Only a window that was enabled is disabled and remembered, so the destructor re-enables only
// that one; a window the host had disabled stays so.
MainWindowOff::MainWindowOff(wxWindow* window) : window_(window)
{
    // the toolkit's modal loop keeps the input from other windows but leaves
    // them looking enabled; the owner is disabled as the host's dialogs expect
    if (window_ && window_->IsEnabled())
        window_->Disable();
    else
        window_ = nullptr;
}

MainWindowOff::~MainWindowOff()
{
    if (window_)
        window_->Enable();
}

// Views are matched by the form's address.
wxDialog* WxDriver::modeless_dialog(const Form& form) const
{
    for (const auto& view : modeless_)
        if (&view->form() == &form)
            return &view->dialog();
    return nullptr;
}

// Views whose forms are no longer shown are hidden and moved to retired_, alive because a handler
// of theirs may be running; run_modal frees them when the outermost modal run returns.
void WxDriver::prune_modeless()
{
    const std::vector<Form*> shown = shown_forms();
    for (auto it = modeless_.begin(); it != modeless_.end();) {
        const bool still = std::find(shown.begin(), shown.end(), &(*it)->form()) != shown.end();
        if (still) {
            ++it;
            continue;
        }
        (*it)->retire();
        retired_.push_back(std::move(*it));
        it = modeless_.erase(it);
    }
}

// Destroys every view, modeless or retired, whose dialog is a child of parent, before that parent
// goes.
void WxDriver::drop_modeless_over(wxDialog* parent)
{
    for (auto it = modeless_.begin(); it != modeless_.end();) {
        if ((*it)->dialog().GetParent() != parent) {
            ++it;
            continue;
        }
        (*it)->retire();
        it = modeless_.erase(it);
    }
    for (auto it = retired_.begin(); it != retired_.end();)
        it = (*it)->dialog().GetParent() == parent ? retired_.erase(it) : std::next(it);
}

// Pruning first removes the windows of forms the action hid; modal levels then sync from outer to
// inner, then the modeless views.
void WxDriver::sync_all()
{
    prune_modeless();
    for (FormView* level : levels_)
        level->sync();
    for (const auto& view : modeless_)
        view->sync();
}

// Nothing is made before the toolkit is up, and a form already shown keeps its one view.
void WxDriver::form_shown(Form& form)
{
    if (!wxTheApp || modeless_dialog(form))
        return;
    prune_modeless();
    // Owned by the innermost modal dialog, or by the main window.
    modeless_.push_back(std::make_unique<FormView>(*this, form, owner_window(), false));
    modeless_.back()->dialog().Show();
}

void WxDriver::form_hidden(Form&)
{
    // The window goes now; the view itself when no event of it runs.
    prune_modeless();
}

std::optional<Rect> WxDriver::work_area() const
{
    // The first display's client area as left, top, right and bottom; an empty area gives no
    // value. Example: a 1920 x 1040 area at the origin gives (0, 0, 1920, 1040).
    const wxRect r = wxDisplay(0u).GetClientArea();
    if (r.IsEmpty())
        return std::nullopt;
    return Rect{r.x, r.y, r.x + r.width, r.y + r.height};
}

std::optional<int> WxDriver::text_width(const std::string& text, int font_size, bool bold) const
{
    // in the font the view gives a control of that size (set_font)
    wxScreenDC dc;
    // The font set_font gives a control of that size and weight in the default family; no size
    // means the normal font.
    dc.SetFont(font_size > 0 ? wxFont(wxFontInfo(font_size).Bold(bold)) : *wxNORMAL_FONT);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(wxString::FromUTF8(text), &w, &h);
    return int(w);
}

// Fails the innermost modal view, ending its loop; run_modal then throws the error.
void WxDriver::abandon(const std::string& why)
{
    if (!levels_.empty())
        levels_.back()->fail(std::make_exception_ptr(DriverError(why)));
}

namespace {

// Binds the application's activation event for its lifetime and unbinds it when destroyed.
class ActivationWatch {
public:
    explicit ActivationWatch(WxDriver& driver) : driver_(driver)
    {
        wxTheApp->Bind(wxEVT_ACTIVATE_APP, &ActivationWatch::on_activate, this);
    }
    ~ActivationWatch() { wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &ActivationWatch::on_activate, this); }
    ActivationWatch(const ActivationWatch&) = delete;
    ActivationWatch& operator=(const ActivationWatch&) = delete;

private:
    void on_activate(wxActivateEvent& ev)
    {
        ev.Skip();
        // Only losing the activation is passed on.
        if (!ev.GetActive())
            driver_.application_deactivated();
    }
    WxDriver& driver_;
};

} // namespace

// A deactivation during any level's action is dropped; otherwise the form library handles it, a
// failure ends the innermost modal run, and the views are read back after.
void WxDriver::application_deactivated()
{
    for (FormView* level : levels_)
        if (level->acting())
            return;
    try {
        kanforms::application_deactivated();
    } catch (...) {
        if (!levels_.empty())
            levels_.back()->fail(std::current_exception());
        return;
    }
    sync_all();
}

void WxDriver::run_modal(Form& form)
{
    // A form that already ended shows nothing.
    if (form.modal_ended())
        return;
    std::string why;
    if (!start_wx(&why))
        throw DriverError("form " + std::string(form.class_name()) + " cannot be shown: " + why);
    // The application losing the focus to another one is heard while a
    // form is up (a pop-up picker hides itself then).
    std::optional<ActivationWatch> watch;
    // Only the outermost level watches, so nested levels add no handlers.
    if (levels_.empty())
        watch.emplace(*this);
    person_waits();
    await_main_window();
    // The view lives on this stack frame for the whole modal run.
    FormView view(*this, form, owner_window());
    // Only the outermost level disables the main window.
    MainWindowOff owner_off(levels_.empty() ? main_window_ : nullptr);
    levels_.push_back(&view);
    // Removes this level on every exit, exceptions included.
    struct Pop {
        std::vector<FormView*>& levels;
        ~Pop() { levels.pop_back(); }
    } pop{levels_};
    // The windows of modeless forms over this one go before its window
    // does: the toolkit would take them along with it.
    struct DropOver {
        // Runs before the view is destroyed, since destructors run in reverse order.
        WxDriver& driver;
        wxDialog* parent;
        ~DropOver() { driver.drop_modeless_over(parent); }
    } drop_over{*this, &view.dialog()};
    // A view that failed while being built is not shown.
    if (!view.error())
        view.dialog().ShowModal();
    // Retired views are freed only when the outermost modal run ends, when no handler of theirs
    // can be running.
    if (levels_.size() == 1)
        retired_.clear();
    // failure_ keeps the first failure reported.
    auto record = [this](const std::string& what) {
        if (!failure_)
            failure_ = what;
    };
    // A DriverError is rethrown as it is and any other std::exception as a DriverError with its
    // message; exceptions of other types leave unchanged.
    if (auto error = view.error()) {
        try {
            std::rethrow_exception(error);
        } catch (const DriverError& e) {
            record(e.what());
            throw;
        } catch (const std::exception& e) {
            record(e.what());
            throw DriverError(e.what());
        }
    }
    // A modal loop that ended while the form had not (its window closed some other way) is an
    // error.
    if (!form.modal_ended()) {
        const std::string what = "form " + std::string(form.class_name()) + ": its window closed while it was open";
        record(what);
        throw DriverError(what);
    }
}

} // namespace kanforms
