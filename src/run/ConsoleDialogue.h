// kavri's only channel to the user: message lines on standard output and answers read from
// standard input, one line at a time, never a byte past the line's end. The reading of an
// answer's value from its lines is a layer of its own, so it can be driven without a console.
#pragma once

#include <string>
#include <string_view>

#include "run/FatalReport.h"
#include "run/FileStreams.h"

namespace kavri {

/// Writes one blank, the text and CR LF to standard output in one write.
void sayLine(std::string_view text);

/// Writes the line made of one blank: 0x20 0x0D 0x0A.
void sayBlankLine();

/// Reads answer lines until a value, a null value or a slash; stores the nearest 32-bit value
/// of a number and leaves `answer` unchanged otherwise.
void askNumber(float& answer);

/// The same for text: stores the leftmost 80 bytes of the value, blank-filled.
void askWord(TypedName& answer);

/// The same for text: stores the value's first byte, a blank for an empty value.
void askLetter(char& answer);

/// Reads exactly one answer line and discards it.
void waitForEnter();

// ---- The layers below the six operations, open to tests ----------------------------------

/// How an answer's value is read: by the number rules or by the text rules.
enum class AnswerKind { Number, Text };

/// Where the reading of one answer stands.
enum class AnswerOutcome {
  Waiting,   ///< no value yet: the next answer line is needed
  Number,    ///< a number was read into `number`
  Text,      ///< a text value was read into `text`
  Unchanged, ///< a null value or a slash: the target keeps what it holds
  Fatal,     ///< the answer ends the run with report `report` for the console input
};

struct AnswerResult {
  AnswerOutcome outcome = AnswerOutcome::Waiting;
  float number = 0.0f;
  std::string text;
  /// When `outcome` is Fatal: EndOfFileDuringRead, ListDirectedSyntaxError or
  /// InputConversionError.
  Report report = Report::EndOfFileDuringRead;
};

/// Reads the value of one answer from its lines, handed over one at a time with their line
/// ends already dropped, until the outcome is no longer Waiting.
class AnswerInterpreter {
public:
  explicit AnswerInterpreter(AnswerKind kind);

  /// Takes the next answer line. Lines given after the outcome is settled are ignored.
  void takeLine(std::string_view line);

  /// Takes the end of the input: report 24, or 59 inside a quoted value.
  void takeEndOfInput();

  [[nodiscard]] const AnswerResult& result() const { return result_; }

private:
  void takeValue(std::string_view value);
  void takeAfterRepeat(std::string_view value);
  void takeUnquotedText(std::string_view value, std::size_t taken);
  void continueQuoted(std::string_view line);
  void settle(AnswerOutcome outcome);
  void fail(Report report);

  AnswerKind kind_;
  AnswerResult result_;
  char quote_ = '\0'; ///< the opening quote while a quoted value runs on, NUL otherwise
};

/// Stores a settled Number outcome; any other outcome leaves the target as it is.
void applyAnswer(const AnswerResult& result, float& answer);

/// Stores a settled Text outcome as its leftmost 80 bytes, blank-filled.
void applyAnswer(const AnswerResult& result, TypedName& answer);

/// Stores a settled Text outcome as its first byte, a blank for an empty value.
void applyAnswer(const AnswerResult& result, char& answer);

/// Reads an unquoted number value (the text from its first character to the end of the line)
/// by the number rules: Number, or Fatal with 59 or 64.
AnswerResult readNumberValue(std::string_view value);

/// One line read from standard input.
enum class LineStatus { Line, EndOfInput, ReadFailure };
struct InputLine {
  LineStatus status = LineStatus::Line;
  std::string text; ///< without the LF and every CR before it
  int error = 0;    ///< the system's error code of a ReadFailure
};

/// Reads standard input one byte at a time up to and including the next LF, so that nothing
/// of the following line is consumed. A line of Ctrl+Z alone is the end of the input.
InputLine readAnswerLine();

} // namespace kavri
