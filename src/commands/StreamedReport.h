// The report commands' reading: the structure streams through the one door in chunks, each atom
// line converted once with the atom line's plan as it passes and added straight into what the
// report needs (the sums of each residue run, or the report lines of its atoms), so that memory
// grows with the report and not with the input.
#pragma once

#include <string>
#include <vector>

namespace kavri {

/// Which of the dialogue's reports a command makes.
enum class CommandReport { BResidue, RmsfResidue, RmsfAtomic };

struct StreamedRequest {
  CommandReport report = CommandReport::BResidue;
  bool tsv = false;     ///< the tab-separated form
  bool names = false;   ///< b-residue with residue names and chains
  unsigned threads = 1; ///< threads reading the structure's chunks
  bool defattr = false; ///< a ChimeraX attribute file, whatever `tsv` says
};

/// A report as it was made, in pieces to be written one after the other.
using ReportPieces = std::vector<std::string>;

/// Makes the report of `structure` (and `profile`, for rmsf-residue) into `report`: the bytes the
/// dialogue writes, or the tab-separated table. False with `problem` set, naming the file (and
/// the line where there is one): an input that cannot be read, a structure without atom
/// records, an atom line with blank B-factor columns (b-residue and rmsf-atomic), a profile that
/// does not belong to the structure or holds B-factors.
[[nodiscard]] bool makeStreamedReport(const StreamedRequest& request, const std::string& structure,
                                      const std::string& profile, ReportPieces& report,
                                      std::string& problem);

} // namespace kavri
