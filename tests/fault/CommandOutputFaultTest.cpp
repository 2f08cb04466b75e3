// One output of a command, on the fake platform: a file or standard output gets the whole
// bytes at the commit or nothing at all, whether the output is given up, the system refuses a
// write, or the reader of standard output has gone away.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/CommandIo.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

class CommandOutputTest : public testing::Test {
protected:
  void SetUp() override {
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
    fakePlatform().addFile("out", "old\n");
    fakePlatform().setErrorText(fake::writeError, "no space left on device");
  }
  void TearDown() override { fakePlatform().reset(); }

  // Two pieces, the second larger than a block of the writer's, so that the bytes of a file
  // reach the system before its commit.
  static void appendPieces(CommandOutput& out) {
    out.append("first\n");
    out.append(std::string(200'000, 'x'));
  }
  static std::string pieces() { return "first\n" + std::string(200'000, 'x'); }
};

// Committed, the output gets the whole bytes; given up before its commit (a refusal of the
// command's own, say), it leaves nothing. Before the commit nothing shows either way.
TEST_F(CommandOutputTest, TheWholeBytesAtTheCommitOrNothing) {
  for (const char* output : {"out", "-"}) {
    for (bool committed : {true, false}) {
      SCOPED_TRACE(testing::Message() << output << (committed ? ", committed" : ", given up"));
      SetUp();
      const bool toStandardOutput = output[0] == '-';
      {
        CommandOutput out(output);
        std::string problem;
        ASSERT_TRUE(out.open(problem)) << problem;
        appendPieces(out);
        EXPECT_EQ(fakePlatform().fileContents("out"), "old\n");
        EXPECT_EQ(fakePlatform().standardOutput(), "");
        if (committed) {
          ASSERT_TRUE(out.commit(problem)) << problem;
        }
      }
      const bool fileWritten = committed && !toStandardOutput;
      EXPECT_EQ(fakePlatform().fileContents("out"), fileWritten ? pieces() : "old\n");
      EXPECT_EQ(fakePlatform().standardOutput(), committed && toStandardOutput ? pieces() : "");
      EXPECT_EQ(fakePlatform().fileNames(), std::vector<std::string>{"out"});
      EXPECT_EQ(fakePlatform().openHandles(), 0u);
    }
  }
}

TEST_F(CommandOutputTest, ARefusedWriteIsToldAndTheOldFileStays) {
  for (int writes = 0;; ++writes) {
    SCOPED_TRACE(testing::Message() << "writes " << writes);
    SetUp();
    fakePlatform().failWritesAfter(writes);
    CommandOutput out("out");
    std::string problem;
    ASSERT_TRUE(out.open(problem)) << problem;
    appendPieces(out);
    if (out.commit(problem)) {
      EXPECT_GE(writes, 1);
      EXPECT_EQ(fakePlatform().fileContents("out"), pieces());
      break;
    }
    EXPECT_EQ(problem, "cannot write 'out': no space left on device");
    EXPECT_EQ(fakePlatform().fileContents("out"), "old\n");
    EXPECT_EQ(fakePlatform().fileNames(), std::vector<std::string>{"out"});
  }
}

// A reader of standard output that has gone away ends the command quietly, but not as a
// success; another refusal of standard output is told.
TEST_F(CommandOutputTest, StandardOutputRefused) {
  struct RefusalCase {
    int error;
    const char* problem;
  };
  const RefusalCase cases[] = {{EPIPE, ""}, {EBADF, "cannot write to standard output: bad"}};
  fakePlatform().setErrorText(EBADF, "bad");
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.error);
    fakePlatform().failStandardOutputAfter(0, c.error);
    CommandOutput out("-");
    std::string problem;
    ASSERT_TRUE(out.open(problem)) << problem;
    appendPieces(out);
    EXPECT_FALSE(out.commit(problem));
    EXPECT_EQ(problem, c.problem);
  }
}

} // namespace
} // namespace kavri
