// The run from banner to final wait. Every message and every file action happens here, in
// the order the user sees; the readers and reports do the work at the steps named below.
#include "driver/RunDriver.h"

#include <string_view>

#include "inputs/AtomTable.h"
#include "inputs/ProfileReader.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/ResidueAverages.h"
#include "run/ConsoleDialogue.h"
#include "run/FileStreams.h"

namespace kavri {
namespace {

constexpr std::string_view bResidueName = "B-residue.txt";
constexpr std::string_view rmsfResidueName = "rmsf-residue.txt";
constexpr std::string_view rmsfAtomicName = "rmsf-atomic.txt";

std::string_view viewOf(const TypedName& name) { return {name.data(), name.size()}; }

void sayBanner() {
  sayLine("Convert PDB B-factor/rmsf of atoms to residue (Average atoms')");
  sayLine("Convert PDB atomic B-factor to atomic rmsf");
  sayLine("Programmed by the kavri maintainers (kavri@example.org)");
  sayLine("First release: 2008-Aug-22  Last update: 2022-Aug-30");
  sayLine("Press Ctrl+C to exit");
  sayBlankLine();
}

// The answer is kept as the real number typed: 1, 1.0, +1 and 1e0 all select mode 1, 1.5
// selects nothing. A comma or slash leaves the starting 0.0, which is refused like 4.
ConversionMode askMode() {
  ConversionMode mode = 0.0f;
  for (;;) {
    sayLine("1 Atomic B-factor convert to residue");
    sayLine("2 Atomic rmsf convert to residue");
    sayLine("3 Convert pdb atomic B-factor to atomic rmsf");
    sayLine("Input 1 or 2 or 3");
    askNumber(mode);
    if (mode == 1.0f || mode == 2.0f || mode == 3.0f) {
      return mode;
    }
    sayLine("Wrong input, input again");
  }
}

bool isYesOrNo(char letter) {
  return letter == 'Y' || letter == 'y' || letter == 'N' || letter == 'n';
}

// Asked again until the letter is Y or N in either case: any other letter would end in an
// empty report announced as finished.
char askNamesAndChains() {
  char letter = '\0';
  for (;;) {
    sayLine("Output Residue Name and ChainID? (Y/N)");
    askLetter(letter);
    if (isYesOrNo(letter)) {
      return letter;
    }
    sayLine("Wrong input, input again");
  }
}

} // namespace

void runDriver() {
  TypedName structureName{};
  TypedName profileName{};
  AtomTable table;

  sayBanner();
  ConversionMode mode = askMode();

  sayLine("Input pdb filename, e.g. C:\\ltwd.pdb");
  askWord(structureName);
  if (!fileExists(viewOf(structureName))) {
    sayLine("File not found, press any key to exit");
    waitForEnter();
    stopQuietly();
  }

  sayLine("Loading...");
  openExisting(streams::structure, viewOf(structureName));
  loadStructure(streams::structure, table);
  sayBlankLine();

  char letter = '\0';
  if (mode == 1.0f) {
    letter = askNamesAndChains();
    createOrReplace(streams::bResidue, bResidueName);
  }
  if (mode == 2.0f) {
    sayLine("Input gmx rmsf result (.xvg) or kavri result filename, e.g. D:\\test.xvg");
    askWord(profileName);
    sayBlankLine();
    // Created before the profile is tested, so a missing profile leaves it empty on disk.
    createOrReplace(streams::rmsfResidue, rmsfResidueName);
    if (!fileExists(viewOf(profileName))) {
      sayLine("rmsf file not found, press any key to exit");
      waitForEnter();
      stopQuietly();
    }
    openExisting(streams::profile, viewOf(profileName));
    mergeProfile(streams::profile, table);
  }

  if (mode == 1.0f) {
    writeResidueAverages(table, AveragedValue::BFactor, streams::bResidue, letter);
  } else if (mode == 2.0f) {
    writeResidueAverages(table, AveragedValue::Rmsf, streams::rmsfResidue, letter);
  } else {
    createOrReplace(streams::rmsfAtomic, rmsfAtomicName);
    writeAtomicRmsf(table, streams::rmsfAtomic);
  }

  // Every stream is closed before the closing line, so the report is whole on disk when the
  // user reads it.
  closeAllStreams();
  sayBlankLine();
  if (mode == 1.0f) {
    sayLine("Finished, result has been saved to B-residue.txt");
  } else if (mode == 2.0f) {
    sayLine("Finished, result has been saved to rmsf-residue.txt");
  } else {
    sayLine("Finished, result has been saved to rmsf-atomic.txt");
  }
  sayLine("Press any key to exit");
  waitForEnter();
}

} // namespace kavri
