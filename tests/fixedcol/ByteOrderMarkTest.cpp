// The marks at the start of a file and the narrowing of UTF-16 text, block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fixedcol/ByteOrderMark.h"
#include "support/ShownBytes.h"

namespace kavri {
namespace {

using test::shown;
using namespace std::string_literals;

// Kept apart from the text behind it, since a hex escape takes in every hex digit that follows:
// written as one literal, the F of \xBF would be followed by the A of ATOM and \xBFA is too large
// for a char.
const std::string utf8Mark = "\xEF\xBB\xBF";

struct MarkCase {
  std::string start;
  TextEncoding encoding;
  std::size_t length;
};

TEST(FindByteOrderMark, Cases) {
  // The s suffix takes the literal at its full length, so the NUL bytes of the UTF-16 cases stay
  // in; a plain char pointer would end the text at the first one.
  const MarkCase markCases[] = {
      {utf8Mark + "ATOM", TextEncoding::Bytes, 3},
      {utf8Mark, TextEncoding::Bytes, 3}, // a file of the mark alone
      {"\xFF\xFE" + "A\0"s, TextEncoding::Utf16LittleEndian, 2},
      {"\xFE\xFF\0A"s, TextEncoding::Utf16BigEndian, 2},
      {"\xEF\xBB" + "A"s, TextEncoding::Bytes, 0}, // two thirds of a mark is text
      {"\xBB\xBF", TextEncoding::Bytes, 0},
      {"ATOM", TextEncoding::Bytes, 0},
      {"", TextEncoding::Bytes, 0},
  };
  for (const MarkCase& c : markCases) {
    SCOPED_TRACE(shown(c.start));
    ByteOrderMark mark = findByteOrderMark(c.start);
    EXPECT_EQ(mark.encoding, c.encoding);
    EXPECT_EQ(mark.length, c.length);
  }
}

// True only for a proper beginning of some mark, the empty one included, because more bytes could
// still complete it. A whole mark and a byte that breaks the sequence are both settled, so they
// give false.
TEST(CouldBeByteOrderMark, OnlyShortStartsOfAMark) {
  for (const std::string& start : {""s, "\xEF"s, "\xEF\xBB"s, "\xFF"s, "\xFE"s}) {
    SCOPED_TRACE(shown(start));
    EXPECT_TRUE(couldBeByteOrderMark(start));
  }
  for (const std::string& start : {"A"s, "\xEF"s + "A", utf8Mark, "\xFF\xFE"s}) {
    SCOPED_TRACE(shown(start));
    EXPECT_FALSE(couldBeByteOrderMark(start));
  }
}

// Narrows `bytes` handed over in blocks of `block` bytes; the text they give.
std::string narrowed(TextEncoding encoding, std::string bytes, std::size_t block) {
  // One object serves all blocks: a block may end inside a code unit or between the halves of a
  // surrogate pair, and the first part has to be remembered.
  Utf16Narrowing narrowing(encoding);
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    std::size_t count = std::min(block, bytes.size() - at);
    // narrow rewrites the block in place and returns how many bytes of it now hold text. The call
    // is finished before append copies, so the narrowed bytes are what it copies.
    text.append(bytes.data() + at, narrowing.narrow(bytes.data() + at, count));
  }
  return text;
}

struct NarrowCase {
  const char* what;
  std::string littleEndian; // the code units, low byte first; swapped for big-endian
  std::string text;
};

const NarrowCase narrowCases[] = {
    {"ASCII and line ends", "A\0T\0\r\0\n\0"s, "AT\r\n"},
    {"NUL and 127 are bytes", "\0\0\x7F\0"s, "\0\x7F"s},
    {"128 is a character beyond ASCII", "\x80\0"s, "?"},
    {"a letter of Latin-1 (e with acute)", "\xE9\0"s + "1\0"s, "?1"},
    {"a letter beyond Latin-1 (Greek alpha)", "\xB1\x03", "?"},
    {"a byte order mark inside the text", "\xFF\xFE", "?"},
    {"a surrogate pair is one character", "A\0\x3D\xD8\x00\xDE"s + "B\0"s, "A?B"},
    {"an odd byte at the end waits for ever", "A\0B"s, "A"},
};

TEST(Utf16Narrowing, EveryCharacterKeepsItsColumn) {
  for (const NarrowCase& c : narrowCases) {
    std::string big = c.littleEndian;
    // Swaps whole units only; the bound i + 1 leaves a lone last byte where it stands.
    for (std::size_t i = 0; i + 1 < big.size(); i += 2) {
      std::swap(big[i], big[i + 1]);
    }
    // Blocks of 1 cut every code unit, 2 part the surrogate halves, 3 cut at changing places, and
    // 64 takes each case whole.
    for (std::size_t block : {1, 2, 3, 64}) {
      SCOPED_TRACE(testing::Message() << c.what << ", blocks of " << block);
      EXPECT_EQ(narrowed(TextEncoding::Utf16LittleEndian, c.littleEndian, block), c.text);
      if (big.size() % 2 == 0) {
        EXPECT_EQ(narrowed(TextEncoding::Utf16BigEndian, big, block), c.text);
      }
    }
  }
}

TEST(Utf16Narrowing, BytesStayAsTheyAre) {
  EXPECT_EQ(narrowed(TextEncoding::Bytes, "A\0\xE9\xFF"s, 3), "A\0\xE9\xFF"s);
}

TEST(TextOfWholeFile, SkipsAUtf8MarkAndRefusesUtf16) {
  std::string_view text;
  std::string reason;
  const std::string marked = utf8Mark + "    1  20.00\r\n";
  ASSERT_TRUE(textOfWholeFile(marked, text, reason));
  EXPECT_EQ(text, "    1  20.00\r\n");
  ASSERT_TRUE(textOfWholeFile("\xEF\xBB", text, reason));
  EXPECT_EQ(text, "\xEF\xBB");
  ASSERT_TRUE(textOfWholeFile("", text, reason));
  EXPECT_EQ(text, "");
  for (const std::string& utf16 : {"\xFF\xFE"s + "1\0"s, "\xFE\xFF\0"s + "1"}) {
    SCOPED_TRACE(shown(utf16));
    // Cleared so that each refusal has to set the reason itself.
    reason.clear();
    EXPECT_FALSE(textOfWholeFile(utf16, text, reason));
    EXPECT_EQ(reason, "it is UTF-16 text; save it as UTF-8 or ANSI text");
  }
}

} // namespace
} // namespace kavri
