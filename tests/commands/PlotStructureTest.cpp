// The secondary structure a chart's strip shows, from mmCIF: the _struct_conf helices and the
// _struct_sheet_range strands, against the HELIX and SHEET records of the same entry.
#include "commands/PlotStructure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestRun.h"

namespace kavri {

// Declared in the namespace of SecondaryRange, outside the unnamed one, so that argument-dependent
// lookup finds it when vectors of ranges are compared inside the library.
bool operator==(const SecondaryRange& a, const SecondaryRange& b) {
  return a.kind == b.kind && a.chain == b.chain && a.first == b.first && a.last == b.last;
}

// GoogleTest finds this by the type's namespace and uses it in failure messages: a helix reads "H
// A 87-90", a strand with a negative start "E A -3-2".
void PrintTo(const SecondaryRange& r, std::ostream* out) {
  *out << r.kind << " " << r.chain << " " << r.first << "-" << r.last;
}

namespace {

// One atom, so that the block is an mmCIF structure's.
constexpr std::string_view atomSite = "loop_\n"
                                      "_atom_site.group_PDB\n"
                                      "_atom_site.id\n"
                                      "_atom_site.B_iso_or_equiv\n"
                                      "ATOM 1 10.0\n";

// Only the head of the loop: each case appends its own rows, six values in this order, ending with
// the first chain and number and then the last chain and number.
constexpr std::string_view helices = "loop_\n"
                                     "_struct_conf.conf_type_id\n"
                                     "_struct_conf.id\n"
                                     "_struct_conf.beg_auth_asym_id\n"
                                     "_struct_conf.beg_auth_seq_id\n"
                                     "_struct_conf.end_auth_asym_id\n"
                                     "_struct_conf.end_auth_seq_id\n";

// The first value of a row is the sheet, not the chain: "A 1 B 2 B 4" is range 1 of sheet A and
// gives the strand of chain B from 2 to 4.
constexpr std::string_view strands = "loop_\n"
                                     "_struct_sheet_range.sheet_id\n"
                                     "_struct_sheet_range.id\n"
                                     "_struct_sheet_range.beg_auth_asym_id\n"
                                     "_struct_sheet_range.beg_auth_seq_id\n"
                                     "_struct_sheet_range.end_auth_asym_id\n"
                                     "_struct_sheet_range.end_auth_seq_id\n";

struct StripCase {
  const char* name;
  std::string text;
  std::vector<SecondaryRange> expected;
};

TEST(MmcifSecondaryRanges, HelicesThenStrandsByTheirAuthorNumbers) {
  // The atoms come first in every block that should yield ranges, since a block without them is
  // passed over, as the data_none case shows.
  const std::string block = "data_x\n" + std::string(atomSite);
  // In the case of the passed-over rows only the sixth survives: the first lacks its start, the
  // second ends in chain B, 1x is no number, 9 to 2 runs backwards, and the fifth has dots for its
  // chain and numbers. The row from -3 to 2 stays, so a negative number is valid.
  const StripCase cases[] = {
      {"a helix and a strand",
       block + std::string(helices) + "HELX_P H1 A 87 A 90\n" + std::string(strands) +
           "A 1 B 2 B 4\n",
       {{'H', 'A', 87, 90}, {'E', 'B', 2, 4}}},
      {"every HELX type, in any case; turns are no helix",
       block + std::string(helices) +
           "HELX_RH_AL_P H1 A 1 A 5\nhelx_lh_pp_p H2 A 7 A 9\nTURN_TY1_P T1 A 10 A 12\n",
       {{'H', 'A', 1, 5}, {'H', 'A', 7, 9}}},
      {"one row as tag-value pairs, its tags in capitals",
       block + "_STRUCT_CONF.CONF_TYPE_ID HELX_P\n_struct_conf.id H1\n"
               "_struct_conf.beg_auth_asym_id 'A'\n_struct_conf.beg_auth_seq_id 3\n"
               "_struct_conf.end_auth_asym_id A\n_struct_conf.end_auth_seq_id 8\n",
       {{'H', 'A', 3, 8}}},
      {"missing values, another chain at the end, numbers that do not read or run backwards: "
       "passed over",
       block + std::string(strands) +
           "A 1 A ? A 4\nA 2 A 1 B 4\nA 3 A 1x A 4\nA 4 A 9 A 2\nA 5 . 5 . 6\nA 6 A -3 A 2\n",
       {{'E', 'A', -3, 2}}},
      {"a chain of several characters: its first, as the atoms' chains",
       block + std::string(strands) + "A 1 AB 1 AB 3\n",
       {{'E', 'A', 1, 3}}},
      {"only the first block with atoms counts",
       "data_none\n" + std::string(helices) + "HELX_P H1 A 1 A 2\n" + block + std::string(helices) +
           "HELX_P H1 B 5 B 6\ndata_later\n" + std::string(atomSite) + std::string(helices) +
           "HELX_P H1 C 1 C 2\n",
       {{'H', 'B', 5, 6}}},
      {"no category at all", block, {}},
      {"broken CIF: no strip", block + "loop_\n_struct_conf.id\n'open", {}},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Order counts as well as content. The broken text expects an empty list, so its unclosed
    // quote must neither throw nor leave ranges behind.
    EXPECT_EQ(mmcifSecondaryRangesOf(c.text), c.expected);
  }
}

TEST(MmcifSecondaryRanges, TheSameAsTheHelixAndSheetRecordsOfTheEntry) {
  const std::vector<SecondaryRange> fromPdb =
      secondaryRangesOf(test::readBytes(test::dataPath("1hpv.pdb")));
  // Checked before the comparison, because two empty lists would be equal and prove nothing.
  ASSERT_EQ(fromPdb.size(), 21u); // 2 HELIX and 19 SHEET records
  EXPECT_EQ(mmcifSecondaryRangesOf(test::readBytes(test::dataPath("1hpv.cif"))), fromPdb);
}

} // namespace
} // namespace kavri
