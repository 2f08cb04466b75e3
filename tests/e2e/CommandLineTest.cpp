// The command line of the built tool: --help, -h and --version print their text and end without
// a dialogue; every other argument is ignored and the dialogue runs byte for byte as without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/DialogueLines.h"
#include "support/TestRun.h"

#if defined(_WIN32)
#include "platform/Platform.h"
#endif

namespace kavri::test {
namespace {

// The whole console of a mode 3 run on a structure without atoms, as kavri has always printed it.
const std::string modeThreeTranscript =
    banner + menu + structurePrompt + loading + closing("rmsf-atomic.txt");

// The answers stay open and unread: a command that started the dialogue would wait for them.
RunResult runCommand(const std::vector<std::string>& arguments) {
  TempFolder folder;
  RunOptions options;
  options.arguments = arguments;
  options.keepInputOpen = true;
  return runKavri(folder, options);
}

TEST(CommandLine, VersionPrintsTheProjectVersion) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"--version", "--help"}, {"--version", "1hpv.pdb"}}) {
    SCOPED_TRACE(arguments.size());
    RunResult result = runCommand(arguments);
    EXPECT_EQ(result.out, "kavri " KAVRI_VERSION "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(CommandLine, HelpIsPlainTextWithEveryMode) {
  RunResult help = runCommand({"--help"});
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kavri\n", 0), 0u) << help.out;
  EXPECT_EQ(help.out.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_EQ(help.out.back(), '\n');
  std::size_t start = 0;
  for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
  }
  // The runs of each mode as this system's shell writes them.
#if defined(_WIN32)
  const char* const runs[] = {"(echo 1& echo examples\\1hpv.pdb& echo Y& echo.) | kavri.exe",
                              "(echo 3& echo examples\\1hpv.pdb& echo.) | kavri.exe",
                              "type answers.txt | kavri.exe", "README.txt"};
#else
  const char* const runs[] = {
      "printf \"1\\n'examples/1hpv.pdb'\\nY\\n\\n\" | kavri",
      "printf \"2\\n'examples/3al1_md_bfac.pdb'\\n'examples/3al1_md_rmsf.xvg'\\n\\n\" \\\n"
      "    | kavri",
      "printf \"3\\n'examples/1hpv.pdb'\\n\\n\" | kavri", "man kavri"};
#endif
  for (const char* piece : runs) {
    EXPECT_NE(help.out.find(piece), std::string::npos) << piece;
  }
  for (const char* piece : {"kavri --help, -h", "kavri --version", "B-residue.txt",
                            "rmsf-residue.txt", "rmsf-atomic.txt", "Exit status"}) {
    EXPECT_NE(help.out.find(piece), std::string::npos) << piece;
  }
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"-h"}, {"--help", "--version"}, {"--help", "x"}}) {
    SCOPED_TRACE(arguments.front());
    RunResult same = runCommand(arguments);
    EXPECT_EQ(same.out, help.out);
    EXPECT_EQ(same.status, 0);
  }
}

TEST(CommandLine, OtherArgumentsStartTheDialogueWithOneLineOnStandardError) {
  const std::vector<std::vector<std::string>> ignored = {
      {},         {"1hpv.pdb"}, {"--frobnicate"}, {"-v"},           {"-H"},
      {"--HELP"}, {"help"},     {"--help=all"},   {"--", "--help"}, {""},
      {"-hv"},    {"version"},  {"3", "lt.pdb"},
  };
  for (const auto& arguments : ignored) {
    SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments.front());
    TempFolder folder;
    folder.write("lt.pdb", noAtoms);
    RunOptions options;
    options.arguments = arguments;
    options.input = "3\nlt.pdb\n\n";
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.out, modeThreeTranscript);
    // The one line that tells a mistyped command, before the dialogue's first byte.
    EXPECT_EQ(result.err, arguments.empty()
                              ? ""
                              : "kavri: '" + arguments.front() +
                                    "' is not a command; starting the dialogue (kavri --help "
                                    "lists the commands)\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(folder.exists("rmsf-atomic.txt"));
  }
}

// The system's wording of a missing handle: EBADF's on POSIX systems, ERROR_INVALID_HANDLE's
// (6) on Windows.
#if defined(_WIN32)
const std::string missingHandleText = platform::errorText(6);
#else
const std::string missingHandleText = "Bad file descriptor";
#endif

// A text that never reached its reader is a failure, not a status 0.
TEST(CommandLine, UndeliveredTextIsReport38) {
  for (const char* command : {"--version", "--help"}) {
    SCOPED_TRACE(command);
    TempFolder folder;
    RunOptions options;
    options.arguments = {command};
    options.closeStandardOutput = true;
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.status, 38);
    const std::string report = "quaxel: " + missingHandleText +
                               "\nquaxel: severe (38): error during write, unit -1, file CONOUT$\n";
    EXPECT_EQ(result.err.substr(0, report.size()), report);
  }
}

} // namespace
} // namespace kavri::test
