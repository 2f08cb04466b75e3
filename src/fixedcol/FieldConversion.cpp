// The field walk of a fixed-column line and the conversion of Integer and Fixed texts into
// 32-bit numbers. Every rule works on plain bytes, so nothing depends on the user's locale, and
// a Fixed text is rounded once, from its exact decimal value, to the nearest 32-bit real.
#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "fixedcol/FixedFieldReader.h"

// The plain readings sit in the field walk's loop; a call there would cost more than they do.
#if defined(__GNUC__)
#define KAVRI_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define KAVRI_ALWAYS_INLINE __forceinline
#else
#define KAVRI_ALWAYS_INLINE inline
#endif

// The rare readings stay out of the loops they leave, so that the common path stays short.
#if defined(__GNUC__)
#define KAVRI_NEVER_INLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define KAVRI_NEVER_INLINE __declspec(noinline)
#else
#define KAVRI_NEVER_INLINE
#endif

namespace kavri {
namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

int digitValue(char c) { return c - '0'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Powers of ten that a 32-bit real holds exactly: 10^10 = 2^10 * 5^10 and 5^10 < 2^24.
constexpr float exactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr std::int64_t largestExactPower = 10;
constexpr std::uint64_t exactSignificandLimit = std::uint64_t{1} << 24;

// Significant digits kept for the correctly rounded path. A half-way point between two 32-bit
// reals is an odd multiple of 2^-150 or of a larger power of two, so it has at most 113
// significant decimal digits (2^-150 itself has 105). 120 digits plus one sticky digit standing
// for everything dropped therefore fall on the same side of every half-way point as the whole
// text, and round alike.
constexpr int keptDigitLimit = 120;

// Exponent digits saturate here: any value this far out has long overflowed or vanished, and
// the sum with the digit counts below stays far inside 64 bits.
constexpr std::int64_t exponentCap = 1'000'000'000;

// A decimal number S * 10^E with S < 10^n and n digits: the value lies below 10^(n+E). At
// n+E > 39 it is at least 10^39, far beyond the largest 32-bit real (about 3.4 * 10^38); at
// n+E < -45 it is below 10^-46, under half the smallest subnormal (2^-150, about 7.0 * 10^-46),
// so it rounds to zero. Between the two the exact rounding decides.
constexpr std::int64_t overflowMagnitude = 39;
constexpr std::int64_t underflowMagnitude = -45;

float signedZero(bool negative) { return negative ? -0.0f : 0.0f; }

float signedInfinity(bool negative) {
  return negative ? -std::numeric_limits<float>::infinity()
                  : std::numeric_limits<float>::infinity();
}

// Matches `word` at `p` without regard to case; returns the end of the match or nullptr.
const char* matchWord(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size()) {
    return nullptr;
  }
  for (char letter : word) {
    if (lowerAscii(*p) != letter) {
      return nullptr;
    }
    ++p;
  }
  return p;
}

// True when only blanks stand from `p` to the end of the text (a NUL ends it).
bool onlyBlanksFollow(const char* p, const char* end) {
  for (; p != end && *p != '\0'; ++p) {
    if (*p != ' ') {
      return false;
    }
  }
  return true;
}

// "Inf", "Infinity" and "NaN" in any case, with only blanks after them.
bool convertWord(const char* p, const char* end, bool negative, float& value) {
  if (const char* after = matchWord(p, end, "nan")) {
    if (onlyBlanksFollow(after, end)) {
      float nan = std::numeric_limits<float>::quiet_NaN();
      value = negative ? -nan : nan;
      return true;
    }
  } else if (const char* afterInf = matchWord(p, end, "inf")) {
    const char* afterInfinity = matchWord(afterInf, end, "inity");
    if (afterInfinity != nullptr && onlyBlanksFollow(afterInfinity, end)) {
      value = signedInfinity(negative);
      return true;
    }
    if (onlyBlanksFollow(afterInf, end)) {
      value = signedInfinity(negative);
      return true;
    }
  }
  value = 0.0f;
  return false;
}

// Rounds digits[0..count) * 10^exponent, digits without leading zeros, to the nearest 32-bit
// real, ties to even. False on overflow, with `value` infinity of the sign.
bool roundExactly(char* digits, int count, std::int64_t exponent, bool negative, float& value) {
  std::int64_t magnitude = count + exponent;
  if (magnitude > overflowMagnitude) {
    value = signedInfinity(negative);
    return false;
  }
  if (magnitude < underflowMagnitude) {
    value = signedZero(negative);
    return true;
  }
  // A canonical "digits e exponent" text: the standard library's conversion reads it without
  // any locale and rounds it correctly. |exponent| is small here: magnitude is bounded above.
  char text[keptDigitLimit + 1 + 24];
  std::memcpy(text, digits, static_cast<std::size_t>(count));
  char* end = text + count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  float rounded = 0.0f;
  std::from_chars_result result =
      std::from_chars(text, end, rounded, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    // Reported alike for overflow and for underflow to zero; the magnitude tells them apart.
    if (magnitude > 0) {
      value = signedInfinity(negative);
      return false;
    }
    value = signedZero(negative);
    return true;
  }
  value = negative ? -rounded : rounded;
  return true;
}

// Eight bytes of a field in one word, the field's last byte in the highest byte, so that a short
// field stands behind blanks, which lead a number and count for nothing.
constexpr std::uint64_t eachByte = 0x0101010101010101;
constexpr std::uint64_t highBits = 0x8080808080808080;
constexpr std::uint64_t blankBytes = eachByte * ' ';

// The words are loaded from memory with the first byte lowest, as little-endian systems do;
// elsewhere every field takes the byte-by-byte rules.
constexpr bool wordsReadable = std::endian::native == std::endian::little;

// The high bit of every byte of `word` that equals `c`, for words whose bytes are all below 128:
// y + 0x7F reaches the high bit exactly when the byte y is not zero.
inline std::uint64_t asciiBytesEqual(std::uint64_t word, char c) {
  std::uint64_t y = word ^ (eachByte * static_cast<unsigned char>(c));
  return ~(y + ~highBits) & highBits;
}

// Blanks in the bytes below a field of `length` bytes, 1 to 8, that ends in the highest byte.
constexpr std::uint64_t blanksBelow(std::size_t length) {
  return length < 8 ? blankBytes >> (8 * length) : 0;
}

// A field of 1 to 8 columns in that form, loaded as the 8 bytes from its first column on; the
// bytes after the field drop out.
inline std::uint64_t loadField(const char* at, std::size_t width) {
  std::uint64_t bytes;
  std::memcpy(&bytes, at, 8);
  return (bytes << (8 * (8 - width))) | blanksBelow(width);
}

// A text of 1 to 8 bytes in that form.
std::uint64_t rightAligned(std::string_view text) {
  std::size_t length = text.size();
  std::uint64_t word;
  if (length >= 4) {
    // Two loads that overlap in the middle; the overlapping bytes agree.
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, text.data(), 4);
    std::memcpy(&tail, text.data() + length - 4, 4);
    word = (std::uint64_t{head} << (8 * (8 - length))) | (std::uint64_t{tail} << 32);
  } else {
    word = 0;
    for (std::size_t i = 0; i < length; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (8 - length + i));
    }
  }
  return word | blanksBelow(length);
}

// The plain form of a number field: blanks, an optional sign, then digits and points only. The
// masks hold the high bit of each byte of their kind.
struct PlainShape {
  bool plain;
  bool negative;
  std::uint64_t digit;
  std::uint64_t point;
};

inline PlainShape shapeOf(std::uint64_t word) {
  // Every mask below holds only for bytes below 128; a word with any other byte is not plain.
  // b + 80 sets the high bit from '0' on, b + 70 from '9' + 1 on.
  std::uint64_t digit = (word + eachByte * 80) & ~(word + eachByte * 70) & highBits;
  std::uint64_t blank = asciiBytesEqual(word, ' ');
  std::uint64_t point = asciiBytesEqual(word, '.');
  std::uint64_t other = highBits & ~(digit | blank | point); // a sign, if the form holds
  std::uint64_t nonBlank = highBits & ~blank;
  std::uint64_t first = nonBlank & (~nonBlank + 1); // the high bit of the first byte no blank
  unsigned firstByte = static_cast<unsigned>(word >> (std::countr_zero(first) & 56)) & 0xFF;
  bool signFirst = firstByte == '-' || firstByte == '+';
  bool plain = (word & highBits) == 0 && digit != 0 && (blank & ~(first - 1)) == 0 &&
               (other & ~first) == 0 && (other == 0 || signFirst);
  return {plain, other != 0 && firstByte == '-', digit, point};
}

// The number the digit bytes of the word form, every other byte read as a leading zero: the
// eight digits, the first in the lowest byte, joined by pairs, quadruples and the whole.
inline std::uint64_t digitsValue(std::uint64_t word, std::uint64_t digit) {
  std::uint64_t values = word & ((digit >> 3) - (digit >> 7));
  values = values * 10 + (values >> 8);
  return (((values & 0x000000FF000000FF) * 0x000F424000000064) +
          (((values >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
         32;
}

// A plain Integer text of up to eight bytes, read without a branch per byte; false for any
// other form, which the full rules then read.
inline bool convertPlainInteger(std::uint64_t word, std::int32_t& value) {
  PlainShape shape = shapeOf(word);
  if (!shape.plain || shape.point != 0) {
    return false;
  }
  auto magnitude = static_cast<std::int32_t>(digitsValue(word, shape.digit)); // below 10^8
  value = shape.negative ? -magnitude : magnitude;
  return true;
}

// A plain Fixed text of up to eight bytes with at most one point, read the same way.
KAVRI_ALWAYS_INLINE bool convertPlainFixed(std::uint64_t word, int decimals, float& value) {
  PlainShape shape = shapeOf(word);
  std::uint64_t point = shape.point;
  if (!shape.plain || (point & (point - 1)) != 0) {
    return false;
  }
  std::uint64_t digit = shape.digit;
  int fraction = decimals;
  if (point != 0) {
    // The bytes before the point move up one place and close the gap: " -1.25" -> "  -125".
    std::uint64_t upToPoint = (point << 1) - 1;
    word = ((word << 8) & upToPoint) | (word & ~upToPoint);
    digit = ((digit << 8) & upToPoint) | (digit & ~upToPoint);
    fraction = 7 - std::countr_zero(point) / 8;
  }
  std::uint64_t significand = digitsValue(word, digit);
  if (significand >= exactSignificandLimit || fraction > largestExactPower) {
    return false;
  }
  // Both operands are exact, so the one divide rounds the exact value once.
  float rounded = static_cast<float>(significand) / exactPowersOfTen[fraction];
  // The sign goes on without a branch: a coordinate's sign is as good as random.
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(rounded) |
                               (static_cast<std::uint32_t>(shape.negative) << 31));
  return true;
}

// The step of a number field of `width` columns with `decimals` implied decimals. The usual form
// of a Fixed field holds at most 7 digits, so that its significand is below 2^24: with decimals,
// its point has that many digits after it, "  -6.504" in Fixed 8.3; without, it has no point
// and at most 7 columns. An Integer of up to 8 columns holds at most 8 digits, below 2^31.
constexpr FieldPlan::NumberStep numberStep(bool fixed, std::uint16_t column, std::uint8_t width,
                                           std::uint8_t decimals, std::uint8_t value) {
  FieldPlan::NumberStep step{};
  step.column = column;
  step.width = width;
  step.decimals = decimals;
  step.value = value;
  step.usual = fixed ? (decimals == 0 ? width <= 7 : decimals < width && width <= 8) : width <= 8;
  if (width <= 8) {
    step.shift = static_cast<std::uint8_t>(8 * (8 - width));
    step.fill = blanksBelow(width);
  }
  if (step.usual && decimals > 0) {
    unsigned pointByte = 7u - decimals;
    step.point = std::uint64_t{0x80} << (8 * pointByte);
    step.pointMask = std::uint64_t{0xFF} << (8 * pointByte);
    step.pointText = std::uint64_t{'.'} << (8 * pointByte);
    step.throughPoint = (std::uint64_t{1} << (8 * pointByte + 8)) - 1;
  }
  step.scale = decimals <= largestExactPower ? exactPowersOfTen[decimals] : 1.0f;
  return step;
}

// The usual form of a number field, read with a handful of word operations: blanks, perhaps a
// '-', then digits up to the field's last column, in a Fixed field with the point at the place
// of its decimals: "  -6.504" in Fixed 8.3, "   -12" in Integer 6. False for any other form,
// which the plain readings then take; the usual form is plain, so both give the same value.
KAVRI_ALWAYS_INLINE bool readUsualForm(const FieldPlan::NumberStep& step, const char* data,
                                       std::uint64_t& magnitude, bool& negative) {
  std::uint64_t bytes;
  std::memcpy(&bytes, data + step.column, 8);
  std::uint64_t word = (bytes << step.shift) | step.fill;
  // Every test below leaves bits in `wrong` when it fails, so that one comparison decides.
  // The masks hold for bytes below 128 only; b + 80 reaches the high bit from '0' on, b + 70
  // from '9' + 1 on.
  std::uint64_t wrong = word & highBits;
  std::uint64_t digit = (word + eachByte * 80) & ~(word + eachByte * 70) & highBits;
  wrong |= (word & step.pointMask) ^ step.pointText;
  // The digits and the point must form one run of bytes up to the highest: every high bit from
  // the run's lowest one on. " -12.345" has its run from byte 2 to byte 7. An empty run has
  // no digit.
  std::uint64_t run = digit | step.point;
  std::uint64_t lowest = run & (~run + 1);
  wrong |= (run ^ (highBits & (~lowest + 1))) | static_cast<std::uint64_t>(run == 0);
  // Below the run only blanks, but for a '-' just below it: " -12.345" leaves 0x0D in byte 1.
  std::uint64_t below = (lowest >> 7) - 1; // every bit of the bytes below the run
  std::uint64_t rest = (word ^ blankBytes) & below;
  negative = rest != 0;
  std::uint64_t minus = (lowest >> 15) * static_cast<unsigned char>('-' ^ ' ');
  // A mask rather than a choice: a coordinate's sign is as good as random, and a branch on it
  // would be mispredicted half of the time.
  wrong |= rest ^ (minus & (0 - static_cast<std::uint64_t>(negative)));
  // The digits' values are their low four bits: every byte of the run, the point's cleared. The
  // bytes before the point then move up one place and close the gap: " -12.345" ->
  // 0,0,0,1,2,3,4,5.
  std::uint64_t values = word & ~below & ~step.pointMask & (eachByte * 0x0F);
  values = ((values << 8) & step.throughPoint) | (values & ~step.throughPoint);
  // Pairs, then quadruples, then the whole, the first digit in the lowest byte.
  values = values * 10 + (values >> 8);
  magnitude = (((values & 0x000000FF000000FF) * 0x000F424000000064) +
               (((values >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
              32;
  return step.usual && wrong == 0;
}

// A number field of a plan by the plain readings, for the rare text not in the usual form.
KAVRI_NEVER_INLINE bool readPlainInteger(const FieldPlan::NumberStep& step, const char* data,
                                         std::int32_t& value) {
  return convertPlainInteger(loadField(data + step.column, step.width), value);
}

KAVRI_NEVER_INLINE bool readPlainFixed(const FieldPlan::NumberStep& step, const char* data,
                                       float& value) {
  return convertPlainFixed(loadField(data + step.column, step.width), step.decimals, value);
}

// The full Fixed rules, for instance in a Fixed 6.2 field:
//   "   150" -> 1.5 (no point: two implied decimals)   "  1.50" -> 1.5 (the point wins)
//   "1.5d+2" -> 150                                    "1.5-3 " -> 0.0015 (a bare sign exponent)
//   "  12E1" -> 1.2 (implied decimals, then the exponent)  " -0.00" -> -0.0
bool convertFullFixed(std::string_view text, int decimals, float& value) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto atEnd = [&] { return p == end || *p == '\0'; }; // a NUL ends the text

  while (p != end && (*p == ' ' || (*p >= 9 && *p <= 13))) {
    ++p;
  }
  bool negative = false;
  if (!atEnd() && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  while (p != end && *p == ' ') {
    ++p;
  }
  if (!atEnd() && (lowerAscii(*p) == 'i' || lowerAscii(*p) == 'n')) {
    return convertWord(p, end, negative, value);
  }

  // The digits, with leading zeros left out: the number is digits * 10^(dropped - fraction).
  char digits[keptDigitLimit + 1];
  int kept = 0;
  std::uint64_t significand = 0; // the kept digits while there are at most 19 of them
  std::int64_t fraction = 0;     // digits after the point, leading zeros included
  std::int64_t dropped = 0;      // significant digits beyond the kept ones
  bool sticky = false;           // a dropped digit was not zero
  bool point = false;
  bool anyDigit = false;
  for (; p != end; ++p) {
    char c = *p;
    if (isDigit(c)) {
      anyDigit = true;
      fraction += point ? 1 : 0;
      if (kept == 0 && c == '0') {
        continue;
      }
      if (kept < keptDigitLimit) {
        digits[kept++] = c;
        if (kept <= 19) {
          significand = significand * 10 + static_cast<std::uint64_t>(digitValue(c));
        }
      } else {
        ++dropped;
        sticky = sticky || c != '0';
      }
    } else if (c == '.') {
      if (point) {
        value = 0.0f;
        return false;
      }
      point = true;
    } else if (c != ' ') {
      break;
    }
  }

  std::int64_t exponent = 0;
  if (!atEnd()) {
    char c = lowerAscii(*p);
    bool letter = c == 'e' || c == 'd' || c == 'q';
    // An exponent needs digits before it; a letter or sign anywhere else is no number.
    if (!anyDigit || !(letter || c == '+' || c == '-')) {
      value = 0.0f;
      return false;
    }
    if (letter) {
      ++p;
      while (p != end && *p == ' ') {
        ++p;
      }
    }
    bool exponentNegative = false;
    if (!atEnd() && (*p == '+' || *p == '-')) {
      exponentNegative = *p == '-';
      ++p;
    }
    bool exponentDigit = false;
    for (; p != end; ++p) {
      if (isDigit(*p)) {
        exponentDigit = true;
        if (exponent < exponentCap) {
          exponent = exponent * 10 + digitValue(*p);
        }
      } else if (*p != ' ') {
        break;
      }
    }
    if (!exponentDigit || !atEnd()) {
      value = 0.0f;
      return false;
    }
    if (exponentNegative) {
      exponent = -exponent;
    }
  }

  if (kept == 0) {
    // No digit at all reads as 0; only zeros keep their sign: "-0.00" is negative zero.
    value = signedZero(negative && anyDigit);
    return true;
  }
  std::int64_t decimalExponent = exponent + dropped - fraction - (point ? 0 : decimals);
  if (sticky) {
    digits[kept++] = '1';
    --decimalExponent;
  }
  if (kept <= 19 && significand < exactSignificandLimit && decimalExponent >= -largestExactPower &&
      decimalExponent <= largestExactPower) {
    // Both operands are exact, so the one multiply or divide rounds the exact value once.
    float exact = static_cast<float>(significand);
    float rounded = decimalExponent < 0 ? exact / exactPowersOfTen[-decimalExponent]
                                        : exact * exactPowersOfTen[decimalExponent];
    value = negative ? -rounded : rounded;
    return true;
  }
  return roundExactly(digits, kept, decimalExponent, negative, value);
}

// Copies `width` bytes that all stand in the line. Short fields go without a call: two
// overlapping copies of 4 bytes, or three single bytes.
inline void copyBytes(char* out, const char* in, std::size_t width) {
  if (width > 8) {
    std::memcpy(out, in, width);
  } else if (width >= 4) {
    char head[4];
    char tail[4];
    std::memcpy(head, in, 4);
    std::memcpy(tail, in + width - 4, 4);
    std::memcpy(out, head, 4);
    std::memcpy(out + width - 4, tail, 4);
  } else {
    char first = in[0];
    char middle = in[width / 2];
    char last = in[width - 1];
    out[0] = first;
    out[width / 2] = middle;
    out[width - 1] = last;
  }
}

// One walk along a line: the position, and where the next comma at or after it stands, so that
// a line without commas is searched for them only once.
class LineWalk {
public:
  explicit LineWalk(std::string_view line) : line_(line) {}

  // Skip n: moves without looking at the bytes.
  void skip(std::size_t count) { position_ += count; }

  // Text w: the columns unchanged, a blank for every column beyond the line.
  void text(char* out, std::size_t width) {
    std::size_t available = position_ < line_.size() ? line_.size() - position_ : 0;
    if (available >= width) {
      copyBytes(out, line_.data() + position_, width);
    } else {
      if (available > 0) {
        std::memcpy(out, line_.data() + position_, available);
      }
      std::memset(out + available, ' ', width - available);
    }
    position_ += width;
  }

  bool integer(std::size_t width, std::int32_t& value) {
    std::uint64_t word;
    std::size_t start = position_;
    if (loadWholeField(width, word)) {
      return convertPlainInteger(word, value) || convertInteger(line_.substr(start, width), value);
    }
    return convertInteger(numberText(width), value);
  }

  bool fixed(std::size_t width, int decimals, float& value) {
    std::uint64_t word;
    std::size_t start = position_;
    if (loadWholeField(width, word)) {
      return convertPlainFixed(word, decimals, value) ||
             convertFullFixed(line_.substr(start, width), decimals, value);
    }
    return convertFixed(numberText(width), decimals, value);
  }

private:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  std::size_t commaFrom(std::size_t from) const {
    if (from >= line_.size()) {
      return none;
    }
    const void* comma = std::memchr(line_.data() + from, ',', line_.size() - from);
    return comma == nullptr
               ? none
               : static_cast<std::size_t>(static_cast<const char*>(comma) - line_.data());
  }

  // The common case of a number field: up to 8 columns, no comma among them, and 8 bytes of the
  // line from the field's first column on. The field as a word of the form above, taken with
  // one load; the position moves past it.
  bool loadWholeField(std::size_t width, std::uint64_t& word) {
    if (!searched_ || comma_ < position_) {
      // Searched once for a line without commas, and only when a number field comes.
      comma_ = commaFrom(position_);
      searched_ = true;
    }
    if (!wordsReadable || width > 8 || comma_ < position_ + width || position_ > line_.size() ||
        line_.size() - position_ < 8) {
      return false;
    }
    word = loadField(line_.data() + position_, width);
    position_ += width;
    return true;
  }

  // The text of an Integer or Fixed field: its columns, or those before a comma among them.
  // The position moves past the field, or just past the comma, so that every later field of
  // the line shifts left: "12,34" in an Integer 5 field at columns 7-11 reads 12, and the next
  // field starts at column 10. Columns beyond the line are blanks; both kinds ignore trailing
  // blanks, so the text may stop where the line does.
  std::string_view numberText(std::size_t width) {
    std::size_t start = position_;
    if (comma_ < start + width) {
      position_ = comma_ + 1;
      comma_ = commaFrom(position_);
      return line_.substr(start, position_ - 1 - start);
    }
    position_ += width;
    if (start >= line_.size()) {
      return line_.substr(line_.size());
    }
    return line_.substr(start, width);
  }

  std::string_view line_;
  std::size_t position_ = 0; // column 1
  std::size_t comma_ = none; // once searched: a comma at or after the position, or none
  bool searched_ = false;
};

} // namespace

bool convertInteger(std::string_view text, std::int32_t& value) {
  constexpr std::int64_t limit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  bool negative = false;
  bool signSeen = false;
  bool digitSeen = false;
  for (char c : text) {
    if (c == ' ') {
      continue; // blanks count for nothing anywhere: " 1 2 " reads as 12
    }
    if (isDigit(c)) {
      digitSeen = true;
      magnitude = magnitude * 10 + digitValue(c);
      if (magnitude > limit) {
        value = 0;
        return false;
      }
    } else if ((c == '+' || c == '-') && !signSeen && !digitSeen) {
      signSeen = true;
      negative = c == '-';
    } else {
      value = 0;
      return false;
    }
  }
  std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<std::int32_t>::max()) {
    value = 0;
    return false;
  }
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

bool convertFixed(std::string_view text, int decimals, float& value) {
  if (wordsReadable && text.size() - 1 < 8) {
    std::uint64_t word = rightAligned(text);
    if (convertPlainFixed(word, decimals, value)) {
      return true;
    }
  }
  return convertFullFixed(text, decimals, value);
}

bool planFits(const FieldPlan& plan, FieldLayout layout) {
  return plan.fieldCount == layout.size() && layout.size() <= FieldPlan::maxFields &&
         (layout.empty() || std::memcmp(plan.fields, layout.data(), layout.size_bytes()) == 0);
}

void buildPlan(FieldLayout layout, FieldPlan& plan) {
  plan = FieldPlan{};
  if (layout.size() > FieldPlan::maxFields) {
    return;
  }
  std::copy(layout.begin(), layout.end(), plan.fields);
  plan.fieldCount = layout.size();
  plan.wordNumbers = true;
  std::size_t column = 0;
  for (const Field& field : layout) {
    std::size_t width = static_cast<std::size_t>(field.width);
    if (field.kind == FieldKind::Skip) {
      column += width * static_cast<std::size_t>(field.repeat);
      continue;
    }
    for (int occurrence = 0; occurrence < field.repeat; ++occurrence) {
      if (plan.stepCount == FieldPlan::maxSteps || width > 255 || field.decimals > 255 ||
          column + width > 65535) {
        return;
      }
      auto value = static_cast<std::uint8_t>(plan.stepCount);
      auto column16 = static_cast<std::uint16_t>(column);
      auto width8 = static_cast<std::uint8_t>(width);
      auto decimals8 = static_cast<std::uint8_t>(field.decimals);
      plan.steps[plan.stepCount++] = {field.kind, width8, decimals8, column16};
      // A number field of up to 8 columns is loaded as 8 bytes from its first column.
      bool number = field.kind != FieldKind::Text;
      std::size_t reach = column + (number && width <= 8 ? 8 : width);
      plan.minimumLength = std::max(plan.minimumLength, reach);
      if (number) {
        plan.numberEnd = column + width;
        plan.wordNumbers = plan.wordNumbers && width <= 8;
      }
      switch (field.kind) {
      case FieldKind::Text:
        plan.texts[plan.textCount++] = {column16, width8, value};
        break;
      case FieldKind::Integer:
        plan.integers[plan.integerCount++] = numberStep(false, column16, width8, 0, value);
        break;
      case FieldKind::Fixed:
        plan.reals[plan.realCount++] = numberStep(true, column16, width8, decimals8, value);
        break;
      case FieldKind::Skip:
        break;
      }
      column += width;
    }
  }
  plan.usable = true;
}

namespace {

// The steps of a plan in layout order, each by the full rules when its plain reading fails: a
// failing field ends the line there, as it ends the walk.
ReadOutcome convertStepByStep(const FieldPlan& plan, const char* data, Destinations into) {
  const Destination* destination = into.data();
  for (std::size_t i = 0; i < plan.stepCount; ++i, ++destination) {
    const FieldPlan::Step step = plan.steps[i];
    const char* at = data + step.column;
    std::size_t width = step.width;
    switch (step.kind) {
    case FieldKind::Text:
      assert(destination->kind() == Destination::Kind::Text);
      copyBytes(destination->text(), at, width);
      break;
    case FieldKind::Integer:
      assert(destination->kind() == Destination::Kind::Integer);
      if (width <= 8) {
        std::uint64_t word = loadField(at, width);
        if (convertPlainInteger(word, destination->integer())) {
          break;
        }
      }
      if (!convertInteger({at, width}, destination->integer())) {
        return ReadOutcome::ConversionError;
      }
      break;
    case FieldKind::Fixed:
      assert(destination->kind() == Destination::Kind::Real);
      if (!convertFixed({at, width}, step.decimals, destination->real())) {
        return ReadOutcome::ConversionError;
      }
      break;
    case FieldKind::Skip:
      break;
    }
  }
  return ReadOutcome::Ok;
}

} // namespace

bool convertPlanned(const FieldPlan& plan, std::string_view line, Destinations into,
                    ReadOutcome& outcome) {
  if (!plan.usable || !wordsReadable || line.size() < plan.minimumLength) {
    return false;
  }
  assert(into.size() >= plan.stepCount);
  const char* data = line.data();
  if (plan.wordNumbers) {
    // First every number by its plain reading, kept aside: a plain number holds no comma, so
    // when all of them are plain no field moves and the line suits the plan. Only then is
    // anything stored, texts and numbers alike, each at its own column.
    std::int32_t integers[FieldPlan::maxSteps];
    float reals[FieldPlan::maxSteps];
    bool plain = true;
    for (std::size_t i = 0; i < plan.integerCount && plain; ++i) {
      const FieldPlan::NumberStep& step = plan.integers[i];
      std::uint64_t magnitude;
      bool negative;
      if (readUsualForm(step, data, magnitude, negative)) {
        auto number = static_cast<std::int32_t>(magnitude); // below 10^8
        integers[i] = negative ? -number : number;
      } else {
        plain = readPlainInteger(step, data, integers[i]);
      }
    }
    for (std::size_t i = 0; i < plan.realCount && plain; ++i) {
      const FieldPlan::NumberStep& step = plan.reals[i];
      std::uint64_t magnitude;
      bool negative;
      if (readUsualForm(step, data, magnitude, negative)) {
        // At most 7 digits, below 2^24, and 10^decimals with decimals <= 7: both exact, so the
        // one divide rounds the exact value once. The sign goes on without a branch.
        float rounded = static_cast<float>(static_cast<std::uint32_t>(magnitude)) / step.scale;
        reals[i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(rounded) |
                                        (static_cast<std::uint32_t>(negative) << 31));
      } else {
        plain = readPlainFixed(step, data, reals[i]);
      }
    }
    if (plain) {
      for (std::size_t i = 0; i < plan.textCount; ++i) {
        const FieldPlan::TextStep step = plan.texts[i];
        assert(into[step.value].kind() == Destination::Kind::Text);
        copyBytes(into[step.value].text(), data + step.column, step.width);
      }
      for (std::size_t i = 0; i < plan.integerCount; ++i) {
        assert(into[plan.integers[i].value].kind() == Destination::Kind::Integer);
        into[plan.integers[i].value].integer() = integers[i];
      }
      for (std::size_t i = 0; i < plan.realCount; ++i) {
        assert(into[plan.reals[i].value].kind() == Destination::Kind::Real);
        into[plan.reals[i].value].real() = reals[i];
      }
      outcome = ReadOutcome::Ok;
      return true;
    }
  }
  // Some number is not plain: a comma in a number field moves the fields after it, which only
  // the walk follows.
  if (plan.numberEnd > 0 && std::memchr(data, ',', plan.numberEnd) != nullptr) {
    return false;
  }
  outcome = convertStepByStep(plan, data, into);
  return true;
}

namespace {

// The layouts compiled into kavri are read by code made for each of them: every column, width
// and mask a constant, every value's reading written out in line, no step looked up at run
// time. The readings and the order of the stores are those of a plan.
struct KnownValue {
  FieldKind kind;
  std::uint16_t column;
  std::uint8_t width;
  FieldPlan::NumberStep number; // for Integer and Fixed values
};

template <std::size_t count> struct KnownPlan {
  KnownValue values[count];
  std::size_t minimumLength;
  bool wordNumbers;
};

template <std::size_t count> constexpr KnownPlan<count> knownPlanOf(FieldLayout layout) {
  KnownPlan<count> plan{};
  plan.wordNumbers = true;
  std::size_t column = 0;
  std::size_t index = 0;
  for (const Field& field : layout) {
    auto width = static_cast<std::size_t>(field.width);
    if (field.kind == FieldKind::Skip) {
      column += width * static_cast<std::size_t>(field.repeat);
      continue;
    }
    for (int occurrence = 0; occurrence < field.repeat; ++occurrence, ++index) {
      KnownValue& value = plan.values[index];
      value.kind = field.kind;
      value.column = static_cast<std::uint16_t>(column);
      value.width = static_cast<std::uint8_t>(width);
      bool number = field.kind != FieldKind::Text;
      if (number) {
        value.number =
            numberStep(field.kind == FieldKind::Fixed, value.column, value.width,
                       static_cast<std::uint8_t>(field.decimals), static_cast<std::uint8_t>(index));
        plan.wordNumbers = plan.wordNumbers && width <= 8;
      }
      // A number field of up to 8 columns is loaded as 8 bytes from its first column.
      plan.minimumLength = std::max(plan.minimumLength, column + (number ? 8 : width));
      column += width;
    }
  }
  return plan;
}

template <const auto& layout>
inline constexpr auto knownPlan = knownPlanOf<valueCount(layout)>(layout);

// Value `i` of the layout by the usual form or the plain readings, as bits kept aside; false
// when neither takes it. Texts wait for the stores.
template <const auto& layout, std::size_t i>
KAVRI_ALWAYS_INLINE bool readKnown(const char* data, std::uint32_t& bits) {
  constexpr const KnownValue& value = knownPlan<layout>.values[i];
  if constexpr (value.kind == FieldKind::Text) {
    return true;
  } else {
    std::uint64_t magnitude;
    bool negative;
    bool usual = readUsualForm(value.number, data, magnitude, negative);
    if constexpr (value.kind == FieldKind::Integer) {
      if (usual) {
        auto number = static_cast<std::int32_t>(magnitude); // below 10^8
        bits = std::bit_cast<std::uint32_t>(negative ? -number : number);
        return true;
      }
      std::int32_t number;
      bool plain = readPlainInteger(value.number, data, number);
      bits = std::bit_cast<std::uint32_t>(number);
      return plain;
    } else {
      if (usual) {
        // Exact as in convertPlanned: at most 7 digits and an exact power of ten, one divide.
        float rounded =
            static_cast<float>(static_cast<std::uint32_t>(magnitude)) / value.number.scale;
        bits = std::bit_cast<std::uint32_t>(rounded) | (static_cast<std::uint32_t>(negative) << 31);
        return true;
      }
      float real;
      bool plain = readPlainFixed(value.number, data, real);
      bits = std::bit_cast<std::uint32_t>(real);
      return plain;
    }
  }
}

template <const auto& layout, std::size_t i>
KAVRI_ALWAYS_INLINE void storeKnown(const char* data, const Destination* into, std::uint32_t bits) {
  constexpr const KnownValue& value = knownPlan<layout>.values[i];
  if constexpr (value.kind == FieldKind::Text) {
    assert(into[i].kind() == Destination::Kind::Text);
    copyBytes(into[i].text(), data + value.column, value.width);
  } else if constexpr (value.kind == FieldKind::Integer) {
    assert(into[i].kind() == Destination::Kind::Integer);
    into[i].integer() = std::bit_cast<std::int32_t>(bits);
  } else {
    assert(into[i].kind() == Destination::Kind::Real);
    into[i].real() = std::bit_cast<float>(bits);
  }
}

template <const auto& layout>
bool convertKnown(std::string_view line, Destinations into, ReadOutcome& outcome) {
  constexpr auto& plan = knownPlan<layout>;
  constexpr std::size_t count = valueCount(layout);
  static_assert(plan.wordNumbers,
                "a layout read by compiled code has numbers of 8 columns at most");
  if (!wordsReadable || line.size() < plan.minimumLength) {
    return false;
  }
  assert(into.size() >= count);
  const char* data = line.data();
  const Destination* destinations = into.data();
  std::uint32_t bits[count] = {};
  bool plain = [&]<std::size_t... i>(std::index_sequence<i...>) {
    return (readKnown<layout, i>(data, bits[i]) && ...);
  }
  (std::make_index_sequence<count>{});
  if (!plain) {
    return false; // the plan of the layout takes the line, with the full rules where needed
  }
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (storeKnown<layout, i>(data, destinations, bits[i]), ...);
  }
  (std::make_index_sequence<count>{});
  outcome = ReadOutcome::Ok;
  return true;
}

// The layout is that one constant array itself, not a copy of it: a constant cannot change, so
// its address alone tells it.
template <const auto& known> bool isLayout(FieldLayout layout) {
  return layout.data() == std::data(known) && layout.size() == std::size(known);
}

} // namespace

bool convertKnownLayout(FieldLayout layout, std::string_view line, Destinations into,
                        ReadOutcome& outcome) {
  if (isLayout<atomLineLayout>(layout)) {
    return convertKnown<atomLineLayout>(line, into, outcome);
  }
  if (isLayout<recordNameLayout>(layout)) {
    return convertKnown<recordNameLayout>(line, into, outcome);
  }
  return false;
}

ReadOutcome convertFields(std::string_view line, FieldLayout layout, Destinations into) {
  LineWalk walk(line);
  const Destination* destination = into.data();
  for (const Field& each : layout) {
    // A copy, so that stores into text destinations do not make the compiler read it again.
    const Field field = each;
    std::size_t width = static_cast<std::size_t>(field.width);
    if (field.kind == FieldKind::Skip) {
      walk.skip(width * static_cast<std::size_t>(field.repeat));
      continue;
    }
    assert(static_cast<std::size_t>(destination - into.data() + field.repeat) <= into.size());
    for (int occurrence = 0; occurrence < field.repeat; ++occurrence, ++destination) {
      switch (field.kind) {
      case FieldKind::Text:
        assert(destination->kind() == Destination::Kind::Text);
        walk.text(destination->text(), width);
        break;
      case FieldKind::Integer:
        assert(destination->kind() == Destination::Kind::Integer);
        if (!walk.integer(width, destination->integer())) {
          return ReadOutcome::ConversionError;
        }
        break;
      case FieldKind::Fixed:
        assert(destination->kind() == Destination::Kind::Real);
        if (!walk.fixed(width, field.decimals, destination->real())) {
          return ReadOutcome::ConversionError;
        }
        break;
      case FieldKind::Skip:
        break;
      }
    }
  }
  return ReadOutcome::Ok;
}

} // namespace kavri
