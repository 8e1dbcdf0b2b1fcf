// Grids driven as a user would: refused cells, the edit sequence, merged
// cells, check boxes, tree nodes, hit-testing.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

using namespace kanforms;

namespace {

// The additional-parameter grid of the new-object dialog in small: the value
// column cannot be selected.
struct ParamsForm : Form {
    // Six columns of 60 pixels in a 400 by 200 box; the handler logs every cell it is asked about,
    // whether the driver or the program moves, and refuses column 4 in any row.
    ParamsForm() : Form("Tpmr_nowe", "pmr_nowe") {
        sg_ntk.set_col_count(6);
        sg_ntk.set_row_count(3);
        sg_ntk.options.editing = true;
        for (int c = 0; c < 6; ++c)
            sg_ntk.set_col_width(c, 60);
        sg_ntk.default_row_height = 18;
        sg_ntk.set_bounds(0, 0, 400, 200);
        sg_ntk.on_select_cell = [this](int c, int r, bool& can) {
            asked.push_back({c, r});
            if (c == 4)
                can = false;
        };
        // Clicking the OK button ends the modal run with mrOk.
        ok.modal_result = mrOk;
    }
    StringGrid& sg_ntk = add<StringGrid>("sg_ntk");
    Button& ok = add<Button>("Button1");
    std::vector<std::pair<int, int>> asked;
};

// Shows form modally under a driver whose one script is keyed by the form's class name; if the
// script did not end the run, the form is closed afterwards so show_modal returns instead of
// failing on a form left open.
template <class F>
void run(F& form, ProgramDriver::FormScript script) {
    ProgramDriver d;
    d.form(form.class_name(), [&](FormSession& s) {
        script(s);
        if (!form.modal_ended())
            s.close();
    });
    // The driver is installed only for this scope, which covers the whole show_modal call.
    DriverScope scope(d);
    form.show_modal();
}

} // namespace

TEST(Grids, SelectCellHandlerRefusesACell) {
    ParamsForm f;
    run(f, [&](FormSession& s) {
        EXPECT_TRUE(s.pick_cell("sg_ntk", 3, 1));
        EXPECT_FALSE(s.pick_cell("sg_ntk", 4, 1));
        EXPECT_EQ(s.current_cell("sg_ntk").x, 3);
        EXPECT_FALSE(s.pick_cell("sg_ntk", 0, 1));  // fixed cells are never selected
        // Editing goes through the same select check, so a refused cell is a driver error, not a
        // silent no-op; column 9 is beyond the six columns.
        EXPECT_THROW(s.edit_cell("sg_ntk", 4, 2, "1"), DriverError);
        EXPECT_THROW(s.pick_cell("sg_ntk", 9, 1), DriverError);
    });
    // The refused pick left the current cell at (3, 1), and the failed edit wrote nothing.
    EXPECT_EQ(f.sg_ntk.col(), 3);
    EXPECT_EQ(f.sg_ntk.row(), 1);
    EXPECT_EQ(f.sg_ntk.cell(4, 2), "");
    // The program's moves are asked too, and refused the same way.
    f.asked.clear();
    // set_row keeps the current column, so it asks about (3, 2); the log shows both requests in
    // order.
    EXPECT_FALSE(f.sg_ntk.set_current(4, 2));
    EXPECT_TRUE(f.sg_ntk.set_row(2));
    EXPECT_EQ(f.asked, (std::vector<std::pair<int, int>>{{4, 2}, {3, 2}}));
}

TEST(Grids, ArrowKeysAskTheSelectCheckToo) {
    ParamsForm f;
    run(f, [&](FormSession& s) {
        s.pick_cell("sg_ntk", 3, 1);
        s.key("sg_ntk", vkRight);  // column 4 refuses
        EXPECT_EQ(s.current_cell("sg_ntk").x, 3);
        // Down keeps column 3 and lands on (3, 2), which the handler allows.
        s.key("sg_ntk", vkDown);
        EXPECT_EQ(s.current_cell("sg_ntk").y, 2);
    });
}

TEST(Grids, EditingRunsTheEditSequence) {
    struct F : Form {
        F() : Form("Texadv2", "exadv2") {
            sg.set_col_count(6);
            sg.set_row_count(4);
            sg.options.editing = true;
            // Longer text is cut to 5 characters: nowa nazwa becomes its first five characters,
            // trailing space included.
            sg.max_edit_length = 5;
            // Column 5 may never be edited; every check is logged so the order of events can be
            // compared afterwards.
            sg.on_can_edit_cell = [this](int c, int, bool& can) {
                log.push_back("can edit " + std::to_string(c));
                can = c != 5;
            };
            // Only column 4 changes the editor type; other columns keep the type the grid passes
            // in.
            sg.on_get_editor_type = [](int c, int, EditorType& t) {
                if (c == 4)
                    t = EditorType::combo;
            };
            sg.on_get_edit_text = [this](int, int, std::string& t) { log.push_back("start " + t); };
            sg.on_set_edit_text = [this](int, int, const std::string& t) { log.push_back("change " + t); };
            sg.on_editing_done = [this] { log.push_back("done"); };
            sg.on_edit_cell_done = [this](int c, int r) { log.push_back("done " + std::to_string(c) + "," + std::to_string(r)); };
            // Seeds the old text that on_get_edit_text reports when the edit starts.
            sg.set_cell(4, 1, "stary");
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        std::vector<std::string> log;
    } f;
    run(f, [&](FormSession& s) {
        s.edit_cell("sg", 4, 1, "nowa nazwa");
        EXPECT_EQ(f.sg.last_editor_type(), EditorType::combo);
        // The refused edit logs its can-edit check and nothing after it, which is the last entry
        // of the expected log.
        EXPECT_THROW(s.edit_cell("sg", 5, 1, "x"), DriverError);
    });
    EXPECT_EQ(f.sg.cell(4, 1), "nowa ");
    // Order: permission, start text, new text, editing done, then the per-cell done with column
    // and row.
    EXPECT_EQ(f.log, (std::vector<std::string>{"can edit 4", "start stary", "change nowa ", "done", "done 4,1", "can edit 5"}));
}

TEST(Grids, DetachedHandlersStaySilentWhileTheProgramFills) {
    struct F : Form {
        F() : Form("TF", "f") { sg.options.editing = true; }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
    } f;
    int done = 0;
    f.sg.on_editing_done = [&] { ++done; };
    {
        // The pause detaches the handler until the end of this block and then attaches it again,
        // so only the second edit is counted.
        HandlerPause<NotifyHandler> pause(f.sg.on_editing_done);
        run(f, [](FormSession& s) { s.edit_cell("sg", 1, 1, "a"); });
    }
    EXPECT_EQ(done, 0);
    // The same form is shown modally a second time, which must work after the first run closed it.
    run(f, [](FormSession& s) { s.edit_cell("sg", 1, 1, "b"); });
    EXPECT_EQ(done, 1);
}

TEST(Grids, MergedCellsHoldOneText) {
    struct F : Form {
        F() : Form("Tf_table", "f_table") {
            sg.set_col_count(6);
            sg.set_row_count(7);
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
    } f;
    // Arguments are column, row, column span, row span: this joins columns 2 to 5 of row 0, the
    // next call rows 0 to 4 of column 0.
    f.sg.merge_cells(2, 0, 4, 1);
    f.sg.merge_cells(0, 0, 1, 5);
    f.sg.set_cell(5, 0, "Rurociągi");  // any cell of a merge writes its base
    EXPECT_EQ(f.sg.cell(2, 0), "Rurociągi");
    EXPECT_EQ(f.sg.cell(3, 0), "Rurociągi");
    EXPECT_EQ(f.sg.base_cell(0, 3).y, 0);
    EXPECT_EQ(f.sg.cell_span(2, 0).x, 4);
    EXPECT_FALSE(f.sg.is_merged(2, 1));
    // A merge starting at (3, 0) overlaps the first one, so it is refused.
    EXPECT_THROW(f.sg.merge_cells(3, 0, 1, 2), Error);
    // Splitting keeps the text in the base cell only; the cells it covered come back empty.
    f.sg.split_cell(2, 0);
    EXPECT_EQ(f.sg.cell(2, 0), "Rurociągi");
    EXPECT_EQ(f.sg.cell(3, 0), "");
    // With two decimals 0.6 is shown as 0, the decimal separator, then 60, and float_value parses
    // it back.
    f.sg.set_float(2, 5, 0.6, 2);
    double v = 0;
    EXPECT_TRUE(f.sg.float_value(2, 5, v));
    EXPECT_DOUBLE_EQ(v, 0.6);
    EXPECT_EQ(f.sg.cell(2, 5), std::string("0") + decimal_separator() + "60");
}

TEST(Grids, CheckBoxesToggleWithTheirEvent) {
    struct F : Form {
        F() : Form("Texadv2", "exadv2") {
            sg.set_col_count(14);
            sg.set_row_count(3);
            // Columns 0 to 3 are fixed, so the box at (2, 0) sits in a fixed header cell and (4,
            // 2) in the first data column.
            sg.set_fixed_cols(4);
            sg.add_check_box(2, 0, false);
            sg.add_check_box(4, 2, true);
            sg.on_check_box_click = [this](int c, int r, bool state) { clicks.push_back({c, r, state}); };
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        struct Click {
            int c, r;
            bool state;
            bool operator==(const Click& o) const { return c == o.c && r == o.r && state == o.state; }
        };
        std::vector<Click> clicks;
    } f;
    f.sg.set_check_box_state(2, 0, true);  // the program: silent
    run(f, [&](FormSession& s) {
        s.toggle_check_box("sg", 2, 0);  // a header box can be clicked
        s.toggle_check_box("sg", 4, 2);
        // Column 5 holds no box, so toggling it is a driver error; the program's call at (6, 1)
        // below is an Error for the same reason.
        EXPECT_THROW(s.toggle_check_box("sg", 5, 2), DriverError);
    });
    using C = F::Click;
    // Each click reports the state after the toggle: (2, 0) went from true, set silently by the
    // program, to false, and (4, 2) from true to false.
    EXPECT_EQ(f.clicks, (std::vector<C>{{2, 0, false}, {4, 2, false}}));
    EXPECT_FALSE(f.sg.check_box_state(2, 0));
    EXPECT_THROW(f.sg.set_check_box_state(6, 1, true), Error);
}

TEST(Grids, ClosedNodesHideTheirRows) {
    struct F : Form {
        F() : Form("Tfrm_objmgr2", "frm_objmgr2") {
            sg.set_col_count(7);
            sg.set_row_count(7);
            sg.set_fixed_cols(2);
            // Row 1: item 1 with two parameters; row 4: item 2 with one.
            const char* numbers[] = {"L. p.", "1", "1.1", "1.2", "2", "2.1", "3"};
            for (int r = 0; r < 7; ++r)
                sg.set_cell(1, r, numbers[r]);
            // A node is its row plus a span that counts the node row itself: rows 1 to 3 are item
            // 1, rows 4 and 5 item 2.
            sg.add_node(1, 3);
            sg.add_node(4, 2);
            // Both handlers receive the displayed row and the real row, which differ once rows
            // above are hidden.
            sg.on_contract_node = [this](int shown, int real) { log.push_back("contract " + std::to_string(shown) + "/" + std::to_string(real)); };
            sg.on_expand_node = [this](int shown, int real) { log.push_back("expand " + std::to_string(shown) + "/" + std::to_string(real)); };
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        std::vector<std::string> log;
    } f;
    run(f, [&](FormSession& s) {
        // Closing node 1 hides rows 2 and 3: 7 rows become 5, and displayed row 2 now shows real
        // row 4.
        s.toggle_node("sg", 1);
        EXPECT_EQ(f.sg.row_count(), 5);
        EXPECT_EQ(s.cell("sg", 1, 2), "2");
        EXPECT_EQ(f.sg.real_row_index(2), 4);
        // Real row 2 is hidden, so it has no displayed index, yet all_cell still reads it by real
        // row.
        EXPECT_EQ(f.sg.display_row_index(2), -1);
        EXPECT_EQ(f.sg.all_cell(1, 2), "1.1");
        // Displayed row 2 is item 2, so its closing is logged as 2/4 and one more row disappears.
        s.toggle_node("sg", 2);
        EXPECT_EQ(f.sg.row_count(), 4);
        EXPECT_EQ(s.cell("sg", 1, 3), "3");
        // Reopening node 1 shows rows 2 and 3 again and pushes item 2 down; displayed row 2 is
        // then 1.1, not a node, hence the error. Item 2 stays closed, leaving 6 rows.
        s.toggle_node("sg", 1);
        EXPECT_THROW(s.toggle_node("sg", 2), DriverError);
    });
    EXPECT_EQ(f.sg.row_count(), 6);
    EXPECT_EQ(f.log, (std::vector<std::string>{"contract 1/1", "contract 2/4", "expand 1/1"}));
    f.sg.expand_all();
    EXPECT_EQ(f.sg.row_count(), 7);
    // Rows removed below a node move it up with them.
    f.sg.delete_row(2);
    // Deleting row 2 moves item 2 from row 4 to row 3 and shrinks item 1 from 3 rows to 2.
    EXPECT_TRUE(f.sg.is_node(3));
    EXPECT_EQ(f.sg.node_span(1), 2);
}

TEST(Grids, HitTestingFindsTheCellUnderAPoint) {
    struct F : Form {
        F() : Form("TF", "f") {
            sg.set_col_count(4);
            sg.set_row_count(10);
            sg.default_row_height = 18;
            sg.set_col_width(0, 30);
            sg.set_col_width(1, 54);
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
    } f;
    struct Case {
        int x, y, c, r;
    };
    // Columns: 0..30 line, 31..85 line, 86..150 line; rows of 18 and a line.
    for (const Case& k : std::vector<Case>{{0, 0, 0, 0}, {30, 18, 0, 0}, {31, 19, 1, 1}, {86, 40, 2, 2}, {152, 0, 3, 0}}) {
        int c, r;
        // Each grid line belongs to the cell before it: with 19 pixels per row, y 18 is still row
        // 0 and y 19 row 1; x 152 lies past column 2's line at 150.
        ASSERT_TRUE(f.sg.mouse_to_cell(k.x, k.y, c, r)) << k.x << "," << k.y;
        EXPECT_EQ(c, k.c) << k.x;
        EXPECT_EQ(r, k.r) << k.y;
    }
    int c, r;
    // Points left of the grid, or right of the last column, which ends well before x 1000, find no
    // cell.
    EXPECT_FALSE(f.sg.mouse_to_cell(-1, 5, c, r));
    EXPECT_FALSE(f.sg.mouse_to_cell(1000, 5, c, r));
    f.sg.set_top_row(5);  // scrolled: row 1 now shows row 5
    ASSERT_TRUE(f.sg.mouse_to_cell(40, 20, c, r));
    EXPECT_EQ(r, 5);
    // With row 5 at the second displayed position its top is 19; rows scrolled off above get a
    // negative top.
    EXPECT_EQ(f.sg.cell_rect(1, 5).top, 19);
    EXPECT_LT(f.sg.cell_rect(1, 2).top, 0);
}

TEST(Grids, HeaderDoubleClickReportsWhereTheMouseWas) {
    struct F : Form {
        F() : Form("Tfrm_dim", "frm_dim") {
            sg.set_col_count(3);
            // Reads the mouse position the driver set for the double click and records the column
            // only when the point falls in row 0.
            sg.on_dbl_click = [this] {
                int c, r;
                if (sg.mouse_to_cell(sg.mouse_pos().x, sg.mouse_pos().y, c, r) && r == 0)
                    fitted.push_back(c);
            };
        }
        StringGrid& sg = add<StringGrid>("sg");
        std::vector<int> fitted;
    } f;
    run(f, [](FormSession& s) {
        s.dbl_click_cell("sg", 2, 0);
        // Row 3 is not the header row, so this double click records nothing.
        s.dbl_click_cell("sg", 1, 3);
    });
    EXPECT_EQ(f.fitted, std::vector<int>{2});
}

TEST(Grids, RowMovesCanBeRefusedAndCarryObjects) {
    struct F : Form {
        F() : Form("Tfrm_ntk", "frm_ntk") {
            sg.set_row_count(4);
            sg.options.row_moving = true;
            for (int r = 1; r < 4; ++r) {
                sg.set_cell(1, r, "row" + std::to_string(r));
                // Each data row carries a pointer in column 0, which has to move with the row.
                sg.set_object(0, r, &marks[r]);
            }
            // Refuses moving the last row, row 3 of 4.
            sg.on_row_move = [this](int r, bool& allow) { allow = r != sg.row_count() - 1; };
            sg.on_row_moved = [this](int a, int b) { moves.push_back({a, b}); };
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        int marks[4] = {};
        std::vector<std::pair<int, int>> moves;
    } f;
    run(f, [](FormSession& s) {
        s.move_row("sg", 1, 2);
        s.move_row("sg", 3, 1);  // the entry row stays where it is
        // Row 0 is fixed, so moving it is a driver error, whereas the refused move is silent and
        // never reaches on_row_moved.
        EXPECT_THROW(s.move_row("sg", 0, 1), DriverError);
    });
    EXPECT_EQ(f.sg.cell(1, 1), "row2");
    EXPECT_EQ(f.sg.cell(1, 2), "row1");
    // marks[1] was attached to row 1 and followed its text to row 2.
    EXPECT_EQ(f.sg.object(0, 2), &f.marks[1]);
    EXPECT_EQ(f.moves, (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST(Grids, PaintCallsTheOwnerDrawingHookForEveryCell) {
    struct F : Form {
        F() : Form("TF", "f") {
            sg.set_col_count(2);
            sg.set_row_count(2);
            sg.set_cell(1, 1, "x");
            sg.set_cell_color(1, 1, clRed);
            sg.on_draw_cell = [this](int c, int r, const Rect&, DrawState st) {
                drawn.push_back(std::to_string(c) + "," + std::to_string(r) + (st.fixed ? " fixed" : ""));
                if (c == 1 && r == 1) {
                    sg.canvas().pen_color = clGray;
                    sg.canvas().move_to(0, 0);
                    sg.canvas().line_to(5, 0);
                }
            };
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        std::vector<std::string> drawn;
    } f;
    // Puts the selection on (0, 0), away from the one data cell.
    f.sg.set_selection({0, 0, 0, 0});
    f.sg.paint(f.sg.canvas());
    // Cells are drawn row by row; here row 0 and column 0 are fixed, leaving (1, 1) as the only
    // data cell.
    EXPECT_EQ(f.drawn, (std::vector<std::string>{"0,0 fixed", "1,0 fixed", "0,1 fixed", "1,1"}));
    const auto& ops = f.sg.canvas().ops();
    // The cell colour set above must show up as a red filled rectangle among the recorded canvas
    // operations.
    auto red = std::find_if(ops.begin(), ops.end(), [](const CanvasOp& op) { return op.kind == CanvasOp::Kind::fill_rect && op.color == clRed; });
    EXPECT_NE(red, ops.end());
    // The hook's line is the last operation, so nothing is painted over the last cell after its
    // owner-drawing hook.
    EXPECT_EQ(ops.back().kind, CanvasOp::Kind::line);
}

TEST(Grids, EnterAndTabMoveToTheNextCellWhenTheGridSaysSo) {
    struct F : Form {
        F() : Form("Texadv2", "exadv2") {
            sg.set_col_count(4);
            sg.set_row_count(3);
            // Enter moves to the next cell instead of reaching the default button, and Tab is
            // handled by the grid.
            sg.enter_moves_next = true;
            sg.options.tabs = true;
            // Only (2, 2) is refused.
            sg.on_select_cell = [](int c, int r, bool& can) { can = !(c == 2 && r == 2); };
            ok.is_default = true;
            ok.modal_result = mrOk;
        }
        AdvStringGrid& sg = add<AdvStringGrid>("sg");
        Button& ok = add<Button>("b_ex");
    } f;
    run(f, [&](FormSession& s) {
        s.pick_cell("sg", 2, 1);
        s.key("sg", vkReturn);
        EXPECT_EQ(s.current_cell("sg").x, 3);
        s.key("sg", vkTab);  // wraps to the first data column of the next row
        EXPECT_EQ(s.current_cell("sg").x, 1);
        EXPECT_EQ(s.current_cell("sg").y, 2);
        s.key("sg", vkReturn);  // (2, 2) refuses
        EXPECT_EQ(s.current_cell("sg").x, 1);
        // The grid used Enter, so the default OK button did not end the run.
        EXPECT_FALSE(f.modal_ended());
    });
    // Setting a selection moves the current cell to its far corner, (3, 2).
    f.sg.set_selection({1, 1, 3, 2});
    EXPECT_EQ(f.sg.col(), 3);
    EXPECT_EQ(f.sg.row(), 2);
}
