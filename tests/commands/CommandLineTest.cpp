// The table of commands: which first arguments select a command, and the help text built from
// the table.
#include "commands/CommandLine.h"

#include <gtest/gtest.h>

#include "commands/CommandOptions.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavri {
namespace {

// The whole first word has to equal a name or alias, letter case included. The near misses pin
// this: "--hel" is no abbreviation, "--help " keeps its trailing blank, and "-V" and "--Version"
// differ from a known word only in case. Each gives nullptr, the same answer as an empty argument
// list or an empty word.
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
    // front() on an empty vector is undefined, so the row without arguments gets a label of its
    // own.
    SCOPED_TRACE(c.arguments.empty() ? "no arguments" : std::string(c.arguments.front()));
    const Command* found = findCommand(c.arguments);
    // A null expectation is settled before any comparison of names, because comparing a string
    // with a null char pointer is undefined.
    if (c.command == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      // ASSERT rather than EXPECT, since the next line reads through the pointer. A failure here
      // ends the whole test, so the rows after it are not tried.
      ASSERT_NE(found, nullptr);
      // The name compared is that of the row found, not the word given: "-h" is looked up and
      // "--help" is expected, which shows that the alias leads to the row of the long name.
      EXPECT_EQ(found->name, c.command);
    }
  }
}

// The words live in a named vector because the result holds string views, which own no characters.
// Only the first word is dropped: {"kavri", "--help", "x"} leaves {"--help", "x"}, in the same
// order.
TEST(ArgumentsOf, LeavesOutTheProgramName) {
  const std::vector<std::string> words = {"kavri", "--help", "x"};
  EXPECT_EQ(argumentsOf(words), (std::vector<std::string_view>{"--help", "x"}));
  // A span of one word is the program name alone, so nothing remains.
  EXPECT_TRUE(argumentsOf(std::span(words).first(1)).empty());
  EXPECT_TRUE(argumentsOf({}).empty()); // a program started with no name at all
}

// Every row of the table shows in the help text twice: among the usage lines and with its
// summary under "Commands".
TEST(HelpText, ShowsEveryCommandOfTheTable) {
  const std::string help = helpText();
  // The heading divides the text in two for the checks below: usage lines must start before this
  // offset and summaries are searched from it on. The newlines around the word make it match only
  // as a line by itself.
  const std::size_t commandsAt = help.find("\nCommands:\n");
  // Without the heading the offset would be npos, the largest size_t. Every usage line found would
  // then count as lying before it, so the test stops here.
  ASSERT_NE(commandsAt, std::string::npos);
  for (const Command& command : commandTable()) {
    SCOPED_TRACE(std::string(command.name));
    std::string_view synopsis = command.synopsis;
    // Walks the synopsis line by line. For "a\nbc", of size 4, the first pass takes offsets 0 to 1
    // and moves to 2; the second finds no newline, takes 2 to 4 and moves to 5, which ends the
    // loop. With <= an empty synopsis still gets one pass, so it is checked as an empty usage line
    // instead of being skipped.
    for (std::size_t at = 0; at <= synopsis.size();) {
      // The last line has no newline after it; min turns the npos of that search into the end of
      // the synopsis.
      const std::size_t end = std::min(synopsis.find('\n', at), synopsis.size());
      // Seven blanks are the indent of a usage line, and the closing newline keeps a synopsis line
      // from matching as the mere beginning of a longer one.
      const std::string line = "       " + std::string(synopsis.substr(at, end - at)) + "\n";
      EXPECT_NE(help.find(line), std::string::npos) << line;
      // find gives the first occurrence, so a line that also appears further down still passes as
      // long as it stands among the usage lines.
      EXPECT_LT(help.find(line), commandsAt) << line;
      // Steps over the newline. After the last line this is size + 1, one past what the loop
      // condition admits.
      at = end + 1;
    }
    // Starting at the heading keeps the same words higher up in the text from counting as the
    // summary.
    EXPECT_NE(help.find(std::string(command.summary), commandsAt), std::string::npos);
  }
}

// The help text speaks of the system it runs on: runs from cmd with backslashes, Ctrl+Break and
// the closing of the window on Windows; printf, SIGQUIT and SIGHUP elsewhere.
TEST(HelpText, ExamplesOfItsOwnSystem) {
  // The two lists below are chosen when the test is compiled, so a build checks the wording of its
  // own system only. Both directions are needed: a text that carried the examples of both systems
  // would pass the first list and fail the second.
  const std::string help = helpText();
#if defined(_WIN32)
  const char* const shown[] = {"type answers.txt | kavri.exe", "examples\\1hpv.pdb", "Ctrl+Break",
                               "the console window closed", "README.txt"};
  const char* const absent[] = {"printf", "SIGQUIT", "SIGHUP", "man kavri", "'examples/"};
#else
  // The doubled backslashes stand for a backslash and an n in the help text, which the shell's
  // printf turns into line ends; they are not line breaks in the help itself.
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
  // The line break belongs to the text searched for, so wrapping this paragraph at another place
  // fails the check even when its words stay the same.
  EXPECT_NE(help.find("--output FILE or\n--output=FILE"), std::string::npos);
}

// Issue 24: the help said kavri reads PDB files only; it reads mmCIF files as well.
TEST(HelpText, Issue24NamesBothStructureFormats) {
  const std::string help = helpText();
  EXPECT_NE(help.find("a structure file (PDB or mmCIF)"), std::string::npos);
  // Finding the new wording says nothing about other places in the text, so the narrower phrases
  // are searched for as well and must be absent throughout.
  EXPECT_EQ(help.find("PDB structure file"), std::string::npos);
  EXPECT_EQ(help.find("the PDB file STRUCTURE"), std::string::npos);
}

// The whole help of each command, as its row makes it: the usage lines, the summary, and the
// options it takes and no other, their help in one column with -h, --help's.
TEST(CommandHelpText, EveryCommandsWholeText) {
  struct HelpCase {
    std::string_view name;
    std::string_view text;
  };
  // Neighbouring literals join into one text, so each line carries its own newline. The help
  // column follows the widest option of the command: "-o, --output OUTPUT" has 19 characters,
  // which with two blanks before and two after puts the help at offset 23, while plot's "-o,
  // --output OUTPUT.svg" has 23 and moves it to 27. An option can also read differently from
  // command to command, as -j does for b-residue and rmsf-residue.
  const HelpCase cases[] = {
      {"b-residue",
       "Usage: kavri b-residue [--names] [--format FORMAT] [-o OUTPUT] [-j N] STRUCTURE\n"
       "       kavri b-residue [--names] [--format FORMAT] -d DIR [-j N] STRUCTURE...\n"
       "\n"
       "      Write the mean B-factor of each residue run of STRUCTURE: the bytes of\n"
       "      the dialogue's B-residue.txt (mode 1; with --names the Y answer).\n"
       "\n"
       "Options:\n"
       "  --names              with residue names and chains\n"
       "  --format FORMAT      report (the default): the dialogue's bytes, CR LF;\n"
       "                       tsv: a header line, then tab-separated rows, LF;\n"
       "                       defattr: a ChimeraX attribute file, LF\n"
       "  -o, --output OUTPUT  the report; - or no -o for standard output\n"
       "  -d, --directory DIR  one report per STRUCTURE in DIR (made if missing),\n"
       "                       named after it and the report: 1hpv.pdb.gz gives\n"
       "                       DIR/1hpv.B-residue.txt (.tsv or .defattr with\n"
       "                       --format tsv or defattr)\n"
       "  -j, --jobs N         N structures at once with -d (default: all cores), or\n"
       "                       N threads reading one STRUCTURE (default: up to 8);\n"
       "                       N from 1 to 1024\n"
       "  -h, --help           print this text and exit\n"},
      {"rmsf-residue",
       "Usage: kavri rmsf-residue [--mean MEAN] [--format FORMAT] [-o OUTPUT]\n"
       "                          STRUCTURE PROFILE\n"
       "\n"
       "      Write the mean RMSF (nm) of each residue run, from PROFILE (the .xvg of\n"
       "      gmx rmsf -o, or kavri's rmsf-atomic.txt): the bytes of the dialogue's\n"
       "      rmsf-residue.txt (mode 2). A PROFILE that does not belong to STRUCTURE\n"
       "      (another number of data lines than atoms, a per-residue profile, a\n"
       "      value that cannot be read) is refused. With --mean mass-msf each line\n"
       "      holds what gmx rmsf -res prints instead: sqrt(sum(m RMSF^2) / sum(m)),\n"
       "      the masses from STRUCTURE's elements.\n"
       "\n"
       "Options:\n"
       "  --mean MEAN          plain (the default): the mean of the atoms' RMSF;\n"
       "                       mass-msf: sqrt(sum(m RMSF^2) / sum(m)), the value\n"
       "                       gmx rmsf -res prints, m the elements' masses\n"
       "  --format FORMAT      report (the default): the dialogue's bytes, CR LF;\n"
       "                       tsv: a header line, then tab-separated rows, LF;\n"
       "                       defattr: a ChimeraX attribute file, LF\n"
       "  -o, --output OUTPUT  the report; - or no -o for standard output\n"
       "  -j, --jobs N         N threads reading STRUCTURE (default: all\n"
       "                       cores, up to 8)\n"
       "  -h, --help           print this text and exit\n"},
      {"rmsf-atomic", "Usage: kavri rmsf-atomic [--format FORMAT] [-o OUTPUT] [-j N] STRUCTURE\n"
                      "       kavri rmsf-atomic [--format FORMAT] -d DIR [-j N] STRUCTURE...\n"
                      "\n"
                      "      Write the RMSF (nm) of each atom from its B-factor: the bytes of the\n"
                      "      dialogue's rmsf-atomic.txt (mode 3).\n"
                      "\n"
                      "Options:\n"
                      "  --format FORMAT      report (the default): the dialogue's bytes, CR LF;\n"
                      "                       tsv: a header line, then tab-separated rows, LF;\n"
                      "                       defattr: a ChimeraX attribute file, LF\n"
                      "  -o, --output OUTPUT  the report; - or no -o for standard output\n"
                      "  -d, --directory DIR  one report per STRUCTURE in DIR (made if missing),\n"
                      "                       named after it and the report: 1hpv.pdb.gz gives\n"
                      "                       DIR/1hpv.rmsf-atomic.txt (.tsv or .defattr with\n"
                      "                       --format tsv or defattr)\n"
                      "  -j, --jobs N         N structures at once with -d (default: all cores), or\n"
                      "                       N threads reading one STRUCTURE (default: up to 8);\n"
                      "                       N from 1 to 1024\n"
                      "  -h, --help           print this text and exit\n"},
      {"paint", "Usage: kavri paint [--b-factor] STRUCTURE REPORT -o OUTPUT\n"
                "\n"
                "      Write a copy of STRUCTURE whose atoms carry the values of REPORT as\n"
                "      their B-factors, every other byte unchanged: in columns 61-66 of the\n"
                "      ATOM and HETATM lines of a PDB file, in the B_iso_or_equiv values of\n"
                "      an mmCIF file. REPORT is one of kavri's reports: B-residue.txt or\n"
                "      rmsf-residue.txt (the value of each residue run) or rmsf-atomic.txt\n"
                "      (one value per atom). Nothing is written when REPORT does not belong\n"
                "      to STRUCTURE. With --b-factor the RMSF values of rmsf-residue.txt or\n"
                "      rmsf-atomic.txt are painted as the B-factors they stand for, in square\n"
                "      angstroms, as gmx rmsf -oq writes them. Colour by it with `spectrum b`\n"
                "      (PyMOL) or `color bfactor` (ChimeraX).\n"
                "\n"
                "Options:\n"
                "  -o, --output OUTPUT  the painted copy; - for standard output\n"
                "  --b-factor           paint B = 8 pi^2/3 (10 RMSF)^2, in square angstroms\n"
                "                       with two decimals, from a report of RMSF values (nm)\n"
                "  -h, --help           print this text and exit\n"},
      {"plot",
       "Usage: kavri plot [--title TEXT] [--label TEXT]... [--structure STRUCTURE]\n"
       "                  -o OUTPUT.svg REPORT...\n"
       "\n"
       "      Draw kavri's reports as an SVG line chart: each value against its place\n"
       "      in the report, with residue numbers (or atom serials) on the ticks and\n"
       "      each chain's name under its part, a break between chains and models,\n"
       "      waters and ions as points. Several REPORTs of the same residues or\n"
       "      atoms are drawn over each other, with a legend. With --structure, a\n"
       "      report without names gets its chains, and a strip over the plot shows\n"
       "      the structure's helices and strands. The title is the REPORTs' names\n"
       "      unless --title gives one. OUTPUT must end in .svg.\n"
       "\n"
       "Options:\n"
       "  -o, --output OUTPUT.svg  the chart; - for standard output\n"
       "  --title TEXT             the chart's title, in UTF-8\n"
       "  --label TEXT             the legend's text for a REPORT, once for each REPORT\n"
       "                           in their order (default: the REPORTs' names)\n"
       "  --structure STRUCTURE    the structure REPORT was made from: its chains,\n"
       "                           waters and HELIX/SHEET records label the chart\n"
       "  -h, --help               print this text and exit\n"},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Equality of the whole text, so a changed blank, wrap or order of options in a row has to be
    // repeated in the table above.
    EXPECT_EQ(commandHelpText(c.name), c.text);
  }
}

// A command's help lists an option exactly when the command takes it (rmsf-atomic --help once
// listed --names, which rmsf-atomic then refused), and its help lines stay within 79 columns.
TEST(CommandHelpText, ListsWhatTheCommandTakesAndNothingElse) {
  struct Spelling {
    std::string_view word;   // the option as its help line starts
    std::string_view listed; // how the help shows it
  };
  // The blank at the end of each listed form makes the option's name match in full, followed by
  // its value or its help. Options such as --mean and --label are not in this table; the whole
  // texts above pin their lines.
  constexpr Spelling spellings[] = {
      {"--output", "--output "},       {"--title", "--title "}, {"--format", "--format "},
      {"--directory", "--directory "}, {"--jobs", "--jobs "},   {"--names", "--names "},
  };
  // Runs over the real table, so a new command is checked without a change here.
  for (const Command& command : commandTable()) {
    if (command.name.starts_with("--")) {
      continue; // --help and --version print their text whatever follows
    }
    SCOPED_TRACE(std::string(command.name));
    const std::string help = commandHelpText(command.name);
    // Cut at the heading because the summary may mention options too, as plot's does with --title.
    // If a command's help had no such heading, substr would throw and fail the test.
    const std::string options = help.substr(help.find("\nOptions:\n"));
    for (const Spelling& spelling : spellings) {
      SCOPED_TRACE(std::string(spelling.word));
      // The value is a word of its own, so a flag and a valued option alike read.
      const std::vector<std::string_view> words = {spelling.word, "report", "x"};
      // Fresh for each spelling, so that nothing parsed for one option carries over to the next.
      CommandArguments parsed;
      std::string problem;
      // The parser gets the mask made from the same row that the help is made from. "report" is
      // chosen as the value because it is one of the words --format accepts; after the flag
      // --names it is simply an operand.
      const bool taken = parseCommandArguments(words, optionMask(command.options), parsed, problem);
      // Two truths are compared, so both faults show: an option listed but refused, and one taken
      // but not listed. For plot and --names both are false, which passes.
      EXPECT_EQ(options.find(spelling.listed) != std::string::npos, taken) << problem;
    }
    std::size_t start = 0;
    // Measures the whole help, usage and summary included. end - start leaves the newline out, so
    // a line of 79 bytes passes and one of 80 fails.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
  }
}

// A usage error shows the usage lines of the row, "usage: " before the first.
TEST(UsageText, TheRowsUsageLines) {
  // "usage: " is as wide as the seven blanks before the second line, so the two forms of the
  // command stay aligned. Exact equality also shows that neither summary nor options follow.
  EXPECT_EQ(usageText("rmsf-atomic"),
            "usage: kavri rmsf-atomic [--format FORMAT] [-o OUTPUT] [-j N] STRUCTURE\n"
            "       kavri rmsf-atomic [--format FORMAT] -d DIR [-j N] STRUCTURE...\n");
  EXPECT_EQ(usageText("paint"),
            "usage: kavri paint [--b-factor] STRUCTURE REPORT -o OUTPUT\n");
}

} // namespace
} // namespace kavri
