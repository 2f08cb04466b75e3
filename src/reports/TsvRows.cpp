// Tab-separated cells from the same formatting as the report's fields: a Fixed field wide
// enough for any value, with its leading blanks dropped.
#include "reports/TsvRows.h"

#include <cmath>

#include "fixedcol/FixedFieldWriter.h"

namespace kavri {
namespace {

// Room for the largest 64-bit real in full (309 digits), a sign, the point and the decimals.
constexpr int unlimitedWidth = 320;

template <typename Real> void appendFixed(std::string& row, Real value, int decimals) {
  if (std::isnan(value)) {
    row += "NaN\t";
    return;
  }
  if (std::isinf(value)) {
    row += value < 0 ? "-Inf\t" : "Inf\t";
    return;
  }
  char field[unlimitedWidth];
  char* end = formatFixedInto(field, value, unlimitedWidth, decimals);
  std::string_view text(field, static_cast<std::size_t>(end - field));
  text.remove_prefix(text.find_first_not_of(' '));
  row += text;
  row += '\t';
}

} // namespace

void appendTsvInteger(std::string& row, std::int32_t value) {
  row += std::to_string(value);
  row += '\t';
}

void appendTsvText(std::string& row, std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first != std::string_view::npos) {
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    for (char c : text) {
      row += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    }
  }
  row += '\t';
}

void appendTsvFixed(std::string& row, double value, int decimals) {
  appendFixed(row, value, decimals);
}

void appendTsvFixed(std::string& row, float value, int decimals) {
  appendFixed(row, value, decimals);
}

} // namespace kavri
