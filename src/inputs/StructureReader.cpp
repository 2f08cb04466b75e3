// The structure reader: counts the atom lines, sizes the table once, then rewinds and reads
// every atom line into its slot in file order. Every other line of the file is passed over.
#include "inputs/StructureReader.h"

#include <cstring>

#include "fixedcol/FixedFieldReader.h"
#include "inputs/MmcifReader.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

// The record-name layout (columns 1-6) and the atom-line layout (columns 1-80, one field of the
// record each) come from fixedcol/FieldLayout.h, their plans from fixedcol/FieldPlan.h.

// Reads the next line's record name; false once the file (or a Ctrl+Z line) has ended. A
// read the system refuses, or a line too long for memory, ends the run with its report on
// purpose: taken for the end of the file, it would cut the table short and the report would
// be announced as finished with atoms missing.
bool readRecordName(FixedFieldReader& reader, char (&recordName)[6]) {
  const Destination into[] = {Destination(recordName)};
  ReadOutcome outcome = reader.readFields(recordNamePlan, into, Guard::Guarded);
  if (outcome == ReadOutcome::ReadFailure) {
    reader.raiseLastFailure();
  }
  return outcome == ReadOutcome::Ok;
}

} // namespace

// "ATOM" and two blanks, or "HETATM", exactly and case-sensitively. A line holding only "ATOM"
// reads as "ATOM  " and so counts as well.
bool isAtomLine(const char (&recordName)[6]) {
  return std::memcmp(recordName, "ATOM  ", 6) == 0 || std::memcmp(recordName, "HETATM", 6) == 0;
}

void loadStructure(StreamNumber stream, AtomTable& table) {
  // A file whose content is mmCIF has a reader of its own; every other file is read by its
  // columns, as it always was.
  if (loadMmcifStructure(stream, table)) {
    return;
  }
  FixedFieldReader reader(stream);
  if (!loadStructure(reader, table)) {
    raiseFatal(Report::InsufficientMemory);
  }
}

bool loadStructureBytes(std::string_view bytes, AtomTable& table, std::string& problem) {
  // mmCIF has a reader of its own; a CIF file without an _atom_site loop, like every other
  // file, is read by its columns.
  if (isMmcif(bytes)) {
    MmcifProblem unreadable;
    switch (readMmcif(bytes, table, unreadable)) {
    case MmcifOutcome::Read:
      return true;
    case MmcifOutcome::Malformed:
      problem = "line " + std::to_string(unreadable.line) + ": " + unreadable.reason;
      return false;
    case MmcifOutcome::NoMemory:
      problem = std::string(noMemoryForAtomTable);
      return false;
    case MmcifOutcome::NoAtomSiteLoop:
      break;
    }
  }
  FixedFieldReader reader(bytes);
  if (!loadStructure(reader, table)) {
    problem = std::string(noMemoryForAtomTable);
    return false;
  }
  return true;
}

bool loadStructure(FixedFieldReader& reader, AtomTable& table) {
  char recordName[6];

  std::size_t atomLines = 0;
  while (readRecordName(reader, recordName)) {
    if (isAtomLine(recordName)) {
      ++atomLines;
    }
  }
  if (!table.allocate(atomLines)) {
    return false;
  }

  reader.rewind();
  // Both passes apply the same test to the same lines, so the table is full exactly at the last
  // atom line. The check only keeps a file that grew in between from running past the table.
  while (table.filled() < table.size() && readRecordName(reader, recordName)) {
    if (!isAtomLine(recordName)) {
      continue;
    }
    reader.stepBack();
    AtomRecord& slot = table.fillNext();
    const auto into = destinationsOf(slot);
    // A line whose numbers do not convert keeps its slot on purpose: the fields before the
    // failing one hold what was read, the failing one its failure value, and the rest stay as
    // the table cleared them (blanks, 0 and NaN). The reports walk every atom line. (The line
    // was read a moment ago, so a refusal here is rare, but it is no conversion error.)
    if (reader.readFields(atomLinePlan, into, Guard::Guarded) == ReadOutcome::ReadFailure) {
      reader.raiseLastFailure();
    }
  }
  return true;
}

} // namespace kavri
