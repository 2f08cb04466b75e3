// formatFixed against an independent exact reference over large seeded samples. The C library's
// "%.*f" in the C locale rounds the exact binary value to nearest with ties to even; the sign,
// the dropped 0 and the asterisks are then applied to its text here, by the written rules.
#include "fixedcol/FixedFieldWriter.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavri {
namespace {

// The Fixed w.d text built from the C library's rounding of |x|. A 32-bit value reaches here
// widened to 64 bits, which keeps its exact value; only the reference ever widens it.
std::string referenceFixed(double value, int width, int decimals) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
  std::string digits(text);
  if (decimals == 0) {
    digits += '.';
  }
  const std::string sign = value < 0 ? "-" : ""; // never for -0.0
  std::string body = sign + digits;
  const std::size_t w = static_cast<std::size_t>(width);
  if (body.size() > w && digits.rfind("0.", 0) == 0) {
    body = sign + digits.substr(1);
  }
  if (body.size() > w) {
    return std::string(w, '*');
  }
  return std::string(w - body.size(), ' ') + body;
}

struct FieldShape {
  int width;
  int decimals;
};

constexpr FieldShape reportShapes[] = {{6, 2}, {6, 3}, {6, 4}, {8, 2}, {8, 3}, {8, 4}};

// Collects mismatches, showing the first few in full.
class Comparison {
public:
  template <typename Real> void check(Real value, FieldShape shape) {
    ++checked_;
    const std::string got = formatFixed(value, shape.width, shape.decimals);
    checkAgainstTheStandardConversion(value, shape, got);
    const std::string want =
        referenceFixed(static_cast<double>(value), shape.width, shape.decimals);
    if (got != want && ++mismatches_ <= 10) {
      ADD_FAILURE() << (sizeof(Real) == 4 ? "32-bit " : "64-bit ") << std::setprecision(20)
                    << static_cast<double>(value) << " in Fixed " << shape.width << '.'
                    << shape.decimals << ": got \"" << got << "\", reference \"" << want << '"';
    }
  }

  template <typename Real> void checkAllShapes(Real value) {
    for (FieldShape shape : reportShapes) {
      check(value, shape);
    }
  }

  // The value and its two neighbours in its own precision.
  template <typename Real> void checkWithNeighbours(Real value, int decimals) {
    const Real around[] = {std::nextafter(value, -std::numeric_limits<Real>::infinity()), value,
                           std::nextafter(value, std::numeric_limits<Real>::infinity())};
    for (Real v : around) {
      check(v, {6, decimals});
      check(v, {8, decimals});
    }
  }

  // The field as formatFixed writes it, shortcut and all, against the standard library's
  // conversion alone.
  template <typename Real>
  void checkAgainstTheStandardConversion(Real value, FieldShape shape, const std::string& got) {
    std::string byRules(static_cast<std::size_t>(shape.width), '?');
    formatFixedByRulesInto(byRules.data(), value, shape.width, shape.decimals);
    if (got != byRules && ++mismatches_ <= 10) {
      ADD_FAILURE() << (sizeof(Real) == 4 ? "32-bit " : "64-bit ") << std::setprecision(20)
                    << static_cast<double>(value) << " in Fixed " << shape.width << '.'
                    << shape.decimals << ": got \"" << got << "\", by the standard conversion \""
                    << byRules << '"';
    }
  }

  template <typename Real> void checkShortcutOnly(Real value, FieldShape shape) {
    ++checked_;
    checkAgainstTheStandardConversion(value, shape,
                                      formatFixed(value, shape.width, shape.decimals));
  }

  void expectNone() {
    EXPECT_EQ(mismatches_, 0u) << "of " << checked_ << " values checked";
    EXPECT_GT(checked_, 0u);
  }

private:
  std::size_t checked_ = 0;
  std::size_t mismatches_ = 0;
};

class FormatFixedProperty : public testing::Test {
protected:
  void SetUp() override {
    // The reference needs the point as its decimal separator.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  }
  std::mt19937_64 random{20240611}; // fixed seed: every run checks the same values
};

// Random bit patterns: random sign and significand, exponents from about 1e-9 to 16384, so the
// sample has tiny values, values that fit and values that overflow every report field.
double randomBitsDouble(std::mt19937_64& random) {
  std::uniform_int_distribution<int> exponent(-30, 14);
  const std::uint64_t fraction = random() & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t sign = random() & 1;
  const std::uint64_t biased = static_cast<std::uint64_t>(exponent(random) + 1023);
  return std::bit_cast<double>(sign << 63 | biased << 52 | fraction);
}

float randomBitsFloat(std::mt19937_64& random) {
  std::uniform_int_distribution<int> exponent(-30, 14);
  const std::uint32_t fraction = static_cast<std::uint32_t>(random()) & ((1u << 23) - 1);
  const std::uint32_t sign = static_cast<std::uint32_t>(random() & 1);
  const std::uint32_t biased = static_cast<std::uint32_t>(exponent(random) + 127);
  return std::bit_cast<float>(sign << 31 | biased << 23 | fraction);
}

TEST_F(FormatFixedProperty, RandomBitPatternsAgreeWithTheReference) {
  Comparison comparison;
  for (int i = 0; i < 150000; ++i) {
    comparison.checkAllShapes(randomBitsDouble(random));
    comparison.checkAllShapes(randomBitsFloat(random));
  }
  comparison.expectNone();
}

TEST_F(FormatFixedProperty, UniformValuesAgreeWithTheReference) {
  // B-factor-like and RMSF-like ranges, both reaching past the fields on either side.
  std::uniform_real_distribution<double> wide(-120.0, 1100.0);
  std::uniform_real_distribution<double> narrow(-1.5, 12.0);
  std::uniform_real_distribution<float> wideFloat(-120.0f, 1100.0f);
  std::uniform_real_distribution<float> narrowFloat(-1.5f, 12.0f);
  Comparison comparison;
  for (int i = 0; i < 50000; ++i) {
    comparison.checkAllShapes(wide(random));
    comparison.checkAllShapes(narrow(random));
    comparison.checkAllShapes(wideFloat(random));
    comparison.checkAllShapes(narrowFloat(random));
  }
  comparison.expectNone();
}

// (k + 0.5) * 10^-d rounded to the precision, and its neighbours: the held value lies a little
// above or below the tie, and the neighbours lie on either side of it.
TEST_F(FormatFixedProperty, ValuesAroundHalfWayPointsAgreeWithTheReference) {
  Comparison comparison;
  for (int decimals = 2; decimals <= 4; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    // Every tie from zero up to the largest the fields hold, then a random spread beyond.
    std::uniform_int_distribution<std::int64_t> anyK(-2000000, 20000000);
    for (std::int64_t step = 0; step < 60000; ++step) {
      const std::int64_t k = step < 20000 ? step : anyK(random);
      const double tie = (static_cast<double>(k) + 0.5) / scale;
      comparison.checkWithNeighbours(tie, decimals);
      comparison.checkWithNeighbours(-tie, decimals);
      comparison.checkWithNeighbours(static_cast<float>(tie), decimals);
      comparison.checkWithNeighbours(-static_cast<float>(tie), decimals);
    }
  }
  comparison.expectNone();
}

// Odd multiples of 2^-(d+1) lie exactly half-way at d decimals: 10.125 at 2, 0.03125 at 4.
TEST_F(FormatFixedProperty, ExactTiesAgreeWithTheReference) {
  Comparison comparison;
  for (int decimals = 2; decimals <= 4; ++decimals) {
    const double unit = std::ldexp(1.0, -(decimals + 1));
    for (std::int64_t j = 1; j < 2 * 40000; j += 2) {
      const double tie = static_cast<double>(j) * unit;
      comparison.checkWithNeighbours(tie, decimals);
      comparison.checkWithNeighbours(-tie, decimals);
      comparison.checkWithNeighbours(static_cast<float>(tie), decimals);
      comparison.checkWithNeighbours(-static_cast<float>(tie), decimals);
    }
  }
  comparison.expectNone();
}

// Every field shape of up to 24 columns and 9 decimals, where the scaled shortcut answers,
// around its limits: values near 2^32, one column or decimal more or less than the reports use,
// subnormals, and values that round across a power of ten.
TEST_F(FormatFixedProperty, TheShortcutWritesWhatTheStandardConversionWrites) {
  std::uniform_int_distribution<int> width(1, 26);
  std::uniform_int_distribution<int> decimals(0, 10);
  std::uniform_int_distribution<int> doubleExponent(0, 1023 + 34);
  std::uniform_int_distribution<int> floatExponent(0, 127 + 34);
  Comparison comparison;
  for (int i = 0; i < 300000; ++i) {
    const FieldShape shape{width(random), decimals(random)};
    const std::uint64_t doubleBits = (random() & ~(std::uint64_t{0x7ff} << 52)) |
                                     static_cast<std::uint64_t>(doubleExponent(random)) << 52;
    const std::uint32_t floatBits = (static_cast<std::uint32_t>(random()) & ~(0xffu << 23)) |
                                    static_cast<std::uint32_t>(floatExponent(random)) << 23;
    comparison.checkShortcutOnly(std::bit_cast<double>(doubleBits), shape);
    comparison.checkShortcutOnly(std::bit_cast<float>(floatBits), shape);
    // Just below and at a power of ten, which gains a digit when it rounds up.
    const double power = std::pow(10.0, i % 10);
    comparison.checkShortcutOnly(std::nextafter(power, 0.0), shape);
    comparison.checkShortcutOnly(-std::nextafter(static_cast<float>(power), 0.0f), shape);
  }
  for (double edge : {4294967295.0, 4294967296.0, 4294967295.5, 0.5, 0.05, 5e-10, 4.9e-324}) {
    for (int w = 1; w <= 24; ++w) {
      for (int d = 0; d <= 10; ++d) {
        comparison.checkShortcutOnly(edge, {w, d});
        comparison.checkShortcutOnly(-edge, {w, d});
        comparison.checkShortcutOnly(static_cast<float>(edge), {w, d});
      }
    }
  }
  comparison.expectNone();
}

// Fields wider than 19 take the long reduction; the whole range of both precisions, subnormals
// included, in fields wide and narrow enough to see both fitting and overflowing values.
TEST_F(FormatFixedProperty, WideFieldsAgreeWithTheReference) {
  constexpr FieldShape wideShapes[] = {{19, 6}, {20, 2}, {24, 12}, {40, 30}, {330, 10}};
  std::uniform_int_distribution<int> doubleExponent(0, 2046);
  std::uniform_int_distribution<int> floatExponent(0, 254);
  Comparison comparison;
  for (int i = 0; i < 4000; ++i) {
    const std::uint64_t doubleBits = (random() & ~(std::uint64_t{0x7ff} << 52)) |
                                     static_cast<std::uint64_t>(doubleExponent(random)) << 52;
    const std::uint32_t floatBits = (static_cast<std::uint32_t>(random()) & ~(0xffu << 23)) |
                                    static_cast<std::uint32_t>(floatExponent(random)) << 23;
    for (FieldShape shape : wideShapes) {
      comparison.check(std::bit_cast<double>(doubleBits), shape);
      comparison.check(std::bit_cast<float>(floatBits), shape);
    }
  }
  comparison.expectNone();
}

} // namespace
} // namespace kavri
