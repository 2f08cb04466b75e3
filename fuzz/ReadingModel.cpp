// The reading rules, written out plainly. Blanks are dropped from a number's text before it is
// parsed, and the value of a Fixed text is left to the C library's correctly rounded strtof on
// a canonical "digits e exponent" text, in the C locale that a program starts with.
#include "ReadingModel.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kavri::fuzz {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded to lower case, so the word must be passed in lower case. A longer text
// still matches; the caller checks what follows the word.
bool startsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[i]) != word[i]) {
      return false;
    }
  }
  return true;
}

bool onlyBlanks(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

std::string withoutBlanks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ') {
      kept += c;
    }
  }
  return kept;
}

} // namespace

// The text a file holds: after a UTF-8 byte order mark, or the characters of UTF-16 text, one
// byte each (below 128 that byte, any other character '?', a surrogate pair one character, an
// odd last byte nothing).
std::string modelText(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) {
    return std::string(file.substr(3));
  }
  const bool little = file.starts_with("\xFF\xFE");
  if (!little && !file.starts_with("\xFE\xFF")) {
    return std::string(file);
  }
  std::string text;
  // Starts past the two bytes of the mark and takes a pair of bytes at a time. In little-endian
  // order the bytes 41 00 give 0 * 256 + 0x41, the letter A.
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
    unsigned first = static_cast<unsigned char>(file[i]);
    unsigned second = static_cast<unsigned char>(file[i + 1]);
    unsigned unit = little ? second * 256 + first : first * 256 + second;
    // The second half of a surrogate pair adds nothing, since the first half has already put down
    // the pair's one '?'. A second half standing alone therefore vanishes too.
    bool secondHalfOfPair = unit >= 0xDC00 && unit <= 0xDFFF;
    if (unit < 128) {
      text += static_cast<char>(unit);
    } else if (!secondHalfOfPair) {
      text += '?';
    }
  }
  return text;
}

std::vector<ModelLine> modelLines(std::string_view bytes) {
  // The converted text must stay alive as long as the view taken of it below; each line is copied
  // out, so the result depends on neither.
  const std::string text = modelText(bytes);
  const std::string_view file = text;
  std::vector<ModelLine> lines;
  std::size_t start = 0;
  // A final LF opens no further line: "A\n" gives one line and "A\n\n" gives two, the second
  // empty.
  while (start < file.size()) {
    std::size_t lf = file.find('\n', start);
    std::size_t end = lf == file.npos ? file.size() : lf;
    ModelLine line;
    line.text = std::string(file.substr(start, end - start));
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
    }
    // Tested after the CR is dropped, so a Ctrl+Z line ending in CR LF ends the data as well. The
    // lines after it are still listed, and callers have to stop at the flag.
    line.endsData = line.text == "\x1A";
    lines.push_back(std::move(line));
    start = lf == file.npos ? file.size() : lf + 1;
  }
  return lines;
}

std::vector<ModelValue> modelValuesOf(FieldLayout layout, char fill) {
  std::vector<ModelValue> values;
  for (const Field& field : layout) {
    // Skip fields get no value, and modelFields steps over them in the same way; the two must
    // agree, because values are matched to fields by order alone.
    if (field.kind == FieldKind::Skip) {
      continue;
    }
    for (int i = 0; i < field.repeat; ++i) {
      ModelValue value;
      value.kind = field.kind;
      if (field.kind == FieldKind::Text) {
        value.text.assign(static_cast<std::size_t>(field.width), fill);
      }
      // Going through unsigned char keeps the code of a fill byte of 128 or more from turning
      // negative where char is signed.
      value.integer = static_cast<unsigned char>(fill);
      value.real = static_cast<float>(static_cast<unsigned char>(fill));
      values.push_back(std::move(value));
    }
  }
  return values;
}

// Blanks count for nothing wherever they stand, so "1 2" reads as 12. An empty text or a sign
// alone passes the digit loop untouched and converts to 0.
bool modelInteger(std::string_view text, std::int32_t& value) {
  std::string number = withoutBlanks(text);
  std::size_t at = 0;
  bool negative = false;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) {
    negative = number[at] == '-';
    ++at;
  }
  std::int64_t magnitude = 0;
  for (; at < number.size(); ++at) {
    if (!isDigit(number[at])) {
      value = 0;
      return false;
    }
    magnitude = magnitude * 10 + (number[at] - '0');
    // Stopping here keeps the 64-bit sum from overflowing however many digits follow. 2147483648
    // itself is let through, because with a minus sign it is the lowest 32-bit value; without one
    // the range check below refuses it.
    if (magnitude > (std::int64_t{1} << 31)) {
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

bool modelFixed(std::string_view text, int decimals, float& value) {
  auto failWith = [&value](float failure) {
    value = failure;
    return false;
  };
  text = text.substr(0, text.find('\0')); // a NUL ends the text
  std::size_t at = 0;
  // Codes 9 to 13 (tab to carriage return) are skipped only ahead of the sign. After the sign only
  // spaces are, so a tab there makes the conversion fail.
  while (at < text.size() && (text[at] == ' ' || (text[at] >= 9 && text[at] <= 13))) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  // The words stand whole, with nothing but blanks after them.
  std::string_view rest = text.substr(at);
  const float infinity = std::numeric_limits<float>::infinity();
  // The words are matched before inner blanks are dropped, so "inf  " is infinity while "i nf"
  // falls through to the number rules and fails on its first letter.
  for (std::string_view word : {"infinity", "inf"}) {
    if (startsWithWord(rest, word) && onlyBlanks(rest.substr(word.size()))) {
      value = negative ? -infinity : infinity;
      return true;
    }
  }
  if (startsWithWord(rest, "nan") && onlyBlanks(rest.substr(3))) {
    value = std::numeric_limits<float>::quiet_NaN();
    return true;
  }

  // From here on blanks mean nothing.
  std::string number = withoutBlanks(rest);
  std::size_t i = 0;
  std::string digits;
  std::int64_t fractionDigits = 0;
  bool point = false;
  for (; i < number.size() && (isDigit(number[i]) || number[i] == '.'); ++i) {
    if (number[i] == '.') {
      if (point) {
        return failWith(0.0f);
      }
      point = true;
    } else {
      digits += number[i];
      fractionDigits += point ? 1 : 0;
    }
  }
  std::int64_t exponent = 0;
  if (i < number.size()) {
    char c = lower(number[i]);
    // An exponent follows the digits of a number: a letter, or a sign straight after them.
    bool letter = c == 'e' || c == 'd' || c == 'q';
    // A sign can open the exponent without a letter: "15+2" has the digits 15 and the exponent 2.
    // With no digits before it, as in "e5", the text is an error.
    if (digits.empty() || !(letter || c == '+' || c == '-')) {
      return failWith(0.0f);
    }
    if (letter) {
      ++i;
    }
    bool exponentNegative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      exponentNegative = number[i] == '-';
      ++i;
    }
    std::size_t exponentStart = i;
    for (; i < number.size() && isDigit(number[i]); ++i) {
      // The cap keeps a long exponent from overflowing, while the loop still consumes its
      // remaining digits so that the end check below holds.
      exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000);
    }
    if (i == exponentStart || i != number.size()) {
      return failWith(0.0f);
    }
    exponent = exponentNegative ? -exponent : exponent;
  }
  // An all-blank field arrives here too. The sign is dropped, so "-" gives plus zero, whereas "-0"
  // goes through strtof and gives minus zero.
  if (digits.empty()) {
    value = 0.0f; // a sign or a point alone
    return true;
  }
  // A written point overrides the layout's decimals. With 2 decimals, "12345" becomes 12345e-2,
  // which is 123.45, while "1.5" becomes 15e-1. An exponent adds to the implied decimals: "12E1"
  // has the scale 1 - 2 = -1 and gives 1.2.
  std::int64_t scale = exponent - (point ? fractionDigits : decimals);
  std::string canonical = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
  errno = 0;
  float rounded = std::strtof(canonical.c_str(), nullptr);
  // Only overflow is an error, and it stores the signed infinity as the failure value. A result
  // too small for a normal float may also set ERANGE but is accepted as rounded.
  if (errno == ERANGE && std::isinf(rounded)) {
    return failWith(rounded);
  }
  value = rounded;
  return true;
}

// The values must come from modelValuesOf for this same layout, since they are indexed in field
// order without a bounds check.
bool modelFields(std::string_view line, FieldLayout layout, std::vector<ModelValue>& values) {
  std::size_t position = 0;
  std::size_t next = 0;
  // Columns past the end of the line read as blanks, so a short line is no error in itself: its
  // missing numbers convert to 0.
  auto column = [&line](std::size_t at) { return at < line.size() ? line[at] : ' '; };
  for (const Field& field : layout) {
    const auto width = static_cast<std::size_t>(field.width);
    for (int occurrence = 0; occurrence < field.repeat; ++occurrence) {
      if (field.kind == FieldKind::Skip) {
        position += width;
        continue;
      }
      ModelValue& value = values[next++];
      if (field.kind == FieldKind::Text) {
        // Text fields take their full width, commas included; only number fields can end early.
        for (std::size_t k = 0; k < width; ++k) {
          value.text[k] = column(position + k);
        }
        position += width;
        continue;
      }
      // A number field ends early at a comma within its columns, which it consumes.
      std::string text;
      std::size_t k = 0;
      bool comma = false;
      for (; k < width; ++k) {
        if (position + k < line.size() && line[position + k] == ',') {
          comma = true;
          break;
        }
        text += column(position + k);
      }
      // With a width of 6 and "12,345", the comma is found at k = 2, so the field's text is "12"
      // and the position moves on by 3. The next field starts at the "3", left of its nominal
      // column.
      position += comma ? k + 1 : width;
      bool converted = field.kind == FieldKind::Integer
                           ? modelInteger(text, value.integer)
                           : modelFixed(text, field.decimals, value.real);
      if (!converted) {
        return false;
      }
    }
  }
  return true;
}

// Comparing bits tells 0.0 from -0.0, which == would not, while NaNs match whatever their payload.
bool sameReal(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace kavri::fuzz
