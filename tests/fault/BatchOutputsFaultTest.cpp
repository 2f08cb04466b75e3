// The outputs of a batch (-d DIR) on the fake platform: they reach the storage device a group
// at a time, no output is renamed into place before its group's flush, a refused flush fails
// exactly the outputs of its group, one line each, leaving no file of theirs behind, and the
// outputs that arrive while a flush runs are the next group, the jobs never waiting for it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/CommandIo.h"
#include "commands/ReportCommands.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

constexpr int structureCount = 70;

std::string structureName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "s%02d.pdb", i);
  return name;
}

std::string outputName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "d/s%02d.B-residue.txt", i);
  return name;
}

// Two atoms of one residue, whose B-factor is the structure's number: each report differs.
std::string structure(int i) {
  char line[96];
  std::string text;
  for (int atom = 1; atom <= 2; ++atom) {
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A   1      11.104   6.134  -6.504  1.00%6.2f           C\n",
                  atom, 10.0 + i);
    text += line;
  }
  return text + "END\n";
}

class BatchOutputsFaultTest : public testing::Test {
protected:
  void SetUp() override {
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
    fakePlatform().setErrorText(EIO, "input/output error");
    fakePlatform().addFolder("d");
    words_.clear();
    for (int i = 0; i < structureCount; ++i) {
      fakePlatform().addFile(structureName(i), structure(i));
      words_.push_back(structureName(i));
    }
  }
  void TearDown() override { fakePlatform().reset(); }

  int run(std::string_view jobs) {
    std::vector<std::string_view> words = {"-d", "d", "-j", jobs};
    words.insert(words.end(), words_.begin(), words_.end());
    return runBResidue(words);
  }

  std::vector<std::string> words_;
};

// The reports of a clean run, to compare with.
std::vector<std::string> cleanReports() {
  std::vector<std::string> reports;
  for (int i = 0; i < structureCount; ++i) {
    reports.push_back(fakePlatform().fileContents(outputName(i)));
  }
  return reports;
}

// The handles a "flush H1 H2 ..." call of the fake names.
std::size_t handlesFlushed(const std::string& call) {
  return static_cast<std::size_t>(std::count(call.begin(), call.end(), ' '));
}

// The first group's flush refused, whatever the number of threads and however the outputs
// fell into groups: the outputs of that flush fail, one line each in the batch's order, and
// leave no file; every other output is renamed into place whole.
TEST_F(BatchOutputsFaultTest, ARefusedGroupFlushFailsExactlyThatGroup) {
  ASSERT_EQ(run("1"), 0);
  const std::vector<std::string> clean = cleanReports();
  for (std::string_view jobs : {"1", "8"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    SetUp();
    fakePlatform().refuseGroupFlush(1);
    EXPECT_EQ(run(jobs), 1);
    const std::vector<std::string> calls = fakePlatform().storageCalls();
    ASSERT_FALSE(calls.empty());
    ASSERT_TRUE(calls[0].starts_with("flush ")) << calls[0];
    std::string expectedError;
    std::set<std::string> expectedNames(words_.begin(), words_.end());
    std::size_t failed = 0;
    for (int i = 0; i < structureCount; ++i) {
      const bool renamed =
          std::find(calls.begin(), calls.end(), "rename " + outputName(i)) != calls.end();
      if (renamed) {
        EXPECT_EQ(fakePlatform().fileContents(outputName(i)), clean[i]) << outputName(i);
        expectedNames.insert(outputName(i));
      } else {
        ++failed;
        expectedError +=
            "kavri b-residue: cannot write '" + outputName(i) + "': input/output error\n";
        EXPECT_FALSE(fakePlatform().fileExists(outputName(i))) << outputName(i);
      }
    }
    EXPECT_EQ(failed, handlesFlushed(calls[0])) << "the refused flush's outputs fail, no other";
    if (jobs == "1") {
      // One job at a time: the outputs arrive in the batch's order, so the first group is
      // its first outputs and the errors are told in that order.
      EXPECT_EQ(fakePlatform().standardError(), expectedError);
    }
    const std::vector<std::string> names = fakePlatform().fileNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames)
        << "no temporary file is left";
    EXPECT_EQ(fakePlatform().openHandles(), 0u);
  }
}

// Whatever the number of threads: each flush covers the outputs renamed after it and before
// the next one, a group in the batch's order, every output once, and the same bytes as -j 1.
TEST_F(BatchOutputsFaultTest, EachOutputIsRenamedAfterItsGroupsFlush) {
  ASSERT_EQ(run("1"), 0);
  const std::vector<std::string> clean = cleanReports();
  for (std::string_view jobs : {"1", "8"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    SetUp();
    ASSERT_EQ(run(jobs), 0);
    EXPECT_EQ(cleanReports(), clean);
    const std::vector<std::string> calls = fakePlatform().storageCalls();
    std::vector<std::string> renamed;
    std::size_t groups = 0;
    for (std::size_t at = 0; at < calls.size();) {
      ASSERT_TRUE(calls[at].starts_with("flush ")) << calls[at];
      const std::size_t flushed = handlesFlushed(calls[at]);
      ++groups;
      ++at;
      std::vector<std::string> group;
      for (; at < calls.size() && calls[at].starts_with("rename "); ++at) {
        group.push_back(calls[at].substr(7));
      }
      EXPECT_EQ(group.size(), flushed) << "the renames after flush " << groups;
      EXPECT_TRUE(std::is_sorted(group.begin(), group.end())) << "flush " << groups;
      renamed.insert(renamed.end(), group.begin(), group.end());
    }
    std::sort(renamed.begin(), renamed.end());
    std::vector<std::string> outputs;
    for (int i = 0; i < structureCount; ++i) {
      outputs.push_back(outputName(i));
    }
    EXPECT_EQ(renamed, outputs);
  }
}

// A flush that takes its time: it waits, inside the fake's flush, until the test lets it go.
std::atomic<bool> flushEntered{false};
std::atomic<bool> flushReleased{false};
std::atomic<std::size_t> handlesToWaitFor{0}; // or until this many handles are open; 0: none

void slowFlush() {
  flushEntered = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!flushReleased &&
         (handlesToWaitFor == 0 || fakePlatform().openHandles() < handlesToWaitFor)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the flush was never let go";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string batchOutput(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "d/o%02zu.txt", i);
  return name;
}

struct GrowingCase {
  std::size_t refusedFlush; // 0: none
  std::size_t firstFailed;
  std::size_t endFailed;
};
constexpr GrowingCase growingCases[] = {
    {0, 0, 0},
    {1, 0, 1},              // the group of the first output alone
    {2, 1, structureCount}, // every output that arrived during the first flush
};

// The first output's flush takes its time; the other 69 are written meanwhile, none of them
// waiting for it, and become the second group, flushed with one call. A refusal of either
// flush fails exactly its own outputs, told in the batch's order.
TEST_F(BatchOutputsFaultTest, TheOutputsWrittenDuringAFlushAreTheNextGroup) {
  for (const GrowingCase& c : growingCases) {
    SCOPED_TRACE(testing::Message() << "flush " << c.refusedFlush << " refused");
    SetUp();
    flushEntered = false;
    flushReleased = false;
    handlesToWaitFor = 0;
    fakePlatform().pauseInsideGroupFlush(1, slowFlush);
    if (c.refusedFlush != 0) {
      fakePlatform().refuseGroupFlush(c.refusedFlush);
    }
    std::vector<std::string> failures;
    {
      OutputBatch batch(256);
      std::string problem;
      ASSERT_TRUE(batch.write(0, batchOutput(0), "0\n", problem, failures)) << problem;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!flushEntered) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no flush began";
        std::this_thread::yield();
      }
      for (std::size_t i = 1; i < structureCount; ++i) {
        ASSERT_TRUE(batch.write(i, batchOutput(i), std::to_string(i) + "\n", problem, failures))
            << problem;
      }
      EXPECT_TRUE(fakePlatform().storageCalls().empty()) << "the first flush has not ended";
      flushReleased = true;
      batch.finish(failures);
    }
    const std::vector<std::string> calls = fakePlatform().storageCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(handlesFlushed(calls[0]), 1u);
    const auto second = std::find_if(calls.begin() + 1, calls.end(), [](const std::string& call) {
      return call.starts_with("flush ");
    });
    ASSERT_NE(second, calls.end());
    EXPECT_EQ(handlesFlushed(*second), structureCount - 1u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("flush "); }),
              2);
    std::vector<std::string> expectedFailures;
    for (std::size_t i = 0; i < structureCount; ++i) {
      if (i >= c.firstFailed && i < c.endFailed) {
        expectedFailures.push_back("cannot write '" + batchOutput(i) + "': input/output error");
        EXPECT_FALSE(fakePlatform().fileExists(batchOutput(i))) << batchOutput(i);
      } else {
        EXPECT_EQ(fakePlatform().fileContents(batchOutput(i)), std::to_string(i) + "\n");
      }
    }
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_EQ(fakePlatform().openHandles(), 0u);
  }
}

// While a flush takes its time the outputs waiting grow only to the batch's limit of handles
// held open: the job with one more waits, and no group is larger than the limit.
TEST_F(BatchOutputsFaultTest, NoMoreOutputsThanTheLimitAreHeldOpen) {
  constexpr std::size_t limit = 8;
  flushEntered = false;
  flushReleased = false;
  // The held outputs and the temporary file of the job that waits for room.
  handlesToWaitFor = limit + 1;
  fakePlatform().pauseInsideGroupFlush(1, slowFlush);
  std::vector<std::string> failures;
  {
    OutputBatch batch(limit);
    std::string problem;
    for (std::size_t i = 0; i < structureCount; ++i) {
      ASSERT_TRUE(batch.write(i, batchOutput(i), std::to_string(i) + "\n", problem, failures))
          << problem;
    }
    batch.finish(failures);
  }
  EXPECT_TRUE(failures.empty());
  std::vector<std::string> renamed;
  for (const std::string& call : fakePlatform().storageCalls()) {
    if (call.starts_with("flush ")) {
      EXPECT_LE(handlesFlushed(call), limit) << call;
    } else {
      renamed.push_back(call.substr(7));
    }
  }
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < structureCount; ++i) {
    outputs.push_back(batchOutput(i));
    EXPECT_EQ(fakePlatform().fileContents(batchOutput(i)), std::to_string(i) + "\n");
  }
  EXPECT_EQ(renamed, outputs) << "one job: the batch's order";
}

// One output, named by -o, is put on the storage device on its own before its rename.
TEST_F(BatchOutputsFaultTest, ASingleOutputIsFlushedOnItsOwn) {
  const std::string_view words[] = {"-o", "out", "s00.pdb"};
  ASSERT_EQ(runBResidue(words), 0);
  const std::vector<std::string> calls = fakePlatform().storageCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].starts_with("flush ")) << calls[0];
  EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), ' '), 1) << calls[0];
  EXPECT_EQ(calls[1], "rename out");
}

} // namespace
} // namespace kavri
