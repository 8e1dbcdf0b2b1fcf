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
    std::optional<std::string> choose_file(const kanforms::FileRequest&) override { return {}; }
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

template <class F>
F fn(const char* name)
{
    return built_export<F>(name);
}

// The plug-in's heap for the exports that take its callbacks.
char* alloc_text(int n) { return n > 0 ? static_cast<char*>(std::calloc(1, n)) : nullptr; }
void free_text(char* text) { std::free(text); }
object_record* new_record() { return static_cast<object_record*>(std::calloc(1, sizeof(object_record))); }
void free_record(object_record* r) { std::free(r); }

char* dup(const std::string& utf8)
{
    const std::string t = winport::utf8_to_cp1250(utf8);
    char* p = alloc_text(static_cast<int>(t.size()) + 1);
    std::memcpy(p, t.c_str(), t.size() + 1);
    return p;
}

// One object with a Polish name, as the plug-in hands its lists over.
struct Records {
    object_record* head = nullptr;
    Records()
    {
        head = new_record();
        head->flags = -1;
        head->name = dup("ściana");
        head->description = dup("opis");
        head->formula = dup("2*3");
        head->value = dup("6");
        head->unit = dup("m");
        std::strcpy(head->type_code, "L");
    }
    ~Records()
    {
        for (object_record* r = head; r;) {
            object_record* next = r->next;
            for (char* t : {r->name, r->description, r->formula, r->value, r->unit})
                free_text(t);
            free_record(r);
            r = next;
        }
    }
};

// The settings block of the configuration tests, with buffers of its own.
using config_test::Settings;

struct Opener {
    const char* what;
    std::vector<std::string> forms;  // the form classes shown, in order
    std::function<void()> open;
    // Buttons of a form that open further forms, by form class.
    std::map<std::string, std::function<void(FormSession&)>> steps;
};

std::vector<Opener> openers()
{
    return {
        {"configure",
         {"Tfrm_config", "Tfrm_col", "Tf_rury"},
         [] {
             Settings s;
             fn<decltype(&::configure)>("configure")(nullptr, &s.block);
         },
         {{"Tfrm_config", [](FormSession& f) {
               f.select("PageControl1", 0);
               f.click("pnl_dodatni");
               f.select("PageControl1", 2);
               f.click("BitBtn2");
           }}}},
        {"lymgr",
         {"Tfrm_lymgr", "Tfrm_newl", "Tfrm_col"},
         [] {
             Settings s;
             std::string caption = winport::utf8_to_cp1250("Vivovuvev liniowy/punktowy");
             std::string prefix = "pmrlyrpl.", name = "osie";
             layer_group group{};
             group.caption = caption.data();
             group.prefix = prefix.data();
             group.names[0] = name.data();
             group.plus_colours[0] = 80;
             group.minus_colours[0] = 30;
             layer_group* groups[] = {&group, nullptr};
             int index = 0;
             char chosen[KAN_TEXT_SIZE] = "";
             fn<decltype(&::lymgr)>("lymgr")(nullptr, groups, &index, chosen, KAN_TEXT_SIZE,
                                             nullptr, nullptr, &s.block);
         },
         {{"Tfrm_lymgr", [](FormSession& f) { f.click("btn_new"); }},
          {"Tfrm_newl", [](FormSession& f) { f.click("pnl_col"); }}}},
        {"bmgr",
         {"Tfrm_Bta", "Tfrm_Bta"},
         [] {
             char name[KAN_TEXT_SIZE] = "";
             for (int mode : {0, 1})
                 fn<decltype(&::bmgr)>("bmgr")(nullptr, name, KAN_TEXT_SIZE, mode);
         },
         {}},
        {"show_dim",
         {"Tfrm_dim"},
         [] {
             dimension_ref refs[2] = {};
             refs[0].name[0] = 1000;
             std::string text = "12,5", value = "12,50";
             char* texts[] = {text.data(), nullptr};
             char* values[] = {value.data(), nullptr};
             dimension_ref* chosen = nullptr;
             fn<decltype(&::show_dim)>("show_dim")(nullptr, refs, texts, values, &chosen);
         },
         {}},
        {"show_lists",
         {"Tf_lists"},
         [] {
             std::string a = winport::utf8_to_cp1250("pierwsza"), b = "druga";
             char* names[] = {a.data(), b.data(), nullptr};
             char current[KAN_TEXT_SIZE] = "", second[KAN_TEXT_SIZE] = "";
             fn<decltype(&::show_lists)>("show_lists")(nullptr, names, current, KAN_TEXT_SIZE,
                                                       second, KAN_TEXT_SIZE);
         },
         {}},
        {"obj_mgr",
         {"Tfrm_objmgr"},
         [] {
             std::string name = winport::utf8_to_cp1250("ściana"), empty, unit = "m",
                         formula = "2", value = "2";
             object_list_item item{};
             item.name = name.data();
             item.description = empty.data();
             item.unit = unit.data();
             item.formula = formula.data();
             item.value = value.data();
             object_list_item* list = &item;
             int current = 0;
             fn<decltype(&::obj_mgr)>("obj_mgr")(nullptr, &list, &current);
         },
         {}},
        {"ntk",
         {"Tfrm_ntk"},
         [] {
             object_node* entries = nullptr;
             text_table comments = nullptr;
             fn<decltype(&::ntk)>("ntk")(nullptr, &entries, &comments, 2);
             fn<decltype(&::del_obj_list)>("del_obj_list")(entries);
             if (comments)
                 fn<decltype(&::clear_tab)>("clear_tab")(comments);
         },
         {}},
        {"app_nfo",
         {"Tfrm_nfo"},
         [] { fn<decltype(&::app_nfo)>("app_nfo")(nullptr, "Kantemor"); }, {}},
        {"show_hello",
         {"Tfrm_hi"},
         [] { fn<decltype(&::show_hello)>("show_hello")(nullptr, 0); }, {}},
        {"exp_wneki",
         {"TfrmWneki"},
         [] {
             opening_params p{};
             p.height = 1;
             std::strcpy(p.unit_name, "m");
             fn<decltype(&::exp_wneki)>("exp_wneki")(nullptr, &p);
         },
         {}},
        {"get_linear",
         {"Tfrm_siec", "Tf_table"},
         [] {
             std::string length = "10", unit = "m";
             network_segment_params p{};
             p.section_length = length.data();
             p.unit_name = unit.data();
             fn<decltype(&::get_linear)>("get_linear")(nullptr, &p);
         },
         {{"Tfrm_siec", [](FormSession& f) { f.click("b_szer"); }}}},
        {"sieci_start",
         {"Tfrm_sieciv2", "Tfrm_szer_wykopu"},
         [] {
             kan_window wizard = nullptr;
             fn<decltype(&::sieci_start)>("sieci_start")(nullptr, &wizard, nullptr, 0, 0);
         },
         {{"Tfrm_sieciv2", [](FormSession& f) { f.click("btn_szerokosc"); }}}},
        {"new_obj",
         {"Tpmr_nowe", "Tfrm_new_mul"},
         [] {
             field_descriptor rows[5] = {};
             for (field_descriptor& r : rows)
                 std::strcpy(r.label, "X");
             rows[0].kind = 4;  // a slope coefficient, computed by "Wylicz"
             std::string used = "A";
             char* names[] = {used.data(), nullptr};
             object_node* parameters = nullptr;
             fn<decltype(&::new_obj)>("new_obj")(nullptr, names, &parameters, 1, &rows[0],
                                                 &rows[1], &rows[2], &rows[3], &rows[4], 2);
             if (parameters)
                 fn<decltype(&::del_obj_list)>("del_obj_list")(parameters);
         },
         {{"Tpmr_nowe", [](FormSession& f) { f.click("b_lcz"); }}}},
        {"obj_mgr2",
         {"Tfrm_objmgr2"},
         [] {
             Records items;
             int reserved = 0, format_flags = 0;
             std::string list = "lista";
             char* lists[] = {list.data(), nullptr};
             char* current = list.data();
             fn<decltype(&::obj_mgr2)>("obj_mgr2")(nullptr, &items.head, &reserved, alloc_text,
                                                   free_text, new_record, free_record, 2, "",
                                                   &format_flags, lists, &current);
         },
         {}},
        {"ex_adv",
         {"Texadv2", "Tlst", "Tf_ust_ex"},
         [] {
             Records items;
             export_options options{};
             std::string drawing = "rysunek.dwg";
             options.drawing_name = drawing.data();
             options.decimals = 2;
             std::string list = "lista";
             char* lists[] = {list.data(), nullptr};
             char* current = list.data();
             fn<decltype(&::ex_adv)>("ex_adv")(nullptr, &items.head, nullptr, alloc_text,
                                               free_text, new_record, free_record, "", &options,
                                               nullptr, lists, &current);
         },
         {{"Texadv2", [](FormSession& f) {
               f.click("b_jall");
               f.click("b_cfg");
           }}}},
        {"sel_profile",
         {"Tfrm_sel"},
         [] {
             int index = 0;
             fn<decltype(&::sel_profile)>("sel_profile")(nullptr, nullptr, &index);
         },
         {}},
        {"show_new_profile",
         {"Tfrm_new", "Tfrm_pprof"},
         [] {
             char code[KAN_TEXT_SIZE] = "K1", description[KAN_TEXT_SIZE] = "", unit[KAN_TEXT_SIZE] = "m";
             catalogue_profile p{};
             p.code = code;
             p.description = description;
             p.unit = unit;
             p.text_capacity = KAN_TEXT_SIZE;
             catalogue_profile* all[] = {nullptr};
             catalogue_profile** subs = nullptr;
             fn<decltype(&::show_new_profile)>("show_new_profile")(nullptr, &p, all, &subs);
             if (subs)
                 fn<decltype(&::clear_tab)>("clear_tab")(subs);
         },
         {{"Tfrm_new", [](FormSession& f) { f.click("btn_addpp"); }}}},
        {"import_db",
         {"Tfrm_imp"},
         [] {
             int count = 0;
             catalogue_profile** imported = fn<decltype(&::import_db)>("import_db")(nullptr, &count);
             if (imported)
                 fn<decltype(&::clear_tab)>("clear_tab")(imported);
         },
         {}},
        {"show_tree",
         {"Tfrm_tree"},
         [] {
             char code[KAN_TEXT_SIZE] = "K1", description[KAN_TEXT_SIZE] = "", unit[KAN_TEXT_SIZE] = "m";
             catalogue_profile p{};
             p.code = code;
             p.description = description;
             p.unit = unit;
             p.text_capacity = KAN_TEXT_SIZE;
             fn<decltype(&::show_tree)>("show_tree")(nullptr, &p);
         },
         {}},
    };
}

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
