// Fuzz target of formatFixed (its scaled shortcut and the standard conversion alone), for 64-bit
// and 32-bit values, against an exact reference written here: the binary value expanded into all of
// its decimal digits with a big number in base 10^9, rounded to the field's decimals half to even,
// then given the field rules (the sign of a value that rounds to zero, the 0 before the point left
// out when the field is too narrow, asterisks, NaN and the infinities).
//
// Input: byte 0 picks the precision (bit 0), the width (1 to 32) and, with byte 1, the decimals
// (0 to 24); the next 8 bytes (64-bit) or 4 bytes (32-bit) are the value's bits, little end
// first, missing bytes zero.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "fixedcol/FixedFieldWriter.h"

namespace kavri::fuzz {
namespace {

// A natural number in base 10^9, lowest limb first.
class BigDecimal {
public:
  explicit BigDecimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % base));
      value /= base;
    } while (value != 0);
  }

  // Multiplies by `factor`, at most 2^32.
  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % base));
      carry /= base;
    }
  }

  void multiplyByPowerOf(std::uint64_t factor, int times, std::uint64_t chunkFactor, int chunk) {
    for (; times >= chunk; times -= chunk) {
      multiply(chunkFactor);
    }
    for (; times > 0; --times) {
      multiply(factor);
    }
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string limb = std::to_string(limbs_[i]);
      text += std::string(9 - limb.size(), '0') + limb;
    }
    return text;
  }

private:
  static constexpr std::uint64_t base = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// The exact decimal digits of significand * 2^exponent: the digits and how many of them stand
// after the point.
struct ExactDecimal {
  std::string digits;
  std::size_t fraction = 0;
};

ExactDecimal expand(std::uint64_t significand, int exponent) {
  BigDecimal number(significand);
  ExactDecimal exact;
  if (exponent >= 0) {
    number.multiplyByPowerOf(2, exponent, std::uint64_t{1} << 32, 32);
  } else {
    // m * 2^-k = m * 5^k / 10^k
    number.multiplyByPowerOf(5, -exponent, 1'220'703'125, 13); // 5^13
    exact.fraction = static_cast<std::size_t>(-exponent);
  }
  exact.digits = number.digits();
  if (exact.digits.size() <= exact.fraction) {
    exact.digits.insert(0, exact.fraction + 1 - exact.digits.size(), '0');
  }
  return exact;
}

// The magnitude rounded to `decimals` places, half to even: the integer part and the decimals.
std::string roundHalfEven(const ExactDecimal& exact, std::size_t decimals) {
  std::string digits = exact.digits;
  std::size_t fraction = exact.fraction;
  if (fraction < decimals) {
    digits.append(decimals - fraction, '0');
    fraction = decimals;
  }
  std::size_t keep = digits.size() - (fraction - decimals);
  std::string kept = digits.substr(0, keep);
  std::string dropped = digits.substr(keep);
  bool up = false;
  if (!dropped.empty()) {
    bool restZero = dropped.find_first_not_of('0', 1) == std::string::npos;
    if (dropped[0] > '5' || (dropped[0] == '5' && !restZero)) {
      up = true;
    } else if (dropped[0] == '5') {
      up = (kept.back() - '0') % 2 == 1; // exactly half-way: to the even last digit
    }
  }
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') {
      kept[--i] = '0';
    }
    if (i == 0) {
      kept.insert(0, 1, '1');
    } else {
      ++kept[i - 1];
    }
  }
  std::string integer = kept.substr(0, kept.size() - decimals);
  std::size_t nonZero = integer.find_first_not_of('0');
  integer = nonZero == std::string::npos ? "0" : integer.substr(nonZero);
  return integer + "." + kept.substr(kept.size() - decimals);
}

std::string rightJustified(const std::string& text, std::size_t width) {
  if (text.size() > width) {
    return std::string(width, '*');
  }
  return std::string(width - text.size(), ' ') + text;
}

std::string referenceFixed(bool isNan, bool isInfinite, bool negative, std::uint64_t significand,
                           int exponent, int width, int decimals) {
  const auto w = static_cast<std::size_t>(width);
  if (isNan) {
    return rightJustified("NaN", w);
  }
  if (isInfinite) {
    std::string sign = negative ? "-" : "";
    std::string name = sign + "Infinity";
    return rightJustified(name.size() <= w ? name : sign + "Inf", w);
  }
  std::string body =
      roundHalfEven(expand(significand, exponent), static_cast<std::size_t>(decimals));
  // A value below zero keeps its sign even when it rounds to zero; -0.0 is zero and has none.
  std::string sign = negative && significand != 0 ? "-" : "";
  if ((sign + body).size() > w && body.rfind("0.", 0) == 0) {
    body.erase(0, 1);
  }
  return rightJustified(sign + body, w);
}

// The value of `bits` formatted by the writer and by the reference, for `Real` of
// `fractionBits` stored significand bits.
template <typename Real, typename Bits, int fractionBits>
void compare(std::uint64_t bits, int width, int decimals) {
  constexpr int exponentBits = static_cast<int>(sizeof(Real)) * 8 - 1 - fractionBits;
  constexpr int bias = (1 << (exponentBits - 1)) - 1;
  const auto value = std::bit_cast<Real>(static_cast<Bits>(bits));
  const auto biased = static_cast<int>((bits >> fractionBits) & ((1u << exponentBits) - 1));
  std::uint64_t significand = bits & ((std::uint64_t{1} << fractionBits) - 1);
  if (biased != 0) {
    significand |= std::uint64_t{1} << fractionBits;
  }
  const int exponent = (biased == 0 ? 1 : biased) - bias - fractionBits;
  const std::string formatted = formatFixed(value, width, decimals);
  const std::string expected =
      referenceFixed(std::isnan(value), std::isinf(value), std::signbit(value), significand,
                     exponent, width, decimals);
  // The standard conversion alone, without the scaled shortcut of the reports' fields.
  std::string byRules(static_cast<std::size_t>(width), '?');
  formatFixedByRulesInto(byRules.data(), value, width, decimals);
  check(byRules == expected, [&] {
    return std::to_string(sizeof(Real) * 8) + "-bit value " + std::to_string(bits) + " in Fixed " +
           std::to_string(width) + "." + std::to_string(decimals) + ", standard conversion: \"" +
           byRules + "\" for \"" + expected + "\"";
  });
  check(formatted == expected, [&] {
    return std::to_string(sizeof(Real) * 8) + "-bit value " + std::to_string(bits) + " in Fixed " +
           std::to_string(width) + "." + std::to_string(decimals) + ": \"" + formatted +
           "\" for \"" + expected + "\"";
  });
}

} // namespace
} // namespace kavri::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri::fuzz;
  std::uint8_t control = size > 0 ? data[0] : 0;
  std::uint8_t more = size > 1 ? data[1] : 0;
  bool single = (control & 1) != 0;
  int width = 1 + (control >> 1) % 32;
  int decimals = more % 25;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < (single ? 4u : 8u) && 2 + i < size; ++i) {
    bits |= std::uint64_t{data[2 + i]} << (8 * i);
  }
  if (single) {
    compare<float, std::uint32_t, 23>(bits, width, decimals);
  } else {
    compare<double, std::uint64_t, 52>(bits, width, decimals);
  }
  return 0;
}
