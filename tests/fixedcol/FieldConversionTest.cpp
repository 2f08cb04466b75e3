// The Integer and Fixed conversions: the rules case by case, and the rounding of Fixed texts
// checked against exact big-integer arithmetic over a large seeded sample.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixedcol/FixedFieldReader.h"
#include "support/ShownBytes.h"

namespace kavri {
namespace {

using namespace std::string_literals;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largestFloat = std::numeric_limits<float>::max();
constexpr float smallestSubnormal = std::numeric_limits<float>::denorm_min();

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

using test::shown;

struct IntegerCase {
  std::string text;
  std::int32_t expected;
  bool converts;
};

TEST(ConvertInteger, FollowsTheIntegerRules) {
  const IntegerCase cases[] = {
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
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(shown(c.text));
    std::int32_t value = 777;
    EXPECT_EQ(convertInteger(c.text, value), c.converts);
    EXPECT_EQ(value, c.expected);
  }
}

struct FixedCase {
  std::string text;
  int decimals;
  float expected; // compared by bit pattern; NaN only for its being NaN
  bool converts;
};

TEST(ConvertFixed, FollowsTheFixedRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FixedCase cases[] = {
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
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << shown(c.text) << " in Fixed with " << c.decimals << " decimals");
    float value = 777.0f;
    EXPECT_EQ(convertFixed(c.text, c.decimals, value), c.converts);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_EQ(bitsOf(value), bitsOf(c.expected)) << value << " instead of " << c.expected;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Exact reference: a decimal D * 10^E against the midpoints between neighbouring floats, all
// scaled by 2^150 so that every float and every midpoint is an integer.

class BigInteger {
public:
  explicit BigInteger(std::uint64_t value = 0) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }

  static BigInteger fromDigits(const std::string& digits) {
    BigInteger result;
    for (char c : digits) {
      result.multiplyAdd(10, static_cast<std::uint32_t>(c - '0'));
    }
    return result;
  }

  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
  }

  void multiplyByPowerOfTen(int exponent) {
    for (; exponent >= 9; exponent -= 9) {
      multiplyAdd(1000000000, 0);
    }
    for (; exponent > 0; --exponent) {
      multiplyAdd(10, 0);
    }
  }

  void multiplyByPowerOfFive(int exponent) {
    for (; exponent >= 13; exponent -= 13) {
      multiplyAdd(1220703125, 0); // 5^13
    }
    for (; exponent > 0; --exponent) {
      multiplyAdd(5, 0);
    }
  }

  void shiftLeft(int bits) {
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0);
    int rest = bits % 32;
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        std::uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry != 0) {
        limbs_.push_back(carry);
      }
    }
    trim();
  }

  void add(const BigInteger& other) {
    std::uint64_t carry = 0;
    limbs_.resize(std::max(limbs_.size(), other.limbs_.size()), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t sum =
          std::uint64_t{limbs_[i]} + carry + (i < other.limbs_.size() ? other.limbs_[i] : 0);
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
    if (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
  }

  // Halves an even number.
  void halve() {
    std::uint32_t carry = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      std::uint32_t next = limbs_[i] & 1;
      limbs_[i] = (limbs_[i] >> 1) | (carry << 31);
      carry = next;
    }
    trim();
  }

  std::string decimalDigits() const {
    BigInteger rest = *this;
    std::string digits;
    while (!rest.limbs_.empty()) {
      std::uint64_t remainder = 0;
      for (std::size_t i = rest.limbs_.size(); i-- > 0;) {
        std::uint64_t current = (remainder << 32) | rest.limbs_[i];
        rest.limbs_[i] = static_cast<std::uint32_t>(current / 10);
        remainder = current % 10;
      }
      rest.trim();
      digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    return digits.empty() ? "0" : digits;
  }

  friend int compare(const BigInteger& a, const BigInteger& b) {
    if (a.limbs_.size() != b.limbs_.size()) {
      return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    }
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) {
        return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
      }
    }
    return 0;
  }

private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) {
      limbs_.pop_back();
    }
  }

  std::vector<std::uint32_t> limbs_; // least significant first
};

constexpr int scaleBits = 150; // 2^-149 is the smallest float, so float * 2^150 is an even integer

// A finite non-negative float, or 2^128 for +infinity, times 2^150.
BigInteger scaledFloat(float value) {
  if (std::isinf(value)) {
    BigInteger result(1);
    result.shiftLeft(128 + scaleBits);
    return result;
  }
  std::uint32_t bits = bitsOf(value);
  std::uint32_t exponentField = bits >> 23;
  std::uint64_t significand = bits & 0x7FFFFF;
  int exponent = -149;
  if (exponentField != 0) {
    significand |= 0x800000;
    exponent = static_cast<int>(exponentField) - 150;
  }
  BigInteger result(significand);
  result.shiftLeft(exponent + scaleBits);
  return result;
}

BigInteger midpoint(float low, float high) {
  BigInteger sum = scaledFloat(low);
  sum.add(scaledFloat(high));
  sum.halve();
  return sum;
}

// The exact decimal digits * 10^exponent, non-negative.
struct Decimal {
  std::string digits;
  int exponent;
};

// Compares digits * 10^exponent * 2^150 with a scaled integer.
int compareScaled(const Decimal& number, const BigInteger& scaled) {
  BigInteger left = BigInteger::fromDigits(number.digits);
  BigInteger right = scaled;
  left.shiftLeft(scaleBits);
  if (number.exponent >= 0) {
    left.multiplyByPowerOfTen(number.exponent);
  } else {
    right.multiplyByPowerOfTen(-number.exponent);
  }
  return compare(left, right);
}

// Empty when `magnitude` (+infinity for an overflow) is the decimal rounded to the nearest
// float with ties to even; otherwise why not.
std::string checkRounding(const Decimal& number, float magnitude) {
  bool even = (bitsOf(magnitude) & 1) == 0;
  if (std::isinf(magnitude)) {
    // Overflow exactly from the midpoint between the largest float and 2^128 on, since the
    // largest float is odd.
    return compareScaled(number, midpoint(largestFloat, infinity)) >= 0
               ? ""
               : "reported as overflow below the overflow threshold";
  }
  if (magnitude > 0.0f) {
    int below = compareScaled(number, midpoint(std::nextafter(magnitude, 0.0f), magnitude));
    if (below < 0 || (below == 0 && !even)) {
      return "the lower neighbour is nearer";
    }
  }
  float upper = magnitude == largestFloat ? infinity : std::nextafter(magnitude, infinity);
  int above = compareScaled(number, midpoint(magnitude, upper));
  if (above > 0 || (above == 0 && !even)) {
    return "the upper neighbour is nearer";
  }
  return "";
}

// The exact decimal value of a midpoint between two floats, as digits * 10^exponent.
Decimal exactDecimal(const BigInteger& scaled) {
  // scaled / 2^150 = scaled * 5^150 / 10^150
  BigInteger value = scaled;
  value.multiplyByPowerOfFive(scaleBits);
  Decimal result{value.decimalDigits(), -scaleBits};
  while (result.digits.size() > 1 && result.digits.back() == '0') {
    result.digits.pop_back();
    ++result.exponent;
  }
  return result;
}

class TextMaker {
public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  std::string randomDigits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) {
      digits += static_cast<char>('0' + below(10));
    }
    if (digits[0] == '0' && below(4) != 0) {
      digits[0] = static_cast<char>('1' + below(9));
    }
    return digits;
  }

  float randomFloat() {
    // Every exponent alike, the subnormals included.
    std::uint32_t bits = std::uniform_int_distribution<std::uint32_t>(0, 0x7F7FFFFF)(random_);
    return std::bit_cast<float>(bits);
  }

  // A decimal near a half-way point: exact, just below or just above it.
  Decimal nearHalfway() {
    float low;
    float high;
    switch (below(4)) {
    case 0: // at the overflow boundary
      low = largestFloat;
      high = infinity;
      break;
    case 1: // among the subnormals
      low = std::bit_cast<float>(static_cast<std::uint32_t>(below(1 << 23)));
      high = std::nextafter(low, infinity);
      break;
    default:
      low = randomFloat();
      high = std::nextafter(low, infinity);
      break;
    }
    Decimal exact = exactDecimal(midpoint(low, high));
    switch (below(3)) {
    case 0:
      return exact;
    case 1: { // cut to fewer digits: just below, or exact again when the cut digits were zeros
      int keep = 1 + below(static_cast<int>(exact.digits.size()));
      exact.exponent += static_cast<int>(exact.digits.size()) - keep;
      exact.digits.resize(static_cast<std::size_t>(keep));
      return exact;
    }
    default: { // one unit more in a digit beyond the last: just above
      int zeros = below(3);
      exact.digits += std::string(static_cast<std::size_t>(zeros), '0') + "1";
      exact.exponent -= zeros + 1;
      return exact;
    }
    }
  }

  Decimal randomDecimal() {
    int shape = below(10);
    if (shape < 3) {
      return nearHalfway();
    }
    int count = shape < 7 ? 1 + below(7) : shape < 9 ? 8 + below(20) : 30 + below(100);
    std::string digits = randomDigits(count);
    // Magnitudes from below the subnormals to beyond the largest float.
    int magnitude = -50 + below(95);
    return {digits, magnitude - count};
  }

  // A Fixed text for `number`, and the decimals that go with it. Short plain texts, points,
  // implied decimals, every exponent form, signs and blanks.
  std::string textOf(const Decimal& number, bool negative, int& decimals) {
    std::string sign = negative ? "-" : below(4) == 0 ? "+" : "";
    std::string digits = number.digits;
    int count = static_cast<int>(digits.size());
    int exponent = number.exponent; // still to be written
    decimals = below(7);
    std::string mantissa;
    if (below(3) == 0) {
      // No point: the implied decimals take their part of the exponent.
      mantissa = digits;
      exponent += decimals;
    } else {
      int point = below(count + 1);
      int shift = count - point; // digits after the point
      if (exponent < 0 && -exponent <= 12 && below(2) == 0) {
        // Written without exponent where it is short: leading zeros after the point instead.
        int after = -exponent;
        if (after > count) {
          digits.insert(0, static_cast<std::size_t>(after - count), '0');
          count = after;
        }
        point = count - after;
        shift = after;
      }
      mantissa = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                 digits.substr(static_cast<std::size_t>(point));
      exponent += shift;
    }
    if (below(8) == 0) {
      // A blank among the digits counts for nothing.
      mantissa.insert(static_cast<std::size_t>(below(static_cast<int>(mantissa.size()) + 1)), " ");
    }
    std::string text = std::string(static_cast<std::size_t>(below(3)), ' ') + sign + mantissa;
    if (exponent != 0 || below(4) == 0) {
      static const char* const letters[] = {"E", "e", "D", "d", "Q", "q", ""};
      std::string letter = letters[below(7)];
      std::string exponentSign = exponent < 0 ? "-" : (letter.empty() || below(2) == 0) ? "+" : "";
      text += letter + exponentSign + std::to_string(exponent < 0 ? -exponent : exponent);
    }
    if (below(6) == 0) {
      text += std::string(static_cast<std::size_t>(1 + below(2)), ' ');
    }
    return text;
  }

private:
  std::mt19937 random_;
};

TEST(ConvertFixed, RoundsEveryTextOnceToTheNearestFloat) {
  TextMaker maker(20240611);
  constexpr int sampleSize = 120'000;
  int plainTexts = 0;
  int failures = 0;
  for (int sample = 0; sample < sampleSize && failures < 10; ++sample) {
    Decimal number = maker.randomDecimal();
    bool negative = maker.below(2) == 0;
    int decimals = 0;
    std::string text = maker.textOf(number, negative, decimals);
    if (text.size() <= 8 && text.find_first_of("EeDdQq") == std::string::npos) {
      ++plainTexts;
    }
    float value = 777.0f;
    bool converts = convertFixed(text, decimals, value);
    // The field walk reads a field with more of the line behind it from one word; it must come
    // to the same value as the text alone.
    const Field layout[] = {fixedField(static_cast<int>(text.size()), decimals)};
    float walked = 777.0f;
    Destination into[] = {walked};
    EXPECT_EQ(convertFields(text + "7.7.7.7.", layout, into),
              converts ? ReadOutcome::Ok : ReadOutcome::ConversionError)
        << text;
    EXPECT_EQ(bitsOf(walked), bitsOf(value)) << text;
    std::string problem;
    if (std::isnan(value)) {
      problem = "not a number";
    } else if (std::signbit(value) != negative) {
      problem = "wrong sign";
    } else if (converts == std::isinf(value)) {
      problem = converts ? "infinity without error" : "error without overflow";
    } else {
      problem = checkRounding(number, std::fabs(value));
    }
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << "\"" << text << "\" with " << decimals << " decimals (exactly "
                    << number.digits << "e" << number.exponent << ") read as " << value << ": "
                    << problem;
    }
  }
  // The sample reaches the word-at-a-time path of short plain texts too.
  EXPECT_GT(plainTexts, sampleSize / 50);
}

} // namespace
} // namespace kavri
