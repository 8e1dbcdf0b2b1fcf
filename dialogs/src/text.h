// Translation of the library's texts and of the texts the plug-in lends it.
//
// Source texts are Polish. Inside the library and at its boundary they are
// code page 1250; in our source files they are UTF-8 literals. Catalogues are
// GNU .mo files of the text domain "default" under <library folder>/locale/
// <language>/LC_MESSAGES/, made at build time from dialogs/po/<language>.po.
#pragma once

#include <string>
#include <string_view>

// Marks a text for the catalogue without translating it where it stands
// (design texts of forms, tables of messages); translate it where it is used.
#define N_(text) text

namespace kandlg {

// Chooses the language of every later translation: "en", "en_GB" (tried
// whole, then as "en"), "pl" ... . An empty name goes back to the language
// of the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). A language with
// no catalogue (Polish, the source language, among them) leaves every text
// as it is.
void use_language(std::string_view name);
// The language chosen last (the environment's until use_language).
const std::string& current_language();

// Folder holding the per-language catalogue folders; by default "locale"
// beside the library.
std::string catalogue_dir();
void set_catalogue_dir(const std::string& dir);

// The translation of a code page 1250 text; the text itself when the
// catalogue has none. The empty text stays empty.
std::string translate_text(std::string_view cp1250_text);

// The translation, in code page 1250, of a UTF-8 source literal: the form in
// which dialog code translates the texts it shows (xgettext keyword "tr").
std::string tr(const char* utf8_text);

// A design text of a form (a caption, hint, item, line, column title, filter
// ...) from its UTF-8 source literal, in the code page 1250 the components
// keep. It is not translated here: the form's texts are translated when the
// form is shown. Mark the literal with N_() so that the catalogue has it.
std::string design_text(const char* utf8_text);

} // namespace kandlg
