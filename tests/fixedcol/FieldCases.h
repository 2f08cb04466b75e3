// The case tables of the Integer and Fixed rules, shared by the tests of the full rules and the
// differential test of every reading path.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kavri::test {

using namespace std::string_literals;

struct IntegerCase {
  std::string text;
  std::int32_t expected;
  bool converts;
};

inline std::vector<IntegerCase> integerCases() {
  return {
      {"     ", 0, true},
      {"", 0, true},
      {"  -  ", 0, true}, // a sign with blanks only around it
      {"+", 0, true},
      {" 1 2 ", 12, true}, // blanks count for nothing, also between digits
      {"-1234", -1234, true},
      {"+0042", 42, true},
      {"- 5", -5, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483647 - 1, true},
      {"   99999", 99999, true},
      {"  100000", 100000, true},
      {"  -9999", -9999, true},
      {" -10000", -10000, true},
      {"2147483648", 0, false},
      {"-2147483649", 0, false},
      {"99999999999999999999", 0, false},
      {" 12.0", 0, false},
      {"1 A  ", 0, false},
      {"\t  12", 0, false}, // a tab is no blank, not even a leading one
      {"12\t", 0, false},
      {"5-", 0, false},
      {"+-5", 0, false},
      {"--5", 0, false},
      {"1+", 0, false},
      {"_1", 0, false},
      {"1\0"s, 0, false},
      {"1,2", 0, false},
  };
}

struct FixedCase {
  std::string text;
  int decimals;
  float expected; // compared by bit pattern; NaN only for its being NaN
  bool converts;
};

inline std::vector<FixedCase> fixedCases() {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  constexpr float largestFloat = std::numeric_limits<float>::max();
  constexpr float smallestSubnormal = std::numeric_limits<float>::denorm_min();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {
      // Implied decimals apply only without a point.
      {"   150", 2, 1.5f, true},
      {"  1.50", 2, 1.5f, true},
      {" 1.5  ", 2, 1.5f, true},
      {"     7", 2, 0.07f, true},
      {"  1234", 4, 0.1234f, true},
      {"0.1234", 4, 0.1234f, true},
      {"12.34567", 3, 12.34567f, true},
      {"  12E1", 2, 1.2f, true}, // implied decimals, then the exponent
      {"150   ", 2, 1.5f, true}, // trailing blanks are no zeros
      {"1 2.5", 2, 12.5f, true},
      {"  11.104", 3, 11.104f, true},
      {"  -6.504", 3, -6.504f, true},
      {"+6.504", 3, 6.504f, true},
      {"5.", 2, 5.0f, true},
      {".5", 2, 0.5f, true},
      {"-.5", 2, -0.5f, true},
      {"00012.5000", 1, 12.5f, true},
      {"99999999", 0, 1e8f, true},        // eight digits beyond 2^24
      {"16777217", 0, 16777216.0f, true}, // half-way: the even neighbour
      {"16777219", 0, 16777220.0f, true},
      {"16777217.0000001", 0, 16777218.0f, true},
      // Blanks and control bytes.
      {"      ", 2, 0.0f, true},
      {"", 2, 0.0f, true},
      {"\t 1.5", 2, 1.5f, true},
      {"\n\v\f\r1.5", 2, 1.5f, true},
      {" 1.5\t", 2, 0.0f, false}, // after the first other byte a tab is no blank
      {"1\t5", 2, 0.0f, false},
      {"-\t5", 2, 0.0f, false},
      // Exponents.
      {"1.5E+2", 2, 150.0f, true},
      {"1.5d+2", 2, 150.0f, true},
      {"1.5D2", 2, 150.0f, true},
      {"1.5q2", 2, 150.0f, true},
      {"1.5Q-2", 2, 0.015f, true},
      {"1.5e 3", 2, 1500.0f, true},
      {"1.5E- 3", 2, 0.0015f, true},
      {"1.5-3", 2, 0.0015f, true}, // a bare sign exponent
      {"1.5+3", 2, 1500.0f, true},
      {"1.5 -3", 2, 0.0015f, true},
      {"15-1", 2, 0.015f, true}, // 15 with two decimals, then 10^-1
      {"1.5E+", 2, 0.0f, false},
      {"1.5E", 2, 0.0f, false},
      {"1.5-", 2, 0.0f, false},
      {"1.5E3.0", 2, 0.0f, false},
      {"1.5E+-3", 2, 0.0f, false},
      {"E5", 2, 0.0f, false},
      {"1E99999999999999999999", 0, infinity, false},
      {"-1E99999999999999999999", 0, -infinity, false},
      {"1E-99999999999999999999", 0, 0.0f, true},
      {"0E99999999999999999999", 0, 0.0f, true},
      // No digit at all reads 0; only zeros keep the sign.
      {"-", 2, 0.0f, true},
      {"+", 2, 0.0f, true},
      {".", 2, 0.0f, true},
      {" -0.00", 2, -0.0f, true},
      {"    -0", 2, -0.0f, true},
      {"+0.00", 2, 0.0f, true},
      // Words.
      {"   nan", 2, nan, true},
      {"  -inf", 2, -infinity, true},
      {"Infinity", 2, infinity, true},
      {"+INF  ", 2, infinity, true},
      {" - iNf", 2, -infinity, true},
      {"NaN   ", 2, nan, true},
      {"infin", 2, 0.0f, false},
      {"nanx", 2, 0.0f, false},
      {"inf x", 2, 0.0f, false},
      {"1inf", 2, 0.0f, false},
      {"i", 2, 0.0f, false},
      // A NUL ends the text.
      {"1.5\0xyz"s, 2, 1.5f, true},
      {"\0abc"s, 2, 0.0f, true},
      {" 1.5E\0"s, 2, 0.0f, false},
      // Anything else left over.
      {" 1.2.3", 2, 0.0f, false},
      {"abc   ", 2, 0.0f, false},
      {"1x", 2, 0.0f, false},
      {"--1", 2, 0.0f, false},
      {"1,5", 2, 0.0f, false},
      {"*****", 2, 0.0f, false},
      // The ends of the range.
      {"3.4028235E38", 0, largestFloat, true},
      {"340282356779733661637539395458142568447.", 0, largestFloat, true},
      {"340282356779733661637539395458142568448.", 0, infinity, false}, // the tie goes up
      {"  1.0E39", 3, infinity, false},
      {" -1.0E39", 3, -infinity, false},
      {"1E38", 0, 1e38f, true},
      {" 1.0E-50", 3, 0.0f, true},
      {"-1.0E-50", 3, -0.0f, true},
      {"1.4E-45", 0, smallestSubnormal, true},
      {"-1.4E-45", 0, -smallestSubnormal, true},
      {"1.17549435E-38", 0, std::numeric_limits<float>::min(), true},
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
       "094181060791015625E-46",
       0, 0.0f, true}, // exactly half the smallest subnormal: the even neighbour, zero
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
       "094181060791015626E-46",
       0, smallestSubnormal, true},
      {std::string(200, '1') + "E-199", 0, 1.11111111111111111111f, true},
      {"0." + std::string(300, '0') + "1E301", 0, 1.0f, true},
  };
}

} // namespace kavri::test
