// Every platform call of a full run made to fail in turn, and every allocation of operator new
// refused in turn, for each mode: whatever fails, the run ends with status 0 or its catalog
// number, exactly one report reaches standard error, and every report file is a whole-line
// prefix of the report a clean run writes.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "driver/RunDriver.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// Twenty atoms in eight residues, and a profile for them; the reads are cut small, so that
// loading takes many calls too.
std::string makeStructure() {
  std::string text = "HEADER    SWEEP\n";
  for (int atom = 1; atom <= 20; ++atom) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00%6.2f\n", atom,
                  (atom + 2) / 3, 10.0 + atom * 1.25);
    text += line;
  }
  return text + "END\n";
}
std::string makeProfile() {
  std::string text = "# rmsf\n@ title\n";
  for (int atom = 1; atom <= 20; ++atom) {
    char line[32];
    std::snprintf(line, sizeof line, "%5d   %6.4f\n", atom, atom * 0.01);
    text += line;
  }
  return text;
}
const std::string structure = makeStructure();
const std::string profile = makeProfile();
constexpr std::size_t readSize = 200;
const char* const reportNames[] = {"B-residue.txt", "rmsf-residue.txt", "rmsf-atomic.txt"};

struct ModeCase {
  const char* name;
  const char* input;
};
const ModeCase modes[] = {
    {"mode 1", "1\ns.pdb\nY\n\n"},
    {"mode 2", "2\ns.pdb\np.xvg\n\n"},
    {"mode 3", "3\ns.pdb\n\n"},
};

enum class Refusing { PlatformCall, Allocation };

// What a run left behind, as the dying process saw it at its end.
struct Outcome {
  int status = -1;
  std::string err;
  std::string out;
  std::string reports[3];
  bool exists[3] = {};
  std::string structureAfter;
  std::size_t calls = 0; // platform calls, or allocations, of the run
};

int outcomePipe = -1;
Refusing counted = Refusing::PlatformCall;
std::size_t countAtStart = 0;

void sendText(const std::string& text) {
  std::size_t size = text.size();
  (void)!::write(outcomePipe, &size, sizeof size);
  (void)!::write(outcomePipe, text.data(), size);
}

void sendOutcome() {
  std::size_t calls = counted == Refusing::PlatformCall
                          ? fakePlatform().platformCalls()
                          : fakePlatform().newCalls() - countAtStart;
  fakePlatform().clearFailures();
  (void)!::write(outcomePipe, &calls, sizeof calls);
  sendText(fakePlatform().standardError());
  sendText(fakePlatform().standardOutput());
  for (const char* name : reportNames) {
    sendText(fakePlatform().fileExists(name) ? std::string("1") + fakePlatform().fileContents(name)
                                             : std::string("0"));
  }
  sendText(fakePlatform().fileContents("s.pdb"));
}

std::string receiveText(int fd) {
  std::size_t size = 0;
  if (::read(fd, &size, sizeof size) != sizeof size) {
    return {};
  }
  std::string text(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, text.data() + got, size - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return text;
}

// Runs the whole program on the fake in a child, the `n`-th call failing (0: none).
Outcome runOnce(const ModeCase& mode, Refusing refusing, std::size_t n) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::alarm(20); // a run that hangs ends by the alarm, and fails its check
    outcomePipe = ends[1];
    counted = refusing;
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
    fakePlatform().makeStandardOutputAFile(true);
    fakePlatform().addFile("s.pdb", structure);
    fakePlatform().addFile("p.xvg", profile);
    fakePlatform().limitReadSize(readSize);
    fakePlatform().setStandardInput(mode.input);
    fakePlatform().runAtEndProcess(sendOutcome);
    // The order of the program's start.
    prepareFatalReports();
    watchConsoleInterrupts();
    countAtStart = fakePlatform().newCalls();
    if (refusing == Refusing::PlatformCall) {
      fakePlatform().failPlatformCall(n);
    } else if (n > 0) {
      fakePlatform().failNewAfter(static_cast<long>(n - 1));
    }
    try {
      runDriver();
    } catch (const std::bad_alloc&) {
      raiseFatal(Report::InsufficientMemory);
    }
    finishRun();
  }
  ::close(ends[1]);
  Outcome outcome;
  if (::read(ends[0], &outcome.calls, sizeof outcome.calls) == sizeof outcome.calls) {
    outcome.err = receiveText(ends[0]);
    outcome.out = receiveText(ends[0]);
    for (int i = 0; i < 3; ++i) {
      std::string report = receiveText(ends[0]);
      outcome.exists[i] = !report.empty() && report[0] == '1';
      outcome.reports[i] = outcome.exists[i] ? report.substr(1) : std::string();
    }
    outcome.structureAfter = receiveText(ends[0]);
  }
  ::close(ends[0]);
  int status = 0;
  (void)::waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

bool isWholeLinePrefix(const std::string& part, const std::string& whole) {
  return whole.compare(0, part.size(), part) == 0 && (part.empty() || part.back() == '\n');
}

// The report lines on standard error: "quaxel: severe (N): ..." or "quaxel: error (N): ...".
std::size_t reportLines(const std::string& err) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    std::string_view line(err.data() + at, (end == std::string::npos ? err.size() : end) - at);
    if (line.starts_with("quaxel: severe (") || line.starts_with("quaxel: error (")) {
      ++count;
    }
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return count;
}

void checkOutcome(const Outcome& run, const Outcome& clean) {
  if (run.status != 0) {
    const CatalogEntry* entry = findCatalogEntry(run.status);
    EXPECT_TRUE(entry != nullptr && entry->severity == Severity::Severe)
        << "status " << run.status << "\n"
        << run.err;
    EXPECT_EQ(reportLines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("quaxel: severe (" + std::to_string(run.status) + "): "),
              std::string::npos)
        << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(reportNames[i]);
    if (run.exists[i]) {
      EXPECT_TRUE(clean.exists[i]);
      EXPECT_TRUE(isWholeLinePrefix(run.reports[i], clean.reports[i])) << run.reports[i];
    }
  }
  EXPECT_TRUE(run.out.empty() || run.out.back() == '\n') << run.out;
  EXPECT_EQ(run.structureAfter, structure);
}

void sweep(Refusing refusing, const char* what) {
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(mode.name);
    const Outcome clean = runOnce(mode, refusing, 0);
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_TRUE(clean.exists[0] || clean.exists[1] || clean.exists[2]);
    ASSERT_GT(clean.calls, 0u);
    std::set<std::pair<int, std::string>> distinct;
    for (std::size_t n = 1; n <= clean.calls; ++n) {
      SCOPED_TRACE(testing::Message() << what << " " << n << " of " << clean.calls << " fails");
      Outcome run = runOnce(mode, refusing, n);
      checkOutcome(run, clean);
      if (refusing == Refusing::Allocation) {
        EXPECT_EQ(run.status, 41) << run.err;
      }
      std::string firstReport = run.err.substr(0, run.err.find('\n', run.err.find("quaxel: ")));
      distinct.insert({run.status, firstReport});
      if (testing::Test::HasFailure()) {
        return; // one run shows the fault; the rest would repeat it
      }
    }
    std::cout << "[ SWEEP    ] " << mode.name << ": " << clean.calls << " runs with " << what
              << " N failing, " << distinct.size() << " distinct outcomes\n";
  }
}

TEST(SweepFaultTest, EveryPlatformCallOfARunFailsInTurn) {
  sweep(Refusing::PlatformCall, "platform call");
}

TEST(SweepFaultTest, EveryAllocationOfARunIsRefusedInTurn) {
  sweep(Refusing::Allocation, "allocation");
}

} // namespace
} // namespace kavri
