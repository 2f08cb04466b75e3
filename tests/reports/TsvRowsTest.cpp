// The cells of the tab-separated reports: the report's rounding without its column limit, the
// words for values that are no number, and texts that can never break a row.
#include "reports/TsvRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kavri {
namespace {

TEST(TsvRows, FixedCellsRoundAsTheReportDoes) {
  struct FixedCase {
    double value;
    int decimals;
    const char* cell;
  };
  const FixedCase cases[] = {
      {20.0, 2, "20.00\t"},
      {10.125, 2, "10.12\t"},    // exactly half-way: the even digit
      {-0.004, 2, "-0.00\t"},    // the sign stays when the value rounds to zero
      {-0.1234, 4, "-0.1234\t"}, // the 0 stays: there is room for it
      {1000.0, 2, "1000.00\t"},  // the report's six columns would give asterisks
      {123456789.0, 4, "123456789.0000\t"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN\t"},
      {std::numeric_limits<double>::infinity(), 4, "Inf\t"},
      {-std::numeric_limits<double>::infinity(), 4, "-Inf\t"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.cell);
    std::string row;
    appendTsvFixed(row, c.value, c.decimals);
    EXPECT_EQ(row, c.cell);
  }
  std::string fromFloat;
  appendTsvFixed(fromFloat, 0.087172762f, 4);
  EXPECT_EQ(fromFloat, "0.0872\t");
}

TEST(TsvRows, TextCellsAreTrimmedAndCannotBreakARow) {
  std::string row;
  appendTsvText(row, " DA");
  appendTsvText(row, " ");
  appendTsvText(row, "A\tB");
  appendTsvText(row, "C\r\n");
  appendTsvInteger(row, -12);
  EXPECT_EQ(row, "DA\t\tA B\tC  \t-12\t");
}

} // namespace
} // namespace kavri
