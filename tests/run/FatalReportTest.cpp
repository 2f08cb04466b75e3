// The texts of the fatal report: the catalog and its report lines, the interrupt notice, the
// stack listing's header and frame lines, and the 16,384-character limit of the whole report.
#include "run/FatalReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Listings composed from one call site, so that every call sees the same frames. Outside any
// namespace, so that the routine column (cut to 17) still shows the helper's name.
[[gnu::noinline]] static std::string composeHere(const std::string& reportLine) {
  // The 0 leaves this helper's own frame at the top of the listing, which the test of the
  // listing's place relies on.
  std::string listing = kavri::composeWithStackListing(reportLine, 0);
  asm volatile("" ::: "memory"); // keeps the call above from becoming a jump
  return listing;
}

// Each level keeps a frame on the stack, so depth d gives d + 1 frames of this routine with
// composeHere on top of them. A negative depth would miss the zero that ends the recursion.
[[gnu::noinline]] static std::string composeAtDepth(int depth, const std::string& reportLine) {
  if (depth == 0) {
    return composeHere(reportLine);
  }
  std::string listing = composeAtDepth(depth - 1, reportLine);
  // Something left to do after the recursive call keeps it from becoming a jump; with jumps the
  // levels would share one frame and the stack would stay shallow.
  asm volatile("" ::: "memory");
  return listing;
}

#if defined(__x86_64__) && defined(__ELF__)
// A routine without unwind information, which calls the function given as its argument: the
// unwinder cannot find the frames beyond it.
extern "C" void kavriCallWithoutUnwindInfo(void (*function)());
// The text carries no .cfi directives, so no unwind entry covers its addresses. On entry the
// return address has left the stack 8 bytes off a multiple of 16, which the subtraction makes
// good; rdi holds the first argument.
asm(".pushsection .text\n"
    ".globl kavriCallWithoutUnwindInfo\n"
    ".hidden kavriCallWithoutUnwindInfo\n"
    ".type kavriCallWithoutUnwindInfo, @function\n"
    "kavriCallWithoutUnwindInfo:\n"
    "  subq $8, %rsp\n" // the callee finds the stack aligned to 16
    "  call *%rdi\n"
    "  addq $8, %rsp\n"
    "  ret\n"
    ".size kavriCallWithoutUnwindInfo, . - kavriCallWithoutUnwindInfo\n"
    ".popsection\n");
// Where this is not defined, the preprocessor reads the name as 0, so the helpers below drop out
// and the test that needs them skips itself.
#define KAVRI_TEST_WITHOUT_UNWIND_INFO 1
#endif

#if KAVRI_TEST_WITHOUT_UNWIND_INFO
// The assembly routine passes no argument and hands nothing back, so the composed text leaves
// through this variable.
static std::string composedBeyondUnwindInfo;

[[gnu::noinline]] static void composeBeyondUnwindInfo() {
  composedBeyondUnwindInfo = composeHere("quaxel: severe (39): x\n");
}
#endif

namespace kavri {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

// Covers the report line, the header, the frames and the closing together. It is compared with
// std::string sizes, so no terminating NUL is counted.
constexpr std::size_t reportCapacity = 16384;
// The first newline ends the last frame line that was kept and the second makes the blank line
// before the message.
constexpr char overflowClosing[] = "\n\nStack trace buffer overflow; further frames not shown.\n";

// One call of composeReportLine and the whole line it must give, newline included. Report 41 has a
// text without unit or file, so its row passes 0 and an empty name and expects no trace of either.
struct ReportLineCase {
  int number;
  StreamNumber stream;
  const char* fileName;
  const char* expected;
};

// Every report of the catalog, with the streams that raise them.
constexpr ReportLineCase reportLineCases[] = {
    {9, 15, "rmsf-atomic.txt",
     "quaxel: severe (9): permission to access file denied, unit 15, file rmsf-atomic.txt\n"},
    {20, 10, "ltwd.pdb", "quaxel: severe (20): REWIND error, unit 10, file ltwd.pdb\n"},
    {23, 13, "rmsf.xvg", "quaxel: severe (23): BACKSPACE error, unit 13, file rmsf.xvg\n"},
    {24, -4, "CONIN$", "quaxel: severe (24): end-of-file during read, unit -4, file CONIN$\n"},
    {29, 10, "C:\\ltwd.pdb", "quaxel: severe (29): file not found, unit 10, file C:\\ltwd.pdb\n"},
    {30, 16, "B-residue.txt", "quaxel: severe (30): open failure, unit 16, file B-residue.txt\n"},
    {38, -1, "CONOUT$", "quaxel: severe (38): error during write, unit -1, file CONOUT$\n"},
    {39, 13, "rmsf-residue.txt",
     "quaxel: severe (39): error during read, unit 13, file rmsf-residue.txt\n"},
    {41, 0, "", "quaxel: severe (41): insufficient virtual memory\n"},
    {42, 10, "/mnt/gone/a.pdb",
     "quaxel: severe (42): no such device, unit 10, file /mnt/gone/a.pdb\n"},
    {43, 13, "bad name",
     "quaxel: severe (43): file name specification error, unit 13, file bad name\n"},
    {59, -4, "CONIN$",
     "quaxel: severe (59): list-directed I/O syntax error, unit -4, file CONIN$\n"},
    {64, -4, "CONIN$", "quaxel: severe (64): input conversion error, unit -4, file CONIN$\n"},
    {98, 13, "r.xvg",
     "quaxel: severe (98): cannot allocate memory for the file buffer - out of memory, unit 13, "
     "file r.xvg\n"},
    // The name is filled in as it comes, with no quoting; a %d in it stays as it is.
    {29, 10, "50%d.pdb", "quaxel: severe (29): file not found, unit 10, file 50%d.pdb\n"},
    {29, -2147483647 - 1, "x", "quaxel: severe (29): file not found, unit -2147483648, file x\n"},
};

TEST(ComposeReportLine, FillsEachCatalogTemplate) {
  for (const ReportLineCase& c : reportLineCases) {
    SCOPED_TRACE(testing::Message() << c.number << " unit " << c.stream << " " << c.fileName);
    EXPECT_EQ(composeReportLine(c.number, c.stream, c.fileName), c.expected);
  }
}

TEST(FindCatalogEntry, KnowsExactlyTheToolsReports) {
  // A number added to or taken from the catalog has to be changed here and in reportLineCases as
  // well.
  for (int number : {9, 20, 23, 24, 29, 30, 38, 39, 41, 42, 43, 59, 64, 98}) {
    SCOPED_TRACE(number);
    const CatalogEntry* entry = findCatalogEntry(number);
    // ASSERT leaves the test on a null entry, before the lines below would read through it.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reportNumber(entry->report), number);
    EXPECT_EQ(entry->severity, Severity::Severe);
  }
  // The interrupt notice shares the catalog but has severity Error, so it stays out of the loop
  // above.
  const CatalogEntry* notice = findCatalogEntry(200);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->severity, Severity::Error);
  // Mostly neighbours of known numbers: 8 and 10 around 9, 40 between 39 and 41, 199 and 201
  // around 200. The -29 shows that the sign is not dropped in the lookup.
  for (int number : {0, 1, 8, 10, 40, 199, 201, -29}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(findCatalogEntry(number), nullptr);
  }
}

TEST(ComposeReportLine, NumberMissingFromTheCatalogKeepsItsPrefix) {
  // With no template to fill, the unit and file name are left out; the severity, the number and
  // the blank after the colon remain.
  EXPECT_EQ(composeReportLine(77, 10, "a.pdb"), "quaxel: severe (77): \n");
}

TEST(ComposeInterruptNotice, NamesTheEvent) {
  struct NoticeCase {
    platform::Interrupt kind;
    const char* expected;
  };
  // The kinds share number 200 and differ only in the event named, so a mixed-up mapping shows as
  // the wrong word in the expected line.
  const NoticeCase cases[] = {
      {platform::Interrupt::ControlC,
       "quaxel: error (200): program aborting due to control-C event\n"},
      {platform::Interrupt::ControlBreak,
       "quaxel: error (200): program aborting due to control-BREAK event\n"},
      {platform::Interrupt::WindowClose,
       "quaxel: error (200): program aborting due to window-CLOSE event\n"},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(composeInterruptNotice(c.kind), c.expected);
  }
}

// Each title takes the width of its frame field plus the two blanks after it: 17 + 2, 16 + 2, 17 +
// 2 and 10 + 2. The titles so start at columns 0, 19, 37, 56 and 68, where the fields of a frame
// line start.
TEST(StackListingHeader, PadsEachTitleKeepingTheTrailingBlanks) {
  // Image 19, PC 18, Routine 19, Line 12, Source 19.
  EXPECT_EQ(
      stackListingHeader(),
      "Image              PC                Routine            Line        Source             \n");
}

// The frame is given as image, PC, routine, line and source. An empty text or a line of 0 stands
// for unknown.
struct FrameCase {
  const char* what;
  platform::FrameDescription frame;
  const char* expected;
};

// The rows sit at the edges of the columns: 17 characters fill the image field without a cut, and
// 2147483647 fills the ten places of the line. A PC of zero is still printed as sixteen digits,
// not as Unknown.
const FrameCase frameCases[] = {
    {"short fields padded",
     {"kavri", 0x401A2B, "main", 42, "main.cpp"},
     "kavri              0000000000401A2B  main                       42  main.cpp\n"},
    {"image of exactly 17",
     {"libstdc++.so.6.01", 0x7F12, "f", 1, "a.cpp"},
     "libstdc++.so.6.01  0000000000007F12  f                           1  a.cpp\n"},
    {"long image cut to 17",
     {"libkavri_platform.so", 0xABCDEF, "f", 7, "a.cpp"},
     "libkavri_platform  0000000000ABCDEF  f                           7  a.cpp\n"},
    {"long routine cut to 17, long source kept whole",
     {"kavri", 0x10, "kavri::readFields(kavri::FieldLayout const&)", 118,
      "a_source_file_with_a_rather_long_name.cpp"},
     "kavri              0000000000000010  kavri::readFields         118  "
     "a_source_file_with_a_rather_long_name.cpp\n"},
    {"routine, line and source unknown",
     {"libc.so.6", 0x7F0A12345678, "", 0, ""},
     "libc.so.6          00007F0A12345678  Unknown               Unknown  Unknown\n"},
    {"image unknown",
     {"", 0x1, "x", 3, "x.cpp"},
     "Unknown            0000000000000001  x                           3  x.cpp\n"},
    {"largest PC and line",
     {"kavri", UINTPTR_MAX, "g", 2147483647, "g.cpp"},
     "kavri              FFFFFFFFFFFFFFFF  g                  2147483647  g.cpp\n"},
    {"PC zero",
     {"kavri", 0, "g", 9, "g.cpp"},
     "kavri              0000000000000000  g                           9  g.cpp\n"},
};

TEST(FormatFrameLine, LaysOutEachField) {
  for (const FrameCase& c : frameCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(formatFrameLine(c.frame), c.expected);
  }
}

// The source is the one field without a fixed width, but it has at least one character, since an
// unknown source is written as Unknown.
const char frameLinePattern[] = "[^\n]{17}  [0-9A-F]{16}  [^\n]{17}  [ 0-9A-Za-z]{10}  [^\n]+";

// True when `text` is one or more whole lines of the frame line pattern above. Checked by hand,
// for the test framework's regular expressions on Windows know no brackets or counts.
bool frameLinesOnly(std::string_view text) {
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  // Letters are let in because the column holds either a number or the word Unknown, padded with
  // blanks on the left.
  auto isLineChar = [](char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  // An empty text would pass the loop below without a single check, yet at least one line is asked
  // for.
  if (text.empty()) {
    return false;
  }
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      // A last line without its newline was cut in the middle, which is what the callers want to
      // find out.
      return false;
    }
    // The fixed columns take 68 characters and the source at least one, hence the minimum of 69.
    // That size is tested before the substr calls, which throw when they start beyond the end.
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Image 17, PC 16, routine 17, line 10 and the source, two blanks between each.
    if (line.size() < 69 || line.substr(17, 2) != "  " || line.substr(35, 2) != "  " ||
        line.substr(54, 2) != "  " || line.substr(66, 2) != "  ") {
      return false;
    }
    // Places 19 to 34 hold the PC, after the 17 of the image and two blanks; lower-case digits do
    // not pass.
    for (std::size_t i = 19; i < 35; ++i) {
      if (!isHex(line[i])) {
        return false;
      }
    }
    // Places 56 to 65 hold the line column.
    for (std::size_t i = 56; i < 66; ++i) {
      if (!isLineChar(line[i])) {
        return false;
      }
    }
  }
  return true;
}

TEST(ComposeWithStackListing, PutsTheListingDirectlyAfterTheReportLine) {
  std::string reportLine = "quaxel: severe (24): end-of-file during read, unit -4, file CONIN$\n";
  std::string composed = composeHere(reportLine);
  // Matching both texts as one prefix leaves no room for anything between the report line and the
  // header.
  EXPECT_THAT(composed, StartsWith(reportLine + stackListingHeader()));
  // The first frame is the caller's, not the composing machinery's.
  std::string frames = composed.substr(reportLine.size() + stackListingHeader().size());
#if defined(_WIN32)
  // No debug information the system can read: an image and an address only.
  EXPECT_THAT(frames, StartsWith("kavri_tests.exe    "));
  // The PC ends at place 35 (19 + 16). The 41 characters from there are 2 + 17 for the routine, 2
  // + 10 for the line, 2 + 7 for the source and the newline.
  EXPECT_EQ(frames.substr(35, 41), "  Unknown               Unknown  Unknown\n");
#else
  // The routine field is the 11 letters of composeHere and 6 more, either padding or the start of
  // its argument list, cut at 17.
  EXPECT_THAT(frames,
              MatchesRegex(std::string("kavri_tests {6}  [0-9A-F]{16}  composeHere[ (][^\n]{5}  "
                                       " +[0-9]+  FatalReportTest\\.cpp\n.*")));
#endif
  EXPECT_TRUE(frameLinesOnly(frames)) << frames;
  // Both closings begin with these words, so their absence means that the walk reached its end and
  // the listing fitted.
  EXPECT_THAT(composed, Not(HasSubstr("Stack trace")));
  EXPECT_LE(composed.size(), reportCapacity);
}

TEST(ComposeWithStackListing, EndsAbnormallyWhereTheStackCannotBeWalked) {
#if KAVRI_TEST_WITHOUT_UNWIND_INFO
  // The stack from the top is composeHere, composeBeyondUnwindInfo and then the assembly routine,
  // so at least one ordinary frame line comes before the last one in the pattern below.
  kavriCallWithoutUnwindInfo(composeBeyondUnwindInfo);
  const std::string& composed = composedBeyondUnwindInfo;
  EXPECT_LE(composed.size(), reportCapacity);
  // The frame without unwind information is listed; nothing beyond it is.
  EXPECT_THAT(composed,
              MatchesRegex("quaxel: severe \\(39\\): x\nImage [^\n]+\n(" +
                           std::string(frameLinePattern) +
                           "\n)+kavri_tests {6}  [0-9A-F]{16}  kavriCallWithoutU  [^\n]+\n"
                           "\nStack trace terminated abnormally\\.\n"));
#else
  GTEST_SKIP() << "needs a routine without unwind information, written for x86-64 ELF only";
#endif
}

TEST(ComposeWithStackListing, CutsADeepStackByWholeLinesWithinTheBuffer) {
  // This makes at least 402 frames. A frame line has 70 characters or more with its newline, so
  // they would need over 28,000, well beyond the limit.
  std::string composed = composeAtDepth(400, "quaxel: severe (39): x\n");
  EXPECT_LE(composed.size(), reportCapacity);
  EXPECT_GT(composed.size(), reportCapacity - 200); // cut only where the next line did not fit
  // ASSERT, because the subtraction below would wrap around on a text shorter than the closing.
  ASSERT_THAT(composed, EndsWith(overflowClosing));
  // The + 1 leaves the closing's first newline with the listing, where it ends the last frame
  // line; without it that line would look cut.
  std::string listing =
      composed.substr(0, composed.size() - std::string_view(overflowClosing).size() + 1);
  const std::string start = "quaxel: severe (39): x\n" + stackListingHeader();
  ASSERT_THAT(listing, StartsWith(start));
  EXPECT_TRUE(frameLinesOnly(std::string_view(listing).substr(start.size()))) << listing;
}

TEST(ComposeWithStackListing, OverflowsOnlyWhenTheListingDoesNotFit) {
  const std::string probe = "x\n";
  // The calls here and in the loop differ in address and line number, but those fields have fixed
  // widths, so the listing's size is the same for both.
  const std::size_t listingSize = composeHere(probe).size() - probe.size();
  // The frames below the test belong to whoever runs it. Stop if they leave too little room for
  // the sizes worked out below.
  ASSERT_LT(listingSize + 200, reportCapacity);

  struct LimitCase {
    const char* what;
    std::size_t reportLineSize;
    bool overflows;
  };
  // With a listing of 1,384 characters, for example, a report line of 15,000 fills the buffer
  // exactly and one of 15,001 overflows it.
  const LimitCase cases[] = {
      {"fills the buffer exactly", reportCapacity - listingSize, false},
      {"one character too many", reportCapacity - listingSize + 1, true},
      {"room for the header only", reportCapacity - stackListingHeader().size(), true},
      {"no room for the header", reportCapacity - 10, true},
      {"a report line longer than the buffer", reportCapacity + 100, true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // One short, for the newline added next counts towards the size.
    std::string reportLine(c.reportLineSize - 1, 'r');
    reportLine += '\n';
    std::string composed = composeHere(reportLine);
    EXPECT_LE(composed.size(), reportCapacity);
    if (c.overflows) {
      // The closing appears even where the report line alone is longer than the buffer, so room
      // for it is made at the expense of what comes before.
      EXPECT_THAT(composed, EndsWith(overflowClosing));
    } else {
      EXPECT_EQ(composed.size(), reportCapacity);
      EXPECT_THAT(composed, Not(HasSubstr("Stack trace")));
    }
  }
}

} // namespace
} // namespace kavri
