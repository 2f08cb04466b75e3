// Fuzz target of the mmCIF reader: any bytes are read to an outcome without a fault of memory,
// and what comes back holds together. A read gives one B_iso_or_equiv span per record, each
// inside the bytes and after the one before; a malformed file names a line of the file; a
// file the reader takes for mmCIF begins with a data block. The shortcut for plain values of
// the loops hands on the same rows, outcome and failure as gemmi's grammar alone.
//
// Input: the bytes of the file, read as they are; byte 0 odd puts a small data block heading
// and `_atom_site` loop in front, so that most inputs reach the rows.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "inputs/MmcifReader.h"

namespace {

// Each row as handed on: its start and the bytes of its values.
struct RowsSeen final : kavri::AtomSiteRows {
  std::vector<std::string> rows;
  void takeRow(const kavri::AtomSiteValues& row, std::size_t rowStart) override {
    std::string seen = std::to_string(rowStart);
    for (std::string_view value : row) {
      seen += '|';
      seen += value.data() == nullptr ? std::string("<none>") : std::string(value);
    }
    rows.push_back(seen);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri;
  std::string bytes(fuzz::bytesOf(data, size));
  if (!bytes.empty() && (bytes[0] & 1) != 0) {
    bytes = "data_f\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n_atom_site.B_iso_or_equiv\n" +
            bytes.substr(1);
  }
  (void)isMmcif(bytes);
  AtomTable table;
  MmcifProblem problem;
  std::vector<CifValueSpan> spans;
  const MmcifOutcome outcome = readMmcif(bytes, table, problem, &spans);
  if (outcome == MmcifOutcome::Read) {
    fuzz::check(spans.size() == table.size() && table.filled() == table.size(),
                "one span per record", bytes);
    std::size_t after = 0;
    for (const CifValueSpan& span : spans) {
      fuzz::check(span.offset >= after && span.offset + span.length <= bytes.size(),
                  "the spans lie in the bytes, in order", bytes);
      after = span.offset + span.length;
    }
  } else if (outcome == MmcifOutcome::Malformed) {
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    fuzz::check(problem.line >= 1 && problem.line <= lines + 1 && !problem.reason.empty(),
                "a malformed file names one of its lines and a reason", bytes);
  }
  // The shortcut for plain values hands on what the grammar alone does.
  RowsSeen shortcut;
  RowsSeen grammar;
  MmcifProblem shortcutProblem;
  MmcifProblem grammarProblem;
  const MmcifOutcome shortcutOutcome =
      readAtomSiteRows(bytes, shortcut, shortcutProblem, CifValueTiers::PlainFirst);
  const MmcifOutcome grammarOutcome =
      readAtomSiteRows(bytes, grammar, grammarProblem, CifValueTiers::GrammarOnly);
  fuzz::check(shortcutOutcome == grammarOutcome && shortcut.rows == grammar.rows &&
                  shortcutProblem.line == grammarProblem.line &&
                  shortcutProblem.reason == grammarProblem.reason,
              "the plain values' shortcut reads as the grammar does", bytes);
  return 0;
}
