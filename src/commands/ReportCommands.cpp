// The report commands load each input whole (unpacked if it is gzip data), fill the atom table by
// the dialogue's own readers, and write the dialogue's own report into memory, then to a file
// that replaces OUTPUT only once complete, or to standard output. With -d every STRUCTURE gets
// a report of its own in DIR, several at once with -j; one that fails leaves no file, and the
// others go on.
#include "commands/ReportCommands.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commands/CommandEndings.h"
#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "commands/CommandOptions.h"
#include "commands/StreamedReport.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "inputs/ElementMasses.h"
#include "inputs/ProfileReader.h"
#include "inputs/Selection.h"
#include "inputs/StructureReader.h"
#include "platform/Platform.h"
#include "reports/AtomicRmsf.h"
#include "reports/Defattr.h"
#include "reports/ResidueAverages.h"
#include "reports/RmsfResidues.h"
#include "run/Ascii.h"

namespace kavri {
namespace {

enum class ReportName { BResidue, RmsfResidue, RmsfAtomic };

enum class Format { Report, Tsv, Defattr };

struct ReportCommand {
  ReportName report;
  std::string_view name;     // the command's, e.g. "b-residue"
  std::string_view fileName; // the dialogue's report without ".txt", e.g. "B-residue"
  bool takesProfile;
};

constexpr ReportCommand bResidue{ReportName::BResidue, "b-residue", "B-residue", false};
constexpr ReportCommand rmsfResidue{ReportName::RmsfResidue, "rmsf-residue", "rmsf-residue", true};
constexpr ReportCommand rmsfAtomic{ReportName::RmsfAtomic, "rmsf-atomic", "rmsf-atomic", false};

// What one run asks for, settled from the words.
struct ReportRequest {
  const ReportCommand* command = nullptr;
  Format format = Format::Report;
  bool names = false;
  RmsfMean mean = RmsfMean::Plain; ///< rmsf-residue's --mean
  unsigned readers = 1;            ///< threads reading the chunks of a single structure
  ResidueGrouping residues = ResidueGrouping::Runs;
  const Selection* selection = nullptr;
  std::string selectionText;
  bool perChain = false;
};

// One report to make: its inputs and where it goes ("-" for standard output).
struct ReportJob {
  std::string structure;
  std::string profile;
  std::string output;
};

// The residue lines of rmsf-residue --mean mass-msf: what gmx rmsf -res prints, from the
// profile's values and the masses of STRUCTURE's elements.
bool massMsfReport(const ReportRequest& request, const ReportJob& job, const AtomTable& table,
                   std::string& report, std::string& problem) {
  std::vector<double> masses(table.size());
  for (std::size_t i = 0; i < masses.size(); ++i) {
    masses[i] = atomMass(table.at(i + 1));
    if (masses[i] == 0.0) {
      problem = inputName(job.structure) + ": atom " + std::to_string(i + 1) + " (serial " +
                std::to_string(table.at(i + 1).serial) +
                ") has no element that gives its mass (columns 77-78 or the atom name)";
      return false;
    }
  }
  const std::vector<RmsfResidue> residues = rmsfResidues(table, RmsfMean::MassMsf, masses);
  if (request.format == Format::Tsv) {
    writeRmsfResiduesTsv(table, residues, RmsfMean::MassMsf, report);
  } else if (request.format == Format::Defattr) {
    appendDefattrHeader(report, massWeightedRmsfAttribute, DefattrRecipient::Residues);
    for (const RmsfResidue& residue : residues) {
      const AtomRecord& last = table.at(residue.lastAtom);
      appendDefattrResidueRow(report, std::string_view(&last.chain, 1), residue.residueNumber, ' ',
                              residue.rmsf, 4);
    }
  } else {
    FixedFieldWriter writer(report);
    writeRmsfResidues(table, residues, false, writer);
  }
  return true;
}

// The report of rmsf-residue --mean mass-msf, which needs every atom's element: from the whole
// atom table.
bool makeTableReport(const ReportRequest& request, const ReportJob& job, std::string& report,
                     std::string& problem) {
  AtomTable table;
  {
    std::string bytes;
    if (!readInput(job.structure, bytes, problem)) {
      return false;
    }
    if (!loadStructureBytes(bytes, table, problem)) {
      problem = inputName(job.structure) + ": " + problem;
      return false;
    }
  }
  const ReportName name = request.command->report;
  // A B-factor the file does not give would be reported as 0.00.
  if (const MissingBFactor& missing = table.missingBFactor();
      missing.line != 0 && name != ReportName::RmsfResidue) {
    problem =
        inputName(job.structure) + ": line " + std::to_string(missing.line) + ": " + missing.reason;
    return false;
  }
  if (name == ReportName::RmsfResidue) {
    std::string bytes;
    if (!readInput(job.profile, bytes, problem) ||
        !checkProfile(job.structure, job.profile, surveyProfile(bytes), table.size(), problem)) {
      return false;
    }
    FixedFieldReader reader(bytes);
    (void)mergeProfile(reader, table); // the check found its data lines
    if (request.mean == RmsfMean::MassMsf) {
      return massMsfReport(request, job, table, report, problem);
    }
  }
  const bool tsv = request.format == Format::Tsv;
  if (name == ReportName::RmsfAtomic) {
    report.reserve(table.size() * 16); // one line of 14 columns and CR LF an atom
  }
  FixedFieldWriter writer(report);
  switch (name) {
  case ReportName::BResidue:
    if (tsv) {
      writeResidueAveragesTsv(table, AveragedValue::BFactor, report);
    } else {
      writeResidueAverages(table, AveragedValue::BFactor, writer, request.names ? 'Y' : 'N');
    }
    break;
  case ReportName::RmsfResidue:
    if (tsv) {
      writeResidueAveragesTsv(table, AveragedValue::Rmsf, report);
    } else {
      writeResidueAverages(table, AveragedValue::Rmsf, writer, '\0');
    }
    break;
  case ReportName::RmsfAtomic:
    if (tsv) {
      writeAtomicRmsfTsv(table, report);
    } else {
      writeAtomicRmsf(table, writer);
    }
    break;
  }
  return true;
}

// The report's bytes for one job, as the dialogue would write them, or the tab-separated table:
// streamed from the structure, except for the mass-weighted mean, which takes the whole table.
bool makeReport(const ReportRequest& request, const ReportJob& job, unsigned threads,
                ReportPieces& report, std::string& problem) {
  if (request.mean == RmsfMean::MassMsf) {
    report.assign(1, std::string());
    return makeTableReport(request, job, report.front(), problem);
  }
  StreamedRequest streamed;
  switch (request.command->report) {
  case ReportName::BResidue:
    streamed.report = CommandReport::BResidue;
    break;
  case ReportName::RmsfResidue:
    streamed.report = CommandReport::RmsfResidue;
    break;
  case ReportName::RmsfAtomic:
    streamed.report = CommandReport::RmsfAtomic;
    break;
  }
  streamed.tsv = request.format == Format::Tsv;
  streamed.defattr = request.format == Format::Defattr;
  streamed.names = request.names;
  streamed.threads = threads;
  streamed.residues = request.residues;
  streamed.selection = request.selection;
  streamed.selectionText = request.selectionText;
  streamed.perChain = request.perChain;
  return makeStreamedReport(streamed, job.structure, job.profile, report, problem);
}

// One job from its inputs to its output, through `batch` when there is one; false with
// `problem` set, or empty for a failure that is not to be told. The failures of a group the job
// committed go to `failures`.
bool runJob(const ReportRequest& request, const ReportJob& job, std::size_t order,
            OutputBatch* batch, std::string& problem, std::vector<std::string>& failures) {
  try {
    // Memory refused while the job runs fails this job alone: its report and its temporary
    // file go as the exception unwinds them, and the other jobs go on.
    JobMemoryScope scope;
    ReportPieces report;
    // A batch runs its jobs side by side, each read by one thread; a single job reads its
    // structure's chunks with the threads of -j (whose memory refused ends the command).
    if (!makeReport(request, job, batch != nullptr ? 1 : request.readers, report, problem)) {
      return false;
    }
    if (batch == nullptr) {
      return writeOutput(job.output, report, problem);
    }
    std::string whole;
    for (std::string& piece : report) {
      whole += piece;
      std::string().swap(piece);
    }
    return batch->write(order, job.output, whole, problem, failures);
  } catch (const std::bad_alloc&) {
    problem = inputName(job.structure) + ": not enough memory to make its report";
    return false;
  }
}

// Two names of one file where the system's names ignore the case of letters.
bool equalNames(std::string_view a, std::string_view b) {
  return platform::namesIgnoreCase ? equalIgnoringCase(a, b) : a == b;
}

// The name as the file system compares it: without regard to ASCII case where it ignores case.
std::string comparedName(std::string_view name) {
  std::string compared(name);
  if (platform::namesIgnoreCase) {
    for (char& c : compared) {
      c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return compared;
}

// A report of the batch that would replace one of its inputs: the input's very name, or a name
// (a link in DIR, say) that leads to the input's file. False when there is none; true with
// `problem` set for the first such report. One look at each input and at each report, so that
// a large batch pays a name lookup and a stat for each, not a comparison of every pair.
bool findReportOnAnInput(const std::vector<ReportJob>& jobs, std::string& problem) {
  struct Input {
    std::uint64_t volume;
    std::uint64_t index;
    std::size_t job;
    bool operator<(const Input& other) const {
      return volume != other.volume ? volume < other.volume : index < other.index;
    }
  };
  std::vector<Input> files;
  std::unordered_map<std::string, std::size_t> names;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    names.emplace(comparedName(jobs[job].structure), job);
    if (const platform::FileIdentity identity = platform::identifyFile(jobs[job].structure);
        identity.known) {
      files.push_back({identity.volume, identity.index, job});
    }
  }
  std::sort(files.begin(), files.end());
  for (const ReportJob& job : jobs) {
    std::size_t input = jobs.size();
    if (auto named = names.find(comparedName(job.output)); named != names.end()) {
      input = named->second;
    } else if (const platform::FileIdentity identity = platform::identifyFile(job.output);
               identity.known) {
      const Input key{identity.volume, identity.index, 0};
      if (auto found = std::lower_bound(files.begin(), files.end(), key);
          found != files.end() && !(key < *found)) {
        input = found->job;
      }
    }
    if (input < jobs.size()) {
      problem = "the output " + quoted(job.output) + " is the input " +
                quoted(jobs[input].structure) + " itself; nothing was written";
      return true;
    }
  }
  return false;
}

bool endsWithGz(std::string_view name) {
  return name.size() > 3 && name[name.size() - 3] == '.' &&
         (name[name.size() - 2] == 'g' || name[name.size() - 2] == 'G') &&
         (name[name.size() - 1] == 'z' || name[name.size() - 1] == 'Z');
}

// "data/1hpv.pdb" -> "1hpv", "pdb1hpv.ent.gz" -> "pdb1hpv", "1hpv" -> "1hpv", ".pdb" -> ".pdb":
// the file's own name without ".gz" and without its last extension.
std::string stemOf(std::string_view structure) {
  std::size_t start = structure.size();
  while (start > 0 && !platform::isFolderSeparator(structure[start - 1])) {
    --start;
  }
  std::string_view base = structure.substr(start);
  if (endsWithGz(base)) {
    base.remove_suffix(3);
  }
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    base = base.substr(0, dot);
  }
  return std::string(base);
}

std::string joinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || platform::isFolderSeparator(folder.back())) {
    return folder + name;
  }
  return folder + "/" + name;
}

// Makes DIR and any folder missing on its way, as mkdir -p does.
bool makeFolder(const std::string& folder, std::string& problem) {
  const platform::NameAttributes attributes = platform::queryAttributes(folder);
  if (attributes.exists) {
    if (!attributes.isDirectory) {
      problem = quoted(folder) + " is not a folder";
      return false;
    }
    return true;
  }
  std::size_t end = folder.size();
  while (end > 0 && platform::isFolderSeparator(folder[end - 1])) {
    --end; // "out/" is the folder "out"
  }
  std::size_t parentEnd = end;
  while (parentEnd > 0 && !platform::isFolderSeparator(folder[parentEnd - 1])) {
    --parentEnd;
  }
  if (parentEnd > 0 && !makeFolder(folder.substr(0, parentEnd), problem)) {
    return false;
  }
  const int error = platform::makeDirectory(folder.substr(0, end));
  if (error != 0 && !platform::queryAttributes(folder).isDirectory) {
    problem = "cannot make the folder " + quoted(folder) + ": " + platform::errorText(error);
    return false;
  }
  return true;
}

// The default number of threads reading one structure.
constexpr unsigned readerCap = 8;

unsigned machineCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// The outputs of a batch reach the storage device in groups, committed by a thread of their
// own while the jobs go on: each group is what arrived during the last one's flush. At most
// 256 outputs are held open at once, well within the 1,024 files a process may open by default.
constexpr std::size_t outputsHeld = 256;

// Runs every job, `threads` at a time; each failure is told on standard error as it happens.
// The outputs of a batch (`grouped`) are committed a group at a time, the rest one by one.
// Returns 0 when every job made its report, 1 otherwise.
int runJobs(const ReportRequest& request, const std::vector<ReportJob>& jobs, unsigned threads,
            bool grouped) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  OutputBatch batch(outputsHeld);
  auto tell = [&](std::vector<std::string>& failures) {
    for (const std::string& problem : failures) {
      failed = true;
      sayProblem(request.command->name, problem);
    }
    failures.clear();
  };
  auto work = [&] {
    std::vector<std::string> failures;
    for (std::size_t index = next++; index < jobs.size(); index = next++) {
      std::string problem;
      if (!runJob(request, jobs[index], index, grouped ? &batch : nullptr, problem, failures)) {
        failed = true;
        if (!problem.empty()) {
          sayProblem(request.command->name, problem);
        }
      }
      tell(failures);
    }
  };
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, jobs.size()));
  std::vector<std::thread> workers;
  try {
    for (unsigned t = 1; t < threads; ++t) {
      workers.emplace_back(work);
    }
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the outputs are the same, only later.
  }
  work();
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::vector<std::string> failures;
  batch.finish(failures);
  tell(failures);
  return failed ? 1 : 0;
}

int runReportCommand(const ReportCommand& command, std::span<const std::string_view> words) {
  CommandArguments parsed;
  if (int status = 0; !readCommandWords(command.name, words, parsed, status)) {
    return status;
  }
  ReportRequest request;
  request.command = &command;
  request.names = parsed.has(namesOption);
  if (parsed.value(meanOption) == "mass-msf") {
    request.mean = RmsfMean::MassMsf;
  }
  if (parsed.value(formatOption) == "tsv") {
    request.format = Format::Tsv;
  } else if (parsed.value(formatOption) == "defattr") {
    request.format = Format::Defattr;
  }
  // The report keeps the dialogue's bytes, its residue runs; the table and the attribute file,
  // which tell residues apart by chain, number and insertion code, name them as the field does.
  request.residues =
      request.format == Format::Report ? ResidueGrouping::Runs : ResidueGrouping::Full;
  if (const std::optional<std::string> residues = parsed.value(groupingOption)) {
    request.residues = *residues == "full" ? ResidueGrouping::Full : ResidueGrouping::Runs;
  }
  request.perChain = parsed.has(perChainOption);
  Selection selection;
  if (const std::optional<std::string> expression = parsed.value(selectOption)) {
    if (std::string problem; !selection.parse(*expression, problem)) {
      return usageError(command.name, "--select: " + problem);
    }
    request.selection = &selection;
    request.selectionText = *expression;
  }
  if (request.perChain && request.format == Format::Defattr) {
    return usageError(command.name, "--per-chain writes no attribute file (--format defattr)");
  }
  // The mass-weighted mean is made from the whole table of the dialogue's residue runs.
  if (request.mean == RmsfMean::MassMsf &&
      (parsed.has(selectOption) || parsed.has(perChainOption) || parsed.has(groupingOption))) {
    return usageError(command.name, "--mean mass-msf takes no --select, --per-chain or --residues");
  }
  const std::optional<std::string> output = parsed.value(outputOption);
  const std::optional<std::string> directory = parsed.value(directoryOption);
  const std::optional<std::string> jobsText = parsed.value(jobsOption);
  const std::size_t inputs = command.takesProfile ? 2 : 1;
  if (parsed.operands.size() < inputs) {
    return usageError(command.name, command.takesProfile ? "STRUCTURE and PROFILE are needed"
                                                         : "a STRUCTURE is needed");
  }
  unsigned threads = machineCores();
  if (jobsText && !readWholeNumber(*jobsText, 1, 1024, threads)) {
    return usageError(command.name,
                      "-j takes a whole number from 1 to 1024, not " + quoted(*jobsText));
  }
  if (directory && output) {
    return usageError(command.name, "-o and -d exclude each other");
  }
  if (!directory) {
    if (parsed.operands.size() > inputs) {
      return usageError(command.name, command.takesProfile
                                          ? "one STRUCTURE and one PROFILE are taken"
                                          : "one STRUCTURE without -d; several need -d DIR");
    }
    ReportJob job{parsed.operands[0], command.takesProfile ? parsed.operands[1] : std::string(),
                  output.value_or("-")};
    if (job.structure == "-" && job.profile == "-") {
      return usageError(command.name, "standard input can be read only once");
    }
    for (const std::string* input : {&job.structure, &job.profile}) {
      if (!input->empty() && *input != "-" && job.output != "-" && isSameFile(job.output, *input)) {
        sayProblem(command.name, "the output " + quoted(job.output) + " is the input " +
                                     quoted(*input) + " itself; name another file");
        return 1;
      }
    }
    // Reading one structure pays for threads up to a few: beyond them the reading of the
    // chunks, which one thread does, sets the pace.
    request.readers = jobsText ? threads : std::min(threads, readerCap);
    return runJobs(request, {job}, 1, false);
  }

  const std::string suffix = "." + std::string(command.fileName) +
                             (request.format == Format::Tsv       ? ".tsv"
                              : request.format == Format::Defattr ? ".defattr"
                                                                  : ".txt");
  std::vector<ReportJob> jobs;
  for (const std::string& structure : parsed.operands) {
    if (structure == "-") {
      return usageError(command.name, "standard input has no name to give its report in DIR");
    }
    std::string target = joinFolder(*directory, stemOf(structure) + suffix);
    for (const ReportJob& earlier : jobs) {
      if (equalNames(earlier.output, target)) {
        sayProblem(command.name, quoted(earlier.structure) + " and " + quoted(structure) +
                                     " would both write " + quoted(target) +
                                     "; nothing was written");
        return 1;
      }
    }
    jobs.push_back({structure, std::string(), std::move(target)});
  }
  if (std::string problem; findReportOnAnInput(jobs, problem)) {
    sayProblem(command.name, problem);
    return 1;
  }
  if (std::string problem; !makeFolder(*directory, problem)) {
    sayProblem(command.name, problem);
    return 1;
  }
  // What a batch killed outright left in DIR goes before this one adds its own.
  platform::removeStaleTemporaries(*directory);
  return runJobs(request, jobs, threads, true);
}

} // namespace

int runBResidue(std::span<const std::string_view> words) {
  return runReportCommand(bResidue, words);
}

int runRmsfResidue(std::span<const std::string_view> words) {
  return runReportCommand(rmsfResidue, words);
}

int runRmsfAtomic(std::span<const std::string_view> words) {
  return runReportCommand(rmsfAtomic, words);
}

} // namespace kavri
