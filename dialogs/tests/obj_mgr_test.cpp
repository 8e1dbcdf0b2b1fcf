// The simple object manager through its export, over a caller's singly
// linked list of objects. The library is loaded from a copy in a folder of
// its own, with or without the note picture beside it.
#include <kandlg/exports.h>

#include <kanforms/driver.h>
#include <kanforms/grids.h>
#include <winport/cp1250.h>
#include <winport/paths.h>

#include "library_copy.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using kanforms::FormSession;
using kanforms::ProgramDriver;

// A 1 x 1 Windows bitmap, 24 bits a pixel.
std::vector<std::uint8_t> tiny_bitmap()
{
    // The 58 bytes follow the BMP layout: a 14-byte file header, a 40-byte info header starting at
    // offset 14, then the single pixel row at offset 54. That row is 3 colour bytes padded to 4,
    // which is why offset 34 records an image size of 4.
    std::vector<std::uint8_t> b(58, 0);
    // Writes v lowest byte first, the little-endian order BMP header fields use.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 58);
    put32(10, 54);
    put32(14, 40);
    put32(18, 1);
    put32(22, 1);
    b[26] = 1;
    b[28] = 24;
    put32(34, 4);
    // Sets only the first colour byte of the one pixel. The padding and the other two colour bytes
    // stay zero.
    b[54] = 0xFF;
    return b;
}

// The pointer type is taken from the exported declaration, so a change to obj_mgr's signature
// breaks this file at compile time rather than at the call.
decltype(&::obj_mgr) obj_mgr_of(LibraryCopy& copy)
{
    return copy.symbol<decltype(&::obj_mgr)>("obj_mgr");
}

decltype(&::obj_mgr) obj_mgr_with_picture()
{
    // Static, so the copy with pikton.bmp in its folder is made once and shared by every test that
    // goes through run. The lambda gets the copy's folder and writes the bitmap there.
    static LibraryCopy copy("with_picture", [](const std::string& dir) {
        std::vector<std::uint8_t> picture = tiny_bitmap();
        std::string picture_bytes(picture.begin(), picture.end());
        EXPECT_TRUE(winport::write_file_replacing(dir + "/pikton.bmp", picture_bytes));
    });
    // Also looked up only once, on the first call.
    static decltype(&::obj_mgr) f = obj_mgr_of(copy);
    return f;
}

// Test texts are written in UTF-8; the list handed to the library carries them in code page 1250.
std::string cp(const std::string& utf8) { return winport::utf8_to_cp1250(utf8); }

// One object as a test describes it, before it becomes a list item. Objects brace-initialized with
// three values get has_note false.
struct Object {
    int number;
    std::string name, value;
    bool has_note = false;
};

// The caller's list: items and their texts live here for the test's length.
struct CallerList {
    // Owns the strings whose data() pointers the items hold, five per object.
    std::vector<std::vector<std::string>> texts;
    std::vector<object_list_item> items;
    object_list_item* head = nullptr;

    explicit CallerList(const std::vector<Object>& objects)
    {
        // Reserving up front means push_back never reallocates texts, so pointers taken for
        // earlier items stay valid.
        texts.reserve(objects.size());
        // Sized before the loop so &items[i + 1] already points at its final place when item i is
        // linked to it.
        items.resize(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Object& o = objects[i];
            // Per object: the converted name, a description "opis N", the unit "m", a formula
            // "a*N" and the value. For object 3 that gives "opis 3" and "a*3".
            texts.push_back({cp(o.name), "opis " + std::to_string(o.number), "m",
                             "a*" + std::to_string(o.number), o.value});
            std::vector<std::string>& t = texts.back();
            object_list_item& item = items[i];
            item.name = t[0].data();
            item.description = t[1].data();
            item.unit = t[2].data();
            item.formula = t[3].data();
            item.value = t[4].data();
            item.has_note = o.has_note;
            item.number = o.number;
            // Links the items in vector order; the last one ends the list with nullptr.
            item.next = i + 1 < objects.size() ? &items[i + 1] : nullptr;
        }
        // An empty object list leaves head null, which is what the manager receives.
        head = items.empty() ? nullptr : &items[0];
    }

    // Walks from head rather than over items, because the manager relinks the list. The result is
    // the order the dialog left it in.
    std::vector<int> numbers() const
    {
        std::vector<int> out;
        for (const object_list_item* i = head; i; i = i->next)
            out.push_back(i->number);
        return out;
    }
};

// Registers the script for the "frm_objmgr" form, then calls the manager from the cached copy with
// the driver active. The driver's failure is checked only after the scope has closed.
int run(CallerList& list, int& current, std::function<void(FormSession&)> work)
{
    ProgramDriver driver;
    driver.form("frm_objmgr", std::move(work));
    int result = 0;
    {
        kanforms::DriverScope scope(driver);
        // Head and current are passed by address, so the dialog can relink the caller's list and
        // write back the selected number.
        result = obj_mgr_with_picture()(nullptr, &list.head, &current);
    }
    EXPECT_FALSE(driver.failure()) << *driver.failure();
    return result;
}

// Listed out of number order, with values "9", "10" and "9.5" so that a numeric sort differs from
// a text sort. Objects 3 and 2 have notes.
std::vector<Object> three()
{
    return {{3, "cegła", "9", true}, {1, "Belka", "10"}, {2, "alfa", "9.5", true}};
}

TEST(ObjMgr, OpensSortedByNumberAndSortsByTheClickedHeader)
{
    struct Case {
        const char* what;
        int header;  // -1: none
        std::vector<int> order;
    };
    // Columns picked in row 0: 1 is the name, 4 the value, 6 the note. By value the numbers come
    // out 3 (9), 2 (9.5), 1 (10). By name, ignoring case, they come out alfa 2, Belka 1, cegła 3.
    const Case cases[] = {
        {"by number at first", -1, {1, 2, 3}},
        {"values as numbers: 10 after 9", 4, {3, 2, 1}},
        {"names ignoring case", 1, {2, 1, 3}},
        {"the note column keeps the order", 6, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerList list(three());
        int current = 2;
        // Number 2 sits on row 2 of the number-sorted grid, so the dialog opens with row 2
        // selected whatever header is clicked later.
        int result = run(list, current, [&](FormSession& s) {
            EXPECT_EQ(s.current_cell("sg_obj").y, 2);
            if (c.header >= 0)
                s.pick_cell("sg_obj", c.header, 0);
            for (std::size_t r = 0; r < c.order.size(); ++r)
                EXPECT_EQ(s.cell("sg_obj", 0, static_cast<int>(r) + 1),
                          std::to_string(c.order[r]));
            // The selected row follows the number it held.
            s.click("btn_cl");
        });
        // btn_cl returns 2, and the caller's list comes back linked in the order the grid showed.
        // Current still names object 2 after the sort.
        EXPECT_EQ(result, 2);
        EXPECT_EQ(list.numbers(), c.order);
        EXPECT_EQ(current, 2);
    }
}

TEST(ObjMgr, ActionsHandBackTheSelectedNumber)
{
    struct Case {
        const char* button;
        int result;
    };
    // Each button returns its own result: btn_show 1, Button1 3, btn_note 7.
    for (const Case& c : {Case{"btn_show", 1}, Case{"Button1", 3}, Case{"btn_note", 7}}) {
        SCOPED_TRACE(c.button);
        CallerList list(three());
        // Row 3 of the number-sorted grid holds object 3, so every button hands back 3 through
        // current.
        int current = 99;  // no such object: row 1 is selected
        int result = run(list, current, [&](FormSession& s) {
            EXPECT_EQ(s.current_cell("sg_obj").y, 1);
            s.pick_cell("sg_obj", 2, 3);
            s.click(c.button);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(current, 3);
    }
}

TEST(ObjMgr, TypeAheadSelectsTheFirstTextNotLessThanTheTypedOne)
{
    // Sorted by name ignoring case: alfa 3, Belka 2, dom 1, zeta 4.
    CallerList list({{1, "dom", ""}, {2, "Belka", ""}, {3, "alfa", ""}, {4, "zeta", ""}});
    int current = 1;
    run(list, current, [](FormSession& s) {
        s.pick_cell("sg_obj", 1, 0);  // sort by name: alfa, Belka, dom, zeta
        s.type("sg_obj", "b");
        EXPECT_EQ(s.current_cell("sg_obj").y, 2);
        s.type("sg_obj", "\b");       // empties the typed text: the first row
        EXPECT_EQ(s.current_cell("sg_obj").y, 1);
        s.type("sg_obj", "zz");       // nothing from "zz" on: the last row
        EXPECT_EQ(s.current_cell("sg_obj").y, 4);
        // The backspace clears "zz" and the D finds dom on row 3 regardless of case.
        s.type("sg_obj", "\bD");
        EXPECT_EQ(s.current_cell("sg_obj").y, 3);
        s.click("btn_show");
    });
    // The selected row 3 holds dom, whose number is 1.
    EXPECT_EQ(current, 1);
}

TEST(ObjMgr, AHeaderPressReleasedOnAnotherColumnDoesNotSort)
{
    CallerList list(three());
    int current = 1;
    // Press and release are sent as raw mouse events in separate cells, unlike pick_cell.
    run(list, current, [](FormSession& s) {
        auto& grid = s.form().get_as<kanforms::StringGrid>("sg_obj");
        kanforms::Rect name = grid.cell_rect(1, 0);
        kanforms::Rect value = grid.cell_rect(4, 0);
        s.form().run_user_action([&] {
            grid.on_mouse_down(kanforms::MouseButton::left, {}, name.left + 2, name.top + 2);
            grid.on_mouse_up(kanforms::MouseButton::left, {}, value.left + 2, value.top + 2);
        });
        // Row 1 still shows object 1, so neither the name nor the value column was applied.
        EXPECT_EQ(s.cell("sg_obj", 0, 1), "1");
        s.click("btn_cl");
    });
    EXPECT_EQ(list.numbers(), (std::vector<int>{1, 2, 3}));
}

TEST(ObjMgr, NotePictureDrawnForObjectsWithANote)
{
    CallerList list(three());
    int current = 1;
    run(list, current, [](FormSession& s) {
        auto& grid = s.form().get_as<kanforms::StringGrid>("sg_obj");
        // Clears the recorded operations so only this paint's draw_image calls are counted.
        grid.canvas().clear_ops();
        grid.paint(grid.canvas());
        std::vector<int> rows;
        for (const kanforms::CanvasOp& op : grid.canvas().ops())
            if (op.kind == kanforms::CanvasOp::Kind::draw_image) {
                int c = -1, r = -1;
                // Maps each drawn image's top-left corner back to a cell; every picture must sit
                // in the note column 6.
                grid.mouse_to_cell(op.rect.left, op.rect.top, c, r);
                EXPECT_EQ(c, 6);
                rows.push_back(r);
            }
        // Sorted 1, 2, 3: objects 2 and 3 have notes.
        EXPECT_EQ(rows, (std::vector<int>{2, 3}));
        s.click("btn_cl");
    });
}

TEST(ObjMgr, WithoutTheNotePictureTheErrorIsShownAndTheDialogCloses)
{
    // Its own copy made without the preparing callback, so pikton.bmp is absent. It is not the
    // cached copy used by run.
    LibraryCopy copy("without_picture");
    auto obj_mgr = obj_mgr_of(copy);
    ASSERT_NE(obj_mgr, nullptr);
    CallerList list(three());
    int current = 1;
    ProgramDriver driver;
    // One OK answer is queued for the error message; the check that exactly one message appeared
    // shows the dialog raised no other.
    driver.message(kanforms::mrOk);
    kanforms::DriverScope scope(driver);
    // Returns 2 even though no form script was registered, so the dialog closes after the error
    // instead of waiting for input.
    EXPECT_EQ(obj_mgr(nullptr, &list.head, &current), 2);
    EXPECT_EQ(driver.messages().size(), 1u);
    // A null list pointer makes the manager return -1.
    EXPECT_EQ(obj_mgr(nullptr, nullptr, &current), -1);
}

} // namespace
