// The paths that end the process: a fatal report and the interrupt notices, each checked for
// the whole shape of what reaches standard error, the exit status, and the report file that
// was written before the end.
#include "run/FatalReport.h"
#include "support/TestRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// The raising routines stay out of line and outside any namespace, so that the first frame
// line of the listing can be checked for their names.
[[gnu::noinline]] static void raiseFromHere(kavri::Report report, int stream, bool withStream,
                                            int reason) {
  if (withStream) {
    kavri::raiseFatal(report, stream, reason);
  }
  kavri::raiseFatal(report);
}

// Returns only in the compiler's view: `raiseAtTheBottom` is always true.
static volatile bool raiseAtTheBottom = true;

[[gnu::noinline]] static int recurseThenRaise(int depth) {
  if (depth == 0) {
    if (raiseAtTheBottom) {
      kavri::raiseFatal(kavri::Report::ErrorDuringRead, 13);
    }
    return 0;
  }
  int below = recurseThenRaise(depth - 1);
  asm volatile("" ::: "memory"); // keeps the recursion from becoming a loop
  return below + 1;
}

namespace kavri {
namespace {

const std::string headerPattern = "Image {14}PC {16}Routine {12}Line {8}Source {13}\n";
const std::string framePattern = "[^\n]{17}  [0-9A-F]{16}  [^\n]{17}  [ 0-9A-Za-z]{10}  [^\n]+\n";
const std::string reportFileText = "   1  12.50\n   2   7.25\n";

// A folder of its own for each test, in which the child writes its report file.
class FatalExitTest : public testing::Test {
protected:
  // In the child: a report file created as stream 16 and partly written. The notices start
  // at their default actions, whatever the test runner inherited: one ignored stays ignored.
  void startReportFile() const {
    for (int signal : {SIGINT, SIGQUIT, SIGHUP}) {
      ::signal(signal, SIG_DFL);
    }
    if (::chdir(folder_.path().c_str()) != 0) {
      std::_Exit(90);
    }
    createOrReplace(streams::bResidue, "B-residue.txt");
    if (platform::writeAll(streamHandle(streams::bResidue), reportFileText.data(),
                           reportFileText.size()) != 0) {
      std::_Exit(91);
    }
  }

  std::string reportFileContents() const {
    std::ifstream file(folder_ / "B-residue.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  test::TempFolder folder_;
};

using FatalReportDeathTest = FatalExitTest;

struct RaiseCase {
  const char* what;
  Report report;
  StreamNumber stream;
  bool withStream;
  int reason; // the system's error code given with the report
  std::string expectedStart;
};

TEST_F(FatalReportDeathTest, WritesReasonReportAndListingThenEndsWithTheNumber) {
  const RaiseCase cases[] = {
      {"write refused for a full disk", Report::ErrorDuringWrite, streams::bResidue, true, ENOSPC,
       "quaxel: No space left on device\n"
       "quaxel: severe \\(38\\): error during write, unit 16, file B-residue\\.txt\n"},
      {"end of the console input", Report::EndOfFileDuringRead, streams::consoleInput, true, 0,
       "quaxel: severe \\(24\\): end-of-file during read, unit -4, file CONIN\\$\n"},
      {"no memory for the atom table", Report::InsufficientMemory, 0, false, 0,
       "quaxel: severe \\(41\\): insufficient virtual memory\n"},
  };
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The first frame is the routine that raised the report; the listing runs out to the
    // program's entry without a closing text.
    std::string shape = "^" + c.expectedStart + headerPattern +
                        "kavri_tests {6}  [0-9A-F]{16}  raiseFromHere[ (][^\n]{3}  [ 0-9]{10}  "
                        "FatalReportDeathTest\\.cpp\n(" +
                        framePattern + ")+$";
    EXPECT_EXIT(
        {
          startReportFile();
          raiseFromHere(c.report, c.stream, c.withStream, c.reason);
        },
        testing::ExitedWithCode(reportNumber(c.report)), shape);
    EXPECT_EQ(reportFileContents(), reportFileText);
  }
}

TEST_F(FatalReportDeathTest, CutsTheListingOfADeepStack) {
  EXPECT_EXIT((void)recurseThenRaise(300), testing::ExitedWithCode(39),
              "^quaxel: severe \\(39\\): error during read, unit 13, file \n" + headerPattern +
                  "(" + framePattern +
                  ")+\nStack trace buffer overflow; further frames not shown\\.\n$");
}

using InterruptDeathTest = FatalExitTest;

struct InterruptCase {
  int signal;
  int status;
  const char* event;
};

TEST_F(InterruptDeathTest, NoticeListingAndStatusOfEachEvent) {
  const InterruptCase cases[] = {
      {SIGINT, 0, "control-C"},
      {SIGQUIT, 1, "control-BREAK"},
      {SIGHUP, 2, "window-CLOSE"},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EXIT(
        {
          startReportFile();
          watchConsoleInterrupts();
          ::alarm(30); // a notice that never comes ends the child by the alarm instead
          ::kill(::getpid(), c.signal);
          // Blocked like the run at a prompt: the notice ends the process anyway.
          int never[2];
          char byte;
          if (::pipe(never) == 0) {
            (void)!::read(never[0], &byte, 1);
          }
          std::_Exit(99);
        },
        testing::ExitedWithCode(c.status),
        // The listing is the waiting thread's, from its own routine out to the thread's start.
        "^quaxel: error \\(200\\): program aborting due to " + std::string(c.event) + " event\n" +
            headerPattern +
            "kavri_tests {6}  [0-9A-F]{16}  (waitForInterrupts|kavri::platform::)  [^\n]+\n(" +
            framePattern + ")*$");
    EXPECT_EQ(reportFileContents(), reportFileText);
  }
}

TEST_F(InterruptDeathTest, ComesSecondToAReportAlreadyUnderWay) {
  // The run has claimed its end (as raiseFatal does first) when the notice arrives: the notice
  // waits, and only the report reaches standard error.
  EXPECT_EXIT(
      {
        watchConsoleInterrupts();
        claimEndOfRun();
        ::kill(::getpid(), SIGINT);
        ::usleep(300 * 1000);
        raiseFatal(Report::EndOfFileDuringRead, streams::consoleInput);
      },
      testing::ExitedWithCode(24),
      "^quaxel: severe \\(24\\): end-of-file during read, unit -4, file CONIN\\$\n" +
          headerPattern + "(" + framePattern + ")+$");
}

TEST_F(InterruptDeathTest, WriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  EXPECT_EXIT(
      {
        watchConsoleInterrupts();
        int ends[2];
        if (::pipe(ends) != 0) {
          std::_Exit(98);
        }
        ::close(ends[0]);
        std::_Exit(platform::writeAll(ends[1], "x", 1) == EPIPE ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
}

} // namespace
} // namespace kavri
