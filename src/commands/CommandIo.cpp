// Whole inputs and outputs for the commands, on the one door of inputs and the functions of
// platform/Platform.h.
#include "commands/CommandIo.h"

#include <algorithm>
#include <cstdint>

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

OutputBatch::OutputBatch(std::size_t groupSize) : groupSize_(groupSize) {
  waiting_.reserve(groupSize_);
}

OutputBatch::~OutputBatch() = default; // a group never committed removes its files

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
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.emplace_back(order, std::move(out)); // room reserved: it cannot be refused
  if (waiting_.size() >= groupSize_) {
    // The group is every job's: memory refused while it is committed ends the command rather
    // than one job, so that no group is left half renamed.
    JobMemoryScope::Pause shared;
    commit(failures);
  }
  return true;
}

void OutputBatch::finish(std::vector<std::string>& failures) {
  std::lock_guard<std::mutex> lock(mutex_);
  commit(failures);
}

// Under mutex_. The group's outputs come in as their jobs end, in any order with -j; they are
// renamed in the batch's order, so that with -j 1 or -j 8 a crash leaves the same kind of
// prefix of each group.
void OutputBatch::commit(std::vector<std::string>& failures) {
  if (waiting_.empty()) {
    return;
  }
  std::sort(waiting_.begin(), waiting_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  failures.reserve(failures.size() + waiting_.size()); // no allocation fails half-way through
  std::vector<platform::Handle> handles;
  handles.reserve(waiting_.size());
  for (const auto& [order, out] : waiting_) {
    if (out->handleToFlush() != platform::noHandle) {
      handles.push_back(out->handleToFlush());
    }
  }
  const int flushed = handles.empty() ? 0 : platform::flushVolumesOf(handles);
  for (auto& [order, out] : waiting_) {
    std::string problem;
    if (!out->rename(flushed, problem)) {
      failures.push_back(std::move(problem));
    }
  }
  waiting_.clear();
}

std::string inputName(const std::string& name) {
  return name == "-" ? std::string("standard input") : quoted(name);
}

} // namespace kavri
