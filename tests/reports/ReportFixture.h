// Tables made in memory for the report tests, and a report stream in a temporary folder read
// back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/AtomTable.h"
#include "run/FileStreams.h"
#include "support/TestRun.h"

namespace kavri::test {

/// The fields of an atom that the reports use.
struct ReportAtom {
  std::int32_t residueNumber;
  float value; ///< stored as both the B-factor and the RMSF
  std::string_view residueName = "GLY";
  char chain = 'A';
  std::int32_t serial = 0;
};

inline void fillTable(AtomTable& table, const std::vector<ReportAtom>& atoms) {
  ASSERT_TRUE(table.allocate(atoms.size()));
  for (const ReportAtom& atom : atoms) {
    AtomRecord& slot = table.fillNext();
    slot.residueNumber = atom.residueNumber;
    slot.bFactor = atom.value;
    slot.rmsf = atom.value;
    std::memcpy(slot.residueName, atom.residueName.data(), 3);
    slot.chain = atom.chain;
    slot.serial = atom.serial;
  }
}

/// Creates the report file `name` in `folder` as `stream`, lets `write` fill it, closes the
/// stream and returns the file's bytes.
template <typename Write>
std::string reportOf(const TempFolder& folder, StreamNumber stream, std::string_view name,
                     Write write) {
  createOrReplace(stream, (folder / name).string());
  write();
  closeStream(stream);
  return folder.read(name);
}

} // namespace kavri::test
