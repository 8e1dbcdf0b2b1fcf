// The line-script driver on script texts, as the host's script files feed it.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

#include "winport/cp1250.h"

#include <sstream>

using namespace kanforms;

namespace {

// Script texts are written in UTF-8, while the form's items and messages are cp1250. P gives the
// cp1250 bytes the form itself holds. The assertions below show the driver matching UTF-8 script
// text against them and recording box texts in UTF-8.
std::string P(const char* utf8) { return winport::utf8_to_cp1250(utf8); }

// One ordered line stream, shared with whoever else reads it (here: the
// test itself, as the host's input layer would).
class Lines {
public:
    // Splits on newlines with getline, so a trailing newline adds no empty line and an empty text
    // gives no lines at all.
    explicit Lines(const std::string& text) {
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l))
            lines_.push_back(l);
    }
    // Each call hands out the next line once, and the test and the driver share the position. Past
    // the end it returns nullopt, which the driver takes as the end of the script.
    std::optional<std::string> next() {
        if (at_ >= lines_.size())
            return std::nullopt;
        return lines_[at_++];
    }
    // at_ counts the lines already handed out, so this is the 1-based number of the last line
    // read: after the third next() it gives "script.txt:3".
    std::string where() const { return "script.txt:" + std::to_string(at_); }

private:
    std::vector<std::string> lines_;
    std::size_t at_ = 0;
};

// Default member initializers run before this constructor body, so every control declared below
// already exists when the handlers are wired here.
struct NewObject : Form {
    NewObject() : Form("Tpmr_nowe", "pmr_nowe") {
        set_caption("Kantemor");
        p1.items().assign({P("Ściana"), "Strop"});
        // The key filter rewrites a comma as a dot, which is how typing ",25" after "1" ends as
        // "1.25".
        p2.on_key_press = [](char& k) {
            if (k == ',')
                k = '.';
        };
        sg_ntk.set_col_count(6);
        sg_ntk.set_row_count(3);
        sg_ntk.options.editing = true;
        // Column 4 refuses selection, so a pick there leaves the current cell at 1 1 and a cell
        // edit there fails.
        sg_ntk.on_select_cell = [](int c, int, bool& can) { can = c != 4; };
        // As the default button, Enter clicks it. With p2 empty it only warns; otherwise only a
        // Yes to the question closes the form with mrOk, while No or Cancel leave the form open.
        Button1.is_default = true;
        Button1.on_click = [this] {
            if (p2.text().empty()) {
                message_box(this, P("Podaj wysokość."), "Kantemor", MsgButtons::ok, MsgIcon::warning);
                return;
            }
            if (message_box(this, P("Zapisać?"), "Kantemor", MsgButtons::yes_no_cancel, MsgIcon::question) == mrYes)
                set_modal_result(mrOk);
        };
        // Escape clicks the cancel button, which closes the form with mrCancel.
        Button2.is_cancel = true;
        Button2.modal_result = mrCancel;
        cb_x.on_click = [this] { Label1.set_caption(cb_x.checked() ? "tak" : "nie"); };
    }
    ComboBox& p1 = add<ComboBox>("p1");
    MaskEdit& p2 = add<MaskEdit>("p2");
    CheckBox& cb_x = add<CheckBox>("cb_x");
    Label& Label1 = add<Label>("Label1");
    StringGrid& sg_ntk = add<StringGrid>("sg_ntk");
    Button& Button1 = add<Button>("Button1");
    Button& Button2 = add<Button>("Button2");
};

} // namespace

TEST(ScriptDriver, RunsAFormFromTheSharedLineStream) {
    Lines lines(R"(# the host reads this line itself
form Tpmr_nowe
select p1 "Ściana"
expect-text p1 "Ściana"
key p2 "1"
type p2 ",25"
expect-text p2 "1.25"

check cb_x on
expect-text Label1 "tak"
cell sg_ntk 1 1 "nazwa"
pick sg_ntk 4 1
expect-current sg_ntk 1 1
click Button1
msgbox no like "Zapisa"
enter
msgbox yes "Zapisać?"
after the form)");
    // The host consumes the first line before the form is shown, so the driver starts at the
    // "form" line.
    EXPECT_EQ(lines.next(), "# the host reads this line itself");
    NewObject f;
    // The first callback feeds lines, and the second names where the last line came from for error
    // messages.
    ScriptDriver d([&] { return lines.next(); }, [&] { return lines.where(); });
    // While scope lives, forms shown here are run by d from the script instead of by a person.
    DriverScope scope(d);
    // The first click asks, "msgbox no" leaves the form open, Enter clicks Button1 again and the
    // Yes closes the form with mrOk.
    EXPECT_EQ(f.show_modal(), mrOk);
    EXPECT_EQ(lines.next(), "after the form");  // the driver took only its own lines
    EXPECT_EQ(f.p1.text(), P("Ściana"));
    EXPECT_EQ(f.sg_ntk.cell(1, 1), "nazwa");
    // There is one record per box, in the order answered: the question answered No, then the same
    // question answered Yes.
    auto boxes = d.messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Zapisać?");
    EXPECT_EQ(boxes[0].answer, mrNo);
    EXPECT_EQ(boxes[1].answer, mrYes);
    EXPECT_FALSE(d.failure());
}

// Each case gets a fresh form and line stream, and expected only has to occur somewhere inside the
// message.
TEST(ScriptDriver, ALineThatDoesNotFitIsAnErrorNamingTheLine) {
    struct Case {
        const char* script;
        const char* expected;  // a part of the error message
    };
    // With p2 empty, clicking Button1 raises the warning box, which has only OK. So a following
    // click, a "msgbox yes" or a different box text fails.
    const std::vector<Case> cases = {
        {"form Tfrm_dim", "line \"form Tfrm_dim\": form Tpmr_nowe is shown, not Tfrm_dim"},
        {"click b_none", "has no control b_none"},
        {"set p2", "expected: set CONTROL \"text\""},
        {"set p2 12", "double quotes"},
        {"select p1 5", "has no item 5"},
        {"select p1 \"Dach\"", "has no item \"Dach\""},
        {"frobnicate p1", "unknown command \"frobnicate\""},
        {"msgbox yes", "no message box is shown"},
        {"cell sg_ntk 4 1 \"1\"", "cannot be selected"},
        {"expect-text Label1 \"tak\"", "shows \"\", expected \"tak\""},
        {"click Button1\nclick Button2", "message box \"Podaj wysokość.\" (Kantemor) is shown and this line does not answer it"},
        {"click Button1\nmsgbox yes", "has no button yes"},
        {"click Button1\nmsgbox ok \"Inny tekst\"", "is shown, not \"Inny tekst\""},
        {"set p1 \"a", "quoted text is not closed"},
        {"expect-index p1 x", "whole number"},
        {"", "the script ended while form Tpmr_nowe (Kantemor) was shown"},
    };
    for (const auto& c : cases) {
        Lines lines(c.script);
        NewObject f;
        ScriptDriver d([&] { return lines.next(); }, [&] { return lines.where(); });
        DriverScope scope(d);
        try {
            f.show_modal();
            ADD_FAILURE() << "no error for " << c.script;
        } catch (const DriverError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // An empty script reads no line, so only scripts with lines must name a place.
            if (*c.script) {
                EXPECT_NE(std::string(e.what()).find("script.txt:"), std::string::npos) << e.what();
            }
        }
        // The error also stays readable from the driver after show_modal has thrown.
        EXPECT_TRUE(d.failure()) << c.script;
    }
}

// Setting tell switches the driver to interactive use: a wrong line is reported through tell and
// the next line is read, instead of the run ending.
TEST(ScriptDriver, AtATerminalAWrongLineIsToldAndAskedAgain) {
    struct Case {
        const char* lines;
        const char* told;  // a part of what the person is told
        int result;
    };
    // In the last case the first ^C answers the warning box with its only button, and the second
    // escapes the form.
    const std::vector<Case> cases = {
        // what was typed before the wrong line stays: the form goes on
        {"set p2 \"2\"\nfrobnicate p1\nclick Button1\nmsgbox yes", "\"frobnicate p1\": unknown command", mrOk},
        {"set p2 \"2\"\nclick Button1\nmsgbox maybe\nmsgbox yes", "unknown message box answer \"maybe\"", mrOk},
        {"set p2 \"2\"\nclick Button1\nmsgbox yes \"Inny\"\nmsgbox no\nescape", "is shown, not \"Inny\"", mrCancel},
        {"click Button1\nclick Button2\nmsgbox ok\nescape", "this line does not answer it", mrCancel},
        {"select p1 5\nescape", "has no item 5", mrCancel},
        {"set p1 \"a\nclose", "quoted text is not closed", mrCancel},
        // Ctrl-C: Escape, in a box (its only button) and in the form
        {"click Button1\n^C\n^C", "message box \"Podaj wysokość.\" (Kantemor): answer msgbox ok", mrCancel},
    };
    for (const auto& c : cases) {
        Lines lines(c.lines);
        NewObject f;
        ScriptDriver d([&] { return lines.next(); }, [&] { return lines.where(); });
        std::string told;
        // Collects everything told, so the checks below can look for the error text and the
        // control listing.
        d.tell = [&](const std::string& text) { told += text; };
        DriverScope scope(d);
        EXPECT_EQ(f.show_modal(), c.result) << c.lines;
        EXPECT_FALSE(d.failure()) << c.lines;
        EXPECT_NE(told.find(c.told), std::string::npos) << c.lines << "\n" << told;
        // After a wrong line, the person is also shown the form's caption and class and its
        // controls with their classes.
        EXPECT_NE(told.find("form \"Kantemor\" (Tpmr_nowe)"), std::string::npos) << told;
        EXPECT_NE(told.find("  Button1 (TButton)"), std::string::npos) << told;
        // The "2" set before the wrong line survives, so the form went on rather than starting
        // over.
        if (c.result == mrOk) {
            EXPECT_EQ(f.p2.text(), "2") << c.lines;
        }
    }
    // The end of the input still ends the form: nobody is left to answer.
    Lines none("");
    NewObject f;
    // No location callback here: the driver runs from the line source alone.
    ScriptDriver d([&] { return none.next(); });
    d.tell = [](const std::string&) {};
    DriverScope scope(d);
    // The end of input ends the run with DriverError even with tell set.
    EXPECT_THROW(f.show_modal(), DriverError);
}

TEST(ScriptDriver, HandlerErrorsNeedTheirMessageBoxAnswered) {
    Lines lines(R"(click b_err
msgbox ok "Dzielenie przez zero"
escape)");
    NewObject f;
    // Controls can be added after construction; this handler throws so that error display is
    // exercised.
    f.add<Button>("b_err").on_click = [] { throw Error("Dzielenie przez zero"); };
    ScriptDriver d([&] { return lines.next(); });
    DriverScope scope(d);
    // The thrown Error becomes an error-icon box; the script answers it with OK, and Escape then
    // cancels the form.
    EXPECT_EQ(f.show_modal(), mrCancel);
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].icon, MsgIcon::error);
}

TEST(ScriptDriver, NestedFormsChoosersAndModelessPickers) {
    struct Picker : Form {
        Picker() : Form("Tlst", "lst") {
            lb.items().assign({"mm", "cm", "m"});
            // Clicking an item records it and hides the picker, which stays modeless beside the
            // Export form.
            lb.on_click = [this] { picked = lb.items()[lb.item_index()]; hide(); };
        }
        ListBox& lb = add<ListBox>("lb");
        std::string picked;
    };
    struct Export : Form {
        Export() : Form("Texadv2", "exadv2") {
            // show() makes the picker modeless, so the script addresses it by form name with "in
            // lst"; selecting index 1 gives "cm".
            b_jall.on_click = [this] { picker.show(); };
            b_ex.on_click = [this] {
                // execute asks the driver, and the script's "file" line supplies the name; a false
                // result would leave file unchanged.
                if (sd.execute(handle()))
                    file = sd.file_name;
            };
            b_col.on_click = [this] {
                // The script's "color 255 0 0" line answers this chooser, giving rgb(255, 0, 0).
                if (cd.execute(handle()))
                    colour = cd.color;
            };
            b_can.modal_result = mrCancel;
        }
        Button& b_jall = add<Button>("b_jall");
        Button& b_ex = add<Button>("b_ex");
        Button& b_col = add<Button>("b_col");
        Button& b_can = add<Button>("b_can");
        SaveDialog& sd = add<SaveDialog>("sd");
        ColorDialog& cd = add<ColorDialog>("cd");
        Picker picker;
        std::string file;
        Color colour = 0;
    } f;
    Lines lines(R"(click b_jall
in lst select lb 1
click b_ex
file "dane/przedmiar.tvx"
click b_col
color 255 0 0
wait 10
click b_can)");
    ScriptDriver d([&] { return lines.next(); });
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), mrCancel);
    EXPECT_EQ(f.picker.picked, "cm");
    EXPECT_FALSE(f.picker.visible());
    EXPECT_EQ(f.file, "dane/przedmiar.tvx");
    EXPECT_EQ(f.colour, rgb(255, 0, 0));
}

TEST(ScriptDriver, KeyboardAndMouseInAPopupList) {
    // The unit picker: moving the mouse selects, only a click or Enter
    // picks; arrow keys move without picking.
    struct Picker : Form {
        Picker() : Form("Tlst", "lst") {
            lb.set_bounds(1, 1, 102, 124);
            lb.item_height = 13;
            lb.items().assign({"mm", "cm", "dm", "m"});
            lb.on_click = [this] { picks.push_back(lb.items()[lb.item_index()]); };
            // Mouse moves only change the selection through item_at_pos; with 13-pixel items, y 30
            // falls in the third item, index 2.
            lb.on_mouse_move = [this](ShiftState, int x, int y) { lb.set_item_index(lb.item_at_pos({x, y})); };
            // Any key but Enter clears on_click while it is down, so a selection change from an
            // arrow key picks nothing. Enter calls on_click itself.
            lb.on_key_down = [this](int& key, ShiftState) {
                if (key == vkReturn)
                    lb.on_click();
                else
                    lb.on_click = nullptr;
            };
            // Key up restores the handler, so the Enter after the arrow finds on_click in place
            // and picks "m".
            lb.on_key_up = [this](int&, ShiftState) {
                lb.on_click = [this] { picks.push_back(lb.items()[lb.item_index()]); };
            };
            close_btn.is_cancel = true;
            close_btn.modal_result = mrCancel;
        }
        ListBox& lb = add<ListBox>("lb");
        Button& close_btn = add<Button>("b_close");
        std::vector<std::string> picks;
    } f;
    Lines lines(R"(mouse lb 5 30
expect-index lb 2
key lb down
expect-index lb 3
key lb enter
click-at lb 5 14
escape)");
    ScriptDriver d([&] { return lines.next(); });
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), mrCancel);
    // The "m" comes from Enter on index 3, and the "cm" from the click at y 14, the second item.
    EXPECT_EQ(f.picks, (std::vector<std::string>{"m", "cm"}));
}

namespace {

// A script answers a save chooser with the name as typed and, when it says
// so, the type chosen; the type's extension follows it.
TEST(ScriptDriver, AFileAnswerMayChooseTheType) {
    struct F : Form {
        F() : Form("TF", "f") {}
        SaveDialog& sd = add<SaveDialog>("sd");
    } f;
    f.sd.filter = "Plik tvx (*.tvx)|*.tvx|Plik Microsoft Excel (*.xls)|*.xls";
    f.sd.default_ext = "tvx";
    // Three answers for three executes: type 2 chosen, no type given, and type 0.
    Lines lines("file \"/dom/wynik\" type 2\nfile \"/dom/wynik\"\nfile \"/dom/wynik\" type 0\n");
    ScriptDriver d([&] { return lines.next(); }, [&] { return lines.where(); });
    DriverScope scope(d);
    ASSERT_TRUE(f.sd.execute());
    // Type 2 is the second filter entry, so its extension replaces the default one and is added to
    // the name as typed.
    EXPECT_EQ(f.sd.file_name, "/dom/wynik.xls");
    EXPECT_EQ(f.sd.filter_index, 2);
    // The type chosen last is the one shown next.
    ASSERT_TRUE(f.sd.execute());
    // With no type given, the last chosen type (2) is kept, so the name again ends in .xls.
    EXPECT_EQ(f.sd.file_name, "/dom/wynik.xls");
    // Types count from 1, so type 0 is rejected with DriverError.
    EXPECT_THROW(f.sd.execute(), DriverError);
}

} // namespace
