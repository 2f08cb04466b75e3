// Byte tests for the ASCII letters and digits of file names, answers and number fields; they
// look at bytes alone, whatever the user's locale.
#pragma once

#include <string_view>

namespace kavri {

/// True for the bytes "0" to "9".
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The lower-case form of an ASCII capital; every other byte unchanged.
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// True when `text` begins with `lowerWord`, a word in lower case, in any case of its ASCII
/// letters: "NaN" begins with "nan".
constexpr bool startsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() < lowerWord.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lowerWord.size(); ++i) {
    if (lowerAscii(text[i]) != lowerWord[i]) {
      return false;
    }
  }
  return true;
}

/// True when the two are the same but for the case of their ASCII letters: "1HPV.pdb" and
/// "1hpv.PDB"; other bytes (those of UTF-8 among them) must be equal.
constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace kavri
