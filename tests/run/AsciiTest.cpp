// The byte tests of ASCII letters: a word in any case of its letters, and two names that differ
// only in the case of theirs; bytes beyond ASCII are compared as they are.
#include "run/Ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavri {
namespace {

TEST(StartsIgnoringCase, AWordInAnyCase) {
  struct WordCase {
    std::string_view text;
    std::string_view word;
    bool starts;
  };
  constexpr WordCase cases[] = {
      {"NaN", "nan", true},
      {"Infinity", "inf", true},
      {"iNf ", "inf", true},
      {"in", "inf", false},
      {"", "", true},
      {"x", "", true},
      {"nun", "nan", false},
      {"@AN", "`an", false},             // '@' and '`' are no letters
      {"\xC3\x85x", "\xC3\xA5x", false}, // Å and å: beyond ASCII
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(startsIgnoringCase(c.text, c.word), c.starts);
  }
}

TEST(EqualIgnoringCase, NamesThatDifferInTheCaseOfLetters) {
  struct NameCase {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  constexpr NameCase cases[] = {
      {"out/1HPV.B-residue.txt", "OUT/1hpv.b-RESIDUE.TXT", true},
      {"1hpv.pdb", "1hpv.pdb ", false},
      {"", "", true},
      {"[", "{", false}, // 0x5B and 0x7B differ by the case bit, but are no letters
      {"\xC3\x85.pdb", "\xC3\xA5.pdb", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(equalIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(equalIgnoringCase(c.b, c.a), c.equal);
  }
}

} // namespace
} // namespace kavri
