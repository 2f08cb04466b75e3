// Fuzz target of a whole run of the dialogue, in each mode, on an arbitrary structure and
// profile held by the fake platform, with the system's reads of the files cut at a size the
// input picks. The run ends in-process (see FuzzSupport.h); the target then checks how it
// ended, the form of every console line, and every byte of the report against the plain
// reading model: the atoms as the model reads them, the profile merged by the model, the
// residue runs and the lines put together here (each number field from the writer's own
// formatFixed and the report's rmsfFromBFactor, which have targets and tests of their own).
//
// Input: byte 0 chooses the mode (its value modulo 3, plus 1), the letter answered in mode 1
// (bit 2: Y or N), a missing structure (bits 3-5 all set) or a missing profile (bits 6-7 both
// set); byte 1 cuts every read of a file to that many bytes (0: no cut). The rest is the
// structure, then the marker "~~~\n", then the profile.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ReadingModel.h"
#include "driver/RunDriver.h"
#include "fixedcol/FieldConversion.h"
#include "fixedcol/FixedFieldWriter.h"
#include "reports/AtomicRmsf.h"
#include "run/FileStreams.h"

namespace kavri::fuzz {
namespace {

constexpr std::string_view profileMarker = "~~~\n";

// The lines of a report file, each of which must end in CR LF.
std::vector<std::string> reportLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    check(end != std::string::npos, "a report line without CR LF", bytes.substr(start));
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// An Integer 5 field as the writer shows it.
std::string integerText(std::int32_t value) {
  std::string digits = std::to_string(value);
  return digits.size() > 5 ? std::string(5, '*') : std::string(5 - digits.size(), ' ') + digits;
}

// What an atom line puts into the table, as the reading model reads it: a field that an earlier
// failing field keeps from being read holds the table's starting value (blanks, 0, NaN).
struct ModelAtom {
  std::int32_t serial = 0;
  std::int32_t residueNumber = 0;
  float bFactor = 0.0f;
  std::string residueName;
  char chain = ' ';
  float rmsf = std::numeric_limits<float>::quiet_NaN();
};

std::vector<ModelAtom> modelAtoms(std::string_view structure) {
  std::vector<ModelAtom> atoms;
  for (const ModelLine& line : modelLines(structure)) {
    if (line.endsData) {
      break;
    }
    std::string recordName = line.text.substr(0, 6);
    recordName.resize(6, ' ');
    if (recordName != "ATOM  " && recordName != "HETATM") {
      continue;
    }
    std::vector<ModelValue> values = modelValuesOf(atomLineLayout, ' ');
    for (ModelValue& value : values) {
      value.integer = 0;
      value.real = std::numeric_limits<float>::quiet_NaN();
    }
    (void)modelFields(line.text, atomLineLayout, values); // a failing line keeps its slot
    ModelAtom atom;
    atom.serial = values[1].integer;
    atom.residueName = values[4].text;
    atom.chain = values[5].text[0];
    atom.residueNumber = values[6].integer;
    atom.bFactor = values[12].real;
    atoms.push_back(atom);
  }
  return atoms;
}

// The value of a line whose atom number has six digits or more from before column 6 on, as gmx
// rmsf writes atoms past 99,999 ("100000   0.1833"): its second blank-separated word. False for
// every other line, which is read by its columns.
bool wideProfileValue(std::string_view line, bool& converted, float& value) {
  std::size_t first = 0;
  while (first < line.size() && line[first] == ' ') {
    ++first;
  }
  std::size_t end = first;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
    ++end;
  }
  if (first >= 5 || end - first < 6 || (end < line.size() && line[end] != ' ')) {
    return false;
  }
  std::size_t start = end;
  while (start < line.size() && line[start] == ' ') {
    ++start;
  }
  std::size_t stop = start;
  while (stop < line.size() && line[stop] != ' ') {
    ++stop;
  }
  converted = stop > start && convertFixed(line.substr(start, stop - start), 4, value);
  return true;
}

// The profile's values into the atoms, by position: its "@" and "#" lines skipped, then one
// value per line in columns 9-14 (or a wide line's second word) until a line that does not
// convert (its failure value is kept), the end of the data, or the last atom.
void mergeModelProfile(std::string_view profile, std::vector<ModelAtom>& atoms) {
  static constexpr FieldLayout valueLayout = profileValueLayout;
  const std::vector<ModelLine> lines = modelLines(profile);
  std::size_t next = 0;
  while (next < lines.size() && !lines[next].text.empty() &&
         (lines[next].text[0] == '@' || lines[next].text[0] == '#')) {
    ++next;
  }
  for (ModelAtom& atom : atoms) {
    if (next == lines.size() || lines[next].endsData) {
      break;
    }
    bool converted = false;
    float wide = atom.rmsf;
    if (wideProfileValue(lines[next].text, converted, wide)) {
      ++next;
      atom.rmsf = wide;
    } else {
      std::vector<ModelValue> values = modelValuesOf(valueLayout, ' ');
      values[0].real = atom.rmsf;
      converted = modelFields(lines[next++].text, valueLayout, values);
      atom.rmsf = values[0].real;
    }
    if (!converted) {
      break;
    }
  }
}

// The report lines of the mode: one per atom in mode 3, one per run of atoms with the same
// residue number otherwise, with the mean of the run's values and, with names, the residue name
// and chain of the run's last atom.
std::vector<std::string> modelReport(const std::vector<ModelAtom>& atoms, int mode, bool names) {
  std::vector<std::string> lines;
  if (mode == 3) {
    for (const ModelAtom& atom : atoms) {
      lines.push_back(integerText(atom.serial) + "   " +
                      formatFixed(rmsfFromBFactor(atom.bFactor), 6, 4));
    }
    return lines;
  }
  for (std::size_t first = 0; first < atoms.size();) {
    std::size_t end = first;
    double sum = 0.0;
    while (end < atoms.size() && atoms[end].residueNumber == atoms[first].residueNumber) {
      sum += static_cast<double>(mode == 1 ? atoms[end].bFactor : atoms[end].rmsf);
      ++end;
    }
    const double mean = sum / static_cast<double>(end - first);
    std::string line =
        integerText(atoms[first].residueNumber) + " " + formatFixed(mean, 6, mode == 1 ? 2 : 4);
    if (names) {
      line += " " + atoms[end - 1].residueName + "  " + atoms[end - 1].chain;
    }
    lines.push_back(line);
    first = end;
  }
  return lines;
}

// True when the profile has a line after its "@" and "#" header lines, before its data ends.
bool profileHasData(std::string_view profile) {
  for (const ModelLine& line : modelLines(profile)) {
    if (line.endsData) {
      return false;
    }
    if (line.text.empty() || (line.text[0] != '@' && line.text[0] != '#')) {
      return true;
    }
  }
  return false;
}

void runOnce(std::string_view input) {
  std::uint8_t control = input.empty() ? 0 : static_cast<std::uint8_t>(input[0]);
  std::uint8_t cut = input.size() < 2 ? 0 : static_cast<std::uint8_t>(input[1]);
  input.remove_prefix(std::min<std::size_t>(2, input.size()));
  const int mode = 1 + control % 3;
  const char letter = (control & 4) != 0 ? 'N' : 'Y';
  const bool structureMissing = (control & 0x38) == 0x38;
  const bool profileMissing = (control & 0xC0) == 0xC0;
  const std::string_view structure = takeUntil(input, profileMarker);
  const std::string_view profile = input;

  std::string answers =
      std::to_string(mode) + "\n" + (structureMissing ? "absent.pdb\n" : "structure.pdb\n");
  if (mode == 1) {
    answers += std::string(1, letter) + "\n";
  }
  if (mode == 2) {
    answers += profileMissing ? "absent.xvg\n" : "profile.xvg\n";
  }
  answers += "\n";

  resetPlatform();
  fake::fakePlatform().addFile("structure.pdb", std::string(structure));
  fake::fakePlatform().addFile("profile.xvg", std::string(profile));
  fake::fakePlatform().setStandardInput(answers);
  fake::fakePlatform().limitReadSize(cut);
  Ending ending = runToEnd([] {
    runDriver();
    finishRun();
  });
  check(ending.ended, "the run did not end");
  check(fake::fakePlatform().openHandles() == 0, "a file left open at the end of the run");
  if (!structureMissing && mayBeMmcif(structure)) {
    return; // read as mmCIF: the column model below does not hold
  }

  // Every console line is a blank, the message and CR LF.
  const std::string console = fake::fakePlatform().standardOutput();
  for (std::size_t start = 0; start < console.size();) {
    std::size_t end = console.find("\r\n", start);
    check(end != std::string::npos && console[start] == ' ', "a console line out of form",
          console.substr(start));
    start = end + 2;
  }

  const bool stopsQuietly = structureMissing || (mode == 2 && profileMissing);
  const bool profileEnds = !stopsQuietly && mode == 2 && !profileHasData(profile);
  check(
      ending.report == (profileEnds ? 24 : 0),
      [&] { return "the run ended with report " + std::to_string(ending.report); },
      fake::fakePlatform().standardError());
  if (ending.report != 0) {
    return;
  }
  check(fake::fakePlatform().standardError().empty(),
        "standard error written in a run that ends well", fake::fakePlatform().standardError());
  const std::string lastLine = structureMissing ? " File not found, press any key to exit\r\n"
                               : stopsQuietly   ? " rmsf file not found, press any key to exit\r\n"
                                                : " Press any key to exit\r\n";
  check(console.ends_with(lastLine), "the last console line", console);
  if (stopsQuietly) {
    // A missing profile is looked for after its report was created: the report stays empty.
    check(structureMissing || fake::fakePlatform().fileContents("rmsf-residue.txt").empty(),
          "a report for a missing profile");
    return;
  }

  const char* reportName = mode == 1   ? "B-residue.txt"
                           : mode == 2 ? "rmsf-residue.txt"
                                       : "rmsf-atomic.txt";
  check(fake::fakePlatform().fileExists(reportName), "no report file");
  const std::vector<std::string> lines = reportLines(fake::fakePlatform().fileContents(reportName));
  const std::size_t length = mode == 3 ? 14 : mode == 1 && letter == 'Y' ? 19 : 12;
  for (const std::string& line : lines) {
    check(line.size() == length, "a report line of another length", line);
  }

  std::vector<ModelAtom> atoms = modelAtoms(structure);
  if (mode == 2) {
    mergeModelProfile(profile, atoms);
  }
  const std::vector<std::string> expected = modelReport(atoms, mode, mode == 1 && letter == 'Y');
  check(lines.size() == expected.size(), [&] {
    return std::to_string(lines.size()) + " report lines for " + std::to_string(expected.size());
  });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check(
        lines[i] == expected[i],
        [&] { return "report line " + std::to_string(i + 1) + " is not \"" + expected[i] + "\""; },
        lines[i]);
  }
}

} // namespace
} // namespace kavri::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavri::fuzz::runOnce(kavri::fuzz::bytesOf(data, size));
  return 0;
}
