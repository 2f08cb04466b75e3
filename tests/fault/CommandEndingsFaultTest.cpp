// The endings of the commands that they cannot see coming, on the fake platform: each
// allocation refused in turn, each platform call refused in turn, and an interrupt at each
// write of the output. Whatever ends the run, standard error holds at most one line, the
// status is 0, 1 or the interrupt's, OUTPUT is the old file or the whole new one, and no
// temporary file is left. Each run is a child process (a death test), since these endings end
// the process.
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/CommandEndings.h"
#include "commands/Paint.h"
#include "commands/Plot.h"
#include "commands/ReportCommands.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// Six atoms in three residues, their report and a profile for them: small, so that a sweep stays
// short, and more than one line of each.
std::string structure() {
  std::string text = "HEADER    ENDINGS\n";
  for (int i = 0; i < 6; ++i) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00 20.00           C\n",
                  i + 1, i / 2 + 1);
    text += line;
  }
  return text + "END\n";
}
constexpr std::string_view report = "    1  21.00\r\n    2  22.00\r\n    3  23.00\r\n";
constexpr std::string_view oldOutput = "what was there before\n";

struct CommandCase {
  const char* name;
  std::vector<std::string_view> words;
  int (*run)(std::span<const std::string_view>);
  const char* output = "out";
};
const CommandCase commandCases[] = {
    {"paint", {"s.pdb", "r.txt", "-o", "out"}, runPaint},
    {"plot", {"r.txt", "-o", "out"}, runPlot},
    {"b-residue", {"--names", "-o", "out", "s.pdb"}, runBResidue},
    {"rmsf-residue", {"-o", "out", "s.pdb", "p.xvg"}, runRmsfResidue},
    {"rmsf-atomic", {"-o", "out", "s.pdb"}, runRmsfAtomic},
    // A batch, whose output waits for its group's flush.
    {"b-residue", {"-d", "d", "s.pdb"}, runBResidue, "d/s.B-residue.txt"},
};

void addFiles() {
  fakePlatform().addFile("s.pdb", structure());
  fakePlatform().addFile("r.txt", std::string(report));
  fakePlatform().addFile("p.xvg", "# rmsf\n    1   0.1000\n    2   0.2000\n    3   0.3000\n"
                                  "    4   0.4000\n    5   0.5000\n    6   0.6000\n");
  fakePlatform().addFile("out", std::string(oldOutput));
  fakePlatform().addFolder("d");
  fakePlatform().addFile("d/s.B-residue.txt", std::string(oldOutput));
}

// At the end of the child: every name left, and whether OUTPUT is the old file ("old"), the
// whole new one ("new", as a clean run writes it) or anything else ("part"). Standard error is
// the fake's, mirrored to the child's own before this line.
std::string cleanOutput;
const char* outputName = "out";
void describeTheEnd() {
  std::string line = "left:";
  for (const std::string& name : fakePlatform().fileNames()) {
    line += " " + name;
  }
  const std::string out = fakePlatform().fileContents(outputName);
  line += out == oldOutput ? " old\n" : out == cleanOutput ? " new\n" : " part\n";
  std::fputs(line.c_str(), stderr);
}

enum class Refusing { Allocation, PlatformCall, InterruptAtWrite };

// The child's run: the command as main runs it, with the `n`-th thing refused.
[[noreturn]] void runChild(const CommandCase& c, Refusing refusing, int n) {
  fakePlatform().reset();
  fakePlatform().mirrorStandardError(true);
  addFiles();
  fakePlatform().runAtEndProcess(describeTheEnd);
  platform::setAsideReserve(1 << 16);
  watchCommandEndings(c.name);
  switch (refusing) {
  case Refusing::Allocation:
    fakePlatform().failNewAfter(n);
    break;
  case Refusing::PlatformCall:
    fakePlatform().failPlatformCall(static_cast<std::size_t>(n) + 1);
    break;
  case Refusing::InterruptAtWrite:
    fakePlatform().pauseInsideWrite(
        n, 1, [] { fakePlatform().interruptHandler()(platform::Interrupt::ControlC); });
    break;
  }
  platform::endProcess(c.run(c.words));
}

// The bytes of a clean run, and how many allocations and platform calls it makes.
struct CleanRun {
  std::string output;
  std::size_t allocations = 0;
  std::size_t platformCalls = 0;
};
CleanRun cleanRun(const CommandCase& c) {
  fakePlatform().reset();
  fakePlatform().mirrorStandardError(false);
  addFiles();
  const std::size_t before = fakePlatform().newCalls();
  EXPECT_EQ(c.run(c.words), 0);
  CleanRun clean;
  clean.allocations = fakePlatform().newCalls() - before;
  clean.platformCalls = fakePlatform().platformCalls();
  clean.output = fakePlatform().fileContents(c.output);
  fakePlatform().reset();
  return clean;
}

// The child's standard error holds nothing but the description of the end, or one line of
// the command before it; OUTPUT is old after a refusal.
bool soundEnd(const std::string& err, const std::string& command, bool interrupted) {
  const std::string whole = "left: d/s.B-residue.txt out p.xvg r.txt s.pdb new\n";
  const std::string kept = "left: d/s.B-residue.txt out p.xvg r.txt s.pdb old\n";
  if (interrupted) {
    return err == kept || err == whole;
  }
  if (err == whole) {
    return true;
  }
  const std::string prefix = "kavri " + command + ": ";
  const std::size_t end = err.find('\n');
  return err.starts_with(prefix) && end != std::string::npos && err.substr(end + 1) == kept;
}

class SoundEnd : public testing::MatcherInterface<const std::string&> {
public:
  SoundEnd(std::string command, bool interrupted)
      : command_(std::move(command)), interrupted_(interrupted) {}
  bool MatchAndExplain(const std::string& err, testing::MatchResultListener*) const override {
    return soundEnd(err, command_, interrupted_);
  }
  void DescribeTo(std::ostream* out) const override {
    *out << "at most one line of kavri " << command_ << ", the old OUTPUT or the whole new one, "
         << "and no temporary file";
  }

private:
  std::string command_;
  bool interrupted_;
};

// A refusal ends with status 0 (absorbed) or 1; an interrupt with the fake's 130 for Ctrl+C,
// or 0 when the run was already done.
struct EndStatus {
  bool interrupted;
  bool operator()(int status) const {
    const testing::ExitedWithCode zero(0), one(1), signalled(130);
    return interrupted ? signalled(status) || zero(status) : zero(status) || one(status);
  }
};

class CommandEndingsFaultTest : public testing::TestWithParam<Refusing> {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { fakePlatform().reset(); }
};

TEST_P(CommandEndingsFaultTest, EveryRefusalEndsSoundly) {
  const Refusing refusing = GetParam();
  for (const CommandCase& c : commandCases) {
    const CleanRun clean = cleanRun(c);
    cleanOutput = clean.output;
    outputName = c.output;
    const std::size_t runs = refusing == Refusing::Allocation     ? clean.allocations
                             : refusing == Refusing::PlatformCall ? clean.platformCalls
                                                                  : 3; // writes of the output
    const bool interrupted = refusing == Refusing::InterruptAtWrite;
    const EndStatus status{interrupted};
    const testing::Matcher<const std::string&> sound =
        testing::MakeMatcher(new SoundEnd(c.name, interrupted));
    for (std::size_t n = 0; n < runs; ++n) {
      SCOPED_TRACE(testing::Message() << c.name << ", refused " << n);
      EXPECT_EXIT(runChild(c, refusing, static_cast<int>(n)), status, sound);
    }
  }
}

std::string refusingName(const testing::TestParamInfo<Refusing>& refusing) {
  return refusing.param == Refusing::Allocation     ? "Allocation"
         : refusing.param == Refusing::PlatformCall ? "PlatformCall"
                                                    : "InterruptAtWrite";
}

INSTANTIATE_TEST_SUITE_P(Endings, CommandEndingsFaultTest,
                         testing::Values(Refusing::Allocation, Refusing::PlatformCall,
                                         Refusing::InterruptAtWrite),
                         refusingName);

} // namespace
} // namespace kavri
