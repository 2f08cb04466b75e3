// A read-only OUTPUT on the fake platform, whose files carry the read-only mark as the Win32
// layer's attributes and a POSIX file's mode do: every command that writes a file refuses to
// replace it with one line and status 1, the file as it was and nothing left beside it; in a
// batch the job whose report is read-only fails alone.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/Paint.h"
#include "commands/Plot.h"
#include "commands/ReportCommands.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

std::string structure(double bFactor) {
  std::string text;
  for (int atom = 1; atom <= 4; ++atom) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00%6.2f           C\n",
                  atom, (atom + 1) / 2, bFactor + atom);
    text += line;
  }
  return text + "END\n";
}

constexpr std::string_view oldBytes = "what was there before\n";

struct OutputCase {
  const char* name;
  std::vector<std::string_view> words;
  int (*run)(std::span<const std::string_view>);
  const char* output;
};

TEST(ReadOnlyOutputFaultTest, EveryCommandRefusesToReplaceIt) {
  const OutputCase cases[] = {
      {"paint", {"a.pdb", "r.txt", "-o", "out"}, runPaint, "out"},
      {"plot", {"r.txt", "-o", "out"}, runPlot, "out"},
      {"b-residue", {"-o", "out", "a.pdb"}, runBResidue, "out"},
      {"rmsf-residue", {"-o", "out", "a.pdb", "p.xvg"}, runRmsfResidue, "out"},
      {"rmsf-atomic", {"--format", "tsv", "-o", "out", "a.pdb"}, runRmsfAtomic, "out"},
      {"b-residue",
       {"-d", "d", "-j", "1", "a.pdb", "b.pdb", "c.pdb"},
       runBResidue,
       "d/b.B-residue.txt"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.words.front());
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
    fakePlatform().addFile("a.pdb", structure(10));
    fakePlatform().addFile("b.pdb", structure(20));
    fakePlatform().addFile("c.pdb", structure(30));
    fakePlatform().addFile("r.txt", "    1  11.00\r\n    2  12.00\r\n");
    fakePlatform().addFile("p.xvg", "    1   0.1000\n    2   0.2000\n    3   0.3000\n"
                                    "    4   0.4000\n");
    fakePlatform().addFolder("d");
    fakePlatform().addFile(c.output, std::string(oldBytes), true);
    const std::vector<std::string> before = fakePlatform().fileNames();
    EXPECT_EQ(c.run(c.words), 1);
    EXPECT_EQ(fakePlatform().standardError(), "kavri " + std::string(c.name) + ": cannot write '" +
                                                  c.output + "': the file is read-only\n");
    EXPECT_EQ(fakePlatform().fileContents(c.output), oldBytes);
    std::vector<std::string> expected = before;
    if (c.words.front() == "-d") {
      // The other jobs made their reports.
      expected = {
          "a.pdb", "b.pdb", "c.pdb", "d/a.B-residue.txt", "d/b.B-residue.txt", "d/c.B-residue.txt",
          "p.xvg", "r.txt"};
    }
    EXPECT_EQ(fakePlatform().fileNames(), expected);
    EXPECT_EQ(fakePlatform().openHandles(), 0u);
  }
  fakePlatform().reset();
}

} // namespace
} // namespace kavri
