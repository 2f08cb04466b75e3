// The outputs of the commands end to end, where they meet files that are not theirs to replace:
// a report of a -d batch that is one of the batch's inputs, a read-only OUTPUT, and the hidden
// temporary files that a batch killed outright leaves in DIR for the next run to clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/CommandRun.h"
#include "inputs/AtomLines.h"
#include "support/TestRun.h"

namespace kavri::test {
namespace {

std::string atom(std::string_view serial, std::string_view residueNumber,
                 std::string_view bFactor) {
  return atomLine({.serial = serial, .residueNumber = residueNumber, .bFactor = bFactor}) + "\n";
}

const std::string structure =
    atom("1", "5", "10.00") + atom("2", "5", "20.00") + atom("3", "6", "30.00");

// A report of a batch that would land on one of the batch's inputs, by its name or by a link
// in DIR, is refused as -o refuses it, before anything is written; the input stays as it was.
TEST(BatchOutputs, AReportThatIsAnInputIsRefused) {
  struct InputCase {
    const char* name;
    std::vector<std::string> words;
    const char* input;  // the file that would be replaced
    const char* output; // the report that would replace it
  };
  const std::vector<InputCase> cases = {
    // An input named like another input's report.
    {"named like a report",
     {"b-residue", "-d", "out", "s.pdb", "out/s.B-residue.txt"},
     "out/s.B-residue.txt",
     "out/s.B-residue.txt"},
    {"named like a report, other words",
     {"rmsf-atomic", "-d", "out", "out/s.rmsf-atomic.txt", "./s.pdb"},
     "out/s.rmsf-atomic.txt",
     "out/s.rmsf-atomic.txt"},
#if !defined(_WIN32)
    // A link in DIR that leads to an input.
    {"a link to an input",
     {"b-residue", "-d", "out", "-j", "2", "t.pdb", "s.pdb"},
     "s.pdb",
     "out/s.B-residue.txt"},
#endif
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    folder.write("s.pdb", structure);
    folder.write("t.pdb", structure);
    folder.write("out/s.B-residue.txt", structure);
    folder.write("out/s.rmsf-atomic.txt", structure);
#if !defined(_WIN32)
    if (std::string(c.name) == "a link to an input") {
      std::filesystem::remove(folder / "out/s.B-residue.txt");
      std::filesystem::create_symlink("../s.pdb", folder / "out/s.B-residue.txt");
    }
#endif
    const std::set<std::string> before = namesIn(folder);
    RunResult run = runCommand(folder, c.words);
    EXPECT_EQ(run.status, 1);
    std::string inputWord;
    for (const std::string& word : c.words) {
      if (folder.exists(word) && word != "out" &&
          std::filesystem::equivalent(folder / word, folder / c.input)) {
        inputWord = word;
      }
    }
    EXPECT_EQ(run.err, "kavri " + c.words[0] + ": the output '" + c.output + "' is the input '" +
                           inputWord + "' itself; nothing was written\n");
    EXPECT_EQ(folder.read(c.input), structure);
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_FALSE(folder.exists("out/t.B-residue.txt")) << "nothing was written";
  }
}

} // namespace
} // namespace kavri::test
