// The per-residue reports: the mean B-factor (mode 1) or the mean RMSF (mode 2) of every run of
// consecutive atoms that share a residue number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"

namespace kavri {

/// Which value of the atoms is averaged.
enum class AveragedValue { BFactor, Rmsf };

/// The running state of one averaging pass.
struct ResidueAccumulator {
  bool runBegun = false;          ///< false until the first atom
  std::int32_t residueNumber = 0; ///< of the run being summed
  std::int32_t atomCount = 0;
  double sum = 0.0; ///< of the run's values, each widened from 32 bits
};

/// One line of a residue report: the run's residue number and the mean of its values.
struct ResidueMean {
  std::int32_t residueNumber;
  double mean;                ///< the 64-bit sum divided by the atom count, in 64-bit arithmetic
  std::int32_t atomCount = 0; ///< of the run
};

/// Adds one atom to the pass. When the atom begins a new run after a finished one, returns true
/// with the finished run's line in `finished`; the atom before this one was that run's last.
[[nodiscard]] bool addAtom(ResidueAccumulator& accumulator, std::int32_t residueNumber, float value,
                           ResidueMean& finished);

/// The line of the run in hand; call only once a run has begun.
ResidueMean runInHand(const ResidueAccumulator& accumulator);

/// Calls `line(mean, lastAtom)` for every residue run of `table` in order, with the run's last
/// atom: the one walk behind every residue report.
template <typename LineVisitor>
void forEachResidueRun(const AtomTable& table, AveragedValue value, LineVisitor&& line) {
  ResidueAccumulator accumulator;
  ResidueMean finished{};
  for (std::size_t position = 1; position <= table.size(); ++position) {
    const AtomRecord& atom = table.at(position);
    const float atomValue = value == AveragedValue::BFactor ? atom.bFactor : atom.rmsf;
    if (addAtom(accumulator, atom.residueNumber, atomValue, finished)) {
      line(finished, table.at(position - 1));
    }
  }
  if (accumulator.runBegun) {
    line(runInHand(accumulator), table.at(table.size()));
  }
}

/// Writes the line of one residue run through `writer`, the run's last atom having
/// `residueName` (3 characters) and `chain`: the line `writeResidueAverages` writes for it.
void writeResidueLine(FixedFieldWriter& writer, AveragedValue value, char letter,
                      const ResidueMean& line, std::string_view residueName, char chain);

/// The header line of the tab-separated residue report.
void appendResidueTsvHeader(std::string& text, AveragedValue value);
/// The row of one residue run, as `writeResidueAveragesTsv` appends it.
void appendResidueTsvRow(std::string& text, AveragedValue value, const ResidueMean& line,
                         std::string_view residueName, char chain);

/// Writes one line per residue run to `stream`. For B-factors, `letter` picks the layout: N or
/// n plain, Y or y with residue name and chain; any other letter writes nothing.
void writeResidueAverages(const AtomTable& table, AveragedValue value, StreamNumber stream,
                          char letter);
/// The same lines, through `writer`.
void writeResidueAverages(const AtomTable& table, AveragedValue value, FixedFieldWriter& writer,
                          char letter);

/// Appends the same runs to `text` as tab-separated rows under a header line, LF-ended: residue
/// number, residue name and chain of the run's last atom, atom count and mean.
void writeResidueAveragesTsv(const AtomTable& table, AveragedValue value, std::string& text);

} // namespace kavri
