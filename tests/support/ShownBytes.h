// Test messages that show a text's bytes: blanks as '_', control and other non-printing bytes
// as \xNN, long texts cut after 120 bytes with their length.
#pragma once

#include <cstdio>
#include <string>

namespace kavri::test {

inline std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 120)) {
    if (c == ' ') {
      out += '_';
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return text.size() > 120 ? out + "... (" + std::to_string(text.size()) + " bytes)" : out;
}

} // namespace kavri::test
