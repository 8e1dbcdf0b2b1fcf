#include "dialogs/measure/new_obj_fields.h"

#include <winport/numbers.h>

#include <cstring>

namespace kandlg {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keys below the blank (Tab, Enter, Escape, backspace) are the field's
// keys, not characters: they pass, so that the focus can move on.
bool control_key(char key) { return static_cast<unsigned char>(key) < ' '; }

} // namespace

char filter_decimal_key(const std::string& text, char key)
{
    if (control_key(key) || is_digit(key))
        return key;
    if (key == ',' || key == '.')
        return text.find_first_of(",.") == std::string::npos ? '.' : 0;
    return 0;
}

char filter_height_key(char key)
{
    if (control_key(key) || is_digit(key) || key == '+' || key == '-' || key == ' ')
        return key;
    if (key == ',' || key == '.')
        return '.';
    return 0;
}

char filter_whole_key(char key)
{
    return control_key(key) || is_digit(key) ? key : 0;
}

std::optional<double> read_typed_number(const std::string& text)
{
    const std::optional<std::string> number = winport::typed_number_text(std::string_view(text));
    if (!number)
        return std::nullopt;
    return winport::parse_number(std::string_view(*number));
}

int parse_x_plus_y(const char* text, double* x, double* y)
{
    if (!text)
        return -1;
    if (!x)
        return -3;
    if (!y)
        return -4;
    std::string_view t(text);
    std::size_t op = t.rfind('+');
    if (op == std::string_view::npos)
        op = t.rfind('-');
    bool has_operator = op != std::string_view::npos;
    std::size_t search_from = has_operator ? op + 1 : 0;
    std::size_t y_begin = search_from;
    while (y_begin < t.size() && !is_digit(t[y_begin]))
        ++y_begin;
    if (y_begin >= t.size())
        return -5;

    // y: the number from its first digit, with a decimal comma taken as ".".
    std::string y_text(t.substr(y_begin));
    std::size_t whole = 0;
    while (whole < y_text.size() && is_digit(y_text[whole]))
        ++whole;
    if (whole + 1 < y_text.size() && y_text[whole] == ',' && is_digit(y_text[whole + 1]))
        y_text[whole] = '.';
    std::size_t used = 0;
    *y = winport::parse_number_prefix(y_text, &used);

    // x: the digits that end nearest before the operator.
    std::size_t end = has_operator ? op : y_begin;
    while (end > 0 && !is_digit(t[end - 1]))
        --end;
    if (y_begin == 0 || end == 0) {
        *x = 0.0;
        return 1;
    }
    std::size_t begin = end;
    while (begin > 0 && is_digit(t[begin - 1]))
        --begin;
    *x = static_cast<double>(winport::parse_leading_int(t.substr(begin, end - begin)));
    return has_operator ? 0 : 1;
}

} // namespace kandlg
