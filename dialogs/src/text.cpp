/*
 * Holds one process-wide translation state that starts lazily: the first current_language or
 * translate_text call takes the environment's language and loads its catalogue. use_language
 * reloads at once, and set_catalogue_dir reloads only once the state has started. translate_text
 * looks up a code page 1250 text in one of two ways, as the catalogue's header charset decides: as
 * it is, or converted to UTF-8 with its translation converted back. With no catalogue, every text
 * comes back unchanged.
 */
#include "text.h"

#include "mo_file.h"

#include <kanforms/base.h>

#include <winport/cp1250.h>
#include <winport/paths.h>
#include <winport/language.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace kandlg {

namespace {

enum class Charset { utf8, cp1250 };

struct Catalogue {
    MoFile file;
    Charset charset = Charset::utf8;
};

struct TranslationState {
    bool started = false;
    std::string language;
    std::optional<std::string> dir;
    std::unique_ptr<Catalogue> catalogue;  // none: texts stay as they are
};

TranslationState& state()
{
    static TranslationState s;
    return s;
}

std::string upper_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::optional<Charset> charset_of(const std::string& name)
{
    std::string n = upper_ascii(name);
    // A header that still reads CHARSET, as a template leaves it, is taken as UTF-8; any other
    // unknown name makes load_catalogue pass the file by.
    if (n == "UTF-8" || n == "UTF8" || n == "ASCII" || n == "US-ASCII" || n == "CHARSET")
        return Charset::utf8;
    if (n == "CP1250" || n == "WINDOWS-1250")
        return Charset::cp1250;
    return std::nullopt;
}

std::unique_ptr<Catalogue> load_catalogue(const std::string& language)
{
    if (language.empty())
        return nullptr;
    // For "en_GB" the names are "en_GB" then "en"; a name without '_' is tried twice, since substr
    // up to npos takes it whole.
    std::string names[] = {language, language.substr(0, language.find('_'))};
    for (const std::string& name : names) {
        // Names holding '/' or equal to "." or ".." are skipped, so the path stays inside
        // catalogue_dir.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        std::string path = winport::path_join(catalogue_dir(), name + "/LC_MESSAGES/default.mo");
        if (!winport::file_exists(path))
            continue;
        auto catalogue = std::make_unique<Catalogue>();
        // A file that is missing, cannot be parsed or names an unknown charset falls through to
        // the next name rather than ending the search.
        if (!catalogue->file.load(path, nullptr))
            continue;
        std::optional<Charset> charset = charset_of(catalogue->file.charset());
        if (!charset)
            continue;
        catalogue->charset = *charset;
        return catalogue;
    }
    return nullptr;
}

void start()
{
    TranslationState& s = state();
    if (s.started)
        return;
    s.started = true;
    s.language = winport::environment_language();
    s.catalogue = load_catalogue(s.language);
}

} // namespace

void use_language(std::string_view name)
{
    TranslationState& s = state();
    s.started = true;
    s.language = name.empty() ? winport::environment_language() : std::string(name);
    s.catalogue = load_catalogue(s.language);
    // The toolkit's own words (message-box buttons) in the same language.
    kanforms::set_ui_language(s.language);
}

const std::string& current_language()
{
    start();
    return state().language;
}

std::string catalogue_dir()
{
    TranslationState& s = state();
    if (s.dir)
        return *s.dir;
    // The address of this static, which lies inside the library, tells module_dir whose folder to
    // use.
    static const char here = 0;
    return winport::path_join(winport::module_dir(&here), "locale");
}

void set_catalogue_dir(const std::string& dir)
{
    TranslationState& s = state();
    s.dir = dir;
    if (s.started)
        s.catalogue = load_catalogue(s.language);
}

std::string translate_text(std::string_view cp1250_text)
{
    start();
    const Catalogue* catalogue = state().catalogue.get();
    // An empty text returns early and never reaches the catalogue.
    if (cp1250_text.empty() || !catalogue)
        return std::string(cp1250_text);
    if (catalogue->charset == Charset::cp1250) {
        const std::string* found = catalogue->file.find(cp1250_text);
        return found ? *found : std::string(cp1250_text);
    }
    const std::string* found = catalogue->file.find(winport::cp1250_to_utf8(cp1250_text));
    return found ? winport::utf8_to_cp1250(*found) : std::string(cp1250_text);
}

std::string tr(const char* utf8_text)
{
    if (!utf8_text)
        return {};
    // The literal goes to code page 1250 first, since translate_text takes that; a UTF-8 catalogue
    // converts it back for the look-up.
    return translate_text(winport::utf8_to_cp1250(utf8_text));
}

std::string design_text(const char* utf8_text)
{
    return winport::utf8_to_cp1250(utf8_text);
}

} // namespace kandlg
