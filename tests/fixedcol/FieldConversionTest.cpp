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

#include "fixedcol/FieldCases.h"
#include "fixedcol/FieldConversion.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "support/ShownBytes.h"

namespace kavri {
namespace {

using namespace std::string_literals;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largestFloat = std::numeric_limits<float>::max();
constexpr float smallestSubnormal = std::numeric_limits<float>::denorm_min();

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

using test::FixedCase;
using test::fixedCases;
using test::IntegerCase;
using test::integerCases;
using test::shown;

TEST(ConvertInteger, FollowsTheIntegerRules) {
  for (const IntegerCase& c : integerCases()) {
    SCOPED_TRACE(shown(c.text));
    std::int32_t value = 777;
    EXPECT_EQ(convertInteger(c.text, value), c.converts);
    EXPECT_EQ(value, c.expected);
  }
}

TEST(ConvertFixed, FollowsTheFixedRules) {
  for (const FixedCase& c : fixedCases()) {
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
    // A field with more of the line behind it reads as its text alone.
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
  // The sample holds the short plain texts of real files too.
  EXPECT_GT(plainTexts, sampleSize / 50);
}

} // namespace
} // namespace kavri
