// Reducing fine buckets to the columns of a chart.
#include "archive/trend_data.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace sorvane::archive {
namespace {

TEST(TrendCsv, NumbersKeepTheirDecimalPointOnADesktopThatWritesCommas) {
    testing::CommaLocale locale;
    // Under a decimal-comma locale the expected text still has '.' in every number, ';' between
    // columns and '\n' after each row, with at most nine significant digits, so 12345678901.0
    // becomes 1.23456789e+10.
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_EQ(PairsCsv("x", "y", {{6.5, -0.125}, {1e-7, 12345678901.0}}),
              "x;y\n6.5;-0.125\n1e-07;1.23456789e+10\n");
}

TEST(Rebucket, CombinesFineBucketsByTheirFirstTime) {
    const std::vector<SeriesBucket> minutes = {
        {0, 0, 50, 1.0, 2.0, 3},    {1, 60, 110, 0.5, 1.5, 2},  {2, 120, 170, 4.0, 4.0, 1},
        {5, 300, 359, 2.0, 3.0, 6}, {9, 540, 599, 9.0, 9.0, 1},
    };
    // 0..359 in two buckets of 180 s; the minute at 540 lies beyond.
    const std::vector<SeriesBucket> columns = Rebucket(minutes, 0, 359, 2);
    // The range 0..359 in two columns gives columns of 180 s. Column 0 takes the minutes starting
    // at 0, 60 and 120 (min 0.5, max 4.0, count 3 + 2 + 1 = 6), and column 1 takes only the one at
    // 300.
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].bucket, 0);
    EXPECT_EQ(columns[0].firstUtc, 0);
    EXPECT_EQ(columns[0].lastUtc, 170);
    EXPECT_EQ(columns[0].min, 0.5);
    EXPECT_EQ(columns[0].max, 4.0);
    EXPECT_EQ(columns[0].count, 6);
    EXPECT_EQ(columns[1].bucket, 1);
    EXPECT_EQ(columns[1].firstUtc, 300);
    EXPECT_EQ(columns[1].count, 6);
    // From 300 to 600 the buckets at 300 and 540 merge into a count of 6 + 1 = 7, and a range with
    // no fine bucket gives no columns at all, not ten empty ones.
    EXPECT_EQ(Rebucket(minutes, 300, 600, 1).front().count, 7);
    EXPECT_TRUE(Rebucket(minutes, 1000, 2000, 10).empty());
}

}  // namespace
}  // namespace sorvane::archive
