// Fuzz target of the answers: askNumber, askWord, askLetter and waitForEnter one after the
// other on arbitrary bytes of standard input. After each, the target holds the value stored,
// the report that ended the run, and what is left of standard input (nothing past the LF of
// the answer's last line may be taken) to a plain model of the answer rules written here.
//
// Input: byte 0 gives the number of asks n (1 to 8), the n bytes after it the asks (their value
// modulo 4: number, word, letter, Enter); the rest is standard input.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "ReadingModel.h"
#include "run/ConsoleDialogue.h"

namespace kavri::fuzz {
namespace {

constexpr std::size_t longestText = 2049;

enum class Ask { Number, Word, Letter, Enter };

// What the model expects of one ask.
struct Expected {
  enum class Kind { Number, Text, Unchanged, Fatal, AnyNumber } kind = Kind::Unchanged;
  float number = 0.0f;
  std::string text;
  int report = 0;
};

Expected fatal(int report) {
  Expected expected;
  expected.kind = Expected::Kind::Fatal;
  expected.report = report;
  return expected;
}

// Standard input as the model sees it: the bytes and how many of them are taken.
struct ModelInput {
  std::string_view bytes;
  std::size_t taken = 0;

  // The next answer line without its LF and every CR before it; false at the end of input,
  // or for a line of Ctrl+Z alone.
  bool readLine(std::string& line) {
    if (taken == bytes.size()) {
      return false;
    }
    std::size_t lf = bytes.find('\n', taken);
    std::size_t end = lf == bytes.npos ? bytes.size() : lf;
    line = std::string(bytes.substr(taken, end - taken));
    taken = lf == bytes.npos ? bytes.size() : lf + 1;
    while (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return line != "\x1A";
  }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An unquoted number value, from its first character to the end of the line. Forms whose
// reading the tool is free to choose (INF, NAN, hexadecimal, a parenthesis, an exponent letter
// alone, a number out of range) only need to give some number or report 59 or 64.
Expected modelNumber(std::string_view value) {
  Expected anyNumber;
  anyNumber.kind = Expected::Kind::AnyNumber;
  if (value.empty()) {
    return fatal(59);
  }
  char first = lower(value[0]);
  if (first == 't' || first == 'f' ||
      (first == '.' && value.size() > 1 && (lower(value[1]) == 't' || lower(value[1]) == 'f'))) {
    return fatal(64);
  }
  std::size_t at = 0;
  bool negative = false;
  if (value[at] == '+' || value[at] == '-') {
    negative = value[at] == '-';
    ++at;
  }
  if (at < value.size() &&
      (lower(value[at]) == 'i' || lower(value[at]) == 'n' || value[at] == '(' ||
       (value[at] == '0' && at + 1 < value.size() && lower(value[at + 1]) == 'x'))) {
    return anyNumber;
  }
  std::string digits;
  bool point = false;
  std::size_t anyDigits = 0;
  for (; at < value.size() && (isDigit(value[at]) || (value[at] == '.' && !point)); ++at) {
    point = point || value[at] == '.';
    anyDigits += isDigit(value[at]) ? 1 : 0;
    digits += value[at];
  }
  if (anyDigits == 0) {
    return fatal(59);
  }
  std::string exponent;
  if (at < value.size()) {
    char c = lower(value[at]);
    bool letter = c == 'e' || c == 'd' || c == 'q';
    if (letter || c == '+' || c == '-') {
      if (letter) {
        ++at;
      }
      bool sign = at < value.size() && (value[at] == '+' || value[at] == '-');
      if (sign) {
        exponent += value[at++];
      }
      std::size_t start = at;
      for (; at < value.size() && isDigit(value[at]) && at - start < 12; ++at) {
        exponent += value[at];
      }
      if (at < value.size() && isDigit(value[at])) {
        return anyNumber; // a very long exponent: out of range or zero
      }
      if (at == start) {
        if (sign) {
          return fatal(59);
        }
        if (at == value.size() || std::strchr(" \t,/)", value[at]) != nullptr) {
          return anyNumber; // an exponent letter alone
        }
        return fatal(59);
      }
    }
  }
  if (at < value.size()) {
    if (value[at] == '*') {
      return anyNumber; // a star that follows no repeat count
    }
    if (std::strchr(" \t,/)", value[at]) == nullptr || value[at] == '\0') {
      return fatal(59);
    }
  }
  std::string canonical = (negative ? "-" : "") + digits + (exponent.empty() ? "" : "e" + exponent);
  errno = 0;
  float number = std::strtof(canonical.c_str(), nullptr);
  if (errno == ERANGE) {
    return anyNumber;
  }
  Expected expected;
  expected.kind = Expected::Kind::Number;
  expected.number = number;
  return expected;
}

// The value of one answer by the answer rules.
Expected modelAnswer(ModelInput& input, bool number) {
  char quote = '\0';
  std::string quoted;
  auto settleText = [](std::string text) {
    Expected expected;
    expected.kind = Expected::Kind::Text;
    expected.text = std::move(text);
    return expected;
  };
  // The characters of a quoted value on one line; true once it closes or fails.
  auto continueQuoted = [&](std::string_view line, Expected& settled) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == quote) {
        if (i + 1 < line.size() && line[i + 1] == quote) {
          ++i;
        } else {
          settled = number ? fatal(64) : settleText(quoted);
          return true;
        }
      }
      if (quoted.size() == longestText) {
        settled = fatal(59);
        return true;
      }
      quoted += line[i];
    }
    return false;
  };
  for (;;) {
    std::string line;
    if (!input.readLine(line)) {
      return fatal(quote != '\0' ? 59 : 24);
    }
    Expected settled;
    if (quote != '\0') {
      if (continueQuoted(line, settled)) {
        return settled;
      }
      continue;
    }
    std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
      continue;
    }
    std::string_view value = std::string_view(line).substr(first);
    if (value[0] == '/' || value[0] == ',') {
      return {};
    }
    std::size_t counted = 0;
    while (counted < value.size() && isDigit(value[counted])) {
      ++counted;
    }
    bool repeated = counted > 0 && counted < value.size() && value[counted] == '*';
    if (repeated) {
      value.remove_prefix(counted + 1);
      if (value.empty() || value[0] == ' ' || value[0] == '\t' || value[0] == ',') {
        return {}; // a repeat count with no value: a null value
      }
    }
    if (value[0] == '\'' || value[0] == '"') {
      quote = value[0];
      if (continueQuoted(value.substr(1), settled)) {
        return settled;
      }
      continue;
    }
    if (number) {
      return modelNumber(value);
    }
    // After a repeat count the first character belongs to the value, whatever it is.
    std::size_t end = repeated ? 1 : 0;
    while (end < value.size() && std::strchr(" \t,/", value[end]) == nullptr &&
           value[end] != '\0') {
      ++end;
    }
    if (end > longestText) {
      return fatal(59);
    }
    return settleText(std::string(value.substr(0, end)));
  }
}

// What is left of the fake's standard input, taken from it and put back.
std::string restOfStandardInput() {
  std::string rest;
  char block[4096];
  for (;;) {
    platform::IoResult read = platform::readStandardInput(block, sizeof block);
    if (read.count == 0) {
      break;
    }
    rest.append(block, read.count);
  }
  fake::fakePlatform().setStandardInput(rest);
  return rest;
}

// One ask of the tool against the model; false once the run has ended.
bool askAndCompare(Ask ask, std::string& input, int step) {
  ModelInput model{input};
  Expected expected;
  if (ask == Ask::Enter) {
    std::string line;
    if (!model.readLine(line)) {
      expected = fatal(24);
    }
  } else {
    expected = modelAnswer(model, ask == Ask::Number);
  }

  // Targets with a starting value that no stored answer is likely to share.
  const float startNumber = -1234.5f - static_cast<float>(step);
  float number = startNumber;
  TypedName word;
  word.fill(static_cast<char>('A' + step));
  const TypedName startWord = word;
  char letter = static_cast<char>('a' + step);
  const char startLetter = letter;
  Ending ending = runToEnd([&] {
    switch (ask) {
    case Ask::Number:
      askNumber(number);
      break;
    case Ask::Word:
      askWord(word);
      break;
    case Ask::Letter:
      askLetter(letter);
      break;
    case Ask::Enter:
      waitForEnter();
      break;
    }
  });
  auto where = [&] {
    return "ask " + std::to_string(step) + " (kind " + std::to_string(static_cast<int>(ask)) + ")";
  };

  if (expected.kind == Expected::Kind::Fatal) {
    check(
        ending.ended && ending.report == expected.report,
        [&] {
          return where() + ": report " + std::to_string(ending.report) + " for " +
                 std::to_string(expected.report);
        },
        input);
    check(
        fake::fakePlatform().standardError().find(", unit -4, file CONIN$\n") != std::string::npos,
        [&] { return where() + ": the report names another stream"; },
        fake::fakePlatform().standardError());
    return false;
  }
  if (expected.kind == Expected::Kind::AnyNumber && ending.ended) {
    check(
        ending.report == 59 || ending.report == 64,
        [&] { return where() + ": report " + std::to_string(ending.report) + " for a number"; },
        input);
    return false;
  }
  check(
      !ending.ended,
      [&] { return where() + ": the run ended with report " + std::to_string(ending.report); },
      input);
  check(fake::fakePlatform().standardOutput().empty(),
        [&] { return where() + ": wrote to standard output"; });

  switch (ask) {
  case Ask::Number:
    if (expected.kind == Expected::Kind::Number) {
      check(
          sameReal(number, expected.number),
          [&] {
            return where() + ": stored " + std::to_string(number) + " for " +
                   std::to_string(expected.number);
          },
          input);
    } else if (expected.kind != Expected::Kind::AnyNumber) {
      check(
          sameReal(number, startNumber), [&] { return where() + ": a number stored for no value"; },
          input);
    }
    break;
  case Ask::Word: {
    TypedName stored = startWord;
    if (expected.kind == Expected::Kind::Text) {
      stored.fill(' ');
      std::memcpy(stored.data(), expected.text.data(),
                  std::min(expected.text.size(), stored.size()));
    }
    check(
        stored == word, [&] { return where() + ": word"; },
        std::string_view(word.data(), word.size()));
    break;
  }
  case Ask::Letter: {
    char stored = startLetter;
    if (expected.kind == Expected::Kind::Text) {
      stored = expected.text.empty() ? ' ' : expected.text[0];
    }
    check(
        stored == letter, [&] { return where() + ": letter"; }, std::string_view(&letter, 1));
    break;
  }
  case Ask::Enter:
    break;
  }

  std::string rest = restOfStandardInput();
  check(
      rest == input.substr(model.taken),
      [&] {
        return where() + ": " + std::to_string(input.size() - rest.size()) + " bytes taken for " +
               std::to_string(model.taken);
      },
      input);
  input = rest;
  return true;
}

} // namespace
} // namespace kavri::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri::fuzz;
  std::string_view bytes = bytesOf(data, size);
  if (bytes.empty()) {
    return 0;
  }
  std::size_t count = 1 + static_cast<std::uint8_t>(bytes[0]) % 8;
  bytes.remove_prefix(1);
  std::string asks(bytes.substr(0, count));
  bytes.remove_prefix(asks.size());

  resetPlatform();
  std::string input(bytes);
  kavri::fake::fakePlatform().setStandardInput(input);
  // The tool skips a UTF-8 byte order mark before the first answer; the model reads from after
  // it.
  if (input.starts_with("\xEF\xBB\xBF")) {
    input.erase(0, 3);
  }
  for (std::size_t step = 0; step < asks.size(); ++step) {
    auto ask = static_cast<Ask>(static_cast<std::uint8_t>(asks[step]) % 4);
    if (!askAndCompare(ask, input, static_cast<int>(step))) {
      break;
    }
  }
  return 0;
}
