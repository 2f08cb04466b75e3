// Numbers and text for the SVG writer. Numbers come from the report writer's own Fixed
// formatting, so the drawing's bytes follow the values' bits and no locale.
#include "commands/SvgText.h"

#include "fixedcol/FixedFieldWriter.h"

namespace kavri {
namespace {

// The length of the well-formed UTF-8 character that starts `text`, 0 when none does.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
  const unsigned char second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  // U+FFFE and U+FFFF are not allowed in XML either.
  if (lead == 0xEF && second == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) {
    return 0;
  }
  return length;
}

} // namespace

std::string decimalText(double value, int decimals, bool trim) {
  std::string text = formatFixed(value, 24, decimals);
  text.erase(0, text.find_first_not_of(' '));
  if (trim && text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
  }
  if (text.back() == '.') {
    text.pop_back(); // no decimals: "40." is written "40"
  }
  if (text == "-0") {
    text = "0";
  }
  return text;
}

std::string xmlEscaped(std::string_view text) {
  std::string escaped;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x80) {
      std::size_t length = utf8Length(text.substr(i));
      if (length == 0) {
        escaped += '?';
        ++i;
      } else {
        escaped.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&apos;";
      break;
    default:
      escaped += code < 0x20 || code == 0x7F ? '?' : c;
      break;
    }
    ++i;
  }
  return escaped;
}

} // namespace kavri
