// The output rules of the four field kinds and the writing of a whole report line. The digits of
// a Fixed field come from the exact value of the bits held, never from a shorter decimal form of
// them: by the scaled integer shortcut of ScaledFixed.h for the fields the reports write, from the
// standard library's exact conversion for every other.
#include "fixedcol/FixedFieldWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "fixedcol/ScaledFixed.h"
#include "platform/Platform.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

char* fillBlanks(char* out, int count) {
  if (count > 0) {
    std::memset(out, ' ', static_cast<std::size_t>(count));
    out += count;
  }
  return out;
}

char* fillAsterisks(char* out, int width) {
  std::memset(out, '*', static_cast<std::size_t>(width));
  return out + width;
}

// A word such as "NaN" or "-Inf", right-justified; a field too narrow for it gets asterisks on
// purpose, as every other text that does not fit.
char* placeWord(char* out, std::string_view word, int width) {
  int length = static_cast<int>(word.size());
  if (length > width) {
    return fillAsterisks(out, width);
  }
  out = fillBlanks(out, width - length);
  std::memcpy(out, word.data(), word.size());
  return out + length;
}

// Digits a decimal expansion of a finite 64-bit real can have after the point: |x| is an integer
// times 2^-1074, whose expansion ends 1074 places after the point. Asked for more, the standard
// conversion would write zeros.
constexpr int exactDecimals = 1074;
// Digits before the point of the largest 64-bit real, about 1.8 * 10^308.
constexpr int largestIntegerDigits = 309;

// A finite value's Fixed field. The standard conversion rounds the exact binary value held to
// `decimals` places, to the nearest neighbour and on a tie to the even one, in the value's own
// precision. The field's rules come on top: the sign of a negative value even when it rounds to
// zero (but none for -0.0), the leading 0 dropped when the field has no room for it, the point
// even without decimals, asterisks when the text does not fit.
template <typename Real> char* placeFinite(char* out, Real value, int width, int decimals) {
  if (width - 1 - decimals < 0) {
    // Even ".ddd" with the integer part dropped needs one more place than the field has.
    return fillAsterisks(out, width);
  }
  const bool negative = value < 0;
  const int written = std::min(decimals, exactDecimals);
  char digits[largestIntegerDigits + 1 + exactDecimals];
  const std::to_chars_result result = std::to_chars(
      digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, written);
  const std::size_t decimalsWritten = written > 0 ? 1 + static_cast<std::size_t>(written) : 0;
  const std::size_t integerLength = static_cast<std::size_t>(result.ptr - digits) - decimalsWritten;
  int length = (negative ? 1 : 0) + static_cast<int>(integerLength) + 1 + decimals;
  // The 0 goes when there is no room for it: -0.1234 in Fixed 6.4 is "-.1234".
  const bool dropZero = length > width && integerLength == 1 && digits[0] == '0';
  if (dropZero) {
    --length;
  }
  if (length > width) {
    return fillAsterisks(out, width);
  }
  out = fillBlanks(out, width - length);
  if (negative) {
    *out++ = '-';
  }
  const std::size_t kept = dropZero ? 0 : integerLength;
  std::memcpy(out, digits, kept);
  out += kept;
  *out++ = '.';
  std::memcpy(out, digits + integerLength + 1, static_cast<std::size_t>(written));
  out += written;
  // Decimals beyond the exact expansion are zeros.
  std::memset(out, '0', static_cast<std::size_t>(decimals - written));
  return out + (decimals - written);
}

// NaN, the infinities and every finite value by the rules, the finite ones first by `finite`.
template <typename Real, typename Finite>
char* formatReal(char* out, Real value, int width, int decimals, Finite finite) {
  if (width <= 0) {
    return out;
  }
  if (decimals < 0) {
    decimals = 0; // a layout never asks for this; read as no decimals
  }
  if (std::isnan(value)) {
    return placeWord(out, "NaN", width);
  }
  if (std::isinf(value)) {
    std::string_view word = value < 0 ? "-Infinity" : "Infinity";
    if (static_cast<int>(word.size()) > width) {
      word = value < 0 ? "-Inf" : "Inf";
    }
    return placeWord(out, word, width);
  }
  return finite(out, value, width, decimals);
}

// The scaled shortcut first: it declines NaN, the infinities and whatever it does not hold.
template <typename Real> char* formatRealFast(char* out, Real value, int width, int decimals) {
  if (char* end = formatScaledFixedInto(out, value, width, decimals)) {
    return end;
  }
  return formatReal(out, value, width, decimals, placeFinite<Real>);
}

// Writes a data field from its value. A missing value, or one of another kind than the field
// takes, fills the field with asterisks on purpose: the line keeps its columns and the mismatch
// shows in the report instead of going unnoticed.
char* formatDataField(char* out, const Field& field, const FieldValue* value) {
  using Kind = FieldValue::Kind;
  const int width = field.width;
  if (width <= 0) {
    return out;
  }
  switch (field.kind) {
  case FieldKind::Integer:
    if (value != nullptr && value->kind() == Kind::Integer) {
      return formatIntegerInto(out, value->integer(), width);
    }
    break;
  case FieldKind::Fixed:
    if (value != nullptr && value->kind() == Kind::Double) {
      return formatFixedInto(out, value->doubleValue(), width, field.decimals);
    }
    if (value != nullptr && value->kind() == Kind::Float) {
      return formatFixedInto(out, value->floatValue(), width, field.decimals);
    }
    break;
  case FieldKind::Text:
    if (value != nullptr && value->kind() == Kind::Text) {
      return formatTextInto(out, value->text(), width);
    }
    break;
  case FieldKind::Skip:
    return fillBlanks(out, width);
  }
  return fillAsterisks(out, width);
}

// The line length with its CR LF; a layout too long for any memory is held at a length that
// the allocation refuses.
std::size_t lineLength(FieldLayout layout) {
  constexpr std::size_t unreachable = std::size_t{1} << 48;
  std::size_t length = 2;
  for (const Field& field : layout) {
    if (field.width > 0 && field.repeat > 0) {
      length += static_cast<std::size_t>(field.width) * static_cast<std::size_t>(field.repeat);
      if (length > unreachable) {
        return unreachable;
      }
    }
  }
  return length;
}

} // namespace

char* formatIntegerInto(char* out, std::int32_t value, int width) {
  // The reports' numbers first: below 10^8 and not negative, in a field of 4 to 8 columns, as
  // one word of digits with the leading zeros turned into blanks. The rest digit by digit.
  if constexpr (std::endian::native == std::endian::little) {
    if (value >= 0 && value < 100000000 && width >= 4 && width <= 8) {
      const std::uint64_t digits = scaled_detail::eightDigits(static_cast<std::uint32_t>(value));
      // The first digit that is not 0; the last digit stays even when it is.
      const int leading = std::min(std::countr_zero(digits) / 8, 7);
      const int length = 8 - leading;
      if (length > width) {
        return fillAsterisks(out, width);
      }
      const int blanks = width - length;
      const std::uint64_t ascii = (digits | 0x3030303030303030) >> (8 * leading);
      static constexpr std::uint64_t blanksBelow[8] = {
          0, 0x20, 0x2020, 0x202020, 0x20202020, 0x2020202020, 0x202020202020, 0x20202020202020};
      const std::uint64_t text = (ascii << (8 * blanks)) | blanksBelow[blanks];
      const std::uint32_t head = static_cast<std::uint32_t>(text);
      const std::uint32_t tail = static_cast<std::uint32_t>(text >> (8 * (width - 4)));
      std::memcpy(out, &head, 4);
      std::memcpy(out + width - 4, &tail, 4);
      return out + width;
    }
  }
  return formatIntegerByRulesInto(out, value, width);
}

char* formatIntegerByRulesInto(char* out, std::int32_t value, int width) {
  if (width <= 0) {
    return out;
  }
  // The magnitude in 32 unsigned bits: -2147483648 has the magnitude 2147483648.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    magnitude = 0U - magnitude;
  }
  char digits[11];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--first = '-';
  }
  return placeWord(out, std::string_view(first, static_cast<std::size_t>(digits + 11 - first)),
                   width);
}

char* formatFixedInto(char* out, double value, int width, int decimals) {
  return formatRealFast(out, value, width, decimals);
}

char* formatFixedInto(char* out, float value, int width, int decimals) {
  return formatRealFast(out, value, width, decimals);
}

char* formatFixedByRulesInto(char* out, double value, int width, int decimals) {
  return formatReal(out, value, width, decimals, placeFinite<double>);
}

char* formatFixedByRulesInto(char* out, float value, int width, int decimals) {
  return formatReal(out, value, width, decimals, placeFinite<float>);
}

char* formatTextInto(char* out, std::string_view value, int width) {
  if (width <= 0) {
    return out;
  }
  const std::size_t fieldWidth = static_cast<std::size_t>(width);
  if (value.size() < fieldWidth) {
    out = fillBlanks(out, static_cast<int>(fieldWidth - value.size()));
    std::memcpy(out, value.data(), value.size());
    return out + value.size();
  }
  std::memcpy(out, value.data(), fieldWidth);
  return out + fieldWidth;
}

std::string formatInteger(std::int32_t value, int width) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatIntegerInto(text.data(), value, width);
  return text;
}

std::string formatFixed(double value, int width, int decimals) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatFixedInto(text.data(), value, width, decimals);
  return text;
}

std::string formatFixed(float value, int width, int decimals) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatFixedInto(text.data(), value, width, decimals);
  return text;
}

std::string formatText(std::string_view value, int width) {
  std::string text(static_cast<std::size_t>(width > 0 ? width : 0), ' ');
  formatTextInto(text.data(), value, width);
  return text;
}

void FixedFieldWriter::writeFields(FieldLayout layout, std::span<const FieldValue> values) {
  // The report layouts take at most 21 bytes; longer layouts borrow memory for their line.
  char onStack[256];
  const std::size_t length = lineLength(layout);
  char* line = onStack;
  if (length > sizeof onStack) {
    line = static_cast<char*>(platform::allocateBytes(length));
    if (line == nullptr) {
      raiseFatal(Report::NoMemoryForFileBuffer, stream_);
    }
  }
  char* end = line;
  std::size_t next = 0;
  for (const Field& field : layout) {
    for (int copy = 0; copy < field.repeat; ++copy) {
      if (field.kind == FieldKind::Skip) {
        end = fillBlanks(end, field.width);
        continue;
      }
      const FieldValue* value = next < values.size() ? &values[next] : nullptr;
      ++next;
      end = formatDataField(end, field, value);
    }
  }
  *end++ = '\r';
  *end++ = '\n';
  writeLine(line, static_cast<std::size_t>(end - line));
  if (line != onStack) {
    platform::releaseBytes(line);
  }
}

void FixedFieldWriter::writeLine(const char* line, std::size_t length) {
  if (text_ != nullptr) {
    text_->append(line, length);
  } else {
    // A refused write ends the run with 38 here, leaving only whole lines in the file.
    handOffLine(stream_, line, length);
  }
}

} // namespace kavri
