// The table of commands, the help and version texts, and the writing of a command's output.
#include "commands/CommandLine.h"

#include <algorithm>

#include "commands/CommandFiles.h"
#include "commands/Paint.h"
#include "commands/Plot.h"
#include "commands/ReportCommands.h"
#include "commands/TrajectoryCommand.h"
#include "platform/Platform.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"

#ifndef KAVRI_VERSION
#error "KAVRI_VERSION must be defined by the build, from project(kavri VERSION ...)"
#endif

namespace kavri {
namespace {

// The part of the help text before the commands: what kavri does, how the dialogue goes, one
// piped run per mode, where the reports go and how a run ends. Lines stay within 79 columns.
// The parts that differ on Windows (how names are typed, the runs from cmd, the interrupts,
// where the manual is) have a text of their own there.
constexpr std::string_view helpIntroduction =
    R"(kavri turns the per-atom B-factors of a structure file (PDB or mmCIF), or the
per-atom RMSF values of a profile, into a plain-text report in fixed columns.

Without arguments kavri asks its questions on the console, one by one: the
mode (1, 2 or 3), the structure file, in mode 1 whether residue names and
chains are wanted (Y/N), in mode 2 the profile file, and last an Enter. It
takes the same answers from a pipe, one answer a line. )";

#if defined(_WIN32)
// The help introduction ends in the middle of a line, with "one answer a line. ", so this text
// starts there and its first line has only the columns left over: 55 are taken, and its 21
// characters bring the line to 76 of the 79. It ends without a line feed for the same reason, as
// helpModes goes on in its last line. A change to either end has to be measured together with its
// neighbour.
constexpr std::string_view helpNames = R"(A slash, a blank or a
comma ends an unquoted answer; a backslash does not, so a name with folders
is typed as it is, examples\1hpv.pdb, and only one with a blank or a slash in
it goes in quotes: 'C:\My Data\1hpv.pdb'.)";
#else
// The same joint as in the Windows text: both ends lie inside a line, and the last one here holds
// 40 characters before helpModes adds its first 32.
constexpr std::string_view helpNames = R"(A slash, a blank or a
comma ends an unquoted answer, so a file name with a folder or a blank in it
is typed in quotes: 'examples/1hpv.pdb'.)";
#endif

// The leading blank parts this sentence from the one helpNames ends with, and the empty line at
// the end sets off helpRuns. Both platforms share this text, so its first line has to fit after
// either form of helpNames.
constexpr std::string_view helpModes = R"( A typed name keeps its first 80
bytes: a longer one is cut, with a line on standard error saying so (the
commands below take names of any length).

Modes and the reports they write in the current folder, replacing any report
of the same name:
  1  B-residue.txt     the mean B-factor of each residue
  2  rmsf-residue.txt  the mean RMSF (nm) of each residue, from a profile: the
                       .xvg of gmx rmsf -o, or kavri's own rmsf-atomic.txt
  3  rmsf-atomic.txt   the RMSF (nm) of each atom, from its B-factor

)";

#if defined(_WIN32)
// No blank stands before an & because the echo of cmd would pass it on as part of the answer; the
// caret at a line's end continues the command. The literal is raw, so the backslashes of the paths
// are printed as written, but a closing parenthesis directly followed by a double quote would end
// it early.
constexpr std::string_view helpRuns =
    R"(One run of each mode, from cmd in the folder of kavri.exe, which holds the
examples (echo. is the final Enter):
  (echo 1& echo examples\1hpv.pdb& echo Y& echo.) | kavri.exe
  (echo 2& echo examples\3al1_md_bfac.pdb& ^
   echo examples\3al1_md_rmsf.xvg& echo.) | kavri.exe
  (echo 3& echo examples\1hpv.pdb& echo.) | kavri.exe
or with the answers in a file, one a line, the last one empty:
  type answers.txt | kavri.exe

Exit status (echo %ERRORLEVEL%):
  0  a normal end, a structure or profile file not found, or Ctrl+C
  1  Ctrl+Break
  2  the console window closed (or logging off, shutting down)
  N  a fatal report "quaxel: severe (N): ..." on standard error, e.g. 24 when
     the answers end before the final Enter, 59 or 64 for a menu answer that
     is not a number, 9 or 38 when a report cannot be written; in a console
     window of its own kavri.exe then waits for Enter before the window closes
)";
constexpr std::string_view helpManual = R"(
The report layouts, the answer rules and the fatal reports: README.txt
beside kavri.exe
)";
#else
// The raw literal keeps each \n as two characters, which the shell's printf turns into line feeds
// when a user runs the line. The double \n at the end of each example gives the last answer its
// line end and then sends the empty line that stands for the final Enter.
constexpr std::string_view helpRuns =
    R"(One run of each mode, from a folder that holds the examples (examples/ of the
source tree; share/doc/kavri/examples where kavri is installed):
  printf "1\n'examples/1hpv.pdb'\nY\n\n" | kavri
  printf "2\n'examples/3al1_md_bfac.pdb'\n'examples/3al1_md_rmsf.xvg'\n\n" \
    | kavri
  printf "3\n'examples/1hpv.pdb'\n\n" | kavri

Exit status:
  0  a normal end, a structure or profile file not found, or Ctrl+C
  1  Ctrl+\ (SIGQUIT)
  2  the terminal closed (SIGHUP), or SIGTERM
  N  a fatal report "quaxel: severe (N): ..." on standard error, e.g. 24 when
     the answers end before the final Enter, 59 or 64 for a menu answer that
     is not a number, 9 or 38 when a report cannot be written
)";
constexpr std::string_view helpManual = R"(
The report layouts, the answer rules and the fatal reports: man kavri
)";
#endif

// The line feed right after the opening parenthesis belongs to the text: it leaves an empty line
// after the last command's summary, which ends in a line feed of its own. helpManual opens the
// same way.
constexpr std::string_view helpClosing = R"(
STRUCTURE and PROFILE may be gzip-compressed; - is standard input, and
-o - standard output; -o FILE may also be written --output FILE or
--output=FILE. The commands exit with 0 when done, 1 when a file is refused or
cannot be written (one line on standard error names it; nothing is left
half-written), 2 for a usage error; kavri COMMAND --help shows a command's
options. Any other first argument starts the dialogue, after one line on
standard error that says so.
)";

// The words are not looked at, so "kavri --help" followed by anything still prints the whole help.
// Status 0 may be returned without a check because writeCommandOutput ends the run itself when the
// text cannot be delivered.
int runHelp(CommandWords /*words*/) {
  writeCommandOutput(helpText());
  return 0;
}

int runVersion(CommandWords /*words*/) {
  writeCommandOutput(versionText());
  return 0;
}

// The options of each command, in the order its --help lists them: the definition's help line,
// or the command's own where its meaning there is its own.
constexpr OptionUse bResidueOptions[] = {
    {namesOption},
    {formatOption},
    {outputOption},
    {directoryOption, "",
     "one report per STRUCTURE in DIR (made if missing),\n"
     "named after it and the report: 1hpv.pdb.gz gives\n"
     "DIR/1hpv.B-residue.txt (.tsv or .defattr with\n"
     "--format tsv or defattr)"},
    {jobsOption},
};
// These lists decide what is accepted as well as what is shown: optionMask turns them into the
// mask the parser goes by, so -d, having no entry here, is refused as an unknown option. An empty
// second field keeps the value name of the option's definition, here N; the third replaces its
// help, which speaks of -d.
constexpr OptionUse rmsfResidueOptions[] = {
    {meanOption},
    {formatOption},
    {outputOption},
    {jobsOption, "", "N threads reading STRUCTURE (default: all\ncores, up to 8)"}};
constexpr OptionUse rmsfAtomicOptions[] = {
    {formatOption},
    {outputOption},
    {directoryOption, "",
     "one report per STRUCTURE in DIR (made if missing),\n"
     "named after it and the report: 1hpv.pdb.gz gives\n"
     "DIR/1hpv.rmsf-atomic.txt (.tsv or .defattr with\n"
     "--format tsv or defattr)"},
    {jobsOption},
};
// The help lines begin at column 23 here: two blanks, the 19 characters of "-o, --output OUTPUT",
// the widest spelling in this list, and two more. That leaves 56 characters for each help line
// within the 79 columns.
constexpr OptionUse rmsfTrajectoryOptions[] = {
    {noFitOption},
    {noMassOption},
    {pbcOption},
    {beginOption},
    {endOption},
    {strideOption},
    {residuesOption},
    {meanOption, "",
     "with --residues: plain (the default), the mean of the\n"
     "atoms' RMSF; mass-msf, sqrt(sum(m RMSF^2) / sum(m)),\n"
     "the value gmx rmsf -res prints"},
    {namesOption, "", "with --residues: residue name and chain on each line"},
    {formatOption, "",
     "report (the default): CR LF lines as rmsf-atomic.txt;\n"
     "tsv: a header line, then tab-separated rows, LF, with\n"
     "names and B = 8 pi^2/3 RMSF^2 in A^2 (as gmx rmsf -oq)"},
    {jobsOption, "",
     "N threads over the frames, N from 1 to 1024 (default:\n"
     "all cores); every N writes the same bytes"},
    {outputOption},
};
constexpr OptionUse paintOptions[] = {
    {outputOption, "", "the painted copy; - for standard output"},
    {bFactorOption},
};
// "OUTPUT.svg" makes the widest spelling 23 characters, so the help starts at column 27 instead of
// 23. The first help line of --label has 52 characters and then ends exactly at column 79, so a
// longer value name here would push it over the limit.
constexpr OptionUse plotOptions[] = {
    {outputOption, "OUTPUT.svg", "the chart; - for standard output"},
    {titleOption},
    {labelOption},
    {structureOption},
};

// A new command is one more row; --help shows its synopsis in the usage lines and its summary
// under "Commands", and the man page gives it an entry under COMMANDS.
constexpr Command commands[] = {
    {"--help", "-h", "kavri --help", "      Print this text and exit.\n", runHelp},
    {"--version", "", "kavri --version", "      Print the version, as \"kavri X.Y.Z\", and exit.\n",
     runVersion},
    {"b-residue", "",
     "kavri b-residue [--names] [--format FORMAT] [-o OUTPUT] [-j N] STRUCTURE\n"
     "kavri b-residue [--names] [--format FORMAT] -d DIR [-j N] STRUCTURE...",
     "      Write the mean B-factor of each residue run of STRUCTURE: the bytes of\n"
     "      the dialogue's B-residue.txt (mode 1; with --names the Y answer).\n",
     runBResidue, bResidueOptions},
    {"rmsf-residue", "",
     "kavri rmsf-residue [--mean MEAN] [--format FORMAT] [-o OUTPUT]\n"
     "                   STRUCTURE PROFILE",
     "      Write the mean RMSF (nm) of each residue run, from PROFILE (the .xvg of\n"
     "      gmx rmsf -o, or kavri's rmsf-atomic.txt): the bytes of the dialogue's\n"
     "      rmsf-residue.txt (mode 2). A PROFILE that does not belong to STRUCTURE\n"
     "      (another number of data lines than atoms, a per-residue profile, a\n"
     "      value that cannot be read) is refused. With --mean mass-msf each line\n"
     "      holds what gmx rmsf -res prints instead: sqrt(sum(m RMSF^2) / sum(m)),\n"
     "      the masses from STRUCTURE's elements.\n",
     runRmsfResidue, rmsfResidueOptions},
    {"rmsf-atomic", "",
     "kavri rmsf-atomic [--format FORMAT] [-o OUTPUT] [-j N] STRUCTURE\n"
     "kavri rmsf-atomic [--format FORMAT] -d DIR [-j N] STRUCTURE...",
     "      Write the RMSF (nm) of each atom from its B-factor: the bytes of the\n"
     "      dialogue's rmsf-atomic.txt (mode 3).\n",
     runRmsfAtomic, rmsfAtomicOptions},
    {"rmsf-trajectory", "", "kavri rmsf-trajectory [OPTION]... STRUCTURE TRAJECTORY...",
     "      Write the RMSF (nm) of each atom of STRUCTURE over the frames of\n"
     "      TRAJECTORY (.xtc, .trr or .dcd; several files are consecutive parts of\n"
     "      one run), each frame fitted onto STRUCTURE as gmx rmsf fits it: the\n"
     "      layout of rmsf-atomic.txt, or with --residues that of rmsf-residue.txt.\n"
     "      STRUCTURE's atoms are the first atoms of every frame, in order (as gmx\n"
     "      trjconv writes a group); its coordinates are the reference, its\n"
     "      elements give the masses.\n",
     runRmsfTrajectory, rmsfTrajectoryOptions},
    {"paint", "", "kavri paint [--b-factor] STRUCTURE REPORT -o OUTPUT",
     "      Write a copy of STRUCTURE whose atoms carry the values of REPORT as\n"
     "      their B-factors, every other byte unchanged: in columns 61-66 of the\n"
     "      ATOM and HETATM lines of a PDB file, in the B_iso_or_equiv values of\n"
     "      an mmCIF file. REPORT is one of kavri's reports: B-residue.txt or\n"
     "      rmsf-residue.txt (the value of each residue run) or rmsf-atomic.txt\n"
     "      (one value per atom). Nothing is written when REPORT does not belong\n"
     "      to STRUCTURE. With --b-factor the RMSF values of rmsf-residue.txt or\n"
     "      rmsf-atomic.txt are painted as the B-factors they stand for, in square\n"
     "      angstroms, as gmx rmsf -oq writes them. Colour by it with `spectrum b`\n"
     "      (PyMOL) or `color bfactor` (ChimeraX).\n",
     runPaint, paintOptions},
    {"plot", "",
     "kavri plot [--title TEXT] [--label TEXT]... [--structure STRUCTURE]\n"
     "           -o OUTPUT.svg REPORT...",
     "      Draw kavri's reports as an SVG line chart: each value against its place\n"
     "      in the report, with residue numbers (or atom serials) on the ticks and\n"
     "      each chain's name under its part, a break between chains and models,\n"
     "      waters and ions as points. Several REPORTs of the same residues or\n"
     "      atoms are drawn over each other, with a legend. With --structure, a\n"
     "      report without names gets its chains, and a strip over the plot shows\n"
     "      the structure's helices and strands. The title is the REPORTs' names\n"
     "      unless --title gives one. OUTPUT must end in .svg.\n",
     runPlot, plotOptions},
};

} // namespace

// The span refers to a constant table with static storage, so it and pointers to its rows stay
// valid for the whole run.
std::span<const Command> commandTable() { return commands; }

// The text passed in must not end in a line feed. "a\nb" gives "a", then the indent and "b", each
// LF-ended; "a\n" would give one more line holding only the indent, because the loop also runs
// once with `at` equal to the size. That same last pass turns an empty text into a single line
// end.
void appendLines(std::string& text, std::string_view lines, std::string_view indent) {
  for (std::size_t at = 0; at <= lines.size();) {
    // find gives npos on the last line; the minimum turns that into the end of the text, so that
    // `end + 1` goes past the size and stops the loop.
    std::size_t end = std::min(lines.find('\n', at), lines.size());
    if (at > 0) {
      text += indent;
    }
    text += lines.substr(at, end - at);
    text += '\n';
    at = end + 1;
  }
}

const Command* commandNamed(std::string_view name) {
  const auto named = std::find_if(std::begin(commands), std::end(commands),
                                  [&](const Command& c) { return c.name == name; });
  // The iterators of a built-in array are plain pointers, so the one found is returned as the
  // row's address.
  return named == std::end(commands) ? nullptr : named;
}

// The views point into the strings of `commandLine`, which must outlive the result. Counting from
// 1 rather than subtracting from the size also copes with a command line that lacks even the
// program's name.
std::vector<std::string_view> argumentsOf(std::span<const std::string> commandLine) {
  std::vector<std::string_view> arguments;
  for (std::size_t i = 1; i < commandLine.size(); ++i) {
    arguments.emplace_back(commandLine[i]);
  }
  return arguments;
}

const Command* findCommand(std::span<const std::string_view> arguments) {
  if (arguments.empty()) {
    return nullptr;
  }
  std::string_view first = arguments.front();
  const auto named = std::find_if(std::begin(commands), std::end(commands), [&](const Command& c) {
    // Most rows have an empty alias. Without the test for that, an empty first argument (kavri "")
    // would equal the alias of --version, the first such row, and print the version instead of
    // starting the dialogue.
    return first == c.name || (!c.alias.empty() && first == c.alias);
  });
  return named == std::end(commands) ? nullptr : named;
}

std::string helpText() {
  std::string text = "Usage: kavri\n";
  for (const Command& command : commands) {
    // Seven blanks are the width of "Usage: ", so that every synopsis stands under the first
    // "kavri". They are written here for a synopsis's first line, which appendLines leaves without
    // an indent, and passed to it for the others.
    text += "       ";
    appendLines(text, command.synopsis, "       ");
  }
  text += '\n';
  // The order of these pieces is fixed by their ends: the introduction, the names and the modes
  // run on within shared lines.
  text += helpIntroduction;
  text += helpNames;
  text += helpModes;
  text += helpRuns;
  text += "\nCommands:\n";
  for (const Command& command : commands) {
    text += "  ";
    std::string synopsis(command.synopsis);
    // The alias is joined to the end of the synopsis, giving "kavri --help, -h". With a synopsis
    // of several lines it would land on the last one.
    if (!command.alias.empty()) {
      synopsis += ", ";
      synopsis += command.alias;
    }
    appendLines(text, synopsis, "  ");
    // Added as it is: a summary already carries its indents and its last line feed, and
    // appendLines would add an extra line.
    text += command.summary;
  }
  text += helpClosing;
  text += helpManual;
  return text;
}

std::string usageText(std::string_view name) {
  std::string text = "usage: ";
  if (const Command* command = commandNamed(name)) {
    appendLines(text, command->synopsis, "       ");
  }
  return text;
}

std::string commandHelpText(std::string_view name) {
  const Command* command = commandNamed(name);
  // A name that has no row, an alias included, gets the general help instead.
  if (command == nullptr) {
    return helpText();
  }
  std::string text = "Usage: ";
  appendLines(text, command->synopsis, "       ");
  text += '\n';
  text += command->summary;
  text += "\nOptions:\n";
  // optionsHelpText adds the row of -h, --help itself, so the section has an entry even for a
  // command without options.
  text += optionsHelpText(command->options);
  return text;
}

// Only the absence of arguments is tested here. That the first one names no command is for the
// caller to have found out, with findCommand, or the line would deny a command that exists.
void noteDialogueStart(std::span<const std::string_view> arguments) {
  if (arguments.empty()) {
    return;
  }
  // The line is put together first so that it goes out in a single write.
  std::string line = "kavri: " + quoted(arguments.front()) +
                     " is not a command; starting the dialogue (kavri --help lists the commands)\n";
  platform::writeStandardError(line.data(), line.size());
}

// The macro is joined to its neighbours as adjacent string literals, so the build has to define it
// with its quotes; a bare number would not compile.
std::string versionText() { return "kavri " KAVRI_VERSION "\n"; }

void writeCommandOutput(std::string_view text) {
  int error = platform::writeStandardOutput(text.data(), text.size());
  if (error != 0) {
    // The system's error code goes along into the report. Callers such as runHelp and commandHelp
    // return 0 straight after this function, so they rely on control not coming back from here.
    raiseFatal(Report::ErrorDuringWrite, streams::consoleOutput, error);
  }
}

} // namespace kavri
