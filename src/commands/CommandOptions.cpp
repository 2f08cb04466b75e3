// The definitions of the options and the reading of a command's words. An option is known by
// its spelling alone; its value is the rest of the word or the next word, whatever that holds
// ("-o -" writes to standard output).
#include "commands/CommandOptions.h"

#include <algorithm>
#include <charconv>

#include "commands/CommandFiles.h"
#include "commands/CommandLine.h"
#include "platform/Platform.h"

namespace kavri {
namespace {

// One option: how it is spelled, the name of its value in the help (empty for a flag), its help
// line and, for an option that takes one of a few words, those words.
struct OptionDefinition {
  CommandOption option;
  std::string_view shortName; // "-o", or empty
  std::string_view longName;  // "--output"
  std::string_view valueName; // "OUTPUT"; empty for a flag, which takes no value
  std::string_view help;      // LF between its lines
  std::span<const std::string_view> choices = {};
  bool repeatable = false; // given more than once, each value kept in the order of the words
};

constexpr std::string_view formatChoices[] = {"report", "tsv", "defattr"};
constexpr std::string_view meanChoices[] = {"plain", "mass-msf"};
constexpr std::string_view pbcChoices[] = {"whole", "none"};

// A new option is one more row; its help lines are written for the column of the widest
// spelling of the commands that take it (23 for the report commands), within 79 columns.
constexpr OptionDefinition definitions[] = {
    {outputOption, "-o", "--output", "OUTPUT", "the report; - or no -o for standard output"},
    {titleOption, "", "--title", "TEXT", "the chart's title, in UTF-8"},
    {formatOption, "", "--format", "FORMAT",
     "report (the default): the dialogue's bytes, CR LF;\n"
     "tsv: a header line, then tab-separated rows, LF;\n"
     "defattr: a ChimeraX attribute file, LF",
     formatChoices},
    {directoryOption, "-d", "--directory", "DIR",
     "one report per STRUCTURE in DIR (made if missing),\n"
     "named after it and the report: 1hpv.pdb.gz gives\n"
     "DIR/1hpv.NAME.txt, NAME the report's name, e.g. B-residue"},
    {jobsOption, "-j", "--jobs", "N",
     "N structures at once with -d (default: all cores), or\n"
     "N threads reading one STRUCTURE (default: up to 8);\n"
     "N from 1 to 1024"},
    {namesOption, "", "--names", "", "with residue names and chains"},
    {labelOption,
     "",
     "--label",
     "TEXT",
     "the legend's text for a REPORT, once for each REPORT\n"
     "in their order (default: the REPORTs' names)",
     {},
     true},
    {structureOption, "", "--structure", "STRUCTURE",
     "the structure REPORT was made from: its chains,\n"
     "waters and HELIX/SHEET records label the chart"},
    {meanOption, "", "--mean", "MEAN",
     "plain (the default): the mean of the atoms' RMSF;\n"
     "mass-msf: sqrt(sum(m RMSF^2) / sum(m)), the value\n"
     "gmx rmsf -res prints, m the elements' masses",
     meanChoices},
    {noFitOption, "", "--nofit", "", "take the frames as they are, without a fit"},
    {noMassOption, "", "--unweighted", "", "fit without masses (MDAnalysis' and mdtraj's default)"},
    {pbcOption, "", "--pbc", "MODE",
     "whole (the default): every atom at the periodic image\n"
     "nearest to where STRUCTURE puts it, so mdrun's own\n"
     ".xtc needs no trjconv first; none: as stored",
     pbcChoices},
    {beginOption, "", "--begin", "PS", "the first time taken, in ps (as gmx -b)"},
    {endOption, "", "--end", "PS", "the last time taken, in ps (as gmx -e)"},
    {strideOption, "", "--stride", "N", "every Nth of those frames, from the first"},
    {residuesOption, "", "--residues", "", "one line per residue run instead of one per atom"},
    {bFactorOption, "", "--b-factor", "",
     "paint B = 8 pi^2/3 (10 RMSF)^2, in square angstroms\n"
     "with two decimals, from a report of RMSF values (nm)"},
};

const OptionDefinition& definitionOf(CommandOption option) {
  return *std::find_if(std::begin(definitions), std::end(definitions),
                       [&](const OptionDefinition& d) { return d.option == option; });
}

// "-o, --output OUTPUT", "--names": the option as its help line shows it.
std::string spellingOf(const OptionUse& use) {
  const OptionDefinition& definition = definitionOf(use.option);
  std::string spelling;
  if (!definition.shortName.empty()) {
    spelling += definition.shortName;
    spelling += definition.longName.empty() ? "" : ", ";
  }
  spelling += definition.longName;
  const std::string_view valueName = use.valueName.empty() ? definition.valueName : use.valueName;
  if (!valueName.empty()) {
    spelling += ' ';
    spelling += valueName;
  }
  return spelling;
}

// "unknown format 'csv' (report or tsv)": a value that is none of its option's words.
bool checkChoice(const OptionDefinition& definition, std::string_view value, std::string& problem) {
  const auto choices = definition.choices;
  if (choices.empty() || std::find(choices.begin(), choices.end(), value) != choices.end()) {
    return true;
  }
  std::string_view what = definition.longName;
  what.remove_prefix(2);
  problem = "unknown " + std::string(what) + " " + quoted(value) + " (";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    problem += i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ";
    problem += choices[i];
  }
  problem += ")";
  return false;
}

} // namespace

bool CommandArguments::has(CommandOption option) const {
  return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == option; });
}

std::optional<std::string> CommandArguments::value(CommandOption option) const {
  for (const auto& [givenOption, value] : given) {
    if (givenOption == option) {
      return value;
    }
  }
  return std::nullopt;
}

unsigned optionMask(std::span<const OptionUse> options) {
  unsigned mask = 0;
  for (const OptionUse& use : options) {
    mask |= use.option;
  }
  return mask;
}

// "-o out.txt", "-oout.txt", "--output out.txt" and "--output=out.txt" are one option;
// "-" is an operand; after "--" every word is.
bool parseCommandArguments(std::span<const std::string_view> words, unsigned options,
                           CommandArguments& parsed, std::string& problem) {
  parsed = CommandArguments{};
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      parsed.help = true;
      continue;
    }
    std::string_view name = word;
    std::string_view value;
    bool hasValue = false;
    if (word.starts_with("--")) {
      if (std::size_t equals = word.find('='); equals != word.npos) {
        name = word.substr(0, equals);
        value = word.substr(equals + 1);
        hasValue = true;
      }
    } else if (word.size() > 2) {
      name = word.substr(0, 2);
      value = word.substr(2);
      hasValue = true;
    }
    const auto known = std::find_if(std::begin(definitions), std::end(definitions), [&](auto& d) {
      return (options & d.option) != 0 && (name == d.longName || name == d.shortName);
    });
    const bool takesValue = known != std::end(definitions) && !known->valueName.empty();
    if (known == std::end(definitions) || (hasValue && !takesValue)) {
      problem = "unknown option " + quoted(hasValue && name.starts_with("--") ? name : word);
      return false;
    }
    if (takesValue && !hasValue) {
      if (i + 1 == words.size()) {
        problem = "option " + quoted(name) + " needs a value";
        return false;
      }
      value = words[++i];
    }
    if (parsed.has(known->option) && !known->repeatable) {
      problem = "option " + quoted(name) + " is given twice";
      return false;
    }
    parsed.given.emplace_back(known->option, std::string(value));
  }
  // The values are checked once every word is read, so that a word that makes no option is told
  // first.
  for (const auto& [option, value] : parsed.given) {
    if (!checkChoice(definitionOf(option), value, problem)) {
      return false;
    }
  }
  return true;
}

bool readCommandWords(std::string_view name, std::span<const std::string_view> words,
                      CommandArguments& parsed, int& status) {
  const Command* command = commandNamed(name);
  std::string problem;
  if (!parseCommandArguments(words, command != nullptr ? optionMask(command->options) : 0, parsed,
                             problem)) {
    status = usageError(name, problem);
    return false;
  }
  if (parsed.help) {
    status = commandHelp(name);
    return false;
  }
  return true;
}

std::string optionsHelpText(std::span<const OptionUse> options) {
  constexpr std::string_view helpSpelling = "-h, --help";
  std::size_t width = helpSpelling.size();
  for (const OptionUse& use : options) {
    width = std::max(width, spellingOf(use).size());
  }
  const std::string column(2 + width + 2, ' ');
  std::string text;
  auto appendOption = [&](std::string_view spelling, std::string_view help) {
    text += "  ";
    text += spelling;
    text.append(width - spelling.size() + 2, ' ');
    appendLines(text, help, column);
  };
  for (const OptionUse& use : options) {
    appendOption(spellingOf(use), use.help.empty() ? definitionOf(use.option).help : use.help);
  }
  appendOption(helpSpelling, "print this text and exit");
  return text;
}

bool readWholeNumber(std::string_view text, unsigned least, unsigned most, unsigned& number) {
  unsigned read = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || read < least ||
      read > most) {
    return false;
  }
  number = read;
  return true;
}

int usageError(std::string_view command, std::string_view problem) {
  sayProblem(command, problem);
  const std::string usage = usageText(command);
  platform::writeCommandError(usage.data(), usage.size());
  return 2;
}

int commandHelp(std::string_view command) {
  writeCommandOutput(commandHelpText(command));
  return 0;
}

} // namespace kavri
