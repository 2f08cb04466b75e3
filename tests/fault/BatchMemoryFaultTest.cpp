// A -d batch on the fake platform in which one structure is too large for the memory there is:
// the command's memory ending is watched as main watches it, so a refusal that ended the
// process would show. The structure fails alone with one line naming it, whatever the number
// of threads; every other report is made and no temporary file is left. Each run is a child
// process (a death test), since the ending it guards against ends the process.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/CommandEndings.h"
#include "commands/ReportCommands.h"
#include "platform/Platform.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

constexpr int structureCount = 40;
constexpr int largeOne = 20; // in the first group of 32, with finished reports before it

std::string structureName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "s%02d.pdb", i);
  return name;
}

std::string structure(int i) {
  char line[96];
  std::snprintf(line, sizeof line,
                "ATOM      1  CA  GLY A   1      11.104   6.134  -6.504  1.00%6.2f           C\n",
                10.0 + i);
  return std::string(line) + "END\n";
}

// At the end of the child: the reports made, on standard error after what the command said.
void describeTheEnd() {
  std::string line = "left:";
  for (const std::string& name : fakePlatform().fileNames()) {
    if (name.starts_with("d/")) {
      line += " " + name.substr(2);
    }
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

[[noreturn]] void runBatch(const char* jobs) {
  fakePlatform().reset();
  fakePlatform().mirrorStandardError(true);
  fakePlatform().addFolder("d");
  std::vector<std::string> names;
  std::vector<std::string_view> words = {"-d", "d", "-j", jobs};
  for (int i = 0; i < structureCount; ++i) {
    names.push_back(structureName(i));
    // 4 MiB of remarks before the atom: more than the 2 MiB that memory allows one request.
    fakePlatform().addFile(names.back(),
                           (i == largeOne ? std::string(4 << 20, '\n') : "") + structure(i));
  }
  for (const std::string& name : names) {
    words.push_back(name);
  }
  fakePlatform().runAtEndProcess(describeTheEnd);
  platform::setAsideReserve(1 << 16);
  watchCommandEndings("b-residue");
  fakePlatform().failNewOf(2 << 20);
  platform::endProcess(runBResidue(words));
}

TEST(BatchMemoryFaultTest, AStructureTooLargeFailsAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string left = "left:";
  for (int i = 0; i < structureCount; ++i) {
    if (i != largeOne) {
      left += " " + structureName(i).substr(0, 3) + ".B-residue.txt";
    }
  }
  const std::string expected = "kavri b-residue: '" + structureName(largeOne) +
                               "': not enough memory to make its report\n" + left + "\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    EXPECT_EXIT(runBatch(jobs), testing::ExitedWithCode(1), testing::Eq(expected));
  }
  fakePlatform().reset();
}

} // namespace
} // namespace kavri
