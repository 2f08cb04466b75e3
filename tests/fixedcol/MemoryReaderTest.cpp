// The reader on bytes in memory reads as the reader on a file does: the same lines, outcomes and
// values, after rewind and stepBack too, whatever the line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixedcol/FixedFieldReader.h"
#include "run/FileStreams.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

struct Step {
  ReadOutcome outcome;
  std::string text;
  float value;
};

// Reads every line as Text 4 and Fixed 6.2, goes back one line once, reads to the end, rewinds
// and reads the first line again.
std::vector<Step> walk(FixedFieldReader& reader) {
  constexpr Field layout[] = {textField(4), fixedField(6, 2)};
  std::vector<Step> steps;
  bool steppedBack = false;
  for (int guard = 0; guard < 100; ++guard) {
    char text[4] = {'?', '?', '?', '?'};
    float value = -1.0f;
    const Destination into[] = {Destination(text), Destination(value)};
    ReadOutcome outcome = reader.readFields(layout, into, Guard::Guarded);
    steps.push_back({outcome, std::string(text, 4), value});
    if (outcome == ReadOutcome::EndOfFile) {
      break;
    }
    if (!steppedBack && steps.size() == 2) {
      reader.stepBack();
      steppedBack = true;
    }
  }
  reader.rewind();
  char text[4];
  float value = -1.0f;
  const Destination into[] = {Destination(text), Destination(value)};
  ReadOutcome outcome = reader.readFields(layout, into, Guard::Guarded);
  steps.push_back({outcome, std::string(text, 4), value});
  return steps;
}

TEST(MemoryReader, ReadsAsTheFileReaderDoes) {
  const std::string texts[] = {
      "ATOM  12.50\nHETA 1.5\r\nxx\r\r\nlast  3.25",
      "ATOM  12.50\r\n\r\nbad!  1x.0\n\x1A\r\nafter  1.00\n",
      "",
      "one line only",
      "\n\n\n",
  };
  for (const std::string& bytes : texts) {
    SCOPED_TRACE(testing::Message() << '"' << bytes << '"');
    test::TempFolder folder;
    folder.write("in.txt", bytes);
    openExisting(streams::structure, (folder / "in.txt").string());
    std::vector<Step> fromFile;
    {
      FixedFieldReader reader(streams::structure);
      fromFile = walk(reader);
    }
    closeStream(streams::structure);
    FixedFieldReader inMemory(bytes);
    const std::vector<Step> fromMemory = walk(inMemory);
    ASSERT_EQ(fromMemory.size(), fromFile.size());
    for (std::size_t i = 0; i < fromFile.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fromMemory[i].outcome, fromFile[i].outcome);
      EXPECT_EQ(fromMemory[i].text, fromFile[i].text);
      EXPECT_EQ(fromMemory[i].value, fromFile[i].value);
    }
  }
}

} // namespace
} // namespace kavri
