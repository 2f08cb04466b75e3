// Where the values of a layout stand: each value's first column and width, Skip fields and
// repeated fields counted as the readers count them.
#include "fixedcol/FieldLayout.h"

#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(ColumnsOfValue, SkipsAndRepeatsCounted) {
  constexpr Field layout[] = {skipField(2), integerField(3), repeated(2, fixedField(6, 2)),
                              skipField(1), textField(4)};
  struct ValueCase {
    std::size_t index;
    std::size_t column;
    std::size_t width;
  };
  constexpr ValueCase cases[] = {
      {0, 2, 3},  {1, 5, 6},  {2, 11, 6},
      {3, 18, 4}, {4, 22, 0}, // past the last value: the end of the layout, no width
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.index);
    const ValueColumns columns = columnsOfValue(layout, c.index);
    EXPECT_EQ(columns.column, c.column);
    EXPECT_EQ(columns.width, c.width);
  }
}

// The columns of the atom line as the PDB format gives them, 1-based: B-factor 61-66,
// occupancy 55-60, residue number 23-26.
TEST(ColumnsOfValue, TheAtomLine) {
  EXPECT_EQ(columnsOfValue(atomLineLayout, atomLineBFactor).column + 1, 61u);
  EXPECT_EQ(columnsOfValue(atomLineLayout, atomLineBFactor - 1).column + 1, 55u);
  EXPECT_EQ(columnsOfValue(atomLineLayout, 6).column + 1, 23u);
  EXPECT_EQ(columnsOfValue(atomLineLayout, 6).width, 4u);
}

} // namespace
} // namespace kavri
