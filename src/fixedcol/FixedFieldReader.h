// The line stream of one input file: reads lines in large blocks, cuts each into the fields of
// a layout and converts them by kavri's fixed reading rules, and can go back to the first line
// or one line back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "fixedcol/ByteOrderMark.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FieldPlan.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"

namespace kavri {

class InputSource;

/// The result of one read.
enum class ReadOutcome { Ok, EndOfFile, ConversionError, ReadFailure };

/// Guarded reads hand every outcome back; unguarded ones end the run on anything but `Ok`.
enum class Guard { Guarded, Unguarded };

/// Where one value of a layout goes: a text of the field's width, a 32-bit integer or a 32-bit
/// real.
class Destination {
public:
  enum class Kind { Text, Integer, Real };
  Destination(char* text) : kind_(Kind::Text), target_(text) {}
  Destination(std::int32_t& integer) : kind_(Kind::Integer), target_(&integer) {}
  Destination(float& real) : kind_(Kind::Real), target_(&real) {}

  Kind kind() const { return kind_; }
  char* text() const { return static_cast<char*>(target_); }
  std::int32_t& integer() const { return *static_cast<std::int32_t*>(target_); }
  float& real() const { return *static_cast<float*>(target_); }
  /// The storage of the value, whatever its kind.
  void* storage() const { return target_; }

private:
  Kind kind_;
  void* target_;
};

/// One destination per value of the layout, in layout order; Skip fields take none.
using Destinations = std::span<const Destination>;

/// The text of a line whose bytes run up to its LF or to the end of the data, LF not included:
/// one CR before the end goes, so "A\r" gives "A", "A\r\r" gives "A\r" and "A\rB" stays.
constexpr std::string_view lineTextOf(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') {
    bytes.remove_suffix(1);
  }
  return bytes;
}

/// True for the line text that ends the data as the end of the file does: the byte 26 alone.
constexpr bool endsTheData(std::string_view text) { return text.size() == 1 && text[0] == '\x1A'; }

/// Cuts one line into the fields of the plan's layout and converts them into the destinations:
/// `Ok`, or `ConversionError` when a field fails (the walk stops there). The line reading of
/// `readFields` comes first; this is the rest of it. A line whose numbers are all in the plain
/// form is read whole by the plan; any other line field by field by the full rules.
ReadOutcome convertFields(std::string_view line, const FieldPlan& plan, Destinations into);
/// The same for a layout, compiled into its plan for this one line.
ReadOutcome convertFields(std::string_view line, FieldLayout layout, Destinations into);
/// The same by the full rules alone, field by field: the definition the plans must agree with.
ReadOutcome convertFieldsByRules(std::string_view line, FieldLayout layout, Destinations into);

class FixedFieldReader {
public:
  /// A reader on a stream that is open for reading, before its first line: its text comes
  /// through an input source of its own, gzip data unpacked and UTF-16 narrowed.
  explicit FixedFieldReader(StreamNumber stream);
  /// A reader on the text of `source`, which must outlive it, from where the source stands.
  /// Its failures name `stream` (none for 0); `source` tells why a read failed.
  explicit FixedFieldReader(InputSource& source, StreamNumber stream = 0);
  /// A reader on bytes held in memory, which must outlive it; it never asks the system for
  /// anything. Its failures name no stream, and no read of it can be refused.
  explicit FixedFieldReader(std::string_view bytes);
  ~FixedFieldReader();
  FixedFieldReader(const FixedFieldReader&) = delete;
  FixedFieldReader& operator=(const FixedFieldReader&) = delete;

  /// Reads the next line into the destinations. Unguarded, an outcome other than `Ok` raises
  /// its report (24, 64, 39 or 98) for the reader's stream.
  [[nodiscard]] ReadOutcome readFields(const FieldPlan& plan, Destinations into, Guard guard);
  /// The same for a layout, compiled into its plan for this one read; a layout read line by
  /// line is better compiled once.
  [[nodiscard]] ReadOutcome readFields(FieldLayout layout, Destinations into, Guard guard) {
    return readFields(compilePlan(layout), into, guard);
  }

  /// The next line's text without its line end (and one CR before it): `Ok`, `EndOfFile` (a
  /// Ctrl+Z line too) or `ReadFailure`. The view lasts until the next read.
  [[nodiscard]] ReadOutcome readLine(std::string_view& line) { return takeLine(line); }

  /// Reads on to the end of the data, as `readLine` would line by line, and adds to `count`
  /// each line whose text `test` accepts: `Ok` at the end, or `ReadFailure`. The lines already
  /// in the buffer are taken in one sweep, without a call for each.
  template <typename Test> [[nodiscard]] ReadOutcome countLines(Test test, std::size_t& count) {
    return sweepLines([&](std::string_view text) {
      count += test(text) ? 1 : 0;
      return true;
    });
  }

  /// Hands the text of each line in turn to `visit`, as `readLine` would deliver it, until
  /// `visit` returns false or the data ends: `Ok` then, or `ReadFailure`. The view lasts until
  /// `visit` returns.
  template <typename Visit> [[nodiscard]] ReadOutcome sweepLines(Visit visit);

  /// The next read returns the first line again; report 20 when the system cannot seek.
  void rewind();

  /// The next read returns the line read last again. The line read last always stays in the
  /// buffer, so no seek is needed and report 23 cannot arise.
  void stepBack();

  /// The report of the last `ReadFailure`: 39 for a refused read, 98 for no memory.
  Report lastFailureReport() const { return failureReport_; }

  /// Raises the report of the last `ReadFailure` for the reader's stream, with the system's
  /// reason for a refused read. For guarded readers that must not take a failing disk for
  /// the end of the file.
  [[noreturn]] void raiseLastFailure();

  /// The bytes a single read asks the system for, and the first size of the buffer.
  static constexpr std::size_t blockSize = std::size_t{1} << 20;

private:
  // The next line, without its line end: `Ok`, `EndOfFile` or `ReadFailure`.
  ReadOutcome takeLine(std::string_view& line);
  // Makes room behind the partial line at next_ and reads one more block after it.
  ReadOutcome readMore();
  ReadOutcome fail(Report report, int error);

  StreamNumber stream_;
  char* buffer_ = nullptr; // bytes of the file from the line read last on
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0; // bytes of buffer_ holding file data
  std::size_t next_ = 0;   // index in buffer_ where the next line begins
  std::size_t last_ = 0;   // index in buffer_ where the line read last begins
  bool atEnd_ = false;     // the system read has met the end of the file
  bool inMemory_ = false;  // buffer_ is the caller's bytes: never grown, refilled or released

  InputSource* source_ = nullptr;
  std::unique_ptr<InputSource> ownSource_; // the source of a reader on a stream
  Report failureReport_ = Report::ErrorDuringRead;
  int failureError_ = 0; // the system's error code of a refused read, 0 for no memory
};

template <typename Visit> ReadOutcome FixedFieldReader::sweepLines(Visit visit) {
  for (;;) {
    // Every whole line in the buffer, as takeLine would cut it.
    const char* begin = buffer_ + next_;
    const char* const limit = buffer_ + filled_;
    while (begin < limit) {
      const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(limit - begin));
      if (lf == nullptr) {
        break;
      }
      const char* end = static_cast<const char*>(lf);
      last_ = static_cast<std::size_t>(begin - buffer_);
      next_ = static_cast<std::size_t>(end + 1 - buffer_);
      const std::string_view text =
          lineTextOf(std::string_view(begin, static_cast<std::size_t>(end - begin)));
      if (endsTheData(text) || !visit(text)) {
        return ReadOutcome::Ok;
      }
      begin = end + 1;
    }
    // The line that runs past the buffer, by the line-by-line reading, which reads on.
    std::string_view line;
    const ReadOutcome outcome = takeLine(line);
    if (outcome != ReadOutcome::Ok) {
      return outcome == ReadOutcome::EndOfFile ? ReadOutcome::Ok : outcome;
    }
    if (!visit(line)) {
      return ReadOutcome::Ok;
    }
  }
}

} // namespace kavri
