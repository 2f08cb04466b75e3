// The report commands' reading: the structure streams through the one door in chunks, each atom
// line converted once with the atom line's plan as it passes and added straight into what the
// report needs (the sums of each residue run, or the report lines of its atoms), so that memory
// grows with the report and not with the input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavri {

class Selection;

/// Which of the dialogue's reports a command makes.
enum class CommandReport { BResidue, RmsfResidue, RmsfAtomic };

/// What makes one residue: a run of atom lines with one residue number, as the dialogue groups
/// them (Runs), or with one chain, residue number and insertion code, a new model starting new
/// residues, as the field names them (Full).
enum class ResidueGrouping { Runs, Full };

struct StreamedRequest {
  CommandReport report = CommandReport::BResidue;
  bool tsv = false;     ///< the tab-separated form
  bool names = false;   ///< b-residue with residue names and chains
  unsigned threads = 1; ///< threads reading the structure's chunks
  ResidueGrouping residues = ResidueGrouping::Runs;
  const Selection* selection = nullptr; ///< only the atoms it matches; nullptr for all
  std::string_view selectionText;       ///< as given, for the refusal of an empty selection
  bool perChain = false; ///< one summary line per chain and model in place of the lines
  bool defattr = false;  ///< a ChimeraX attribute file, whatever `tsv` says
};

/// A report as it was made, in pieces to be written one after the other.
using ReportPieces = std::vector<std::string>;

struct ProfileSurvey;

/// The profile `name` (surveyed in `survey`) against the structure `structure` of `atoms` atoms:
/// false with `problem` set for a profile of B-factors, a per-residue profile, a value that does
/// not read, or another number of data lines than atoms.
[[nodiscard]] bool checkProfile(const std::string& structure, const std::string& name,
                                const ProfileSurvey& survey, std::size_t atoms,
                                std::string& problem);

/// Makes the report of `structure` (and `profile`, for rmsf-residue) into `report`: the bytes the
/// dialogue writes, or the tab-separated table. False with `problem` set, naming the file (and
/// the line where there is one): an input that cannot be read, a structure without atom
/// records, a selection that matches none of them, an atom line with blank B-factor columns
/// (b-residue and rmsf-atomic), a profile that does not belong to the structure or holds
/// B-factors.
[[nodiscard]] bool makeStreamedReport(const StreamedRequest& request, const std::string& structure,
                                      const std::string& profile, ReportPieces& report,
                                      std::string& problem);

} // namespace kavri
