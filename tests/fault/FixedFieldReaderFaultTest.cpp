// The reader where the system refuses: reads, memory for the buffer, seeks; and what it asks of
// the system on the way (large blocks, one buffer, no seek to step back).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

constexpr const char* structureName = "structure.pdb";

class ReaderFaultTest : public testing::Test {
protected:
  void SetUp() override { fakePlatform().reset(); }
  void TearDown() override {
    closeStream(streams::structure);
    fakePlatform().reset();
  }

  void openWith(const std::string& bytes) {
    fakePlatform().addFile(structureName, bytes);
    openExisting(streams::structure, structureName);
  }
};

// Reads one line as Text of `width`; the line, or the outcome's name when it is not Ok.
std::string readLine(FixedFieldReader& reader, std::size_t width, Guard guard = Guard::Guarded) {
  std::string text(width, '?');
  const Field layout[] = {textField(static_cast<int>(width))};
  Destination into[] = {text.data()};
  switch (reader.readFields(layout, into, guard)) {
  case ReadOutcome::Ok:
    return text;
  case ReadOutcome::EndOfFile:
    return "<end of file>";
  case ReadOutcome::ConversionError:
    return "<conversion error>";
  case ReadOutcome::ReadFailure:
    return "<read failure " + std::to_string(reportNumber(reader.lastFailureReport())) + ">";
  }
  return "<?>";
}

std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

std::string numberedLines(int count, const char* ending) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += "line " + std::to_string(i) + ending;
  }
  return bytes;
}

TEST_F(ReaderFaultTest, ShortReadsDeliverTheSameLines) {
  const std::string bytes = "ATOM  1\r\n\r\nA\r\r\nB\rC\n" + std::string(300, 'x') + "\nlast";
  const std::vector<std::string> lines = {"ATOM  1", "", "A\r", "B\rC", std::string(300, 'x'),
                                          "last"};
  for (std::size_t limit : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE(testing::Message() << "reads of at most " << limit << " bytes");
    fakePlatform().reset();
    openWith(bytes);
    fakePlatform().limitReadSize(limit);
    FixedFieldReader reader(streams::structure);
    for (const std::string& line : lines) {
      EXPECT_EQ(readLine(reader, 300), padded(line, 300));
      reader.stepBack();
      EXPECT_EQ(readLine(reader, 300), padded(line, 300));
    }
    EXPECT_EQ(readLine(reader, 1), "<end of file>");
    closeStream(streams::structure);
  }
}

TEST_F(ReaderFaultTest, ReadsInFewLargeBlocksWithoutMemoryPerLine) {
  openWith(numberedLines(20000, "\r\n"));
  {
    FixedFieldReader reader(streams::structure);
    for (int i = 0; i < 20000; ++i) {
      ASSERT_EQ(readLine(reader, 12), padded("line " + std::to_string(i), 12));
    }
    EXPECT_EQ(readLine(reader, 1), "<end of file>");
    reader.rewind();
    EXPECT_EQ(readLine(reader, 6), "line 0");
    // Few large reads, and no memory per line or for a second pass.
    EXPECT_LE(fakePlatform().allocationCalls(), 2u);
    EXPECT_LE(fakePlatform().readCalls(), 4u);
  }
  EXPECT_EQ(fakePlatform().liveAllocations(), 0u);
}

TEST_F(ReaderFaultTest, BufferGrowsForALongLine) {
  const std::string longLine(3 * FixedFieldReader::blockSize + 5, 'L');
  openWith("first\n" + longLine + "\r\nafter\n");
  {
    FixedFieldReader reader(streams::structure);
    EXPECT_EQ(readLine(reader, 5), "first");
    EXPECT_EQ(readLine(reader, longLine.size() + 1), longLine + " ");
    reader.stepBack();
    EXPECT_EQ(readLine(reader, longLine.size()), longLine);
    EXPECT_EQ(readLine(reader, 5), "after");
    EXPECT_EQ(readLine(reader, 5), "<end of file>");
  }
  EXPECT_EQ(fakePlatform().liveAllocations(), 0u);
}

TEST_F(ReaderFaultTest, RefusedReadIsAReadFailure39AtEveryRead) {
  const std::string bytes = numberedLines(5, "\n");
  for (int readsBefore = 0; readsBefore < 8; ++readsBefore) {
    SCOPED_TRACE(testing::Message() << readsBefore << " reads succeed");
    fakePlatform().reset();
    openWith(bytes);
    fakePlatform().limitReadSize(4);
    fakePlatform().failReadsAfter(readsBefore);
    FixedFieldReader reader(streams::structure);
    int delivered = 0;
    std::string got;
    while ((got = readLine(reader, 6)).front() != '<') {
      EXPECT_EQ(got, "line " + std::to_string(delivered));
      ++delivered;
    }
    EXPECT_EQ(got, "<read failure 39>");
    // Nothing of the line was consumed: once the system reads again, it comes whole.
    fakePlatform().clearFailures();
    EXPECT_EQ(readLine(reader, 6), "line " + std::to_string(delivered));
    closeStream(streams::structure);
  }
}

TEST_F(ReaderFaultTest, NoMemoryForTheBufferIsAReadFailure98) {
  {
    SCOPED_TRACE("the first buffer");
    openWith("one\n");
    fakePlatform().failAllocationsAfter(0);
    FixedFieldReader reader(streams::structure);
    EXPECT_EQ(readLine(reader, 3), "<read failure 98>");
    fakePlatform().clearFailures();
    EXPECT_EQ(readLine(reader, 3), "one");
    closeStream(streams::structure);
  }
  {
    SCOPED_TRACE("a buffer grown for a long line");
    fakePlatform().reset();
    const std::string longLine(FixedFieldReader::blockSize + 1, 'L');
    openWith("short\n" + longLine + "\n");
    fakePlatform().failAllocationsAfter(1);
    FixedFieldReader reader(streams::structure);
    EXPECT_EQ(readLine(reader, 5), "short");
    EXPECT_EQ(readLine(reader, 5), "<read failure 98>");
    fakePlatform().clearFailures();
    EXPECT_EQ(readLine(reader, longLine.size()), longLine);
  }
}

// Every outcome but Ok ends an unguarded read with its report for the reader's stream.
TEST_F(ReaderFaultTest, UnguardedReadsRaiseTheReportOfTheirOutcome) {
  enum class Fault { None, RefusedRead, NoMemory };
  struct Case {
    const char* name;
    std::string bytes;
    Fault fault;
    int status;
    std::string message;
  };
  const std::string file = ", unit 10, file " + std::string(structureName) + "\n";
  const Case cases[] = {
      {"the end of the data", "   1.500\n", Fault::None, 24,
       "^quaxel: severe \\(24\\): end-of-file during read" + file},
      {"a Ctrl+Z line", "\x1A\r\n   1.500\n", Fault::None, 24,
       "^quaxel: severe \\(24\\): end-of-file during read" + file},
      {"a conversion error", "  1.2.3\n", Fault::None, 64,
       "^quaxel: severe \\(64\\): input conversion error" + file},
      {"a refused read", "   1.500\n", Fault::RefusedRead, 39,
       "^quaxel: fake error 5\nquaxel: severe \\(39\\): error during read" + file},
      {"no memory for the buffer", "   1.500\n", Fault::NoMemory, 98,
       "^quaxel: severe \\(98\\): cannot allocate memory for the file buffer - out of memory" +
           file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakePlatform().reset();
    openWith(c.bytes);
    if (c.fault == Fault::RefusedRead) {
      fakePlatform().failReadsAfter(0);
    } else if (c.fault == Fault::NoMemory) {
      fakePlatform().failAllocationsAfter(0);
    }
    EXPECT_EXIT(
        {
          FixedFieldReader reader(streams::structure);
          const Field layout[] = {fixedField(8, 3)};
          float value = 0.0f;
          Destination into[] = {value};
          for (int read = 0; read < 3; ++read) {
            (void)reader.readFields(layout, into, Guard::Unguarded);
          }
        },
        testing::ExitedWithCode(c.status), c.message);
    closeStream(streams::structure);
  }
}

// A guarded failure returns, and the caller decides what it means; when the caller raises it
// after all, the report still opens with the system's reason for the refused read.
TEST_F(ReaderFaultTest, GuardedRefusedReadRaisedLaterKeepsTheSystemsReason) {
  openWith("one\n");
  fakePlatform().failReadsAfter(0, EIO);
  EXPECT_EXIT(
      {
        FixedFieldReader reader(streams::structure);
        if (readLine(reader, 3) == "<read failure 39>") {
          reader.raiseLastFailure();
        }
      },
      testing::ExitedWithCode(39),
      "^quaxel: fake error 5\nquaxel: severe \\(39\\): error during read, unit 10, file " +
          std::string(structureName) + "\n");
}

TEST_F(ReaderFaultTest, RefusedRewindRaisesReport20) {
  openWith("one\ntwo\n");
  EXPECT_EXIT(
      {
        FixedFieldReader reader(streams::structure);
        readLine(reader, 3);
        fakePlatform().failSeeks();
        reader.rewind();
      },
      testing::ExitedWithCode(20),
      "^quaxel: severe \\(20\\): REWIND error, unit 10, file " + std::string(structureName) + "\n");
}

TEST_F(ReaderFaultTest, StepBackNeedsNoSeek) {
  // The line read last stays in the buffer, so a system that cannot seek does not matter and
  // report 23 cannot arise.
  openWith("one\r\ntwo\r\n");
  fakePlatform().failSeeks();
  FixedFieldReader reader(streams::structure);
  EXPECT_EQ(readLine(reader, 3), "one");
  reader.stepBack();
  EXPECT_EQ(readLine(reader, 3), "one");
  EXPECT_EQ(readLine(reader, 3), "two");
  reader.stepBack();
  EXPECT_EQ(readLine(reader, 4), "two ");
  EXPECT_EQ(fakePlatform().seekCalls(), 0u);
}

TEST_F(ReaderFaultTest, RewindSeeksToTheStartAndForgetsTheEnd) {
  openWith("one\ntwo");
  FixedFieldReader reader(streams::structure);
  EXPECT_EQ(readLine(reader, 3), "one");
  EXPECT_EQ(readLine(reader, 3), "two");
  EXPECT_EQ(readLine(reader, 3), "<end of file>");
  reader.rewind();
  EXPECT_EQ(fakePlatform().seekCalls(), 1u);
  EXPECT_EQ(readLine(reader, 3), "one");
  EXPECT_EQ(readLine(reader, 3), "two");
  EXPECT_EQ(readLine(reader, 3), "<end of file>");
}

// A file saved by an editor reads as the text it holds, however few bytes each read of the
// system hands over (a pipe may give one at a time), and again after a rewind.
TEST_F(ReaderFaultTest, ByteOrderMarksInEveryBlockSize) {
  struct MarkedCase {
    const char* what;
    std::string bytes;
  };
  const std::string text = "ATOM 1\r\nATOM 2\nend";
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  for (char c : text) {
    little += std::string{c, '\0'};
    big += std::string{'\0', c};
  }
  const MarkedCase cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
      {"UTF-16, low byte first", little},
      {"UTF-16, high byte first", big},
      {"no mark", text},
  };
  for (const MarkedCase& c : cases) {
    for (std::size_t limit : {1, 2, 3, 5, 64}) {
      SCOPED_TRACE(testing::Message() << c.what << ", reads of at most " << limit << " bytes");
      fakePlatform().reset();
      openWith(c.bytes);
      fakePlatform().limitReadSize(limit);
      FixedFieldReader reader(streams::structure);
      for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(readLine(reader, 6), "ATOM 1");
        EXPECT_EQ(readLine(reader, 6), "ATOM 2");
        reader.stepBack();
        EXPECT_EQ(readLine(reader, 6), "ATOM 2");
        EXPECT_EQ(readLine(reader, 6), "end   ");
        EXPECT_EQ(readLine(reader, 1), "<end of file>");
        reader.rewind();
      }
      closeStream(streams::structure);
    }
  }
}

// Only the first bytes of the file are a mark; files of nothing but a mark, or a part of one,
// are an empty file and a line of those bytes.
TEST_F(ReaderFaultTest, MarkOnlyAtTheStartOfTheFile) {
  struct StartCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const StartCase cases[] = {
      {"a mark alone", mark, {}},
      {"a UTF-16 mark alone", "\xFF\xFE", {}},
      {"two thirds of a mark", "\xEF\xBB", {"\xEF\xBB"}},
      {"a mark on the second line", "A\n" + mark + "B", {"A", mark + "B"}},
      {"a second mark after the first", mark + mark + "A", {mark + "A"}},
  };
  for (const StartCase& c : cases) {
    for (std::size_t limit : {1, 64}) {
      SCOPED_TRACE(testing::Message() << c.what << ", reads of at most " << limit << " bytes");
      fakePlatform().reset();
      openWith(c.bytes);
      fakePlatform().limitReadSize(limit);
      FixedFieldReader reader(streams::structure);
      for (const std::string& line : c.lines) {
        EXPECT_EQ(readLine(reader, line.size()), line);
      }
      EXPECT_EQ(readLine(reader, 1), "<end of file>");
      closeStream(streams::structure);
    }
  }
}

// A read refused while the mark is still being told loses nothing: once the system reads
// again, the text comes whole, without its mark.
TEST_F(ReaderFaultTest, ReadRefusedInsideTheMark) {
  for (int readsBefore = 0; readsBefore < 3; ++readsBefore) {
    SCOPED_TRACE(testing::Message() << readsBefore << " reads succeed");
    fakePlatform().reset();
    openWith("\xEF\xBB\xBF\x41TOM\n"); // the mark, then "ATOM"
    fakePlatform().limitReadSize(1);
    fakePlatform().failReadsAfter(readsBefore);
    FixedFieldReader reader(streams::structure);
    EXPECT_EQ(readLine(reader, 4), "<read failure 39>");
    fakePlatform().clearFailures();
    EXPECT_EQ(readLine(reader, 4), "ATOM");
    closeStream(streams::structure);
  }
}

} // namespace
} // namespace kavri
