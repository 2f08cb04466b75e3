// Byte tests for the ASCII letters and digits of file names, answers and number fields; they
// look at bytes alone, whatever the user's locale.
#pragma once

namespace kavri {

/// True for the bytes "0" to "9".
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The lower-case form of an ASCII capital; every other byte unchanged.
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace kavri
