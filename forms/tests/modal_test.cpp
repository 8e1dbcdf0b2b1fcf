// Modal runs: results, owners, errors inside handlers, message boxes.
#include "kanforms/kanforms.h"

#include <gtest/gtest.h>

#include "winport/cp1250.h"

using namespace kanforms;

namespace {

// Texts of the toolkit are code page 1250; the sources are UTF-8.
std::string P(const char* utf8) { return winport::utf8_to_cp1250(utf8); }

// A named-lists dialog in small: a list box and buttons with results.
struct ListsForm : Form {
    // The owner handle goes to the Form, which disables that window for the length of a modal run.
    explicit ListsForm(WindowHandle owner) : Form("Tf_lists", "f_lists", owner) {
        set_caption(P("Kantemor -  Listy obiektów"));
        for (auto* b : {&b_dod, &b_wyb, &b_ed, &b_us, &b_close})
            b->set_bounds(0, 0, 75, 25);
        // Enter presses b_wyb, and Escape or the close box give b_close's mrCancel, which the
        // cases below rely on.
        b_wyb.is_default = true;
        b_close.is_cancel = true;
        b_close.modal_result = mrCancel;
        b_wyb.on_click = [this] { b_wybClick(); };
        // Adding ends the run with 6 without reading t_new.
        b_dod.on_click = [this] { set_modal_result(6); };
        b_us.on_click = [this] { b_usClick(); };
        l_lst.items().assign({"*", "parter", P("piętro")});
    }
    // Without a selected list only a warning is shown and the form stays open; otherwise the
    // choice is stored and the run ends with 1.
    void b_wybClick() {
        if (l_lst.item_index() < 0) {
            message_box(this, "Nie wskazano listy.", "Kantemor", MsgButtons::ok, MsgIcon::warning);
            return;
        }
        chosen = l_lst.items()[l_lst.item_index()];
        set_modal_result(1);
    }
    // Ends the run with 7 only when the question is answered mrYes; any other answer leaves the
    // form open.
    void b_usClick() {
        if (message_box(this, P("Czy usunąć listę ") + l_lst.items()[l_lst.item_index()] + "?", "Kantemor", MsgButtons::yes_no, MsgIcon::question) == mrYes)
            set_modal_result(7);
    }
    Edit& t_new = add<Edit>("t_new");
    ListBox& l_lst = add<ListBox>("l_lst");
    Button& b_dod = add<Button>("b_dod");
    Button& b_wyb = add<Button>("b_wyb");
    Button& b_ed = add<Button>("b_ed");
    Button& b_us = add<Button>("b_us");
    Button& b_close = add<Button>("b_close");
    std::string chosen;
};

// Registers a window for the form to own and unregisters it when the object goes out of scope, so
// each case gets a fresh, enabled owner.
struct OwnerWindow {
    WindowHandle handle = register_window("Kantemor CAD");
    ~OwnerWindow() { unregister_window(handle); }
};

} // namespace

TEST(ModalRun, ListDialogButtonsReturnTheirResults) {
    struct Case {
        const char* what;
        ProgramDriver::FormScript script;
        int result;
    };
    const std::vector<Case> cases = {
        {"choose", [](FormSession& s) { s.select("l_lst", 1); s.click("b_wyb"); }, 1},
        {"add", [](FormSession& s) { s.set_text("t_new", "nowa"); s.click("b_dod"); }, 6},
        {"close button", [](FormSession& s) { s.click("b_close"); }, mrCancel},
        {"close box", [](FormSession& s) { s.close(); }, mrCancel},
        {"escape", [](FormSession& s) { s.escape(); }, mrCancel},
        {"enter in the list", [](FormSession& s) { s.select("l_lst", 2); s.key("l_lst", vkReturn); }, 1},
    };
    for (const auto& c : cases) {
        // Owner, form and driver are built anew for each case so no queued answer or state carries
        // over.
        OwnerWindow owner;
        ListsForm f(owner.handle);
        ProgramDriver d;
        d.form("Tf_lists", [&](FormSession& s) {
            // The owner must be disabled while the script runs and enabled again after show_modal
            // returns.
            EXPECT_FALSE(is_window_enabled(owner.handle)) << c.what;
            c.script(s);
        });
        DriverScope scope(d);
        EXPECT_EQ(f.show_modal(), c.result) << c.what;
        EXPECT_TRUE(is_window_enabled(owner.handle)) << c.what;
        // pending 0 means every scripted step was used; shown records one form with the result it
        // ended with.
        EXPECT_EQ(d.pending(), 0u) << c.what;
        ASSERT_EQ(d.shown().size(), 1u);
        EXPECT_EQ(d.shown()[0].answer, c.result);
    }
}

TEST(ModalRun, MessageBoxAskedByTheFormIsAnsweredAndRecorded) {
    OwnerWindow owner;
    ListsForm f(owner.handle);
    ProgramDriver d;
    // Answers are used in the order the boxes appear: mrOk for the warning, mrNo for the first
    // question, then a callback that checks the text before answering mrYes.
    d.form("Tf_lists",
           [](FormSession& s) {
               s.click("b_wyb");  // nothing chosen: a warning, the form stays
               s.select("l_lst", 2);
               s.click("b_us");   // asks, the answer is no: the form stays
               s.click("b_us");   // asks again, yes
           })
        .message(mrOk)
        .message(mrNo)
        .message([](const MessageRequest& r) {
            // The request carries UTF-8 although the form built the text in code page 1250 with P.
            EXPECT_EQ(r.text, "Czy usunąć listę piętro?");
            return mrYes;
        });
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), 7);
    auto boxes = d.messages();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Nie wskazano listy.");
    EXPECT_EQ(boxes[0].caption, "Kantemor");
    EXPECT_EQ(boxes[0].icon, MsgIcon::warning);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::ok);
    // owner_title is the form's caption, also in UTF-8.
    EXPECT_EQ(boxes[0].owner_title, "Kantemor -  Listy obiektów");
    EXPECT_EQ(boxes[1].text, "Czy usunąć listę piętro?");
    EXPECT_EQ(boxes[1].buttons, MsgButtons::yes_no);
    EXPECT_EQ(boxes[1].answer, mrNo);
    EXPECT_EQ(boxes[2].answer, mrYes);
}

TEST(ModalRun, HandlerErrorIsShownAndTheFormGoesOn) {
    OwnerWindow owner;
    ListsForm f(owner.handle);
    // The error leaves the click handler; the run shows it in an error box, answered by the queued
    // mrOk, and keeps the form open with the owner still disabled.
    f.b_ed.on_click = [] { throw Error(P("Błąd odczytu bazy")); };
    ProgramDriver d;
    d.form("Tf_lists", [&](FormSession& s) {
         s.click("b_ed");
         EXPECT_FALSE(f.modal_ended());
         EXPECT_FALSE(is_window_enabled(owner.handle));
         s.click("b_close");
     }).message(mrOk);
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), mrCancel);
    EXPECT_TRUE(is_window_enabled(owner.handle));
    auto boxes = d.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Błąd odczytu bazy");
    EXPECT_EQ(boxes[0].caption, "Kantemor");
    EXPECT_EQ(boxes[0].icon, MsgIcon::error);
}

TEST(ModalRun, OwnerIsEnabledAgainHoweverTheRunEnds) {
    struct Case {
        const char* what;
        std::function<void(ListsForm&, ProgramDriver&)> arrange;
    };
    // Each arrangement makes the run end in an exception: no script for this form, a script that
    // returns without ending the run, a warning with no queued answer, or a click on a disabled
    // button.
    const std::vector<Case> cases = {
        {"error in on_show", [](ListsForm& f, ProgramDriver&) { f.on_show = [] { throw Error("show failed"); }; }},
        {"driver leaves the form open", [](ListsForm&, ProgramDriver& d) { d.form("Tf_lists", [](FormSession&) {}); }},
        {"another form expected", [](ListsForm&, ProgramDriver& d) { d.form("Tfrm_dim", [](FormSession&) {}); }},
        {"message box not scripted", [](ListsForm&, ProgramDriver& d) { d.form("Tf_lists", [](FormSession& s) { s.click("b_wyb"); }); }},
        {"nothing scripted", [](ListsForm&, ProgramDriver&) {}},
        {"action on a disabled control", [](ListsForm& f, ProgramDriver& d) {
             f.b_ed.set_enabled(false);
             d.form("Tf_lists", [](FormSession& s) { s.click("b_ed"); });
         }},
    };
    for (const auto& c : cases) {
        OwnerWindow owner;
        ListsForm f(owner.handle);
        ProgramDriver d;
        c.arrange(f, d);
        DriverScope scope(d);
        EXPECT_ANY_THROW(f.show_modal()) << c.what;
        // However the run fails, the owner is enabled, the form hidden and shown_forms empty.
        EXPECT_TRUE(is_window_enabled(owner.handle)) << c.what;
        EXPECT_FALSE(f.visible()) << c.what;
        EXPECT_TRUE(shown_forms().empty()) << c.what;
    }
}

TEST(ModalRun, OwnerThatWasDisabledStaysDisabled) {
    OwnerWindow owner;
    // The run restores the owner's earlier state instead of always enabling it.
    enable_window(owner.handle, false);
    ListsForm f(owner.handle);
    ProgramDriver d;
    d.form("Tf_lists", [](FormSession& s) { s.close(); });
    DriverScope scope(d);
    f.show_modal();
    EXPECT_FALSE(is_window_enabled(owner.handle));
}

TEST(ModalRun, WithoutADriverEveryRequestEndsWithAClearError) {
    // Requires that no earlier test left a driver installed; DriverScope removes its driver when
    // the scope ends.
    ASSERT_EQ(installed_driver(), nullptr);
    OwnerWindow owner;
    ListsForm f(owner.handle);
    try {
        f.show_modal();
        FAIL() << "no error";
    } catch (const DriverError& e) {
        // The message names the form class so the failing request can be traced.
        EXPECT_NE(std::string(e.what()).find("Tf_lists"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("no display and no driver"), std::string::npos);
    }
    EXPECT_TRUE(is_window_enabled(owner.handle));
    // Message boxes and the file and colour dialogs fail the same way when no driver is installed.
    EXPECT_THROW(message_box(owner.handle, "x", "y"), DriverError);
    struct F : Form {
        F() : Form("TF", "f") {}
        SaveDialog& sd = add<SaveDialog>("sd");
        ColorDialog& cd = add<ColorDialog>("cd");
    } g;
    EXPECT_THROW(g.sd.execute(), DriverError);
    EXPECT_THROW(g.cd.execute(), DriverError);
}

TEST(ModalRun, AFailedRunFailsEveryLaterRequest) {
    OwnerWindow owner;
    ListsForm f(owner.handle);
    ProgramDriver d;
    // The script clicks a control that does not exist, so the run fails and the queued mrOk is
    // never used.
    d.form("Tf_lists", [](FormSession& s) { s.click("no_such_button"); }).message(mrOk);
    DriverScope scope(d);
    EXPECT_THROW(f.show_modal(), DriverError);
    ASSERT_TRUE(d.failure());
    EXPECT_NE(d.failure()->find("no_such_button"), std::string::npos);
    // The error display of a frame must not take the queued answer.
    EXPECT_THROW(show_exception(Error("later")), DriverError);
    // The answer is still queued: after a failure, later requests throw rather than consume it.
    EXPECT_EQ(d.pending(), 1u);
}

TEST(ModalRun, MessageAnswerMustBeOneOfTheButtons) {
    ProgramDriver d;
    d.message(mrYes);
    DriverScope scope(d);
    // mrYes is not one of the OK and Cancel buttons, so the answer is rejected.
    EXPECT_THROW(message_box(WindowHandle{}, "Zapisano.", "Kantemor", MsgButtons::ok_cancel), DriverError);
}

TEST(ModalRun, NestedFormFromAHandlerTakesTheNextStep) {
    struct Inner : Form {
        Inner() : Form("Tfrm_col", "frm_col") {}
        Button& ok = add<Button>("btn_ok");
    };
    OwnerWindow owner;
    ListsForm f(owner.handle);
    int inner_result = -1;
    f.b_ed.on_click = [&] {
        Inner inner;
        // With f as owner, f is disabled while the inner form runs and enabled again once it
        // returns.
        inner.set_owner_window(f.handle());
        inner.ok.modal_result = 10 + 3;
        inner_result = inner.show_modal();
        EXPECT_TRUE(is_window_enabled(f.handle()));
    };
    ProgramDriver d;
    // Scripts are taken in the order forms appear: clicking b_ed opens frm_col, whose script runs
    // before b_close is clicked; the inner form is matched by its name rather than its class name.
    d.form("Tf_lists",
           [&](FormSession& s) {
               s.click("b_ed");
               s.click("b_close");
           })
        .form("frm_col", [&](FormSession& s) {
            EXPECT_FALSE(is_window_enabled(f.handle()));
            s.click("btn_ok");
        });
    DriverScope scope(d);
    EXPECT_EQ(f.show_modal(), mrCancel);
    // The inner OK button's modal_result, 13, is what its show_modal returned.
    EXPECT_EQ(inner_result, 13);
}

TEST(ModalRun, ChoosersAreAnsweredInUtf8AndTextsComeBackInCodePage1250) {
    struct F : Form {
        F() : Form("TF", "f") {}
        SaveDialog& sd = add<SaveDialog>("sd");
        OpenDialog& op = add<OpenDialog>("op");
        ColorDialog& cd = add<ColorDialog>("cd");
    } f;
    f.sd.default_ext = "tvx";
    f.sd.title = "Zapisz przedmiar";
    ProgramDriver d;
    // Four answers in order: a save name, a cancelled open, an open name outside code page 1250,
    // and a colour.
    d.file(std::string("/dom/przedmiar_łazienka")).file(std::nullopt).file(std::string("/dom/\xe4\xb8\xad.bmp")).color(rgb(1, 2, 3));
    DriverScope scope(d);
    ASSERT_TRUE(f.sd.execute());
    // The default extension is appended to the chosen name, and the result is converted to code
    // page 1250.
    EXPECT_EQ(f.sd.file_name, "/dom/przedmiar_\xb3" "azienka.tvx");
    f.op.file_name = "stary.bmp";
    // Cancelling returns false and keeps the old file_name.
    EXPECT_FALSE(f.op.execute());
    EXPECT_EQ(f.op.file_name, "stary.bmp");
    EXPECT_THROW(f.op.execute(), Error);  // a name that code page 1250 cannot hold
    EXPECT_EQ(f.op.file_name, "stary.bmp");
    ASSERT_TRUE(f.cd.execute());
    EXPECT_EQ(f.cd.color, rgb(1, 2, 3));
    // The save dialog is recorded in shown, with its title as the caption.
    EXPECT_EQ(d.shown()[0].caption, "Zapisz przedmiar");
}

TEST(ModalRun, ClipboardKeepsPolishTexts) {
    // Clearing first and last keeps clipboard state from leaking into other tests.
    clipboard::clear();
    EXPECT_FALSE(clipboard::has_text());
    clipboard::set_text("\xa3" "awa");  // "Ława" in code page 1250
    EXPECT_EQ(clipboard::utf8(), "Ława");
    clipboard::set_utf8("Żółw €");
    // set_utf8 stores code page 1250 text, which text returns as it is and utf8 converts back.
    EXPECT_EQ(clipboard::text(), "\xaf\xf3\xb3w \x80");
    clipboard::set_utf8("中");
    // A character outside code page 1250 is stored as a question mark.
    EXPECT_EQ(clipboard::text(), "?");
    clipboard::clear();
}
