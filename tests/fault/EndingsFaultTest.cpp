// Whole lines at every ending, through the fake: a write that the system refuses part-way, an
// interrupt that arrives while a line is being handed over, and memory refused at any
// allocation. The report file is looked at inside the dying process, at its very end.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixedcol/FixedFieldWriter.h"
#include "run/ConsoleDialogue.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

constexpr Field atomicLayout[] = {integerField(5), skipField(3), fixedField(6, 4)};
constexpr std::string_view firstLine = "    1   0.0872\r\n";
constexpr std::string_view secondLine = "    2   0.1234\r\n";

// Exit statuses of the end hooks: whole lines only, or not.
constexpr int wholeLines = 50;
constexpr int cutLine = 51;

void checkReportFileAtTheEnd() {
  std::_Exit(fakePlatform().fileContents("rmsf-atomic.txt") == firstLine ? wholeLines : cutLine);
}

void writeLine(FixedFieldWriter& writer, int number, float value) {
  writer.writeFields(atomicLayout, std::vector<FieldValue>{number, value});
}

class EndingsFaultTest : public testing::Test {
protected:
  void SetUp() override {
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
  }
  void TearDown() override {
    closeAllStreams();
    fakePlatform().reset();
  }
};

// A disk that fills in the middle of the second line: whatever part of it reached the file is
// cut away again, and the report keeps its number and the system's reason.
TEST_F(EndingsFaultTest, PartOfARefusedLineIsCutFromTheReport) {
  for (std::size_t moved : {std::size_t{1}, std::size_t{8}, secondLine.size() - 1}) {
    SCOPED_TRACE(testing::Message() << moved << " bytes of the line reached the file");
    EXPECT_EXIT(
        {
          fakePlatform().runAtEndProcess([] {
            // The reason and the report line are checked too, before the file.
            if (fakePlatform().standardError().rfind(
                    "quaxel: fake error 28\nquaxel: severe (38): error during write, unit 15, "
                    "file rmsf-atomic.txt\n",
                    0) != 0) {
              std::_Exit(52);
            }
            checkReportFileAtTheEnd();
          });
          createOrReplace(streams::rmsfAtomic, "rmsf-atomic.txt");
          FixedFieldWriter writer(streams::rmsfAtomic);
          writeLine(writer, 1, 0.0872f);
          fakePlatform().failWritesPartwayAfter(0, moved);
          writeLine(writer, 2, 0.1234f);
        },
        testing::ExitedWithCode(wholeLines), "");
  }
}

// Standard output redirected to a file is cut back the same way; a pipe cannot be, and keeps
// what it took.
TEST_F(EndingsFaultTest, PartOfARefusedConsoleLineIsCutWhenStandardOutputIsAFile) {
  struct OutputCase {
    const char* name;
    bool isFile;
    int status; // of the end hook: 60 when standard output holds only the whole first line
  };
  const OutputCase cases[] = {{"a file", true, 60}, {"a pipe", false, 61}};
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          fakePlatform().mirrorStandardError(true);
          fakePlatform().makeStandardOutputAFile(c.isFile);
          fakePlatform().runAtEndProcess([] {
            const std::string out = fakePlatform().standardOutput();
            std::_Exit(out == " Loading...\r\n" ? 60 : out == " Loading...\r\n Load" ? 61 : 62);
          });
          sayLine("Loading...");
          fakePlatform().failStandardOutputPartwayAfter(0, 5);
          sayLine("Loading...");
        },
        testing::ExitedWithCode(c.status),
        "quaxel: severe \\(38\\): error during write, unit -1, file CONOUT\\$");
  }
}

// The interrupt's notice arrives while the second line is half handed over: the ending waits
// for the hand-off to finish, so the file holds two whole lines, and the run stops writing.
TEST_F(EndingsFaultTest, InterruptWaitsForTheLineUnderWay) {
  EXPECT_EXIT(
      {
        fakePlatform().runAtEndProcess([] {
          std::_Exit(fakePlatform().fileContents("rmsf-atomic.txt") ==
                             std::string(firstLine) + std::string(secondLine)
                         ? wholeLines
                         : cutLine);
        });
        createOrReplace(streams::rmsfAtomic, "rmsf-atomic.txt");
        FixedFieldWriter writer(streams::rmsfAtomic);
        writeLine(writer, 1, 0.0872f);
        fakePlatform().pauseInsideWrite(0, 7, [] {
          std::thread([] { reportInterrupt(platform::Interrupt::ControlC); }).detach();
          // Long enough for an ending that does not wait to close the file and end the process.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        writeLine(writer, 2, 0.1234f);
        for (;;) {
          writeLine(writer, 3, 0.5f); // waits here for the end
        }
      },
      testing::ExitedWithCode(wholeLines), "");
}

// A refused small allocation, wherever it happens, is report 41 with its status; composing the
// report takes the storage set aside at start.
TEST_F(EndingsFaultTest, RefusedSmallAllocationIsReport41) {
  EXPECT_EXIT(
      {
        prepareFatalReports();
        fakePlatform().mirrorStandardError(true);
        fakePlatform().failNewAfter(0);
        std::string name(100, 'x'); // beyond the short-string storage: one allocation
        sayLine(name);
      },
      testing::ExitedWithCode(41), "^quaxel: severe \\(41\\): insufficient virtual memory\n");
}

// With nothing set aside, a report that still needs memory ends with its prepared line alone.
TEST_F(EndingsFaultTest, NoMemoryAtAllStillGivesTheReportLine) {
  EXPECT_EXIT(
      {
        prepareFatalReports();
        (void)platform::releaseReserve(); // as if the storage set aside were spent already
        fakePlatform().mirrorStandardError(true);
        fakePlatform().failNewAfter(0);
        std::string name(100, 'x');
        sayLine(name);
      },
      testing::ExitedWithCode(41), "^quaxel: severe \\(41\\): insufficient virtual memory\n$");
}

// Exit statuses of the hook that looks at standard error once the process ends.
constexpr int promptAfterTheReport = 53;
constexpr int noPrompt = 54;
constexpr int somethingElse = 55;

constexpr std::string_view closePrompt = "Press Enter to close this window\n";

// The prompt is the last line, after the whole report with its listing; the report file was
// closed before the wait, so it is whole on disk while the window waits.
void checkThePromptAtTheEnd() {
  const std::string err = fakePlatform().standardError();
  if (err.find(closePrompt) == std::string::npos) {
    std::_Exit(noPrompt);
  }
  const bool last =
      err.ends_with(closePrompt) && err.find(closePrompt) == err.size() - closePrompt.size();
  const bool afterReport = err.find("quaxel: ") < err.find(closePrompt);
  std::_Exit(last && afterReport && fakePlatform().fileContents("rmsf-atomic.txt") == firstLine
                 ? promptAfterTheReport
                 : somethingElse);
}

// In a console window of its own (kavri.exe double-clicked) a fatal report waits for Enter
// before the window goes; an interrupt, which the user asked for, never does, and neither does
// a run that shares its console or reads a pipe.
TEST_F(EndingsFaultTest, FatalReportWaitsForEnterInAWindowOfItsOwn) {
  struct WindowCase {
    const char* what;
    bool alone;
    bool interrupt;
    int seen;
  };
  const WindowCase cases[] = {
      {"a fatal report, alone on the console", true, false, promptAfterTheReport},
      {"a fatal report, the console shared", false, false, noPrompt},
      {"Ctrl+Break, alone on the console", true, true, noPrompt},
  };
  for (const WindowCase& c : cases) {
    for (const char* input : {"\n", "any words\n", ""}) {
      SCOPED_TRACE(testing::Message()
                   << c.what << ", standard input " << testing::PrintToString(input));
      EXPECT_EXIT(
          {
            fakePlatform().setAloneOnConsole(c.alone);
            fakePlatform().setStandardInput(input);
            fakePlatform().runAtEndProcess(checkThePromptAtTheEnd);
            createOrReplace(streams::rmsfAtomic, "rmsf-atomic.txt");
            FixedFieldWriter writer(streams::rmsfAtomic);
            writeLine(writer, 1, 0.0872f);
            if (c.interrupt) {
              reportInterrupt(platform::Interrupt::ControlBreak);
            }
            raiseFatal(Report::ListDirectedSyntaxError, streams::consoleInput);
          },
          testing::ExitedWithCode(c.seen), "");
    }
  }
}

} // namespace
} // namespace kavri
