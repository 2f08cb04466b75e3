// What a chart takes from the structure its report was made from: the chain and residue name of
// each residue run (or of each atom, for a per-atom report), and the helices and strands of its
// HELIX and SHEET records, so that a report without names gets its chain labels, its waters and
// ions, and a secondary-structure strip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

/// One place of a report as the structure names it.
struct StructurePlace {
  std::int32_t number = 0; ///< residue number
  char chain = ' ';
  std::string residueName; ///< trimmed
};

/// A helix ('H') or strand ('E') from residue `first` to `last` of one chain.
struct SecondaryRange {
  char kind = 'H';
  char chain = ' ';
  std::int32_t first = 0;
  std::int32_t last = 0;
};

/// What the chart knows of the structure.
struct StructureFacts {
  std::vector<StructurePlace> residueRuns; ///< one per run of atom lines of one residue number
  std::vector<StructurePlace> atoms;       ///< one per atom line
  std::vector<SecondaryRange> ranges;      ///< in the order of the records
};

/// Reads the structure `name` (PDB or mmCIF, gzip-compressed or not, "-" for standard input).
/// False with `problem` set ("'NAME': reason").
[[nodiscard]] bool readStructureFacts(const std::string& name, StructureFacts& facts,
                                      std::string& problem);

/// The helices and strands of the HELIX and SHEET records of a PDB text.
std::vector<SecondaryRange> secondaryRangesOf(std::string_view pdbText);

/// The same of an mmCIF text, from its `_struct_conf` helices and `_struct_sheet_range` strands.
std::vector<SecondaryRange> mmcifSecondaryRangesOf(std::string_view mmcifText);

/// True for the residue names of water (HOH, WAT, SOL, ...) and of single-atom ions (NA, CL,
/// MG, ...), which a chart draws as points rather than as a line.
bool isWaterOrIon(std::string_view residueName);

} // namespace kavri
