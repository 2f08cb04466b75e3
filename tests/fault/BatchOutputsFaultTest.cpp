// The outputs of a batch (-d DIR) on the fake platform: they reach the storage device a group
// at a time, no output is renamed into place before its group's flush, and a refused flush
// fails exactly the outputs of its group, one line each, leaving no file of theirs behind.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/ReportCommands.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// More structures than two groups of 32 hold: the last group is left for the batch's end.
constexpr int structureCount = 70;
constexpr int groupSize = 32;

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

struct RefusalCase {
  std::size_t refusedFlush; // counting from 1
  int firstFailed;          // the refused group's outputs, with -j 1
  int endFailed;
};
constexpr RefusalCase refusalCases[] = {
    {1, 0, groupSize},
    {2, groupSize, 2 * groupSize},
    {3, 2 * groupSize, structureCount}, // the group the end of the batch commits
};

TEST_F(BatchOutputsFaultTest, ARefusedGroupFlushFailsExactlyThatGroup) {
  ASSERT_EQ(run("1"), 0);
  const std::vector<std::string> clean = cleanReports();
  for (const RefusalCase& c : refusalCases) {
    SCOPED_TRACE(testing::Message() << "flush " << c.refusedFlush << " refused");
    SetUp();
    fakePlatform().refuseGroupFlush(c.refusedFlush);
    EXPECT_EQ(run("1"), 1);
    std::string expectedError;
    std::set<std::string> expectedNames(words_.begin(), words_.end());
    for (int i = 0; i < structureCount; ++i) {
      if (i >= c.firstFailed && i < c.endFailed) {
        expectedError +=
            "kavri b-residue: cannot write '" + outputName(i) + "': input/output error\n";
        EXPECT_FALSE(fakePlatform().fileExists(outputName(i))) << outputName(i);
      } else {
        EXPECT_EQ(fakePlatform().fileContents(outputName(i)), clean[i]) << outputName(i);
        expectedNames.insert(outputName(i));
      }
    }
    EXPECT_EQ(fakePlatform().standardError(), expectedError);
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
      const auto flushed =
          static_cast<std::size_t>(std::count(calls[at].begin(), calls[at].end(), ' '));
      ++groups;
      ++at;
      std::vector<std::string> group;
      for (; at < calls.size() && calls[at].starts_with("rename "); ++at) {
        group.push_back(calls[at].substr(7));
      }
      EXPECT_EQ(group.size(), flushed) << "the renames after flush " << groups;
      EXPECT_LE(group.size(), static_cast<std::size_t>(groupSize));
      EXPECT_TRUE(std::is_sorted(group.begin(), group.end())) << "flush " << groups;
      renamed.insert(renamed.end(), group.begin(), group.end());
    }
    EXPECT_EQ(groups, 3u);
    std::sort(renamed.begin(), renamed.end());
    std::vector<std::string> outputs;
    for (int i = 0; i < structureCount; ++i) {
      outputs.push_back(outputName(i));
    }
    EXPECT_EQ(renamed, outputs);
  }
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
