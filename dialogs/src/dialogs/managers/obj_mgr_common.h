// What the grids of the object managers and the notebook share: the
// proportional widths of their stretchable columns and the evaluation of one
// formula into its printed value.
#pragma once

#include "dialogs/measure/quantity.h"

#include <formula/interpret.h>
#include <kanforms/grids.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kandlg {

// The shares of the columns first..last of a grid: each keeps its part of
// the width left by the fixed-width columns when the form is resized.
class column_shares {
public:
    column_shares(int first, int last) : first_(first), shares_(last - first + 1, 0.0) {}

    bool covers(int c) const { return c >= first_ && c < first_ + static_cast<int>(shares_.size()); }

    void set(int c, double width)
    {
        if (covers(c))
            shares_[c - first_] = width;
        fill_unset();
    }

    // The share follows a column whose width the user changed.
    void sync(const kanforms::StringGrid& grid, int c)
    {
        if (covers(c) && grid.col_width(c) != static_cast<int>(shares_[c - first_]))
            shares_[c - first_] = grid.col_width(c);
        fill_unset();
    }

    void sync_all(const kanforms::StringGrid& grid)
    {
        for (int c = first_; covers(c); ++c)
            sync(grid, c);
    }

    // available: the grid's client width less the other columns and a
    // margin, as each form counts it.
    void lay_out(kanforms::StringGrid& grid, double available)
    {
        double sum = 0;
        for (double share : shares_)
            sum += share;
        if (sum == 0)
            sum = static_cast<double>(shares_.size());
        for (int c = first_; covers(c); ++c) {
            double w = available * shares_[c - first_] / sum;
            set(c, w);
            grid.set_col_width(c, std::max(0, static_cast<int>(w)));
        }
    }

    // A double click on the header of column c fits it to its widest text
    // plus padding, at most cap; the share follows. Returns how many pixels
    // narrower the column became (0 or less when it grew).
    int fit(kanforms::StringGrid& grid, int c, int padding, int cap)
    {
        int widest = 0;
        for (int row = 0; row < grid.row_count(); ++row)
            widest = std::max(widest, grid.canvas().text_width(grid.cell(c, row)));
        const int n = std::min(widest + padding, cap);
        const int d = grid.col_width(c) - n;
        set(c, n);
        grid.set_col_width(c, n);
        return d;
    }

private:
    void fill_unset()
    {
        for (double& share : shares_)
            if (!(share > 0))
                share = 1.0;
    }

    int first_;
    std::vector<double> shares_;
};

// The formula evaluated with only "pi" defined, printed by format_value; a
// fresh interpreter each time, so that a variable one row assigns never
// changes what another row is worth. Nothing when it does not evaluate.
inline std::optional<std::string> evaluate_to_text(const std::string& formula, int decimals)
{
    VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
    define_pi(&interpreter);
    double value = 0.0;
    if (!interpreter.interpret_evaluate(formula.c_str(), &value))
        return std::nullopt;
    if (std::optional<formatted_value> printed = format_value(value, decimals))
        return printed->text;
    return std::nullopt;
}

// The same after the "GDZIE" rewrite.
inline std::optional<std::string> evaluate_rewritten_to_text(const std::string& formula,
                                                             int decimals)
{
    std::unique_ptr<char[]> rewritten = rewrite_where_clause(formula.c_str());
    return evaluate_to_text(rewritten ? std::string(rewritten.get()) : formula, decimals);
}

} // namespace kandlg
