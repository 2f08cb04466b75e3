// The shortcut for the form in which real files hold their numbers: blanks, an optional '-',
// then digits up to the field's last column, and in a Fixed field with decimals the point at the
// place the layout gives it ("  -6.504" in Fixed 8.3, "   12" in Integer 5). Such a field of up
// to 8 columns is read from one 64-bit word in a few integer steps, without a branch per byte.
// Any other form, or any doubt, is declined, and the caller reads the field by the full rules of
// FieldConversion.h, which give the same value for every text this file takes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kavri {

/// The words are loaded with the first byte lowest, as little-endian systems do; elsewhere every
/// field is declined and takes the full rules.
inline constexpr bool plainWordsReadable = std::endian::native == std::endian::little;

/// A field of `width` columns, 1 to 8, as one word: the 8 bytes from `at` loaded, the field's
/// last byte moved into the highest byte and blanks filled in below, so that every field looks
/// like a right-justified one of 8 columns (blanks lead a number and count for nothing). The
/// blanks come from a table by width rather than a shift, which would need a case for width 8.
inline std::uint64_t plainFieldWord(const char* at, std::size_t width) {
  static constexpr std::uint64_t blanksBelow[9] = {0x2020202020202020,
                                                   0x20202020202020,
                                                   0x202020202020,
                                                   0x2020202020,
                                                   0x20202020,
                                                   0x202020,
                                                   0x2020,
                                                   0x20,
                                                   0};
  std::uint64_t bytes;
  std::memcpy(&bytes, at, 8);
  return (bytes << (8 * (8 - width))) | blanksBelow[width];
}

/// Reads the plain form from such a word: blanks, perhaps one '-', then one run of digits up to
/// the highest byte; with `decimals` above 0 (and below 8) the byte `decimals` places below the
/// highest must be the point, which the run then includes. Sets the number the digits form
/// (below 10^8) and the sign; false for any other word.
inline bool readPlainWord(std::uint64_t word, int decimals, std::uint32_t& magnitude,
                          bool& negative) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highBits = ones * 0x80;
  // By decimals, every bit of the point's byte (none for 0 decimals), and every bit of the bytes
  // from the lowest to the point's: tables, so that the field's decimals cost one load each.
  static constexpr std::uint64_t points[8] = {0,
                                              std::uint64_t{0xFF} << 48,
                                              std::uint64_t{0xFF} << 40,
                                              std::uint64_t{0xFF} << 32,
                                              std::uint64_t{0xFF} << 24,
                                              std::uint64_t{0xFF} << 16,
                                              std::uint64_t{0xFF} << 8,
                                              std::uint64_t{0xFF}};
  static constexpr std::uint64_t upToPoints[8] = {0,
                                                  (std::uint64_t{1} << 56) - 1,
                                                  (std::uint64_t{1} << 48) - 1,
                                                  (std::uint64_t{1} << 40) - 1,
                                                  (std::uint64_t{1} << 32) - 1,
                                                  (std::uint64_t{1} << 24) - 1,
                                                  (std::uint64_t{1} << 16) - 1,
                                                  (std::uint64_t{1} << 8) - 1};
  const std::uint64_t point = points[decimals];
  const std::uint64_t upToPoint = upToPoints[decimals];
  // Every test leaves bits in `wrong` when it fails, so that one comparison decides. The sums
  // hold for bytes below 128, which the first test demands: b + 0x50 reaches the high bit from
  // '0' on, b + 0x46 from '9' + 1 on, so `digit` holds the high bit of every digit byte.
  std::uint64_t wrong = word & highBits;
  std::uint64_t digit = (word + ones * 0x50) & ~(word + ones * 0x46) & highBits;
  wrong |= (word ^ (ones * '.')) & point;
  // The digits and the point form one run up to the highest byte: every high bit from the
  // run's lowest one on. " -12.345" has its run from byte 2 to byte 7; an empty run is wrong.
  std::uint64_t run = digit | (point & highBits);
  std::uint64_t lowest = run & (0 - run);
  wrong |= (run ^ (highBits & (0 - lowest))) | static_cast<std::uint64_t>(run == 0);
  // Below the run only blanks, but for a '-' just below it, which leaves '-' ^ ' ' in its byte.
  // A mask rather than a choice: a coordinate's sign is as good as random.
  std::uint64_t below = (lowest >> 7) - 1; // every bit of the bytes below the run
  std::uint64_t rest = (word ^ (ones * ' ')) & below;
  negative = rest != 0;
  std::uint64_t minus = (lowest >> 15) * static_cast<unsigned char>('-' ^ ' ');
  wrong |= rest ^ (minus & (0 - static_cast<std::uint64_t>(negative)));
  // The digits' values are their low four bits. The bytes before the point move up one place
  // and close its gap: " -12.345" -> 0,0,0,1,2,3,4,5, the first digit in the lowest byte. Then
  // pairs, quadruples and the whole are joined by three multiplications.
  std::uint64_t values = word & ~below & ~point & (ones * 0x0F);
  values = ((values << 8) & upToPoint) | (values & ~upToPoint);
  values = values * 10 + (values >> 8);
  magnitude =
      static_cast<std::uint32_t>((((values & 0x000000FF000000FF) * 0x000F424000000064) +
                                  (((values >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
                                 32);
  return wrong == 0;
}

/// An Integer field of `width` columns at `at` in the plain form; 8 bytes must be readable from
/// `at`. False, with `value` untouched, for any other form or a field wider than 8 columns.
inline bool readPlainInteger(const char* at, std::size_t width, std::int32_t& value) {
  std::uint32_t magnitude;
  bool negative;
  if (!plainWordsReadable || width - 1 >= 8 ||
      !readPlainWord(plainFieldWord(at, width), 0, magnitude, negative)) {
    return false;
  }
  value = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

/// A Fixed field of `width` columns and `decimals` decimals at `at` in the plain form; 8 bytes
/// must be readable from `at`. False, with `value` untouched, for any other form, a field wider
/// than 8 columns, or more than 7 digits (beyond 2^24 a 32-bit real no longer holds every
/// integer).
inline bool readPlainFixed(const char* at, std::size_t width, int decimals, float& value) {
  static constexpr float powersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  std::uint32_t magnitude;
  bool negative;
  if (!plainWordsReadable || width - 1 >= 8 || decimals < 0 ||
      static_cast<std::size_t>(decimals) >= width ||
      !readPlainWord(plainFieldWord(at, width), decimals, magnitude, negative) ||
      magnitude >= (std::uint32_t{1} << 24)) {
    return false;
  }
  // Both operands are exact 32-bit reals, so the one divide rounds the exact value once. The
  // sign goes on without a branch.
  float rounded = static_cast<float>(magnitude) / powersOfTen[decimals];
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(rounded) |
                               (static_cast<std::uint32_t>(negative) << 31));
  return true;
}

} // namespace kavri
