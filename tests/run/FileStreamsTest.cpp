// The name rule and the existence test.
#include "run/FileStreams.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kavri
