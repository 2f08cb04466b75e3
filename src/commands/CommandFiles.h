// What the commands need of files and the console: a whole input file in
// memory, its lines cut by kavri's line rules, an output written beside its target and renamed
// into place, and the one-line messages on standard error. Nothing here ends the process: every
// failure comes back as a message for the command to print.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/InputSource.h"
#include "platform/Platform.h"

namespace kavri {

/// The text of a whole input, in memory of the platform's, read through the one door: gzip
/// data unpacked, a UTF-8 byte order mark dropped, UTF-16 narrowed or refused by the rules.
class FileBytes {
public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view view() const { return std::string_view(bytes_, size_); }

  /// Reads the named file (standard input for "-") whole. False with `problem` set ("cannot
  /// read NAME: reason") when the system refuses or has no memory for it, and for an encoding
  /// the rules refuse.
  [[nodiscard]] bool read(const std::string& name, std::string& problem,
                          TextRules rules = TextRules::Commands);

private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

/// One line of a text as kavri's readers see it: `text` without the LF and without one CR
/// before it, `end` the line end itself ("\r\n", "\n" or nothing for a last line without one).
struct TextLine {
  std::string_view text;
  std::string_view end;
  std::size_t number = 0; ///< from 1
};

/// Walks the lines of a text in order. A line holding only the byte 26 (Ctrl+Z) ends the data
/// for the readers: `next` returns false there, and `rest` is that line and all after it.
class TextLines {
public:
  explicit TextLines(std::string_view bytes) : bytes_(bytes) {}

  /// The next line; false at the end of the text or at a Ctrl+Z line.
  bool next(TextLine& line);

  /// The bytes not yet delivered, from the Ctrl+Z line on once `next` has stopped there.
  std::string_view rest() const { return bytes_.substr(position_); }

private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  std::size_t number_ = 0;
};

/// Writes a new file in the place of `target` by way of a temporary file beside it: the bytes
/// go to the temporary file, and only `commit` renames it onto `target`, so that `target` is
/// never seen half-written. A writer destroyed before `commit` succeeded removes its temporary
/// file and leaves `target` as it was.
class ReplacingWriter {
public:
  explicit ReplacingWriter(std::string target) : target_(std::move(target)) {}
  ~ReplacingWriter();
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;

  /// Creates the temporary file. False with `problem` set when the system refuses, and for a
  /// target that may not be written ("cannot write 'NAME': the file is read-only").
  [[nodiscard]] bool open(std::string& problem);

  /// Appends bytes; they reach the system in large blocks.
  void append(std::string_view bytes);

  /// Writes out what is held, puts the bytes on the storage device, closes the temporary file
  /// and renames it onto the target. False with `problem` set (and the temporary file removed)
  /// when any step is refused.
  [[nodiscard]] bool commit(std::string& problem);

  // `commit` in two steps, for outputs put on the storage device a group at a time: first
  // `finishWriting`, then the group's flush of `handleToFlush`, then `rename`.

  /// Writes out what is held, the temporary file staying open. False with `problem` set (and
  /// the temporary file removed) when the system refuses.
  [[nodiscard]] bool finishWriting(std::string& problem);

  /// The temporary file, whose bytes are to reach the storage device before `rename`;
  /// `noHandle` for a target written through, which has nothing to put there.
  platform::Handle handleToFlush() const;

  /// Closes the temporary file and renames it onto the target, once the flush of its bytes
  /// gave `flushError` (0 for success): a refusal there, or of either step, removes the
  /// temporary file instead, and gives false with `problem` set.
  [[nodiscard]] bool rename(int flushError, std::string& problem);

private:
  bool writeHeld();
  bool fail(int error, std::string& problem);
  void discard();

  std::string target_;
  platform::TemporaryFile temporary_;
  std::string held_;
  int error_ = 0; // the first refusal of a write, kept for `commit`
};

/// Tells whether `output` is the same file as `input`, by name or by the file it leads to.
bool isSameFile(const std::string& output, const std::string& input);

/// Prints "kavri COMMAND: TEXT" and a line end on standard error.
void sayProblem(std::string_view command, std::string_view text);

/// "'NAME'", the way the messages quote a file name.
std::string quoted(std::string_view name);

} // namespace kavri
