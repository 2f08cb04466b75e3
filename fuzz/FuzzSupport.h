// What every fuzz target shares: the entry point libFuzzer calls, the failure of a check (which
// aborts, so that libFuzzer keeps the input and a replay fails), and the end of a run of the
// core kept inside the process: the fake platform's end of the process throws, so the target
// can look at what the run left behind and go on with the next input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/FakePlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kavri::fuzz {

/// Prints what went wrong, with the bytes concerned shown escaped, and aborts.
[[noreturn]] void fail(std::string_view what, std::string_view bytes = {});

/// `fail` unless `condition` holds.
inline void check(bool condition, std::string_view what, std::string_view bytes = {}) {
  if (!condition) {
    fail(what, bytes);
  }
}

/// The same with a message made only when the check fails, for messages that cost something.
template <typename Message>
requires std::is_invocable_r_v<std::string, Message>
void check(bool condition, Message&& message, std::string_view bytes = {}) {
  if (!condition) {
    fail(message(), bytes);
  }
}

/// True for a structure that kavri may read as mmCIF: after blank and comment lines a "data_"
/// heading, and an "_atom_site." tag (in any case) somewhere. The models of the fixed columns do
/// not hold for it; the mmcif target and the end-to-end tests hold its reading.
inline bool mayBeMmcif(std::string_view bytes) {
  // As a Windows editor may have saved it: a byte order mark first, UTF-16's NUL bytes between.
  std::string text;
  for (char c : bytes.substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0)) {
    if (c != '\0') {
      text += c;
    }
  }
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    text.erase(0, 2);
  }
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                              text[at] == '\n' || text[at] == '#')) {
    at = text[at] == '#' ? std::min(text.find('\n', at), text.size()) : at + 1;
  }
  std::string heading(text.substr(at, 5));
  for (char& c : heading) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // CIF tags are read without regard to case: "_ATOM_SITE." and "_atom_siTe." count too.
  for (char& c : text) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return heading == "data_" && text.find("_atom_site.") != std::string::npos;
}

/// The input as bytes.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Resets the fake platform for a new input, with standard error no longer copied to the
/// process's own (the targets read it from the fake).
void resetPlatform();

/// How a run ended.
struct Ending {
  bool ended = false; ///< the run reached the end of the process
  int report = 0;     ///< the number of the fatal report on standard error, 0 for none
};

/// Runs `body` until it returns or ends the process. A thrown object of this type stands for
/// the end of the process; it derives from nothing, so no handler of the core can take it.
struct ProcessEnded {};
void throwProcessEnded();

/// The number of the one fatal report on standard error, 0 when there is none; fails on two.
int reportOnStandardError();

template <typename Body> Ending runToEnd(Body&& body) {
  fake::fakePlatform().runAtEndProcess(throwProcessEnded);
  Ending ending;
  try {
    body();
  } catch (const ProcessEnded&) {
    ending.ended = true;
  }
  fake::fakePlatform().runAtEndProcess(nullptr);
  ending.report = reportOnStandardError();
  return ending;
}

/// Splits `bytes` at the first `marker`: the part before it, and the rest after it (empty when
/// the marker is missing).
std::string_view takeUntil(std::string_view& bytes, std::string_view marker);

} // namespace kavri::fuzz
