// The shortcut for the Fixed fields the reports write: a finite value below 2^32 in magnitude,
// with up to 9 decimals. The value held is exactly m * 2^e (m the significand as an integer), so
// the value times 10^d is the integer product m * 10^d, at most 83 bits, shifted by e. Shifted
// right, the bits that fall out are the exact rest: above one half rounds up, below rounds down,
// exactly one half goes to the even neighbour. Anything else is declined, and the caller writes
// the field from the standard library's conversion, which gives the same text.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fixedcol/CopyBytes.h"

namespace kavri {

namespace scaled_detail {

__extension__ typedef unsigned __int128 Product;

inline constexpr std::uint64_t powersOfTen[10] = {1,      10,      100,      1000,      10000,
                                                  100000, 1000000, 10000000, 100000000, 1000000000};

// The significand and the exponent of a finite value's magnitude, as m * 2^e.
struct Binary {
  std::uint64_t significand;
  int exponent;
};

inline Binary binaryOf(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  return biased == 0 ? Binary{fraction, -1074}
                     : Binary{fraction | (std::uint64_t{1} << 52), biased - 1075};
}

inline Binary binaryOf(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t fraction = bits & ((std::uint32_t{1} << 23) - 1);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  return biased == 0 ? Binary{fraction, -149}
                     : Binary{fraction | (std::uint32_t{1} << 23), biased - 150};
}

// The 8 decimal digits of a number below 10^8, leading zeros included, as one word of their
// values with the first digit in the lowest byte: halves of 4 digits, quarters of 2, then
// single digits, each step a division by a constant in every lane at once.
inline std::uint64_t eightDigits(std::uint32_t number) {
  std::uint64_t lanes = (number / 10000) | (std::uint64_t{number % 10000} << 32);
  const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007F;
  lanes = ((lanes - hundreds * 100) << 16) | hundreds;
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000F;
  return ((lanes - tens * 10) << 8) | tens;
}

// The field of up to 8 columns for a value below 10^8 after scaling, as one word.
template <int Decimals>
inline char* placeScaledWord(char* out, std::uint64_t scaled, bool negative, int width) {
  // The reports' fields as one word, first column lowest, built without a branch on the
  // digits and stored as two words of 4 bytes: no byte goes through memory on its own. The
  // word takes 8 digits and the point; the zeros that lead the integer part are dropped.
  const std::uint64_t digits = eightDigits(static_cast<std::uint32_t>(scaled));
  // The first digit that is not 0 (8 for none), and the integer part's digits from it on,
  // at least one.
  const int firstDigit = std::countr_zero(digits) / 8;
  const int wholeDigits = std::max(1, 8 - Decimals - firstDigit);
  int length = wholeDigits + 1 + Decimals;
  // The point between the integer part and the decimals; the first digit, a 0 whenever the
  // field can be written, makes room for it: 00023456 in Fixed 6.2 gives 0023.46 and then,
  // its zeros dropped, 23.46.
  constexpr int point = 7 - Decimals;
  const std::uint64_t ascii = (digits | 0x3030303030303030) >> 8;
  const std::uint64_t below = (std::uint64_t{1} << (8 * point)) - 1;
  std::uint64_t text =
      (ascii & below) | (std::uint64_t{'.'} << (8 * point)) | ((ascii & ~below) << 8);
  if (wholeDigits > point) {
    length = 9; // more than any field of this size holds
  } else {
    text >>= 8 * (point - wholeDigits);
    if (length + (negative ? 1 : 0) > width && scaled < powersOfTen[Decimals]) {
      // No room for the 0 before the point: -0.1234 in Fixed 6.4 is "-.1234".
      text >>= 8;
      --length;
    }
    if (negative) {
      text = (text << 8) | '-';
      ++length;
    }
  }
  static constexpr std::uint64_t blanksBelow[9] = {0,
                                                   0x20,
                                                   0x2020,
                                                   0x202020,
                                                   0x20202020,
                                                   0x2020202020,
                                                   0x202020202020,
                                                   0x20202020202020,
                                                   0x2020202020202020};
  if (length > width) {
    text = 0x2A2A2A2A2A2A2A2A;
  } else {
    const int blanks = width - length;
    text = (text << (8 * blanks)) | blanksBelow[blanks];
  }
  const std::uint32_t head = static_cast<std::uint32_t>(text);
  const std::uint32_t tail = static_cast<std::uint32_t>(text >> (8 * (width - 4)));
  std::memcpy(out, &head, 4);
  std::memcpy(out + width - 4, &tail, 4);
  return out + width;
}

// The field of a value times 10^Decimals, rounded to the integer `scaled`, formed right-justified
// in a row of blanks and copied out: the digits from the last decimal back, 23.456 in Fixed 6.2
// being 2346 and " 23.46". The decimals are a constant, so that every division is by one.
template <int Decimals>
inline char* placeScaled(char* out, std::uint64_t scaled, bool negative, int width) {
  // A field of up to 8 columns has room for at most 6 decimals.
  if constexpr (std::endian::native == std::endian::little && Decimals <= 6) {
    if (width >= 4 && width <= 8 && scaled < 100000000) {
      return placeScaledWord<Decimals>(out, scaled, negative, width);
    }
  }
  char field[32];
  std::memset(field, ' ', sizeof field);
  char* first = field + sizeof field;
  for (int i = 0; i < Decimals; ++i) {
    *--first = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  }
  *--first = '.';
  const bool zeroBefore = scaled == 0;
  do {
    *--first = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled != 0);
  if (negative) {
    *--first = '-';
  }
  if (field + sizeof field - first > width && zeroBefore) {
    // No room for the 0 before the point: -0.1234 in Fixed 6.4 is "-.1234".
    if (negative) {
      first[1] = '-';
    }
    first[0] = ' ';
    ++first;
  }
  if (field + sizeof field - first > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return out + width;
  }
  copyBytes(out, field + sizeof field - width, static_cast<std::size_t>(width));
  return out + width;
}

template <int... Decimals>
inline char* placeScaledBy(int decimals, char* out, std::uint64_t scaled, bool negative, int width,
                           std::integer_sequence<int, Decimals...>) {
  using Place = char* (*)(char*, std::uint64_t, bool, int);
  static constexpr Place places[] = {placeScaled<Decimals>...};
  return places[decimals](out, scaled, negative, width);
}

} // namespace scaled_detail

/// Writes the Fixed field of `width` (1 to 24) and `decimals` (0 to 9) for a finite `value`
/// below 2^32 in magnitude into `out`, as the field rules write it (asterisks when it does not
/// fit); returns the end of the text, or nullptr, with nothing written, for any other case.
template <typename Real>
inline char* formatScaledFixedInto(char* out, Real value, int width, int decimals) {
  using namespace scaled_detail;
  const Real magnitude = value < 0 ? -value : value;
  // The comparison is false for NaN, which is declined with infinities and large values.
  if (!(magnitude < static_cast<Real>(4294967296.0)) || width < 1 || width > 24 || decimals < 0 ||
      decimals > 9) {
    return nullptr;
  }
  const Binary binary = binaryOf(magnitude);
  if constexpr (sizeof(Real) == 4) {
    // A 32-bit real's significand has 24 bits: times 10^9 it stays below 2^54, and the whole
    // reckoning fits 64 bits. Shifted right by 64 places or more, the product is below one half.
    const std::uint64_t product =
        binary.significand * powersOfTen[static_cast<std::size_t>(decimals)];
    std::uint64_t scaled = 0;
    if (binary.exponent >= 0) {
      scaled = product << binary.exponent;
    } else if (binary.exponent > -64) {
      const int shift = -binary.exponent;
      const std::uint64_t rest = product & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      scaled = product >> shift;
      scaled += (rest > half || (rest == half && (scaled & 1) != 0)) ? 1 : 0;
    }
    return placeScaledBy(decimals, out, scaled, value < 0, width,
                         std::make_integer_sequence<int, 10>{});
  }
  const Product product =
      Product{binary.significand} * powersOfTen[static_cast<std::size_t>(decimals)];
  // The value times 10^decimals, rounded to an integer: below 2^32 * 10^9, within 64 bits. The
  // bits shifted out, moved to the top, compare with one half as the top bit alone.
  std::uint64_t scaled;
  if (binary.exponent >= 0) {
    scaled = static_cast<std::uint64_t>(product << binary.exponent);
  } else if (binary.exponent < -100) {
    scaled = 0; // the product is below 2^83: the value is far below one half of 10^-decimals
  } else {
    const int shift = -binary.exponent;
    const Product rest = product << (128 - shift);
    const Product half = Product{1} << 127;
    scaled = static_cast<std::uint64_t>(product >> shift);
    scaled += (rest > half || (rest == half && (scaled & 1) != 0)) ? 1 : 0;
  }
  // A negative value keeps its sign when it rounds to zero (but -0.0 is no negative value).
  return placeScaledBy(decimals, out, scaled, value < 0, width,
                       std::make_integer_sequence<int, 10>{});
}

} // namespace kavri
