// The paint and plot commands where the system refuses: reads of the inputs, memory for them,
// the temporary file and its writes. Every refusal is one line on standard error and status 1,
// the earlier OUTPUT stays as it was, and no temporary file, handle or memory is left.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/Paint.h"
#include "commands/Plot.h"
#include "run/ConsoleDialogue.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// 1200 atoms, two per residue: more bytes than one block of the output's writes.
std::string structure() {
  // Each number is padded on the left to its fixed PDB width, serial to 5 columns and residue to
  // 4, so a longer number would make the unsigned pad length wrap. At i = 1199 the serial is 1200
  // and the residue 600. Each line is 81 bytes with its line end, 97,200 bytes for the atoms.
  std::string text = "HEADER    FAULTS\n";
  for (int i = 0; i < 1200; ++i) {
    std::string serial = std::to_string(i + 1);
    std::string residue = std::to_string(i / 2 + 1);
    text += "ATOM  " + std::string(5 - serial.size(), ' ') + serial + "  CA  GLY A" +
            std::string(4 - residue.size(), ' ') + residue +
            "      11.104   6.134  -6.504  1.00 20.00           C  \n";
  }
  return text + "END\n";
}

// One line for each of the structure's residues 1 to 600, ended by CR LF. The value runs from
// 10.00 to 89.00 and starts again, residue 80 having 89.00 and residue 81 having 10.00, so it
// keeps two digits before the point and the columns stay aligned.
std::string report() {
  std::string text;
  for (int i = 0; i < 600; ++i) {
    std::string residue = std::to_string(i + 1);
    text += std::string(5 - residue.size(), ' ') + residue + "  " + std::to_string(10 + i % 80) +
            ".00\r\n";
  }
  return text;
}

class CommandsFaultTest : public testing::Test {
protected:
  void SetUp() override {
    fakePlatform().reset();
    // Taken before a command runs. The loops below call reset and addFiles, not SetUp, so each of
    // their runs is held to this same count.
    liveBefore_ = fakePlatform().liveAllocations();
    addFiles();
  }
  void TearDown() override { fakePlatform().reset(); }

  // Apart from SetUp so that a loop can lay out the same files and error texts again after each
  // reset.
  void addFiles() {
    fakePlatform().mirrorStandardError(false);
    fakePlatform().addFile("s.pdb", structure());
    fakePlatform().addFile("r.txt", report());
    fakePlatform().addFile("out", "what was there before\n");
    fakePlatform().setErrorText(fake::readError, "input/output error");
    fakePlatform().setErrorText(fake::writeError, "no space left on device");
  }

  int paint() {
    const std::vector<std::string_view> words = {"s.pdb", "r.txt", "-o", "out"};
    return runPaint(words);
  }
  int plot() {
    const std::vector<std::string_view> words = {"r.txt", "-o", "out"};
    return runPlot(words);
  }

  // What every refusal must leave: its message, the old output, nothing else.
  void expectRefusal(std::string_view command, const std::string& message) {
    EXPECT_EQ(fakePlatform().standardError(),
              "kavri " + std::string(command) + ": " + message + "\n");
    // Equal texts mean that the whole line went through the commands' own door for messages.
    EXPECT_EQ(fakePlatform().commandError(), fakePlatform().standardError());
    EXPECT_EQ(fakePlatform().fileContents("out"), "what was there before\n");
    // The exact list of names: a temporary file left behind would be one more.
    EXPECT_EQ(fakePlatform().fileNames(), (std::vector<std::string>{"out", "r.txt", "s.pdb"}));
    EXPECT_EQ(fakePlatform().openHandles(), 0u);
    EXPECT_EQ(fakePlatform().liveAllocations(), liveBefore_);
  }

  std::size_t liveBefore_ = 0;
};

// The number of writes let through grows by one until the command succeeds, so each write of the
// output is refused once: with 0 the first write fails, with 1 the second. The run that succeeds
// ends the loop.
TEST_F(CommandsFaultTest, EveryRefusedWriteLeavesTheOldOutput) {
  for (bool painting : {true, false}) {
    for (int writes = 0;; ++writes) {
      SCOPED_TRACE(testing::Message() << (painting ? "paint" : "plot") << ", writes " << writes);
      fakePlatform().reset();
      addFiles();
      fakePlatform().failWritesAfter(writes);
      const int status = painting ? paint() : plot();
      if (status == 0) {
        EXPECT_GE(writes, painting ? 2 : 1) << "the output should take more than one write";
        EXPECT_NE(fakePlatform().fileContents("out"), "what was there before\n");
        EXPECT_EQ(fakePlatform().fileNames(), (std::vector<std::string>{"out", "r.txt", "s.pdb"}));
        break;
      }
      EXPECT_EQ(status, 1);
      expectRefusal(painting ? "paint" : "plot", "cannot write 'out': no space left on device");
    }
  }
}

TEST_F(CommandsFaultTest, EveryRefusedReadNamesItsFile) {
  for (int reads = 0;; ++reads) {
    SCOPED_TRACE(testing::Message() << "reads " << reads);
    fakePlatform().reset();
    addFiles();
    fakePlatform().failReadsAfter(reads);
    const int status = paint();
    if (status == 0) {
      // The loop has to get past both reads of s.pdb, or the refusals of r.txt would go untried.
      EXPECT_GE(reads, 2);
      break;
    }
    EXPECT_EQ(status, 1);
    // Each file takes two reads: its bytes, then the end.
    expectRefusal("paint", std::string("cannot read '") + (reads < 2 ? "s.pdb" : "r.txt") +
                               "': input/output error");
  }
}

TEST_F(CommandsFaultTest, EveryRefusedAllocationNamesItsFile) {
  for (int allocations = 0;; ++allocations) {
    SCOPED_TRACE(testing::Message() << "allocations " << allocations);
    fakePlatform().reset();
    addFiles();
    fakePlatform().failAllocationsAfter(allocations);
    const int status = paint();
    if (status == 0) {
      break;
    }
    EXPECT_EQ(status, 1);
    // The first allocation belongs to s.pdb, which is read first; a refusal of a later one has to
    // name r.txt.
    expectRefusal("paint", std::string("cannot read '") + (allocations < 1 ? "s.pdb" : "r.txt") +
                               "': not enough memory to hold it");
  }
}

TEST_F(CommandsFaultTest, ARefusedTemporaryFileIsNamed) {
  // Only this name is refused, so the test depends on it being the first temporary name tried for
  // out.
  fakePlatform().refuseOpen("out.tmp0", EACCES);
  fakePlatform().setErrorText(EACCES, "permission denied");
  EXPECT_EQ(paint(), 1);
  expectRefusal("paint", "cannot write a file beside 'out': permission denied");
}

TEST_F(CommandsFaultTest, ANameThatIsAFolderIsNotReplaced) {
  // SetUp made out a file, so that name is freed before the folder takes it. expectRefusal does
  // not fit here, since it looks for the old text in out and for out among the files.
  fakePlatform().removeName("out");
  fakePlatform().addFolder("out");
  fakePlatform().setErrorText(EISDIR, "is a directory");
  EXPECT_EQ(plot(), 1);
  EXPECT_EQ(fakePlatform().standardError(), "kavri plot: cannot write 'out': is a directory\n");
  EXPECT_EQ(fakePlatform().fileNames(), (std::vector<std::string>{"r.txt", "s.pdb"}));
  EXPECT_EQ(fakePlatform().openHandles(), 0u);
}

// A command's messages carry UTF-8 names and take the door that writes them wide to a Windows
// console; the dialogue's lines carry the console code page's bytes and keep the plain one.
TEST_F(CommandsFaultTest, CommandMessagesTakeTheirOwnDoor) {
  // The literal is in two pieces because a hex escape takes in every hex digit after it: the e of
  // "es" would become part of \xA9.
  const std::string name = "Donn\xC3\xA9"
                           "es.pdb";
  const std::vector<std::string_view> missing = {name, "r.txt", "-o", "out"};
  EXPECT_EQ(runPaint(missing), 1);
  // rfind from position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the system's reason open.
  EXPECT_EQ(fakePlatform().standardError().rfind("kavri paint: cannot read '" + name + "': ", 0),
            0u)
      << fakePlatform().standardError();
  EXPECT_EQ(fakePlatform().commandError(), fakePlatform().standardError());

  // Each part starts from a reset, so the two texts compared hold only its own messages.
  fakePlatform().reset();
  addFiles();
  const std::vector<std::string_view> unknown = {"--colour=\xC3\xA9"};
  EXPECT_EQ(runPlot(unknown), 2);
  // Without this, two empty texts would pass the comparison below.
  EXPECT_NE(fakePlatform().standardError(), "");
  EXPECT_EQ(fakePlatform().commandError(), fakePlatform().standardError()) << "with the usage";

  fakePlatform().reset();
  addFiles();
  // The blank ends the unquoted name and the x after it is left over, which brings out the
  // dialogue's message. The input is set before restartAnswerInput, as the reading of answers
  // starts afresh from it.
  fakePlatform().setStandardInput(name + " x\n");
  restartAnswerInput();
  TypedName typed{};
  askWord(typed);
  EXPECT_EQ(fakePlatform().standardError(),
            "kavri: the name ended at a blank: '" + name + "'; put it in quotes\n");
  // Empty although standard error has the line: the dialogue's message did not take the commands'
  // door.
  EXPECT_EQ(fakePlatform().commandError(), "");
}

} // namespace
} // namespace kavri
