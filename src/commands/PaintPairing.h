// The pairing that painting checks, whatever the structure's format: the structure's atoms, in
// file order, grouped into residue runs as the residue averages group them (or one unit per atom
// for the per-atom report), one to one with the report's lines, by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/ReportLines.h"
#include "inputs/AtomTable.h"
#include "reports/ResidueAverages.h"

namespace kavri {

/// The two input names, as the messages quote them.
struct PaintNames {
  std::string structure;
  std::string report;
};

class PaintPairing {
public:
  PaintPairing(const ReportContents& report, const PaintNames& names);

  /// Takes the next atom of the structure, read from its line `lineNumber`. False with `problem`
  /// set when the unit it begins has another number than its report line, or when the report
  /// is empty.
  [[nodiscard]] bool add(const AtomRecord& atom, std::size_t lineNumber, std::string& problem);

  /// The report line of the atom taken last; nullptr beyond the report's last line.
  const ReportLine* line() const;

  /// False with `problem` set, naming the report's line, when the line of the atom taken last
  /// holds no number to paint: the overflow mark of a value too wide for its columns, NaN or an
  /// infinity, which neither format takes as a B-factor.
  [[nodiscard]] bool valuePaintable(std::string& problem) const;

  /// After the last atom: false with `problem` set when structure and report have different
  /// numbers of units.
  [[nodiscard]] bool finish(std::string& problem) const;

private:
  const ReportContents& report_;
  const PaintNames& names_;
  bool byResidue_;
  ResidueAccumulator runs_;
  std::size_t units_ = 0;
  std::size_t firstExtraLine_ = 0; // the structure line of the first unit beyond the report
  std::int32_t firstExtraNumber_ = 0;
};

} // namespace kavri
