// The reports as ChimeraX attribute-assignment files (`open NAME.defattr` assigns them): three
// header lines, then one line a residue or atom, a tab, its atom specifier, a tab and its
// value, written as the tab-separated report writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavri {

/// What the file's values belong to.
enum class DefattrRecipient { Residues, Atoms };

/// The names the reports' attributes get: prefixed so that none is a name ChimeraX has already.
inline constexpr std::string_view meanBAttribute = "kavri_mean_b";
inline constexpr std::string_view meanRmsfAttribute = "kavri_mean_rmsf";
inline constexpr std::string_view rmsfAttribute = "kavri_rmsf";
/// rmsf-residue --mean mass-msf: what gmx rmsf -res prints.
inline constexpr std::string_view massWeightedRmsfAttribute = "kavri_mass_weighted_rmsf";

/// "attribute: NAME", "match mode: 1-to-1", "recipient: residues" (or "atoms"), LF-ended.
void appendDefattrHeader(std::string& text, std::string_view attribute, DefattrRecipient recipient);

/// The line of one residue: "\t/A:12\t23.45\n"; an insertion code follows the number
/// ("/A:56B"), and a blank chain leaves the chain out (":201").
void appendDefattrResidueRow(std::string& text, std::string_view chain, std::int32_t residueNumber,
                             char insertionCode, double value, int decimals);

/// The line of one atom: "\t/A:12@CA\t0.0871\n", the atom name without its blanks.
void appendDefattrAtomRow(std::string& text, std::string_view chain, std::int32_t residueNumber,
                          char insertionCode, std::string_view atomName, float value, int decimals);

} // namespace kavri
