/*
 * Checks functions that relate segments, points and boxes to axis-aligned limits, using one fixed
 * rectangle for the two-dimensional cases. Results are compared exactly, and trimming and clamping
 * work in place on the array passed in. The box test also checks the error code and level for bad
 * input.
 */
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Bounds = GeometryTest;

// The order is u low, u high, v low, v high: u runs from 0 to 2 and v from 4 to 8.
const Doubles kBounds{0, 2, 4, 8};

TEST_F(Bounds, SegmentsLieOnSides) {
  // Each segment is two points of three coordinates. A distance equal to the tolerance, 0.25, is
  // already off the side.
  const struct {
    Doubles segment;
    std::vector<int32_t> side_direction_partial;
  } cases[] = {{{0, 5, 0, 0, 8, 0}, {MTH_SIDE_UMIN, MTH_ASCENDING, 1}},
               {{2, 8, 1, 2, 4, 2}, {MTH_SIDE_UMAX, MTH_DESCENDING, 0}},
               {{0, 4.1, 0, 2.1, 4, 0}, {MTH_SIDE_VMIN, MTH_ASCENDING, 0}},
               {{1, 8, 0, 0, 8, 0}, {MTH_SIDE_VMAX, MTH_DESCENDING, 1}},
               {{0.25, 4, 0, 0.25, 8, 0}, {MTH_SIDE_NONE, 0, 1}},
               {{0, 4, 0, 2, 8, 0}, {MTH_SIDE_NONE, 0, 1}}};
  for (const auto &c : cases) {
    std::vector<int32_t> out(3, -1);
    mth_PointsOnBounds(0, at(c.segment), at(kBounds), 0.25, &out[0], &out[1], &out[2]);
    EXPECT_EQ(out, c.side_direction_partial);
  }
}

TEST_F(Bounds, TrimSegmentsAndClampPoints) {
  const struct {
    Doubles in, out;
  } cases[] = {{{-1, 4, 3, 8}, {0, 5, 2, 7}},    {{3, 8, -1, 4}, {2, 7, 0, 5}},
               {{1, 0, 1, 9}, {1, 4, 1, 8}},     {{3, 12, -1, -4}, {2, 8, 1, 4}},
               {{-3, 5, -1, 6}, {-3, 5, -1, 6}}, {{-1e-14, 5, 1e-14, 7}, {0, 5, 1e-14, 7}}};
  for (auto [ends, out] : cases) {
    mth__2DLineTrimBounds(0, &ends[0], &ends[2], at(kBounds));
    EXPECT_EQ(ends, out);
  }

  Doubles points{-1, 9, 3, 5};
  mth_PointForceInBounds2D(0, &points[0], at(kBounds));
  mth_PointForceInBounds2D(0, &points[2], at(kBounds));
  EXPECT_THAT(points, ElementsAre(0, 8, 2, 5));
}

TEST_F(Bounds, BoxesCoverRangesThatJoinOnlyWhereTheyOverlap) {
  // Each box is three minima, then three maxima. Along axis 0 the spans are [2, 3], [0.5, 2] and
  // [0, 1]; the last two overlap and merge to [0, 2], which only touches [2, 3].
  Doubles boxes{2, 0, 1, 3, 1, 2, 0.5, 0, 5, 2, 1, 6, 0, 0, 0, 1, 1, 9};
  int32_t count;
  double *ranges;
  ASSERT_EQ(mth_FindActiveRanges(0, 3, at(boxes), 0, &count, &ranges), 0);
  EXPECT_THAT(take(ranges, 2 * count), ElementsAre(0, 2, 2, 3));
  ASSERT_EQ(mth_FindActiveRanges(0, 3, at(boxes), 2, &count, &ranges), 0);
  EXPECT_THAT(take(ranges, 2 * count), ElementsAre(0, 9));

  EXPECT_EQ(mth_FindActiveRanges(0, 0, at(boxes), 0, &count, &ranges), MTH_INVALID_RANGE);
  EXPECT_EQ(mpm__LastErrorLevel, MPM_FATAL);
  EXPECT_EQ(mth_FindActiveRanges(0, 3, at(boxes), 3, &count, &ranges), MTH_INVALID_OPT);
  boxes.back() = -1;
  EXPECT_EQ(mth_FindActiveRanges(0, 3, at(boxes), 0, &count, &ranges), MTH_MINMAX);
  EXPECT_EQ(mpm__LastErrorLevel, MPM_ERROR);
}

}  // namespace
}  // namespace vyx::testkit
