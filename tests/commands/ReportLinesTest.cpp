// The report recogniser: each of kavri's layouts told by its columns, the values kept as their
// six characters, and the lines that fit no layout named.
#include <gtest/gtest.h>

#include <string>

#include "commands/ReportLines.h"

namespace kavri {
namespace {

// Hands report texts to readReport and checks what it gives back: kind, decimals and lines for a
// text it accepts, the exact problem for one it refuses. valueOf is checked apart, on bare values
// of six characters like those readReport keeps in its lines. The tables run each case with fresh
// results and under a trace, so nothing carries over and a failure names its case.
struct KindCase {
  const char* name;
  std::string text;
  ReportKind kind;
  int decimals;
  // One entry for each line kept, in the order of the text, so a line lost or one read past a
  // Ctrl+Z fails the comparison too.
  std::vector<std::int32_t> numbers;
};

TEST(ReadReport, TellsTheLayoutsApart) {
  // A residue line has five columns of number, a blank and six of value; a per-atom line has three
  // blanks there. B and RMSF residue lines are thus equally wide, and the place of the point tells
  // them apart: fourth character in " 20.00", second in "0.0871" and "-.1234". NaN, Inf and
  // asterisks have no point, so the kind waits for a later line.
  const KindCase cases[] = {
      {"plain B", "    5  20.00\r\n   -3 -99.99\r\n", ReportKind::BResidue, 2, {5, -3}},
      {"plain B with 999.99", " 9999 999.99\r\n", ReportKind::BResidue, 2, {9999}},
      {"named B, blank chain",
       "    5  20.00 GLY  A\r\n  201  25.63 HOH   \r\n",
       ReportKind::BResidueNamed,
       2,
       {5, 201}},
      {"RMSF per residue, the 0 left out of -.1234",
       "   12 0.0871\r\n   13 -.1234\r\n",
       ReportKind::RmsfResidue,
       4,
       {12, 13}},
      {"RMSF per atom",
       "    1   0.0872\r\n99999   1.9492\r\n",
       ReportKind::RmsfAtomic,
       4,
       {1, 99999}},
      {"the kind told by a later line",
       "    1    NaN\r\n    2 ******\r\n    3 0.0100\r\n",
       ReportKind::RmsfResidue,
       4,
       {1, 2, 3}},
      {"no line tells B from RMSF",
       "    1    NaN\r\n    2    Inf\r\n    3   -Inf\r\n",
       ReportKind::ResidueMean,
       2,
       {1, 2, 3}},
      {"LF alone and a last line without its end",
       "    1  20.00\n    2  30.00",
       ReportKind::BResidue,
       2,
       {1, 2}},
      {"a Ctrl+Z line ends the data",
       "    1  20.00\r\n\x1a\r\ngarbage\r\n",
       ReportKind::BResidue,
       2,
       {1}},
      {"nothing", "", ReportKind::Empty, 2, {}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportContents report;
    std::string problem;
    // A refusal ends the whole test here, since the checks below mean nothing without an accepted
    // report.
    ASSERT_TRUE(readReport(c.text, "r.txt", report, problem)) << problem;
    EXPECT_EQ(report.kind, c.kind);
    EXPECT_EQ(report.decimals, c.decimals);
    std::vector<std::int32_t> numbers;
    for (const ReportLine& line : report.lines) {
      numbers.push_back(line.number);
      EXPECT_EQ(line.value.size(), 6u);
    }
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(ReadReport, KeepsTheValueAndChainAsWritten) {
  ReportContents report;
  std::string problem;
  ASSERT_TRUE(readReport("   12  23.46 GLY  B\r\n", "r.txt", report, problem));
  EXPECT_EQ(report.lines.at(0).value, " 23.46");
  EXPECT_EQ(report.lines.at(0).chain, 'B');
  EXPECT_EQ(report.lines.at(0).lineNumber, 1u);
}

TEST(ReadReport, NamesTheFirstLineThatFitsNoLayout) {
  const std::string none = " of 'r.txt' is in none of kavri's report layouts (B-residue.txt, "
                           "rmsf-residue.txt, rmsf-atomic.txt)";
  struct BadCase {
    const char* name;
    std::string text;
    std::string problem;
  };
  // Fixed 6.4 gives up its leading 0 only where room runs out: -0.1234 needs seven characters and
  // becomes -.1234, while -0.50 fits in six, so "  -.50" is refused.
  const BadCase cases[] = {
      {"one column too many", "    5  20.00 \r\n", "line 1" + none},
      {"the point in the wrong column", "    5  2.000\r\n", "line 1" + none},
      {"a Fixed 6.2 value without its 0", "    5   -.50\r\n", "line 1" + none},
      {"a Fixed 6.4 value without its 0, unsigned", "    5 .12345\r\n", "line 1" + none},
      {"a blank value", "    5       \r\n", "line 1" + none},
      {"a blank number", "         1.00\r\n", "line 1" + none},
      {"letters in the number", "   5a   1.00\r\n", "line 1" + none},
      {"a blank inside the value", "    5  2 .00\r\n", "line 1" + none},
      {"an RMSF value in a named line", "    5 0.0100 GLY  A\r\n", "line 1" + none},
      {"a B value in a per-atom line", "    1    20.00\r\n", "line 1" + none},
      {"a named line without the blanks before the chain", "    5  20.00 GLYxxA\r\n",
       "line 1" + none},
      {"an XVG header", "# made by gmx rmsf\r\n", "line 1" + none},
      {"a good line, then a bad one", "    5  20.00\r\n    6  20.0\r\n", "line 2" + none},
      {"per-atom after residue lines", "    5  20.00\r\n    6   0.0100\r\n",
       "line 2 of 'r.txt' is a rmsf-atomic.txt line, but line 1 is a plain B-residue.txt line"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportContents report;
    std::string problem;
    EXPECT_FALSE(readReport(c.text, "r.txt", report, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(ValueOf, NumbersAndGaps) {
  struct ValueCase {
    const char* value;
    int decimals;
    bool isNumber;
    double number;
  };
  const ValueCase cases[] = {
      {" 23.46", 2, true, 23.46f}, {"-.1234", 4, true, -0.1234f}, {"0.0000", 4, true, 0.0},
      {"   NaN", 2, false, 0.0},   {"   Inf", 4, false, 0.0},     {"  -Inf", 4, false, 0.0},
      {"******", 2, false, 0.0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.value);
    double number = 0.0;
    EXPECT_EQ(valueOf(c.value, c.decimals, number), c.isNumber);
    if (c.isNumber) {
      // Compared exactly: 23.46f widened to double is not 23.46, so valueOf has to round to 32
      // bits to pass.
      EXPECT_EQ(number, c.number);
    }
  }
}

} // namespace
} // namespace kavri
