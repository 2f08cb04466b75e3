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
    EXPECT_EQ(parsed.value(outputOption), "out.txt");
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
  EXPECT_EQ(parsed.value(outputOption), "-");
  EXPECT_EQ(parsed.value(jobsOption), "8");
  EXPECT_EQ(parsed.value(directoryOption), "out");
  EXPECT_TRUE(parsed.has(namesOption));
  EXPECT_EQ(parsed.value(namesOption), ""); // a flag has no value
  EXPECT_FALSE(parsed.has(titleOption));
  EXPECT_EQ(parsed.value(titleOption), std::nullopt);
  EXPECT_FALSE(parsed.has(formatOption));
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
      {{"-o", "a", "-o"}, outputOption, "option '-o' needs a value"},
      {{"--names"}, outputOption, "unknown option '--names'"},
      // A value outside its option's words, told once every word has been read.
      {{"--format", "csv"}, allOptions, "unknown format 'csv' (report, tsv or defattr)"},
      {{"--format=TSV"}, allOptions, "unknown format 'TSV' (report, tsv or defattr)"},
      {{"--format", "csv", "--frobnicate"}, allOptions, "unknown option '--frobnicate'"},
      {{"--format", "csv", "--format", "tsv"}, allOptions, "option '--format' is given twice"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.problem);
    CommandArguments parsed;
    std::string problem;
    EXPECT_FALSE(parseCommandArguments(c.words, c.options, parsed, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(ParseCommandArguments, EveryChoiceOfAnOptionIsTaken) {
  for (std::string_view format : {"report", "tsv"}) {
    SCOPED_TRACE(format);
    CommandArguments parsed;
    std::string problem;
    const std::vector<std::string_view> words = {"--format", format, "s.pdb"};
    ASSERT_TRUE(parseCommandArguments(words, formatOption, parsed, problem)) << problem;
    EXPECT_EQ(parsed.value(formatOption), format);
  }
}

// N of -j and the like: digits only, within the range, from both sides of each end.
TEST(ReadWholeNumber, DigitsWithinTheRange) {
  struct NumberCase {
    std::string_view text;
    bool read;
    unsigned number;
  };
  constexpr NumberCase cases[] = {
      {"1", true, 1},     {"1024", true, 1024}, {"08", true, 8},  {"0", false, 0},
      {"1025", false, 0}, {"", false, 0},       {"+4", false, 0}, {"-4", false, 0},
      {" 4", false, 0},   {"4 ", false, 0},     {"4x", false, 0}, {"99999999999", false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned number = 77;
    EXPECT_EQ(readWholeNumber(c.text, 1, 1024, number), c.read);
    EXPECT_EQ(number, c.read ? c.number : 77u); // unchanged when refused
  }
}

// The help lines of the options: one column after the widest spelling, the -h, --help row in it
// too, continuation lines indented to it, and an option's help for this command where it gives
// one.
TEST(OptionsHelpText, OneColumnAfterTheWidestSpelling) {
  constexpr OptionUse narrow[] = {{namesOption}};
  EXPECT_EQ(optionsHelpText(narrow), "  --names     with residue names and chains\n"
                                     "  -h, --help  print this text and exit\n");
  constexpr OptionUse wide[] = {{outputOption, "OUTPUT.svg", "the chart"}, {formatOption}};
  EXPECT_EQ(optionsHelpText(wide),
            "  -o, --output OUTPUT.svg  the chart\n"
            "  --format FORMAT          report (the default): the dialogue's bytes, CR LF;\n"
            "                           tsv: a header line, then tab-separated rows, LF;\n"
            "                           defattr: a ChimeraX attribute file, LF\n"
            "  -h, --help               print this text and exit\n");
  EXPECT_EQ(optionsHelpText({}), "  -h, --help  print this text and exit\n");
}

} // namespace
} // namespace kavri
