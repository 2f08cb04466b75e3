// Shared by the end-to-end tests of the three modes: runs the built kavri on a structure (and
// a profile) in a fresh folder and hands back the report it wrote, and finds the expected
// reports that tests/expected/make_expected.py computed for the real data files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/TestRun.h"

namespace kavri::test {

/// The reports computed independently of kavri for the real data files.
inline std::string expectedReport(std::string_view name) {
  return readBytes(std::filesystem::path(KAVRI_EXPECTED) / name);
}

/// A real data file copied into the run's folder under its own name.
inline void copyData(const TempFolder& folder, std::string_view name) {
  folder.write(name, readBytes(dataPath(name)));
}

/// Runs `answers` in `folder` and returns the report `report`; the run must end normally and
/// quietly.
inline std::string reportOfRun(const TempFolder& folder, const std::string& answers,
                               std::string_view report) {
  RunResult result = runKavri(folder, answers);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Finished, result has been saved to " + std::string(report)),
            std::string::npos);
  if (!folder.exists(report)) {
    ADD_FAILURE() << report << " was not written";
    return {};
  }
  return folder.read(report);
}

} // namespace kavri::test
