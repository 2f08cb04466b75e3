// The plain reading of whole lines at every processor level this machine runs: each level takes
// and declines the same lines and gives the same bits, and every line it takes reads as the full
// rules read it field by field. Atom lines with one byte changed at every column of every number
// field aim at each check; other layouts, and layouts the plan cannot hold, come through
// convertFields against the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixedcol/FieldPlan.h"
#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/PlainLines.h"
#include "support/ShownBytes.h"

namespace kavri {
namespace {

using test::shown;

std::vector<PlainLevel> levelsOfThisMachine() {
  std::vector<PlainLevel> levels = {PlainLevel::Scalar};
  if (bestPlainLevel() != PlainLevel::Scalar) {
    levels.push_back(PlainLevel::Sse41);
  }
  if (bestPlainLevel() == PlainLevel::Avx2) {
    levels.push_back(PlainLevel::Avx2);
  }
  return levels;
}

// Storage for every value of a layout, laid out as the destinations want it.
class Values {
public:
  explicit Values(FieldLayout layout) {
    std::vector<FieldKind> kinds;
    for (const Field& field : layout) {
      for (int copy = 0; copy < field.repeat && field.kind != FieldKind::Skip; ++copy) {
        kinds.push_back(field.kind);
        texts_.push_back(std::string(static_cast<std::size_t>(field.width), '~'));
        words_.push_back(0x7777);
      }
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      switch (kinds[i]) {
      case FieldKind::Text:
        destinations_.emplace_back(texts_[i].data());
        break;
      case FieldKind::Integer:
        destinations_.emplace_back(*reinterpret_cast<std::int32_t*>(&words_[i]));
        break;
      default:
        destinations_.emplace_back(*reinterpret_cast<float*>(&words_[i]));
        break;
      }
    }
  }
  Destinations into() const { return destinations_; }
  std::string shownValues() const {
    std::string all;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      all += texts_[i] + "|" + std::to_string(words_[i]) + " ";
    }
    return all;
  }
  bool operator==(const Values& other) const {
    return texts_ == other.texts_ && words_ == other.words_;
  }

private:
  std::vector<std::string> texts_;
  std::vector<std::uint32_t> words_;
  std::vector<Destination> destinations_;
};

// What one level makes of a line: whether it takes it, and the numbers' bits.
struct LevelReading {
  bool taken;
  std::vector<std::uint32_t> bits;
  bool operator==(const LevelReading&) const = default;
};

LevelReading readAtLevel(PlainLevel level, const std::string& line, const FieldPlan& plan) {
  std::string bytes = line.substr(0, std::min<std::size_t>(line.size(), plan.columns));
  bytes.resize(plan.lineBytes, ' ');
  std::uint32_t bits[FieldPlan::maxNumbers];
  LevelReading reading{readPlainLine(level, bytes.data(), plan, bits), {}};
  if (reading.taken) {
    reading.bits.assign(bits, bits + plan.numberCount);
  }
  return reading;
}

// Every level against the others and against the rules; returns how many lines were taken.
std::size_t expectLevelsAgree(const std::vector<std::string>& lines, const FieldPlan& plan) {
  const std::vector<PlainLevel> levels = levelsOfThisMachine();
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(shown(line));
    // A plan that cannot hold its layout is never read plainly.
    const LevelReading scalar =
        plan.plain ? readAtLevel(PlainLevel::Scalar, line, plan) : LevelReading{false, {}};
    for (PlainLevel level : plan.plain ? levels : std::vector<PlainLevel>{}) {
      SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
      EXPECT_EQ(readAtLevel(level, line, plan), scalar);
    }
    Values byRules(plan.layout);
    const ReadOutcome rules = convertFieldsByRules(line, plan.layout, byRules.into());
    Values byPlan(plan.layout);
    EXPECT_EQ(convertFields(line, plan, byPlan.into()), rules);
    EXPECT_TRUE(byPlan == byRules) << byPlan.shownValues() << "\nfor " << byRules.shownValues();
    if (scalar.taken) {
      ++taken;
      EXPECT_EQ(rules, ReadOutcome::Ok);
      for (std::size_t n = 0; n < plan.numberCount; ++n) {
        std::uint32_t expected;
        std::memcpy(&expected, byRules.into()[plan.numbers[n]].storage(), 4);
        EXPECT_EQ(scalar.bits[n], expected) << "number " << n;
      }
    }
  }
  return taken;
}

const std::string exampleLine =
    "ATOM     12  CA  GLY A   5      11.104   6.134  -6.504  1.00 23.46           C  ";

TEST(PlainLines, TheToolsPlansAreTheCompilersPlans) {
  const FieldPlan compiled = compilePlan(atomLineLayout);
  EXPECT_EQ(std::memcmp(&compiled, &atomLinePlan, sizeof compiled), 0);
  EXPECT_TRUE(atomLinePlan.plain);
  EXPECT_EQ(atomLinePlan.columns, 80);
  EXPECT_EQ(atomLinePlan.valueCount, 16);
}

// Each byte that can break the plain form, at every column of every number field of the atom
// line: a minus inside a field, a point one column off, a blank inside the digits, a comma,
// bytes above 127, a NUL, a tab, a sign the plain form does not take.
TEST(PlainLines, AtomLinesWithEachColumnOfANumberChanged) {
  const char bytes[] = " -.,+0975\x80\xff\t\x1A";
  std::vector<std::string> lines = {exampleLine};
  for (std::size_t n = 0; n < atomLinePlan.numberCount; ++n) {
    const PlannedValue& value = atomLinePlan.values[atomLinePlan.numbers[n]];
    for (std::size_t column = value.offset; column < value.offset + value.width; ++column) {
      for (std::size_t b = 0; b < sizeof bytes; ++b) { // the last one is the NUL
        std::string line = exampleLine;
        line[column] = bytes[b];
        lines.push_back(line);
      }
    }
  }
  const std::size_t taken = expectLevelsAgree(lines, atomLinePlan);
  // The unchanged line and those with one digit for another, a blank before the digits or a
  // minus just before them, are taken; the rest are left to the rules.
  EXPECT_GT(taken, 40u);
  EXPECT_LT(taken, lines.size() / 2);
}

// Plain numbers of every width and sign in the atom line's fields, then a few random bytes
// changed, the line cut short, or longer than 80 columns.
TEST(PlainLines, RandomAtomLines) {
  std::mt19937 random(20261225);
  auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  const char replacements[] = " -+.0123456789\t\0xA*,\x80";
  std::vector<std::string> lines;
  while (lines.size() < 20000) {
    std::string line = exampleLine;
    for (std::size_t n = 0; n < atomLinePlan.numberCount; ++n) {
      const PlannedValue& value = atomLinePlan.values[atomLinePlan.numbers[n]];
      const int digits = value.width - (value.decimals > 0 ? 1 : 0);
      std::string text;
      const int used = 1 + below(digits);
      for (int i = 0; i < used; ++i) {
        text += static_cast<char>('0' + below(10));
      }
      if (value.decimals > 0) {
        while (static_cast<int>(text.size()) < value.decimals) {
          text.insert(text.begin(), '0');
        }
        text.insert(text.size() - value.decimals, ".");
      }
      if (below(2) == 0 && static_cast<int>(text.size()) < value.width) {
        text.insert(text.begin(), '-');
      }
      text.insert(text.begin(), value.width - std::min<std::size_t>(text.size(), value.width), ' ');
      line.replace(value.offset, value.width, text.substr(0, value.width));
    }
    for (int changes = below(3) == 0 ? 1 + below(2) : 0; changes > 0; --changes) {
      line[static_cast<std::size_t>(below(80))] =
          replacements[below(static_cast<int>(sizeof replacements) - 1)];
    }
    if (below(10) == 0) {
      line.resize(static_cast<std::size_t>(below(80)));
    } else if (below(10) == 0) {
      line += "  1.5,7-x";
    }
    lines.push_back(line);
  }
  EXPECT_GT(expectLevelsAgree(lines, atomLinePlan), lines.size() / 2);
}

// Layouts of many shapes: numbers of 1 to 8 columns with any decimals, texts and skips between,
// lines of plain-looking and broken numbers. Also layouts the plan cannot hold, which every line
// reads by the rules alone.
TEST(PlainLines, MadeUpLayouts) {
  std::mt19937 random(7);
  auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  const char alphabet[] = "   0123456789-.-.,+eE\t\x80";
  for (int sample = 0; sample < 400; ++sample) {
    std::vector<Field> layout;
    for (int fields = 1 + below(12); fields > 0; --fields) {
      const int kind = below(4);
      const int width = 1 + below(kind == 0 ? 12 : 8);
      Field field = kind == 0   ? textField(width)
                    : kind == 1 ? integerField(width)
                    : kind == 2 ? fixedField(width, below(width))
                                : skipField(width);
      if (below(4) == 0) {
        field = repeated(1 + below(5), field);
      }
      layout.push_back(field);
    }
    if (sample % 50 == 0) {
      layout.push_back(integerField(9)); // wider than the plain form's word
    } else if (sample % 50 == 1) {
      layout.push_back(repeated(17, fixedField(6, 2))); // more numbers than a plan holds
    } else if (sample % 50 == 2) {
      layout.push_back(skipField(200)); // wider than a plan's line
    }
    const FieldPlan plan = compilePlan(layout);
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
      std::string line;
      for (const Field& field : layout) {
        for (int copy = 0; copy < field.repeat; ++copy) {
          for (int c = 0; c < field.width; ++c) {
            const bool plainish = below(6) != 0;
            line += plainish && field.kind == FieldKind::Fixed && field.decimals > 0 &&
                            c == field.width - 1 - field.decimals
                        ? '.'
                    : plainish && c >= field.width / 2 ? static_cast<char>('0' + below(10))
                                                       : alphabet[below(sizeof alphabet - 1)];
          }
        }
      }
      if (below(5) == 0) {
        line.resize(static_cast<std::size_t>(below(static_cast<int>(line.size()) + 1)));
      }
      lines.push_back(line);
    }
    SCOPED_TRACE(testing::Message() << "layout " << sample);
    const std::size_t taken = expectLevelsAgree(lines, plan);
    if (!plan.plain) {
      EXPECT_EQ(taken, 0u);
    }
  }
}

} // namespace
} // namespace kavri
