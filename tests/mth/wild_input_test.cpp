/*
 * Feeds random arrays of ordinary, subnormal, huge, infinite and NaN values to the geometry,
 * matrix, loop and sweep routines. The numbers that come back are not compared with anything: what
 * counts is that the calls return, keep to their arrays and hand back no array when they fail.
 * Each round draws new sizes and data, frees what the calls allocated and empties the error stack
 * before the next.
 */
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using WildInput = GeometryTest;

// The arrays have exactly the stated sizes, so the sanitizers see any step outside them, and the
// test's time limit any endless loop.
TEST_F(WildInput, EndsPromptlyAndStaysInsideItsArrays) {
  // The square of 1e300 overflows and 1e-310 is subnormal, so even plain products and quotients
  // reach infinity, zero or NaN.
  const double values[] = {0, 1, -1, 2.5, -3, 1e-310, 1e18, -1e300, kInfinity, -kInfinity, kNaN};
  const auto wild = [&](int count) {
    Doubles array(count);
    for (double &value : array) value = values[randomInt(0, std::ssize(values) - 1)];
    return array;
  };

  stdoutOf([&] {
    for (int round = 0; round < 3000; ++round) {
      // With `n` at 0 the arrays are empty, and with 1 or 2 there are too few points for a circle
      // or a plane.
      const int dim = randomInt(2, 5), n = randomInt(0, 6);
      const Doubles points = wild(n * dim), point = wild(2);
      const double tolerance = wild(1)[0];
      Doubles range = wild(2), out(dim), normal(3);
      int32_t count = 0, verdict, other;
      double *array = nullptr;
      // A failing call must leave the pointer null. Exchanging it for null while freeing keeps the
      // next call from starting with a stale pointer.
      const auto release = [&](int code) {
        EXPECT_TRUE(code == 0 || !array);
        vyx_Free(0, std::exchange(array, nullptr));
      };

      mth_NormalizeAngles(0, &range[0], &range[1], tolerance);
      mth_PointsCollinear(at(points), n, dim, 0, tolerance);
      mth_PointsDefineLine(at(points), n, dim, 0, tolerance, &verdict, &other);
      mth_PointsDefineCircle(at(points), n, dim, 0, tolerance, out.data(), &range[0],
                             normal.data());
      mth_PointsInPlane(MTH_BEST_PLANE, at(wild(3 * n)), n, tolerance, normal.data(), &range[0]);
      mth_LeastSquaresLine2D(0, at(points), n, dim, tolerance, out.data(), range.data());
      mth_GetRotMatrixFromPnts(n, at(wild(3 * n)), unset(9).data());
      mth_MatrixInverse(0, n, at(wild(n * n)), unset(n * n).data());
      mth_PointInLoop(0, dim, at(point), n, at(points), tolerance, &verdict);
      mth_LoopInnerOuter(0, dim, n, at(points), 3, at(wild(3 * dim)), &verdict);
      mth_LoopInLoop(0, 2, at(wild(4)), n, at(wild(2 * n)), tolerance);
      release(mth_VerticalLineLoopIntersect(0, point[0], dim, n, at(points), &count, &array));
      release(mth_GetLineStringInter2D(at(wild(4)), 1, &n, at(wild(2 * n)), &count, &array));
      release(mth_SweepAnglesContPoints(0, dim, n, at(points), tolerance, &count, &array));
      release(mth_SweepAnglesLoop(0, dim, 1, &n, n, at(points), tolerance, &count, &array, &other));
      release(mth_SweepAnglesMerge(1, n, wild(2 * n).data(), &count, &array));
      release(mth_FindActiveRanges(0, n, at(wild(6 * n)), randomInt(-1, 3), &count, &array));
      mth_NormalizeParameterToRange(randomInt(0, 3), range[0], range[1], &out[0]);
      mth_SortDoubleArrayByBubble(randomInt(0, 3), n, dim, wild(n * dim).data(), randomInt(-1, dim),
                                  nullptr);

      // Every band width, the full matrix's included and one beyond it.
      int32_t width = randomInt(-1, n + 1);
      if (mth_FullMatrixToBanded(0, at(wild(n * n)), n, n, &width, &array) == 0) {
        // `width` went in by address and is read only now, after the call. The band has `n` rows
        // of 2 * width + 1 values, such as 12 for `n` 4 and width 1, and is copied before the
        // array is freed.
        Doubles band(array, array + n * (2 * width + 1)), b = wild(n), x(n);
        vyx_Free(0, std::exchange(array, nullptr));
        mth_LuDecomposeBanded(0, band.data(), n, width);
        mth_ForBackSubstitution(0, at(band), n, width, b.data(), x.data());
        // Solved once more with the solution written over the right-hand side.
        mth_ForBackSubstitution(0, at(band), n, width, b.data(), b.data());
      }

      const Doubles line = wild(7);
      Doubles transform = unset(16);
      mth_MatrixRotateAboutAxis(MTH_4X4, &line[0], &line[3], line[6], transform.data());
      mth_MatrixTranslateAlongAxis(0, &line[0], &line[3], line[6], transform.data());
      Doubles segment = wild(4);
      mth__2DLineTrimBounds(0, &segment[0], &segment[2], at(wild(4)));
      // Emptied every round, so errors do not pile up over 3000 rounds.
      takeErrors();
    }
  });
}

}  // namespace
}  // namespace vyx::testkit
