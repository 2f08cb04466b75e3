// The conversion of Integer and Fixed field texts into 32-bit numbers by the full reading rules:
// every form a field may hold, on plain bytes, whatever the user's locale. These are the
// definition; the plain readings of PlainNumbers.h are a shortcut for one common form and must
// give the same values.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavri {

/// Converts the text of an Integer field: blanks count for nothing anywhere, one sign may stand
/// before the first digit, the value must fit 32 bits. False on a conversion error, with `value`
/// set to 0.
bool convertInteger(std::string_view text, std::int32_t& value);

/// Converts the text of a Fixed field with `decimals` implied decimals (they apply when the text
/// has no point): sign, digits, point, an exponent by letter or by bare sign, the words Inf,
/// Infinity and NaN, a NUL ending the text; rounded once from the exact decimal value to the
/// nearest 32-bit real, ties to even. False on a conversion error, with `value` set to +0.0, or
/// to infinity of the number's sign when it is too large.
bool convertFixed(std::string_view text, int decimals, float& value);

} // namespace kavri
