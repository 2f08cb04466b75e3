// kavri rmsf-trajectory STRUCTURE TRAJECTORY...: STRUCTURE gives the atoms (the first atoms of
// every frame, in order), the reference they are fitted onto and, by their elements, the
// masses; the trajectory files are the parts of one run, in order. The frames are indexed from
// their headers first, so a file that is cut or foreign, or a frame with too few atoms, is
// refused before any work; then threads take blocks of frames in turn and the blocks' sums are
// merged in block order, so every -j writes the same bytes.
#include "commands/TrajectoryCommand.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "commands/CommandOptions.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "inputs/ElementMasses.h"
#include "inputs/StructureReader.h"
#include "inputs/Trajectory.h"
#include "reports/RmsfAccumulator.h"
#include "reports/RmsfResidues.h"
#include "reports/TsvRows.h"

namespace kavri {
namespace {

constexpr std::string_view commandName = "rmsf-trajectory";

enum class Format { Report, Tsv };

// What one run asks for, settled from the words.
struct Request {
  std::string structure;
  std::vector<std::string> trajectories;
  std::string output = "-";
  FitChoice choice;
  bool weighted = true;
  std::optional<double> begin;
  std::optional<double> end;
  std::uint64_t stride = 1;
  bool residues = false;
  RmsfMean mean = RmsfMean::Plain;
  bool names = false;
  Format format = Format::Report;
  unsigned jobs = 1;
};

// A time in ps: a decimal number, as gmx -b and -e take it ("100", "2.5", "-1", "1e3").
bool readTime(std::string_view text, double& time) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), time);
  return result.ec == std::errc{} && result.ptr == text.data() + text.size() && std::isfinite(time);
}

unsigned machineCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// The request from the words; false with `problem` set for a usage error. The options'
// words (--pbc, --mean, --format) were checked as the words were read.
bool settleRequest(const CommandArguments& words, Request& request, std::string& problem) {
  request.choice.fit = !words.has(noFitOption);
  request.weighted = !words.has(noMassOption);
  request.residues = words.has(residuesOption);
  request.names = words.has(namesOption);
  request.choice.whole = words.value(pbcOption) != "none";
  for (CommandOption bound : {beginOption, endOption}) {
    if (const std::optional<std::string> text = words.value(bound)) {
      double time = 0;
      if (!readTime(*text, time)) {
        problem = std::string(bound == beginOption ? "--begin" : "--end") +
                  " takes a time in ps, not " + quoted(*text);
        return false;
      }
      (bound == beginOption ? request.begin : request.end) = time;
    }
  }
  if (request.begin && request.end && *request.begin > *request.end) {
    problem = "--begin " + *words.value(beginOption) + " is after --end " + *words.value(endOption);
    return false;
  }
  if (const std::optional<std::string> stride = words.value(strideOption)) {
    unsigned every = 0;
    if (!readWholeNumber(*stride, 1, std::numeric_limits<unsigned>::max(), every)) {
      problem = "--stride takes a whole number from 1, not " + quoted(*stride);
      return false;
    }
    request.stride = every;
  }
  request.mean = words.value(meanOption) == "mass-msf" ? RmsfMean::MassMsf : RmsfMean::Plain;
  if ((words.has(meanOption) || request.names) && !request.residues) {
    problem = std::string(words.has(meanOption) ? "--mean" : "--names") + " goes with --residues";
    return false;
  }
  if (words.value(formatOption) == "tsv") {
    request.format = Format::Tsv;
  } else if (words.value(formatOption) == "defattr") {
    // The word is one of --format's for the report commands; this command has no such file.
    problem = "--format defattr is for b-residue, rmsf-residue and rmsf-atomic; "
              "rmsf-trajectory writes report or tsv";
    return false;
  }
  request.jobs = machineCores();
  if (const std::optional<std::string> jobs = words.value(jobsOption);
      jobs && !readWholeNumber(*jobs, 1, 1024, request.jobs)) {
    problem = "-j takes a whole number from 1 to 1024, not " + quoted(*jobs);
    return false;
  }
  request.output = words.value(outputOption).value_or("-");
  if (words.operands.size() < 2) {
    problem =
        words.operands.empty() ? "STRUCTURE and TRAJECTORY are needed" : "a TRAJECTORY is needed";
    return false;
  }
  request.structure = words.operands[0];
  request.trajectories.assign(words.operands.begin() + 1, words.operands.end());
  for (const std::string& trajectory : request.trajectories) {
    if (trajectory == "-") {
      problem = "a TRAJECTORY is read by seeking, so it cannot be standard input";
      return false;
    }
  }
  return true;
}

// Frames summed together before their sums join the total: enough that the merges cost little
// beside the frames, few enough that a short run still keeps several threads busy.
constexpr std::size_t framesPerBlock = 8;

// The sums over all chosen frames, block by block on `threads` threads. False with `problem`
// set for the first frame in order that cannot be decoded.
class BlockSums {
public:
  BlockSums(const RmsfReference& reference, const std::vector<TrajectoryIndex>& indexes,
            const std::vector<ChosenFrame>& frames)
      : reference_(reference), indexes_(indexes), frames_(frames), total_(reference.atoms()),
        blocks_((frames.size() + framesPerBlock - 1) / framesPerBlock), failedBlock_(blocks_) {}

  bool run(unsigned threads, std::string& problem) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, blocks_));
    std::vector<std::thread> workers;
    try {
      for (unsigned t = 1; t < threads; ++t) {
        workers.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the same sums, only later.
    }
    work();
    for (std::thread& worker : workers) {
      worker.join();
    }
    if (failedBlock_ < blocks_) {
      problem = problem_;
      return false;
    }
    return true;
  }

  const RmsfSums& total() const { return total_; }

private:
  // Takes the next block, sums its frames, and waits for the blocks before it to be merged
  // before merging its own, so the total is always added up in block order.
  void work() {
    try {
      FrameSummer summer(reference_);
      RmsfSums sums(reference_.atoms());
      std::vector<float> xyz(3 * reference_.atoms());
      FrameBox box{};
      std::optional<TrajectoryDecoder> decoder;
      std::uint32_t openFile = std::numeric_limits<std::uint32_t>::max();
      for (std::size_t block = next_++; block < blocks_ && block < failedBlock_; block = next_++) {
        sums.clear();
        std::string problem;
        bool decoded = true;
        const std::size_t last = std::min(frames_.size(), (block + 1) * framesPerBlock);
        for (std::size_t f = block * framesPerBlock; f < last && decoded; ++f) {
          const ChosenFrame& chosen = frames_[f];
          const TrajectoryIndex& index = indexes_[chosen.file];
          if (chosen.file != openFile) {
            openFile = chosen.file;
            decoder.emplace();
            decoded = decoder->open(index, problem);
          }
          decoded = decoded && decoder->decode(chosen.frame, reference_.atoms(), xyz, box, problem);
          if (!decoded) {
            problem = quoted(index.name) + ": " + problem;
            openFile = std::numeric_limits<std::uint32_t>::max();
            break;
          }
          summer.addFrame(xyz, box, sums);
        }
        std::unique_lock lock(mutex_);
        if (!decoded) {
          fail(block, problem);
          break;
        }
        merged_.wait(lock, [&] { return mergedBlocks_ == block || failedBlock_ < block; });
        if (failedBlock_ < block) {
          break;
        }
        total_.merge(sums);
        ++mergedBlocks_;
        merged_.notify_all();
      }
    } catch (const std::bad_alloc&) {
      std::unique_lock lock(mutex_);
      fail(0, "not enough memory for the sums of the frames");
    }
  }

  // Keeps the failure of the earliest block; the blocks after it stop.
  void fail(std::size_t block, const std::string& problem) {
    if (block < failedBlock_) {
      failedBlock_ = block;
      problem_ = problem;
    }
    merged_.notify_all();
  }

  const RmsfReference& reference_;
  const std::vector<TrajectoryIndex>& indexes_;
  const std::vector<ChosenFrame>& frames_;
  RmsfSums total_;
  std::size_t blocks_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> failedBlock_; // blocks_ while none has failed
  std::mutex mutex_;
  std::condition_variable merged_;
  std::size_t mergedBlocks_ = 0;
  std::string problem_;
};

// B = 8 pi^2 / 3 * RMSF^2, in square angstroms for an RMSF in nm, as gmx rmsf -oq writes it:
// 0.1 nm gives 26.32.
double bFactorOf(double rmsf) {
  constexpr double pi = 3.14159265358979323846;
  return 800.0 * pi * pi / 3.0 * rmsf * rmsf;
}

void writeAtoms(const AtomTable& table, std::span<const double> rmsf, Format format,
                std::string& report) {
  if (format == Format::Tsv) {
    report += "serial\tresidue_name\tchain\tresidue\tatom_name\trmsf_nm\tb_factor\n";
    for (std::size_t i = 0; i < table.size(); ++i) {
      const AtomRecord& atom = table.at(i + 1);
      appendTsvInteger(report, atom.serial);
      appendTsvText(report, std::string_view(atom.residueName, 3));
      appendTsvText(report, std::string_view(&atom.chain, 1));
      appendTsvInteger(report, atom.residueNumber);
      appendTsvText(report, std::string_view(atom.atomName, 4));
      appendTsvFixed(report, rmsf[i], 4);
      appendTsvFixed(report, bFactorOf(rmsf[i]), 2);
      report.back() = '\n';
    }
    return;
  }
  report.reserve(table.size() * 16); // one line of 14 columns and CR LF an atom
  FixedFieldWriter writer(report);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const FieldValue values[] = {table.at(i + 1).serial, rmsf[i]};
    writer.writeFields(atomicRmsfLayout, values);
  }
}

// "atom 12 (serial 12, ' CA ')": how messages name an atom of STRUCTURE.
std::string atomNamed(const AtomTable& table, std::size_t position) {
  const AtomRecord& atom = table.at(position);
  return "atom " + std::to_string(position) + " (serial " + std::to_string(atom.serial) + ", " +
         quoted(std::string_view(atom.atomName, 4)) + ")";
}

// The whole run once the words are settled: 0 when OUTPUT was written, else 1 with one line.
bool makeReport(const Request& request, std::string& report, std::string& problem) {
  AtomTable table;
  {
    std::string bytes;
    if (!readInput(request.structure, bytes, problem)) {
      return false;
    }
    if (!loadStructureBytes(bytes, table, problem)) {
      problem = inputName(request.structure) + ": " + problem;
      return false;
    }
  }
  const std::size_t atoms = table.size();
  if (atoms == 0) {
    problem = inputName(request.structure) + " has no atoms (no ATOM or HETATM line)";
    return false;
  }
  if (atoms > std::numeric_limits<std::int32_t>::max()) {
    problem = inputName(request.structure) + " has more atoms than a trajectory can hold";
    return false;
  }
  std::vector<double> reference(3 * atoms);
  for (std::size_t i = 0; i < atoms; ++i) {
    const AtomRecord& atom = table.at(i + 1);
    const float xyz[3] = {atom.x, atom.y, atom.z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(xyz[k])) {
        problem = inputName(request.structure) + ": " + atomNamed(table, i + 1) +
                  " has no coordinates that read";
        return false;
      }
      reference[3 * i + k] = static_cast<double>(xyz[k]) / 10.0; // angstrom to nm
    }
  }
  const bool massFit = request.choice.fit && request.weighted;
  const bool massMean = request.residues && request.mean == RmsfMean::MassMsf;
  std::vector<double> masses(atoms, 1.0);
  if (massFit || massMean) {
    for (std::size_t i = 0; i < atoms; ++i) {
      masses[i] = atomMass(table.at(i + 1));
      if (masses[i] == 0.0) {
        problem = inputName(request.structure) + ": " + atomNamed(table, i + 1) +
                  " has no element that gives its mass (columns 77-78 or the atom name)";
        if (massFit) {
          problem += "; --unweighted fits without masses";
        }
        return false;
      }
    }
  }

  std::vector<TrajectoryIndex> indexes(request.trajectories.size());
  for (std::size_t f = 0; f < indexes.size(); ++f) {
    if (!indexTrajectory(request.trajectories[f], indexes[f], problem)) {
      problem = quoted(request.trajectories[f]) + ": " + problem;
      return false;
    }
  }
  const std::vector<ChosenFrame> frames =
      chooseFrames(indexes, request.begin, request.end, request.stride);
  if (frames.empty()) {
    problem = request.begin || request.end
                  ? "no frame of the trajectory lies between --begin and --end"
                  : "the trajectory has no frames";
    return false;
  }
  for (const ChosenFrame& chosen : frames) {
    const TrajectoryIndex& index = indexes[chosen.file];
    const std::int32_t held = index.frames[chosen.frame].atoms;
    if (held < 0 || static_cast<std::size_t>(held) < atoms) {
      problem = quoted(index.name) + ": frame " + std::to_string(chosen.frame + 1) + " holds " +
                std::to_string(held) + " atoms, fewer than the " + std::to_string(atoms) +
                " atoms of " + inputName(request.structure);
      return false;
    }
  }

  const RmsfReference fitReference(reference, masses,
                                   {.fit = request.choice.fit, .whole = request.choice.whole});
  BlockSums sums(fitReference, indexes, frames);
  if (!sums.run(request.jobs, problem)) {
    return false;
  }
  std::vector<double> rmsf(atoms);
  sums.total().rmsf(rmsf);

  if (!request.residues) {
    writeAtoms(table, rmsf, request.format, report);
    return true;
  }
  for (std::size_t i = 0; i < atoms; ++i) {
    table.at(i + 1).rmsf = static_cast<float>(rmsf[i]);
  }
  const std::vector<RmsfResidue> residues = rmsfResidues(table, request.mean, masses);
  if (request.format == Format::Tsv) {
    writeRmsfResiduesTsv(table, residues, request.mean, report);
  } else {
    FixedFieldWriter writer(report);
    writeRmsfResidues(table, residues, request.names, writer);
  }
  return true;
}

} // namespace

// The frames whose times lie between --begin and --end, then every stride-th of those. Times
// are compared as gmx compares them, in 32 bits: gmx -b 0.3 takes the frame at 0.3 ps stored
// as 0.3f. A part that begins where the part before it ended (a run continued from its
// checkpoint writes the frame at the checkpoint's time again) adds only its later frames.
std::vector<ChosenFrame> chooseFrames(std::span<const TrajectoryIndex> indexes,
                                      std::optional<double> firstTime,
                                      std::optional<double> lastTime, std::uint64_t stride) {
  const float begin =
      firstTime ? static_cast<float>(*firstTime) : -std::numeric_limits<float>::infinity();
  const float end =
      lastTime ? static_cast<float>(*lastTime) : std::numeric_limits<float>::infinity();
  std::vector<ChosenFrame> chosen;
  std::uint64_t inRange = 0;
  bool anyBefore = false;
  float before = 0; // the time of the last frame of the parts before
  for (std::uint32_t file = 0; file < indexes.size(); ++file) {
    bool partAny = false;
    float partLast = 0;
    for (std::uint32_t frame = 0; frame < indexes[file].frames.size(); ++frame) {
      const float time = static_cast<float>(indexes[file].frames[frame].time);
      if (anyBefore && time <= before) {
        continue;
      }
      partAny = true;
      partLast = time;
      if (time < begin || time > end) {
        continue;
      }
      if (inRange++ % stride == 0) {
        chosen.push_back({file, frame});
      }
    }
    if (partAny) {
      anyBefore = true;
      before = partLast;
    }
  }
  return chosen;
}

int runRmsfTrajectory(std::span<const std::string_view> words) {
  CommandArguments parsed;
  if (int status = 0; !readCommandWords(commandName, words, parsed, status)) {
    return status;
  }
  Request request;
  std::string problem;
  if (!settleRequest(parsed, request, problem)) {
    return usageError(commandName, problem);
  }
  if (request.output != "-") {
    std::vector<const std::string*> inputs = {&request.structure};
    for (const std::string& trajectory : request.trajectories) {
      inputs.push_back(&trajectory);
    }
    for (const std::string* input : inputs) {
      if (*input != "-" && isSameFile(request.output, *input)) {
        sayProblem(commandName, "the output " + quoted(request.output) + " is the input " +
                                    quoted(*input) + " itself; name another file");
        return 1;
      }
    }
  }
  try {
    std::string report;
    if (makeReport(request, report, problem) && writeOutput(request.output, report, problem)) {
      return 0;
    }
  } catch (const std::bad_alloc&) {
    problem = inputName(request.structure) + ": not enough memory for its trajectory's RMSF";
  }
  if (!problem.empty()) {
    sayProblem(commandName, problem);
  }
  return 1;
}

} // namespace kavri
