// The three reports as commands: b-residue, rmsf-residue and rmsf-atomic write the bytes the
// dialogue writes into B-residue.txt, rmsf-residue.txt and rmsf-atomic.txt (or a tab-separated
// table of the same values), for files named on the command line.
#pragma once

#include <span>
#include <string_view>

namespace kavri {

/// `kavri b-residue [--names] [--format FORMAT] [-o OUTPUT | -d DIR [-j N]] STRUCTURE...`
int runBResidue(std::span<const std::string_view> words);

/// `kavri rmsf-residue [--format FORMAT] [-o OUTPUT] STRUCTURE PROFILE`
int runRmsfResidue(std::span<const std::string_view> words);

/// `kavri rmsf-atomic [--format FORMAT] [-o OUTPUT | -d DIR [-j N]] STRUCTURE...`
int runRmsfAtomic(std::span<const std::string_view> words);

} // namespace kavri
