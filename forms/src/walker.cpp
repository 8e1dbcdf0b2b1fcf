/*
 * Hands every non-empty text of a form and of its components to the caller's translate function
 * and stores the result back. An exclusion list can skip a whole component that inherits a listed
 * class, or one named property of such a component. The form's caption goes through a copy and
 * set_caption; its hint and the components' texts are changed in place.
 */
#include "kanforms/walker.h"

namespace kanforms {

bool TranslationExclusions::skips(const Component& c) const {
    for (const auto& cls : classes)
        if (c.inherits(cls))
            return true;
    return false;
}

bool TranslationExclusions::skips(const Component& c, const std::string& property) const {
    for (const auto& [cls, prop] : properties)
        if (prop == property && c.inherits(cls))
            return true;
    return false;
}

void translate_component(Form& form, const TranslationExclusions& exclusions,
                         const std::function<std::string(const std::string&)>& translate) {
    auto visitor_for = [&](const Component& c) {
        return [&](const char* property, std::string& text) {
            // Empty texts are skipped, so translate never receives one.
            if (text.empty() || exclusions.skips(c, property))
                return;
            text = translate(text);
        };
    };
    if (!exclusions.skips(form)) {
        auto visit = visitor_for(form);
        std::string caption = form.caption();
        visit("Caption", caption);
        form.set_caption(caption);
        visit("Hint", form.hint);
    }
    for (Component* c : form.components())
        if (!exclusions.skips(*c))
            c->visit_texts(visitor_for(*c));
}

} // namespace kanforms
