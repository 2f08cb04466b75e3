// The RMSF of a real run (1TII in water, GROMACS 2022.5; tests/data/traj) against what the
// field's programs computed from the same frames: gmx rmsf's printed values (4 decimals, with
// its default mass-weighted fit and without a fit, and on raw frames as mdrun wrote them, which
// gmx made whole from the run input's bonds) and MDAnalysis' 9-decimal values of the same
// fits. The frames go through the readers and the accumulator as the command sends them.
// tests/data/traj/gmx and mda are the sample's own files, unchanged: gmx rmsf of GROMACS 2022.5
// (-f protein_whole_50.xtc -s protein.tpr, with and without -nofit and -res; the same for
// protein_raw_20.xtc) and MDAnalysis 2.4.2 (AlignTraj onto protein_ref.pdb, then RMSF, 9
// decimals); protein_ref.pdb.gz is the run input's coordinates as gmx trjconv wrote them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandIo.h"
#include "inputs/AtomTable.h"
#include "inputs/ElementMasses.h"
#include "inputs/StructureReader.h"
#include "inputs/Trajectory.h"
#include "reports/RmsfAccumulator.h"
#include "reports/RmsfResidues.h"

namespace kavri {
namespace {

std::string dataFile(std::string_view name) {
  return (std::filesystem::path(KAVRI_TEST_DATA) / "traj" / name).string();
}

// The bytes of a data file, unpacked when it is gzip data.
std::string bytesOf(std::string_view name) {
  std::string bytes, problem;
  EXPECT_TRUE(readInput(dataFile(name), bytes, problem)) << problem;
  return bytes;
}

// The second column of each data line of an .xvg, or the one column of MDAnalysis' text.
std::vector<double> valuesOf(std::string_view name) {
  const std::string text = bytesOf(name);
  std::vector<double> values;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '@' || line[0] == '#') {
      continue;
    }
    const char* cursor = line.c_str();
    char* after = nullptr;
    double first = std::strtod(cursor, &after);
    double second = std::strtod(after, &after);
    values.push_back(after == line.c_str() + line.size() || *after == ' ' ? second : first);
    if (line.find_first_of(" \t", line.find_first_not_of(" \t")) == std::string::npos) {
      values.back() = first; // one column
    }
  }
  return values;
}

struct Run {
  const char* trajectory;
  bool fit;
  bool weighted;
};

// The RMSF of every atom of the sample's reference over the run's frames, left in `table` too.
std::vector<double> rmsfOf(const Run& run, AtomTable& table) {
  std::string problem;
  EXPECT_TRUE(loadStructureBytes(bytesOf("protein_ref.pdb.gz"), table, problem)) << problem;
  const std::size_t atoms = table.size();
  std::vector<double> reference(3 * atoms), masses(atoms);
  for (std::size_t i = 0; i < atoms; ++i) {
    const AtomRecord& atom = table.at(i + 1);
    reference[3 * i] = atom.x / 10.0;
    reference[3 * i + 1] = atom.y / 10.0;
    reference[3 * i + 2] = atom.z / 10.0;
    masses[i] = run.weighted ? atomMass(atom) : 1.0;
  }
  TrajectoryIndex index;
  EXPECT_TRUE(indexTrajectory(dataFile(run.trajectory), index, problem)) << problem;
  TrajectoryDecoder decoder;
  EXPECT_TRUE(decoder.open(index, problem)) << problem;
  const RmsfReference fitted(reference, masses, {.fit = run.fit, .whole = true});
  FrameSummer summer(fitted);
  RmsfSums sums(atoms);
  std::vector<float> xyz(3 * atoms);
  FrameBox box;
  for (std::size_t frame = 0; frame < index.frames.size(); ++frame) {
    EXPECT_TRUE(decoder.decode(frame, atoms, xyz, box, problem)) << problem;
    summer.addFrame(xyz, box, sums);
  }
  std::vector<double> rmsf(atoms);
  sums.rmsf(rmsf);
  for (std::size_t i = 0; i < atoms; ++i) {
    table.at(i + 1).rmsf = static_cast<float>(rmsf[i]);
  }
  return rmsf;
}

std::vector<double> rmsfOf(const Run& run) {
  AtomTable table;
  return rmsfOf(run, table);
}

// What gmx rmsf -res prints: the mass-weighted mean of each residue's squared fluctuations.
std::vector<double> massMsfOf(const Run& run) {
  AtomTable table;
  rmsfOf(run, table);
  std::vector<double> masses(table.size());
  for (std::size_t i = 0; i < masses.size(); ++i) {
    masses[i] = atomMass(table.at(i + 1));
  }
  std::vector<double> values;
  for (const RmsfResidue& residue : rmsfResidues(table, RmsfMean::MassMsf, masses)) {
    values.push_back(residue.rmsf);
  }
  return values;
}

// Every value within 0.00007 nm of gmx's printed one (its 4 decimals and its own 32-bit sums
// leave up to 0.00006), and at least `sameShare` of them printed the same.
void expectGmxValues(const std::vector<double>& rmsf, std::string_view xvg, double sameShare) {
  const std::vector<double> gmx = valuesOf(xvg);
  ASSERT_EQ(rmsf.size(), gmx.size());
  double worst = 0;
  std::size_t same = 0;
  for (std::size_t i = 0; i < gmx.size(); ++i) {
    worst = std::max(worst, std::fabs(rmsf[i] - gmx[i]));
    same += std::fabs(std::round(rmsf[i] * 1e4) - std::round(gmx[i] * 1e4)) < 0.5 ? 1 : 0;
  }
  EXPECT_LE(worst, 0.00007);
  const double share = static_cast<double>(same) / static_cast<double>(gmx.size());
  EXPECT_GE(share, sameShare);
  std::printf("%s: largest difference %.7f nm, %.2f %% the same 4 decimals\n",
              std::string(xvg).c_str(), worst, 100.0 * share);
}

void expectMdaValues(const std::vector<double>& rmsf, std::string_view text) {
  const std::vector<double> mda = valuesOf(text);
  ASSERT_EQ(rmsf.size(), mda.size());
  double worst = 0;
  for (std::size_t i = 0; i < mda.size(); ++i) {
    worst = std::max(worst, std::fabs(rmsf[i] - mda[i]));
  }
  EXPECT_LE(worst, 1e-6);
  std::printf("%s: largest difference %.2e nm\n", std::string(text).c_str(), worst);
}

TEST(RmsfOfRun, FittedAsGmxRmsfFitsByDefault) {
  const std::vector<double> rmsf = rmsfOf({"protein_whole_50.xtc", true, true});
  expectGmxValues(rmsf, "gmx/rmsf_whole_50_fit.xvg.gz", 0.985);
  expectMdaValues(rmsf, "mda/whole_50_fit_mass.txt.gz");
}

// Without a fit the frames alone decide the values, and gmx's 32-bit sums of coordinates some
// 5 nm from the origin print another last decimal for 2.3 % of the atoms: MDAnalysis, in
// double precision, agrees with gmx on 97.69 % of them, this computation on 97.67 %.
TEST(RmsfOfRun, WithoutFit) {
  const std::vector<double> rmsf = rmsfOf({"protein_whole_50.xtc", false, true});
  expectGmxValues(rmsf, "gmx/rmsf_whole_50_nofit.xvg.gz", 0.975);
  expectMdaValues(rmsf, "mda/whole_50_nofit.txt.gz");
}

TEST(RmsfOfRun, FittedWithoutWeights) {
  expectMdaValues(rmsfOf({"protein_whole_50.xtc", true, false}),
                  "mda/whole_50_fit_unweighted.txt.gz");
}

// mdrun's own frames, 164 atoms broken across the rhombic dodecahedron: made whole from the
// reference's geometry alone, they give gmx's result from the run input's bonds. Over only 20
// frames gmx's 32-bit sums print another last decimal for 1.6 % of the atoms.
TEST(RmsfOfRun, RawFramesMadeWhole) {
  expectGmxValues(rmsfOf({"protein_raw_20.xtc", true, true}), "gmx/rmsf_raw_20_fit.xvg.gz", 0.983);
}

TEST(RmsfOfRun, PerResidueAsGmxRmsfRes) {
  expectGmxValues(massMsfOf({"protein_whole_50.xtc", true, true}), "gmx/rmsf_whole_50_fit_res.xvg",
                  0.985);
  expectGmxValues(massMsfOf({"protein_whole_50.xtc", false, true}),
                  "gmx/rmsf_whole_50_nofit_res.xvg", 0.985);
  expectGmxValues(massMsfOf({"protein_raw_20.xtc", true, true}), "gmx/rmsf_raw_20_fit_res.xvg",
                  0.97);
}

} // namespace
} // namespace kavri
