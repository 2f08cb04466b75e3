// Gzip data as the commands unpack it: known by its first bytes, every member in order, and
// refused when cut short or damaged.
#include "commands/CommandIo.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace kavri {
namespace {

std::string gzipped(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(Gunzip, EveryMemberInOrder) {
  const std::string big(3'000'000, 'A'); // grows the output many times over its first size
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
  };
  for (const GzipCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(isGzip(c.packed));
    std::string text;
    std::string problem;
    EXPECT_TRUE(gunzip(c.packed, text, problem)) << problem;
    EXPECT_EQ(text, c.text);
  }
}

TEST(Gunzip, CutShortOrDamagedIsRefused) {
  const std::string packed = gzipped(std::string(10000, 'x') + "ATOM\n");
  std::string text;
  std::string problem;
  EXPECT_FALSE(gunzip(packed.substr(0, packed.size() - 6), text, problem));
  EXPECT_EQ(problem, "its gzip data is cut short");
  EXPECT_FALSE(gunzip(packed.substr(0, 2), text, problem));
  EXPECT_EQ(problem, "its gzip data is cut short");
  std::string damaged = packed;
  damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 1); // its CRC
  EXPECT_FALSE(gunzip(damaged, text, problem));
  EXPECT_EQ(problem.rfind("its gzip data is damaged", 0), 0u) << problem;
  EXPECT_FALSE(isGzip("\x1f"));
  EXPECT_FALSE(isGzip("ATOM"));
}

} // namespace
} // namespace kavri
