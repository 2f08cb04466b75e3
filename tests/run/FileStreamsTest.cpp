// The name rule, the existence test and the hand-off of lines.
#include "run/FileStreams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TestRun.h"

namespace kavri {
namespace {

struct TrimCase {
  std::string typed;
  std::string expected;
};

TEST(TrimTypedName, DropsLeadingBlanksAndTrailingBlanksOrNuls) {
  const TrimCase cases[] = {
      {"ltwd.pdb" + std::string(72, ' '), "ltwd.pdb"},
      {"  a b  " + std::string(73, '\0'), "a b"},
      {std::string("x \0 \0", 5), "x"},
      {std::string(80, '\0'), ""},
      {std::string(80, ' '), ""},
      {std::string("\0x", 2), std::string("\0x", 2)}, // only trailing NULs go
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(trimTypedName(c.typed), c.expected);
  }
}

// Lines handed off from several threads at once reach the file whole, one after the other:
// the exchange that orders them lets no line in while another is under way.
TEST(HandOffLine, LinesOfSeveralThreadsComeWholeOneAfterTheOther) {
  test::TempFolder folder;
  createOrReplace(streams::rmsfAtomic, (folder / "lines.txt").string());
  constexpr int threads = 4;
  constexpr int linesEach = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      const std::string line = std::string(40 + 7 * t, static_cast<char>('a' + t)) + "\r\n";
      for (int i = 0; i < linesEach; ++i) {
        handOffLine(streams::rmsfAtomic, line.data(), line.size());
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  closeStream(streams::rmsfAtomic);
  const std::string bytes = folder.read("lines.txt");
  std::map<std::string, int> seen;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    ++seen[bytes.substr(at, end - at)];
    at = end + 2;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(seen[std::string(40 + 7 * t, static_cast<char>('a' + t))], linesEach);
  }
}

} // namespace
} // namespace kavri
