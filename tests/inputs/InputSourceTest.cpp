// The one door of inputs on bytes in memory: gzip data known by its first bytes and unpacked a
// block at a time, every member in order, refused when cut short or damaged; the byte order
// marks by the rules of each reader; and the format told by the content.
#include "inputs/InputSource.h"

#include <gtest/gtest.h>

#include <string>

#include "support/GzipText.h"

namespace kavri {
namespace {

using test::gzipped;

// The whole text of `bytes` read through a source in reads of at most `block` bytes.
bool textOf(std::string_view bytes, std::size_t block, std::string& text, std::string& reason,
            TextRules rules = TextRules::Commands) {
  InputSource source(bytes, rules);
  text.clear();
  std::string piece(block, '\0');
  for (;;) {
    std::size_t got = 0;
    if (!source.read(piece.data(), block, got)) {
      reason = source.reason();
      return false;
    }
    if (got == 0) {
      return true;
    }
    text.append(piece, 0, got);
  }
}

TEST(InputSource, GzipEveryMemberInOrder) {
  const std::string big(3'000'000, 'A'); // many blocks of packed bytes and of text
  struct GzipCase {
    const char* name;
    std::string packed;
    std::string text;
  };
  const GzipCase cases[] = {
      {"one member", gzipped("ATOM\n"), "ATOM\n"},
      {"two members", gzipped("ATOM\n") + gzipped("HETATM\n"), "ATOM\nHETATM\n"},
      {"an empty member", gzipped(""), ""},
      {"a large text", gzipped(big), big},
      {"bytes after the last member", gzipped("ATOM\n") + "tail", "ATOM\n"},
      {"UTF-16 inside",
       gzipped(std::string("\xFF\xFE"
                           "A\0T\0\n\0",
                           8)),
       "AT\n"},
  };
  for (const GzipCase& c : cases) {
    for (std::size_t block : {7u, 4096u, 1u << 20}) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << block);
      ASSERT_TRUE(isGzip(c.packed));
      std::string text;
      std::string reason;
      EXPECT_TRUE(textOf(c.packed, block, text, reason)) << reason;
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(InputSource, GzipCutShortOrDamagedIsRefused) {
  const std::string packed = gzipped(std::string(10000, 'x') + "ATOM\n");
  std::string damaged = packed;
  damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 1); // its CRC
  struct DamageCase {
    const char* name;
    std::string packed;
    std::string reason;
  };
  const DamageCase cases[] = {
      {"cut short", packed.substr(0, packed.size() - 6), "its gzip data is cut short"},
      {"the magic alone", packed.substr(0, 2), "its gzip data is cut short"},
      {"a damaged check sum", damaged, "its gzip data is damaged"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::string reason;
    EXPECT_FALSE(textOf(c.packed, 4096, text, reason));
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
  }
  EXPECT_FALSE(isGzip("\x1f"));
  EXPECT_FALSE(isGzip("ATOM"));
}

// The marks as each reader takes them: the dialogue reads every file as it always did; the
// commands name UTF-32, which no narrowing reads; paint's structure, copied byte for byte,
// refuses UTF-16 too.
TEST(InputSource, ByteOrderMarksByTheRules) {
  const std::string utf16(std::string("\xFF\xFE"
                                      "A\0T\0",
                                      6));
  const std::string utf32le(std::string("\xFF\xFE\0\0"
                                        "A\0\0\0",
                                        8));
  const std::string utf32be(std::string("\0\0\xFE\xFF"
                                        "\0\0\0A",
                                        8));
  const std::string refused16 = "it is UTF-16 text; save it as UTF-8 or ANSI text";
  const std::string refused32 = "it is UTF-32 text; save it as UTF-8 or ANSI text";
  struct MarkCase {
    const char* name;
    std::string bytes;
    TextRules rules;
    std::string text; // or the reason of the refusal
    bool read;
  };
  const MarkCase cases[] = {
      {"UTF-8 mark, commands",
       "\xEF\xBB\xBF"
       "AT",
       TextRules::Commands, "AT", true},
      {"UTF-8 mark, copying",
       "\xEF\xBB\xBF"
       "AT",
       TextRules::Copying, "AT", true},
      {"UTF-16, commands", utf16, TextRules::Commands, "AT", true},
      {"UTF-16, dialogue", utf16, TextRules::Dialogue, "AT", true},
      {"UTF-16, copying", utf16, TextRules::Copying, refused16, false},
      {"UTF-32 LE, commands", utf32le, TextRules::Commands, refused32, false},
      {"UTF-32 BE, commands", utf32be, TextRules::Commands, refused32, false},
      {"UTF-32 LE, dialogue: UTF-16 as ever", utf32le, TextRules::Dialogue, std::string("\0A\0", 3),
       true},
      {"FF FE 00 alone, commands", std::string("\xFF\xFE\0", 3), TextRules::Commands, "", true},
      {"no mark", "ATOM", TextRules::Commands, "ATOM", true},
  };
  for (const MarkCase& c : cases) {
    for (std::size_t block : {4u, 4096u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << block);
      std::string text;
      std::string reason;
      ASSERT_EQ(textOf(c.bytes, block, text, reason, c.rules), c.read) << reason;
      EXPECT_EQ(c.read ? text : reason, c.text);
    }
  }
}

TEST(InputSource, TellsTheFormatByContent) {
  struct FormatCase {
    const char* name;
    std::string bytes;
    InputFormat format;
  };
  const FormatCase cases[] = {
      {"a PDB file", "HEADER    PROTEASE\nATOM      1\n", InputFormat::FixedColumns},
      {"an .xvg profile", "# gmx\n@ title \"x\"\n    1   0.1\n", InputFormat::FixedColumns},
      {"mmCIF", "data_1HPV\n#\nloop_\n", InputFormat::Mmcif},
      {"mmCIF after comments, upper case", "# made by hand\n\n  DATA_x\n", InputFormat::Mmcif},
      {"mmCIF in gzip", gzipped("data_1HPV\n"), InputFormat::Mmcif},
      {"a residue TSV", "residue\tresidue_name\tchain\tatoms\tmean_b_factor\n1\tGLY\tA\t3\t2\n",
       InputFormat::KavriTsv},
      {"an atom TSV", "serial\tresidue_name\tchain\trmsf_nm\n", InputFormat::KavriTsv},
      {"a TSV header cut short", "serial\tresidue", InputFormat::FixedColumns},
      {"comment lines only", "# one\n# two", InputFormat::FixedColumns},
      {"empty", "", InputFormat::FixedColumns},
      {"dat", "dat", InputFormat::FixedColumns},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputSource source(c.bytes);
    InputFormat format = InputFormat::Mmcif;
    ASSERT_TRUE(source.tell(format));
    EXPECT_EQ(format, c.format);
    // What was read ahead to tell is read again.
    std::string text;
    ASSERT_TRUE(source.readAll(text));
    std::string plain;
    std::string reason;
    ASSERT_TRUE(textOf(c.bytes, 4096, plain, reason));
    EXPECT_EQ(text, plain);
  }
}

TEST(InputSource, RewindReadsFromTheStartAgain) {
  const std::string packed = gzipped("data_x\nATOM\n");
  InputSource source(packed);
  InputFormat format = InputFormat::FixedColumns;
  ASSERT_TRUE(source.tell(format));
  std::string first;
  ASSERT_TRUE(source.readAll(first));
  ASSERT_TRUE(source.rewind());
  std::string second;
  ASSERT_TRUE(source.readAll(second));
  EXPECT_EQ(first, "data_x\nATOM\n");
  EXPECT_EQ(second, first);
}

} // namespace
} // namespace kavri
