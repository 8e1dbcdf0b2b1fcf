#include "spine/settings.h"

#include "spine/dialog_library.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"
#include "winport/cp1250.h"
#include "winport/ini.h"
#include "winport/numbers.h"
#include "winport/paths.h"

#include "kandlg/layer_names.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kanplug {

const wchar_t* const measurement_layer_prefixes[kModeCount] = {
    L"pmrlyrpl.", L"pmrlyrml.", L"pmrlyrp.", L"pmrlyrm.", L"pmrlyrp3.", L"pmrlyrm3.",
};

namespace {

std::uint32_t g_palette[kPaletteSize];
char g_area_list[KAN_TEXT_SIZE];
char g_linear_list[KAN_TEXT_SIZE];
char g_volume_list[KAN_TEXT_SIZE];
char g_drawing_unit[KAN_TEXT_SIZE];
char g_default_unit[KAN_TEXT_SIZE];

settings_block make_block()
{
    settings_block b{};
    b.palette = g_palette;
    b.area_list_name = g_area_list;
    b.linear_list_name = g_linear_list;
    b.volume_list_name = g_volume_list;
    b.text_size = KAN_TEXT_SIZE;
    b.text_styles = nullptr;
    b.chosen_style = -1;
    b.drawing_unit = g_drawing_unit;
    b.default_unit = g_default_unit;
    b.drawing_length = 1.0;
    b.real_length = 1.0;
    return b;
}

settings_block g_block = make_block();

struct colour_key {
    const char* key;
    int default_index;
    std::int32_t settings_block::*field;
};

// Mode order: linear plus, linear minus, area plus, area minus, volume plus,
// volume minus.
const colour_key kColourKeys[kModeCount] = {
    {"kolor_plus_l", 80, &settings_block::colour_linear_plus},
    {"kolor_minus_l", 30, &settings_block::colour_linear_minus},
    {"kolor_plus", 70, &settings_block::colour_area_plus},
    {"kolor_minus", 20, &settings_block::colour_area_minus},
    {"kolor_plus_3", 90, &settings_block::colour_volume_plus},
    {"kolor_minus_3", 40, &settings_block::colour_volume_minus},
};

struct name_key {
    const char* key;
    const char* default_text;
    char* settings_block::*field;
};
const name_key kNameKeys[] = {
    {"nazwa_plus", "vivovuvev", &settings_block::area_list_name},
    {"nazwa_plus_l", "vivovuvev_liniowy", &settings_block::linear_list_name},
    {"nazwa_plus_3", "vivovuvev_kubaturowy", &settings_block::volume_list_name},
    {"jednostka", "m", &settings_block::default_unit},
};

constexpr int kDefaultPrecision = 2;
constexpr int kMaxPrecision = 10;

bool valid_mode(int mode) { return mode >= 0 && mode < kModeCount; }

void put_text(char* buffer, std::string_view text)
{
    std::size_t n = text.size() < KAN_TEXT_SIZE - 1 ? text.size() : KAN_TEXT_SIZE - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// An integer key is read as a text of at most 13 characters and its leading
// decimal integer taken; a missing key gives the default.
int read_int_key(const winport::IniSnapshot& ini, const char* key, int def)
{
    auto v = ini.read(kSettingsSection, key);
    if (!v)
        return def;
    std::string text = v->substr(0, 13);
    return winport::parse_leading_int(text);
}

int in_range_or(int value, int low, int high, int def)
{
    return value >= low && value <= high ? value : def;
}

constexpr std::size_t kLongestSettingsLine = 1024;

// The prefix of the longest layer each default list name goes into.
const char* const kNamePrefixes[] = {"pmrlyrp.", "pmrlyrpl.", "pmrlyrp3."};

std::wstring replaced(std::wstring text, std::initializer_list<std::wstring> values)
{
    std::size_t from = 0;
    for (const std::wstring& v : values) {
        const std::size_t at = text.find(L"%s", from);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

void say(const std::wstring& text)
{
    host_message_box(adsw_acadMainWnd(), text.c_str(), L"Kantemor", KAN_MB_OK);
}

// A default list name from the file becomes a layer name: one the
// configuration dialog would refuse is not taken from the file either.
void take_list_name(int i, const std::string& path, const std::string& given)
{
    const name_key& n = kNameKeys[i];
    if (kan_layers::layer_name_fault(std::string_view(kNamePrefixes[i]), given) ==
        kan_layers::LayerNameFault::none) {
        put_text(g_block.*n.field, given);
        return;
    }
    put_text(g_block.*n.field, n.default_text);
    say(replaced(tr(L"Plik ustawień %s: klucz %s nie jest prawidłową nazwą warstwy; przyjęto nazwę \"%s\"."),
                 {winport::utf8_to_wide(path), from_boundary(n.key), from_boundary(n.default_text)}));
}

} // namespace

settings_block& settings() { return g_block; }
std::uint32_t* palette() { return g_palette; }

void reset_settings()
{
    std::memset(g_palette, 0, sizeof g_palette);
    for (const auto& c : kColourKeys)
        g_block.*c.field = c.default_index;
    for (const auto& n : kNameKeys)
        put_text(g_block.*n.field, n.default_text);
    g_block.default_precision = kDefaultPrecision;
    g_block.network_method = 0;
}

namespace {
struct defaults_at_start {
    defaults_at_start() { reset_settings(); }
} g_defaults_at_start;
} // namespace

int settings_file_path(char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return -1;
    buffer[0] = '\0';
    std::string path = settings_file_path();
    if (path.size() + 1 > size)
        return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

std::string settings_file_path()
{
    std::string folder = winport::path_join(winport::appdata_dir(), "Kantemor");
    winport::make_dirs(folder);
    return winport::path_join(folder, "Kantemor.ini");
}

int load_settings()
{
    // Read once for every key. A line longer than any value of the file can
    // be (511 characters, a path of 519, with its key) holds nothing that
    // could be taken: it is skipped, and the user told.
    const winport::IniSnapshot ini(settings_file_path(), kLongestSettingsLine);
    if (ini.long_lines() > 0)
        say(replaced(tr(L"Plik ustawień %s ma wiersze dłuższe niż %s znaków; pominięto je."),
                     {winport::utf8_to_wide(ini.path()), std::to_wstring(kLongestSettingsLine)}));
    // Out-of-range indices would read outside the palette: the default
    // stands in for them.
    for (const auto& c : kColourKeys)
        g_block.*c.field = in_range_or(read_int_key(ini, c.key, c.default_index), 0,
                                       kPaletteSize - 1, c.default_index);
    g_block.default_precision = in_range_or(read_int_key(ini, "dokladnosc", kDefaultPrecision), 0,
                                            kMaxPrecision, kDefaultPrecision);
    for (int i = 0; i < 3; ++i)
        take_list_name(i, ini.path(), ini.read_string(kSettingsSection, kNameKeys[i].key, kNameKeys[i].default_text));
    put_text(g_block.default_unit, ini.read_string(kSettingsSection, kNameKeys[3].key, kNameKeys[3].default_text));
    std::string lang = ini.read_string(kSettingsSection, "lang", "").substr(0, 13);
    if (!lang.empty())
        set_language(from_boundary(lang.c_str()));
    g_block.network_method = read_int_key(ini, "metoda_sieci", 0) > 0 ? 1 : 0;
    return 1;
}

int save_settings()
{
    // Every key in one replacement of the file, read just before it, so that
    // what the dialog library wrote meanwhile stays.
    winport::IniBatch ini(settings_file_path());
    const char* S = kSettingsSection;
    bool ok = true;
    int reason = 0;
    // The system's reason of the first write that failed.
    auto wrote = [&](bool written) {
        if (!written && ok)
            reason = errno;
        ok = ok && written;
    };
    // The order in which a new file gets its keys.
    static const int kColourOrder[kModeCount] = {2, 0, 3, 1, 4, 5};
    for (int m : kColourOrder)
        wrote(ini.write_int(S, kColourKeys[m].key, g_block.*kColourKeys[m].field));
    wrote(ini.write_int(S, "dokladnosc", g_block.default_precision));
    wrote(ini.write_string(S, "jednostka", g_block.default_unit));
    for (int i = 0; i < 3; ++i)
        wrote(ini.write_string(S, kNameKeys[i].key, g_block.*kNameKeys[i].field));
    wrote(ini.write_string(S, "metoda_sieci", g_block.network_method ? "1" : "0"));
    wrote(ini.commit());
    if (ok)
        return 0;
    // Told once, whichever keys failed: the settings hold for this session
    // only.
    const std::wstring why = reason ? winport::utf8_to_wide(std::strerror(reason)) : tr(L"nieznana przyczyna");
    say(replaced(tr(L"Nie można zapisać ustawień w pliku %s (%s). Zmienione ustawienia obowiązują tylko do końca "
                    "pracy programu."),
                 {winport::utf8_to_wide(ini.path()), why}));
    return -1;
}

int hex_digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

namespace {

bool is_palette_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// One line of at least 7 characters: "<index> RRGGBB". A line without a
// blank, without six upper-case digits after it, or with a negative index
// names no entry and leaves the palette alone.
void read_palette_line(std::string_view line, std::uint32_t* entries)
{
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 7)
        return;
    std::string_view digits = line.substr(blank + 1, 6);
    for (char c : digits)
        if (!is_palette_digit(c))
            return;
    int index = winport::parse_leading_int(line.substr(0, blank));
    if (index < 0)
        return;
    std::uint32_t colour = 0;
    for (char c : digits)
        colour = colour * 16 + static_cast<std::uint32_t>(hex_digit_value(c));
    entries[index % kPaletteSize] = colour;
}

} // namespace

void read_palette_text(const std::string& text, std::uint32_t* entries)
{
    constexpr std::size_t kLongestLine = 259;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        // The length counts the line end, as the file's readers always did.
        if (next - pos < 7)
            return;
        std::string_view line(text.data() + pos, next - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.size() > kLongestLine)
            line = line.substr(0, kLongestLine);
        read_palette_line(line, entries);
        pos = next;
    }
}

int load_palette_file(const std::string& path)
{
    auto bytes = winport::read_file_bytes(path);
    if (!bytes) {
        std::memset(g_palette, 0, sizeof g_palette);
        return 1;
    }
    read_palette_text(*bytes, g_palette);
    return 0;
}

int load_palette()
{
    std::string path =
        winport::path_join(winport::path_join(winport::exe_dir(), "Kantemor"), "color.tab");
    if (load_palette_file(path) == 0)
        return 0;
    std::wstring text = tr(L"Nie można otworzyć pliku z paletą");
    host_message_box(adsw_acadMainWnd(), text.c_str(), L"Kantemor", KAN_MB_OK);
    return 1;
}

int sign_of_mode(int mode) { return valid_mode(mode) && (mode & 1) ? -1 : 1; }

int colour_of_mode(int mode)
{
    return valid_mode(mode) ? g_block.*kColourKeys[mode].field : 0;
}

int partner_colour_of_mode(int mode)
{
    return valid_mode(mode) ? g_block.*kColourKeys[mode ^ 1].field : 0;
}

std::wstring default_list_name_of_mode(int mode)
{
    if (!valid_mode(mode))
        return std::wstring();
    static const int kNameOfMode[kModeCount] = {1, 1, 0, 0, 2, 2};
    return from_boundary(g_block.*kNameKeys[kNameOfMode[mode]].field);
}

int get_precision() { return g_block.default_precision; }
void set_network_method(int flag) { g_block.network_method = flag > 0 ? 1 : 0; }
int get_network_method() { return g_block.network_method; }

int recolour_layer(const wchar_t* layer_name, int colour_index)
{
    if (!layer_name || colour_index < 0 || colour_index >= kPaletteSize)
        return RTNORM;
    resbuf* layer = acdbTblSearch(L"LAYER", layer_name, 0);
    if (!layer)
        return RTNORM;
    int rc = RTNORM;
    for (resbuf* rb = layer; rb; rb = rb->rbnext) {
        if (rb->restype == 420) {
            g_palette[colour_index] = static_cast<std::uint32_t>(rb->resval.rlong) & 0xFFFFFFu;
            rc = acdbEntMod(layer);
            break;
        }
    }
    acutRelRb(layer);
    return rc;
}

} // namespace kanplug
