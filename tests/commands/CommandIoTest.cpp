// Gzip data as the commands unpack it: known by its first bytes, every member in order, and
// refused when cut short or damaged.
#include "commands/CommandIo.h"

#include <gtest/gtest.h>

#include <string>

#include "support/GzipText.h"

namespace kavri {
namespace {

using test::gzipped;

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
