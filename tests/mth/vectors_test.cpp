/*
 * Checks the vector, distance, comparison and extent routines of the `mth_` interface against
 * values worked out by hand. Return codes are checked along with results, and where a call is
 * refused the output is looked at afterwards, because it must be left as it was. Many inputs sit
 * exactly on a tolerance or just past it, so changing a `<=` to a `<` in a routine shows up here.
 */
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Vectors = GeometryTest;

// Each call writes over its own input, so a component read after it was overwritten would show.
// After the sum, the vector from `v` to `b` is -10, -20, -30, -40; the next three calls make it
// -11 to -44, then 22 to 88, then 2, 4, 6, 8.
TEST_F(Vectors, ArithmeticWorksInPlace) {
  const Doubles b{1, 2, 3, 4};
  Doubles v{10, 20, 30, 40};
  mth_AddVector(4, v.data(), b.data(), v.data());
  EXPECT_THAT(v, ElementsAre(11, 22, 33, 44));
  mth_MakeVector(4, v.data(), b.data(), v.data());
  mth_SubtractVector(4, v.data(), b.data(), v.data());
  mth_MultiplyVector(4, v.data(), -2, v.data());
  EXPECT_EQ(mth_DivideVector(4, v.data(), 11, v.data()), 0);
  EXPECT_EQ(mth_DivideVector(4, v.data(), -9e-14, v.data()), MTH_ZERO_DIVISOR);
  // The refused division has left 2, 4, 6, 8 alone. The product writes three components only, so
  // the 8 stays.
  mth_CrossVector(v.data(), at({4, 5, 6}), v.data());
  EXPECT_THAT(v, ElementsAre(-6, 12, -6, 8));

  // The axis has length 5, so 10 along it adds (6, 0, 8) to (-6, 12, -6).
  EXPECT_EQ(mth_OffsetPointAlongAxis(0, v.data(), 10, at({3, 0, 4}), v.data()), 0);
  EXPECT_EQ(mth_OffsetPointAlongAxis(0, v.data(), 10, at({0, 0, 0}), v.data()), MTH_ZERO_VECTOR);
  EXPECT_THAT(v, IsNear({0, 12, 2, 8}));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Vectors, UnitizingSnapsOnlyToAWholeAxis) {
  const struct {
    Doubles in, out;
    int code;
  } cases[] = {{{3, 4, 0}, {0.6, 0.8, 0}, 0},
               {{1e-14, 0, 5}, {0, 0, 1}, 0},
               {{0, 1e-14, 0, -2, 0}, {0, 0, 0, -1, 0}, 0},
               {{3, 4, 1e-14}, {0.6, 0.8, 1e-14 / 5}, 0},
               {{5e-14, 0, 0}, {5e-14, 0, 0}, MTH_ZERO_VECTOR},
               {{1e-13}, {1e-13}, MTH_ZERO_VECTOR},
               // So long that their squares overflow.
               {{std::ldexp(3, 700), std::ldexp(4, 700), 0}, {0.6, 0.8, 0}, 0},
               {{0, -1e300, 1}, {0, -1, 0}, 0}};
  // `auto` copies the case, so the call can overwrite `v` in place.
  for (auto [v, out, code] : cases) {
    EXPECT_EQ(mth_UnitizeVector(countOf(v, 1), v.data(), v.data()), code);
    EXPECT_EQ(v, out);
  }
}

TEST_F(Vectors, Measures) {
  EXPECT_EQ(mth_DotVector(3, at({1, 1e16, -1e16}), at({1, 1, 1})), 0);  // The 1 is lost first.
  EXPECT_EQ(mth_GetVectorMag(3, at({2, -3, 6})), 7);
  EXPECT_EQ(mth_GetDistance(2, at({1, 1}), at({4, 5})), 5);
  EXPECT_EQ(mth_GetSquaredDistance(2, at({1, 1}), at({4, 5})), 25);
  EXPECT_EQ(mth_CosineTwoVectors(at({2, 0}), at({-3, 4}), 2), -0.6);
  EXPECT_EQ(mth_CosineTwoVectors(at({2, 0}), at({0, 0}), 2), 0);
  for (int i = 0; i < 100; ++i) {
    // The second vector is three times the first, so the true cosine is 1 and rounding must not
    // carry it above, where `acos` has no result.
    const Doubles v = randoms(2);
    EXPECT_LE(mth_CosineTwoVectors(v.data(), at({v[0] * 3, v[1] * 3}), 2), 1);
  }
  EXPECT_EQ(mth_GetFactorial(-1), 1);
  EXPECT_EQ(mth_GetFactorial(12), 479001600);
  EXPECT_EQ(mth_GetFactorial(INT32_MAX), 0);

  Doubles centroid = unset(2);
  mth_AveragePoints(0, 2, 3, at({0, 0, 3, 0, 0, 6}), centroid.data());
  EXPECT_THAT(centroid, ElementsAre(1, 2));
}

TEST_F(Vectors, ComparisonsIncludeTheirThresholds) {
  const Doubles zero(5);
  EXPECT_EQ(mth_CheckCoinPoint(2, zero.data(), at({1e-13, -1e-13})), 1);
  EXPECT_EQ(mth_CheckCoinPoint(2, zero.data(), at({0, 2e-13})), 0);
  // The answer is the zero-based index of the first differing value, or -1 if there is none.
  EXPECT_EQ(mth_CompareDouble(2, zero.data(), at({1e-13, -1e-13})), -1);
  EXPECT_EQ(mth_CompareDouble(3, zero.data(), at({0, 2e-13, 1})), 1);
  EXPECT_EQ(mth_CompareLocation(5, zero.data(), at({3, 0, 0, 0, 4}), 5), 1);
  EXPECT_EQ(mth_CheckCoinPointsTol(0, 4.9, 5, zero.data(), at({3, 0, 0, 0, 4})), 0);
  // The tolerance scales with the values: a difference of 1 passes at 0.5 of 2 but not at 0.4 of
  // 2.
  EXPECT_EQ(mth_CompareVector(4, at({0, 0, 0, 2}), at({0, 0, 0, 1}), 0.5), 1);
  EXPECT_EQ(mth_CompareVector(4, at({0, 0, 0, 1}), at({0, 0, 0, 2}), 0.4), 0);
  EXPECT_EQ(mth_CompareVector(1, at({0.1}), at({-0.1}), 0.1), 1);
  EXPECT_EQ(mth_CompareVector(1, at({1e-14}), at({-1e-14}), 0), 1);
}

TEST_F(Vectors, ExtentsAreSetOrWidened) {
  const Doubles points{3, 1, 2, 5, 4, 0, -1, 2, 9, 9};
  const struct {
    int accumulate, count;
    Doubles min, max;
  } cases[] = {{0, 0, {2.5, 2}, {2.5, 2}}, {0, 1, {3, 1}, {3, 1}}, {1, 1, {2.5, 1}, {3, 2}},
               {0, 2, {2, 1}, {3, 5}},     {0, 3, {2, 0}, {4, 5}}, {1, 4, {-1, 0}, {4, 5}},
               {0, 5, {-1, 0}, {9, 9}}};
  for (const auto &c : cases) {
    // Starting at (2.5, 2) shows which calls use the old extents: with `accumulate` set, the point
    // (3, 1) widens them to (2.5, 1) and (3, 2).
    Doubles min{2.5, 2}, max = min;
    mth_FindMinMaxCoord(c.accumulate, 2, c.count, points.data(), min.data(), max.data());
    EXPECT_EQ(min, c.min) << c.count;
    EXPECT_EQ(max, c.max) << c.count;
  }
}

TEST_F(Vectors, TheExportedNormalsHoldTheirAxesAndAreOnlyRead) {
  EXPECT_THAT(Doubles(mth__XNormal, mth__XNormal + 3), ElementsAre(1, 0, 0));
  EXPECT_THAT(Doubles(mth__ZNormal, mth__ZNormal + 3), ElementsAre(0, 0, 1));
  Doubles frame(9);
  for (const Doubles &normal : {Doubles{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0.6, 0, 0.8}}) {
    EXPECT_EQ(mth_GetRotMatrixFromPlaneNorm(at(normal), frame.data()), 0);
  }
  EXPECT_THAT(Doubles(mth__XNormal, mth__XNormal + 3), ElementsAre(1, 0, 0));
  EXPECT_THAT(Doubles(mth__ZNormal, mth__ZNormal + 3), ElementsAre(0, 0, 1));
}

}  // namespace
}  // namespace vyx::testkit
