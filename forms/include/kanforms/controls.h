// The standard controls. Handler contract: component.h.
#pragma once

#include "kanforms/component.h"
#include "kanforms/graphics.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kanforms {

class ImageList;

// A list of texts with an object pointer each (items of lists and combo
// boxes, radio group items). Sorted lists keep their order on add;
// comparisons ignore case (code page 1250 letters included).
class StringList {
public:
    int count() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    // Error when i is out of range.
    const std::string& operator[](int i) const;
    const std::string& at(int i) const { return (*this)[i]; }
    void set(int i, const std::string& text);
    void* object(int i) const;
    void set_object(int i, void* object);
    // Returns the index the text went to.
    int add(const std::string& text, void* object = nullptr);
    void insert(int i, const std::string& text, void* object = nullptr);
    void remove(int i);
    void clear();
    // First index whose text equals text ignoring case; -1 when none.
    int index_of(const std::string& text) const;
    bool sorted() const { return sorted_; }
    void set_sorted(bool s);
    // Replaces the whole list.
    void assign(const std::vector<std::string>& texts);
    // Replaces the whole list with texts already in the sorted order
    // (compare_text) and makes it sorted, without sorting them again; Error
    // when they are out of order.
    void assign_sorted(std::vector<std::string> texts);
    std::vector<std::string> texts() const;
    // Told after every change (the owning control keeps its index valid).
    std::function<void()> changed;

private:
    struct Entry {
        std::string text;
        void* object = nullptr;
    };
    void check(int i) const;
    std::vector<Entry> items_;
    bool sorted_ = false;
};

// Case-insensitive comparison of two code page 1250 texts (<0, 0, >0).
int compare_text(std::string_view a, std::string_view b);
// The key of a text that orders as compare_text does: two keys compare
// (as strings) as their texts compare, so a long list sorts by keys made
// once for each text.
std::u16string collation_key(const std::string& text);

enum class TextAlign { left, right, center };

class Label : public Control {
public:
    const char* class_name() const override { return "TLabel"; }
    bool inherits(std::string_view cls) const override;
    void visit_texts(const TextVisitor& visit) override;
    TextAlign alignment = TextAlign::left;
    bool auto_size = true;
    bool word_wrap = false;
    bool transparent = false;
    Control* focus_control = nullptr;

protected:
    friend class Form;
    Label(Form* owner, std::string name);
};

class Edit : public Control {
public:
    const char* class_name() const override { return "TEdit"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    int max_length = 0;      // 0: no limit
    bool read_only = false;
    char password_char = 0;
    bool modified = false;   // set by the user's typing
    // Selection for typing: typed characters replace it; after set_text the
    // caret is at the end with nothing selected.
    int sel_start() const { return sel_start_; }
    int sel_length() const { return sel_length_; }
    void set_selection(int start, int length);
    void select_all() { set_selection(0, static_cast<int>(text_.size())); }
    void clear() { set_text(""); }
    NotifyHandler on_change;

    // The user replaces the whole text (as by pasting over all of it): no key
    // events, the text is cut to max_length, on_change fires. Error when the
    // edit is read-only.
    virtual void user_set_text(const std::string& text);

protected:
    friend class Form;
    Edit(Form* owner, std::string name);
    void text_changed() override;
    void accept_char(char key) override;
    void accept_key(int key, ShiftState shift) override;
    // Whether the edit takes this character at the caret (masks refuse).
    virtual bool char_fits(const std::string& before, char key) const;
    // Enter inserts a line break (memos).
    virtual bool takes_returns() const { return false; }
    int sel_start_ = 0;
    int sel_length_ = 0;
};

// An edit whose input mask limits what can be typed. Mask characters: "0"
// digit required, "9" digit optional, "#" digit or sign, "L"/"l" letter,
// "A"/"a" letter or digit, "C"/"c" any character, "\" next is a literal,
// others literal; after the mask, ";0" or ";1" (literals kept in the text)
// and ";" + the blank character, as in "9;0;_". An empty mask: a plain edit.
class MaskEdit : public Edit {
public:
    const char* class_name() const override { return "TMaskEdit"; }
    bool inherits(std::string_view cls) const override;
    std::string edit_mask;

protected:
    friend class Form;
    MaskEdit(Form* owner, std::string name);
    bool char_fits(const std::string& before, char key) const override;
    // Literals of the mask are put in as the typing reaches them.
    void accept_char(char key) override;
};

// Lines are joined with CR LF in text(), as the class library does.
class Memo : public Edit {
public:
    const char* class_name() const override { return "TMemo"; }
    bool inherits(std::string_view cls) const override;
    void visit_texts(const TextVisitor& visit) override;
    std::vector<std::string> lines() const;
    void set_lines(const std::vector<std::string>& lines);
    void add_line(const std::string& line);
    bool word_wrap = true;
    bool want_returns = true;

protected:
    friend class Form;
    Memo(Form* owner, std::string name);
    bool takes_returns() const override { return want_returns; }
};

enum class ButtonKind { push, bit, speed, glow };

// Push button, bit button (picture and caption), speed button (flat, no
// focus, can stay down) and glow button: one class, the kind tells which.
class Button : public Control {
public:
    const char* class_name() const override;
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return kind_ != ButtonKind::speed; }
    void visit_texts(const TextVisitor& visit) override;
    ButtonKind kind() const { return kind_; }

    bool is_default = false;
    bool is_cancel = false;
    int modal_result = mrNone;
    Picture glyph;
    int num_glyphs = 1;
    ImageList* images = nullptr;
    int image_index = -1;
    bool flat = false;
    // Speed buttons: buttons of one group_index (> 0) in one parent are
    // down one at a time; allow_all_up lets the down one go up again.
    int group_index = 0;
    bool allow_all_up = false;
    bool down() const { return down_; }
    void set_down(bool d);

    // As the user's click: modal result first, then on_click (a speed button
    // of a group changes its down state before).
    void click();
    void user_click() override { click(); }

protected:
    friend class Form;
    Button(Form* owner, std::string name, ButtonKind kind = ButtonKind::push);
    void accept_char(char key) override;
    void accept_key(int key, ShiftState shift) override;

private:
    ButtonKind kind_;
    bool down_ = false;
};

enum class CheckState { unchecked, checked, grayed };

class CheckBox : public Control {
public:
    const char* class_name() const override { return "TCheckBox"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    bool checked() const { return state_ == CheckState::checked; }
    // on_click fires when the state changes.
    void set_checked(bool c) { set_state(c ? CheckState::checked : CheckState::unchecked); }
    CheckState state() const { return state_; }
    void set_state(CheckState s);
    bool allow_grayed = false;
    // The user's click: the next state (unchecked, checked, grayed when
    // allowed), with on_click.
    void user_click() override;

protected:
    friend class Form;
    CheckBox(Form* owner, std::string name);
    void accept_char(char key) override;

private:
    CheckState state_ = CheckState::unchecked;
};

class RadioButton : public Control {
public:
    const char* class_name() const override { return "TRadioButton"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    bool checked() const { return checked_; }
    // Checking unchecks the radio buttons of the same parent and fires
    // on_click; unchecking is silent.
    void set_checked(bool c);
    void user_click() override;

protected:
    friend class Form;
    RadioButton(Form* owner, std::string name);

private:
    bool checked_ = false;
};

class RadioGroup : public Control {
public:
    const char* class_name() const override { return "TRadioGroup"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    StringList& items() { return items_; }
    const StringList& items() const { return items_; }
    int item_index() const { return item_index_; }
    // on_click fires when the index changes. Error beyond the items.
    void set_item_index(int i);
    int columns = 1;
    // The user picks an item.
    void user_select(int i);

protected:
    friend class Form;
    RadioGroup(Form* owner, std::string name);

private:
    StringList items_;
    int item_index_ = -1;
};

enum class ComboStyle { drop_down, drop_down_list, simple };

class ComboBox : public Control {
public:
    const char* class_name() const override { return "TComboBox"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    ComboStyle style = ComboStyle::drop_down;
    StringList& items() { return items_; }
    const StringList& items() const { return items_; }
    bool sorted() const { return items_.sorted(); }
    void set_sorted(bool s) { items_.set_sorted(s); }
    int item_index() const { return item_index_; }
    // Silent: the text becomes the item's (empty for -1). Error beyond the
    // items.
    void set_item_index(int i);
    // Silent. In a drop-down list the item with that text (case ignored)
    // becomes current, or none (empty text) when there is none; in an
    // editable combo any text, and the index follows the item with that
    // text, else -1.
    void set_text(const std::string& text) override;
    int max_length = 0;
    int drop_down_count = 8;
    bool dropped_down = false;
    NotifyHandler on_change;
    NotifyHandler on_select;
    NotifyHandler on_drop_down;
    NotifyHandler on_close_up;

    // The user picks item i: text and index change, on_click, then on_select
    // when attached, else on_change.
    void user_select(int i);
    // The user types over the whole text of an editable combo: on_change.
    // Error for a drop-down list.
    void user_set_text(const std::string& text);

protected:
    friend class Form;
    ComboBox(Form* owner, std::string name);
    void accept_char(char key) override;
    void accept_key(int key, ShiftState shift) override;

private:
    void follow_text();
    StringList items_;
    int item_index_ = -1;
};

class ListBox : public Control {
public:
    const char* class_name() const override { return "TListBox"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    StringList& items() { return items_; }
    const StringList& items() const { return items_; }
    bool sorted() const { return items_.sorted(); }
    void set_sorted(bool s) { items_.set_sorted(s); }
    int item_index() const { return item_index_; }
    // Silent. Error beyond the items (-1 clears).
    void set_item_index(int i);
    bool multi_select = false;
    bool selected(int i) const;
    void set_selected(int i, bool s);
    int item_height = 13;
    int top_index = 0;
    // Item under a client point, -1 when none.
    int item_at_pos(Point p) const;

    // The user picks item i (also with the mouse): on_click.
    void user_select(int i);

protected:
    friend class Form;
    ListBox(Form* owner, std::string name);
    void accept_key(int key, ShiftState shift) override;

private:
    StringList items_;
    int item_index_ = -1;
    std::vector<bool> selected_;
};

class GroupBox : public Control {
public:
    const char* class_name() const override { return "TGroupBox"; }
    bool inherits(std::string_view cls) const override;
    bool accepts_children() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;

protected:
    friend class Form;
    GroupBox(Form* owner, std::string name);
};

enum class Bevel { none, lowered, raised };

// A panel; collapsible panels (with a caption bar) shrink to the bar when
// collapsed and grow back to their full height.
class Panel : public Control {
public:
    const char* class_name() const override { return collapsible ? "TAdvPanel" : "TPanel"; }
    bool inherits(std::string_view cls) const override;
    bool accepts_children() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    Bevel bevel_outer = Bevel::raised;
    Bevel bevel_inner = Bevel::none;
    TextAlign alignment = TextAlign::center;
    bool parent_background = false;

    bool collapsible = false;
    int caption_bar_height = 20;
    bool collapsed() const { return collapsed_; }
    void set_collapsed(bool c);
    NotifyHandler on_collapse_change;

protected:
    friend class Form;
    Panel(Form* owner, std::string name);

private:
    bool collapsed_ = false;
    int full_height_ = 0;
};

// Splitter between aligned controls: its position is its top (aligned top or
// bottom) or its left edge (aligned left or right).
class Splitter : public Control {
public:
    const char* class_name() const override { return "TSplitter"; }
    bool inherits(std::string_view cls) const override;
    int min_size = 30;
    bool auto_snap = false;
    int position() const;
    // The user drags it to pos: on_can_resize may refuse, then the control
    // before it gets the new size and on_moved fires.
    void user_move(int pos);
    std::function<void(int& new_size, bool& accept)> on_can_resize;
    NotifyHandler on_moved;

protected:
    friend class Form;
    Splitter(Form* owner, std::string name);
};

class PageControl;

class TabSheet : public Control {
public:
    const char* class_name() const override { return "TTabSheet"; }
    bool inherits(std::string_view cls) const override;
    bool accepts_children() const override { return true; }
    void visit_texts(const TextVisitor& visit) override;
    bool tab_visible = true;
    PageControl* page_control() const;
    int page_index() const;
    NotifyHandler on_show;
    NotifyHandler on_hide;

protected:
    friend class Form;
    TabSheet(Form* owner, std::string name);
};

// Tab sheets are made with the page control as their parent.
class PageControl : public Control {
public:
    const char* class_name() const override { return "TPageControl"; }
    bool inherits(std::string_view cls) const override;
    bool accepts_children() const override { return true; }
    bool focusable() const override { return true; }
    int page_count() const;
    TabSheet* page(int i) const;
    int active_page_index() const;
    // The first page until another is made active.
    TabSheet* active_page() const;
    // Silent but for the sheets' on_hide and on_show. Error beyond the pages.
    void set_active_page_index(int i);
    void set_active_page(TabSheet* sheet);
    NotifyHandler on_change;
    std::function<void(bool& allow)> on_changing;
    // The user picks a tab: on_changing may refuse, then the sheets' on_hide
    // and on_show, then on_change.
    void user_select(int i);

protected:
    friend class Form;
    friend class TabSheet;
    PageControl(Form* owner, std::string name);

private:
    TabSheet* active_ = nullptr;
};

class TreeView;

class TreeNode {
public:
    const std::string& text() const { return text_; }
    void set_text(const std::string& t);
    void* data = nullptr;
    int image_index = -1;
    int selected_index = -1;
    TreeNode* parent() const { return parent_; }
    int count() const { return static_cast<int>(children_.size()); }
    TreeNode* child(int i) const;
    int index() const;  // among its siblings
    int level() const;  // 0 for a top node
    bool has_children() const { return !children_.empty(); }
    bool expanded() const { return expanded_; }
    // Programmatic: asks on_expanding / on_collapsing, then on_expanded /
    // on_collapsed, as the class library does.
    void expand(bool recurse = false);
    void collapse(bool recurse = false);
    TreeView* tree() const { return tree_; }
    // "a/b/c" from the top node down.
    std::string path() const;

private:
    friend class TreeView;
    TreeView* tree_ = nullptr;
    TreeNode* parent_ = nullptr;
    std::string text_;
    std::vector<std::unique_ptr<TreeNode>> children_;
    bool expanded_ = false;
};

enum class TreeSort { none, text };

class TreeView : public Control {
public:
    const char* class_name() const override { return "TTreeView"; }
    bool inherits(std::string_view cls) const override;
    bool focusable() const override { return true; }
    ~TreeView() override;
    // parent none: a top node. With sort_type text the node goes to its
    // place among its siblings (case ignored), else to the end.
    TreeNode* add_child(TreeNode* parent, const std::string& text, void* data = nullptr);
    // Deletes the node and its children (on_deletion for each, children
    // first); the selection moves off it.
    void remove(TreeNode* node);
    void clear();
    int top_count() const { return static_cast<int>(roots_.size()); }
    TreeNode* top(int i) const;
    // All nodes, depth first.
    std::vector<TreeNode*> all_nodes() const;
    // Node by path "a/b" of captions; none when missing.
    TreeNode* find_path(const std::string& path) const;
    TreeNode* selected() const { return selected_; }
    // on_changing may refuse (user only); on_change fires when it changes.
    void set_selected(TreeNode* node);
    TreeSort sort_type() const { return sort_; }
    void set_sort_type(TreeSort s);
    void alpha_sort();
    bool read_only = false;
    int indent = 19;
    ImageList* images = nullptr;
    NotifyHandler on_change;
    std::function<void(TreeNode*, bool& allow)> on_changing;
    std::function<void(TreeNode*, bool& allow)> on_expanding;
    std::function<void(TreeNode*)> on_expanded;
    std::function<void(TreeNode*, bool& allow)> on_collapsing;
    std::function<void(TreeNode*)> on_collapsed;
    std::function<void(TreeNode*)> on_deletion;

    void user_select(TreeNode* node);

protected:
    friend class Form;
    TreeView(Form* owner, std::string name);

private:
    friend class TreeNode;
    void sort_children(std::vector<std::unique_ptr<TreeNode>>& list, bool recurse);
    std::vector<std::unique_ptr<TreeNode>> roots_;
    TreeNode* selected_ = nullptr;
    TreeSort sort_ = TreeSort::none;
};

class Image : public Control {
public:
    const char* class_name() const override { return "TImage"; }
    bool inherits(std::string_view cls) const override;
    Picture picture;
    bool center = false;
    bool stretch = false;
    bool proportional = false;
    bool transparent = false;

protected:
    friend class Form;
    Image(Form* owner, std::string name);
};

class ProgressBar : public Control {
public:
    const char* class_name() const override { return "TProgressBar"; }
    bool inherits(std::string_view cls) const override;
    int min = 0;
    int max = 100;
    int step = 10;
    int position() const { return position_; }
    // Held within min and max.
    void set_position(int p);
    void step_it() { set_position(position_ + step); }
    void step_by(int delta) { set_position(position_ + delta); }

protected:
    friend class Form;
    ProgressBar(Form* owner, std::string name);

private:
    int position_ = 0;
};

struct StatusPanel {
    std::string text;
    int width = 50;
    TextAlign alignment = TextAlign::left;
};

class StatusBar : public Control {
public:
    const char* class_name() const override { return "TStatusBar"; }
    bool inherits(std::string_view cls) const override;
    void visit_texts(const TextVisitor& visit) override;
    std::vector<StatusPanel> panels;
    bool simple_panel = false;
    std::string simple_text;

protected:
    friend class Form;
    StatusBar(Form* owner, std::string name);
};

// A timer of the form's run. Time passes only when the driver or view lets
// it (virtual clock, driver.h): an enabled timer with a handler fires every
// interval from the moment it was enabled (or made enabled).
class Timer : public Component {
public:
    const char* class_name() const override { return "TTimer"; }
    bool inherits(std::string_view cls) const override;
    ~Timer() override;
    int interval() const { return interval_; }
    void set_interval(int ms);
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    NotifyHandler on_timer;
    // Virtual time (ms) at which it fires next; negative when it does not run.
    long long due() const;

protected:
    friend class Form;
    Timer(Form* owner, std::string name);

private:
    friend void advance_clock(long long ms);
    int interval_ = 1000;
    bool enabled_ = true;
    long long due_ = -1;
};

class MenuItem : public Component {
public:
    const char* class_name() const override { return "TMenuItem"; }
    bool inherits(std::string_view cls) const override;
    void visit_texts(const TextVisitor& visit) override;
    std::string caption;
    std::string hint;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    bool radio_item = false;
    int group_index = 0;
    std::string shortcut;
    NotifyHandler on_click;
    // Makes a sub-item owned by the same form.
    MenuItem& add_item(std::string name, const std::string& caption);
    const std::vector<MenuItem*>& items() const { return items_; }
    MenuItem* parent_item() const { return parent_; }
    // As the user's pick: on_click (when enabled and visible; else nothing).
    void click();

protected:
    friend class Form;
    MenuItem(Form* owner, std::string name);

private:
    friend class Menu;
    MenuItem* parent_ = nullptr;
    std::vector<MenuItem*> items_;
};

class Menu : public Component {
public:
    MenuItem& add_item(std::string name, const std::string& caption);
    const std::vector<MenuItem*>& items() const { return items_; }

protected:
    Menu(Form* owner, std::string name);

private:
    std::vector<MenuItem*> items_;
};

class MainMenu : public Menu {
public:
    const char* class_name() const override { return "TMainMenu"; }
    bool inherits(std::string_view cls) const override;

protected:
    friend class Form;
    MainMenu(Form* owner, std::string name);
};

class PopupMenu : public Menu {
public:
    const char* class_name() const override { return "TPopupMenu"; }
    bool inherits(std::string_view cls) const override;
    // Runs before the menu shows (items may be enabled or disabled here).
    NotifyHandler on_popup;
    // The control the menu was last shown for.
    Control* popup_component = nullptr;
    bool shown() const { return shown_; }
    void set_shown(bool s) { shown_ = s; }

protected:
    friend class Form;
    PopupMenu(Form* owner, std::string name);

private:
    bool shown_ = false;
};

} // namespace kanforms

namespace kanforms {

class ImageList : public Component, public ImageListBase {
public:
    const char* class_name() const override { return "TImageList"; }
    bool inherits(std::string_view cls) const override;

protected:
    friend class Form;
    ImageList(Form* owner, std::string name);
};

} // namespace kanforms
