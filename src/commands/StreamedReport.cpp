// Each chunk of the structure becomes a partial result of its own: its residue runs (number,
// atom count, the sum of their values, the last atom's name and chain), and the values of its
// first run, which may go on a run of the chunk before; or, per atom, the report lines
// themselves. Merged in file order, the runs add up in the very order the dialogue adds them,
// so every number of threads writes the dialogue's bytes. A chunk cannot know the model its
// first atoms belong to (the MODEL record may stand in a chunk before it): the rows it writes
// before its first MODEL record say model 1, and the merge puts the right number in them where
// it is another.
#include "commands/StreamedReport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "fixedcol/FieldConversion.h"
#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomIdentity.h"
#include "inputs/AtomTable.h"
#include "inputs/InputSource.h"
#include "inputs/LineChunks.h"
#include "inputs/MmcifReader.h"
#include "inputs/ProfileReader.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/Defattr.h"
#include "reports/ResidueAverages.h"
#include "reports/TsvRows.h"

namespace kavri {
namespace {

// The model a chunk's atoms belong to, as far as the chunk knows: the number of the last MODEL
// record before them in the chunk, or not known (the model the chunk before ended in).
struct ModelMark {
  bool known = false;
  std::int32_t number = 1;
};

// One residue: a run of consecutive atoms that share a residue number (and with the field's
// grouping a chain, an insertion code and a model).
struct Run {
  std::int32_t residueNumber = 0;
  std::int32_t atoms = 0;
  double sum = 0.0; // of the values, each widened from 32 bits, in file order
  float least = 0.0f;
  float most = 0.0f;
  char residueName[3] = {' ', ' ', ' '};
  char chain = ' ';
  char insertionCode = ' ';
  ModelMark model;
  std::uint32_t modelRecords = 0; // the chunk's MODEL records before the run began
  std::uint32_t fullRow = 0;      // 1 + the mmCIF row of its last atom; 0 in a fixed-column file
};

// What one chunk gave.
struct ChunkResult {
  std::size_t lines = 0; // up to the end of the data
  std::size_t atoms = 0; // every atom line, selected or not
  std::size_t selected = 0;
  bool endsData = false;       // a Ctrl+Z line ended the data in this chunk
  std::size_t firstBlankB = 0; // the chunk's line number of the first atom line with blank B
  std::uint32_t modelRecords = 0;
  ModelMark endModel; // the model at the chunk's end
  std::vector<Run> runs;
  std::vector<float> leading;       // the values of the first run
  std::vector<std::uint32_t> picks; // rmsf-residue with a selection: the atoms taken, by place
  bool innerWritten = false;        // the lines of the inner runs are in `head` and `text`
  std::string head; // tab-separated rows written before the chunk's first MODEL record
  std::string text; // the per-atom report's lines, or the inner runs' lines

  void clear() {
    lines = atoms = selected = firstBlankB = 0;
    modelRecords = 0;
    endModel = ModelMark{};
    endsData = innerWritten = false;
    runs.clear();
    leading.clear();
    picks.clear();
    head.clear();
    text.clear();
  }
};

// The B-factor columns 61-66 hold nothing but blanks (or the line ends before them).
bool blankBColumns(std::string_view line) {
  for (std::size_t c = 60; c < 66 && c < line.size(); ++c) {
    if (line[c] != ' ') {
      return false;
    }
  }
  return true;
}

// "ATOM  " or "HETATM" in columns 1-6, a shorter line read with blanks after it.
bool isAtomRecord(std::string_view line) {
  char recordName[6];
  if (line.size() >= 6) {
    std::memcpy(recordName, line.data(), 6);
  } else {
    std::memset(recordName, ' ', 6);
    std::memcpy(recordName, line.data(), line.size());
  }
  return isAtomLine(recordName);
}

// "MODEL " in columns 1-6; its serial number stands in columns 11-14 (0 when none reads).
bool isModelRecord(std::string_view line) { return line.starts_with("MODEL "); }

std::int32_t modelNumberOf(std::string_view line) {
  std::int32_t number = 0;
  const std::string_view columns = line.size() > 10 ? line.substr(10, 4) : std::string_view();
  if (columns.find_first_not_of(' ') == std::string_view::npos ||
      !convertInteger(columns, number)) {
    return 0;
  }
  return number;
}

// Puts `model` in the model cell (number `cell`, from 0) of every LF-ended row of `rows`.
void setModelCells(std::string& rows, std::size_t cell, std::int32_t model) {
  const std::string number = std::to_string(model);
  std::string fixed;
  fixed.reserve(rows.size() + rows.size() / 16);
  std::size_t at = 0;
  while (at < rows.size()) {
    std::size_t from = at;
    for (std::size_t tabs = 0; tabs < cell; ++tabs) {
      from = rows.find('\t', from) + 1;
    }
    const std::size_t to = rows.find('\t', from);
    const std::size_t end = rows.find('\n', to) + 1;
    fixed.append(rows, at, from - at);
    fixed += number;
    fixed.append(rows, to, end - to);
    at = end;
  }
  rows.swap(fixed);
}

// A per-chain summary: the atoms of one chain in one model, wherever they stand in the file.
struct ChainSummary {
  std::int32_t model = 1;
  std::string chain;
  std::size_t atoms = 0;
  std::size_t residues = 0;
  double sum = 0.0;
  double least = 0.0;
  double most = 0.0;
};

class StructureWork final : public ChunkWork {
public:
  StructureWork(const StreamedRequest& request, std::size_t slots)
      : request_(request), results_(slots),
        checkBlankB_(request.report != CommandReport::RmsfResidue),
        full_(request.residues == ResidueGrouping::Full || request.perChain),
        perAtom_(request.report == CommandReport::RmsfAtomic && !request.perChain),
        tracksModels_(request.tsv || full_) {}

  void work(std::size_t slot, std::string_view chunk) override {
    ChunkResult& result = results_[slot];
    result.clear();
    if (perAtom_) {
      result.text.reserve(chunk.size() / 4); // a line of 16 bytes for an atom line of 80
    }
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    std::size_t lineNumber = 0;
    while (at < end) {
      const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
      const char* lineEnd = lf == nullptr ? end : lf;
      const std::string_view line =
          lineTextOf(std::string_view(at, static_cast<std::size_t>(lineEnd - at)));
      at = lf == nullptr ? end : lf + 1;
      if (endsTheData(line)) {
        result.endsData = true;
        break;
      }
      ++lineNumber;
      if (!isAtomRecord(line)) {
        if (tracksModels_ && isModelRecord(line)) {
          ++result.modelRecords;
          result.endModel = {true, modelNumberOf(line)};
        }
        continue;
      }
      // Read as the dialogue reads it: a line whose numbers fail to convert keeps what it read
      // before the failing field, and the cleared values after.
      AtomRecord atom{}; // every field but the RMSF is set by the conversion
      (void)convertAtomLine(line, atom);
      const auto place = static_cast<std::uint32_t>(result.atoms++);
      if (request_.selection != nullptr &&
          !request_.selection->matches(selectionAtomOf(atom, nullptr))) {
        continue;
      }
      if (checkBlankB_ && result.firstBlankB == 0 && blankBColumns(line)) {
        result.firstBlankB = lineNumber;
      }
      take(atom, nullptr, place, result);
    }
    result.lines = lineNumber;
    finishChunk(result);
  }

  // The runs between a chunk's first and last are whole whatever the chunks around it hold: a
  // B-factor report writes their lines at once, on the chunk's own thread.
  void finishChunk(ChunkResult& result) const {
    if (request_.report == CommandReport::BResidue && !request_.perChain) {
      result.innerWritten = true;
      for (std::size_t i = 1; i + 1 < result.runs.size(); ++i) {
        const Run& run = result.runs[i];
        // A row of the table whose model is not known yet says 1 until the merge knows.
        const bool modelToCome = request_.tsv && !run.model.known;
        writeRun(run, run.model.known ? run.model.number : 1,
                 modelToCome ? result.head : result.text);
      }
    }
  }

  // The value an atom brings: its B-factor, its RMSF from it, or (rmsf-residue) none until the
  // merge takes it from the profile.
  float valueOf(const AtomRecord& atom) const {
    return request_.report == CommandReport::RmsfAtomic ? rmsfFromBFactor(atom.bFactor)
                                                        : atom.bFactor;
  }

  // Whether the atom begins another residue than the run's.
  bool beginsResidue(const Run& run, const AtomRecord& atom, const FullTexts* full,
                     const ChunkResult& result) const {
    if (run.residueNumber != atom.residueNumber) {
      return true;
    }
    if (!full_) {
      return false;
    }
    if (run.insertionCode != atom.insertionCode) {
      return true;
    }
    if (full != nullptr) {
      return fullOf(run)->chain != full->chain || run.model.number != full->model;
    }
    return run.chain != atom.chain || run.modelRecords != result.modelRecords;
  }

  // One selected atom, the `place`-th atom line of its chunk (from 0), into the chunk's result;
  // `full` holds an mmCIF row's texts.
  void take(const AtomRecord& atom, const FullTexts* full, std::uint32_t place,
            ChunkResult& result) const {
    ++result.selected;
    const ModelMark model = full != nullptr ? ModelMark{true, full->model}
                            : tracksModels_ ? result.endModel
                                            : ModelMark{};
    if (perAtom_) {
      if (request_.defattr) {
        appendDefattrAtomRow(result.text,
                             full != nullptr ? full->chain : std::string_view(&atom.chain, 1),
                             atom.residueNumber, atom.insertionCode,
                             full != nullptr ? full->atomName : std::string_view(atom.atomName, 4),
                             rmsfFromBFactor(atom.bFactor), 4);
      } else if (request_.tsv) {
        const AtomTsvPlace where{
            full != nullptr ? full->residueName : std::string_view(atom.residueName, 3),
            full != nullptr ? full->chain : std::string_view(&atom.chain, 1),
            atom.residueNumber,
            atom.insertionCode,
            full != nullptr ? full->atomName : std::string_view(atom.atomName, 4),
            model.known ? model.number : 1};
        appendAtomicRmsfTsvRow(model.known ? result.text : result.head, atom.serial, where,
                               atom.bFactor);
      } else {
        appendAtomicRmsfLine(result.text, atom.serial, atom.bFactor);
      }
      return;
    }
    if (result.runs.empty() || beginsResidue(result.runs.back(), atom, full, result)) {
      Run begun;
      begun.residueNumber = atom.residueNumber;
      begun.insertionCode = atom.insertionCode;
      begun.model = model;
      begun.modelRecords = result.modelRecords;
      result.runs.push_back(begun);
    }
    Run& run = result.runs.back();
    std::memcpy(run.residueName, atom.residueName, 3);
    run.chain = atom.chain;
    if (full != nullptr) {
      run.fullRow = static_cast<std::uint32_t>(full - cifRows.rows.data()) + 1;
    }
    if (request_.report == CommandReport::RmsfResidue) {
      ++run.atoms; // its values come from the profile at the merge
      if (request_.selection != nullptr) {
        result.picks.push_back(place);
      }
      return;
    }
    const float value = valueOf(atom);
    if (request_.perChain) {
      run.least = run.atoms == 0 || value < run.least ? value : run.least;
      run.most = run.atoms == 0 || value > run.most ? value : run.most;
    }
    ++run.atoms;
    run.sum += static_cast<double>(value);
    if (result.runs.size() == 1) {
      result.leading.push_back(value);
    }
  }

  bool merge(std::size_t slot) override { return mergeResult(results_[slot]); }

  // The full texts of a run's last atom; nullptr in a fixed-column file.
  const FullTexts* fullOf(const Run& run) const {
    return run.fullRow == 0 ? nullptr : &cifRows.rows[run.fullRow - 1];
  }

  // Takes a chunk's result in file order: the per-atom lines as they are, the runs into the run
  // in hand, whose line is written once the next run begins. A B-factor report's chunk brings
  // the lines of its inner runs along; only its first and last run are taken here.
  bool mergeResult(ChunkResult& result) {
    if (firstBlankB == 0 && result.firstBlankB != 0) {
      firstBlankB = lines + result.firstBlankB;
    }
    const std::size_t atomsBefore = atoms;
    atoms += result.atoms;
    selected += result.selected;
    lines += result.lines;
    const std::int32_t inherited = model_; // the model the chunk begins in
    if (inherited != 1 && !result.head.empty()) {
      setModelCells(result.head, perAtom_ ? 6 : 4, inherited);
    }
    const bool innerWritten = result.innerWritten;
    std::string piece;
    const std::size_t runs = result.runs.size();
    std::size_t pick = 0; // the next of the chunk's picks
    for (std::size_t i = 0; i < runs; ++i) {
      if (innerWritten && i > 0 && i + 1 < runs) {
        continue;
      }
      Run part = result.runs[i];
      if (!part.model.known) {
        part.model = {true, inherited};
      }
      const bool goesOn =
          i == 0 && haveRun_ && run_.residueNumber == part.residueNumber &&
          (!full_ || (!modelSinceRun_ && part.modelRecords == 0 && run_.chain == part.chain &&
                      run_.insertionCode == part.insertionCode));
      if (goesOn) {
        // The run goes on from the chunk before: its values are added one by one, in order.
        addValues(part.atoms, result.leading.data(), result, atomsBefore, pick);
        std::memcpy(run_.residueName, part.residueName, 3);
        run_.chain = part.chain;
      } else {
        if (haveRun_) {
          finishRun(run_, piece);
        }
        haveRun_ = true;
        modelSinceRun_ = false;
        run_ = part;
        if (request_.report == CommandReport::RmsfResidue) {
          run_.atoms = 0;
          run_.sum = 0.0;
          addValues(part.atoms, nullptr, result, atomsBefore, pick);
        }
      }
      if (innerWritten && i == 0 && runs > 2) {
        // The first run is whole now; the inner runs' lines follow it.
        finishRun(run_, piece);
        haveRun_ = false;
        pieces_.push_back(std::move(piece));
        piece = std::string();
        addText(result.head);
        addText(result.text);
      }
    }
    addText(result.head);
    addText(result.text);
    if (!piece.empty()) {
      pieces_.push_back(std::move(piece));
    }
    // A MODEL record after the run in hand ends it, whatever the next chunk begins with.
    if (haveRun_ && result.modelRecords > (runs == 0 ? 0 : result.runs.back().modelRecords)) {
      modelSinceRun_ = true;
    }
    if (result.endModel.known) {
      model_ = result.endModel.number;
    }
    return !result.endsData && firstBlankB == 0;
  }

  // Moves a chunk's text into the pieces, leaving it empty.
  void addText(std::string& text) {
    if (!text.empty()) {
      text.shrink_to_fit();
      pieces_.push_back(std::move(text));
      text = std::string();
    }
  }

  // Adds `count` atoms to the run in hand: their values, or their values in the profile (the
  // atoms in order from `position_`, or with a selection the chunk's picks from `pick`, places
  // among the chunk's atoms, which begin at `atomsBefore` in the structure).
  void addValues(std::int32_t count, const float* values, const ChunkResult& result,
                 std::size_t atomsBefore, std::size_t& pick) {
    for (std::int32_t k = 0; k < count; ++k) {
      float value = 0.0f;
      if (request_.report == CommandReport::RmsfResidue) {
        std::size_t position = position_++;
        if (request_.selection != nullptr) {
          position = atomsBefore + result.picks[pick++];
        }
        value = position < profile.size() ? profile[position] : 0.0f;
      } else {
        value = values[k];
      }
      run_.least = run_.atoms == 0 || value < run_.least ? value : run_.least;
      run_.most = run_.atoms == 0 || value > run_.most ? value : run_.most;
      ++run_.atoms;
      run_.sum += static_cast<double>(value);
    }
  }

  // A whole run: its line into `piece`, or into its chain's summary.
  void finishRun(const Run& run, std::string& piece) {
    if (request_.perChain) {
      addToSummary(run);
    } else {
      writeRun(run, run.model.number, piece);
    }
  }

  // The line (or row) of a whole run, into `piece`.
  void writeRun(const Run& run, std::int32_t model, std::string& piece) const {
    const AveragedValue value =
        request_.report == CommandReport::BResidue ? AveragedValue::BFactor : AveragedValue::Rmsf;
    const ResidueMean mean{run.residueNumber, run.sum / static_cast<double>(run.atoms), run.atoms};
    const FullTexts* full = fullOf(run);
    const std::string_view chain = full != nullptr ? full->chain : std::string_view(&run.chain, 1);
    if (request_.defattr) {
      // A run of the dialogue's is one residue number, with no one insertion code to name.
      appendDefattrResidueRow(piece, chain, run.residueNumber, full_ ? run.insertionCode : ' ',
                              mean.mean, value == AveragedValue::BFactor ? 2 : 4);
    } else if (request_.tsv) {
      appendResidueTsvRow(piece, value, mean,
                          full != nullptr ? full->residueName
                                          : std::string_view(run.residueName, 3),
                          chain, run.insertionCode, model);
    } else {
      const char letter =
          request_.report == CommandReport::BResidue ? (request_.names ? 'Y' : 'N') : '\0';
      FixedFieldWriter writer(piece);
      writeResidueLine(writer, value, letter, mean, std::string_view(run.residueName, 3),
                       run.chain);
    }
  }

  // Adds a whole run to the summary of its chain and model.
  void addToSummary(const Run& run) {
    const std::string_view chain =
        run.fullRow != 0 ? fullOf(run)->chain : trimmed(std::string_view(&run.chain, 1));
    if (lastSummary_ >= summaries_.size() || summaries_[lastSummary_].model != run.model.number ||
        summaries_[lastSummary_].chain != chain) {
      lastSummary_ = 0;
      while (lastSummary_ < summaries_.size() &&
             (summaries_[lastSummary_].model != run.model.number ||
              summaries_[lastSummary_].chain != chain)) {
        ++lastSummary_;
      }
      if (lastSummary_ == summaries_.size()) {
        ChainSummary begun;
        begun.model = run.model.number;
        begun.chain = std::string(chain);
        begun.least = run.least;
        begun.most = run.most;
        summaries_.push_back(std::move(begun));
      }
    }
    ChainSummary& summary = summaries_[lastSummary_];
    summary.atoms += static_cast<std::size_t>(run.atoms);
    ++summary.residues;
    summary.sum += run.sum;
    summary.least = std::min(summary.least, static_cast<double>(run.least));
    summary.most = std::max(summary.most, static_cast<double>(run.most));
  }

  // The summaries' lines, under a header line.
  std::string summaryText() const {
    const bool bFactors = request_.report == CommandReport::BResidue;
    const int decimals = bFactors ? 2 : 4;
    std::string text;
    if (request_.tsv) {
      text += bFactors ? "chain\tmodel\tatoms\tresidues\tmean_b_factor\tmin_b_factor\t"
                         "max_b_factor\n"
                       : "chain\tmodel\tatoms\tresidues\tmean_rmsf_nm\tmin_rmsf_nm\tmax_rmsf_nm\n";
      for (const ChainSummary& summary : summaries_) {
        appendTsvText(text, summary.chain);
        appendTsvInteger(text, summary.model);
        text += std::to_string(summary.atoms) + '\t' + std::to_string(summary.residues) + '\t';
        appendTsvFixed(text, summary.sum / static_cast<double>(summary.atoms), decimals);
        appendTsvFixed(text, summary.least, decimals);
        appendTsvFixed(text, summary.most, decimals);
        text.back() = '\n';
      }
      return text;
    }
    text += "chain model    atoms residues     mean  minimum  maximum\r\n";
    for (const ChainSummary& summary : summaries_) {
      char line[128];
      std::string chain = summary.chain;
      chain.resize(std::max<std::size_t>(chain.size(), 5), ' ');
      text += chain;
      char* end = line;
      *end++ = ' ';
      end = formatIntegerInto(end, summary.model, 5);
      const int written = std::snprintf(end, sizeof line - static_cast<std::size_t>(end - line),
                                        " %8zu %8zu", summary.atoms, summary.residues);
      end += written > 0 ? written : 0;
      for (const double value :
           {summary.sum / static_cast<double>(summary.atoms), summary.least, summary.most}) {
        *end++ = ' ';
        end = formatFixedInto(end, value, 8, decimals);
      }
      *end++ = '\r';
      *end++ = '\n';
      text.append(line, static_cast<std::size_t>(end - line));
    }
    return text;
  }

  // The report, once every chunk is merged.
  ReportPieces finish() {
    if (haveRun_) {
      std::string piece;
      finishRun(run_, piece);
      pieces_.push_back(std::move(piece));
      haveRun_ = false;
    }
    if (request_.perChain) {
      pieces_.push_back(summaryText());
    }
    return std::move(pieces_);
  }

  void addPiece(std::string piece) { pieces_.push_back(std::move(piece)); }

  std::vector<float> profile; // rmsf-residue: the profile's values, one an atom
  std::size_t atoms = 0;
  std::size_t selected = 0;
  std::size_t lines = 0;
  std::size_t firstBlankB = 0; // the file's line number
  std::string cifText;         // an mmCIF file's whole text, which its rows' texts point into
  FullTextsOfRows cifRows;     // the full texts of its rows, which the runs name by number

private:
  const StreamedRequest& request_;
  std::vector<ChunkResult> results_;
  bool checkBlankB_;
  bool full_;         // the field's residues
  bool perAtom_;      // one line per atom
  bool tracksModels_; // MODEL records are told
  ReportPieces pieces_;
  bool haveRun_ = false;
  bool modelSinceRun_ = false; // a MODEL record came after the run in hand
  Run run_;                    // the run in hand
  std::int32_t model_ = 1;     // the model the chunks merged so far end in
  std::size_t position_ = 0;   // the atoms whose profile values are taken
  std::vector<ChainSummary> summaries_;
  std::size_t lastSummary_ = 0;
};

// The structure read into `work`: its chunks, or its mmCIF rows. False with `problem` set.
bool readStructure(const StreamedRequest& request, const std::string& name, StructureWork& work,
                   std::string& problem) {
  InputSource source;
  InputFormat format = InputFormat::FixedColumns;
  if (!source.open(name) || !source.tell(format)) {
    problem = sourceProblem(name, source);
    return false;
  }
  // The whole text of an mmCIF file, which the CIF grammar reads whole; the runs' full names
  // point into it.
  std::string& text = work.cifText;
  if (format == InputFormat::Mmcif) {
    if (!source.readAll(text)) {
      problem = sourceProblem(name, source);
      return false;
    }
    if (isMmcif(text)) {
      AtomTable table;
      MmcifProblem unreadable;
      FullTextsOfRows& texts = work.cifRows;
      switch (readMmcif(text, table, unreadable, nullptr, &texts)) {
      case MmcifOutcome::Read: {
        // A B-factor the file does not give would be reported as 0.00.
        if (const MissingBFactor& missing = table.missingBFactor();
            missing.line != 0 && request.report != CommandReport::RmsfResidue) {
          problem =
              inputName(name) + ": line " + std::to_string(missing.line) + ": " + missing.reason;
          return false;
        }
        ChunkResult result;
        const std::span<const AtomRecord> records = table.records();
        for (std::size_t i = 0; i < records.size(); ++i) {
          const FullTexts* full = &texts.rows[i];
          const auto place = static_cast<std::uint32_t>(result.atoms++);
          if (request.selection == nullptr ||
              request.selection->matches(selectionAtomOf(records[i], full))) {
            work.take(records[i], full, place, result);
          }
        }
        work.finishChunk(result);
        (void)work.mergeResult(result);
        return true;
      }
      case MmcifOutcome::Malformed:
        problem = inputName(name) + ": line " + std::to_string(unreadable.line) + ": " +
                  unreadable.reason;
        return false;
      case MmcifOutcome::NoMemory:
        problem = inputName(name) + ": not enough memory for its atom table";
        return false;
      case MmcifOutcome::NoAtomSiteLoop:
        break;
      }
    }
  }
  // A CIF file without atoms is read by its columns like every other file, from memory.
  InputSource held(text);
  InputSource& lines = format == InputFormat::Mmcif ? held : source;
  bool noMemory = false;
  if (!readInChunks(lines, request.threads, work, noMemory)) {
    problem =
        noMemory ? inputName(name) + ": not enough memory to read it" : sourceProblem(name, lines);
    return false;
  }
  return true;
}

// The profile's values, one an atom, read before the structure so that each run's sum is made
// as its atoms pass. False with `problem` set when it cannot be read at all; what it holds is
// checked against the structure afterwards.
bool readProfile(const std::string& name, ProfileSurvey& survey, std::vector<float>& values,
                 std::string& problem) {
  InputSource source;
  if (!source.open(name)) {
    problem = sourceProblem(name, source);
    return false;
  }
  FixedFieldReader reader(source);
  if (!surveyProfile(reader, survey, &values)) {
    problem = reader.lastFailureReport() == Report::NoMemoryForFileBuffer
                  ? inputName(name) + ": not enough memory to read it"
                  : sourceProblem(name, source);
    return false;
  }
  return true;
}

} // namespace

// The profile against its structure: nothing is reported unless every data line has an atom
// and every atom a data line, each value reads, and the profile is one of atoms. The profile's
// own atom numbers are not compared on purpose: a ligand's profile numbers its atoms as the
// whole system does (3123, 3124, ...), while its structure file starts at 1.
bool checkProfile(const std::string& structure, const std::string& name,
                  const ProfileSurvey& survey, std::size_t atoms, std::string& problem) {
  const std::string names = inputName(name) + " does not belong to " + inputName(structure) + ": ";
  if (survey.bFactors) {
    problem = inputName(name) + ": it holds B-factors (its title or y-axis says so, as gmx rmsf "
                                "-q writes them), but kavri needs RMSF values in nm";
  } else if (survey.residueAxis) {
    problem = names + "it is a per-residue profile (its x-axis is Residue, as gmx rmsf -res "
                      "writes), but kavri needs one value per atom";
  } else if (survey.firstUnreadableLine != 0) {
    problem = names + "line " + std::to_string(survey.firstUnreadableLine) +
              " has no value that reads in columns 9-14";
  } else if (survey.dataLines != atoms) {
    problem = names + "it has " + std::to_string(survey.dataLines) + " data line" +
              (survey.dataLines == 1 ? "" : "s") + ", the structure " + std::to_string(atoms) +
              " atom" + (atoms == 1 ? "" : "s");
  } else {
    return true;
  }
  return false;
}

bool makeStreamedReport(const StreamedRequest& request, const std::string& structure,
                        const std::string& profile, ReportPieces& report, std::string& problem) {
  StructureWork work(request, chunkSlots(request.threads));
  // A summary brings its own header line.
  const bool tsvLines = request.tsv && !request.perChain;
  if (request.report == CommandReport::RmsfAtomic && tsvLines) {
    std::string header;
    appendAtomicRmsfTsvHeader(header); // the lines follow it as they come
    work.addPiece(std::move(header));
  }
  if (request.report == CommandReport::BResidue && tsvLines) {
    std::string header;
    appendResidueTsvHeader(header, AveragedValue::BFactor);
    work.addPiece(std::move(header));
  }
  if (request.report == CommandReport::RmsfResidue && tsvLines) {
    std::string header;
    appendResidueTsvHeader(header, AveragedValue::Rmsf);
    work.addPiece(std::move(header));
  }
  if (request.defattr && !request.perChain) {
    std::string header;
    appendDefattrHeader(header,
                        request.report == CommandReport::BResidue      ? meanBAttribute
                        : request.report == CommandReport::RmsfResidue ? meanRmsfAttribute
                                                                       : rmsfAttribute,
                        request.report == CommandReport::RmsfAtomic ? DefattrRecipient::Atoms
                                                                    : DefattrRecipient::Residues);
    work.addPiece(std::move(header));
  }
  // The structure's faults are told before the profile's, as the files are named.
  ProfileSurvey survey;
  std::string profileProblem;
  const bool profileRead = request.report != CommandReport::RmsfResidue ||
                           readProfile(profile, survey, work.profile, profileProblem);
  if (!readStructure(request, structure, work, problem)) {
    return false;
  }
  if (work.atoms == 0) {
    problem = inputName(structure) + ": it holds no atom records (ATOM or HETATM lines)";
    return false;
  }
  if (work.selected == 0) {
    problem = inputName(structure) + ": no atom matches --select " + quoted(request.selectionText);
    return false;
  }
  if (work.firstBlankB != 0) {
    problem = inputName(structure) + ": line " + std::to_string(work.firstBlankB) +
              ": the B-factor columns 61-66 of the atom line are blank";
    return false;
  }
  if (!profileRead) {
    problem = profileProblem;
    return false;
  }
  if (request.report == CommandReport::RmsfResidue &&
      !checkProfile(structure, profile, survey, work.atoms, problem)) {
    return false;
  }
  report = work.finish();
  return true;
}

} // namespace kavri
