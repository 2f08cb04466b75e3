// Residues as the field names them, selections and per-chain summaries, against gemmi's reading
// of small structures in the shapes real entries take (tests/data/residues/make_residues.py made
// them and their expected files): insertion codes numbered as 1orc numbers them, NMR models, an
// ensemble of one-residue models, and an mmCIF file with a five-character ligand code and chains
// of two and four characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"
#include "support/TestRun.h"

namespace kavri::test {
namespace {

std::string fixture(std::string_view name) {
  return readBytes(std::filesystem::path(KAVRI_TEST_DATA) / "residues" / name);
}

std::string stemOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

constexpr const char* fixtures[] = {"icodes.pdb", "nmr.pdb", "ensemble.pdb", "long-names.cif"};

// The first `cells` cells of each row after the header line.
std::string firstCells(const std::string& tsv, std::size_t cells) {
  std::istringstream rows(tsv);
  std::string row;
  std::string kept;
  std::getline(rows, row); // the header
  while (std::getline(rows, row)) {
    std::size_t end = 0;
    for (std::size_t c = 0; c < cells && end != std::string::npos; ++c) {
      end = row.find('\t', end == 0 ? 0 : end + 1);
    }
    kept += row.substr(0, end) + "\n";
  }
  return kept;
}

// The TSV's residues, its per-atom rows and its per-chain summaries are gemmi's, with -j 1 and
// -j 8 alike.
TEST(Residues, TheTablesGroupAtomsAsGemmiDoes) {
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    TempFolder folder;
    folder.write(name, fixture(name));
    const std::string stem = stemOf(name);
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(jobs);
      const RunResult residues =
          runCommand(folder, {"b-residue", "--format", "tsv", "-j", jobs, name});
      EXPECT_EQ(residues.status, 0) << residues.err;
      EXPECT_EQ(residues.out, fixture(stem + ".residues.tsv"));
      const RunResult full =
          runCommand(folder, {"b-residue", "--format", "tsv", "--residues", "full", name});
      EXPECT_EQ(full.out, residues.out); // full is the table's default
      const RunResult perChain =
          runCommand(folder, {"b-residue", "--per-chain", "--format", "tsv", "-j", jobs, name});
      EXPECT_EQ(perChain.status, 0) << perChain.err;
      EXPECT_EQ(perChain.out, fixture(stem + ".per-chain.tsv"));
      const RunResult atoms =
          runCommand(folder, {"rmsf-atomic", "--format", "tsv", "-j", jobs, name});
      EXPECT_EQ(atoms.status, 0) << atoms.err;
      EXPECT_EQ(atoms.out.substr(0, atoms.out.find('\n')),
                "serial\tresidue_name\tchain\tresidue\tinsertion_code\tatom_name\tmodel\trmsf_nm");
      EXPECT_EQ(firstCells(atoms.out, 7), fixture(stem + ".atoms.tsv"));
    }
  }
}

// The report format keeps the dialogue's residue runs by default and with --residues runs,
// byte for byte; --residues full splits what the runs merge (56 and 56A-56E, a chain AA and a
// chain ABCD that both begin at 3, one residue of two models).
TEST(Residues, RunsAreTheDialoguesBytesAndFullSplitsThem) {
  struct RunCase {
    const char* name;
    std::size_t runs;
    std::size_t residues;
  };
  constexpr RunCase cases[] = {
      {"icodes.pdb", 9, 14}, {"nmr.pdb", 6, 6}, {"ensemble.pdb", 1, 2}, {"long-names.cif", 12, 14}};
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write(c.name, fixture(c.name));
    for (const char* letter : {"N", "Y"}) {
      const std::string dialogue = reportOfRun(
          folder, std::string("1\n") + c.name + "\n" + letter + "\n\n", "B-residue.txt");
      std::vector<std::string> words = {"b-residue", c.name};
      if (std::string(letter) == "Y") {
        words.insert(words.begin() + 1, "--names");
      }
      EXPECT_EQ(runCommand(folder, words).out, dialogue);
      words.insert(words.begin() + 1, {"--residues", "runs"});
      EXPECT_EQ(runCommand(folder, words).out, dialogue);
      const auto lines = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2)) {
          ++count;
        }
        return count;
      };
      EXPECT_EQ(lines(dialogue), c.runs);
      words[2] = "full";
      EXPECT_EQ(lines(runCommand(folder, words).out), c.residues);
    }
    const std::string atomic =
        reportOfRun(folder, std::string("3\n") + c.name + "\n\n", "rmsf-atomic.txt");
    EXPECT_EQ(runCommand(folder, {"rmsf-atomic", c.name}).out, atomic);
  }
}

// Each keyword, and some joined, selects the atoms gemmi's own reading says it does, in PDB and
// mmCIF alike; a selection of no atom is refused with one line.
TEST(Residues, EachSelectionTakesTheAtomsGemmiCounts) {
  std::istringstream table(fixture("selections.tsv"));
  std::string row;
  std::getline(table, row); // the header
  std::size_t rows = 0;
  while (std::getline(table, row)) {
    const std::size_t first = row.find('\t');
    const std::size_t second = row.find('\t', first + 1);
    const std::string name = row.substr(0, first);
    const std::string expression = row.substr(first + 1, second - first - 1);
    const std::size_t expected = std::stoul(row.substr(second + 1));
    SCOPED_TRACE(name + ": " + expression);
    TempFolder folder;
    folder.write(name, fixture(name));
    const RunResult run = runCommand(folder, {"rmsf-atomic", "--select", expression, name});
    if (expected == 0) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "kavri rmsf-atomic: '" + name + "': no atom matches --select '" +
                             expression + "'\n");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      std::size_t lines = 0;
      for (char c : run.out) {
        lines += c == '\n' ? 1 : 0;
      }
      EXPECT_EQ(lines, expected);
    }
    ++rows;
  }
  EXPECT_GT(rows, 0u);
}

// rmsf-residue pairs every atom with its line of the profile first, then selects: the mean of a
// residue's C-alpha is the profile value of the C-alpha's own line.
TEST(Residues, RmsfResidueSelectsAfterPairing) {
  TempFolder folder;
  const std::string structure = fixture("icodes.pdb");
  folder.write("s.pdb", structure);
  std::string profile = "@    title \"RMS fluctuation\"\n";
  std::string expected;
  std::istringstream lines(structure);
  std::string line;
  int atom = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) {
      continue;
    }
    ++atom;
    char data[32];
    std::snprintf(data, sizeof data, "%5d   %6.4f\n", atom, atom / 1000.0);
    profile += data;
    if (line.substr(12, 4) == " CA ") {
      char row[32];
      std::snprintf(row, sizeof row, "\t1\t%.4f\n", atom / 1000.0);
      expected += std::to_string(std::stoi(line.substr(22, 4))) + row;
    }
  }
  folder.write("p.xvg", profile);
  const RunResult run =
      runCommand(folder, {"rmsf-residue", "--select", "ca", "--format", "tsv", "s.pdb", "p.xvg"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string got;
  std::istringstream rows(run.out);
  std::getline(rows, line);
  while (std::getline(rows, line)) {
    // residue, then the atom count and the mean: the last two cells
    const std::size_t mean = line.rfind('\t');
    const std::size_t count = line.rfind('\t', mean - 1);
    got += line.substr(0, line.find('\t')) + line.substr(count) + "\n";
  }
  EXPECT_EQ(got, expected);
}

// paint --select paints only the selected atoms and leaves every other byte as it was; a table
// of the field's residues paints 56A with its own mean, a report of runs 56 to 56E with one.
TEST(Residues, PaintTakesSelectionsAndTheTablesResidues) {
  TempFolder folder;
  const std::string structure = fixture("icodes.pdb");
  folder.write("s.pdb", structure);
  std::string profile;
  for (int atom = 1; atom <= 54; ++atom) { // the atom lines of icodes.pdb
    char data[32];
    std::snprintf(data, sizeof data, "%5d   %6.4f\n", atom, atom / 1000.0);
    profile += data;
  }
  folder.write("p.xvg", profile);
  ASSERT_EQ(runCommand(folder, {"rmsf-residue", "--select", "ca", "-o", "ca.txt", "s.pdb", "p.xvg"})
                .status,
            0);
  const RunResult painted =
      runCommand(folder, {"paint", "--select", "ca", "s.pdb", "ca.txt", "-o", "-"});
  ASSERT_EQ(painted.status, 0) << painted.err;
  std::istringstream before(structure);
  std::istringstream after(painted.out);
  std::string a, b;
  std::size_t changed = 0;
  while (std::getline(before, a) && std::getline(after, b)) {
    if (a.size() > 16 && a.substr(12, 4) == " CA " && a.rfind("ATOM", 0) == 0) {
      EXPECT_EQ(b.substr(0, 60), a.substr(0, 60));
      EXPECT_NE(b.substr(60, 6), a.substr(60, 6));
      EXPECT_EQ(b.substr(66), a.substr(66));
      ++changed;
    } else {
      EXPECT_EQ(b, a);
    }
  }
  EXPECT_EQ(changed, 9u);
  EXPECT_EQ(
      runCommand(folder, {"paint", "--select", "chain Q", "s.pdb", "ca.txt", "-o", "x.pdb"}).err,
      "kavri paint: 's.pdb': no atom matches --select 'chain Q'\n");

  // The residue of 56A's atoms (ASP): the table's own mean, not the run's.
  folder.write("t.tsv", runCommand(folder, {"b-residue", "--format", "tsv", "s.pdb"}).out);
  folder.write("r.txt", runCommand(folder, {"b-residue", "s.pdb"}).out);
  const std::string byTable = runCommand(folder, {"paint", "s.pdb", "t.tsv", "-o", "-"}).out;
  const std::string byRuns = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "-"}).out;
  const auto valueOf = [](const std::string& text, std::string_view key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? std::string() : text.substr(text.rfind('\n', at) + 61, 6);
  };
  EXPECT_EQ(valueOf(byTable, "ASP A  56A"), " 21.13");
  EXPECT_EQ(valueOf(byTable, "LYS A  56 "), " 27.62");
  EXPECT_EQ(valueOf(byRuns, "ASP A  56A"), valueOf(byRuns, "LYS A  56 "));
}

// The words of the new options that make no request are usage errors.
TEST(Residues, WordsThatMakeNoRequestAreUsageErrors) {
  TempFolder folder;
  folder.write("s.pdb", fixture("icodes.pdb"));
  struct UsageCase {
    std::vector<std::string> words;
    std::string message;
  };
  const UsageCase cases[] = {
      {{"b-residue", "--residues", "chains", "s.pdb"}, "unknown residues 'chains' (runs or full)"},
      {{"b-residue", "--select", "chain", "s.pdb"}, "--select: "},
      {{"rmsf-atomic", "--residues", "full", "s.pdb"}, "unknown option '--residues'"},
      {{"paint", "--per-chain", "s.pdb", "r.txt", "-o", "x"}, "unknown option '--per-chain'"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult run = runCommand(folder, c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("kavri " + c.words[0] + ": " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The attribute file names the field's residues by default (56A apart from 56), the dialogue's
// runs with --residues runs (no insertion code to name), and whole mmCIF chains.
TEST(Residues, AttributeFilesNameTheFieldsResidues) {
  TempFolder folder;
  folder.write("s.pdb", fixture("icodes.pdb"));
  folder.write("c.cif", fixture("long-names.cif"));
  const std::string full = runCommand(folder, {"b-residue", "--format", "defattr", "s.pdb"}).out;
  EXPECT_NE(full.find("\t/A:56\t27.62\n\t/A:56A\t21.13\n"), std::string::npos) << full;
  const std::string runs =
      runCommand(folder, {"b-residue", "--format", "defattr", "--residues", "runs", "s.pdb"}).out;
  EXPECT_EQ(runs.find("/A:56A"), std::string::npos) << runs;
  EXPECT_NE(runs.find("\t/A:57\t"), std::string::npos) << runs;
  const std::string atoms =
      runCommand(folder, {"rmsf-atomic", "--format", "defattr", "--select", "ca", "c.cif"}).out;
  EXPECT_NE(atoms.find("\t/ABCD:3@CA\t"), std::string::npos) << atoms;
}

// The summary in the report's columns, its header line first, CR LF as the reports end lines.
TEST(Residues, PerChainReportLayout) {
  TempFolder folder;
  folder.write("c.cif", fixture("long-names.cif"));
  const RunResult run = runCommand(folder, {"b-residue", "--per-chain", "c.cif"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "chain model    atoms residues     mean  minimum  maximum\r\n"
                     "AA        1       12        3    15.39     9.13    21.66\r\n"
                     "ABCD      1       15        4    28.75    13.69    47.51\r\n"
                     "AA        2       12        3    24.39    18.13    30.66\r\n"
                     "ABCD      2       15        4    36.75    25.69    47.51\r\n");
}

} // namespace
} // namespace kavri::test
