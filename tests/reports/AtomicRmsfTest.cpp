// The per-atom RMSF of mode 3: the 32-bit steps and their constant, and the report lines.
#include "reports/AtomicRmsf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldWriter.h"
#include "reports/ReportFixture.h"

namespace kavri {
namespace {

using test::fillTable;
using test::reportOf;

static_assert(FLT_EVAL_METHOD == 0, "the expectations below assume 32-bit float arithmetic");

struct RmsfCase {
  float bFactor;
  float expected;
};

// Expected values from an exact float32 emulation (tests/expected/make_expected.py): each of
// B * 0.375, / 9.869603, sqrt, / 10 rounded to the nearest float.
TEST(RmsfFromBFactor, EveryStepInThirtyTwoBits) {
  const RmsfCase cases[] = {
      {0.0f, 0.0f},
      {20.0f, 0x1.650f44p-4f},    // 0.087172762
      {30.67f, 0x1.ba29cap-4f},   // 0.10795001
      {9999.99f, 0x1.f30176p+0f}, // 1.9492410; "999999" in six columns reads as 9999.99
      {INFINITY, INFINITY},
  };
  for (const RmsfCase& c : cases) {
    SCOPED_TRACE(c.bFactor);
    EXPECT_EQ(rmsfFromBFactor(c.bFactor), c.expected);
  }
  EXPECT_TRUE(std::isnan(rmsfFromBFactor(-1.0f)));
  EXPECT_TRUE(std::isnan(rmsfFromBFactor(std::nanf(""))));
}

// 9.869603 is used as the decimal it is written as (the float 9.8696032), not as the float
// nearest to pi^2 (9.8696041): with the latter, B = 30.67 gives 0.10794999, which the report
// writes as 0.1079 instead of 0.1080.
TEST(RmsfFromBFactor, UsesTheDecimalConstantNotTheFloatNearestPiSquared) {
  const float nearestPiSquared = static_cast<float>(std::numbers::pi * std::numbers::pi);
  ASSERT_NE(nearestPiSquared, 9.869603f);
  const float withNearest = std::sqrt(30.67f * 0.375f / nearestPiSquared) / 10.0f;
  EXPECT_EQ(withNearest, 0x1.ba29c6p-4f);
  EXPECT_NE(rmsfFromBFactor(30.67f), withNearest);
}

TEST(AtomicRmsf, OneLinePerAtomInTableOrder) {
  test::TempFolder folder;
  AtomTable table;
  fillTable(table, {{.residueNumber = 1, .value = 20.0f, .serial = 1},
                    {.residueNumber = 1, .value = 30.67f, .serial = 2},
                    {.residueNumber = 2, .value = 0.0f, .serial = 99999},
                    {.residueNumber = 2, .value = -5.0f, .serial = 4},    // NaN
                    {.residueNumber = 2, .value = 3.0e5f, .serial = 5},   // 10.7: too wide
                    {.residueNumber = 2, .value = INFINITY, .serial = 6}, // a B of 1.0E39
                    {.residueNumber = 2, .value = 9999.99f, .serial = 0},
                    {.residueNumber = 2, .value = 20.0f, .serial = -9999}});
  const std::string expected = "    1   0.0872\r\n"
                               "    2   0.1080\r\n"
                               "99999   0.0000\r\n"
                               "    4      NaN\r\n"
                               "    5   ******\r\n"
                               "    6      Inf\r\n"
                               "    0   1.9492\r\n"
                               "-9999   0.0872\r\n";
  EXPECT_EQ(reportOf(folder, streams::rmsfAtomic, "rmsf-atomic.txt",
                     [&] { writeAtomicRmsf(table, streams::rmsfAtomic); }),
            expected);
}

TEST(AtomicRmsf, EmptyTableGivesAnEmptyFile) {
  test::TempFolder folder;
  AtomTable table;
  ASSERT_TRUE(table.allocate(0));
  EXPECT_EQ(reportOf(folder, streams::rmsfAtomic, "rmsf-atomic.txt",
                     [&] { writeAtomicRmsf(table, streams::rmsfAtomic); }),
            "");
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// The line formed field by field against the writer's walk over the layout, for serials of
// every width and sign and B-factors giving every kind of field: digits, asterisks, NaN.
TEST(AtomicRmsf, FormedLineIsTheLayoutsLine) {
  const std::int32_t serials[] = {0,      1,  9,     10,     12345,     99999,
                                  100000, -1, -9999, -10000, INT32_MAX, INT32_MIN};
  std::vector<float> bFactors = {0.0f,
                                 -0.0f,
                                 20.0f,
                                 30.67f,
                                 -1.0f,
                                 1e30f,
                                 1e-30f,
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min(),
                                 3.9e9f,
                                 1e12f};
  for (int i = 0; i < 20000; ++i) {
    bFactors.push_back(static_cast<float>(i) * 0.0137f);
  }
  for (std::int32_t serial : serials) {
    for (float bFactor : bFactors) {
      std::string formed;
      std::string walked;
      FixedFieldWriter formedWriter(formed);
      FixedFieldWriter walkedWriter(walked);
      writeAtomicRmsfLine(formedWriter, serial, bFactor);
      const FieldValue values[] = {serial, rmsfFromBFactor(bFactor)};
      walkedWriter.writeFields(atomicRmsfLayout, values);
      ASSERT_EQ(formed, walked) << serial << " " << bFactor;
      std::string appended;
      appendAtomicRmsfLine(appended, serial, bFactor);
      ASSERT_EQ(appended, walked) << serial << " " << bFactor;
    }
  }
}

} // namespace
} // namespace kavri
