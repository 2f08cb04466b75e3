// A painted file in a real viewer: PyMOL, run without a window, loads it and lists the B value
// of every atom, which must be the report's value for that atom. Skipped where PyMOL is not
// installed (the Debian package pymol).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

// The folder of the pymol program on the search path, empty when there is none.
std::filesystem::path pymolFolder() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::error_code ignored;
    if (!folder.empty() && std::filesystem::is_regular_file(folder + "/pymol", ignored)) {
      return folder;
    }
  }
  return {};
}

// Lists "serial B" for every atom, in the file's order (PyMOL sorts atoms unless told not to).
constexpr std::string_view listingScript = R"py(import sys
from pymol import cmd, stored
cmd.set("retain_order", 1)
cmd.load(sys.argv[1], "painted")
stored.atoms = []
cmd.iterate("painted", "stored.atoms.append((ID, b))")
with open(sys.argv[2], "w") as out:
    for serial, b in stored.atoms:
        out.write("%d %.*f\n" % (serial, int(sys.argv[3]), b))
)py";

struct ViewerCase {
  const char* structure;
  const char* answers; // the run that writes the report
  const char* reportName;
  bool byResidue;
  int decimals;
  const char* pdbTwin = nullptr; // for an mmCIF structure: its PDB file, whose columns tell
                                 // the atoms' units and serials
};

TEST(PaintInAViewer, PymolReadsTheReportValuesAtomByAtom) {
  const std::filesystem::path folderOfPymol = pymolFolder();
  if (folderOfPymol.empty()) {
    GTEST_SKIP() << "pymol is not installed (Debian package pymol): the viewer check is skipped";
  }
  const ViewerCase cases[] = {
      {"1hpv.pdb", "1\n1hpv.pdb\nY\n\n", "B-residue.txt", true, 2},
      {"3al1_md_bfac.pdb", "1\n3al1_md_bfac.pdb\nN\n\n", "B-residue.txt", true, 2},
      {"1hpv.pdb", "3\n1hpv.pdb\n\n", "rmsf-atomic.txt", false, 4},
      {"1hpv.cif", "1\n1hpv.cif\nY\n\n", "B-residue.txt", true, 2, "1hpv.pdb"},
      {"3al1_md_bfac.cif", "3\n3al1_md_bfac.cif\n\n", "rmsf-atomic.txt", false, 4,
       "3al1_md_bfac.pdb"},
  };
  for (const ViewerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.structure << " painted with " << c.reportName);
    TempFolder folder;
    copyData(folder, c.structure);
    const std::string report = reportOfRun(folder, c.answers, c.reportName);
    const std::string painted = c.pdbTwin == nullptr ? "painted.pdb" : "painted.cif";
    ASSERT_EQ(runCommand(folder, {"paint", c.structure, c.reportName, "-o", painted}).status, 0);
    folder.write("listing.py", listingScript);
    // The wrapper starts the python3 it finds first; the one beside pymol is the one it needs.
    const std::string command = "cd '" + folder.path().string() + "' && PATH='" +
                                folderOfPymol.string() + ":'\"$PATH\" pymol -cq listing.py -- " +
                                painted + " b-values.txt " + std::to_string(c.decimals) +
                                " >pymol.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << folder.read("pymol.log");
    std::string expected;
    const std::string columns =
        c.pdbTwin == nullptr ? folder.read(c.structure) : readBytes(dataPath(c.pdbTwin));
    for (const PaintedAtom& atom : paintedAtoms(columns, report, c.byResidue)) {
      expected += std::to_string(atom.serial) + " " +
                  atom.value.substr(atom.value.find_first_not_of(' ')) + "\n";
    }
    EXPECT_EQ(folder.read("b-values.txt"), expected);
  }
}

} // namespace
} // namespace kavri::test
