// The console lines of the dialogue as the end-to-end tests expect them, byte for byte, and the
// check of a fatal ending's standard error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "support/TestRun.h"

namespace kavri::test {

/// A structure without any atom line: the run goes through every step with an empty table.
inline constexpr std::string_view noAtoms = "HEADER    NO ATOMS HERE\r\nEND\r\n";

inline const std::string banner = consoleLines({
    "Convert PDB B-factor/rmsf of atoms to residue (Average atoms')",
    "Convert PDB atomic B-factor to atomic rmsf",
    "Programmed by the kavri maintainers (kavri@example.org)",
    "First release: 2008-Aug-22  Last update: 2022-Aug-30",
    "Press Ctrl+C to exit",
    "",
});
inline const std::string menu = consoleLines({
    "1 Atomic B-factor convert to residue",
    "2 Atomic rmsf convert to residue",
    "3 Convert pdb atomic B-factor to atomic rmsf",
    "Input 1 or 2 or 3",
});
inline const std::string structurePrompt = consoleLines({"Input pdb filename, e.g. C:\\ltwd.pdb"});
inline const std::string loading = consoleLines({"Loading...", ""});
inline const std::string wrongInput = consoleLines({"Wrong input, input again"});
inline const std::string namesQuestion = consoleLines({"Output Residue Name and ChainID? (Y/N)"});
inline const std::string profilePrompt =
    consoleLines({"Input gmx rmsf result (.xvg) or kavri result filename, e.g. D:\\test.xvg", ""});

/// The closing lines of a run that wrote `report`.
inline std::string closing(std::string_view report) {
  return consoleLines(
      {"", "Finished, result has been saved to " + std::string(report), "Press any key to exit"});
}

/// The header line of the stack listing that follows every fatal report.
inline const std::string listingHeader =
    "Image              PC                Routine            Line        Source             \n";

/// Standard error of a fatal ending: the report's own lines, then the stack listing.
inline void expectFatal(const RunResult& result, int status, const std::string& lines) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.err.substr(0, lines.size()), lines);
  EXPECT_EQ(result.err.substr(std::min(lines.size(), result.err.size()), listingHeader.size()),
            listingHeader);
}

} // namespace kavri::test
