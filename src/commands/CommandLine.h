// The command line of kavri: without arguments, or with a first argument it does not know, it
// runs the console dialogue; a first argument that names a command runs that command instead.
// The commands are the rows of one table, and --help describes them row by row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandOptions.h"

namespace kavri {

/// The words a command gets: those after its name.
using CommandWords = std::span<const std::string_view>;

/// One command of the command line: its row of the table. `kavri NAME --help`, its usage errors
/// and the options its words may hold all come from the row.
struct Command {
  std::string_view name;          ///< the first argument that selects it, e.g. "--version"
  std::string_view alias;         ///< another spelling of the name, e.g. "-h"; empty when none
  std::string_view synopsis;      ///< its usage lines, LF between them, e.g. "kavri --version"
  std::string_view summary;       ///< its entry in the help text: lines indented by six, LF-ended
  int (*run)(CommandWords words); ///< does the work; returns the exit status
  std::span<const OptionUse> options = {}; ///< the options it takes, in the order --help lists
};

/// Every command, in the order --help lists them.
std::span<const Command> commandTable();

/// The arguments after the program's name in the words of a command line (the name first),
/// empty when there are none.
std::vector<std::string_view> argumentsOf(std::span<const std::string> commandLine);

/// The command that the first argument names; nullptr without arguments or for a first argument
/// that names no command, which kavri ignores on purpose: the dialogue runs as always.
const Command* findCommand(std::span<const std::string_view> arguments);

/// Appends the lines of `lines` (LF between them), each LF-ended, `indent` before each line after
/// the first: the usage lines under "Usage: ", an option's help under its first line.
void appendLines(std::string& text, std::string_view lines, std::string_view indent);

/// The row of the command named `name` (not an alias); nullptr when there is none.
const Command* commandNamed(std::string_view name);

/// The text of `kavri --help`, LF line ends.
std::string helpText();

/// The text of `kavri NAME --help`: the command's usage lines, its summary and its options.
std::string commandHelpText(std::string_view name);

/// "usage: " and the command's usage lines, each LF-ended, for its usage errors.
std::string usageText(std::string_view name);

/// For a first argument that names no command, the line on standard error that says so before
/// the dialogue starts; nothing without arguments.
void noteDialogueStart(std::span<const std::string_view> arguments);

/// The text of `kavri --version`: "kavri X.Y.Z" and LF.
std::string versionText();

/// Writes the text to standard output in one write. When the system refuses it (no standard
/// output, a full disk, a closed pipe) the run ends with report 38 for the console output, so
/// a text that was not delivered never ends with status 0.
void writeCommandOutput(std::string_view text);

} // namespace kavri
