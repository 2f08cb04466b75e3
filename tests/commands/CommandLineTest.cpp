// The table of commands: which first arguments select a command, and the help text built from
// the table.
#include "commands/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavri {
namespace {

TEST(FindCommand, OnlyAFirstArgumentThatIsANameOrAlias) {
  struct FindCase {
    std::vector<std::string_view> arguments;
    const char* command; // the name of the command found, nullptr for the dialogue
  };
  const FindCase cases[] = {
      {{}, nullptr},
      {{"--help"}, "--help"},
      {{"-h"}, "--help"},
      {{"--version"}, "--version"},
      {{"--version", "--help"}, "--version"}, // the first argument decides
      {{"1hpv.pdb", "--help"}, nullptr},      // ignored, as every unknown first argument
      {{""}, nullptr},
      {{"--hel"}, nullptr},
      {{"--help "}, nullptr},
      {{"-V"}, nullptr},
      {{"--Version"}, nullptr},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no arguments" : std::string(c.arguments.front()));
    const Command* found = findCommand(c.arguments);
    if (c.command == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->name, c.command);
    }
  }
}

TEST(ArgumentsOf, LeavesOutTheProgramName) {
  const std::vector<std::string> words = {"kavri", "--help", "x"};
  EXPECT_EQ(argumentsOf(words), (std::vector<std::string_view>{"--help", "x"}));
  EXPECT_TRUE(argumentsOf(std::span(words).first(1)).empty());
  EXPECT_TRUE(argumentsOf({}).empty()); // a program started with no name at all
}

// Every row of the table shows in the help text twice: among the usage lines and with its
// summary under "Commands".
TEST(HelpText, ShowsEveryCommandOfTheTable) {
  const std::string help = helpText();
  const std::size_t commandsAt = help.find("\nCommands:\n");
  ASSERT_NE(commandsAt, std::string::npos);
  for (const Command& command : commandTable()) {
    SCOPED_TRACE(std::string(command.name));
    std::string_view synopsis = command.synopsis;
    for (std::size_t at = 0; at <= synopsis.size();) {
      const std::size_t end = std::min(synopsis.find('\n', at), synopsis.size());
      const std::string line = "       " + std::string(synopsis.substr(at, end - at)) + "\n";
      EXPECT_NE(help.find(line), std::string::npos) << line;
      EXPECT_LT(help.find(line), commandsAt) << line;
      at = end + 1;
    }
    EXPECT_NE(help.find(std::string(command.summary), commandsAt), std::string::npos);
  }
}

// The help text speaks of the system it runs on: runs from cmd with backslashes, Ctrl+Break and
// the closing of the window on Windows; printf, SIGQUIT and SIGHUP elsewhere.
TEST(HelpText, ExamplesOfItsOwnSystem) {
  const std::string help = helpText();
#if defined(_WIN32)
  const char* const shown[] = {"type answers.txt | kavri.exe", "examples\\1hpv.pdb", "Ctrl+Break",
                               "the console window closed", "README.txt"};
  const char* const absent[] = {"printf", "SIGQUIT", "SIGHUP", "man kavri", "'examples/"};
#else
  const char* const shown[] = {"printf \"1\\n'examples/1hpv.pdb'\\nY\\n\\n\" | kavri", "SIGQUIT",
                               "SIGHUP", "man kavri"};
  const char* const absent[] = {"kavri.exe", "Ctrl+Break", "echo."};
#endif
  for (const char* text : shown) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  for (const char* text : absent) {
    EXPECT_EQ(help.find(text), std::string::npos) << text;
  }
  // On both: the 80 bytes of a typed name, and the long form of -o.
  EXPECT_NE(help.find("A typed name keeps its first 80\nbytes"), std::string::npos);
  EXPECT_NE(help.find("--output FILE or\n--output=FILE"), std::string::npos);
}

} // namespace
} // namespace kavri
