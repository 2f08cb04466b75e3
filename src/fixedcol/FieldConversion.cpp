// The full Integer and Fixed reading rules. A Fixed text is gathered into its significant digits
// and a decimal exponent, which the standard library's conversion then rounds once, exactly.
#include "fixedcol/FieldConversion.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "run/Ascii.h"

namespace kavri {
namespace {

int digitValue(char c) { return c - '0'; }

// Significant digits kept. A half-way point between two 32-bit reals is an odd multiple of
// 2^-150 or of a larger power of two, so it has at most 113 significant decimal digits (2^-150
// itself has 105). 120 digits plus one sticky digit standing for everything dropped therefore
// fall on the same side of every half-way point as the whole text, and round alike.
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
  return startsIgnoringCase(std::string_view(p, static_cast<std::size_t>(end - p)), word)
             ? p + word.size()
             : nullptr;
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
    if ((afterInfinity != nullptr && onlyBlanksFollow(afterInfinity, end)) ||
        onlyBlanksFollow(afterInf, end)) {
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

// For instance in a Fixed 6.2 field:
//   "   150" -> 1.5 (no point: two implied decimals)   "  1.50" -> 1.5 (the point wins)
//   "1.5d+2" -> 150                                    "1.5-3 " -> 0.0015 (a bare sign exponent)
//   "  12E1" -> 1.2 (implied decimals, then the exponent)  " -0.00" -> -0.0
bool convertFixed(std::string_view text, int decimals, float& value) {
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
  std::int64_t fraction = 0; // digits after the point, leading zeros included
  std::int64_t dropped = 0;  // significant digits beyond the kept ones
  bool sticky = false;       // a dropped digit was not zero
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
  return roundExactly(digits, kept, decimalExponent, negative, value);
}

} // namespace kavri
