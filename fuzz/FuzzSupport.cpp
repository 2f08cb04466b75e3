// The shared parts of the fuzz targets.
#include "FuzzSupport.h"

#include "run/ConsoleDialogue.h"

#include <cstdio>
#include <cstdlib>

namespace kavri::fuzz {

void fail(std::string_view what, std::string_view bytes) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!bytes.empty()) {
    std::string shown;
    for (char c : bytes) {
      auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
        shown += c;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
      }
    }
    std::fprintf(stderr, "  bytes: \"%s\"\n", shown.c_str());
  }
  std::abort();
}

void resetPlatform() {
  fake::fakePlatform().reset();
  fake::fakePlatform().mirrorStandardError(false);
  restartAnswerInput(); // each input is the standard input of a run of its own
}

void throwProcessEnded() { throw ProcessEnded{}; }

int reportOnStandardError() {
  const std::string text = fake::fakePlatform().standardError();
  // A report line starts a line of its own; the same words inside another line (a typed name
  // shown by the line about a name cut to 80 bytes) are not a report.
  constexpr std::string_view prefix = "quaxel: severe (";
  const auto reportLineFrom = [&](std::size_t from) {
    for (std::size_t at = text.find(prefix, from); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
      if (at == 0 || text[at - 1] == '\n') {
        return at;
      }
    }
    return std::string::npos;
  };
  std::size_t at = reportLineFrom(0);
  if (at == std::string::npos) {
    return 0;
  }
  check(reportLineFrom(at + 1) == std::string::npos, "two fatal reports", text);
  int number = 0;
  for (std::size_t i = at + prefix.size(); i < text.size() && text[i] >= '0' && text[i] <= '9';
       ++i) {
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

std::string_view takeUntil(std::string_view& bytes, std::string_view marker) {
  std::size_t at = bytes.find(marker);
  std::string_view before = bytes.substr(0, at);
  bytes = at == std::string_view::npos ? std::string_view() : bytes.substr(at + marker.size());
  return before;
}

} // namespace kavri::fuzz
