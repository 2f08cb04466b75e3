// The dialogue on mmCIF files end to end: the examples' mmCIF twins (written by gemmi convert)
// give the same report bytes as their PDB files in every mode, and a malformed mmCIF file ends
// with the reading failure's report and no report file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

struct TwinCase {
  const char* structure; // the PDB file; its twin has the extension .cif
  const char* profile;   // mode 2's profile, or nullptr
  const char* answers;   // with %s for the structure (and %p for the profile)
  const char* report;
};

std::string filled(std::string_view pattern, const std::string& structure,
                   const std::string& profile) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'p')) {
      out += pattern[i + 1] == 's' ? structure : profile;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string twinOf(std::string_view pdb) {
  return std::string(pdb.substr(0, pdb.rfind('.'))) + ".cif";
}

TEST(MmcifDialogue, TwinsGiveTheSameReportsInEveryMode) {
  constexpr TwinCase cases[] = {
      {"1hpv.pdb", nullptr, "1\n%s\nY\n\n", "B-residue.txt"},
      {"1hpv.pdb", nullptr, "1\n%s\nn\n\n", "B-residue.txt"},
      {"1hpv.pdb", nullptr, "3\n%s\n\n", "rmsf-atomic.txt"},
      {"3al1_md_bfac.pdb", nullptr, "1\n%s\nY\n\n", "B-residue.txt"},
      {"3al1_md_bfac.pdb", nullptr, "3\n%s\n\n", "rmsf-atomic.txt"},
      {"3al1_md_bfac.pdb", "3al1_md_rmsf.xvg", "2\n%s\n%p\n\n", "rmsf-residue.txt"},
  };
  for (const TwinCase& c : cases) {
    const std::string profile = c.profile == nullptr ? "" : c.profile;
    SCOPED_TRACE(filled(c.answers, c.structure, profile));
    std::string reports[2];
    for (int twin = 0; twin < 2; ++twin) {
      TempFolder folder;
      const std::string structure = twin == 0 ? std::string(c.structure) : twinOf(c.structure);
      copyData(folder, structure);
      if (c.profile != nullptr) {
        copyData(folder, c.profile);
      }
      reports[twin] = reportOfRun(folder, filled(c.answers, structure, profile), c.report);
    }
    EXPECT_FALSE(reports[0].empty());
    EXPECT_EQ(reports[1], reports[0]);
  }
}

// Mode 3's report of the mmCIF file read back as the profile of the same file, as for the PDB.
TEST(MmcifDialogue, ModeThreesReportOfTheTwinReadBack) {
  TempFolder folder;
  copyData(folder, "1hpv.cif");
  ASSERT_EQ(runKavri(folder, "3\n1hpv.cif\n\n").status, 0);
  EXPECT_EQ(reportOfRun(folder, "2\n1hpv.cif\nrmsf-atomic.txt\n\n", "rmsf-residue.txt"),
            expectedReport("1hpv_round-trip_rmsf-residue.txt"));
}

// The rows of an mmCIF file begin with "ATOM" and blanks: read by their columns, they would
// make a report of nonsense announced as finished. Read as mmCIF they give the residues.
TEST(MmcifDialogue, RowsAreNotReadAsColumns) {
  TempFolder folder;
  folder.write("x.cif", "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
                        "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
                        "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
                        "ATOM   1 10.00 1 GLY A\nATOM   2 20.00 1 GLY A\nATOM   3 5.5 2 ALA B\n");
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nY\n\n", "B-residue.txt"),
            "    1  15.00 GLY  A\r\n    2   5.50 ALA  B\r\n");
}

// A file that is neither mmCIF nor holds any atom line: an empty report, as ever.
TEST(MmcifDialogue, CifWithoutAtomSiteLoopIsReadAsEver) {
  TempFolder folder;
  folder.write("x.cif", "data_x\n_cell.length_a 10\n_atom_site.id 1\n");
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nN\n\n", "B-residue.txt"), "");
}

TEST(MmcifDialogue, MalformedMmcifEndsWithReport59AndNoReport) {
  const std::string head = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n"
                           "_atom_site.auth_seq_id\n";
  const std::string files[] = {
      head + "1 10 1\n2 'twenty 1\n",        // an unterminated quote
      head + "1 10 1\n2 20\n3 30 2\n",       // a loop with a missing value
      head + "1 10 1\n2 20 1\n3 3",          // cut in the middle of a row
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const char* answers : {"1\nbad.cif\nY\n\n", "3\nbad.cif\n\n"}) {
      TempFolder folder;
      folder.write("bad.cif", file);
      const RunResult result = runKavri(folder, answers);
      EXPECT_EQ(result.status, 59);
      EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                "quaxel: severe (59): list-directed I/O syntax error, unit 10, file bad.cif\n");
      EXPECT_NE(result.out.find(" Loading...\r\n"), std::string::npos);
      EXPECT_EQ(result.out.find("Finished"), std::string::npos);
      EXPECT_FALSE(folder.exists("B-residue.txt"));
      EXPECT_FALSE(folder.exists("rmsf-atomic.txt"));
    }
  }
}

} // namespace
} // namespace kavri::test
