// kavri's only channel to the user: message lines on standard output and answers read from
// standard input, one line at a time, never a byte past the line's end. What an answer's lines
// mean is read by run/AnswerSyntax.h, which needs no console.
#pragma once

#include <string>
#include <string_view>

#include "run/FileStreams.h"

namespace kavri {

/// Writes one blank, the text and CR LF to standard output in one write.
void sayLine(std::string_view text);

/// Writes the line made of one blank: 0x20 0x0D 0x0A.
void sayBlankLine();

/// Reads answer lines until a value, a null value or a slash; stores the nearest 32-bit value
/// of a number and leaves `answer` unchanged otherwise.
void askNumber(float& answer);

/// The same for text: stores the leftmost 80 bytes of the value, blank-filled. A longer value
/// is cut, and one line on standard error shows the bytes kept; so does one that ended at a
/// blank, tab, comma or slash with more than blanks after it on its line.
void askWord(TypedName& answer);

/// The same for text: stores the value's first byte, a blank for an empty value.
void askLetter(char& answer);

/// Reads exactly one answer line and discards it.
void waitForEnter();

// ---- The reading of one answer line, open to tests ----------------------------------------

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

/// Makes the next line read the first of standard input again, before which a UTF-8 byte order
/// mark is skipped: for tests and fuzz targets that run many dialogues in one process.
void restartAnswerInput();

} // namespace kavri
