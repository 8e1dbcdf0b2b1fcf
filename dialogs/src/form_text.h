// Translation of a form's design texts (captions, hints, items, lines ...).
#pragma once

#include <string>

namespace kanforms {
class Form;
}

namespace kandlg {

// A component class whose texts are never translated (with every class that
// derives from it), and a property of a class that is never translated.
void exclude_class_from_translation(const std::string& cls);
void exclude_property_from_translation(const std::string& cls, const std::string& property);
// The exclusions of set_ini: grids of data, database components and fonts
// whole, and the items and text of combo boxes.
void register_translation_exclusions();

// Replaces every design text of the form and of the components it owns by
// its translation, skipping the exclusions.
void translate_form(kanforms::Form& form);

} // namespace kandlg
