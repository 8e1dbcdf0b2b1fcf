// Walking a form's components: translation of its texts and the data that
// layout persistence keeps.
#pragma once

#include "kanforms/component.h"

#include <set>
#include <string>
#include <utility>

namespace kanforms {

// Classes skipped whole, and properties skipped of a class (and of the classes
// derived from it).
struct TranslationExclusions {
    std::set<std::string> classes;
    std::set<std::pair<std::string, std::string>> properties;  // (class, property)
    void exclude_class(const std::string& cls) { classes.insert(cls); }
    void exclude_property(const std::string& cls, const std::string& property) {
        properties.emplace(cls, property);
    }
    bool skips(const Component& c) const;
    bool skips(const Component& c, const std::string& property) const;
};

// Calls translate for every non-empty translatable text of the form itself
// and of each component in component order (captions, hints, texts, items,
// lines, status panels, chooser titles and filters), skipping what the
// exclusions name, and puts the result in its place.
void translate_component(Form& form, const TranslationExclusions& exclusions,
                         const std::function<std::string(const std::string&)>& translate);

} // namespace kanforms
