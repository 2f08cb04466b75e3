// The words after a command's name as coreutils read them: operands, options with their values
// ("-o FILE", "-oFILE", "--output FILE", "--output=FILE"), "--" before operands that begin with
// a dash, and "-" as an operand of its own (standard input or output).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

/// The options a command may take, as bits of one mask.
enum CommandOption : unsigned {
  outputOption = 1u << 0,    ///< -o, --output FILE
  titleOption = 1u << 1,     ///< --title TEXT
  formatOption = 1u << 2,    ///< --format report|tsv
  directoryOption = 1u << 3, ///< -d, --directory DIR
  jobsOption = 1u << 4,      ///< -j, --jobs N
  namesOption = 1u << 5,     ///< --names
  meanOption = 1u << 6,      ///< --mean plain|mass-msf
};

/// The words after a command's name, sorted.
struct CommandArguments {
  std::vector<std::string> operands;
  std::optional<std::string> output;
  std::optional<std::string> title;
  std::optional<std::string> format;
  std::optional<std::string> directory;
  std::optional<std::string> jobs;
  std::optional<std::string> mean;
  bool names = false;
  bool help = false; ///< --help or -h: the command prints its usage and does nothing else
};

/// Sorts the words into `parsed`, taking only the options of the mask (and --help, which every
/// command takes). False with `problem` set for an unknown option, an option without its value
/// or one given twice.
[[nodiscard]] bool parseCommandArguments(std::span<const std::string_view> words, unsigned options,
                                         CommandArguments& parsed, std::string& problem);

/// The usage error of a command: "kavri NAME: PROBLEM" and the command's usage lines on
/// standard error. Returns 2, the status of a usage error.
int usageError(std::string_view command, std::string_view problem);

/// Prints the command's own help on standard output. Returns 0.
int commandHelp(std::string_view command);

} // namespace kavri
