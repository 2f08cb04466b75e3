// The report layouts as the writer fills them, checked column by column:
//   "    5  20.00"          Integer 5, Skip 1, Fixed 6.2                  (B-residue.txt)
//   "    5  20.00 GLY  A"   the same, Skip 1, Text 3, Skip 2, Text 1      (B-residue.txt)
//   "    5 0.0871"          Integer 5, Skip 1, Fixed 6.4                  (rmsf-residue.txt)
//   "    1   0.0872"        Integer 5, Skip 3, Fixed 6.4                  (rmsf-atomic.txt)
// A Fixed 6.2 value has its point in its fourth column, a Fixed 6.4 value in its second, so the
// two twelve-column reports are told apart by any line that holds a number.
#include "commands/ReportLines.h"

#include <cmath>

#include "commands/CommandFiles.h"
#include "fixedcol/FieldConversion.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "inputs/InputSource.h"

namespace kavri {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The Integer 5 field of a line, by the rules every Integer field is read with; one without a
// digit is no number here, as the writer always puts one there.
bool readNumber(std::string_view text, std::int32_t& number) {
  return text.find_first_of("0123456789") != std::string_view::npos && convertInteger(text, number);
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// What a six-column Fixed value says of its decimals: 2 or 4 from the place of its point, 0 for
// the words and asterisks, which any Fixed field may hold; -1 for no Fixed 6.2 or 6.4 text.
// "-.1234" is a Fixed 6.4 value whose 0 did not fit.
int decimalsOf(std::string_view value) {
  if (value == "******") {
    return 0;
  }
  std::size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return -1;
  }
  std::string_view body = value.substr(first);
  if (body == "NaN" || body == "Inf" || body == "-Inf") {
    return 0;
  }
  std::size_t point = value.find('.');
  if (point != 1 && point != 3) {
    return -1;
  }
  std::size_t digitsFrom = value[first] == '-' ? first + 1 : first;
  for (std::size_t i = digitsFrom; i < value.size(); ++i) {
    if (i != point && !isDigit(value[i])) {
      return -1;
    }
  }
  const bool digitBeforePoint = digitsFrom < point;
  if (point == 3 && !digitBeforePoint) {
    return -1; // Fixed 6.2 always has room for the 0 before its point
  }
  if (point == 1 && !digitBeforePoint && value[0] != '-') {
    return -1;
  }
  return point == 3 ? 2 : 4;
}

enum class LineShape { Twelve, Named, Atomic, None };

// The columns of the three line shapes, from the layouts the reports are written with: the
// number is the first field of each, the value the third.
constexpr std::size_t twelveWidth = nominalWidth(plainResidueLayout);
constexpr std::size_t namedWidth = nominalWidth(namedResidueLayout);
constexpr std::size_t atomicWidth = nominalWidth(atomicRmsfLayout);
constexpr std::size_t residueValueColumn = columnOf(plainResidueLayout, 2);
constexpr std::size_t atomicValueColumn = columnOf(atomicRmsfLayout, 2);
constexpr std::size_t nameColumn = columnOf(namedResidueLayout, 4);
constexpr std::size_t chainColumn = columnOf(namedResidueLayout, 6);
constexpr std::size_t numberWidth = plainResidueLayout[0].width;
constexpr std::size_t valueWidth = plainResidueLayout[2].width;
static_assert(nominalWidth(rmsfResidueLayout) == twelveWidth &&
              columnOf(rmsfResidueLayout, 2) == residueValueColumn &&
              columnOf(namedResidueLayout, 2) == residueValueColumn &&
              atomicRmsfLayout[0].width == numberWidth && atomicRmsfLayout[2].width == valueWidth);

struct LineReading {
  LineShape shape = LineShape::None;
  int decimals = 0; // 0 when the value does not tell
  ReportLine line;
};

LineReading readLine(std::string_view text) {
  LineReading reading;
  std::string_view value;
  if (text.size() == twelveWidth && text[numberWidth] == ' ') {
    value = text.substr(residueValueColumn, valueWidth);
    reading.shape = LineShape::Twelve;
  } else if (text.size() == namedWidth && text[numberWidth] == ' ' && text[nameColumn - 1] == ' ' &&
             isBlank(text.substr(nameColumn + 3, 2))) {
    value = text.substr(residueValueColumn, valueWidth);
    reading.shape = LineShape::Named;
    reading.line.chain = text[chainColumn];
    reading.line.residueName = text.substr(nameColumn, 3);
  } else if (text.size() == atomicWidth &&
             isBlank(text.substr(numberWidth, atomicValueColumn - numberWidth))) {
    value = text.substr(atomicValueColumn, valueWidth);
    reading.shape = LineShape::Atomic;
  } else {
    return reading;
  }
  const int decimals = decimalsOf(value);
  const bool fits = decimals >= 0 && readNumber(text.substr(0, numberWidth), reading.line.number) &&
                    (reading.shape == LineShape::Twelve ||
                     decimals != (reading.shape == LineShape::Named ? 4 : 2));
  if (!fits) {
    reading.shape = LineShape::None;
    return reading;
  }
  reading.decimals = decimals;
  reading.line.value = value;
  return reading;
}

std::string_view shapeName(LineShape shape, int decimals) {
  switch (shape) {
  case LineShape::Twelve:
    return decimals == 4 ? "rmsf-residue.txt" : decimals == 2 ? "plain B-residue.txt" : "residue";
  case LineShape::Named:
    return "B-residue.txt with names and chains";
  case LineShape::Atomic:
    return "rmsf-atomic.txt";
  case LineShape::None:
    break;
  }
  return "unknown";
}

// The tab-separated reports, as the commands' --format tsv writes them: a header line, then one
// row a line, "5\tGLY\tA\t\t1\t3\t20.00" for a residue and "1\tGLY\tA\t5\t\tCA\t1\t0.0872" for an
// atom; and the earlier forms without the insertion code, model and atom name.
struct TsvForm {
  std::string_view header;
  ReportKind kind;
  int decimals;
  std::size_t cells;
  std::size_t atomsCell; // the residue's atom count; 0 for none
};
constexpr TsvForm tsvForms[] = {
    {"residue\tresidue_name\tchain\tinsertion_code\tmodel\tatoms\tmean_b_factor",
     ReportKind::BResidueNamed, 2, 7, 5},
    {"residue\tresidue_name\tchain\tinsertion_code\tmodel\tatoms\tmean_rmsf_nm",
     ReportKind::RmsfResidue, 4, 7, 5},
    {"serial\tresidue_name\tchain\tresidue\tinsertion_code\tatom_name\tmodel\trmsf_nm",
     ReportKind::RmsfAtomic, 4, 8, 0},
    {"residue\tresidue_name\tchain\tatoms\tmean_b_factor", ReportKind::BResidueNamed, 2, 5, 3},
    {"residue\tresidue_name\tchain\tatoms\tmean_rmsf_nm", ReportKind::RmsfResidue, 4, 5, 3},
    {"serial\tresidue_name\tchain\trmsf_nm", ReportKind::RmsfAtomic, 4, 4, 0},
};
constexpr std::size_t mostCells = 8;

// A whole number as the TSV writes it: an optional minus and digits, within 32 bits.
bool readTsvNumber(std::string_view text, std::int32_t& number) {
  const bool negative = text.starts_with('-');
  if (negative) {
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) {
    return false;
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) {
    return false;
  }
  number = static_cast<std::int32_t>(value);
  return true;
}

bool readTsvReport(std::string_view bytes, const std::string& name, ReportContents& report,
                   std::string& problem) {
  TextLines lines(bytes);
  TextLine line;
  (void)lines.next(line); // the format was told by this line
  const TsvForm* form = nullptr;
  for (const TsvForm& each : tsvForms) {
    if (line.text == each.header) {
      form = &each;
    }
  }
  if (form == nullptr) {
    problem = "line 1 of " + quoted(name) + " is no header of kavri's tab-separated reports";
    return false;
  }
  report.kind = form->kind;
  report.decimals = form->decimals;
  report.chains = true;
  while (lines.next(line)) {
    std::string_view cells[mostCells];
    std::size_t count = 0;
    std::string_view rest = line.text;
    for (;;) {
      const std::size_t tab = rest.find('\t');
      if (count < mostCells) {
        cells[count] = rest.substr(0, tab);
      }
      ++count;
      if (tab == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(tab + 1);
    }
    ReportLine row;
    const bool fits = count == form->cells && readTsvNumber(cells[0], row.number) &&
                      (form->atomsCell == 0 ||
                       (readTsvNumber(cells[form->atomsCell], row.atoms) && row.atoms > 0)) &&
                      !cells[form->cells - 1].empty();
    if (!fits) {
      problem = "line " + std::to_string(line.number) + " of " + quoted(name) +
                " is not a row of its header's " + std::to_string(form->cells) + " cells";
      return false;
    }
    row.chain = cells[2].empty() ? ' ' : cells[2].front();
    if (form->atomsCell != 0 && form->cells == 7 && !cells[3].empty()) {
      row.insertionCode = cells[3].front();
    }
    row.residueName = cells[1];
    row.value = cells[form->cells - 1];
    row.lineNumber = line.number;
    report.lines.push_back(row);
  }
  if (report.lines.empty()) {
    report.kind = ReportKind::Empty;
  }
  return true;
}

} // namespace

bool readReport(std::string_view bytes, const std::string& name, ReportContents& report,
                std::string& problem) {
  report = ReportContents{};
  InputFormat format = InputFormat::FixedColumns;
  if (tellFormat(bytes, true, format) && format == InputFormat::KavriTsv) {
    return readTsvReport(bytes, name, report, problem);
  }
  TextLines lines(bytes);
  TextLine line;
  LineShape shape = LineShape::None;
  int decimals = 0;       // 0 until a line tells
  std::size_t toldAt = 0; // the line that told them
  while (lines.next(line)) {
    LineReading reading = readLine(line.text);
    if (reading.shape == LineShape::None) {
      problem = "line " + std::to_string(line.number) + " of " + quoted(name) +
                " is in none of kavri's report layouts (B-residue.txt, rmsf-residue.txt, "
                "rmsf-atomic.txt)";
      return false;
    }
    if (shape == LineShape::None) {
      shape = reading.shape;
    }
    const bool sameShape = reading.shape == shape;
    const bool sameDecimals =
        reading.decimals == 0 || decimals == 0 || reading.decimals == decimals;
    if (!sameShape || !sameDecimals) {
      problem = "line " + std::to_string(line.number) + " of " + quoted(name) + " is a " +
                std::string(shapeName(reading.shape, reading.decimals)) + " line, but line " +
                std::to_string(sameShape ? toldAt : 1) + " is a " +
                std::string(shapeName(shape, decimals)) + " line";
      return false;
    }
    if (decimals == 0 && reading.decimals != 0) {
      decimals = reading.decimals;
      toldAt = line.number;
    }
    reading.line.lineNumber = line.number;
    report.lines.push_back(reading.line);
  }
  // A Ctrl+Z line ends the data of a report as of any file kavri reads; the report writer
  // never writes one.
  switch (shape) {
  case LineShape::None:
    report.kind = ReportKind::Empty;
    break;
  case LineShape::Twelve:
    report.kind = decimals == 2   ? ReportKind::BResidue
                  : decimals == 4 ? ReportKind::RmsfResidue
                                  : ReportKind::ResidueMean;
    report.decimals = decimals == 4 ? 4 : 2;
    break;
  case LineShape::Named:
    report.kind = ReportKind::BResidueNamed;
    report.decimals = 2;
    report.chains = true;
    break;
  case LineShape::Atomic:
    report.kind = ReportKind::RmsfAtomic;
    report.decimals = 4;
    break;
  }
  return true;
}

bool valueOf(std::string_view value, int decimals, double& number) {
  float read = 0.0f;
  if (value.find('*') != std::string_view::npos || !convertFixed(value, decimals, read) ||
      !std::isfinite(read)) {
    return false;
  }
  number = static_cast<double>(read);
  return true;
}

} // namespace kavri
