// The Fixed w.d output rules on literal expectations: the worked examples, the edges of the
// report fields, values on and just off half-way, not-a-number and infinity, narrow and wide
// fields.
#include "fixedcol/FixedFieldWriter.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace kavri {
namespace {

enum class Precision { Both, Double, Float };

struct FixedCase {
  double value; // for the 32-bit rows: the float nearest to it
  int width;
  int decimals;
  const char* expected;
  Precision precision = Precision::Both;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

constexpr FixedCase workedExamples[] = {
    {23.456, 6, 2, " 23.46"},
    {0.5, 6, 2, "  0.50"},
    {10.125, 6, 2, " 10.12"},                    // exactly half-way: the even digit
    {10.375, 6, 2, " 10.38"},                    // exactly half-way: the even digit
    {10.135, 6, 2, " 10.13", Precision::Double}, // held just below half-way
    {10.135, 6, 2, " 10.14", Precision::Float},  // held just above half-way
    {-0.125, 6, 2, " -0.12"},                    // half-way, negative
    {-0.004, 6, 2, " -0.00"},                    // the sign stays when the value reduces to zero
    {-0.0, 6, 2, "  0.00"},                      // a negative zero is zero
    {999.99, 6, 2, "999.99"},
    {999.995, 6, 2, "******", Precision::Double}, // held just above half-way: 1000.00
    {999.995, 6, 2, "999.99", Precision::Float},  // held just below half-way
    {-99.99, 6, 2, "-99.99"},
    {-100.0, 6, 2, "******"},
    {nan, 6, 2, "   NaN"},
    {0.0, 6, 4, "0.0000"},
    {0.1234, 6, 4, "0.1234"},
    {-0.1234, 6, 4, "-.1234"}, // the leading 0 goes when it does not fit
    {0.03125, 6, 4, "0.0312"}, // exactly half-way
    {0.09375, 6, 4, "0.0938"}, // exactly half-way
    {-0.00004, 6, 4, "-.0000"},
    {0.99995, 6, 4, "1.0000", Precision::Double}, // held just above half-way
    {0.99995, 6, 4, "0.9999", Precision::Float},  // held just below half-way
    {9.9999, 6, 4, "9.9999"},
    {10.0, 6, 4, "******"},
    {-1.5, 6, 4, "******"},
    {nan, 6, 4, "   NaN"},
    {-nan, 6, 4, "   NaN"},
    {inf, 6, 4, "   Inf"},
    {-inf, 6, 4, "  -Inf"},
};

// The edges of the fields the reports write, from both sides.
constexpr FixedCase boundaries[] = {
    {999.99, 6, 2, "999.99"},
    {999.994, 6, 2, "999.99"},
    {999.996, 6, 2, "******"},
    {1000.0, 6, 2, "******"},
    {-99.99, 6, 2, "-99.99"},
    {-99.994, 6, 2, "-99.99"},
    {-99.996, 6, 2, "******"},
    {9.9999, 6, 4, "9.9999"},
    {9.99994, 6, 4, "9.9999"},
    {9.99996, 6, 4, "******"}, // rounds up to 10.0000
    {10.0, 6, 4, "******"},
    {-0.9999, 6, 4, "-.9999"},
    {-0.99994, 6, 4, "-.9999"},
    {-0.99996, 6, 4, "******"}, // -1.0000 needs seven characters
    {-1.0, 6, 4, "******"},
    {9999.9999, 9, 4, "9999.9999", Precision::Double},
    {9999.9999, 9, 4, "*********", Precision::Float}, // held as 10000
    {10000.0, 9, 4, "*********"},
    {0.9999, 6, 4, "0.9999"},
    {1.0, 6, 4, "1.0000"},
};

// Fields other than the report ones: no decimals, narrow fields, infinity spelled out, wide
// fields that take the long reduction, and the smallest and largest reals.
constexpr FixedCase otherFields[] = {
    {5.0, 4, 0, "  5."},  // the point stays without decimals
    {2.5, 4, 0, "  2."},  // half-way to the even 2
    {3.5, 4, 0, "  4."},  // half-way to the even 4
    {0.4, 2, 0, "0."},    //
    {-0.4, 2, 0, "-."},   // the 0 goes to make room for the sign
    {-0.4, 4, 0, " -0."}, //
    {0.5, 5, 4, ".5000"}, // no room for the 0 even without a sign
    {-0.5, 5, 4, "*****"},
    {1.0, 5, 4, "*****"},
    {0.5, 4, 4, "****"}, // not even ".5000" fits
    {nan, 2, 1, "**"},
    {inf, 8, 2, "Infinity"},
    {-inf, 9, 2, "-Infinity"},
    {-inf, 8, 2, "    -Inf"},
    {inf, 7, 2, "    Inf"},
    {inf, 2, 0, "**"},
    {-inf, 3, 0, "***"},
    {123456789012345678.0, 19, 0, "123456789012345680.", Precision::Double},
    {0.1, 22, 20, "0.10000000000000000555", Precision::Double},
    {0.1, 22, 20, "0.10000000149011611938", Precision::Float},
    {-0.1, 22, 20, "-.10000000000000000555", Precision::Double},
    {1e20, 24, 2, "100000000000000000000.00", Precision::Double},
    {1e20, 24, 2, "100000002004087734272.00", Precision::Float},
    {1e21, 24, 2, "************************"},
    {0.125, 20, 2, "                0.12"}, // half-way in the long reduction
    {0.375, 20, 2, "                0.38"},
    {99.995, 20, 2, "              100.00", Precision::Double}, // carry through every digit
    {5e-324, 20, 2, "                0.00", Precision::Double},
    {-5e-324, 20, 2, "               -0.00", Precision::Double},
    {5e-324, 6, 2, "  0.00", Precision::Double},
    {1e-45, 6, 4, "0.0000", Precision::Float},
    {std::numeric_limits<double>::max(), 19, 2, "*******************", Precision::Double},
    {std::numeric_limits<float>::max(), 42, 2, "340282346638528859811704183484516925440.00"},
};

testing::Message describe(const FixedCase& c, const char* precision) {
  return testing::Message() << precision << ' ' << std::setprecision(17) << c.value << " in Fixed "
                            << c.width << '.' << c.decimals;
}

void expectCases(const FixedCase* first, const FixedCase* last) {
  for (const FixedCase* c = first; c != last; ++c) {
    if (c->precision != Precision::Float) {
      SCOPED_TRACE(describe(*c, "64-bit"));
      EXPECT_EQ(formatFixed(c->value, c->width, c->decimals), c->expected);
    }
    if (c->precision != Precision::Double) {
      SCOPED_TRACE(describe(*c, "32-bit"));
      EXPECT_EQ(formatFixed(static_cast<float>(c->value), c->width, c->decimals), c->expected);
    }
  }
}

TEST(FormatFixed, WorkedExamples) {
  expectCases(std::begin(workedExamples), std::end(workedExamples));
}

TEST(FormatFixed, FieldBoundariesFromBothSides) {
  expectCases(std::begin(boundaries), std::end(boundaries));
}

TEST(FormatFixed, NarrowWideAndUndecimalFields) {
  expectCases(std::begin(otherFields), std::end(otherFields));
}

TEST(FormatFixed, NotANumberWhateverItsPayload) {
  const double payloads[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::signaling_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(), std::nan("12345")};
  for (double value : payloads) {
    SCOPED_TRACE(std::signbit(value) ? "negative NaN" : "positive NaN");
    EXPECT_EQ(formatFixed(value, 6, 2), "   NaN");
    EXPECT_EQ(formatFixed(static_cast<float>(value), 6, 2), "   NaN");
  }
}

// The "...Into" forms write exactly `width` bytes and return their end, leaving the bytes
// after it alone.
TEST(FormatFixed, IntoWritesExactlyTheFieldWidth) {
  const int widths[] = {6, 8, 20, 30};
  for (int width : widths) {
    SCOPED_TRACE(width);
    std::string buffer(40, '#');
    char* end = formatFixedInto(buffer.data(), -3.25, width, 2);
    EXPECT_EQ(end - buffer.data(), width);
    EXPECT_EQ(buffer.substr(static_cast<std::size_t>(width)),
              std::string(40 - static_cast<std::size_t>(width), '#'));
    end = formatFixedInto(buffer.data(), 3.25f, width, 2);
    EXPECT_EQ(end - buffer.data(), width);
  }
}

TEST(FormatFixed, EmptyFieldWritesNothing) {
  char byte = '#';
  EXPECT_EQ(formatFixedInto(&byte, 1.0, 0, 0), &byte);
  EXPECT_EQ(byte, '#');
  EXPECT_EQ(formatFixed(1.0f, 0, 2), "");
}

} // namespace
} // namespace kavri
