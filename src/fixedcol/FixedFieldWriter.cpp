// The output rules of the four field kinds and the writing of a whole report line. A Fixed field
// is reduced from the exact binary value of its number with integer arithmetic of its own, so
// the text follows the bits held and never a shorter decimal form of them.
#include "fixedcol/FixedFieldWriter.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/Platform.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

__extension__ typedef unsigned __int128 Uint128;

char* fillBlanks(char* out, int count) {
  if (count > 0) {
    std::memset(out, ' ', static_cast<std::size_t>(count));
    out += count;
  }
  return out;
}

char* fillAsterisks(char* out, int width) {
  std::memset(out, '*', static_cast<std::size_t>(width));
  return out + width;
}

// A word such as "NaN" or "-Inf", right-justified; a field too narrow for it gets asterisks on
// purpose, as every other text that does not fit.
char* placeWord(char* out, std::string_view word, int width) {
  int length = static_cast<int>(word.size());
  if (length > width) {
    return fillAsterisks(out, width);
  }
  out = fillBlanks(out, width - length);
  std::memcpy(out, word.data(), word.size());
  return out + length;
}

// A finite real split into sign, integer significand and binary exponent: |x| = mantissa * 2^e.
struct Decomposed {
  bool negative = false; // set for x < 0 only; a negative zero is no negative number
  bool notANumber = false;
  bool infinite = false;
  std::uint64_t mantissa = 0;
  int exponent = 0;
};

template <typename Bits, int mantissaBits, int exponentBits> Decomposed decomposeBits(Bits bits) {
  constexpr int bias = (1 << (exponentBits - 1)) - 1;
  constexpr Bits mantissaMask = (Bits{1} << mantissaBits) - 1;
  constexpr int maxBiased = (1 << exponentBits) - 1;
  const bool signBit = (bits >> (mantissaBits + exponentBits)) != 0;
  const int biased = static_cast<int>((bits >> mantissaBits) & static_cast<Bits>(maxBiased));
  const Bits fraction = bits & mantissaMask;
  Decomposed d;
  if (biased == maxBiased) {
    d.notANumber = fraction != 0;
    d.infinite = fraction == 0;
    d.negative = signBit;
    return d;
  }
  if (biased == 0) {
    // Subnormals and zero: no hidden bit, the smallest exponent.
    d.mantissa = fraction;
    d.exponent = 1 - bias - mantissaBits;
  } else {
    d.mantissa = fraction | (Bits{1} << mantissaBits);
    d.exponent = biased - bias - mantissaBits;
  }
  if (d.mantissa == 0) {
    d.exponent = 0;
  }
  d.negative = signBit && d.mantissa != 0;
  return d;
}

Decomposed decompose(double value) {
  return decomposeBits<std::uint64_t, 52, 11>(std::bit_cast<std::uint64_t>(value));
}

Decomposed decompose(float value) {
  return decomposeBits<std::uint32_t, 23, 8>(std::bit_cast<std::uint32_t>(value));
}

// Places the reduced magnitude N = round(|x| * 10^decimals), given by its decimal digits (no
// leading zeros, empty for zero) followed by `trailingZeros` zeros, as sign, integer part, point
// and decimals. The integer part 0 is written when there is room and dropped when there is not:
// -0.1234 in Fixed 6.4 is "-.1234".
char* placeFixed(char* out, std::string_view digits, std::size_t trailingZeros, bool negative,
                 int width, int decimals) {
  const std::size_t total = digits.size() + trailingZeros;
  const std::size_t d = static_cast<std::size_t>(decimals);
  const std::size_t integerLength = total > d ? total - d : 0;
  const std::size_t fieldWidth = static_cast<std::size_t>(width);
  std::size_t length = (negative ? 1 : 0) + (integerLength > 0 ? integerLength : 1) + 1 + d;
  bool leadingZero = integerLength == 0;
  if (length > fieldWidth && leadingZero) {
    --length;
    leadingZero = false;
  }
  if (length > fieldWidth) {
    return fillAsterisks(out, width);
  }
  out = fillBlanks(out, static_cast<int>(fieldWidth - length));
  if (negative) {
    *out++ = '-';
  }
  if (leadingZero) {
    *out++ = '0';
  }
  // The digits of N, with the point before the last `decimals` of them and zeros in front of
  // them when N has fewer digits than decimals.
  if (integerLength == 0) {
    const std::size_t zeros = d - total;
    *out++ = '.';
    std::memset(out, '0', zeros);
    out += zeros;
  }
  for (std::size_t i = 0; i < total; ++i) {
    if (integerLength > 0 && i == integerLength) {
      *out++ = '.';
    }
    *out++ = i < digits.size() ? digits[i] : '0';
  }
  if (integerLength > 0 && integerLength == total) {
    *out++ = '.'; // no decimals at all: Fixed w.0 still ends in its point
  }
  return out;
}

// Fields up to this width take the fast reduction: N < 2 * 10^18 there, which fits 64 bits.
constexpr int fastWidthLimit = 19;

// 5^d for the decimals a fast field can have.
constexpr auto powersOfFive = [] {
  std::array<std::uint64_t, fastWidthLimit> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) {
    powers[k] = powers[k - 1] * 5;
  }
  return powers;
}();

// For k digits before the point, the least B with 2^B >= 10^k: an |x| of 2^B or more cannot fit.
constexpr auto twoExponentReaching = [] {
  std::array<int, fastWidthLimit> exponents{};
  std::uint64_t power = 1;
  for (std::size_t k = 0; k < exponents.size(); ++k, power *= 10) {
    exponents[k] = static_cast<int>(std::bit_width(power - 1));
  }
  return exponents;
}();
static_assert(twoExponentReaching[1] == 4 && twoExponentReaching[18] == 60);

// "00" to "99", for two digits at a time.
constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                              "34353637383940414243444546474849505152535455565758596061626364656667"
                              "6869707172737475767778798081828384858687888990919293949596979899";

// Places N = round(|x| * 10^decimals) from the field's right end: decimals, point, integer
// part, sign, blanks. The field is overwritten with asterisks when the integer part and sign do
// not fit what is left. The report fields hold small N, which 32-bit digit steps serve faster.
template <typename Unsigned>
char* placeFromRight(char* out, Unsigned reduced, bool negative, int width, int decimals) {
  if constexpr (sizeof(Unsigned) > 4) {
    if (reduced <= UINT32_MAX) {
      return placeFromRight(out, static_cast<std::uint32_t>(reduced), negative, width, decimals);
    }
  }
  int position = width;
  int left = decimals;
  for (; left >= 2; left -= 2) {
    position -= 2;
    std::memcpy(out + position, digitPairs + 2 * (reduced % 100), 2);
    reduced /= 100;
  }
  if (left != 0) {
    out[--position] = static_cast<char>('0' + reduced % 10);
    reduced /= 10;
  }
  out[--position] = '.';
  const int sign = negative ? 1 : 0;
  if (reduced == 0) {
    // The integer part 0 is written when there is room and dropped when there is not:
    // -0.1234 in Fixed 6.4 is "-.1234".
    if (position > sign) {
      out[--position] = '0';
    }
  } else {
    do {
      if (position == 0) {
        return fillAsterisks(out, width);
      }
      out[--position] = static_cast<char>('0' + reduced % 10);
      reduced /= 10;
    } while (reduced != 0);
  }
  if (position < sign) {
    return fillAsterisks(out, width);
  }
  if (sign != 0) {
    out[--position] = '-';
  }
  // Report fields have at most two blanks in front; those go without a call.
  if (position > 0) {
    out[--position] = ' ';
    if (position > 0) {
      out[--position] = ' ';
      fillBlanks(out, position);
    }
  }
  return out + width;
}

// The exact reduction for fields up to 19 wide, in 64-bit integers where they suffice and 128-bit
// ones where not. |x| = m * 2^e, so |x| * 10^d = m * 5^d * 2^(e + d); when e + d is negative the
// bits shifted out decide the rounding: above half up, below half down, exactly half to the even
// neighbour (0.03125 * 10^4 = 312.5 gives 312). A value whose integer part cannot fit is caught
// first, which keeps every product inside 128 bits and the result inside 64.
char* formatFixedFast(char* out, const Decomposed& v, int width, int decimals) {
  const int room = width - 1 - decimals; // characters left for the integer part and sign
  std::uint64_t reduced = 0;
  if (v.mantissa != 0) {
    const int topBit = 63 - std::countl_zero(v.mantissa) + v.exponent; // floor(log2 |x|)
    if (topBit >= twoExponentReaching[room]) {
      // |x| >= 10^room: the integer part alone takes more than `room` digits.
      return fillAsterisks(out, width);
    }
    // Now |x| < 2 * 10^room, so N < 2 * 10^(width - 1) <= 2 * 10^18.
    const int shift = v.exponent + decimals;
    std::uint64_t product = 0;
    if (shift >= 0) {
      // m * 5^d * 2^shift is N itself, so neither step can leave 64 bits.
      reduced = (v.mantissa * powersOfFive[decimals]) << shift;
    } else if (const int dropped = -shift;
               dropped < 64 &&
               !__builtin_mul_overflow(v.mantissa, powersOfFive[decimals], &product)) {
      // The usual case (every report field): m * 5^d fits 64 bits.
      const std::uint64_t rest = product & ((std::uint64_t{1} << dropped) - 1);
      const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
      reduced = product >> dropped;
      // Without a branch: for random values the direction is a coin toss.
      reduced += static_cast<std::uint64_t>(rest > half) |
                 (static_cast<std::uint64_t>(rest == half) & reduced);
    } else if (dropped < 96) {
      // m * 5^d < 2^95, so for larger shifts it lies below half of one unit and gives 0.
      const Uint128 wide = static_cast<Uint128>(v.mantissa) * powersOfFive[decimals];
      const Uint128 kept = wide >> dropped;
      const Uint128 rest = wide - (kept << dropped);
      const Uint128 half = static_cast<Uint128>(1) << (dropped - 1);
      reduced = static_cast<std::uint64_t>(kept);
      if (rest > half || (rest == half && (reduced & 1) != 0)) {
        ++reduced;
      }
    }
  }
  return placeFromRight(out, reduced, v.negative, width, decimals);
}

// An unsigned number in base 10^9 limbs, least significant first, large enough for every
// m * 5^k and m * 2^k that a 64-bit real can hold (at most 767 decimal digits).
class DecimalNumber {
public:
  explicit DecimalNumber(std::uint64_t value) {
    while (value != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(value % base);
      value /= base;
    }
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t product = static_cast<std::uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry % base);
      carry /= base;
    }
  }

  void multiplyByPowerOfFive(int count) {
    for (; count >= 13; count -= 13) {
      multiply(1220703125U); // 5^13
    }
    multiply(static_cast<std::uint32_t>(powersOfFive[count]));
  }

  void multiplyByPowerOfTwo(int count) {
    for (; count >= 31; count -= 31) {
      multiply(1U << 31);
    }
    multiply(1U << count);
  }

  // Writes the decimal digits without leading zeros (none for zero); returns their end.
  char* writeDigits(char* out) const {
    if (size_ == 0) {
      return out;
    }
    char top[10];
    char* topFirst = top + sizeof top;
    for (std::uint32_t limb = limbs_[size_ - 1]; limb != 0; limb /= 10) {
      *--topFirst = static_cast<char>('0' + limb % 10);
    }
    const std::size_t topLength = static_cast<std::size_t>(top + sizeof top - topFirst);
    std::memcpy(out, topFirst, topLength);
    out += topLength;
    for (int i = size_ - 2; i >= 0; --i) {
      std::uint32_t limb = limbs_[i];
      for (int k = 8; k >= 0; --k) {
        out[k] = static_cast<char>('0' + limb % 10);
        limb /= 10;
      }
      out += 9;
    }
    return out;
  }

  static constexpr int maxDigits = 9 * 90;

private:
  static constexpr std::uint32_t base = 1000000000U;
  std::uint32_t limbs_[90] = {};
  int size_ = 0;
};

// The exact reduction for wide fields: the full decimal expansion of |x| (m * 2^e, or
// m * 5^-e with -e decimals), rounded at `decimals` on its digits.
char* formatFixedWide(char* out, const Decomposed& v, int width, int decimals) {
  DecimalNumber number(v.mantissa);
  std::size_t fractionDigits = 0;
  if (v.exponent >= 0) {
    number.multiplyByPowerOfTwo(v.exponent);
  } else {
    number.multiplyByPowerOfFive(-v.exponent);
    fractionDigits = static_cast<std::size_t>(-v.exponent);
  }
  // One spare place in front for a carry that runs through every digit.
  char buffer[DecimalNumber::maxDigits + 1];
  char* first = buffer + 1;
  char* last = number.writeDigits(first);
  const std::size_t d = static_cast<std::size_t>(decimals);
  if (fractionDigits <= d) {
    // Nothing to round: the expansion ends within the decimals, zeros follow.
    return placeFixed(out, std::string_view(first, static_cast<std::size_t>(last - first)),
                      d - fractionDigits, v.negative, width, decimals);
  }
  const std::size_t count = static_cast<std::size_t>(last - first);
  const std::size_t cut = fractionDigits - d; // digits dropped from the right
  if (cut > count) {
    // Every held digit lies below the first dropped place: less than half of one unit.
    return placeFixed(out, {}, 0, v.negative, width, decimals);
  }
  char* keptEnd = last - cut;
  const char firstDropped = *keptEnd;
  bool roundUp = firstDropped > '5';
  if (firstDropped == '5') {
    bool beyondHalf = false;
    for (const char* p = keptEnd + 1; p < last; ++p) {
      beyondHalf = beyondHalf || *p != '0';
    }
    const bool lastKeptOdd = keptEnd > first && ((keptEnd[-1] - '0') & 1) != 0;
    roundUp = beyondHalf || lastKeptOdd;
  }
  if (roundUp) {
    char* p = keptEnd;
    while (p > first && p[-1] == '9') {
      *--p = '0';
    }
    if (p > first) {
      ++p[-1];
    } else {
      *--first = '1';
    }
  }
  return placeFixed(out, std::string_view(first, static_cast<std::size_t>(keptEnd - first)), 0,
                    v.negative, width, decimals);
}

char* formatDecomposedInto(char* out, const Decomposed& v, int width, int decimals) {
  if (width <= 0) {
    return out;
  }
  if (decimals < 0) {
    decimals = 0; // a layout never asks for this; read as no decimals
  }
  if (v.notANumber) {
    return placeWord(out, "NaN", width);
  }
  if (v.infinite) {
    std::string_view word = v.negative ? "-Infinity" : "Infinity";
    if (static_cast<int>(word.size()) > width) {
      word = v.negative ? "-Inf" : "Inf";
    }
    return placeWord(out, word, width);
  }
  if (width - 1 - decimals < 0) {
    // Even ".ddd" with the integer part dropped needs one more place than the field has.
    return fillAsterisks(out, width);
  }
  if (width <= fastWidthLimit) {
    return formatFixedFast(out, v, width, decimals);
  }
  return formatFixedWide(out, v, width, decimals);
}

// Writes a data field from its value. A missing value, or one of another kind than the field
// takes, fills the field with asterisks on purpose: the line keeps its columns and the mismatch
// shows in the report instead of going unnoticed.
char* formatDataField(char* out, const Field& field, const FieldValue* value) {
  using Kind = FieldValue::Kind;
  const int width = field.width;
  if (width <= 0) {
    return out;
  }
  switch (field.kind) {
  case FieldKind::Integer:
    if (value != nullptr && value->kind() == Kind::Integer) {
      return formatIntegerInto(out, value->integer(), width);
    }
    break;
  case FieldKind::Fixed:
    if (value != nullptr && value->kind() == Kind::Double) {
      return formatFixedInto(out, value->doubleValue(), width, field.decimals);
    }
    if (value != nullptr && value->kind() == Kind::Float) {
      return formatFixedInto(out, value->floatValue(), width, field.decimals);
    }
    break;
  case FieldKind::Text:
    if (value != nullptr && value->kind() == Kind::Text) {
      return formatTextInto(out, value->text(), width);
    }
    break;
  case FieldKind::Skip:
    return fillBlanks(out, width);
  }
  return fillAsterisks(out, width);
}

// The line length with its CR LF; a layout too long for any memory is held at a length that
// the allocation refuses.
std::size_t lineLength(FieldLayout layout) {
  constexpr std::size_t unreachable = std::size_t{1} << 48;
  std::size_t length = 2;
  for (const Field& field : layout) {
    if (field.width > 0 && field.repeat > 0) {
      length += static_cast<std::size_t>(field.width) * static_cast<std::size_t>(field.repeat);
      if (length > unreachable) {
        return unreachable;
      }
    }
  }
  return length;
}

} // namespace

char* formatIntegerInto(char* out, std::int32_t value, int width) {
  if (width <= 0) {
    return out;
  }
  // The magnitude in 32 unsigned bits: -2147483648 has the magnitude 2147483648.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    magnitude = 0U - magnitude;
  }
  char digits[11];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--first = '-';
  }
  return placeWord(out, std::string_view(first, static_cast<std::size_t>(digits + 11 - first)),
                   width);
}

char* formatFixedInto(char* out, double value, int width, int decimals) {
  return formatDecomposedInto(out, decompose(value), width, decimals);
}

char* formatFixedInto(char* out, float value, int width, int decimals) {
  return formatDecomposedInto(out, decompose(value), width, decimals);
}

char* formatTextInto(char* out, std::string_view value, int width) {
  if (width <= 0) {
    return out;
  }
  const std::size_t fieldWidth = static_cast<std::size_t>(width);
  if (value.size() < fieldWidth) {
    out = fillBlanks(out, static_cast<int>(fieldWidth - value.size()));
    std::memcpy(out, value.data(), value.size());
    return out + value.size();
  }
  std::memcpy(out, value.data(), fieldWidth);
  return out + fieldWidth;
}

std::string formatInteger(std::int32_t value, int width) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatIntegerInto(text.data(), value, width);
  return text;
}

std::string formatFixed(double value, int width, int decimals) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatFixedInto(text.data(), value, width, decimals);
  return text;
}

std::string formatFixed(float value, int width, int decimals) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatFixedInto(text.data(), value, width, decimals);
  return text;
}

std::string formatText(std::string_view value, int width) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatTextInto(text.data(), value, width);
  return text;
}

void FixedFieldWriter::writeFields(FieldLayout layout, std::span<const FieldValue> values) {
  // The report layouts take at most 21 bytes; longer layouts borrow memory for their line.
  char onStack[256];
  const std::size_t length = lineLength(layout);
  char* line = onStack;
  if (length > sizeof onStack) {
    line = static_cast<char*>(platform::allocateBytes(length));
    if (line == nullptr) {
      raiseFatal(98, stream_);
    }
  }
  char* end = line;
  std::size_t next = 0;
  for (const Field& field : layout) {
    for (int copy = 0; copy < field.repeat; ++copy) {
      if (field.kind == FieldKind::Skip) {
        end = fillBlanks(end, field.width);
        continue;
      }
      const FieldValue* value = next < values.size() ? &values[next] : nullptr;
      ++next;
      end = formatDataField(end, field, value);
    }
  }
  *end++ = '\r';
  *end++ = '\n';
  // A refused write ends the run with 38 here, leaving only whole lines in the file.
  handOffLine(stream_, line, static_cast<std::size_t>(end - line));
  if (line != onStack) {
    platform::releaseBytes(line);
  }
}

} // namespace kavri
