// The design texts of the library's forms as the components hold them: code
// page 1250, as every view and script reads them. Every export's form is
// opened through the built library, with the forms it opens from its
// buttons, and each text of each component is looked at; a text that is
// valid UTF-8 with a letter beyond ASCII is a source literal that was never
// converted (Polish text in code page 1250 is never valid UTF-8).
#include <kandlg/exports.h>

#include <kanforms/component.h>
#include <kanforms/driver.h>
#include <winport/cp1250.h>

#include "built_library.h"
#include "config_fixture.h"
#include "form_openers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using kanforms::Form;
using kanforms::FormSession;

// True for a text that is valid UTF-8 and holds a byte of 0x80 or above.
bool unconverted_utf8(const std::string& text)
{
    bool high = false;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int follow = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                   : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (follow < 0 || i + follow >= text.size())
            return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        high = true;
        i += follow + 1;
    }
    return high;
}

TEST(DesignText, TellsUnconvertedLiteralsFromCodePage1250)
{
    struct Case {
        std::string text;
        bool unconverted;
    };
    const Case cases[] = {
        {"Zatwierdź", true},
        {"Obsługa", true},
        {winport::utf8_to_cp1250("Zatwierdź"), false},
        {winport::utf8_to_cp1250("WARTOŚĆ"), false},
        {winport::utf8_to_cp1250("ść"), false},
        {"Anuluj", false},
        {"", false},
        {"\xC5", false},  // a lead byte at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(unconverted_utf8(c.text), c.unconverted) << winport::cp1250_to_utf8(c.text);
}

// Answers every form by looking at its texts, running the form's own steps
// (buttons that open further forms) and closing it; every message with its
// mildest answer, every chooser cancelled.
class TextAudit : public kanforms::Driver {
public:
    std::map<std::string, std::function<void(FormSession&)>> steps;  // by form class
    std::vector<std::string> faults;
    std::vector<std::string> forms;

    void run_modal(Form& form) override
    {
        audit(form);
        auto s = steps.find(form.class_name());
        if (s != steps.end()) {
            FormSession session(form);
            try {
                s->second(session);
            } catch (const kanforms::DriverError& e) {
                faults.push_back(std::string(form.class_name()) + ": " + e.what());
            }
        }
        if (!form.modal_ended())
            form.run_user_action([&] { form.close(); });
        if (!form.modal_ended()) {
            form.set_modal_result(kanforms::mrCancel);
            form.check_modal_end();
        }
    }
    int message_box(const kanforms::MessageRequest& request) override
    {
        for (int answer : {kanforms::mrCancel, kanforms::mrNo, kanforms::mrOk})
            if (kanforms::answer_fits(request.buttons, answer))
                return answer;
        return kanforms::mrOk;
    }
    std::optional<kanforms::FileChoice> choose_file(const kanforms::FileRequest&) override { return {}; }
    std::optional<kanforms::Color> choose_color(const kanforms::ColorRequest&) override
    {
        return {};
    }
    void form_shown(Form& form) override { audit(form); }

private:
    void audit(Form& form)
    {
        forms.push_back(form.class_name());
        auto visitor = [&](const kanforms::Component& c) {
            return [&](const char* property, std::string& text) {
                if (unconverted_utf8(text))
                    faults.push_back(std::string("form ") + form.class_name() + ", component " +
                                     c.name() + ", " + property + ": \"" + text + "\"");
            };
        };
        std::string caption = form.caption();
        visitor(form)("Caption", caption);
        visitor(form)("Hint", form.hint);
        for (kanforms::Component* c : form.components())
            c->visit_texts(visitor(*c));
    }
};

using form_openers::fn;
using form_openers::Opener;
using form_openers::openers;
using config_test::Settings;


// Every form of every export, and the forms they open, hold their design
// texts in code page 1250.
TEST(DesignText, EveryFormHoldsItsTextsInCodePage1250)
{
    fn<decltype(&::set_lang)>("set_lang")("pl");
    for (const Opener& o : openers()) {
        SCOPED_TRACE(o.what);
        TextAudit audit;
        audit.steps = o.steps;
        {
            kanforms::DriverScope scope(audit);
            o.open();
        }
        EXPECT_EQ(audit.forms, o.forms);
        for (const std::string& f : audit.faults)
            ADD_FAILURE() << f;
    }
}

// A Polish caption reads back as written, and with the English catalogue
// chosen it is translated.
TEST(DesignText, PolishCaptionsReadBackAndAreTranslated)
{
    auto set_lang = fn<decltype(&::set_lang)>("set_lang");
    struct Case {
        const char* language;
        const char* page;    // TabSheet1
        const char* button;  // btn_ok
    };
    const Case cases[] = {{"pl", "Obsługa", "Zatwierdź"}, {"en", "Handling", "Confirm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        set_lang(c.language);
        Settings s;
        kanforms::ProgramDriver driver;
        driver.form("Tfrm_config", [&](FormSession& f) {
            f.expect_text("TabSheet1", c.page);
            f.expect_text("btn_ok", c.button);
            f.select_text("PageControl1", c.page);
            f.click("btn_anuluj");
        });
        kanforms::DriverScope scope(driver);
        EXPECT_EQ(fn<decltype(&::configure)>("configure")(nullptr, &s.block), 2);
        EXPECT_FALSE(driver.failure()) << *driver.failure();
        EXPECT_EQ(driver.pending(), 0u);
    }
    set_lang("pl");
}

} // namespace
