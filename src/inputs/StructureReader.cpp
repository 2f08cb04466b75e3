// The structure reader: counts the atom lines, sizes the table once, then rewinds and reads
// every atom line into its slot in file order. Every other line of the file is passed over.
#include "inputs/StructureReader.h"

#include <cstring>

#include "fixedcol/FixedFieldReader.h"
#include "inputs/InputSource.h"
#include "inputs/MmcifReader.h"
#include "run/FatalReport.h"

namespace kavri {

// The atom-line layout (columns 1-80, one field of the record each) comes from
// fixedcol/FieldLayout.h, its plan from fixedcol/FieldPlan.h.

// "ATOM" and two blanks, or "HETATM", exactly and case-sensitively. A line holding only "ATOM"
// reads as "ATOM  " and so counts as well.
bool isAtomLine(const char (&recordName)[6]) {
  return std::memcmp(recordName, "ATOM  ", 6) == 0 || std::memcmp(recordName, "HETATM", 6) == 0;
}

// A source that cannot be read on ends the run as a refused read of the stream would.
[[noreturn]] static void raiseSourceFailure(const InputSource& source, StreamNumber stream) {
  switch (source.failure()) {
  case InputSource::Failure::System:
    raiseFatal(Report::ErrorDuringRead, stream, source.systemError());
  case InputSource::Failure::NoMemory:
    raiseFatal(Report::NoMemoryForFileBuffer, stream);
  default:
    raiseFatal(Report::ErrorDuringRead, stream);
  }
}

void loadStructure(StreamNumber stream, AtomTable& table) {
  // The format is told by the content, through the one door every input takes: a file that
  // begins with a CIF data block is read whole and, when it holds an _atom_site category, by
  // the mmCIF reader; every other file (and a CIF file without atoms) by its columns.
  InputSource source(stream);
  InputFormat format = InputFormat::FixedColumns;
  if (!source.tell(format)) {
    raiseSourceFailure(source, stream);
  }
  if (format == InputFormat::Mmcif) {
    std::string text;
    if (!source.readAll(text)) {
      if (source.failure() == InputSource::Failure::NoMemory) {
        raiseFatal(Report::InsufficientMemory);
      }
      raiseSourceFailure(source, stream);
    }
    if (isMmcif(text)) {
      MmcifProblem problem;
      switch (readMmcif(text, table, problem)) {
      case MmcifOutcome::Read:
        return;
      case MmcifOutcome::Malformed:
        raiseFatal(Report::ListDirectedSyntaxError, stream);
      case MmcifOutcome::NoMemory:
        raiseFatal(Report::InsufficientMemory);
      case MmcifOutcome::NoAtomSiteLoop:
        break;
      }
    }
    FixedFieldReader reader(text);
    if (!loadStructure(reader, table)) {
      raiseFatal(Report::InsufficientMemory);
    }
    return;
  }
  // The passes read the file from its first byte, as they always did: the bytes read ahead to
  // tell the format are read again.
  if (!source.rewind()) {
    raiseFatal(Report::RewindError, stream);
  }
  FixedFieldReader reader(source, stream);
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

// A line shorter than a record name, read with blanks after it; kept out of the passes' loops.
[[gnu::noinline]] static bool isShortAtomText(std::string_view line) {
  char recordName[6];
  std::memset(recordName, ' ', 6);
  std::memcpy(recordName, line.data(), line.size());
  return isAtomLine(recordName);
}

// "ATOM  " or "HETATM" in columns 1-6 of a line's text, a shorter line read with blanks after
// it, as the record-name layout reads it.
static inline bool isAtomText(std::string_view line) {
  if (line.size() >= 6) [[likely]] {
    return std::memcmp(line.data(), "ATOM  ", 6) == 0 || std::memcmp(line.data(), "HETATM", 6) == 0;
  }
  return isShortAtomText(line);
}

// Each pass reads every line once: the record name is told from the line's own bytes, and an
// atom line is converted with the atom line's plan from the same bytes.
bool loadStructure(FixedFieldReader& reader, AtomTable& table) {
  // A read the system refuses, or a line too long for memory, ends the run with its report on
  // purpose: taken for the end of the file, it would cut the table short and the report would
  // be announced as finished with atoms missing.
  auto sweep = [&](auto visit) {
    if (reader.sweepLines(visit) == ReadOutcome::ReadFailure) {
      reader.raiseLastFailure();
    }
  };

  std::size_t atomLines = 0;
  sweep([&](std::string_view line) {
    atomLines += isAtomText(line) ? 1 : 0;
    return true;
  });
  if (!table.allocate(atomLines)) {
    return false;
  }

  reader.rewind();
  // Both passes apply the same test to the same lines, so the table is full exactly at the last
  // atom line, and the pass reads no line after it. The check also keeps a file that grew in
  // between from running past the table.
  if (table.size() == 0) {
    return true;
  }
  sweep([&](std::string_view line) {
    if (!isAtomText(line)) {
      return true;
    }
    AtomRecord& slot = table.fillNext();
    // A line whose numbers do not convert keeps its slot on purpose: the fields before the
    // failing one hold what was read, the failing one its failure value, and the rest stay as
    // the table cleared them (blanks, 0 and NaN). The reports walk every atom line.
    (void)convertAtomLine(line, slot);
    return table.filled() < table.size();
  });
  return true;
}

} // namespace kavri
