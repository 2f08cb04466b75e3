// kavri rmsf-trajectory end to end on the sample run of 1TII (tests/data/traj): gmx rmsf's
// printed values per atom and per residue, the same bytes for every -j, a .trr of the same
// frames giving the .xtc's bytes and a .dcd its values, the frames chosen by time, the output
// taken by rmsf-residue and paint, rmsf-residue --mean mass-msf against gmx rmsf -res, and
// every refusal leaving no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandIo.h"
#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

std::string sampleBytes(std::string_view name) {
  return readBytes(std::filesystem::path(KAVRI_TEST_DATA) / "traj" / name);
}

void copySample(const TempFolder& folder, std::string_view name) {
  folder.write(std::filesystem::path(name).filename().string(), sampleBytes(name));
}

// The lines of a text without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The values of a report as printed: columns 9-14 of rmsf-atomic.txt lines, 7-12 of
// rmsf-residue.txt lines.
std::vector<double> reportValues(const std::string& report) {
  std::vector<double> values;
  for (const std::string& line : linesOf(report)) {
    values.push_back(std::stod(line.size() == 14 ? line.substr(8, 6) : line.substr(6, 6)));
  }
  return values;
}

// The values of an .xvg of tests/data (gzip or not), as gmx printed them.
std::vector<double> xvgValues(std::string_view name) {
  std::string text, problem;
  EXPECT_TRUE(readInput((std::filesystem::path(KAVRI_TEST_DATA) / name).string(), text, problem))
      << problem;
  std::vector<double> values;
  for (const std::string& line : linesOf(text)) {
    if (!line.empty() && line[0] != '@' && line[0] != '#') {
      values.push_back(std::stod(line.substr(line.find_first_not_of(' ', 5))));
    }
  }
  return values;
}

// Printed against printed: each within one unit of the last decimal (the two roundings of
// values that gmx and kavri hold within 0.00007 nm of each other), `sameShare` printed alike.
void expectPrintedAlike(const std::vector<double>& ours, const std::vector<double>& theirs,
                        double sameShare) {
  ASSERT_EQ(ours.size(), theirs.size());
  std::size_t same = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_LE(std::fabs(ours[i] - theirs[i]), 0.000101) << "line " << i + 1;
    same += ours[i] == theirs[i] ? 1 : 0;
  }
  EXPECT_GE(static_cast<double>(same), sameShare * static_cast<double>(ours.size()));
}

// The first 200 atom lines of the sample's reference, as small.xtc holds their frames.
std::string smallStructure() {
  std::string whole, problem, small;
  EXPECT_TRUE(
      readInput((std::filesystem::path(KAVRI_TEST_DATA) / "traj" / "protein_ref.pdb.gz").string(),
                whole, problem))
      << problem;
  int atoms = 0;
  for (const std::string& line : linesOf(whole)) {
    if (line.starts_with("ATOM") && atoms++ < 200) {
      small += line + "\n";
    }
  }
  return small;
}

RunResult runIn(const TempFolder& folder, std::vector<std::string> words) {
  words.insert(words.begin(), "rmsf-trajectory");
  return runCommand(folder, words);
}

struct GmxCase {
  std::vector<std::string> words; // before STRUCTURE TRAJECTORY
  const char* trajectory;
  const char* xvg;
  double sameShare;
};

// Per atom and per residue, fitted and not, whole frames and mdrun's raw ones: gmx rmsf's
// printed values (for the printed shares without a fit and over only 20 frames, see
// RmsfOfRunTest.cpp: gmx's own 32-bit sums).
TEST(RmsfTrajectory, PrintsGmxRmsfsValues) {
  const GmxCase cases[] = {
      {{}, "protein_whole_50.xtc", "gmx/rmsf_whole_50_fit.xvg.gz", 0.985},
      {{"--nofit"}, "protein_whole_50.xtc", "gmx/rmsf_whole_50_nofit.xvg.gz", 0.975},
      {{"--pbc", "whole"}, "protein_raw_20.xtc", "gmx/rmsf_raw_20_fit.xvg.gz", 0.983},
      {{"--residues", "--mean", "mass-msf"},
       "protein_whole_50.xtc",
       "gmx/rmsf_whole_50_fit_res.xvg",
       0.985},
      {{"--residues", "--mean=mass-msf", "--nofit"},
       "protein_whole_50.xtc",
       "gmx/rmsf_whole_50_nofit_res.xvg",
       0.985},
      {{"--residues", "--mean", "mass-msf"},
       "protein_raw_20.xtc",
       "gmx/rmsf_raw_20_fit_res.xvg",
       0.97},
  };
  TempFolder folder;
  copySample(folder, "protein_ref.pdb.gz");
  copySample(folder, "protein_whole_50.xtc");
  copySample(folder, "protein_raw_20.xtc");
  for (const GmxCase& c : cases) {
    SCOPED_TRACE(std::string(c.xvg));
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"protein_ref.pdb.gz", c.trajectory});
    const RunResult run = runIn(folder, words);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectPrintedAlike(reportValues(run.out), xvgValues(std::string("traj/") + c.xvg), c.sameShare);
  }
  // The raw frames as stored are no RMSF at all: 164 atoms jump across the box.
  const RunResult broken =
      runIn(folder, {"--pbc", "none", "protein_ref.pdb.gz", "protein_raw_20.xtc"});
  ASSERT_EQ(broken.status, 0) << broken.err;
  const std::vector<double> values = reportValues(broken.out);
  const std::vector<double> gmx = xvgValues("traj/gmx/rmsf_raw_20_fit.xvg.gz");
  std::size_t far = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    far += std::fabs(values[i] - gmx[i]) > 0.1 ? 1 : 0;
  }
  EXPECT_GE(far, 164u);
}

// Threads take blocks of frames, but the sums are merged in one order: the same bytes for every
// -j, in every output form.
TEST(RmsfTrajectory, WritesTheSameBytesForEveryJobCount) {
  TempFolder folder;
  copySample(folder, "protein_ref.pdb.gz");
  copySample(folder, "protein_whole_50.xtc");
  const std::vector<std::vector<std::string>> forms = {
      {},
      {"--residues", "--mean", "mass-msf", "--names"},
      {"--nofit", "--format", "tsv"},
      {"--unweighted", "--stride", "3", "--residues", "--format", "tsv"},
  };
  for (const auto& form : forms) {
    std::string first;
    for (const char* jobs : {"1", "2", "8"}) {
      SCOPED_TRACE(testing::Message() << form.size() << " option words, -j " << jobs);
      std::vector<std::string> words = form;
      words.insert(words.end(), {"-j", jobs, "protein_ref.pdb.gz", "protein_whole_50.xtc"});
      const RunResult run = runIn(folder, words);
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_FALSE(run.out.empty());
      if (first.empty()) {
        first = run.out;
      }
      EXPECT_EQ(run.out, first);
    }
  }
}

// small.xtc (200 atoms, 4 frames of the sample), the same frames as a .trr and as MDAnalysis'
// .dcd (in angstroms, 32 bits, so not the same bits): the .trr gives the .xtc's bytes, the
// .dcd values within 0.0001 nm.
TEST(RmsfTrajectory, TrrGivesTheXtcsBytesAndDcdItsValues) {
  TempFolder folder;
  folder.write("small.pdb", smallStructure());
  for (const char* name : {"small.xtc", "small.trr", "small_d.trr", "cell.dcd", "cell_be.dcd"}) {
    copySample(folder, name);
  }
  const RunResult xtc = runIn(folder, {"small.pdb", "small.xtc"});
  ASSERT_EQ(xtc.status, 0) << xtc.err;
  EXPECT_EQ(linesOf(xtc.out).size(), 200u);
  EXPECT_EQ(runIn(folder, {"small.pdb", "small.trr"}).out, xtc.out);
  for (const char* dcd : {"cell.dcd", "cell_be.dcd"}) {
    SCOPED_TRACE(dcd);
    const RunResult run = runIn(folder, {"small.pdb", dcd});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<double> ours = reportValues(run.out), theirs = reportValues(xtc.out);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_LE(std::fabs(ours[i] - theirs[i]), 0.000101) << "atom " << i + 1;
    }
  }
  // The double-precision .trr holds the same float values widened.
  const RunResult doubles = runIn(folder, {"small.pdb", "small_d.trr"});
  ASSERT_EQ(doubles.status, 0) << doubles.err;
  EXPECT_EQ(reportValues(doubles.out), reportValues(xtc.out));
}

// The bytes of a few runs as this tool wrote them once (tests/expected/traj_*), so that every
// build, kavri.exe under wine among them, is held to the same bytes: fitted, unfitted and
// unweighted, made whole, per atom and per residue, report and TSV, .xtc and .dcd.
TEST(RmsfTrajectory, WritesTheSameBytesOnEverySystem) {
  TempFolder folder;
  for (const char* name : {"protein_ref.pdb.gz", "protein_whole_50.xtc", "protein_raw_20.xtc",
                           "small.xtc", "cell.dcd"}) {
    copySample(folder, name);
  }
  folder.write("small.pdb", smallStructure());
  struct GoldenCase {
    std::vector<std::string> words;
    const char* expected;
  };
  const GoldenCase cases[] = {
      {{"--residues", "--mean", "mass-msf", "protein_ref.pdb.gz", "protein_whole_50.xtc"},
       "traj_whole_50_mass-msf.txt"},
      {{"--residues", "--names", "--format", "tsv", "protein_ref.pdb.gz", "protein_raw_20.xtc"},
       "traj_raw_20_residues.tsv"},
      {{"--unweighted", "--format", "tsv", "small.pdb", "small.xtc"}, "traj_small_unweighted.tsv"},
      {{"--nofit", "small.pdb", "cell.dcd"}, "traj_small_nofit_dcd.txt"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.expected);
    const RunResult run = runIn(folder, c.words);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expectedReport(c.expected));
  }
}

// STRUCTURE is read as every report command reads it: the same 200 atoms as PDB, as mmCIF
// (small.cif, written by gemmi from the same atoms) and on standard input give one output.
TEST(RmsfTrajectory, ReadsTheStructureAsTheOtherCommandsDo) {
  TempFolder folder;
  copySample(folder, "small.cif");
  copySample(folder, "small.xtc");
  const std::string pdb = expectedReport("traj_small_unweighted.tsv");
  const RunResult cif =
      runIn(folder, {"--unweighted", "--format", "tsv", "small.cif", "small.xtc"});
  EXPECT_EQ(cif.status, 0) << cif.err;
  EXPECT_EQ(cif.out, pdb);
  RunOptions options;
  options.arguments = {"rmsf-trajectory", "--unweighted", "--format", "tsv", "-", "small.xtc"};
  options.input = smallStructure();
  const RunResult piped = runKavri(folder, options);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, pdb);
}

// The per-atom report is rmsf-atomic.txt's layout: rmsf-residue takes it as a profile, and the
// per-residue report is one paint takes.
TEST(RmsfTrajectory, ItsReportsAreTheOnesTheOtherCommandsTake) {
  TempFolder folder;
  copySample(folder, "protein_ref.pdb.gz");
  copySample(folder, "protein_whole_50.xtc");
  ASSERT_EQ(
      runIn(folder, {"-o", "atomic.txt", "protein_ref.pdb.gz", "protein_whole_50.xtc"}).status, 0);
  const std::string atomic = folder.read("atomic.txt");
  EXPECT_EQ(atomic.substr(0, 16), "    1   0.0567\r\n");
  const RunResult residues =
      runCommand(folder, {"rmsf-residue", "protein_ref.pdb.gz", "atomic.txt"});
  EXPECT_EQ(residues.status, 0) << residues.err;
  EXPECT_EQ(linesOf(residues.out).size(), 712u);
  ASSERT_EQ(runIn(folder, {"--residues", "-o", "residues.txt", "protein_ref.pdb.gz",
                           "protein_whole_50.xtc"})
                .status,
            0);
  std::string whole, problem;
  ASSERT_TRUE(readInput((folder / "protein_ref.pdb.gz").string(), whole, problem));
  folder.write("protein_ref.pdb", whole);
  const RunResult painted =
      runCommand(folder, {"paint", "protein_ref.pdb", "residues.txt", "-o", "painted.pdb"});
  EXPECT_EQ(painted.status, 0) << painted.err;
  // The tab-separated form: names, and B = 8 pi^2/3 RMSF^2 in square angstroms (0.0567 nm
  // rounded from 0.0567158 gives 8.47, as gmx rmsf -oq writes it).
  const RunResult tsv =
      runIn(folder, {"--format", "tsv", "protein_ref.pdb.gz", "protein_whole_50.xtc"});
  const std::vector<std::string> rows = linesOf(tsv.out);
  EXPECT_EQ(rows[0], "serial\tresidue_name\tchain\tresidue\tatom_name\trmsf_nm\tb_factor");
  EXPECT_EQ(rows[1], "1\tGLY\tA\t1\tN\t0.0567\t8.47");
  const RunResult named = runIn(folder, {"--residues", "--names", "--mean", "mass-msf",
                                         "protein_ref.pdb.gz", "protein_whole_50.xtc"});
  EXPECT_EQ(linesOf(named.out)[0], "    1 0.0501 GLY  A");
}

// Frames chosen by time over consecutive parts: a single frame has no fluctuation; the same
// file given again adds no frame (all its times are repeated); a part after it adds its later
// frames.
TEST(RmsfTrajectory, ChoosesFramesByTimeAcrossParts) {
  TempFolder folder;
  copySample(folder, "protein_ref.pdb.gz");
  copySample(folder, "protein_whole_50.xtc");
  copySample(folder, "protein_raw_20.xtc");
  const RunResult single =
      runIn(folder, {"--begin", "0.3", "--end=0.3", "protein_ref.pdb.gz", "protein_whole_50.xtc"});
  ASSERT_EQ(single.status, 0) << single.err;
  for (double value : reportValues(single.out)) {
    ASSERT_EQ(value, 0.0);
  }
  const RunResult once = runIn(folder, {"protein_ref.pdb.gz", "protein_whole_50.xtc"});
  EXPECT_EQ(
      runIn(folder, {"protein_ref.pdb.gz", "protein_whole_50.xtc", "protein_whole_50.xtc"}).out,
      once.out);
  // raw_20 holds 0-1.9 ps; whole_50 then adds 2.0-4.9 ps, which --begin 2 takes alone.
  EXPECT_EQ(runIn(folder, {"--begin", "2", "protein_ref.pdb.gz", "protein_raw_20.xtc",
                           "protein_whole_50.xtc"})
                .out,
            runIn(folder, {"--begin", "2", "protein_ref.pdb.gz", "protein_whole_50.xtc"}).out);
}

struct RefusalCase {
  std::vector<std::string> words;
  int status;
  std::string err; // the first line of standard error
};

// Each refusal: one line (and the usage for a usage error), its status, and no output; an
// OUTPUT already there stays as it was.
TEST(RmsfTrajectory, RefusesWithOneLineAndNoOutput) {
  TempFolder folder;
  copySample(folder, "protein_ref.pdb.gz");
  copySample(folder, "small.xtc");
  copySample(folder, "protein_whole_50.xtc");
  folder.write("empty.xtc", "");
  folder.write("notes.txt", "not a trajectory at all, just some words in a file\n");
  const std::string ref = "protein_ref.pdb.gz";
  const std::string whole = "protein_whole_50.xtc";
  const RefusalCase cases[] = {
      {{ref}, 2, "kavri rmsf-trajectory: a TRAJECTORY is needed"},
      {{}, 2, "kavri rmsf-trajectory: STRUCTURE and TRAJECTORY are needed"},
      {{"--pbc", "mol", ref, whole}, 2, "kavri rmsf-trajectory: unknown pbc 'mol' (whole or none)"},
      {{"--mean", "mass-msf", ref, whole}, 2, "kavri rmsf-trajectory: --mean goes with --residues"},
      {{"--names", ref, whole}, 2, "kavri rmsf-trajectory: --names goes with --residues"},
      {{"--residues", "--mean", "mass", ref, whole},
       2,
       "kavri rmsf-trajectory: unknown mean 'mass' (plain or mass-msf)"},
      {{"-j", "0", ref, whole},
       2,
       "kavri rmsf-trajectory: -j takes a whole number from 1 to 1024, not '0'"},
      {{"--stride", "0", ref, whole},
       2,
       "kavri rmsf-trajectory: --stride takes a whole number from 1, not '0'"},
      {{"--begin", "ten", ref, whole},
       2,
       "kavri rmsf-trajectory: --begin takes a time in ps, not 'ten'"},
      {{"--begin", "3", "--end", "2", ref, whole},
       2,
       "kavri rmsf-trajectory: --begin 3 is after --end 2"},
      {{"--nofit", "--nofit", ref, whole},
       2,
       "kavri rmsf-trajectory: option '--nofit' is given twice"},
      {{"--fit", ref, whole}, 2, "kavri rmsf-trajectory: unknown option '--fit'"},
      {{ref, "-"},
       2,
       "kavri rmsf-trajectory: a TRAJECTORY is read by seeking, so it cannot be standard input"},
      {{"missing.pdb", whole}, 1, "kavri rmsf-trajectory: 'missing.pdb': " + missingFileText()},
      {{ref, "missing.xtc"}, 1, "kavri rmsf-trajectory: 'missing.xtc': " + missingFileText()},
      {{ref, "small.xtc"},
       1,
       "kavri rmsf-trajectory: 'small.xtc': frame 1 holds 200 atoms, fewer than the 10813 atoms "
       "of 'protein_ref.pdb.gz'"},
      {{ref, whole, "empty.xtc"},
       1,
       "kavri rmsf-trajectory: 'empty.xtc': the file is empty: no frame 1"},
      {{"--begin", "10", ref, whole},
       1,
       "kavri rmsf-trajectory: no frame of the trajectory lies between --begin and --end"},
      {{ref, "notes.txt"}, 1, ""},
      {{"-o", whole, ref, whole},
       1,
       "kavri rmsf-trajectory: the output 'protein_whole_50.xtc' is the input "
       "'protein_whole_50.xtc' itself; name another file"},
  };
  for (const RefusalCase& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) {
      shown += word + " ";
    }
    SCOPED_TRACE(shown);
    folder.write("out.txt", "old\n");
    std::vector<std::string> words = c.words;
    if (std::find(words.begin(), words.end(), "-o") == words.end()) {
      words.insert(words.begin(), {"-o", "out.txt"});
    }
    const RunResult run = runIn(folder, words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    const std::string firstLine = run.err.substr(0, run.err.find('\n'));
    if (c.err.empty()) {
      EXPECT_TRUE(firstLine.starts_with("kavri rmsf-trajectory: 'notes.txt': ")) << run.err;
    } else {
      EXPECT_EQ(firstLine, c.err);
    }
    const std::size_t lines =
        static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    EXPECT_EQ(lines, c.status == 2 ? 2u : 1u) << run.err;
    EXPECT_EQ(folder.read("out.txt"), "old\n");
  }
  EXPECT_EQ(namesIn(folder),
            (std::set<std::string>{"empty.xtc", "notes.txt", "out.txt", "protein_ref.pdb.gz",
                                   "protein_whole_50.xtc", "small.xtc"}));
}

TEST(RmsfTrajectory, HelpListsTheOptions) {
  TempFolder folder;
  const RunResult help = runCommand(folder, {"rmsf-trajectory", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: kavri rmsf-trajectory [OPTION]... STRUCTURE TRAJECTORY...\n"));
  for (const char* option : {"--nofit", "--unweighted", "--pbc MODE", "--begin PS", "--end PS",
                             "--stride N", "--residues", "--mean MEAN", "--names",
                             "--format FORMAT", "-j, --jobs N", "-o, --output OUTPUT"}) {
    EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  }
  for (const std::string& line : linesOf(help.out)) {
    EXPECT_LE(line.size(), 79u) << line;
  }
}

// rmsf-residue --mean mass-msf from gmx rmsf's own per-atom values gives what gmx rmsf -res
// printed for the same run, within the rounding of those 4-decimal values; the plain mean
// differs by up to 0.017 nm on these runs.
TEST(RmsfResidue, MassMsfMeanIsGmxRmsfRes) {
  struct ResCase {
    const char* structure;
    const char* profile;
    const char* residues;
  };
  TempFolder folder;
  copyData(folder, "3al1_md_bfac.pdb");
  copyData(folder, "3al1_md_rmsf.xvg");
  copySample(folder, "protein_ref.pdb.gz");
  copySample(folder, "gmx/rmsf_whole_50_fit.xvg.gz");
  const ResCase cases[] = {
      {"3al1_md_bfac.pdb", "3al1_md_rmsf.xvg", "3al1_md_rmsf_res.xvg"},
      {"protein_ref.pdb.gz", "rmsf_whole_50_fit.xvg.gz", "traj/gmx/rmsf_whole_50_fit_res.xvg"},
  };
  for (const ResCase& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::vector<double> gmx = xvgValues(c.residues);
    const RunResult weighted =
        runCommand(folder, {"rmsf-residue", "--mean", "mass-msf", c.structure, c.profile});
    ASSERT_EQ(weighted.status, 0) << weighted.err;
    const std::vector<double> ours = reportValues(weighted.out);
    ASSERT_EQ(ours.size(), gmx.size());
    double plainWorst = 0;
    const std::vector<double> plain =
        reportValues(runCommand(folder, {"rmsf-residue", c.structure, c.profile}).out);
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_LE(std::fabs(ours[i] - gmx[i]), 0.000101) << "residue line " << i + 1;
      plainWorst = std::max(plainWorst, std::fabs(plain[i] - gmx[i]));
    }
    EXPECT_GT(plainWorst, 0.005);
    const RunResult explicitPlain =
        runCommand(folder, {"rmsf-residue", "--mean", "plain", c.structure, c.profile});
    EXPECT_EQ(reportValues(explicitPlain.out), plain);
  }
  const RunResult tsv = runCommand(folder, {"rmsf-residue", "--mean", "mass-msf", "--format", "tsv",
                                            "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"});
  EXPECT_EQ(linesOf(tsv.out)[0], "residue\tresidue_name\tchain\tatoms\tmass_weighted_rmsf_nm");
  const RunResult unknown =
      runCommand(folder, {"rmsf-residue", "--mean", "rms", "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(
      unknown.err.starts_with("kavri rmsf-residue: unknown mean 'rms' (plain or mass-msf)\n"));
}

} // namespace
} // namespace kavri::test
