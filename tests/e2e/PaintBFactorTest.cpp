// kavri paint --b-factor end to end: an RMSF report painted as the B-factors it stands for,
// checked against the B column that gmx rmsf -oq wrote from the same run as its .xvg, and the
// reports and values it refuses.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/CommandRun.h"
#include "inputs/AtomLines.h"

namespace kavri::test {
namespace {

// Runs paint with --b-factor in temporary folders and compares the painted structure, the exit
// status and the error text with what is expected. Expected structures come either from a gmx run,
// with packed files inflated first, or from atom lines built here whose columns 61-66 are
// replaced. The gmx test allows for rounding atom by atom and also fixes how many atoms agree
// exactly, while the table tests feed small structures with a report named r.txt, the name the
// expected messages quote. Each run gets its own folder, so an output found there was written by
// that run.
std::string unpacked(const std::string& packed) {
  std::string text;
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  char block[1 << 16];
  // Each round offers inflate an empty 64 KiB block and appends only the part it filled. Packed
  // data that is cut short makes inflate return Z_BUF_ERROR once it can make no progress, so the
  // loop still ends and the check after it fails.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    result = inflate(&stream, Z_NO_FLUSH);
    text.append(block, sizeof block - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  inflateEnd(&stream);
  return text;
}

// Splits at LF and leaves a CR on its line, so a changed line end shows up in comparisons. A final
// LF adds no empty line: "a\nb\n" and "a\nb" both give two lines, while an empty line in the
// middle is kept as an empty string.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The record name fills columns 1-6, so the two blanks after ATOM belong to the test.
bool isAtom(const std::string& line) {
  return line.starts_with("ATOM  ") || line.starts_with("HETATM");
}

// A gmx rmsf run: its .xvg (-o) and its -oq structure, whose B column gmx formed from the RMSF
// before the .xvg rounded it to four decimals.
struct GmxRun {
  const char* name;
  std::string xvg;
  std::string structure; // as it stands: gzip data for the larger run
  std::string structureName;
  std::size_t atoms;
  std::size_t exactlyEqual; // atoms whose B-factor kavri paints as gmx wrote it, measured
};

// The data lines of the .xvg, "    1   0.0738", have the columns of kavri's rmsf-atomic.txt
// (atom number in 1-5, the value in 9-14): with CR LF they are that report.
std::string reportOfXvg(const std::string& xvg) {
  std::string report;
  for (const std::string& line : linesOf(xvg)) {
    // paint reads each report line as data, so the # and @ header lines of an .xvg have to be
    // dropped first.
    if (!line.empty() && line[0] != '#' && line[0] != '@') {
      report += line + "\r\n";
    }
  }
  return report;
}

TEST(PaintBFactor, GivesTheBColumnOfGmxRmsfOq) {
  const std::filesystem::path gmx = std::filesystem::path(KAVRI_TEST_DATA) / "gmx";
  const GmxRun runs[] = {
      {"3al1, 10 ps", readBytes(dataPath("3al1_md_rmsf.xvg")),
       readBytes(dataPath("3al1_md_bfac.pdb")), "bfac.pdb", 440, 131},
      {"1TII, 50 frames", unpacked(readBytes(gmx / "rmsf_whole_50_fit.xvg.gz")),
       readBytes(gmx / "bfac_whole_50_fit.pdb.gz"), "bfac.pdb.gz", 10813, 3564},
  };
  for (const GmxRun& run : runs) {
    SCOPED_TRACE(run.name);
    TempFolder folder;
    // The structure goes in as stored, packed for the larger run, so paint has to unpack it
    // itself. The painted out.pdb is read back below as plain text.
    folder.write(run.structureName, run.structure);
    folder.write("rmsf-atomic.txt", reportOfXvg(run.xvg));
    const RunResult result = runCommand(
        folder, {"paint", "--b-factor", run.structureName, "rmsf-atomic.txt", "-o", "out.pdb"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string original =
        run.structureName.ends_with(".gz") ? unpacked(run.structure) : run.structure;
    const std::vector<std::string> expected = linesOf(original);
    const std::vector<std::string> painted = linesOf(folder.read("out.pdb"));
    // This has to stop the test, because the loop below indexes both lists with the same i.
    ASSERT_EQ(painted.size(), expected.size());
    std::vector<double> rmsf;
    for (const std::string& line : linesOf(reportOfXvg(run.xvg))) {
      // In "    1   0.0738" substr(8, 6) is "0.0738". The values are kept in file order, so
      // rmsf[atoms] below belongs to the atom line being compared.
      rmsf.push_back(std::stod(line.substr(8, 6)));
    }
    std::size_t atoms = 0;
    std::size_t equal = 0;
    for (std::size_t i = 0; i < painted.size(); ++i) {
      if (!isAtom(expected[i])) {
        EXPECT_EQ(painted[i], expected[i]);
        continue;
      }
      // Without this stop, a structure with more atom lines than the .xvg has values would read
      // past the end of rmsf.
      ASSERT_LT(atoms, rmsf.size());
      // Every byte but columns 61-66 as gmx wrote it; in them a Fixed 6.2 B-factor.
      ASSERT_EQ(painted[i].size(), expected[i].size());
      EXPECT_EQ(painted[i].substr(0, 60), expected[i].substr(0, 60));
      EXPECT_EQ(painted[i].substr(66), expected[i].substr(66));
      const std::string ours = painted[i].substr(60, 6);
      const std::string theirs = expected[i].substr(60, 6);
      // In six columns with two decimals the point is the fourth character, as in " 14.33".
      ASSERT_EQ(ours[3], '.') << ours;
      // gmx's RMSF lies within 0.00005 nm of the .xvg's, so the two B-factors differ by
      // 2k r 0.00005 (k = 8 pi^2 / 3 * 100) and the two roundings to two decimals at most.
      const double k = 800.0 * std::numbers::pi * std::numbers::pi / 3.0;
      const double r = rmsf[atoms];
      // With d = 0.00005, (r + d)^2 - r^2 is 2rd + d^2, which is the bracket here; 0.01 covers two
      // roundings of 0.005 each, and 1e-9 absorbs floating-point error. For r = 0.0738 and k of
      // about 2631.89 the first part is about 0.0194, so the bound is about 0.0294.
      const double bound = k * (2.0 * r * 0.00005 + 0.00005 * 0.00005) + 0.01 + 1e-9;
      EXPECT_LE(std::abs(std::stod(ours) - std::stod(theirs)), bound)
          << "atom " << atoms + 1 << ": " << ours << " against " << theirs;
      // Compared as text, which is stricter than the bound: a change in rounding can stay within
      // the bound and still alter this count, which is checked against exactlyEqual after the
      // loop.
      equal += ours == theirs ? 1 : 0;
      ++atoms;
    }
    EXPECT_EQ(atoms, run.atoms);
    EXPECT_EQ(equal, run.exactlyEqual) << "of " << atoms << " atoms";
  }
}

// The line end is included, so a structure is formed by joining these strings.
std::string atom(std::string_view serial, std::string_view residueNumber) {
  return atomLine({.serial = serial, .residueNumber = residueNumber, .bFactor = "10.00"}) + "\n";
}

// The same atom line carrying `value` in columns 61-66.
std::string painted(std::string_view serial, std::string_view residueNumber,
                    std::string_view value) {
  // Index 60 is column 61. The value has to be six characters long, or the rest of the line would
  // shift.
  return atom(serial, residueNumber).replace(60, 6, value);
}

// A two-atom mmCIF structure, its B_iso_or_equiv values 10.5 and 11.5.
constexpr std::string_view twoAtomCif = "data_x\n"
                                        "loop_\n"
                                        "_atom_site.group_PDB\n"
                                        "_atom_site.id\n"
                                        "_atom_site.label_atom_id\n"
                                        "_atom_site.label_comp_id\n"
                                        "_atom_site.auth_asym_id\n"
                                        "_atom_site.auth_seq_id\n"
                                        "_atom_site.Cartn_x\n"
                                        "_atom_site.Cartn_y\n"
                                        "_atom_site.Cartn_z\n"
                                        "_atom_site.occupancy\n"
                                        "_atom_site.B_iso_or_equiv\n"
                                        "ATOM 1 CA GLY A 5 1.0 2.0 3.0 1.0 10.5\n"
                                        "ATOM 2 CA GLY A 6 1.0 2.0 3.0 1.0 11.5\n";

std::string cifWithB(std::string_view first, std::string_view second) {
  std::string text(twoAtomCif);
  // Searching from the end finds the second atom's 11.5 even if the first value put in contained
  // the same digits. The new values may be longer than four characters, because mmCIF fields are
  // separated by blanks and not by columns.
  text.replace(text.rfind("10.5"), 4, first);
  text.replace(text.rfind("11.5"), 4, second);
  return text;
}

// In the painting test expected is the whole painted structure; in the refusal test it is the
// message after "kavri paint: ".
struct BFactorCase {
  const char* name;
  std::string structureName;
  std::string structure;
  std::string report;
  std::string expected;
};

// 8 pi^2 / 3 * 100 * 0.0738^2 = 14.3345, and the widest that fits: 0.6164 nm is 999.9856.
TEST(PaintBFactor, PaintsEveryRmsfReportAsBFactors) {
  // Atoms 1 and 2 share residue 5, so a residue report needs two lines for these three atoms. Its
  // 0.0933 nm gives 2631.89 * 0.0933^2 = 22.91 for both atoms of the run, and 0.1000 nm gives
  // 26.32 for atom 3.
  const std::string twoRuns = atom("1", "5") + atom("2", "5") + atom("3", "6");
  const BFactorCase cases[] = {
      {"rmsf-atomic.txt", "s.pdb", twoRuns,
       "    1   0.0738\r\n    2   0.0000\r\n    3   0.6164\r\n",
       painted("1", "5", " 14.33") + painted("2", "5", "  0.00") + painted("3", "6", "999.99")},
      {"rmsf-residue.txt: each run's value", "s.pdb", twoRuns, "    5 0.0933\r\n    6 0.1000\r\n",
       painted("1", "5", " 22.91") + painted("2", "5", " 22.91") + painted("3", "6", " 26.32")},
      {"a TSV per-residue report", "s.pdb", twoRuns,
       "residue\tresidue_name\tchain\tatoms\tmean_rmsf_nm\n5\tGLY\tA\t2\t0.0933\n"
       "6\tGLY\tA\t1\t0.1000\n",
       painted("1", "5", " 22.91") + painted("2", "5", " 22.91") + painted("3", "6", " 26.32")},
      {"mmCIF: the value trimmed, and no column limits it", "s.cif", std::string(twoAtomCif),
       "    1   0.0738\r\n    2   0.6165\r\n", cifWithB("14.33", "1000.31")},
  };
  for (const BFactorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write(c.structureName, c.structure);
    folder.write("r.txt", c.report);
    // With "-o -" the painted structure arrives on standard output, so it is checked through
    // run.out and no output file is read.
    const RunResult run =
        runCommand(folder, {"paint", "--b-factor", c.structureName, "r.txt", "-o", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected);
  }
}

TEST(PaintBFactor, RefusesReportsOfBFactorsAndBFactorsTooWide) {
  const std::string structure = atom("1", "5") + atom("2", "6");
  const std::string bReport = "'r.txt' is a report of B-factors, already in square angstroms; "
                              "--b-factor turns RMSF values (nm) into B-factors";
  // Residue reports of B-factors and of RMSF values have the same width and differ in their
  // decimals: "20.00" against "0.0933". A report holding only NaN fits both, hence its own
  // message. The 1000.31 refused here for a PDB file is accepted for mmCIF in the test above.
  const BFactorCase cases[] = {
      {"B-residue.txt", "s.pdb", structure, "    5  20.00\r\n    6  21.00\r\n", bReport},
      {"B-residue.txt with names and chains", "s.pdb", structure,
       "    5  20.00 GLY  A\r\n    6  21.00 GLY  A\r\n", bReport},
      {"a TSV B-factor report", "s.pdb", structure,
       "residue\tresidue_name\tchain\tatoms\tmean_b_factor\n5\tGLY\tA\t1\t20.00\n"
       "6\tGLY\tA\t1\t21.00\n",
       bReport},
      {"a residue report of no number at all", "s.pdb", structure,
       "    5    NaN\r\n    6    NaN\r\n",
       "'r.txt' holds no value that tells B-factors from RMSF values; --b-factor needs RMSF "
       "values (nm)"},
      {"a value that is no number: refused as paint refuses it", "s.pdb", structure,
       "    1   0.0738\r\n    2      NaN\r\n",
       "line 2 of 'r.txt' holds no value to paint: '   NaN'"},
      {"0.6165 nm is 1000.31, wider than the columns", "s.pdb", structure,
       "    1   0.0738\r\n    2   0.6165\r\n",
       "line 2 of 'r.txt': its RMSF 0.6165 nm is a B-factor of 1000.31, wider than columns "
       "61-66 of 's.pdb'"},
  };
  for (const BFactorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write(c.structureName, c.structure);
    folder.write("r.txt", c.report);
    const RunResult run =
        runCommand(folder, {"paint", "--b-factor", c.structureName, "r.txt", "-o", "out.pdb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kavri paint: " + c.expected + "\n");
    // The last case fails on its second line, after a first line that could be painted; even then
    // no partial output may remain.
    EXPECT_FALSE(folder.exists("out.pdb"));
  }
}

} // namespace
} // namespace kavri::test
