// rmsf-trajectory's selections on the sample run of 1TII (tests/data/traj): --select writes the
// chosen atoms' lines as the whole run computes them, --fit-select fits by the chosen atoms alone
// (MDAnalysis' AlignTraj with the same selection, tests/data/traj/mda/fit_select_expected.py),
// and a selection of no atom is refused with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/CommandIo.h"
#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

std::string traj(std::string_view name) {
  return (std::filesystem::path(KAVRI_TEST_DATA) / "traj" / name).string();
}

// The rows after the header of a tab-separated report, split into cells.
std::vector<std::vector<std::string>> rowsOf(const std::string& tsv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(tsv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) {
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  return rows;
}

TEST(RmsfTrajectorySelect, WritesTheChosenAtomsAndFitsByTheChosenAtoms) {
  TempFolder folder;
  const std::vector<std::string> inputs = {traj("protein_ref.pdb.gz"),
                                           traj("protein_whole_50.xtc")};
  auto run = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "rmsf-trajectory");
    words.insert(words.end(), inputs.begin(), inputs.end());
    return runCommand(folder, words);
  };
  // --select: the C-alpha lines of the whole run, no other.
  const RunResult all = run({"--format", "tsv"});
  const RunResult ca = run({"--format", "tsv", "--select", "ca"});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(ca.status, 0) << ca.err;
  std::string expected;
  for (const auto& row : rowsOf(all.out)) {
    if (row[4] == "CA") {
      expected += row[0] + " " + row[5] + "\n";
    }
  }
  std::string got;
  for (const auto& row : rowsOf(ca.out)) {
    got += row[0] + " " + row[5] + "\n";
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(rowsOf(ca.out).size(), 712u);

  // --fit-select: MDAnalysis' values for a fit by the C-alpha atoms.
  std::string text, problem;
  ASSERT_TRUE(readInput(traj("mda/whole_50_fitca_mass_ca.txt.gz"), text, problem)) << problem;
  std::vector<double> mda;
  std::istringstream values(text);
  for (double value; values >> value;) {
    mda.push_back(value);
  }
  const RunResult fitted = run({"--format", "tsv", "--select", "ca", "--fit-select", "ca"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  const auto rows = rowsOf(fitted.out);
  ASSERT_EQ(rows.size(), mda.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LE(std::fabs(std::stod(rows[i][5]) - mda[i]), 0.0000501) << "atom " << rows[i][0];
    moved += rows[i][5] != rowsOf(ca.out)[i][5] ? 1 : 0;
  }
  EXPECT_GT(moved, 0u); // the fit by the C-alpha atoms is another fit
  // The fit by every atom is the default fit.
  EXPECT_EQ(run({"--format", "tsv", "--select", "ca", "--fit-select", "all"}).out, ca.out);

  for (const char* option : {"--select", "--fit-select"}) {
    const RunResult none = run({option, "chain Q"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "kavri rmsf-trajectory: '" + inputs[0] + "': no atom matches " + option +
                            " 'chain Q'\n");
  }
  EXPECT_EQ(run({"--nofit", "--fit-select", "ca"}).status, 2);
}

} // namespace
} // namespace kavri::test
