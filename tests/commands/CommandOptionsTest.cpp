// The reading of a command's words: operands, the spellings of options and their values, and
// the refusals of words that make no command.
#include "commands/CommandOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri {
namespace {

constexpr unsigned allOptions =
    outputOption | titleOption | formatOption | directoryOption | jobsOption | namesOption;

TEST(ParseCommandArguments, SpellingsOfOneOption) {
  const std::vector<std::vector<std::string_view>> spellings = {
      {"-o", "out.txt", "s.pdb"},    {"-oout.txt", "s.pdb"},     {"--output", "out.txt", "s.pdb"},
      {"--output=out.txt", "s.pdb"}, {"s.pdb", "-o", "out.txt"},
  };
  for (const auto& words : spellings) {
    SCOPED_TRACE(std::string(words.front()));
    CommandArguments parsed;
    std::string problem;
    ASSERT_TRUE(parseCommandArguments(words, outputOption, parsed, problem)) << problem;
    EXPECT_EQ(parsed.output, "out.txt");
    EXPECT_EQ(parsed.operands, std::vector<std::string>{"s.pdb"});
  }
}

TEST(ParseCommandArguments, OperandsDashesAndFlags) {
  CommandArguments parsed;
  std::string problem;
  const std::vector<std::string_view> words = {"-",  "--names", "-o", "-",      "-j8",
                                               "-d", "out",     "--", "-x.pdb", "--help"};
  ASSERT_TRUE(parseCommandArguments(words, allOptions, parsed, problem)) << problem;
  EXPECT_EQ(parsed.operands, (std::vector<std::string>{"-", "-x.pdb", "--help"}));
  EXPECT_EQ(parsed.output, "-");
  EXPECT_EQ(parsed.jobs, "8");
  EXPECT_EQ(parsed.directory, "out");
  EXPECT_TRUE(parsed.names);
  EXPECT_FALSE(parsed.help); // after "--" it is an operand
  ASSERT_TRUE(parseCommandArguments(std::vector<std::string_view>{"-h"}, 0, parsed, problem));
  EXPECT_TRUE(parsed.help);
}

TEST(ParseCommandArguments, Refusals) {
  struct RefusalCase {
    std::vector<std::string_view> words;
    unsigned options;
    std::string problem;
  };
  const RefusalCase cases[] = {
      {{"--title", "x"}, outputOption, "unknown option '--title'"},
      {{"--title=x"}, outputOption, "unknown option '--title'"},
      {{"-x"}, allOptions, "unknown option '-x'"},
      {{"-q5"}, allOptions, "unknown option '-q5'"},
      {{"--names=yes"}, allOptions, "unknown option '--names'"},
      {{"-o"}, outputOption, "option '-o' needs a value"},
      {{"-o", "a", "--output", "b"}, outputOption, "option '--output' is given twice"},
      {{"--names", "--names"}, namesOption, "option '--names' is given twice"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.problem);
    CommandArguments parsed;
    std::string problem;
    EXPECT_FALSE(parseCommandArguments(c.words, c.options, parsed, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

} // namespace
} // namespace kavri
