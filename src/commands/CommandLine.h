// The command line of kavri: without arguments, or with a first argument it does not know, it
// runs the console dialogue; a first argument that names a command runs that command instead.
// The commands are the rows of one table, and --help describes them row by row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

/// The arguments a command gets: those after its name.
using CommandArguments = std::span<const std::string_view>;

/// One command of the command line.
struct Command {
  std::string_view name;     ///< the first argument that selects it, e.g. "--version"
  std::string_view alias;    ///< another spelling of the name, e.g. "-h"; empty when none
  std::string_view synopsis; ///< its usage line, e.g. "kavri --version"
  std::string_view summary;  ///< its entry in the help text: lines indented by six, LF-ended
  int (*run)(CommandArguments arguments); ///< does the work; returns the exit status
};

/// Every command, in the order --help lists them.
std::span<const Command> commandTable();

/// The arguments after the program's name in the words of a command line (the name first),
/// empty when there are none.
std::vector<std::string_view> argumentsOf(std::span<const std::string> commandLine);

/// The command that the first argument names; nullptr without arguments or for a first argument
/// that names no command, which kavri ignores on purpose: the dialogue runs as always.
const Command* findCommand(std::span<const std::string_view> arguments);

/// The text of `kavri --help`, LF line ends.
std::string helpText();

/// The text of `kavri --version`: "kavri X.Y.Z" and LF.
std::string versionText();

/// Writes the text to standard output in one write. When the system refuses it (no standard
/// output, a full disk, a closed pipe) the run ends with report 38 for the console output, so
/// a text that was not delivered never ends with status 0.
void writeCommandOutput(std::string_view text);

} // namespace kavri
