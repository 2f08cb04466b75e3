// The little of SVG text the plot needs: numbers in a fixed decimal form and text made safe to
// stand in an XML document.
#pragma once

#include <string>
#include <string_view>

namespace kavri {

/// `value` with `decimals` decimals, rounded half to even from its exact binary value, without
/// leading blanks; with `trim`, trailing zeros after the point go too ("12.5", "40").
std::string decimalText(double value, int decimals, bool trim);

/// `text` as XML character data or attribute text: &, <, >, " and ' escaped, control bytes and
/// bytes that are no part of a well-formed UTF-8 character replaced by "?".
std::string xmlEscaped(std::string_view text);

} // namespace kavri
