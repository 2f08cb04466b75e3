// Shared by the end-to-end tests of the paint and plot commands: runs the built kavri with
// words after its name in a fresh folder, and lists what the folder holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TestRun.h"

namespace kavri::test {

/// Runs `kavri WORDS...` in `folder` with nothing on standard input.
inline RunResult runCommand(const TempFolder& folder, std::vector<std::string> words) {
  RunOptions options;
  options.arguments = std::move(words);
  return runKavri(folder, options);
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
