// The answer lines of standard input through the fake: a UTF-8 byte order mark before the
// first answer is skipped as if it were not there, and only there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/ConsoleDialogue.h"
#include "support/FakePlatform.h"
#include "support/ShownBytes.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// The lines standard input gives, up to its end: "<end>" for the end of the input.
std::vector<std::string> linesOf(const std::string& input) {
  fakePlatform().reset();
  fakePlatform().setStandardInput(input);
  restartAnswerInput();
  std::vector<std::string> lines;
  for (;;) {
    InputLine line = readAnswerLine();
    if (line.status != LineStatus::Line) {
      lines.push_back("<end>");
      return lines;
    }
    lines.push_back(line.text);
  }
}

TEST(AnswerLines, MarkBeforeTheFirstAnswerIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string partOfMark = "\xEF\xBB";
  struct LinesCase {
    std::string input;
    std::vector<std::string> lines;
  };
  const LinesCase cases[] = {
      {mark + "1\r\nY\n", {"1", "Y", "<end>"}},
      {"1\r\nY\n", {"1", "Y", "<end>"}},
      {mark + "\n", {"", "<end>"}},                       // an empty first line stays a line
      {mark, {"<end>"}},                                  // a mark alone is no line at all
      {mark + "\x1A\n1\n", {"<end>"}},                    // Ctrl+Z after the mark ends the input
      {"1\n" + mark + "2\n", {"1", mark + "2", "<end>"}}, // only before the first answer
      {mark + mark + "1\n", {mark + "1", "<end>"}},
      {partOfMark + "1\n", {partOfMark + "1", "<end>"}}, // part of a mark is part of the answer
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(test::shown(c.input));
    EXPECT_EQ(linesOf(c.input), c.lines);
  }
  fakePlatform().reset();
}

} // namespace
} // namespace kavri
