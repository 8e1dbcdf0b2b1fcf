#include "export/workbook.h"

#include "spine/dialog_library.h"
#include "model/formula_numbers.h"
#include "export/object_records.h"

#include "formula/agree.h"
#include "winport/cp1250.h"
#include "winport/numbers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <cwchar>
#include <string>

namespace kanplug {

namespace {

constexpr int kDataColumns = 5;
constexpr const wchar_t* kHeaders[kDataColumns] = {L"Nazwa", L"Opis", L"Wzór", L"Wartość", L"Jednostka"};
// Widths of column 0 and the five data columns, in 1/256 of a character.
constexpr int kNumberWidth = 6 * 256;
constexpr int kDataWidths[kDataColumns] = {30 * 256, 30 * 256, 40 * 256, 14 * 256, 10 * 256};

// A text of a record: whole as the drawing holds it where it came back
// from the dialog library as it went.
std::wstring wide(const char* text) { return whole_item_text(text); }

// A text of a cell: every control character (TAB, CR and LF among them)
// becomes a blank, as in the take-off file, so no cell holds a character a
// spreadsheet program shows as a box or takes for a break.
bool is_control(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::wstring cell_text(std::wstring text)
{
    for (wchar_t& c : text)
        if (is_control(c))
            c = L' ';
    return text;
}

// The same into a cell; a text without a control character goes in as it is.
void put_cell_text(biff8::workbook& book, int row, int column, const std::wstring& text)
{
    if (std::none_of(text.begin(), text.end(), is_control))
        book.set_text(row, column, text);
    else
        book.set_text(row, column, cell_text(text));
}

bool hidden(const export_options& o, int column)
{
    const std::uint8_t flags[kDataColumns] = {o.shn, o.sho, o.shwz, o.shwa, o.shj};
    return flags[column] != 0;
}

bool written(const export_options& o, int column)
{
    const std::uint8_t flags[kDataColumns] = {o.col0, o.col1, o.col2, o.col3, o.col4};
    return flags[column] != 0;
}

std::wstring with_decimal_commas(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == L'.')
            c = L',';
    return text;
}

std::wstring normalised(const std::wstring& text, int decimals)
{
    auto n = rescale_formula(text, 1.0, decimals);
    return n ? *n : text;
}

double leading_number(const std::wstring& text) { return winport::parse_number_prefix(text, nullptr); }

// A parameter's value as a number; none for an empty value, which is
// written as an empty cell rather than as 0.
std::optional<double> value_of_text(const std::wstring& text)
{
    if (text.find_first_not_of(L" \t") == std::wstring::npos)
        return std::nullopt;
    return leading_number(text);
}

// "m2" and "m3" of an item or group row are shown as m² and m³.
std::wstring superscript_unit(std::wstring unit)
{
    if (!unit.empty() && unit.back() == L'2')
        unit.back() = L'\u00B2';
    else if (!unit.empty() && unit.back() == L'3')
        unit.back() = L'\u00B3';
    return unit;
}

// The five data cells of one item or group row, already in their final form.
struct row_cells {
    std::wstring name, description, formula, unit;
    std::optional<double> value;  // none: the cell stays empty
};

class sheet_writer {
public:
    sheet_writer(biff8::workbook& book, const export_options& options) : book_(book), o_(options) {}

    // One item or group row: its number and the columns whose write flag is on.
    void item_row(const row_cells& cells)
    {
        book_.set_text(row_, 0, std::to_wstring(number_));
        int c = 1;
        for (int column = 0; column < kDataColumns; ++column) {
            if (hidden(o_, column))
                continue;
            if (written(o_, column))
                put(c, column, cells);
            ++c;
        }
        ++row_;
        parameter_ = 1;
    }

    // One parameter row when any of its five ticks is set, the cells of the
    // ticked columns only.
    void parameter_row(const object_record& child)
    {
        if ((child.flags & 0x1F) == 0)
            return;
        book_.set_text(row_, 0, std::to_wstring(number_) + L"." + std::to_wstring(parameter_));
        const row_cells cells{wide(child.name), wide(child.description), with_decimal_commas(wide(child.formula)),
                              wide(child.unit), value_of_text(wide(child.value))};
        int c = 1;
        for (int column = 0; column < kDataColumns; ++column) {
            if (hidden(o_, column))
                continue;
            if (child.flags & (1 << column))
                put(c, column, cells);
            ++c;
        }
        ++row_;
        ++parameter_;
    }

    void next_item() { ++number_; }
    int row() const { return row_; }

private:
    void put(int c, int column, const row_cells& cells)
    {
        switch (column) {
        case 0: put_cell_text(book_, row_, c, cells.name); break;
        case 1: put_cell_text(book_, row_, c, cells.description); break;
        case 2: put_cell_text(book_, row_, c, cells.formula); break;
        case 3:
            if (cells.value)
                book_.set_number(row_, c, *cells.value);
            break;
        default: put_cell_text(book_, row_, c, cells.unit); break;
        }
    }

    biff8::workbook& book_;
    const export_options& o_;
    int row_ = kWorkbookFirstDataRow;
    int number_ = 1;
    int parameter_ = 1;
};

// The formula printed with the row's decimals, or with more where that is
// what it takes for the formula to evaluate to the value beside it. A
// formula longer than a cell holds (a group of thousands of members) is
// never cut mid-term: the cell holds the value itself, which is a formula
// that evaluates to the value; the take-off file keeps the whole formula.
std::wstring agreeing(const formula::formula_printer& print, double value, int decimals)
{
    std::optional<std::string> text =
        formula::agreeing_formula(print, value, decimals, interp_settings::dialog_library);
    std::wstring formula = text ? from_boundary(text->c_str()) : std::wstring();
    if (biff8::utf16_size(formula) > biff8::kMaxCellText)
        formula = winport::format_fixed_w(value, decimals);
    return formula;
}

bool notebook_only(const object_group& g)
{
    for (const object_group_member* m = g.members; m; m = m->next)
        if (!m->item || std::strcmp(m->item->type_code, kNotebookTypeCode) != 0)
            return false;
    return g.members != nullptr;
}

void write_flat(sheet_writer& w, const object_record* items, const export_options& o)
{
    for (const object_record* item = items; item; item = item->next) {
        const bool notebook = std::strcmp(item->type_code, kNotebookTypeCode) == 0;
        if (!(item->ticked || o.all) || (notebook && !o.ntk))
            continue;
        const int decimals = winport::wide_iequals(wide(item->type_code), L"W") ? 0 : o.decimals;
        const double value = leading_number(normalised(wide(item->value), decimals));
        const std::wstring formula = wide(item->formula);
        w.item_row({wide(item->name), wide(item->description),
                    with_decimal_commas(agreeing(
                        [&formula](int d) { return to_boundary(normalised(formula, d)); }, value, decimals)),
                    superscript_unit(wide(item->unit)), value});
        if (o.pd)
            for (const object_record* child = item->children; child; child = child->next)
                w.parameter_row(*child);
        w.next_item();
    }
}

void write_grouped(sheet_writer& w, const object_group* groups, const export_options& o,
                   combine_group_formula_fn combine, free_formula_text_fn free_formula)
{
    for (const object_group* g = groups; g; g = g->next) {
        if (!(g->ticked || o.all) || (!o.ntk && notebook_only(*g)))
            continue;
        const std::wstring unit = wide(g->unit);
        const int decimals = unit == L"szt." ? 0 : o.decimals;
        auto combined_at = [&](int d) -> std::optional<std::string> {
            if (!combine)
                return std::string();
            char* combined = combine(g->members, d);
            std::string text = combined ? combined : "";
            if (combined && free_formula)
                free_formula(combined);
            return text;
        };
        const double value = leading_number(normalised(winport::format_fixed_w(g->value, 10), decimals));
        w.item_row({wide(g->name), wide(g->description),
                    with_decimal_commas(agreeing(combined_at, value, decimals)), superscript_unit(unit), value});
        if (o.pd)
            for (const object_group_child* c = g->children; c; c = c->next)
                if (c->record)
                    w.parameter_row(*c->record);
        w.next_item();
    }
}

// About how many cells the list makes: every row in full, and the header
// and the drawing name.
std::size_t cells_to_write(const void* list, const export_options& o)
{
    std::size_t rows = 0;
    if (o.grouping_mode != 0) {
        for (const object_group* g = static_cast<const object_group*>(list); g; g = g->next) {
            ++rows;
            if (o.pd)
                for (const object_group_child* c = g->children; c; c = c->next)
                    ++rows;
        }
    } else {
        for (const object_record* item = static_cast<const object_record*>(list); item; item = item->next) {
            ++rows;
            if (o.pd)
                for (const object_record* child = item->children; child; child = child->next)
                    ++rows;
        }
    }
    return (rows + 2) * (kDataColumns + 1);
}

// The drawing name without its extension (its last four characters); a
// name that would be left empty stays whole.
std::wstring sheet_name_of(const char* drawing_name)
{
    const std::wstring name = wide(drawing_name);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

// A name spreadsheet programs accept for a sheet: at most 31 characters,
// none of []:*?/\ and no apostrophe at either end; never empty.
std::wstring safe_sheet_name(std::wstring name)
{
    for (wchar_t& c : name)
        if (std::wcschr(L"[]:*?/\\", c) || c < 32)
            c = L'_';
    if (name.size() > 31)
        name.resize(31);
    while (!name.empty() && name.front() == L'\'')
        name.erase(0, 1);
    while (!name.empty() && name.back() == L'\'')
        name.pop_back();
    return name.empty() ? std::wstring(L"Arkusz1") : name;
}

} // namespace

int write_workbook_header(biff8::workbook* sheet, const export_options* options)
{
    if (!sheet || !options)
        return -1;
    const int header_row = kWorkbookFirstDataRow - 1;
    sheet->set_text(header_row, 0, tr(L"L. p."), true);
    sheet->set_column_width(0, kNumberWidth);
    int c = 1;
    for (int column = 0; column < kDataColumns; ++column) {
        if (hidden(*options, column))
            continue;
        sheet->set_text(header_row, c, tr(kHeaders[column]), true);
        sheet->set_column_width(c, kDataWidths[column]);
        ++c;
    }
    return 0;
}

int write_comment_rows(const text_table comments, int first_row, biff8::workbook* sheet)
{
    if (!comments || !sheet || first_row < 0)
        return -1;
    int row = first_row;
    for (int i = 0; comments[i]; i += 2)
        sheet->set_text(row++, 0, cell_text(wide(comments[i])));
    return 0;
}

int write_workbook(void* list, const char* file_name, export_options* options, combine_group_formula_fn combine,
                   free_formula_text_fn free_formula, text_table comments)
{
    if (!options || !file_name)
        return -1;
    biff8::workbook book;
    book.reserve(cells_to_write(list, *options));
    const std::wstring name = sheet_name_of(options->drawing_name);
    book.rename_sheet(safe_sheet_name(name));
    book.set_text(0, 2, cell_text(name), true);
    write_workbook_header(&book, options);
    sheet_writer w(book, *options);
    if (options->grouping_mode != 0)
        write_grouped(w, static_cast<const object_group*>(list), *options, combine, free_formula);
    else
        write_flat(w, static_cast<const object_record*>(list), *options);
    write_comment_rows(comments, w.row() + 2, &book);
    return book.save_as(winport::wide_to_utf8(from_boundary(file_name))) ? 0 : -1;
}

} // namespace kanplug
