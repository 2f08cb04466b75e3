// Each chunk of the structure becomes a partial result of its own: its residue runs (number,
// atom count, the sum of their B-factors, the last atom's name and chain), and the B-factors of
// its first run, which may go on a run of the chunk before; or, per atom, the report lines
// themselves. Merged in file order, the runs add up in the very order the dialogue adds them,
// so every number of threads writes the dialogue's bytes.
#include "commands/StreamedReport.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "commands/CommandIo.h"
#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "inputs/InputSource.h"
#include "inputs/LineChunks.h"
#include "inputs/MmcifReader.h"
#include "inputs/ProfileReader.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/Defattr.h"
#include "reports/ResidueAverages.h"

namespace kavri {
namespace {

// One run of consecutive atoms that share a residue number.
struct Run {
  std::int32_t residueNumber = 0;
  std::int32_t atoms = 0;
  double sum = 0.0; // of the B-factors, each widened from 32 bits, in file order
  char residueName[3] = {' ', ' ', ' '};
  char chain = ' ';
};

// What one chunk gave.
struct ChunkResult {
  std::size_t lines = 0; // up to the end of the data
  std::size_t atoms = 0;
  bool endsData = false;       // a Ctrl+Z line ended the data in this chunk
  std::size_t firstBlankB = 0; // the chunk's line number of the first atom line with blank B
  std::vector<Run> runs;
  std::vector<float> leading; // the B-factors of the first run
  std::string text;           // the per-atom report's lines

  void clear() {
    lines = atoms = firstBlankB = 0;
    endsData = false;
    runs.clear();
    leading.clear();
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

class StructureWork final : public ChunkWork {
public:
  StructureWork(const StreamedRequest& request, std::size_t slots)
      : request_(request), results_(slots),
        checkBlankB_(request.report != CommandReport::RmsfResidue) {}

  void work(std::size_t slot, std::string_view chunk) override {
    ChunkResult& result = results_[slot];
    result.clear();
    if (request_.report == CommandReport::RmsfAtomic) {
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
        continue;
      }
      if (checkBlankB_ && result.firstBlankB == 0 && blankBColumns(line)) {
        result.firstBlankB = lineNumber;
      }
      // Read as the dialogue reads it: a line whose numbers fail to convert keeps what it read
      // before the failing field, and the cleared values after.
      AtomRecord atom{}; // every field but the RMSF is set by the conversion
      (void)convertAtomLine(line, atom);
      take(atom, result);
    }
    result.lines = lineNumber;
    finishChunk(result);
  }

  // The runs between a chunk's first and last are whole whatever the chunks around it hold: a
  // B-factor report writes their lines at once, on the chunk's own thread.
  void finishChunk(ChunkResult& result) const {
    if (request_.report == CommandReport::BResidue) {
      for (std::size_t i = 1; i + 1 < result.runs.size(); ++i) {
        writeRun(result.runs[i], result.text);
      }
    }
  }

  // One atom into the chunk's result.
  void take(const AtomRecord& atom, ChunkResult& result) const {
    ++result.atoms;
    if (request_.report == CommandReport::RmsfAtomic) {
      if (request_.defattr) {
        appendDefattrAtomRow(result.text, std::string_view(&atom.chain, 1), atom.residueNumber,
                             atom.insertionCode, std::string_view(atom.atomName, 4),
                             rmsfFromBFactor(atom.bFactor), 4);
      } else if (request_.tsv) {
        appendAtomicRmsfTsvRow(result.text, atom.serial, std::string_view(atom.residueName, 3),
                               atom.chain, atom.bFactor);
      } else {
        appendAtomicRmsfLine(result.text, atom.serial, atom.bFactor);
      }
      return;
    }
    if (result.runs.empty() || result.runs.back().residueNumber != atom.residueNumber) {
      result.runs.push_back({atom.residueNumber, 0, 0.0, {}, ' '});
    }
    Run& run = result.runs.back();
    ++run.atoms;
    run.sum += static_cast<double>(atom.bFactor);
    std::memcpy(run.residueName, atom.residueName, 3);
    run.chain = atom.chain;
    if (result.runs.size() == 1 && request_.report == CommandReport::BResidue) {
      result.leading.push_back(atom.bFactor);
    }
  }

  bool merge(std::size_t slot) override { return mergeResult(results_[slot]); }

  // Takes a chunk's result in file order: the per-atom lines as they are, the runs into the run
  // in hand, whose line is written once the next run begins. A B-factor report's chunk brings
  // the lines of its inner runs along; only its first and last run are taken here.
  bool mergeResult(ChunkResult& result) {
    if (firstBlankB == 0 && result.firstBlankB != 0) {
      firstBlankB = lines + result.firstBlankB;
    }
    atoms += result.atoms;
    lines += result.lines;
    const bool innerWritten = request_.report == CommandReport::BResidue;
    std::string piece;
    const std::size_t runs = result.runs.size();
    for (std::size_t i = 0; i < runs; ++i) {
      if (innerWritten && i > 0 && i + 1 < runs) {
        continue;
      }
      const Run& part = result.runs[i];
      if (i == 0 && haveRun_ && run_.residueNumber == part.residueNumber) {
        // The run goes on from the chunk before: its values are added one by one, in order.
        addValues(part.atoms, result.leading.data());
        std::memcpy(run_.residueName, part.residueName, 3);
        run_.chain = part.chain;
      } else {
        if (haveRun_) {
          writeRun(run_, piece);
        }
        haveRun_ = true;
        run_ = part;
        if (request_.report == CommandReport::RmsfResidue) {
          run_.atoms = 0;
          run_.sum = 0.0;
          addValues(part.atoms, nullptr);
        }
      }
      if (innerWritten && i == 0 && runs > 2) {
        // The first run is whole now; the inner runs' lines follow it.
        writeRun(run_, piece);
        haveRun_ = false;
        pieces_.push_back(std::move(piece));
        piece = std::string();
        result.text.shrink_to_fit();
        pieces_.push_back(std::move(result.text));
        result.text = std::string();
      }
    }
    if (!result.text.empty()) {
      result.text.shrink_to_fit();
      pieces_.push_back(std::move(result.text));
      result.text = std::string();
    }
    if (!piece.empty()) {
      pieces_.push_back(std::move(piece));
    }
    return !result.endsData && firstBlankB == 0;
  }

  // Adds `count` atoms to the run in hand: their B-factors, or their values in the profile.
  void addValues(std::int32_t count, const float* bFactors) {
    for (std::int32_t k = 0; k < count; ++k) {
      float value = 0.0f;
      if (request_.report == CommandReport::RmsfResidue) {
        value = position_ < profile.size() ? profile[position_] : 0.0f;
        ++position_;
      } else {
        value = bFactors[k];
      }
      ++run_.atoms;
      run_.sum += static_cast<double>(value);
    }
  }

  // The line (or row) of a whole run, into `piece`.
  void writeRun(const Run& run, std::string& piece) const {
    const AveragedValue value =
        request_.report == CommandReport::BResidue ? AveragedValue::BFactor : AveragedValue::Rmsf;
    const ResidueMean mean{run.residueNumber, run.sum / static_cast<double>(run.atoms), run.atoms};
    const std::string_view residueName(run.residueName, 3);
    if (request_.defattr) {
      // A run is one residue number today, so it has no one insertion code to name.
      appendDefattrResidueRow(piece, std::string_view(&run.chain, 1), run.residueNumber, ' ',
                              mean.mean, value == AveragedValue::BFactor ? 2 : 4);
    } else if (request_.tsv) {
      appendResidueTsvRow(piece, value, mean, residueName, run.chain);
    } else {
      const char letter =
          request_.report == CommandReport::BResidue ? (request_.names ? 'Y' : 'N') : '\0';
      FixedFieldWriter writer(piece);
      writeResidueLine(writer, value, letter, mean, residueName, run.chain);
    }
  }

  // The report, once every chunk is merged.
  ReportPieces finish() {
    if (haveRun_) {
      std::string piece;
      writeRun(run_, piece);
      pieces_.push_back(std::move(piece));
      haveRun_ = false;
    }
    return std::move(pieces_);
  }

  void addPiece(std::string piece) { pieces_.push_back(std::move(piece)); }

  std::vector<float> profile; // rmsf-residue: the profile's values, one an atom
  std::size_t atoms = 0;
  std::size_t lines = 0;
  std::size_t firstBlankB = 0; // the file's line number

private:
  const StreamedRequest& request_;
  std::vector<ChunkResult> results_;
  bool checkBlankB_;
  ReportPieces pieces_;
  bool haveRun_ = false;
  Run run_;                  // the run in hand
  std::size_t position_ = 0; // the atoms whose profile values are taken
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
  std::string text; // the whole text of an mmCIF file, which the CIF grammar reads whole
  if (format == InputFormat::Mmcif) {
    if (!source.readAll(text)) {
      problem = sourceProblem(name, source);
      return false;
    }
    if (isMmcif(text)) {
      AtomTable table;
      MmcifProblem unreadable;
      switch (readMmcif(text, table, unreadable)) {
      case MmcifOutcome::Read: {
        // A B-factor the file does not give would be reported as 0.00.
        if (const MissingBFactor& missing = table.missingBFactor();
            missing.line != 0 && request.report != CommandReport::RmsfResidue) {
          problem =
              inputName(name) + ": line " + std::to_string(missing.line) + ": " + missing.reason;
          return false;
        }
        ChunkResult result;
        for (const AtomRecord& atom : table.records()) {
          work.take(atom, result);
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

} // namespace

bool makeStreamedReport(const StreamedRequest& request, const std::string& structure,
                        const std::string& profile, ReportPieces& report, std::string& problem) {
  StructureWork work(request, chunkSlots(request.threads));
  if (request.report == CommandReport::RmsfAtomic && request.tsv) {
    std::string header;
    appendAtomicRmsfTsvHeader(header); // the lines follow it as they come
    work.addPiece(std::move(header));
  }
  if (request.report == CommandReport::BResidue && request.tsv) {
    std::string header;
    appendResidueTsvHeader(header, AveragedValue::BFactor);
    work.addPiece(std::move(header));
  }
  if (request.report == CommandReport::RmsfResidue && request.tsv) {
    std::string header;
    appendResidueTsvHeader(header, AveragedValue::Rmsf);
    work.addPiece(std::move(header));
  }
  if (request.defattr) {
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
