// The syntax of an answer: list-directed values read from answer lines, a number or a text,
// with null values, slashes, repeat prefixes and quoted values continued over lines.
#include "run/AnswerSyntax.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "run/Ascii.h"

namespace kavri {
namespace {

// The longest text value; its 2050th character is a syntax error.
constexpr std::size_t longestText = 2049;

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isQuote(char c) { return c == '\'' || c == '"'; }

// Blanks, tabs, CRs and LFs lie between values and are passed over before one.
bool isSpacing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An unquoted text value ends before one of these bytes.
bool endsText(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == '\0'; }

// True when `rest` holds more than spacing.
bool holdsMore(std::string_view rest) {
  return std::any_of(rest.begin(), rest.end(), [](char c) { return !isSpacing(c); });
}

// A number ends before one of these bytes or at the end of the line; any other byte after it
// is a syntax error. The star is allowed only after a repeat count, which is taken off before
// the number is read.
bool endsNumber(std::string_view value, std::size_t at) {
  if (at == value.size()) {
    return true;
  }
  char c = value[at];
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')';
}

// True when `value` holds `word` at `at`, in any letter case.
bool holdsWordAt(std::string_view value, std::size_t at, std::string_view word) {
  return startsIgnoringCase(value.substr(at), word);
}

// Reads decimal digits from `at` into `into`, capped far beyond any exponent that matters so
// that a long run of digits cannot overflow. Returns the position after the digits.
std::size_t readExponentDigits(std::string_view value, std::size_t at, std::int64_t& into) {
  constexpr std::int64_t cap = 1'000'000'000'000;
  into = 0;
  while (at < value.size() && isDigit(value[at])) {
    into = std::min(cap, into * 10 + (value[at] - '0'));
    ++at;
  }
  return at;
}

AnswerResult numberResult(float value) {
  AnswerResult result;
  result.outcome = AnswerOutcome::Number;
  result.number = value;
  return result;
}

AnswerResult fatalResult(Report report) {
  AnswerResult result;
  result.outcome = AnswerOutcome::Fatal;
  result.report = report;
  return result;
}

// The significant digits of a number, without leading and trailing zeros, as the fraction
// 0.digits times base^magnitude. 0012.500 keeps "125" and magnitude 2 (0.125e2).
struct Significand {
  std::string digits;
  std::int64_t magnitude = 0;
};

Significand significandOf(std::string_view integerPart, std::string_view fractionPart) {
  Significand significand;
  significand.digits.reserve(integerPart.size() + fractionPart.size());
  significand.digits.append(integerPart).append(fractionPart);
  significand.magnitude = static_cast<std::int64_t>(integerPart.size());
  std::size_t leading = significand.digits.find_first_not_of('0');
  if (leading == std::string::npos) {
    significand.digits.clear();
    return significand;
  }
  significand.digits.erase(0, leading);
  significand.magnitude -= static_cast<std::int64_t>(leading);
  significand.digits.erase(significand.digits.find_last_not_of('0') + 1);
  return significand;
}

// Converts 0.digits times 10^scale (or 2^scale for hexadecimal digits) to the nearest 32-bit
// value, ties to even, straight from the digits and without passing through a wider type.
// A value beyond the largest finite one cannot be converted (report 64); one too small for
// the smallest is zero, with its sign. `overflows` and `vanishes` bound the scale outside
// which the outcome is certain, so that the conversion only ever sees modest exponents.
AnswerResult convertSignificand(const Significand& significand, std::int64_t scale, bool negative,
                                bool hexadecimal) {
  const float zero = negative ? -0.0f : 0.0f;
  if (significand.digits.empty()) {
    return numberResult(zero);
  }
  // 0.d times 10^scale lies below 10^scale and at or above 10^(scale - 1); in binary the
  // hexadecimal digits give 2^(scale - 4) to 2^scale.
  const std::int64_t overflows = hexadecimal ? 132 : 40;
  const std::int64_t vanishes = hexadecimal ? -150 : -46;
  if (scale >= overflows) {
    return fatalResult(Report::InputConversionError);
  }
  if (scale <= vanishes) {
    return numberResult(zero);
  }
  std::string text = "0.";
  text += significand.digits;
  text += hexadecimal ? 'p' : 'e';
  char scaleText[24];
  std::to_chars_result written = std::to_chars(scaleText, scaleText + sizeof scaleText, scale);
  text.append(scaleText, written.ptr);
  float value = 0.0f;
  const std::chars_format format =
      hexadecimal ? std::chars_format::hex : std::chars_format::general;
  std::from_chars_result parsed =
      std::from_chars(text.data(), text.data() + text.size(), value, format);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Out of range on either side: below one it rounded to zero, above one to infinity.
    return scale > 0 ? fatalResult(Report::InputConversionError) : numberResult(zero);
  }
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
    // Cannot happen: the text was built to parse.
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  return numberResult(negative ? -value : value);
}

// INF, INFINITY, NAN and NAN(text) in any letter case; `at` is just after the sign.
AnswerResult readSpecialValue(std::string_view value, std::size_t at, bool negative) {
  float special = 0.0f;
  if (holdsWordAt(value, at, "inf")) {
    at += 3;
    if (holdsWordAt(value, at, "inity")) {
      at += 5;
    }
    special = std::numeric_limits<float>::infinity();
  } else if (holdsWordAt(value, at, "nan")) {
    at += 3;
    if (at < value.size() && value[at] == '(') {
      // The text in parentheses says nothing here; it must not hold a value separator.
      std::size_t close = at + 1;
      while (close < value.size() && value[close] != ')' && !endsText(value[close])) {
        ++close;
      }
      if (close == value.size() || value[close] != ')') {
        return fatalResult(Report::ListDirectedSyntaxError);
      }
      at = close + 1;
    }
    special = std::numeric_limits<float>::quiet_NaN();
  } else {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  if (!endsNumber(value, at)) {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  return numberResult(negative ? -special : special);
}

// A hexadecimal significand with its P exponent, as in 0x1.8p1 (3.0); `at` is just after 0x.
// The exponent counts powers of two and cannot be left out.
AnswerResult readHexadecimal(std::string_view value, std::size_t at, bool negative) {
  std::size_t integerStart = at;
  while (at < value.size() && isHexDigit(value[at])) {
    ++at;
  }
  std::string_view integerPart = value.substr(integerStart, at - integerStart);
  std::string_view fractionPart;
  if (at < value.size() && value[at] == '.') {
    std::size_t fractionStart = ++at;
    while (at < value.size() && isHexDigit(value[at])) {
      ++at;
    }
    fractionPart = value.substr(fractionStart, at - fractionStart);
  }
  if (integerPart.empty() && fractionPart.empty()) {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  if (at == value.size() || lowerAscii(value[at]) != 'p') {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  ++at;
  bool negativeExponent = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
    negativeExponent = value[at] == '-';
    ++at;
  }
  std::int64_t exponent = 0;
  std::size_t exponentStart = at;
  at = readExponentDigits(value, at, exponent);
  if (at == exponentStart || !endsNumber(value, at)) {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  Significand significand = significandOf(integerPart, fractionPart);
  std::int64_t scale = 4 * significand.magnitude + (negativeExponent ? -exponent : exponent);
  return convertSignificand(significand, scale, negative, true);
}

} // namespace

// The number rules. 1.5+2 is 150.0 (a sign after the digits opens the exponent), 0.1q+1 is
// 1.0 (E, D and Q are all exponent letters), 1e is 1.0 (an exponent letter alone adds
// nothing), 1e+ holds only part of a number and is a syntax error.
AnswerResult readNumberValue(std::string_view value) {
  if (value.empty()) {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  // Logical values are not numbers: T, F, .T and .F in either case start one.
  auto isLogicalLetter = [](char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; };
  if (isLogicalLetter(value[0]) ||
      (value[0] == '.' && value.size() > 1 && isLogicalLetter(value[1]))) {
    return fatalResult(Report::InputConversionError);
  }
  std::size_t at = 0;
  bool negative = false;
  if (value[at] == '+' || value[at] == '-') {
    negative = value[at] == '-';
    ++at;
  }
  if (at < value.size() && (lowerAscii(value[at]) == 'i' || lowerAscii(value[at]) == 'n')) {
    return readSpecialValue(value, at, negative);
  }
  if (value.size() - at > 2 && value[at] == '0' && lowerAscii(value[at + 1]) == 'x') {
    return readHexadecimal(value, at + 2, negative);
  }

  std::size_t integerStart = at;
  while (at < value.size() && isDigit(value[at])) {
    ++at;
  }
  std::string_view integerPart = value.substr(integerStart, at - integerStart);
  std::string_view fractionPart;
  if (at < value.size() && value[at] == '.') {
    std::size_t fractionStart = ++at;
    while (at < value.size() && isDigit(value[at])) {
      ++at;
    }
    fractionPart = value.substr(fractionStart, at - fractionStart);
  }
  if (integerPart.empty() && fractionPart.empty()) {
    return fatalResult(Report::ListDirectedSyntaxError);
  }

  std::int64_t exponent = 0;
  bool negativeExponent = false;
  if (at < value.size()) {
    char c = lowerAscii(value[at]);
    bool letter = c == 'e' || c == 'd' || c == 'q';
    bool sign = c == '+' || c == '-';
    if (letter || sign) {
      if (letter) {
        ++at;
      }
      bool hasSign = at < value.size() && (value[at] == '+' || value[at] == '-');
      if (hasSign) {
        negativeExponent = value[at] == '-';
        ++at;
      }
      std::size_t exponentStart = at;
      at = readExponentDigits(value, at, exponent);
      // Digits are needed after a sign; after a letter alone they may be missing.
      if (at == exponentStart && hasSign) {
        return fatalResult(Report::ListDirectedSyntaxError);
      }
    }
  }
  if (!endsNumber(value, at)) {
    return fatalResult(Report::ListDirectedSyntaxError);
  }
  Significand significand = significandOf(integerPart, fractionPart);
  std::int64_t scale = significand.magnitude + (negativeExponent ? -exponent : exponent);
  return convertSignificand(significand, scale, negative, false);
}

AnswerInterpreter::AnswerInterpreter(AnswerKind kind) : kind_(kind) {}

void AnswerInterpreter::settle(AnswerOutcome outcome) {
  result_.outcome = outcome;
  quote_ = '\0';
}

void AnswerInterpreter::fail(Report report) {
  result_.report = report;
  settle(AnswerOutcome::Fatal);
}

void AnswerInterpreter::takeLine(std::string_view line) {
  if (result_.outcome != AnswerOutcome::Waiting) {
    return;
  }
  if (quote_ != '\0') {
    // The quoted value goes on at the start of this line; the line break adds nothing.
    continueQuoted(line);
    return;
  }
  std::size_t first = 0;
  while (first < line.size() && isSpacing(line[first])) {
    ++first;
  }
  if (first < line.size()) {
    takeValue(line.substr(first));
  }
  // An empty or blank line: the answer is still to come.
}

void AnswerInterpreter::takeEndOfInput() {
  if (result_.outcome != AnswerOutcome::Waiting) {
    return;
  }
  fail(quote_ != '\0' ? Report::ListDirectedSyntaxError : Report::EndOfFileDuringRead);
}

// `value` runs from the first character that is not spacing to the end of the line; whatever
// follows the value on the line is dropped.
void AnswerInterpreter::takeValue(std::string_view value) {
  char first = value[0];
  if (first == '/' || first == ',') {
    settle(AnswerOutcome::Unchanged);
    if (holdsMore(value.substr(1))) {
      result_.endedAt = first; // /home/x.pdb typed unquoted
    }
    return;
  }
  if (isQuote(first)) {
    quote_ = first;
    result_.text.clear();
    continueQuoted(value.substr(1));
    return;
  }
  // A repeat count, as in 3*x.pdb, means nothing for a single value and goes with its star.
  std::size_t digits = 0;
  while (digits < value.size() && isDigit(value[digits])) {
    ++digits;
  }
  if (digits > 0 && digits < value.size() && value[digits] == '*') {
    std::string_view rest = value.substr(digits + 1);
    if (rest.empty() || rest[0] == ' ' || rest[0] == '\t' || rest[0] == ',') {
      settle(AnswerOutcome::Unchanged); // 5* alone is a null value
      return;
    }
    takeAfterRepeat(rest);
    return;
  }
  if (kind_ == AnswerKind::Number) {
    result_ = readNumberValue(value);
    return;
  }
  takeUnquotedText(value, 0);
}

// The value after a repeat count. A quote still opens a quoted value; otherwise a text value
// takes its first character whatever it is (3*/x is /x), and a number is read as usual.
void AnswerInterpreter::takeAfterRepeat(std::string_view value) {
  if (isQuote(value[0])) {
    quote_ = value[0];
    result_.text.clear();
    continueQuoted(value.substr(1));
    return;
  }
  if (kind_ == AnswerKind::Number) {
    result_ = readNumberValue(value);
    return;
  }
  takeUnquotedText(value, 1);
}

// The text value runs to the first blank, tab, comma, slash or NUL after its first `taken`
// characters, or to the end of the line.
void AnswerInterpreter::takeUnquotedText(std::string_view value, std::size_t taken) {
  std::size_t end = taken;
  while (end < value.size() && !endsText(value[end])) {
    ++end;
  }
  if (end > longestText) {
    fail(Report::ListDirectedSyntaxError);
    return;
  }
  result_.text.assign(value.substr(0, end));
  settle(AnswerOutcome::Text);
  if (end < value.size() && value[end] != '\0' && holdsMore(value.substr(end + 1))) {
    result_.endedAt = value[end];
  }
}

// Collects a quoted value up to its closing quote: two quotes of its kind in a row stand for
// one, the other kind is ordinary ('it''s "x"' is it's "x"). A quote at the very end of a line
// closes the value. A quoted value is never a number.
void AnswerInterpreter::continueQuoted(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == quote_) {
      if (i + 1 < line.size() && line[i + 1] == quote_) {
        ++i; // a doubled quote: one quote character
      } else {
        // The rest of the line after the closing quote is dropped.
        if (kind_ == AnswerKind::Number) {
          fail(Report::InputConversionError);
        } else {
          settle(AnswerOutcome::Text);
        }
        return;
      }
    }
    if (result_.text.size() == longestText) {
      fail(Report::ListDirectedSyntaxError);
      return;
    }
    result_.text.push_back(line[i]);
  }
}

void applyAnswer(const AnswerResult& result, float& answer) {
  if (result.outcome == AnswerOutcome::Number) {
    answer = result.number;
  }
}

void applyAnswer(const AnswerResult& result, TypedName& answer) {
  if (result.outcome != AnswerOutcome::Text) {
    return;
  }
  answer.fill(' ');
  std::copy_n(result.text.begin(), std::min(result.text.size(), answer.size()), answer.begin());
}

void applyAnswer(const AnswerResult& result, char& answer) {
  if (result.outcome == AnswerOutcome::Text) {
    answer = result.text.empty() ? ' ' : result.text[0];
  }
}

} // namespace kavri
