// The code compiled for the atom line and the record name: every line it takes reads exactly as
// the field walk reads it, and a line it declines is left untouched for the plan.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"

namespace kavri {
namespace {

const std::string exampleLine =
    "ATOM     12  CA  GLY A   5      11.104   6.134  -6.504  1.00 23.46           C  ";

// The sixteen values of an atom line, every one set to a marker before each reading.
struct AtomValues {
  char texts[9][6];
  std::int32_t integers[2];
  float reals[5];

  AtomValues() { clear(); }

  void clear() {
    std::memset(texts, '?', sizeof texts);
    integers[0] = integers[1] = -7;
    for (float& real : reals) {
      real = -7.0f;
    }
  }

  std::vector<Destination> into() {
    return {texts[0], integers[0], texts[1], texts[2], texts[3], texts[4], integers[1], texts[5],
            reals[0], reals[1],    reals[2], reals[3], reals[4], texts[6], texts[7],    texts[8]};
  }

  // Every value, reals by bit pattern, so that -0.0 and NaNs count.
  std::string rendered() const {
    std::string out(&texts[0][0], sizeof texts);
    for (std::int32_t integer : integers) {
      out += "|" + std::to_string(integer);
    }
    for (float real : reals) {
      out += "|" + std::to_string(std::bit_cast<std::uint32_t>(real));
    }
    return out;
  }
};

// Reads the line by the compiled code and by the walk; false when the compiled code declined it.
bool readsAsTheWalk(const std::string& line) {
  AtomValues compiled;
  AtomValues walked;
  std::vector<Destination> compiledInto = compiled.into();
  std::vector<Destination> walkedInto = walked.into();
  ReadOutcome outcome = ReadOutcome::ReadFailure;
  if (!convertKnownLayout(atomLineLayout, line, compiledInto, outcome)) {
    EXPECT_EQ(compiled.rendered(), AtomValues().rendered()) << "a declined line was touched";
    return false;
  }
  EXPECT_EQ(outcome, convertFields(line, atomLineLayout, walkedInto));
  EXPECT_EQ(compiled.rendered(), walked.rendered());
  return true;
}

TEST(ConvertKnownLayout, NumberFormsReadAsTheWalkReadsThem) {
  struct Case {
    const char* coordinate; // Fixed 8.3 at columns 31-38
    const char* serial;     // Integer 5 at columns 7-11
    bool compiled;          // taken by the compiled code
  };
  const Case cases[] = {
      // The usual forms and the other plain ones.
      {"  11.104", "   12", true},
      {" -87.250", "  -12", true},
      {"-999.999", "99999", true},
      {"   0.000", "    0", true},
      {"  -0.000", "   -0", true},
      {"    .500", "-9999", true},
      {"   -.500", "    1", true},
      {"  +1.500", "  +12", true},
      {"   11104", "   12", true},
      {"  1.2345", "   12", true},
      {"  11.104", "   +0", true},
      // Not plain: left to the plan and its full rules.
      {"1.5E+2  ", "   12", false},
      {"  11104 ", "   12", false},
      {"  11.104", " 1 2 ", false},
      {"- 11.104", "   12", false},
      {"--11.104", "   12", false},
      {"1-11.104", "   12", false},
      {"  11.10-", "   12", false},
      {"  11..04", "   12", false},
      {"        ", "   12", false},
      {"  -     ", "   12", false},
      {"  11.104", "    -", false},
      {"  11.104", "12   ", false},
      {" \x80\x31.104", "   12", false},
      {"  11.104", "\xff  12", false},
      {"  11,104", "   12", false},
      {"  11.104", "  1,2", false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << "'" << each.coordinate << "' and '" << each.serial << "'");
    std::string line = exampleLine;
    line.replace(30, 8, each.coordinate);
    line.replace(6, 5, each.serial);
    EXPECT_EQ(readsAsTheWalk(line), each.compiled);
  }
}

TEST(ConvertKnownLayout, MutatedLinesReadAsTheWalkReadsThem) {
  const char replacements[] = " -+.,eEdD0123456789\t\0xA*\x80";
  std::mt19937 random(20240701);
  auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  int compiled = 0;
  for (int sample = 0; sample < 20000; ++sample) {
    std::string line = exampleLine;
    for (int changes = below(4); changes > 0; --changes) {
      line[static_cast<std::size_t>(30 + below(36))] =
          replacements[below(static_cast<int>(sizeof replacements) - 1)];
    }
    if (below(16) == 0) {
      line.resize(static_cast<std::size_t>(below(80)));
    }
    compiled += readsAsTheWalk(line) ? 1 : 0;
    if (testing::Test::HasFailure()) {
      FAIL() << "line '" << line << "'";
    }
  }
  EXPECT_GT(compiled, 5000); // most lines suit the compiled code
}

TEST(ConvertKnownLayout, TellsTheLayoutsByTheirAddress) {
  AtomValues values;
  std::vector<Destination> into = values.into();
  ReadOutcome outcome = ReadOutcome::ReadFailure;
  Field copy[std::size(atomLineLayout)];
  std::copy(std::begin(atomLineLayout), std::end(atomLineLayout), copy);
  EXPECT_FALSE(convertKnownLayout(copy, exampleLine, into, outcome)); // left to the plan
  EXPECT_TRUE(convertKnownLayout(atomLineLayout, exampleLine, into, outcome));
  EXPECT_EQ(outcome, ReadOutcome::Ok);

  char recordName[6];
  Destination nameInto[] = {recordName};
  EXPECT_TRUE(convertKnownLayout(recordNameLayout, "HETATM 1", nameInto, outcome));
  EXPECT_EQ(std::string(recordName, 6), "HETATM");
  EXPECT_FALSE(convertKnownLayout(recordNameLayout, "END", nameInto, outcome)); // too short
}

} // namespace
} // namespace kavri
