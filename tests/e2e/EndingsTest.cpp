// The endings of the built tool where the system itself misbehaves: a file system that fills in
// the middle of a line, a named pipe given as the structure, signals ignored or arriving before
// they are watched, and an interrupt thread that cannot start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/DialogueLines.h"
#include "support/TestRun.h"

namespace kavri::test {
namespace {

constexpr std::string_view oneAtom =
    "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 20.00\n";

// One atom in each of `residues` residues, B-factor 20.00, and the mode-1 report with names
// and chains that it gives: lines of 21 bytes, which cross the pages of a file system.
std::string manyResidues(int residues) {
  std::string text;
  for (int residue = 1; residue <= residues; ++residue) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00 20.00\n", residue,
                  residue);
    text += line;
  }
  return text;
}
std::string residueReport(int residues) {
  std::string text;
  for (int residue = 1; residue <= residues; ++residue) {
    char line[32];
    std::snprintf(line, sizeof line, "%5d  20.00 GLY  A\r\n", residue);
    text += line;
  }
  return text;
}

// A disk that fills in the middle of a report line: the report keeps its whole lines only, and
// the run ends with 38 and the system's reason.
TEST(Endings, FullFileSystemLeavesWholeLinesOnly) {
  FullDisk disk;
  if (!disk.mounted()) {
    GTEST_SKIP() << disk.skipReason();
  }
  TempFolder inputs;
  constexpr int residues = 2000; // 42,000 bytes of report for 16 KiB
  inputs.write("s.pdb", manyResidues(residues));
  const std::string structure = (inputs / "s.pdb").string();
  // Quoted, since a slash ends an unquoted answer.
  RunResult result = runKavri(disk.folder(), "1\n'" + structure + "'\nY\n\n");
  std::string report = disk.folder().read("B-residue.txt");
  disk.unmount();

  EXPECT_EQ(result.status, 38);
  const std::string lines =
      "quaxel: No space left on device\n"
      "quaxel: severe (38): error during write, unit 16, file B-residue.txt\n";
  EXPECT_EQ(result.err.substr(0, lines.size()), lines);
  EXPECT_EQ(result.err.substr(lines.size(), listingHeader.size()), listingHeader);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.size() % 21, 0u) << report.size() << " bytes";
  EXPECT_EQ(report, residueReport(residues).substr(0, report.size()));
}

// A named pipe is read to its end, once its writer has gone; the two passes of loading then
// cannot rewind it, which is report 20 instead of a run that never ends.
TEST(Endings, NamedPipeAsTheStructureIsReport20) {
  TempFolder folder;
  const std::string pipe = (folder / "fifo.pdb").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&pipe] {
    // Waits for kavri to open the reading end, then hands over one atom line and goes.
    for (int attempt = 0; attempt < 500; ++attempt) {
      int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)::fcntl(fd, F_SETFL, 0);
        (void)!::write(fd, oneAtom.data(), oneAtom.size());
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  RunResult result = runKavri(folder, "3\nfifo.pdb\n\n");
  writer.join();
  EXPECT_EQ(result.status, 20);
  const std::string line = "quaxel: severe (20): REWIND error, unit 10, file fifo.pdb\n";
  EXPECT_EQ(result.err.substr(0, line.size()), line);
  EXPECT_EQ(result.err.substr(line.size(), listingHeader.size()), listingHeader);
}

struct SignalCase {
  int signal;
  int status;
  const char* event;
};
const SignalCase signalCases[] = {
    {SIGINT, 0, "control-C"},
    {SIGQUIT, 1, "control-BREAK"},
    {SIGHUP, 2, "window-CLOSE"},
};

// Started with the notice ignored (under nohup, or as a background job of a script), kavri
// keeps it ignored and the run goes on to its normal end.
TEST(Endings, SignalIgnoredAtStartStaysIgnored) {
  for (const SignalCase& c : signalCases) {
    SCOPED_TRACE(c.event);
    TempFolder folder;
    folder.write("lt.pdb", oneAtom);
    RunOptions options;
    options.keepInputOpen = true;
    options.signalWhenOutputHas = "Input 1 or 2 or 3";
    options.signal = c.signal;
    options.ignoredSignals = {c.signal};
    options.inputAfterSignal = "3\nlt.pdb\n\n";
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.read("rmsf-atomic.txt"), "    1   0.0872\r\n");
  }
}

// The sanitizers' runtimes insist on coming first among the libraries; the shim comes before.
RunOptions withShim(std::string variable) {
  RunOptions options;
  options.environment = {"LD_PRELOAD=" KAVRI_START_SHIM, std::move(variable),
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
  return options;
}

// Without its interrupt thread, kavri still gives each notice, without a listing (the stack
// cannot be walked safely there), and its status.
TEST(Endings, InterruptThreadRefusedStillGivesTheNotice) {
  for (const SignalCase& c : signalCases) {
    SCOPED_TRACE(c.event);
    TempFolder folder;
    RunOptions options = withShim("KAVRI_SHIM_NO_THREADS=1");
    options.keepInputOpen = true;
    options.signalWhenOutputHas = "Input 1 or 2 or 3";
    options.signal = c.signal;
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.out, banner + menu);
    EXPECT_EQ(result.err, "quaxel: error (200): program aborting due to " + std::string(c.event) +
                              " event\n" + listingHeader +
                              "\nStack trace terminated abnormally.\n");
    EXPECT_EQ(result.status, c.status);
  }
}

// A notice that arrives at once, before the interrupts are watched, is held back until they
// are, and ends the run with its notice instead of killing the process unannounced.
TEST(Endings, SignalBeforeTheWatchStillGivesTheNotice) {
  for (const SignalCase& c : signalCases) {
    SCOPED_TRACE(c.event);
    TempFolder folder;
    RunOptions options = withShim("KAVRI_SHIM_EARLY_SIGNAL=" + std::to_string(c.signal));
    options.keepInputOpen = true;
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.status, c.status);
    const std::string notice =
        "quaxel: error (200): program aborting due to " + std::string(c.event) + " event\n";
    EXPECT_EQ(result.err.substr(0, notice.size()), notice);
    EXPECT_EQ(result.err.substr(notice.size(), listingHeader.size()), listingHeader);
  }
}

// A command beside the dialogue has no notice of its own: a Ctrl+C held back at the start takes
// the system's default effect once the command is known, instead of staying held for good.
TEST(Endings, SignalBeforeACommandEndsItTheSystemsWay) {
  TempFolder folder;
  RunOptions options = withShim("KAVRI_SHIM_EARLY_SIGNAL=" + std::to_string(SIGINT));
  options.arguments = {"--version"};
  RunResult result = runKavri(folder, options);
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

} // namespace
} // namespace kavri::test
