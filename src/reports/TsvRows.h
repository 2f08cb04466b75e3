// The cells of the reports' tab-separated form: each cell is appended with a tab after it, and
// the writer of a row turns the last tab into the row's LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavri {

/// The integer in decimal, e.g. "-12".
void appendTsvInteger(std::string& row, std::int32_t value);

/// The text without its blanks at either end; a tab, CR or LF in it becomes a blank, so that
/// no cell can end its row or split it.
void appendTsvText(std::string& row, std::string_view text);

/// The value rounded to `decimals` places as the report's Fixed field rounds it, with no column
/// limit and so no asterisks: "0.0872", "-0.00", "1234567.89"; "NaN", "Inf" and "-Inf" as such.
void appendTsvFixed(std::string& row, double value, int decimals);
void appendTsvFixed(std::string& row, float value, int decimals);

} // namespace kavri
