// Issue 21: what would be silently wrong is refused by the report commands, with one line naming
// the file (and the line where there is one), status 1 and no output; and the profile lines that
// gmx rmsf widens past atom 99,999 are read for what they say, by the dialogue and the commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"

namespace kavri::test {
namespace {

// An atom line of residue `residue` with `b` in columns 61-66 as it is given (blanks for none).
std::string atomLine(int serial, int residue, const std::string& b) {
  char line[96];
  std::snprintf(line, sizeof line, "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00%s",
                serial % 100000, residue, b.c_str());
  return std::string(line) + (b.empty() ? "" : "           C") + "\n";
}

const std::string profileOfTwo = "@    title \"RMS fluctuation\"\n    1   0.1000\n    2   0.2000\n";

TEST(Refusals, StructureWithoutAtomRecords) {
  // A failed download: an error page where the structure should be, or a file of headers only.
  TempFolder folder;
  folder.write("page.pdb", "<html><body>404 Not Found</body></html>\n");
  folder.write("headers.pdb", "HEADER    EMPTY\nREMARK   1\nEND\n");
  folder.write("p.xvg", profileOfTwo);
  for (const char* name : {"page.pdb", "headers.pdb"}) {
    for (std::vector<std::string> words :
         {std::vector<std::string>{"b-residue", "-o", "out", name},
          std::vector<std::string>{"rmsf-atomic", "--format", "tsv", "-o", "out", name},
          std::vector<std::string>{"rmsf-residue", "-o", "out", name, "p.xvg"}}) {
      SCOPED_TRACE(words[0] + " " + name);
      RunResult result = runCommand(folder, words);
      EXPECT_EQ(result.err, "kavri " + words[0] + ": '" + name +
                                "': it holds no atom records (ATOM or HETATM lines)\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_FALSE(folder.exists("out"));
    }
  }
  // In a batch the job fails alone: the other structure's report is written.
  folder.write("good.pdb", atomLine(1, 5, " 20.00"));
  RunResult batch = runCommand(folder, {"b-residue", "-d", "d", "good.pdb", "headers.pdb"});
  EXPECT_EQ(batch.err,
            "kavri b-residue: 'headers.pdb': it holds no atom records (ATOM or HETATM lines)\n");
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(folder.read("d/good.B-residue.txt"), "    5  20.00\r\n");
  EXPECT_FALSE(folder.exists("d/headers.B-residue.txt"));
}

// Blank B columns read as 0.00 and pulled a residue's mean down: b-residue and rmsf-atomic
// refuse the line; rmsf-residue, which takes its values from the profile, reads it.
TEST(Refusals, AtomLineWithBlankBColumns) {
  const std::string good = atomLine(1, 5, " 20.00");
  struct BlankCase {
    const char* name;
    std::string line;
  };
  const BlankCase cases[] = {
      {"blank columns 61-66", atomLine(2, 5, "      ")},
      {"a line that ends at column 60", atomLine(2, 5, "")},
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("s.pdb", "HEADER    BLANK\n" + good + c.line);
    folder.write("p.xvg", profileOfTwo);
    for (const char* command : {"b-residue", "rmsf-atomic"}) {
      RunResult result = runCommand(folder, {command, "-o", "out", "s.pdb"});
      EXPECT_EQ(result.err, std::string("kavri ") + command +
                                ": 's.pdb': line 3: the B-factor columns 61-66 of the atom line "
                                "are blank\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_FALSE(folder.exists("out"));
    }
    RunResult rmsf = runCommand(folder, {"rmsf-residue", "s.pdb", "p.xvg"});
    EXPECT_EQ(rmsf.err, "");
    EXPECT_EQ(rmsf.out, "    5 0.1500\r\n");
  }
}

// gmx rmsf given -q writes B-factors in square angstroms, and says so in its title and y-axis
// (the header of GROMACS 2022.5's output, its comment lines shortened).
TEST(Refusals, ProfileOfBFactors) {
  const std::string header = "# gmx rmsf -s p.tpr -f t.xtc -q ref.pdb -o q.xvg\n"
                             "@    title \"B-Factors\"\n"
                             "@    xaxis  label \"Atom\"\n"
                             "@    yaxis  label \"(A\\b\\S\\So\\N\\S2\\N)\"\n"
                             "@TYPE xy\n"
                             "@ s0 legend \"MD\"\n"
                             "@ s1 legend \"X-Ray\"\n";
  const std::string rows = "    1     8.46646     0.00000\n    2    16.57760     0.00000\n";
  struct ProfileCase {
    const char* name;
    std::string profile;
  };
  const ProfileCase cases[] = {
      {"as gmx writes it", header + rows},
      {"the title alone", "@    title \"B-factors\"\n" + rows},
      {"the y-axis alone", "@    yaxis  label \"(A\\b\\S\\So\\N\\S2\\N)\"\n" + rows},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("s.pdb", atomLine(1, 5, " 20.00") + atomLine(2, 5, " 30.00"));
    folder.write("q.xvg", c.profile);
    // Both means read the profile: the mean of gmx rmsf -res takes its values as RMSF too.
    for (const char* mean : {"plain", "mass-msf"}) {
      SCOPED_TRACE(mean);
      RunResult result =
          runCommand(folder, {"rmsf-residue", "--mean", mean, "-o", "out", "s.pdb", "q.xvg"});
      EXPECT_EQ(result.err, "kavri rmsf-residue: 'q.xvg': it holds B-factors (its title or "
                            "y-axis says so, as gmx rmsf -q writes them), but kavri needs RMSF "
                            "values in nm\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_FALSE(folder.exists("out"));
    }
  }
}

// From atom 100,000 on, gmx rmsf's "%5d %8.4f" widens: "100000   0.1833" holds " 0.183" in
// columns 9-14. Such a line is read by its blank-separated numbers, in the dialogue and the
// command alike; every atom here is a residue run of its own, so each value shows on its line.
TEST(Refusals, ProfileWiderThanItsColumnsPastAtom99999) {
  constexpr int atoms = 100'010;
  std::string structure;
  std::string profile = "# gmx rmsf\n@    title \"RMS fluctuation\"\n@    xaxis  label \"Atom\"\n";
  std::vector<std::string> expected;
  char text[64];
  for (int i = 1; i <= atoms; ++i) {
    const int residue = i % 9999 + 1;
    const double value = (i * 37 % 9000 + 1000) / 10000.0;
    structure += atomLine(i, residue, " 20.00");
    std::snprintf(text, sizeof text, "%5d %8.4f\n", i, value);
    profile += text;
    std::snprintf(text, sizeof text, "%5d %6.4f\r\n", residue, value);
    expected.push_back(text);
  }
  TempFolder folder;
  folder.write("s.pdb", structure);
  folder.write("p.xvg", profile);
  ASSERT_NE(profile.find("\n100000   0."), std::string::npos);
  RunResult command = runCommand(folder, {"rmsf-residue", "s.pdb", "p.xvg"});
  EXPECT_EQ(command.err, "");
  EXPECT_EQ(command.status, 0);
  const std::string dialogue = reportOfRun(folder, "2\ns.pdb\np.xvg\n\n", "rmsf-residue.txt");
  EXPECT_EQ(dialogue, command.out);
  std::string lines;
  for (const std::string& line : expected) {
    lines += line;
  }
  ASSERT_EQ(command.out.size(), lines.size());
  const std::size_t from = 99'990 * expected[0].size();
  EXPECT_EQ(command.out.substr(from), lines.substr(from));
  EXPECT_EQ(command.out, lines);
}

} // namespace
} // namespace kavri::test
