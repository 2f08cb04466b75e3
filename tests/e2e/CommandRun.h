// Shared by the end-to-end tests of the paint and plot commands: runs the built kavri with
// words after its name in a fresh folder, and lists what the folder holds afterwards.
#pragma once

#include <gtest/gtest.h>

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
