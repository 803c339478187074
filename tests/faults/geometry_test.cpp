// Geometry that needs working memory or hands out arrays.

#include <cmath>

#include "tests/faults/sweep.h"

namespace vyx::testkit {
namespace {

using Geometry = Sweep;

constexpr int kCount = 40;

/// Zigzags along the x axis, crossing it at 0.5, 1.5 ..., and closes above it.
std::vector<double> comb() {
  std::vector<double> points;
  // Even corners lie at y = 1 and odd ones at y = -1. The factor 1.0 is needed because a list of
  // doubles doesn't accept an int variable.
  for (int i = 0; i <= kCount; ++i) points.insert(points.end(), {1.0 * i, i % 2 ? -1.0 : 1.0});
  points.insert(points.end(), {kCount, 2, 0, 2});
  return points;
}

/// Expects the last of `count` values that were handed out, and frees them.
void expectLast(double *values, int count, double last) {
  EXPECT_NEAR(values[count - 1], last, 1e-12);
  vyx_Free(0, values);
}

TEST_F(Geometry, Loops) {
  sweep([loop = comb()] {
    // 41 corners of the zigzag and the two above it. The first corner isn't repeated at the end.
    const int32_t corners = kCount + 3;
    int32_t count = 0;
    double *found = nullptr;
    beginFaults();
    INSIST(mth_HorizontalLineLoopIntersect(0, 0, 2, corners, loop.data(), &count, &found));
    EXPECT_EQ(count, kCount);
    expectLast(found, count, kCount - 0.5);

    const double axis[] = {0, 0, kCount, 0};
    INSIST(mth_GetLineStringInter2D(axis, 1, &corners, loop.data(), &count, &found));
    EXPECT_EQ(count, kCount);
    // Places are given as fractions of the line's length, so the last crossing, at 39.5 of 40, is
    // 0.9875.
    expectLast(found, count, (kCount - 0.5) / kCount);

    // The point (39, 0) lies above the corner at (39, -1) and below the closing edge at y = 2, so
    // it is inside.
    const double in_last_tooth[] = {kCount - 1, 0};
    int32_t place = 0;
    INSIST(mth_PointInLoop(0, 2, in_last_tooth, corners, loop.data(), 1e-6, &place));
    EXPECT_EQ(place, MTH_POINT_INSIDE);
  });
}

TEST_F(Geometry, Ranges) {
  std::vector<double> boxes, spokes;
  for (double i = 0; i < kCount; ++i) {
    // Box i covers 2i to 2i + 1 along x. The gaps keep all 40 ranges apart, and the last one ends
    // at 79.
    boxes.insert(boxes.end(), {2 * i, 0, 0, 2 * i + 1, 1, 1});
    // Three points for each sector, from atan(i) to atan(i + 0.5). Even the last two sectors are
    // about 0.0003 apart, well over the tolerance of 1e-6, so merging joins none.
    spokes.insert(spokes.end(), {0, 0, 1, i, 1, i + 0.5});
  }
  sweep([&] {
    int32_t count = 0;
    double *ranges = nullptr, *merged = nullptr;
    beginFaults();
    INSIST(mth_FindActiveRanges(0, kCount, boxes.data(), 0, &count, &ranges));
    EXPECT_EQ(count, kCount);
    expectLast(ranges, 2 * count, 2 * kCount - 1);

    INSIST(mth_SweepAnglesContPoints(0, 2, 3 * kCount, spokes.data(), 1e-6, &count, &ranges));
    INSIST(mth_SweepAnglesMerge(0, kCount, ranges, &count, &merged));
    EXPECT_EQ(count, kCount);
    expectLast(merged, 2 * count, std::atan(kCount - 0.5));
    vyx_Free(0, ranges);
  });
}

TEST_F(Geometry, Matrices) {
  sweep([] {
    constexpr int kOrder = 5;
    double matrix[kOrder * kOrder];
    mth_GetIdentMatrix(kOrder, kOrder, matrix);
    matrix[1] = 3;

    beginFaults();
    // Input and output are the same array, here and in the transposition.
    INSIST(mth_MatrixInverse(0, kOrder, matrix, matrix));
    INSIST(mth_MatrixTranspose(0, kOrder, kOrder, matrix, matrix));
    int32_t width = 0;
    double *band = nullptr;
    INSIST(mth_FullMatrixToBanded(0, matrix, kOrder, kOrder, &width, &band));
    // Inverting turns the 3 into -3 and transposing moves it below the diagonal. Each row of the
    // band holds the element before the diagonal, the diagonal and the one after, so the second
    // row is -3, 1, 0.
    EXPECT_THAT(std::vector(band, band + 6), ElementsAre(0, 1, 0, -3, 1, 0));
    vyx_Free(0, band);
  });
}

}  // namespace
}  // namespace vyx::testkit
