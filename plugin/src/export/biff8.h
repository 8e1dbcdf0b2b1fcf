// A workbook of one sheet in the Excel 97-2003 format: BIFF8 records in the
// stream "Workbook" of an OLE2 compound file (written with libgsf). Cells
// hold a text or a number; a cell is made on first use and a new sheet is
// empty. Texts go into the shared string table, so no length limit of the
// older text cell applies (Excel's own limit of 32767 characters does).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kanplug::biff8 {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxCellText = 32767;

struct cell {
    bool is_text = false;
    std::u16string text;
    double number = 0;
    bool bold = false;
};

class workbook {
public:
    // The one sheet's name ("Sheet1" until renamed); names longer than
    // Excel's 31 characters are kept (cut only at the format's 255).
    void rename_sheet(const std::wstring& name);
    const std::u16string& sheet_name() const { return sheet_name_; }

    // False for a place outside the sheet (the cell is not made).
    bool set_text(int row, int column, const std::wstring& text, bool bold = false);
    bool set_number(int row, int column, double value);
    // Width of a column in 1/256 of a character.
    void set_column_width(int column, int width);

    // True while no cell is made.
    bool empty() const { return cell_count_ == 0; }

    // The whole BIFF8 stream (globals, then the sheet).
    std::vector<std::uint8_t> stream() const;
    // Writes the compound file; false when it cannot be written.
    bool save_as(const std::string& path_utf8) const;

private:
    struct placed_cell {
        int column;
        cell value;
    };
    cell& cell_at(int row, int column);

    std::u16string sheet_name_ = u"Sheet1";
    // The cells of each row by their column, in the order of columns.
    std::vector<std::vector<placed_cell>> rows_;
    std::size_t cell_count_ = 0;
    std::map<int, int> widths_;
};

// UTF-16 of a wide text (characters above U+FFFF as surrogate pairs).
std::u16string to_utf16(const std::wstring& text);

} // namespace kanplug::biff8
