// Issue 24, item 2: the expansion of a .gz input has no bound of its own, so the report
// commands must not hold it. On the fake platform, whose allocations are counted: gzip data
// that expands a thousandfold is read as it streams, and the memory held stays that of the
// chunks and the report, whatever the expanded size.
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/ReportCommands.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// Gzip data of `repeats` copies of `text`, made as it streams, never held expanded.
std::string bomb(std::string_view text, std::size_t repeats) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string block;
  const std::size_t copies = (std::size_t{1} << 20) / text.size();
  for (std::size_t i = 0; i < copies; ++i) {
    block += text;
  }
  std::string packed;
  char out[1 << 16];
  for (std::size_t done = 0; done < repeats;) {
    const std::size_t now = std::min(copies, repeats - done);
    done += now;
    stream.next_in = reinterpret_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(now * text.size());
    const int flush = done == repeats ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      (void)deflate(&stream, flush);
      packed.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
  }
  deflateEnd(&stream);
  return packed;
}

class GzipBombFaultTest : public testing::Test {
protected:
  void SetUp() override {
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
  }
  void TearDown() override { fakePlatform().reset(); }
};

TEST_F(GzipBombFaultTest, MemoryStaysBoundedWhateverTheExpandedSize) {
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  // 256 MiB of zeros, one endless line; and 64 MiB of atom lines of one residue, whose report
  // is one line.
  const std::string atom =
      "ATOM      1  CA  GLY A   1      11.104   6.134  -6.504  1.00 20.00           C\n";
  struct BombCase {
    const char* name;
    std::string packed;
    std::vector<std::string_view> words;
    int status;
    std::string out;
    std::string err;
  };
  const BombCase cases[] = {
      {"zeros, one thread",
       bomb(std::string(4096, '\0'), 64 * 1024),
       {"-j", "1", "-o", "out", "bomb.gz"},
       1,
       "",
       "kavri b-residue: 'bomb.gz': it holds no atom records (ATOM or HETATM lines)\n"},
      {"atom lines, four threads",
       bomb(atom, 64 * mebibyte / atom.size()),
       {"-j", "4", "-o", "out", "bomb.gz"},
       0,
       "    1  20.00\r\n",
       ""},
  };
  for (const BombCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakePlatform().reset();
    fakePlatform().addFile("bomb.gz", c.packed);
    ASSERT_LT(c.packed.size(), mebibyte);
    fakePlatform().resetPeakNewBytes();
    const std::size_t before = fakePlatform().peakNewBytes();
    EXPECT_EQ(runBResidue(c.words), c.status);
    EXPECT_EQ(fakePlatform().standardError(), c.err);
    EXPECT_EQ(fakePlatform().fileContents("out"), c.out);
    // The chunks (1 MiB each, two a thread) come from the platform; the rest is small.
    EXPECT_LE(fakePlatform().largestAllocation(), mebibyte);
    EXPECT_LT(fakePlatform().peakNewBytes() - before, 4 * mebibyte);
  }
}

} // namespace
} // namespace kavri
