// The console dialogue: message lines go to standard output in one write each; answer lines
// come from standard input a byte at a time and go to the answer syntax until it holds a value.
#include "run/ConsoleDialogue.h"

#include <string>

#include "fixedcol/ByteOrderMark.h"
#include "platform/Platform.h"
#include "run/AnswerSyntax.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

constexpr char ctrlZ = '\x1A';

// Notepad saves answers as UTF-8 with a byte order mark; piped in, the mark stands before the
// first answer, which it would turn into a syntax error at the menu.
bool atStartOfInput = true;

// A refused line ends the run with report 38; without any standard output at all the line is
// dropped on purpose and the run goes on unseen.
void writeLine(std::string_view bytes) {
  handOffLine(streams::consoleOutput, bytes.data(), bytes.size());
}

// Feeds answer lines to the interpreter until the answer is settled; a condition of the
// console ends the run here, before the caller's target is touched.
AnswerResult readAnswer(AnswerKind kind) {
  AnswerInterpreter interpreter(kind);
  while (interpreter.result().outcome == AnswerOutcome::Waiting) {
    InputLine line = readAnswerLine();
    switch (line.status) {
    case LineStatus::Line:
      interpreter.takeLine(line.text);
      break;
    case LineStatus::EndOfInput:
      interpreter.takeEndOfInput();
      break;
    case LineStatus::ReadFailure:
      raiseFatal(Report::ErrorDuringRead, streams::consoleInput, line.error);
    }
  }
  const AnswerResult& result = interpreter.result();
  if (result.outcome == AnswerOutcome::Fatal) {
    raiseFatal(result.report, streams::consoleInput);
  }
  return result;
}

} // namespace

InputLine readAnswerLine() {
  InputLine line;
  bool gotAny = false;
  bool endedByLineFeed = false;
  for (;;) {
    // One byte at a time, so that a pipe or file keeps everything after the LF for the next
    // reader.
    char byte = '\0';
    platform::IoResult read = platform::readStandardInput(&byte, 1);
    if (read.error != 0) {
      line.status = LineStatus::ReadFailure;
      line.error = read.error;
      return line;
    }
    if (read.count == 0) {
      if (!gotAny) {
        line.status = LineStatus::EndOfInput;
        return line;
      }
      break; // a last line without LF still counts
    }
    gotAny = true;
    if (byte == '\n') {
      endedByLineFeed = true;
      break;
    }
    line.text.push_back(byte);
  }
  if (atStartOfInput) {
    atStartOfInput = false;
    // Only the UTF-8 mark goes: the answers are read as bytes, so UTF-16 ones stay as they are.
    if (const ByteOrderMark mark = findByteOrderMark(line.text);
        mark.length > 0 && mark.encoding == TextEncoding::Bytes) {
      line.text.erase(0, mark.length);
      if (line.text.empty() && !endedByLineFeed) {
        line.status = LineStatus::EndOfInput; // the mark was all there was
        return line;
      }
    }
  }
  // Every CR before the LF goes: "5\r\r\n" is 5.
  line.text.erase(line.text.find_last_not_of('\r') + 1);
  if (line.text.size() == 1 && line.text[0] == ctrlZ) {
    line.status = LineStatus::EndOfInput;
    line.text.clear();
  }
  return line;
}

void restartAnswerInput() { atStartOfInput = true; }

void sayLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 3);
  line += ' ';
  line += text;
  line += "\r\n";
  writeLine(line);
}

void sayBlankLine() { writeLine(" \r\n"); }

void askNumber(float& answer) { applyAnswer(readAnswer(AnswerKind::Number), answer); }

namespace {

// The word for the byte that ended an unquoted name.
std::string_view endingWord(char byte) {
  switch (byte) {
  case ' ':
    return "a blank";
  case '\t':
    return "a tab";
  case ',':
    return "a comma";
  default:
    return "a slash";
  }
}

} // namespace

void askWord(TypedName& answer) {
  const AnswerResult result = readAnswer(AnswerKind::Text);
  applyAnswer(result, answer);
  if (result.endedAt != '\0') {
    // An unquoted name ends at a blank, tab, comma or slash, so `My Data\1hpv.pdb` is read as
    // My and `data/1hpv.pdb` as data. When more than blanks follows on the line, one line on
    // standard error names what was read, so that a "File not found" after it has its
    // explanation; a name ended by blanks or a slash alone is what was meant, and goes
    // without it. Standard output stays as it was.
    std::string notice = "kavri: the name ended at ";
    notice += endingWord(result.endedAt);
    notice += ": '";
    notice += result.text;
    notice += "'; put it in quotes\n";
    platform::writeStandardError(notice.data(), notice.size());
  }
  if (result.outcome == AnswerOutcome::Text && result.text.size() > answer.size()) {
    // The dialogue keeps 80 bytes of a name; one line on standard error says so, so that a
    // "File not found" after it has its explanation. Standard output stays as it was.
    std::string notice = "kavri: the name was cut to its first 80 bytes: '";
    notice.append(answer.data(), answer.size());
    notice += "'\n";
    platform::writeStandardError(notice.data(), notice.size());
  }
}

void askLetter(char& answer) { applyAnswer(readAnswer(AnswerKind::Text), answer); }

void waitForEnter() {
  // Whatever the line holds is dropped unread: an open quote does not continue.
  InputLine line = readAnswerLine();
  if (line.status == LineStatus::EndOfInput) {
    raiseFatal(Report::EndOfFileDuringRead, streams::consoleInput);
  }
  if (line.status == LineStatus::ReadFailure) {
    raiseFatal(Report::ErrorDuringRead, streams::consoleInput, line.error);
  }
}

} // namespace kavri
