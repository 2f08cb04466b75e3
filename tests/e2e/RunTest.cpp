// The whole dialogue of the built tool, driven through a pipe in a fresh folder: console bytes,
// report files, standard error and exit status as a script sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/DialogueLines.h"
#include "support/TestRun.h"

#if defined(_WIN32)
#include "platform/Platform.h"
#else
#include <sys/stat.h>
#endif

namespace kavri::test {
namespace {

struct RunCase {
  const char* name;
  std::string input;
  std::string out;
  const char* report; // the report file the run leaves, empty
};

TEST(Run, CompleteDialoguesOfEveryMode) {
  const RunCase cases[] = {
      {"mode 3", "3\nlt.pdb\n\n",
       banner + menu + structurePrompt + loading + closing("rmsf-atomic.txt"), "rmsf-atomic.txt"},
      {"mode 1 with Y", "1\nlt.pdb\nY\n\n",
       banner + menu + structurePrompt + loading + namesQuestion + closing("B-residue.txt"),
       "B-residue.txt"},
      {"mode 2", "2\nlt.pdb\nprofile.xvg\n\n",
       banner + menu + structurePrompt + loading + profilePrompt + closing("rmsf-residue.txt"),
       "rmsf-residue.txt"},
      {"a wrong menu answer, then a right one", "4\n3\nlt.pdb\n\n",
       banner + menu + wrongInput + menu + structurePrompt + loading + closing("rmsf-atomic.txt"),
       "rmsf-atomic.txt"},
      {"0 and 1.5 are refused, 2.0 is mode 2", "0\n1.5\n2.0\nlt.pdb\nprofile.xvg\n\n",
       banner + menu + wrongInput + menu + wrongInput + menu + structurePrompt + loading +
           profilePrompt + closing("rmsf-residue.txt"),
       "rmsf-residue.txt"},
      {"a comma leaves the mode unset, which is refused", ",\n+1e0\nlt.pdb\nn\n\n",
       banner + menu + wrongInput + menu + structurePrompt + loading + namesQuestion +
           closing("B-residue.txt"),
       "B-residue.txt"},
      {"a wrong letter, then a right one", "1\nlt.pdb\nx\ny\n\n",
       banner + menu + structurePrompt + loading + namesQuestion + wrongInput + namesQuestion +
           closing("B-residue.txt"),
       "B-residue.txt"},
      {"an empty quoted letter is a blank, which is refused", "1\nlt.pdb\n''\nN\n\n",
       banner + menu + structurePrompt + loading + namesQuestion + wrongInput + namesQuestion +
           closing("B-residue.txt"),
       "B-residue.txt"},
      {"quoted names, CR LF answers and blank lines before an answer",
       "\r\n  \r\n3\r\n'lt.pdb'\r\n\r\n",
       banner + menu + structurePrompt + loading + closing("rmsf-atomic.txt"), "rmsf-atomic.txt"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("lt.pdb", noAtoms);
    folder.write("profile.xvg", "# header\n    1   0.0738\n");
    RunResult result = runKavri(folder, c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    ASSERT_TRUE(folder.exists(c.report));
    EXPECT_EQ(folder.read(c.report), "");
    for (const char* other : {"B-residue.txt", "rmsf-residue.txt", "rmsf-atomic.txt"}) {
      if (std::string_view(other) != c.report) {
        EXPECT_FALSE(folder.exists(other)) << other;
      }
    }
  }
}

TEST(Run, MissingStructureStopsQuietly) {
  for (const char* answer : {"missing.pdb", "afolder", "''"}) {
    SCOPED_TRACE(answer);
    TempFolder folder;
    std::filesystem::create_directory(folder / "afolder");
    RunResult result = runKavri(folder, "1\n" + std::string(answer) + "\n\n");
    EXPECT_EQ(result.out, banner + menu + structurePrompt +
                              consoleLines({"File not found, press any key to exit"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(folder.exists("B-residue.txt"));
  }
}

// The dialogue keeps 80 bytes of a typed name; a longer one is cut, and one line on standard
// error shows what was kept, so that "File not found" has its explanation. Standard output is
// that of any missing file.
TEST(Run, NameLongerThan80BytesIsCutWithALine) {
  const std::string kept = std::string(76, 'n') + ".pdb";
  const std::string typed = kept + std::string(20, 'x'); // 100 bytes
  TempFolder folder;
  RunResult result = runKavri(folder, "1\n" + typed + "\n\n");
  EXPECT_EQ(result.out, banner + menu + structurePrompt +
                            consoleLines({"File not found, press any key to exit"}));
  EXPECT_EQ(result.err, "kavri: the name was cut to its first 80 bytes: '" + kept + "'\n");
  EXPECT_EQ(result.status, 0);

  // The profile's name is cut the same way, and a file under the kept name is the one read.
  folder.write("lt.pdb", noAtoms);
  folder.write(kept, "# header only\n");
  result = runKavri(folder, "2\nlt.pdb\n" + typed + "\n\n");
  expectFatal(result, 24,
              "kavri: the name was cut to its first 80 bytes: '" + kept +
                  "'\nquaxel: severe (24): end-of-file during read, unit 13, file " + kept + "\n");

  // 80 bytes exactly are not cut.
  result = runKavri(folder, "1\n" + std::string(80, 'm') + "\n\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// An unquoted name ends at a blank, tab, comma or slash: `My Data\lt.pdb` is read as My. When
// more than blanks follows that byte on the line, one line on standard error names what was
// read; standard output is that of any missing file. Blanks or a slash that end the answer,
// and quoted names, are what was meant and go without it.
TEST(Run, NameEndedBeforeTheRestOfTheLineSaysSo) {
  struct EndedCase {
    std::string input;
    std::string out;
    std::string err;
  };
  const std::string notFound =
      banner + menu + structurePrompt + consoleLines({"File not found, press any key to exit"});
  const std::string profileNotFound = banner + menu + structurePrompt + loading + profilePrompt +
                                      consoleLines({"rmsf file not found, press any key to exit"});
  const std::string done = banner + menu + structurePrompt + loading + closing("rmsf-atomic.txt");
  const EndedCase cases[] = {
      {"1\nMy Data\\lt.pdb\n\n", notFound,
       "kavri: the name ended at a blank: 'My'; put it in quotes\n"},
      {"1\nMy Data/lt.pdb\n\n", notFound,
       "kavri: the name ended at a blank: 'My'; put it in quotes\n"},
      {"1\n  C:\\My\tData\\lt.pdb\r\n\n", notFound,
       "kavri: the name ended at a tab: 'C:\\My'; put it in quotes\n"},
      {"1\ndata/lt.pdb\n\n", notFound,
       "kavri: the name ended at a slash: 'data'; put it in quotes\n"},
      {"1\n/data/lt.pdb\n\n", notFound, "kavri: the name ended at a slash: ''; put it in quotes\n"},
      {"1\nlt,pdb\n\n", notFound, "kavri: the name ended at a comma: 'lt'; put it in quotes\n"},
      {"2\nlt.pdb\nMy Data\\profile.xvg\n\n", profileNotFound,
       "kavri: the name ended at a blank: 'My'; put it in quotes\n"},
      // What was meant: no line.
      {"3\nlt.pdb   \t\n\n", done, ""},
      {"3\nlt.pdb/\n\n", done, ""},
      {"3\nlt.pdb /  \n\n", done, "kavri: the name ended at a blank: 'lt.pdb'; put it in quotes\n"},
      {"3\n'My Data/lt.pdb'\n\n", done, ""},
      {"3\n'lt.pdb' is the one\n\n", done, ""},
      {"1\nMy\n\n", notFound, ""},
  };
  for (const EndedCase& c : cases) {
    SCOPED_TRACE(c.input);
    TempFolder folder;
    folder.write("lt.pdb", noAtoms);
    std::filesystem::create_directory(folder / "My Data");
    folder.write("My Data/lt.pdb", noAtoms);
    std::filesystem::create_directory(folder / "data");
    folder.write("data/lt.pdb", noAtoms);
    RunResult result = runKavri(folder, c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
  }
}

// A name both cut at a blank and longer than 80 bytes has both lines, in that order.
TEST(Run, NameEndedAtABlankAndCut) {
  const std::string typed = std::string(90, 'n');
  TempFolder folder;
  RunResult result = runKavri(folder, "1\n" + typed + " more\n\n");
  EXPECT_EQ(result.out, banner + menu + structurePrompt +
                            consoleLines({"File not found, press any key to exit"}));
  EXPECT_EQ(result.err,
            "kavri: the name ended at a blank: '" + typed +
                "'; put it in quotes\nkavri: the name was cut to its first 80 bytes: '" +
                std::string(80, 'n') + "'\n");
}

TEST(Run, MissingProfileLeavesAnEmptyResidueReport) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("rmsf-residue.txt", "    1 0.1000\r\n"); // from an earlier run
  RunResult result = runKavri(folder, "2\nlt.pdb\nmissing.xvg\n\n");
  EXPECT_EQ(result.out, banner + menu + structurePrompt + loading + profilePrompt +
                            consoleLines({"rmsf file not found, press any key to exit"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder.read("rmsf-residue.txt"), "");
}

// The residue report was created empty a moment before the profile is looked for, so naming
// it as the profile finds it open: its header skip meets its end at once. An open stream's name
// counts without regard to case. A POSIX file system regards it, so there the same name in
// other letters passes the test and is then not found; a Windows one does not, so there it
// opens the same report.
TEST(Run, ResidueReportGivenAsTheProfile) {
  struct ProfileCase {
    const char* profile;
    int status;
    std::string report;
  };
#if defined(_WIN32)
  const ProfileCase otherLetters = {
      "RMSF-residue.txt", 24,
      "quaxel: severe (24): end-of-file during read, unit 13, file RMSF-residue.txt\n"};
#else
  const ProfileCase otherLetters = {
      "RMSF-residue.txt", 29,
      "quaxel: severe (29): file not found, unit 13, file RMSF-residue.txt\n"};
#endif
  const ProfileCase cases[] = {
      {"rmsf-residue.txt", 24,
       "quaxel: severe (24): end-of-file during read, unit 13, file rmsf-residue.txt\n"},
      otherLetters,
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.profile);
    TempFolder folder;
    folder.write("lt.pdb", noAtoms);
    RunResult result = runKavri(folder, "2\n'  lt.pdb'\n" + std::string(c.profile) + "\n\n");
    EXPECT_EQ(result.out, banner + menu + structurePrompt + loading + profilePrompt);
    expectFatal(result, c.status, c.report);
    EXPECT_EQ(folder.read("rmsf-residue.txt"), "");
  }
}

TEST(Run, ModeThreeLeavesTheOtherReportsAlone) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("B-residue.txt", "old B\r\n");
  folder.write("rmsf-residue.txt", "old rmsf\r\n");
  RunResult result = runKavri(folder, "3\nlt.pdb\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder.read("B-residue.txt"), "old B\r\n");
  EXPECT_EQ(folder.read("rmsf-residue.txt"), "old rmsf\r\n");
}

TEST(Run, EndOfInputAtEveryPromptIsReport24) {
  const std::string endOfInput =
      "quaxel: severe (24): end-of-file during read, unit -4, file CONIN$\n";
  struct EndCase {
    const char* name;
    std::string input;
    std::string out;
  };
  const EndCase cases[] = {
      {"menu", "", banner + menu},
      {"menu after blank lines", "\n \n", banner + menu},
      {"menu, Ctrl+Z line", "\x1a\r\n", banner + menu},
      {"structure prompt", "3\n", banner + menu + structurePrompt},
      {"names question", "1\nlt.pdb\n", banner + menu + structurePrompt + loading + namesQuestion},
      {"profile prompt", "2\nlt.pdb\n",
       banner + menu + structurePrompt + loading +
           consoleLines({"Input gmx rmsf result (.xvg) or "
                         "kavri result filename, e.g. "
                         "D:\\test.xvg"})},
      {"file-not-found wait", "3\nmissing.pdb\n",
       banner + menu + structurePrompt + consoleLines({"File not found, press any key to exit"})},
      {"final wait", "3\nlt.pdb\n",
       banner + menu + structurePrompt + loading + closing("rmsf-atomic.txt")},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("lt.pdb", noAtoms);
    RunResult result = runKavri(folder, c.input);
    EXPECT_EQ(result.out, c.out);
    expectFatal(result, 24, endOfInput);
  }
}

TEST(Run, UnreadableMenuAnswers) {
  struct AnswerCase {
    const char* answer;
    int status;
    std::string text;
  };
  const AnswerCase cases[] = {
      {"abc", 59, "list-directed I/O syntax error"},
      {"1x", 59, "list-directed I/O syntax error"},
      {"True", 64, "input conversion error"},
      {"'1'", 64, "input conversion error"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answer);
    TempFolder folder;
    RunResult result = runKavri(folder, std::string(c.answer) + "\n");
    EXPECT_EQ(result.out, banner + menu);
    expectFatal(result, c.status,
                "quaxel: severe (" + std::to_string(c.status) + "): " + c.text +
                    ", unit -4, file CONIN$\n");
  }
}

TEST(Run, ReportNameTakenByAFolderIsReport9) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  std::filesystem::create_directory(folder / "rmsf-atomic.txt");
  RunResult result = runKavri(folder, "3\nlt.pdb\n\n");
  EXPECT_EQ(result.out, banner + menu + structurePrompt + loading);
  expectFatal(result, 9,
              "quaxel: severe (9): permission to access file denied, unit 15, file "
              "rmsf-atomic.txt\n");
}

// The Windows forms of the next ones, with read-only attributes, file identities and console
// control events, are the Windows cases of tests/windows/; making symbolic links there takes
// a privilege that a test cannot count on.
#if !defined(_WIN32)
TEST(Run, ExistingReportIsEmptiedInPlace) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("B-residue.txt", "    1  10.00\r\n    2  20.00\r\n");
  ASSERT_EQ(::chmod((folder / "B-residue.txt").c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat((folder / "B-residue.txt").c_str(), &before), 0);
  RunResult result = runKavri(folder, "1\nlt.pdb\nN\n\n");
  EXPECT_EQ(result.status, 0);
  struct stat after {};
  ASSERT_EQ(::stat((folder / "B-residue.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_size, 0);
}

// The system's own refusal of a name that cannot be followed, mapped as the fault tests' fake
// maps the same code.
TEST(Run, ReportNameInALoopOfSymbolicLinksIsReport43) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  std::filesystem::create_symlink("loop.txt", folder / "rmsf-atomic.txt");
  std::filesystem::create_symlink("rmsf-atomic.txt", folder / "loop.txt");
  RunResult result = runKavri(folder, "3\nlt.pdb\n\n");
  EXPECT_EQ(result.out, banner + menu + structurePrompt + loading);
  expectFatal(result, 43,
              "quaxel: severe (43): file name specification error, unit 15, file "
              "rmsf-atomic.txt\n");
}

TEST(Run, ReadOnlyReportIsReport38AndLeftAsItWas) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("B-residue.txt", "kept\r\n");
  std::string target = (folder / "B-residue.txt").string();
  // Permission bits do not stop the superuser; the immutable attribute does.
  if (std::system(("chattr +i '" + target + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system cannot make a file immutable (chattr +i)";
  }
  RunResult result = runKavri(folder, "1\nlt.pdb\nY\n\n");
  (void)std::system(("chattr -i '" + target + "'").c_str()); // so that the folder can go
  EXPECT_EQ(result.out, banner + menu + structurePrompt + loading + namesQuestion);
  expectFatal(result, 38, "quaxel: severe (38): error during write, unit 16, file B-residue.txt\n");
  EXPECT_EQ(folder.read("B-residue.txt"), "kept\r\n");
}

TEST(Run, ConsoleInterruptsEndTheRunAtAPrompt) {
  struct InterruptCase {
    int signal;
    int status;
    const char* event;
  };
  const InterruptCase cases[] = {
      {SIGINT, 0, "control-C"},
      {SIGQUIT, 1, "control-BREAK"},
      {SIGHUP, 2, "window-CLOSE"},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.event);
    TempFolder folder;
    RunOptions options;
    options.keepInputOpen = true;
    options.signalWhenOutputHas = "Input 1 or 2 or 3";
    options.signal = c.signal;
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.out, banner + menu);
    expectFatal(result, c.status,
                "quaxel: error (200): program aborting due to " + std::string(c.event) +
                    " event\n");
  }
}

TEST(Run, InterruptKeepsTheReportWrittenSoFar) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  RunOptions options;
  options.input = "2\nlt.pdb\nmissing.xvg\n";
  options.keepInputOpen = true;
  options.signalWhenOutputHas = "rmsf file not found";
  RunResult result = runKavri(folder, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(folder.exists("rmsf-residue.txt"));
}

#endif

// The reason line is the system's wording of its broken-pipe error: EPIPE on POSIX systems,
// ERROR_NO_DATA (232) on Windows.
#if defined(_WIN32)
const std::string brokenPipe = "quaxel: " + platform::errorText(232) + "\n";
#else
const std::string brokenPipe = "quaxel: Broken pipe\n";
#endif

TEST(Run, OutputReaderGoneIsReport38WithTheSystemReason) {
  TempFolder folder;
  RunOptions options;
  options.input = "3\n";
  options.outputReaderGoesAway = true;
  RunResult result = runKavri(folder, options);
  expectFatal(result, 38,
              brokenPipe + "quaxel: severe (38): error during write, unit -1, file CONOUT$\n");
}

TEST(Run, NoStandardOutputAtAllStillWritesTheReport) {
  TempFolder folder;
  folder.write("lt.pdb", "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 20.00\n");
  RunOptions options;
  options.input = "3\nlt.pdb\n\n";
  options.closeStandardOutput = true;
  RunResult result = runKavri(folder, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(folder.exists("rmsf-atomic.txt"));
}

} // namespace
} // namespace kavri::test
