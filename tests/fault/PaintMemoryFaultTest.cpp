// paint of an mmCIF structure where the system has no memory for its atom table: one line that
// names the structure first, as the report commands name it, and nothing written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/Paint.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

TEST(PaintMemoryFault, NoMemoryForTheAtomTableOfAnMmcifStructure) {
  const std::string table = "'s.cif': not enough memory for its atom table";
  bool tableRefused = false;
  for (int allocations = 0;; ++allocations) {
    SCOPED_TRACE(testing::Message() << "allocations " << allocations);
    fakePlatform().reset();
    fakePlatform().mirrorStandardError(false);
    fakePlatform().addFile("s.cif", "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
                                    "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
                                    "ATOM 1 10.00 1\nATOM 2 20.00 2\n");
    fakePlatform().addFile("r.txt", "    1  11.00\r\n    2  22.00\r\n");
    fakePlatform().failAllocationsAfter(allocations);
    const std::vector<std::string_view> words = {"s.cif", "r.txt", "-o", "out"};
    const int status = runPaint(words);
    if (status == 0) {
      break;
    }
    EXPECT_EQ(status, 1);
    const std::string err = fakePlatform().standardError();
    // The refusals before the table's are those of reading the two files.
    EXPECT_NE(err.find("not enough memory"), std::string::npos) << err;
    tableRefused = tableRefused || err == "kavri paint: " + table + "\n";
    EXPECT_EQ(fakePlatform().fileNames(), (std::vector<std::string>{"r.txt", "s.cif"}));
  }
  EXPECT_TRUE(tableRefused);
  fakePlatform().reset();
}

} // namespace
} // namespace kavri
