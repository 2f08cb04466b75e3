// Fuzz target of the commands in src/commands/ on arbitrary structure, report and profile bytes
// held by the fake platform. The checks are a model written apart from the commands: a painted
// file has the structure's lines in order, each the same bytes except columns 61-66 of an atom
// line (which a short line reaches with blanks); a plot is one SVG document; an accepted report
// command (b-residue, rmsf-residue, rmsf-atomic) writes the very bytes that the dialogue writes
// into its report for the same files; every refusal is one line "kavri NAME: ..." on standard
// error with status 1, writes nothing and leaves an older OUTPUT as it was; nothing is left
// open, allocated or hidden beside the output.
//
// Input: byte 0 chooses the command (bits 3-5, their value modulo 5: 0 paint or plot by bit 0,
// 1 b-residue, 2 b-residue --names, 3 rmsf-residue, 4 rmsf-atomic), whether an older OUTPUT
// exists (bit 1) and whether a title is given to plot (bit 2); byte 1 cuts every read of a file
// to that many bytes (0: no cut). The rest is the structure, then the marker "~~~\n", then the
// report of paint and plot, or the profile of rmsf-residue.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ReadingModel.h"
#include "commands/Paint.h"
#include "commands/Plot.h"
#include "commands/ReportCommands.h"
#include "driver/RunDriver.h"
#include "run/FileStreams.h"

namespace kavri::fuzz {
namespace {

constexpr std::string_view reportMarker = "~~~\n";
constexpr std::string_view olderOutput = "an older output\n";

// The lines of a file cut after each LF, line ends kept: "A\r\nB" gives "A\r\n" and "B".
std::vector<std::string_view> linesWithEnds(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A line's end as the readers take it: the LF and one CR before it.
std::string_view endOf(std::string_view line) {
  std::size_t length = line.ends_with('\n') ? 1 : 0;
  if (line.size() > length && line[line.size() - length - 1] == '\r') {
    ++length;
  }
  return line.substr(line.size() - length);
}

bool isAtomLine(std::string_view text) {
  return text.starts_with("ATOM  ") || text.starts_with("HETATM");
}

// The painted line against its structure line: the same bytes, except that an atom line may
// carry six new bytes in columns 61-66, reached with blanks when the line is shorter.
void checkPaintedLine(std::string_view before, std::string_view after, std::size_t number) {
  const std::string where = "line " + std::to_string(number) + " of the painted file";
  if (before == after) {
    return;
  }
  const std::string_view end = endOf(before);
  check(endOf(after) == end, where + ": another line end", after);
  const std::string_view text = before.substr(0, before.size() - end.size());
  const std::string_view painted = after.substr(0, after.size() - end.size());
  check(isAtomLine(text), where + ": a line that is no atom line changed", after);
  std::string padded(text);
  if (padded.size() < 60) {
    padded.resize(60, ' ');
  }
  check(painted.size() == std::max<std::size_t>(padded.size(), 66), where + ": another length",
        after);
  check(painted.substr(0, 60) == padded.substr(0, 60), where + ": columns 1-60 changed", after);
  if (padded.size() > 66) {
    check(painted.substr(66) == padded.substr(66), where + ": columns after 66 changed", after);
  }
}

void checkPainted(std::string_view structure, std::string_view painted) {
  // A UTF-8 byte order mark before the first line is left out of the painted copy, so that a
  // viewer sees the first line as it is.
  if (structure.starts_with("\xEF\xBB\xBF")) {
    structure.remove_prefix(3);
  }
  // An mmCIF structure is painted in its B_iso_or_equiv values, which are words, not columns;
  // the mmcif target and the end-to-end tests hold that painting.
  if (mayBeMmcif(structure)) {
    return;
  }
  const std::vector<std::string_view> before = linesWithEnds(structure);
  const std::vector<std::string_view> after = linesWithEnds(painted);
  check(before.size() == after.size(), "the painted file has another number of lines", painted);
  for (std::size_t i = 0; i < before.size(); ++i) {
    checkPaintedLine(before[i], after[i], i + 1);
  }
}

void checkPlot(std::string_view svg) {
  check(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "),
        "the plot does not start as an SVG document", svg);
  check(svg.ends_with("</svg>\n"), "the plot does not end its SVG document", svg);
  check(svg.find('\r') == std::string_view::npos, "a CR in the plot", svg);
}

// A report command and the dialogue's answers that make the same report.
struct ReportCommand {
  const char* name;
  int (*run)(std::span<const std::string_view>);
  bool names;
  const char* answers;
  const char* report;
};
constexpr ReportCommand reportCommands[] = {
    {"b-residue", runBResidue, false, "1\ns.pdb\nN\n\n", "B-residue.txt"},
    {"b-residue", runBResidue, true, "1\ns.pdb\nY\n\n", "B-residue.txt"},
    {"rmsf-residue", runRmsfResidue, false, "2\ns.pdb\nr.txt\n\n", "rmsf-residue.txt"},
    {"rmsf-atomic", runRmsfAtomic, false, "3\ns.pdb\n\n", "rmsf-atomic.txt"},
};

bool isGzip(std::string_view bytes) { return bytes.starts_with("\x1F\x8B"); }

// The dialogue's report for the same files, as a run of the dialogue on the fake writes it.
void checkAgainstTheDialogue(const ReportCommand& c, std::string_view structure,
                             std::string_view profile, const std::string& out) {
  if (isGzip(structure) || (c.run == runRmsfResidue && isGzip(profile))) {
    return; // the dialogue reads gzip data as text; only the commands unpack it
  }
  fake::fakePlatform().setStandardInput(c.answers);
  const Ending ending = runToEnd([] {
    runDriver();
    finishRun();
  });
  // An empty structure with an empty profile: the command writes its empty report, while the
  // dialogue meets the end of the profile in its header skip (report 24) with its report
  // empty too. Any other accepted input is a whole run of the dialogue.
  check(
      ending.ended && (ending.report == 0 || out.empty()),
      [&] {
        return std::string(c.name) + " accepted what the dialogue ends with report " +
               std::to_string(ending.report);
      },
      fake::fakePlatform().standardError());
  check(
      fake::fakePlatform().fileContents(c.report) == out,
      [&] { return std::string(c.name) + " wrote other bytes than the dialogue's report"; }, out);
}

} // namespace
} // namespace kavri::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri;
  using namespace kavri::fuzz;
  if (size < 2) {
    return 0;
  }
  const unsigned choice = (data[0] >> 3) % 5;
  const ReportCommand* reportCommand = choice == 0 ? nullptr : &reportCommands[choice - 1];
  const bool painting = (data[0] & 1) == 0;
  const bool older = (data[0] & 2) != 0;
  const bool titled = (data[0] & 4) != 0;
  const std::size_t readSize = data[1];
  std::string_view rest = bytesOf(data + 2, size - 2);
  const std::string_view structure = takeUntil(rest, reportMarker);
  const std::string_view report = rest;

  resetPlatform();
  fake::FakePlatform& fake = fake::fakePlatform();
  fake.addFile("s.pdb", std::string(structure));
  fake.addFile("r.txt", std::string(report));
  if (older) {
    fake.addFile("out", std::string(olderOutput));
  }
  if (readSize > 0) {
    fake.limitReadSize(readSize);
  }
  const std::size_t liveBefore = fake.liveAllocations();
  std::vector<std::string_view> words;
  std::string name;
  if (reportCommand != nullptr) {
    name = reportCommand->name;
    if (reportCommand->names) {
      words.push_back("--names");
    }
    words.insert(words.end(), {"-o", "out", "s.pdb"});
    if (reportCommand->run == runRmsfResidue) {
      words.push_back("r.txt");
    }
  } else if (painting) {
    name = "paint";
    words = {"s.pdb", "r.txt", "-o", "out"};
  } else {
    name = "plot";
    words = {"r.txt", "-o", "out"};
    if (titled) {
      words.insert(words.end(), {"--title", structure.substr(0, 40)});
    }
  }
  int status = -1;
  const Ending ending = runToEnd([&] {
    status = reportCommand != nullptr ? reportCommand->run(words)
             : painting               ? runPaint(words)
                                      : runPlot(words);
  });
  check(!ending.ended, "the command ended the process");

  const std::string err = fake.standardError();
  check(fake.standardOutput().empty(), "the command wrote to standard output");
  check(fake.openHandles() == 0, "a file was left open");
  check(fake.liveAllocations() == liveBefore, "memory of the platform's was left");
  std::vector<std::string> names = {"out", "r.txt", "s.pdb"};
  if (status == 1) {
    check(err.starts_with("kavri " + name + ": ") && err.find('\n') == err.size() - 1,
          "a refusal is not one line of the command", err);
    if (!older) {
      names.erase(names.begin());
    }
    check(fake.fileNames() == names, "a refusal left another file", err);
    if (older) {
      check(fake.fileContents("out") == olderOutput, "a refusal changed the older output", err);
    }
    return 0;
  }
  check(
      status == 0, [&] { return "status " + std::to_string(status); }, err);
  check(err.empty(), "a command that succeeded wrote to standard error", err);
  check(fake.fileNames() == names, "the output is missing, or another file was left");
  const std::string out = fake.fileContents("out");
  if (reportCommand != nullptr) {
    checkAgainstTheDialogue(*reportCommand, structure, report, out);
  } else if (painting) {
    checkPainted(structure, out);
  } else {
    checkPlot(out);
  }
  return 0;
}
