// The syntax of an answer: how the bytes of answer lines become one value, a number or a text,
// by the list-directed rules (null values, slashes, repeat counts, quoted values continued over
// lines, every number form), and how a settled value is stored. Handed lines one at a time, it
// needs no console, so tests and the dialogue drive it alike.
#pragma once

#include <string>
#include <string_view>

#include "run/FatalReport.h"
#include "run/FileStreams.h"

namespace kavri {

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
  /// When an unquoted value, a null value or a slash ended at a blank, tab, comma or slash
  /// and more than spacing follows that byte on the line: the byte (the value read is then
  /// only the start of what was typed, as `My` of `My Data/x.pdb`). NUL otherwise.
  char endedAt = '\0';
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

} // namespace kavri
