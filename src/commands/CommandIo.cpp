// Whole inputs and outputs for the commands, on the one door of inputs and the functions of
// platform/Platform.h.
#include "commands/CommandIo.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <system_error>

#include "commands/CommandEndings.h"
#include "commands/CommandFiles.h"
#include "inputs/InputSource.h"
#include "platform/Platform.h"

namespace kavri {

std::string sourceProblem(const std::string& name, const InputSource& source) {
  return inputName(name) + ": " +
         (source.failure() == InputSource::Failure::System
              ? platform::errorText(source.systemError())
              : source.reason());
}

bool readInput(const std::string& name, std::string& bytes, std::string& problem) {
  InputSource source;
  bytes.clear();
  if (!source.open(name) || !source.readAll(bytes)) {
    problem = sourceProblem(name, source);
    return false;
  }
  return true;
}

namespace {

bool writePieces(const std::string& output, std::span<const std::string_view> pieces,
                 std::string& problem) {
  if (output == "-") {
    for (std::string_view piece : pieces) {
      const int error = platform::writeStandardOutput(piece.data(), piece.size());
      if (error != 0) {
        if (!platform::isClosedPipe(error)) {
          problem = "cannot write to standard output: " + platform::errorText(error);
        }
        return false; // a reader that went away ends the command quietly, but not as a success
      }
    }
    return true;
  }
  ReplacingWriter out(output);
  if (!out.open(problem)) {
    return false;
  }
  for (std::string_view piece : pieces) {
    out.append(piece);
  }
  return out.commit(problem);
}

} // namespace

bool writeOutput(const std::string& output, std::string_view bytes, std::string& problem) {
  return writePieces(output, std::span<const std::string_view>(&bytes, 1), problem);
}

bool writeOutput(const std::string& output, std::span<const std::string> pieces,
                 std::string& problem) {
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  return writePieces(output, views, problem);
}

CommandOutput::CommandOutput(std::string output) : output_(std::move(output)) {}

CommandOutput::~CommandOutput() = default; // a writer never committed removes its file

bool CommandOutput::open(std::string& problem) {
  if (output_ == "-") {
    return true;
  }
  file_ = std::make_unique<ReplacingWriter>(output_);
  return file_->open(problem);
}

void CommandOutput::append(std::string_view bytes) {
  if (file_ != nullptr) {
    file_->append(bytes);
  } else {
    held_.append(bytes);
  }
}

bool CommandOutput::commit(std::string& problem) {
  return file_ != nullptr ? file_->commit(problem) : writeOutput(output_, held_, problem);
}

OutputBatch::OutputBatch(std::size_t heldLimit) : heldLimit_(std::max<std::size_t>(heldLimit, 1)) {
  // Both groups have room for every output that may be held: no output is refused its place.
  waiting_.reserve(heldLimit_);
  committing_.reserve(heldLimit_);
}

OutputBatch::~OutputBatch() {
  if (committer_.joinable()) { // the batch ended without `finish`: its waiting outputs go
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = State::Abandoning;
    }
    arrived_.notify_one();
    committer_.join();
  }
} // each writer never committed removes its file

bool OutputBatch::write(std::size_t order, const std::string& output, std::string_view bytes,
                        std::string& problem, std::vector<std::string>& failures) {
  // The platform names each temporary file under its own hold, so threads open theirs at once.
  auto out = std::make_unique<ReplacingWriter>(output);
  if (!out->open(problem)) {
    return false;
  }
  out->append(bytes);
  if (!out->finishWriting(problem)) {
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == State::Idle) {
    try {
      committer_ = std::thread(&OutputBatch::commitGroups, this);
      state_ = State::Running;
    } catch (const std::system_error&) {
      state_ = State::Alone; // the jobs commit the groups themselves, as they fill
    }
  }
  if (state_ == State::Running) {
    committed_.wait(lock, [this] { return held_ < heldLimit_; });
  }
  if (waiting_.empty()) {
    firstWaiting_ = std::chrono::steady_clock::now();
  }
  waiting_.emplace_back(order, std::move(out)); // room reserved: it cannot be refused
  ++held_;
  if (state_ == State::Running) {
    arrived_.notify_one();
  } else if (waiting_.size() >= heldLimit_) {
    // The group is every job's: memory refused while it is committed ends the command rather
    // than one job, so that no group is left half renamed.
    JobMemoryScope::Pause shared;
    std::vector<std::string> failed = commit(waiting_);
    held_ = 0;
    failures_.insert(failures_.end(), std::make_move_iterator(failed.begin()),
                     std::make_move_iterator(failed.end()));
  }
  takeFailures(failures);
  return true;
}

void OutputBatch::finish(std::vector<std::string>& failures) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Running) {
      state_ = State::Finishing; // the committer takes what waits, then ends
      arrived_.notify_one();
    } else if (!waiting_.empty()) {
      std::vector<std::string> failed = commit(waiting_);
      held_ = 0;
      failures_.insert(failures_.end(), std::make_move_iterator(failed.begin()),
                       std::make_move_iterator(failed.end()));
    }
  }
  if (committer_.joinable()) {
    committer_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  takeFailures(failures);
}

namespace {

// A group is committed once it has this many outputs, or once its first has waited this long,
// whichever comes first (and at the batch's end): a device that flushes in 0.1 ms would
// otherwise be asked for a flush of the whole volume, with its walk of the volume's files,
// for every output or two; and a batch of slow jobs shows each output within a second.
constexpr std::size_t groupWanted = 32;
constexpr std::chrono::milliseconds longestWait{1000};

} // namespace

// The committer's thread. Each turn takes every output waiting as one group, so that while a
// flush runs the next group gathers: with a flush of 10 ms and a report made every 0.1 ms the
// groups grow to some 100 outputs, with a flush of 50 ms to some 500 (bounded by heldLimit_),
// and the jobs wait for none of them. Memory refused here ends the command, as there is no job
// to fail alone.
void OutputBatch::commitGroups() {
  const std::size_t wanted = std::min(groupWanted, heldLimit_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    arrived_.wait(lock, [this] { return !waiting_.empty() || state_ != State::Running; });
    (void)arrived_.wait_until(lock, firstWaiting_ + longestWait, [this, wanted] {
      return waiting_.size() >= wanted || state_ != State::Running;
    }); // a timeout commits the group as it is
    if (state_ == State::Abandoning || waiting_.empty()) {
      return;
    }
    committing_.swap(waiting_);
    const std::size_t outputs = committing_.size();
    lock.unlock();
    std::vector<std::string> failed = commit(committing_);
    lock.lock();
    held_ -= outputs;
    failures_.insert(failures_.end(), std::make_move_iterator(failed.begin()),
                     std::make_move_iterator(failed.end()));
    committed_.notify_all();
  }
}

// Under mutex_, by a job whose memory refused ends the command: the failures are the batch's.
void OutputBatch::takeFailures(std::vector<std::string>& failures) {
  if (failures_.empty()) {
    return;
  }
  JobMemoryScope::Pause shared;
  failures.insert(failures.end(), std::make_move_iterator(failures_.begin()),
                  std::make_move_iterator(failures_.end()));
  failures_.clear();
}

// The group's outputs come in as their jobs end, in any order with -j; they are renamed in the
// batch's order, so that with -j 1 or -j 8 a crash leaves the same kind of prefix of each
// group. The group is left empty; the failures come back.
std::vector<std::string> OutputBatch::commit(Waiting& group) {
  std::vector<std::string> failures;
  if (group.empty()) {
    return failures;
  }
  std::sort(group.begin(), group.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  failures.reserve(group.size()); // no allocation fails half-way through
  std::vector<platform::Handle> handles;
  handles.reserve(group.size());
  for (const auto& [order, out] : group) {
    if (out->handleToFlush() != platform::noHandle) {
      handles.push_back(out->handleToFlush());
    }
  }
  const int flushed = handles.empty() ? 0 : platform::flushVolumesOf(handles);
  for (auto& [order, out] : group) {
    std::string problem;
    if (!out->rename(flushed, problem)) {
      failures.push_back(std::move(problem));
    }
  }
  group.clear();
  return failures;
}

std::string inputName(const std::string& name) {
  return name == "-" ? std::string("standard input") : quoted(name);
}

} // namespace kavri
