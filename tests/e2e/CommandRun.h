// Shared by the end-to-end tests of the paint and plot commands: runs the built kavri with
// words after its name in a fresh folder, and lists what the folder holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TestRun.h"

#if defined(_WIN32)
#include "platform/Platform.h"
#endif

namespace kavri::test {

/// The system's wording of a missing file, and of a missing folder on the way to a file:
/// ENOENT's for both on POSIX systems, ERROR_FILE_NOT_FOUND's (2) and ERROR_PATH_NOT_FOUND's
/// (3) on Windows.
inline std::string missingFileText() {
#if defined(_WIN32)
  return platform::errorText(2);
#else
  return "No such file or directory";
#endif
}
inline std::string missingFolderText() {
#if defined(_WIN32)
  return platform::errorText(3);
#else
  return "No such file or directory";
#endif
}

// The gzip form of `text`, in `members` members as `gzip -c a b` writes them.
inline std::string gzipped(std::string_view text, int members = 1) {
  std::string packed;
  const std::size_t step = text.size() / static_cast<std::size_t>(members) + 1;
  for (std::size_t at = 0; at < text.size() || packed.empty(); at += step) {
    const std::string_view part = text.substr(at, step);
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(part.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    stream.avail_in = static_cast<uInt>(part.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    packed += out;
  }
  return packed;
}

/// Runs `kavri WORDS...` in `folder` with nothing on standard input.
inline RunResult runCommand(const TempFolder& folder, std::vector<std::string> words) {
  RunOptions options;
  options.arguments = std::move(words);
  return runKavri(folder, options);
}

/// One atom line of a painted structure as a test expects it: its serial and the six characters
/// of the report value it carries.
struct PaintedAtom {
  int serial;
  std::string value;
};

/// What painting `structure` with `report` gives each atom, worked out here from the columns
/// themselves for clean files: a residue run is a row of atom lines with equal columns 23-26,
/// and the value stands in columns 7-12 of a residue report and 9-14 of the per-atom one.
inline std::vector<PaintedAtom> paintedAtoms(const std::string& structure,
                                             const std::string& report, bool byResidue) {
  std::vector<std::string> values;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    values.push_back(report.substr(at + (byResidue ? 6 : 8), 6));
    at = end == std::string::npos ? report.size() : end + 1;
  }
  std::vector<PaintedAtom> atoms;
  std::size_t unit = 0;
  std::string runColumns;
  for (std::size_t at = 0; at < structure.size();) {
    std::size_t end = structure.find('\n', at);
    std::string line = structure.substr(at, end - at);
    at = end == std::string::npos ? structure.size() : end + 1;
    if (!line.starts_with("ATOM  ") && !line.starts_with("HETATM")) {
      continue;
    }
    if (!byResidue || atoms.empty() || line.substr(22, 4) != runColumns) {
      unit += atoms.empty() ? 0 : 1;
      runColumns = line.substr(22, 4);
    }
    atoms.push_back({std::stoi(line.substr(6, 5)), unit < values.size() ? values[unit] : ""});
  }
  return atoms;
}

/// The names in the folder, hidden ones included.
inline std::set<std::string> namesIn(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

} // namespace kavri::test
