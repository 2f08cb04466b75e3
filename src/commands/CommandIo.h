// The inputs and outputs of the commands: a named file or standard input read through the one
// door of inputs/InputSource.h; an output written whole, to a file that replaces OUTPUT once
// complete or to standard output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kavri {

class InputSource;

/// Reads the file `name`, or standard input for "-", whole into `bytes` through the one door
/// (gzip unpacked, a UTF-8 byte order mark dropped, UTF-16 narrowed). False with `problem`
/// set: "'NAME': reason".
[[nodiscard]] bool readInput(const std::string& name, std::string& bytes, std::string& problem);

/// Why `source`, on the input `name`, could not be read: "'NAME': reason".
std::string sourceProblem(const std::string& name, const InputSource& source);

/// Writes `bytes` as the output `output`: standard output for "-", else a file that replaces
/// OUTPUT only once it is complete. False with `problem` set; a reader of standard output that
/// has gone away is a failure with no problem to tell.
[[nodiscard]] bool writeOutput(const std::string& output, std::string_view bytes,
                               std::string& problem);
/// The same for bytes in pieces, written one after the other.
[[nodiscard]] bool writeOutput(const std::string& output, std::span<const std::string> pieces,
                               std::string& problem);

class ReplacingWriter;

/// One output of a command, built piece by piece and delivered whole or not at all: for "-"
/// its bytes are held and go to standard output in one write at `commit`; for a file they go
/// to a temporary file beside it that replaces it at `commit`. Destroyed before `commit`
/// succeeded, it leaves the output as it was.
class CommandOutput {
public:
  explicit CommandOutput(std::string output);
  ~CommandOutput();
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;

  /// Makes ready to take the bytes. False with `problem` set when the system refuses.
  [[nodiscard]] bool open(std::string& problem);

  /// Appends bytes to the output.
  void append(std::string_view bytes);

  /// Delivers the output. False with `problem` set; a reader of standard output that has gone
  /// away is a failure with no problem to tell.
  [[nodiscard]] bool commit(std::string& problem);

private:
  std::string output_;
  std::string held_;                      // the bytes for standard output
  std::unique_ptr<ReplacingWriter> file_; // the writer of a file
};

/// The outputs of a batch (-d DIR), put on the storage device a group at a time rather than
/// one at a time: each output's temporary file is written whole and waits, open, for its
/// group. A thread of the batch's own commits the groups while the jobs go on: it takes every
/// output waiting (once there are 32, or the first has waited a second), puts them on the device
/// with one call a volume, renames their files into place in the order of the batch, and then
/// takes what arrived meanwhile, so that a slower device gets fewer, larger groups. No output is
/// seen before its bytes are on the device. A signal meanwhile removes the waiting files.
class OutputBatch {
public:
  /// At most `heldLimit` outputs (of at least 1) held open at once, waiting or being committed:
  /// a job that would hold one more waits for a group's commit to end.
  explicit OutputBatch(std::size_t heldLimit);
  /// Outputs never committed are removed.
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  /// Writes `bytes` as the file `output`, output number `order` of the batch, and lets it wait
  /// for its group. False with `problem` set when this output failed before joining its group.
  /// Each output of a group committed since the last call that failed (its group's flush or its
  /// own rename refused) adds its problem to `failures`.
  [[nodiscard]] bool write(std::size_t order, const std::string& output, std::string_view bytes,
                           std::string& problem, std::vector<std::string>& failures);

  /// Commits every output still waiting, at the end of the batch, the failures not yet handed
  /// out added to `failures`.
  void finish(std::vector<std::string>& failures);

private:
  using Waiting = std::vector<std::pair<std::size_t, std::unique_ptr<ReplacingWriter>>>;
  void commitGroups();
  void takeFailures(std::vector<std::string>& failures);
  std::vector<std::string> commit(Waiting& group);

  std::size_t heldLimit_;
  std::mutex mutex_;
  std::condition_variable arrived_;   // an output waits, or the batch ends
  std::condition_variable committed_; // a group was committed: room for more
  Waiting waiting_;
  Waiting committing_;                                 // the committer's group, outside mutex_
  std::size_t held_ = 0;                               // outputs waiting or being committed
  std::chrono::steady_clock::time_point firstWaiting_; // when the first of waiting_ came
  std::vector<std::string> failures_;                  // of committed groups, not yet handed out
  enum class State { Idle, Running, Alone, Finishing, Abandoning };
  State state_ = State::Idle; // Alone: no thread could be started, the jobs commit
  std::thread committer_;
};

/// How messages name an input: the name quoted, "standard input" for "-".
std::string inputName(const std::string& name);

} // namespace kavri
