// The parts of the test support that every system shares: the files of a temporary folder,
// the test data and the console bytes of message lines.
#include "support/TestRun.h"

#include <fstream>
#include <stdexcept>

namespace kavri::test {

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test process; leftovers then stay behind silently.
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream not good, so this one check covers opening and writing.
  if (!file.good()) {
    throw std::runtime_error("cannot write " + (path_ / name).string());
  }
}

// Throws for a missing file, through readBytes; exists asks without throwing.
std::string TempFolder::read(std::string_view name) const { return readBytes(path_ / name); }

bool TempFolder::exists(std::string_view name) const {
  return std::filesystem::exists(path_ / name);
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  // Stream buffer iterators skip no whitespace, so blanks and line ends arrive unchanged; an empty
  // file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path dataPath(std::string_view name) {
  return std::filesystem::path(KAVRI_EXAMPLES) / name;
}

// Each line gets a leading blank and a CR LF end: {"a", "b"} gives " a\r\n b\r\n", and no lines
// give an empty string.
std::string consoleLines(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += ' ';
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// Sets only the input and leaves the other options at their defaults for the overload that starts
// the process.
RunResult runKavri(const TempFolder& folder, std::string input) {
  RunOptions options;
  options.input = std::move(input);
  return runKavri(folder, options);
}

} // namespace kavri::test
