/*
 * Holds one process-wide set of translation exclusions. The set is filled with data-grid, database
 * and font classes and with the combo-box items and text, then given to the toolkit's walker each
 * time a form is translated.
 */
#include "form_text.h"

#include "text.h"

#include <kanforms/walker.h>

namespace kandlg {

namespace {

kanforms::TranslationExclusions& exclusions()
{
    // Built on first use, so registration and translation share the same set in whatever order
    // they run.
    static kanforms::TranslationExclusions e;
    return e;
}

} // namespace

void exclude_class_from_translation(const std::string& cls)
{
    exclusions().exclude_class(cls);
}

void exclude_property_from_translation(const std::string& cls, const std::string& property)
{
    exclusions().exclude_property(cls, property);
}

void register_translation_exclusions()
{
    for (const char* cls : {"TAdvStringGrid", "TIBDatabase", "TIBTransaction", "TIBDataSet",
                            "TFont", "TIBSQL"})
        exclude_class_from_translation(cls);
    exclude_property_from_translation("TComboBox", "Items");
    exclude_property_from_translation("TComboBox", "Text");
}

void translate_form(kanforms::Form& form)
{
    kanforms::translate_component(form, exclusions(),
                                  [](const std::string& text) { return translate_text(text); });
}

} // namespace kandlg
