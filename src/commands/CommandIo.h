// The inputs and outputs of the commands: a named file or standard input read through the one
// door of inputs/InputSource.h; an output written whole, to a file that replaces OUTPUT once
// complete or to standard output.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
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
/// group; the output that fills a group (or `finish`) puts the whole group on the device with
/// one call a volume, then renames its files into place in the order of the batch. No output
/// is seen before its bytes are on the device. A signal meanwhile removes the waiting files.
class OutputBatch {
public:
  /// Outputs of a group; `groupSize` of at least 1.
  explicit OutputBatch(std::size_t groupSize);
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  /// Writes `bytes` as the file `output`, output number `order` of the batch, and lets it
  /// wait for its group, committing the group when this output fills it. False with `problem`
  /// set when this output failed before joining its group. Each output of a group committed
  /// here that failed (its group's flush or its own rename refused) adds its problem to
  /// `failures`.
  [[nodiscard]] bool write(std::size_t order, const std::string& output, std::string_view bytes,
                           std::string& problem, std::vector<std::string>& failures);

  /// Commits the group not yet full, at the end of the batch, its failures added to
  /// `failures`.
  void finish(std::vector<std::string>& failures);

private:
  using Waiting = std::vector<std::pair<std::size_t, std::unique_ptr<ReplacingWriter>>>;
  void commit(std::vector<std::string>& failures);

  std::size_t groupSize_;
  std::mutex mutex_; // held while a group is committed: one group is open at a time
  Waiting waiting_;
};

/// How messages name an input: the name quoted, "standard input" for "-".
std::string inputName(const std::string& name);

} // namespace kavri
