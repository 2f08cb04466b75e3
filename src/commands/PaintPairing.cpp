// The pairing of structure and report for painting, and the messages that name the first place
// where the two disagree.
#include "commands/PaintPairing.h"

#include "commands/CommandFiles.h"

namespace kavri {
namespace {

std::string lineOf(std::size_t number, const std::string& name) {
  return "line " + std::to_string(number) + " of " + quoted(name);
}

} // namespace

// Both references are kept, not copied, so report and names must outlive the pairing. Every kind
// but RmsfAtomic is paired by residue run.
PaintPairing::PaintPairing(const ReportContents& report, const PaintNames& names)
    : report_(report), names_(names), byResidue_(report.kind != ReportKind::RmsfAtomic) {}

bool PaintPairing::add(const AtomRecord& atom, std::size_t lineNumber, std::string& problem) {
  // Since the very first atom is refused here, its line number is the one the message gives as the
  // first.
  if (report_.kind == ReportKind::Empty) {
    problem = quoted(names_.report) + " is empty, but " + quoted(names_.structure) +
              " has atom lines, the first at line " + std::to_string(lineNumber);
    return false;
  }
  const std::string_view unitName = byResidue_ ? "residue run" : "atom";
  const std::string_view numberName = byResidue_ ? "residue" : "serial";
  bool beginsUnit = true;
  std::int32_t number = atom.serial;
  if (byResidue_) {
    // Read before addAtom takes the atom: the first atom begins a unit though no run ends before
    // it. The value passed is 0 and the finished mean is dropped, as only the run boundaries
    // matter here.
    const bool begun = runs_.runBegun;
    ResidueMean finished{};
    beginsUnit = addAtom(runs_, atom.residueNumber, 0.0f, finished) || !begun;
    number = atom.residueNumber;
  }
  if (beginsUnit) {
    ++units_;
    // Units beyond the report are not refused here but counted on, so that finish can tell the
    // full count. With 3 lines and 5 runs, run 4 is the one remembered.
    if (units_ == report_.lines.size() + 1) {
      firstExtraLine_ = lineNumber;
      firstExtraNumber_ = number;
    }
    // Units count from 1 and lines from 0, so unit 1 is checked against lines[0]. The check is
    // made once per unit, at its first atom.
    if (units_ <= report_.lines.size() && report_.lines[units_ - 1].number != number) {
      const ReportLine& paired = report_.lines[units_ - 1];
      problem = std::string(unitName) + " " + std::to_string(units_) + " of " +
                quoted(names_.structure) + " (line " + std::to_string(lineNumber) + ") is " +
                std::string(numberName) + " " + std::to_string(number) + ", but " +
                lineOf(paired.lineNumber, names_.report) + " is " + std::string(numberName) + " " +
                std::to_string(paired.number);
      return false;
    }
  }
  return true;
}

const ReportLine* PaintPairing::line() const {
  // Before the first atom units_ is 0, and units_ - 1 would wrap around; the first test prevents
  // that.
  return units_ >= 1 && units_ <= report_.lines.size() ? &report_.lines[units_ - 1] : nullptr;
}

bool PaintPairing::valuePaintable(std::string& problem) const {
  const ReportLine* paired = line();
  double number = 0.0;
  // A unit without a report line passes, as finish refuses it later. The number read is dropped;
  // only whether the text converts counts.
  if (paired == nullptr || valueOf(paired->value, report_.decimals, number)) {
    return true;
  }
  problem = lineOf(paired->lineNumber, names_.report) + " holds no value to paint: '" +
            std::string(paired->value) + "'";
  return false;
}

bool PaintPairing::finish(std::string& problem) const {
  if (report_.kind == ReportKind::Empty || units_ == report_.lines.size()) {
    return true;
  }
  const std::string_view unitName = byResidue_ ? "residue run" : "atom";
  const std::string_view numberName = byResidue_ ? "residue" : "serial";
  const std::string counts =
      quoted(names_.report) + " has " + std::to_string(report_.lines.size()) +
      (report_.lines.size() == 1 ? " line, but " : " lines, but ") + quoted(names_.structure) +
      " has " + std::to_string(units_) + " " + std::string(unitName) + "s";
  if (units_ > report_.lines.size()) {
    problem = counts + ": " + std::string(unitName) + " " +
              std::to_string(report_.lines.size() + 1) + " (line " +
              std::to_string(firstExtraLine_) + ", " + std::string(numberName) + " " +
              std::to_string(firstExtraNumber_) + ") has no line in the report";
  } else {
    // Here units_ is below the number of lines, so it is the index of the first unpaired one:
    // after 3 units, lines[3], the fourth.
    const ReportLine& extra = report_.lines[units_];
    problem = counts + ": " + lineOf(extra.lineNumber, names_.report) + " (" +
              std::string(numberName) + " " + std::to_string(extra.number) + ") has no " +
              std::string(unitName) + " in the structure";
  }
  return false;
}

} // namespace kavri
