/*
 * Checks the sorts of plain arrays and of rows with a companion array. The plain sorts serve as
 * reference for the row sort, and are themselves checked for order, for extreme values and for NaN
 * keys ending up last.
 */
#include <algorithm>
#include <numeric>

#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Sorts = GeometryTest;

TEST_F(Sorts, AnyOrderButAscendingDescends) {
  for (const int order : {MTH_ASCENDING, MTH_DESCENDING, 0}) {
    Doubles doubles{2, -kInfinity, 3, 2};
    // The extreme integers would overflow a comparison done by subtraction, as 2 - INT32_MIN does
    // not fit.
    std::vector<int32_t> ints{2, INT32_MIN, INT32_MAX};
    mth_SortDouble(order, 4, doubles.data());
    mth_SortInteger(order, 3, ints.data());
    if (order != MTH_ASCENDING) {
      std::ranges::reverse(doubles);
      std::ranges::reverse(ints);
    }
    EXPECT_THAT(doubles, ElementsAre(-kInfinity, 2, 2, 3));
    EXPECT_THAT(ints, ElementsAre(INT32_MIN, 2, INT32_MAX));
  }
}

TEST_F(Sorts, RowsTakeTheirCompanionsAlongAndNaNKeysGoLast) {
  for (const int count : {0, 1, 2, 3, 10, 101, 50'000}) {
    const int order = count % 2 ? MTH_DESCENDING : MTH_ASCENDING;
    Doubles rows, keys;
    for (int i = 0; i < count; ++i) {
      keys.push_back(i % 7 == 2 ? kNaN : randomInt(0, count));
      // A row holds its original index and its key, and the companion starts with the same
      // indices. If both still agree after sorting, rows and companion moved together.
      append(rows, {1.0 * i, keys.back()});
    }
    const auto numbers = std::ranges::count_if(keys, [](double key) { return !std::isnan(key); });
    std::vector<int32_t> companion(count);
    std::iota(companion.begin(), companion.end(), 0);
    Doubles sorted = keys;
    mth_SortDouble(order, count, sorted.data());
    ASSERT_EQ(mth_SortDoubleArrayByBubble(order, count, 2, rows.data(), 1, companion.data()), 0);

    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(rows[2 * i], companion[i]);
      ASSERT_EQ(std::isnan(sorted[i]), i >= numbers);
      // The moved key and the one found through the companion must both equal the sorted key. NaN
      // has to match NaN here, and the order among equal keys is left open.
      ASSERT_THAT((Doubles{rows[2 * i + 1], keys[companion[i]]}),
                  testing::Each(testing::NanSensitiveDoubleEq(sorted[i])));
    }
    // Only the numbers are reversed, as NaN stays at the end in either direction.
    if (order == MTH_DESCENDING) std::reverse(sorted.begin(), sorted.begin() + numbers);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.begin() + numbers));
  }
}

TEST_F(Sorts, RowsStayPutForAnUnknownOrderOrColumn) {
  Doubles rows{2, 1, 3};
  // Unlike the plain sorts, the row sort refuses an unknown order. Columns count from 0, so column
  // 1 of a one-column array is refused too.
  EXPECT_EQ(mth_SortDoubleArrayByBubble(3, 3, 1, rows.data(), 0, nullptr), MTH_INVALID_OPT);
  EXPECT_EQ(mth_SortDoubleArrayByBubble(1, 3, 1, rows.data(), 1, nullptr), MTH_INVALID_OPT);
  EXPECT_THAT(rows, ElementsAre(2, 1, 3));
  EXPECT_THAT(takeErrors(), ElementsAre(MTH_INVALID_OPT, MTH_INVALID_OPT));
}

}  // namespace
}  // namespace vyx::testkit
