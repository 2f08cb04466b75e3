// The lines of the ChimeraX attribute files: the header, and the atom specifier of each
// residue and atom as ChimeraX reads it.
#include "reports/Defattr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kavri {
namespace {

TEST(Defattr, HeaderNamesTheAttributeAndItsRecipient) {
  std::string text;
  appendDefattrHeader(text, meanBAttribute, DefattrRecipient::Residues);
  EXPECT_EQ(text, "attribute: kavri_mean_b\nmatch mode: 1-to-1\nrecipient: residues\n");
  // The append functions add to whatever the string already holds, so without this clear the
  // second header would follow the first and the comparison would fail.
  text.clear();
  appendDefattrHeader(text, rmsfAttribute, DefattrRecipient::Atoms);
  EXPECT_EQ(text, "attribute: kavri_rmsf\nmatch mode: 1-to-1\nrecipient: atoms\n");
}

struct ResidueCase {
  const char* name;
  std::string_view chain;
  std::int32_t number;
  // A space stands for no insertion code and leaves nothing in the specifier: residue 12 gives
  // ":12", while 56 with 'C' gives ":56C".
  char insertionCode;
  double value;
  int decimals;
  const char* expected;
};

TEST(Defattr, ResidueLines) {
  const ResidueCase cases[] = {
      {"chain and number", "A", 12, ' ', 23.456, 2, "\t/A:12\t23.46\n"},
      {"a blank chain is left out", " ", 201, ' ', 30.0, 2, "\t:201\t30.00\n"},
      {"an insertion code follows the number", "B", 56, 'C', 0.08714, 4, "\t/B:56C\t0.0871\n"},
      {"a chain of several characters, as mmCIF has them", "AAA", 1, ' ', 1.5, 2,
       "\t/AAA:1\t1.50\n"},
      {"a negative number", "A", -3, ' ', 10.125, 2, "\t/A:-3\t10.12\n"}, // half-way: even
      {"no value: as the TSV writes it", "A", 1, ' ', std::nan(""), 2, "\t/A:1\tNaN\n"},
      {"wider than any report column", "A", 1, ' ', 123456.789, 2, "\t/A:1\t123456.79\n"},
  };
  for (const ResidueCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    appendDefattrResidueRow(text, c.chain, c.number, c.insertionCode, c.value, c.decimals);
    EXPECT_EQ(text, c.expected);
  }
}

// Blanks around the name are dropped but other characters stay, so "O5' " keeps its apostrophe.
// The insertion code comes before the @, and a blank chain takes its slash with it.
TEST(Defattr, AtomLinesNameTheAtomWithoutItsBlanks) {
  struct AtomCase {
    std::string_view chain;
    char insertionCode;
    std::string_view atomName;
    const char* expected;
  } const cases[] = {
      {"A", ' ', " CA ", "\t/A:7@CA\t0.0872\n"},
      {"A", 'A', "HH31", "\t/A:7A@HH31\t0.0872\n"},
      {" ", ' ', "O5' ", "\t:7@O5'\t0.0872\n"},
  };
  for (const AtomCase& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string text;
    appendDefattrAtomRow(text, c.chain, 7, c.insertionCode, c.atomName, 0.08717f, 4);
    EXPECT_EQ(text, c.expected);
  }
}

} // namespace
} // namespace kavri
