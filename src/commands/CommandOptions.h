// The words after a command's name as coreutils read them: operands, options with their values
// ("-o FILE", "-oFILE", "--output FILE", "--output=FILE"), "--" before operands that begin with
// a dash, and "-" as an operand of its own (standard input or output). Each option is defined
// once, with its spelling and its help line; a command's row lists the options it takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri {

/// The options a command may take, as bits of one mask. A new option is one more bit here and
/// one more definition in CommandOptions.cpp; a command takes it by naming it in its row.
enum CommandOption : unsigned {
  outputOption = 1u << 0,    ///< -o, --output FILE
  titleOption = 1u << 1,     ///< --title TEXT
  formatOption = 1u << 2,    ///< --format report|tsv|defattr
  directoryOption = 1u << 3, ///< -d, --directory DIR
  jobsOption = 1u << 4,      ///< -j, --jobs N
  namesOption = 1u << 5,     ///< --names
  labelOption = 1u << 6,     ///< --label TEXT, once for each REPORT of a chart
  structureOption = 1u << 7, ///< --structure STRUCTURE
  meanOption = 1u << 8,      ///< --mean plain|mass-msf
  noFitOption = 1u << 9,     ///< --nofit
  noMassOption = 1u << 10,   ///< --unweighted
  pbcOption = 1u << 11,      ///< --pbc whole|none
  beginOption = 1u << 12,    ///< --begin PS
  endOption = 1u << 13,      ///< --end PS
  strideOption = 1u << 14,   ///< --stride N
  residuesOption = 1u << 15, ///< --residues
  bFactorOption = 1u << 20,  ///< --b-factor
};

/// An option as a command's row lists it: the definition's value name and help line, or the
/// command's own where they are given (-o of plot is OUTPUT.svg, "the chart").
struct OptionUse {
  CommandOption option;
  std::string_view valueName = {}; ///< e.g. "OUTPUT.svg"; empty for the definition's
  std::string_view help = {};      ///< its help, LF between lines; empty for the definition's
};

/// The words after a command's name, sorted: the operands in order, and the options given,
/// looked up by their bit.
struct CommandArguments {
  std::vector<std::string> operands;
  bool help = false; ///< --help or -h: the command prints its usage and does nothing else
  /// The options given, in the order of the words; a flag with an empty value.
  std::vector<std::pair<CommandOption, std::string>> given;

  /// Whether the option was given (a flag such as --names, or one with a value).
  [[nodiscard]] bool has(CommandOption option) const;

  /// The value given to the option; nullopt when it was not given.
  [[nodiscard]] std::optional<std::string> value(CommandOption option) const;
};

/// The mask of every option in the list.
[[nodiscard]] unsigned optionMask(std::span<const OptionUse> options);

/// Sorts the words into `parsed`, taking only the options of the mask (and --help, which every
/// command takes). False with `problem` set for an unknown option, an option without its value
/// or one given twice, and then for a value that is none of its option's choices.
[[nodiscard]] bool parseCommandArguments(std::span<const std::string_view> words, unsigned options,
                                         CommandArguments& parsed, std::string& problem);

/// Reads the words of the command `name` by the options of its row. False once the words have
/// ended the run, with `status` set: the command's help printed (0) or a usage error told (2).
[[nodiscard]] bool readCommandWords(std::string_view name, std::span<const std::string_view> words,
                                    CommandArguments& parsed, int& status);

/// The "Options:" lines of a command's help: each option of the list, then -h, --help, the
/// help lines in one column after the widest spelling.
[[nodiscard]] std::string optionsHelpText(std::span<const OptionUse> options);

/// Reads `text` as a whole number from `least` to `most` (N of -j: 1 to 1024).
[[nodiscard]] bool readWholeNumber(std::string_view text, unsigned least, unsigned most,
                                   unsigned& number);

/// The usage error of a command: "kavri NAME: PROBLEM" and the command's usage lines on
/// standard error. Returns 2, the status of a usage error.
int usageError(std::string_view command, std::string_view problem);

/// Prints the command's own help on standard output. Returns 0.
int commandHelp(std::string_view command);

} // namespace kavri
