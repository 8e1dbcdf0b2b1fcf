// A workbook of one sheet in the Excel 97-2003 format: BIFF8 records in the
// stream "Workbook" of an OLE2 compound file (written with libgsf). Cells
// hold a text or a number; a cell is made on first use and a new sheet is
// empty. Texts go into the shared string table, so no length limit of the
// older text cell applies (Excel's own limit of 32767 characters does).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kanplug::biff8 {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxCellText = 32767;

class workbook {
public:
    // The one sheet's name ("Sheet1" until renamed); names longer than
    // Excel's 31 characters are kept (cut only at the format's 255).
    void rename_sheet(const std::wstring& name);
    const std::u16string& sheet_name() const { return sheet_name_; }

    // False for a place outside the sheet (the cell is not made).
    bool set_text(int row, int column, std::wstring_view text, bool bold = false);
    bool set_number(int row, int column, double value);
    // Room for about that many cells, so that a large sheet is not moved
    // as it grows.
    void reserve(std::size_t cells);
    // Width of a column in 1/256 of a character.
    void set_column_width(int column, int width);

    // True while no cell is made.
    bool empty() const { return cells_.empty(); }

    // The whole BIFF8 stream (globals, then the sheet).
    std::vector<std::uint8_t> stream() const;
    // Writes the compound file; false when it cannot be written.
    bool save_as(const std::string& path_utf8) const;

private:
    // A cell at its place (in the sheet: a row below 65536, a column below
    // 256); a text cell's characters (32767 at most) are in texts_.
    struct placed_cell {
        std::uint16_t row;
        std::uint8_t column;
        bool is_text;
        bool bold;
        std::uint16_t text_size;
        union {
            double number;
            std::size_t text_at;
        };
    };
    placed_cell& cell_at(int row, int column);

    std::u16string sheet_name_ = u"Sheet1";
    // The cells by their row, then their column. A sheet is written from
    // the top, each row from the left: a new cell mostly goes at the end.
    std::vector<placed_cell> cells_;
    // The characters of every text set, one after another (a text set
    // again over a cell leaves the old one unused here).
    std::u16string texts_;
    std::map<int, int> widths_;
};

// UTF-16 of a wide text (characters above U+FFFF as surrogate pairs), and
// its length in UTF-16 units; a value that is no character is U+FFFD.
std::u16string to_utf16(std::wstring_view text);
std::size_t utf16_size(std::wstring_view text);

} // namespace kanplug::biff8
