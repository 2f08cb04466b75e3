// kavri plot --structure with an mmCIF structure: the secondary-structure strip of its
// _struct_conf and _struct_sheet_range rows is the strip of the PDB file's HELIX and SHEET
// records, and so is the whole chart.
#include <gtest/gtest.h>

#include <string>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

std::size_t countOf(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

TEST(PlotMmcifStrip, DrawsTheStripOfTheTwinPdbFile) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  copyData(folder, "1hpv.cif");
  ASSERT_EQ(runCommand(folder, {"b-residue", "-o", "r.txt", "1hpv.pdb"}).status, 0);
  for (const char* structure : {"1hpv.pdb", "1hpv.cif"}) {
    const RunResult run = runCommand(
        folder, {"plot", "--structure", structure, "-o", std::string(structure) + ".svg", "r.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  const std::string fromCif = folder.read("1hpv.cif.svg");
  EXPECT_EQ(countOf(fromCif, "class=\"helix\""), 2u);
  EXPECT_EQ(countOf(fromCif, "class=\"strand\""), 19u);
  EXPECT_EQ(fromCif, folder.read("1hpv.pdb.svg"));
}

} // namespace
} // namespace kavri::test
