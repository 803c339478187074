/*
 * Checks the routines that build rotation matrices and coordinate transforms, and those that apply
 * them to points and vectors. Random inputs are tested by properties, such as orthonormal rows or
 * a motion agreeing with the same motion composed from simpler calls, while special directions are
 * compared with fixed frames. Transforms are laid out by rows with the origin or shift in the
 * fourth column, as 12 doubles or as 16 with a closing row of 0, 0, 0, 1.
 */
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Transforms = GeometryTest;

const Doubles kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Multiplying the matrix by its own transpose gives the identity when the rows are orthonormal. A
// reflection would pass that test too, so the third row must also be the cross product of the
// first two.
void expectRotation(const Doubles &m) {
  Doubles product(9), normal(3);
  mth_MultiplyMatrices(0, m.data(), 3, 3, 3, 0, m.data(), 3, 3, 3, 1, product.data(), 3);
  EXPECT_THAT(product, IsNear(kIdentity));
  mth_CrossVector(&m[0], &m[3], normal.data());
  EXPECT_THAT(normal, IsNear({m[6], m[7], m[8]}));
}

// The point is a copy and serves as both source and destination, so this also exercises the
// transform in place.
Doubles mapped(Doubles point, const Doubles &transform) {
  mth_TransformPoint(0, point.data(), transform.data(), point.data());
  return point;
}

TEST_F(Transforms, EveryBuilderGivesARightHandedOrthonormalFrame) {
  // expectRotation does not abort the test, so the loop stops itself after the first round that
  // failed.
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    const Doubles p = randoms(9);
    Doubles m(9), axis(3);
    mth_UnitizeVector(3, p.data(), axis.data());
    mth_GetAxisMatrix(p.data(), random(-7, 7), m.data());
    expectRotation(m);
    mth_GetPlanePntMatrix(&p[0], &p[3], &p[6], m.data());
    expectRotation(m);
    mth_GetRotMatrixFromPlaneNorm(p.data(), m.data());
    expectRotation(m);
    EXPECT_EQ(Doubles(m.begin() + 6, m.end()), axis);
    // Just the first two rows are replaced; the third still holds the axis from the call before,
    // which completes the frame to be checked.
    ASSERT_EQ(mth_FindTwoPerpAxesToAxis(0, axis.data(), &m[0], &m[3]), 0);
    expectRotation(m);

    // An axis of any length, even one whose squares underflow or overflow, gives the same turn.
    const double angle = random(-7, 7);
    Doubles same(9);
    mth_GetAxisMatrix(p.data(), angle, m.data());
    // The square of 1e-160 is a subnormal number with few digits left, that of 1e-300 is 0 and
    // that of 1e200 is infinite, so a length taken from plain squares would fail in three
    // different ways.
    for (const double length : {1e-160, 1e-300, 1e200}) {
      const Doubles scaled{length * p[0], length * p[1], length * p[2]};
      mth_GetAxisMatrix(scaled.data(), angle, same.data());
      ASSERT_THAT(same, IsNear(m, 1e-15)) << length;
    }
  }
}

TEST_F(Transforms, FramesAlongTheAxesAreExact) {
  Doubles m(9);
  // The computed cosine of kPi / 2 is not quite 0, yet exact zeros are demanded here, without a
  // tolerance.
  mth_GetAxisMatrix(at({0, 0, 2}), kPi / 2, m.data());
  EXPECT_THAT(m, ElementsAre(0, -1, 0, 1, 0, 0, 0, 0, 1));
  mth_GetAxisMatrix(at({3, 0, 0}), kPi, m.data());
  EXPECT_THAT(m, ElementsAre(1, 0, 0, 0, -1, 0, 0, 0, -1));
  // A normal tilted by as little as 1e-9 in 5 must give the exact identity.
  mth_GetRotMatrixFromPlaneNorm(at({1e-9, 0, 5}), m.data());
  EXPECT_EQ(m, kIdentity);
  mth_GetRotMatrixFromPlaneNorm(at({1, 0, 0}), m.data());
  EXPECT_THAT(m, ElementsAre(0, 0, 1, 0, -1, 0, 1, 0, 0));
  mth_FindTwoPerpAxesToAxis(0, at({0, 0, 1}), &m[0], &m[3]);
  // The first axis found for y fills the last row of `m`, while the second goes to a temporary and
  // is ignored.
  mth_FindTwoPerpAxesToAxis(0, at({0, 1, 0}), &m[6], unset(3).data());
  EXPECT_THAT(m, ElementsAre(0, 1, 0, -1, 0, 0, 1, 0, 0));
}

TEST_F(Transforms, PlanesAcrossAnAxisGetFixedFrames) {
  // The frames are compared element by element because they need not be right-handed: at y = 2 the
  // first two rows cross to (0, -1, 0), while the third is (0, 1, 0).
  const struct {
    int options;
    Doubles points, frame;
  } cases[] = {{0, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
               {4, {0, 0, 0, 1, 0, 0, 0, 1, 0}, kIdentity},
               {1, {0, 2, 0, 1, 2, 0, 0, 2, 1}, {1, 0, 0, 0, 0, 1, 0, 1, 0}},
               {1, {0, -2, 0, 1, -2, 0, 0, -2, 1}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
               {1, {-2, 0, 0, -2, 1, 0, -2, 0, 1}, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
               {1, {0, 0, 0, 1, 0, 0, 0, 3, 4}, {1, 0, 0, 0, -0.6, 0.8, 0, -0.8, -0.6}}};
  for (const auto &[options, p, frame] : cases) {
    Doubles m = unset(9);
    mth_GetPntPlaneMatrix(options, &p[0], &p[3], &p[6], m.data());
    EXPECT_EQ(m, frame);
  }
}

TEST_F(Transforms, UnusablePointsAreReplacedInTurn) {
  const Doubles a{0, 0, 0}, b{1, 0, 0}, c{0, 3, 4}, on_ab{2, 0, 0};
  // `used` names the three points whose frame is expected, in order. With {a, a, b, c} the fourth
  // point takes the place of the first, giving c, a, b; with {a, b, a, c} it takes that of the
  // third. An empty list means that no plane can be found.
  const struct {
    std::vector<Doubles> points, used;
  } cases[] = {{{a, a, b, c}, {c, a, b}},     {{a, b, b, c}, {a, c, b}}, {{a, b, a, c}, {a, b, c}},
               {{on_ab, a, b, c}, {c, a, b}}, {{a, b, on_ab, a}, {}},    {{a, b}, {}}};
  for (const auto &[points, used] : cases) {
    // `expected` starts as a copy of the unset matrix, so when no plane is found the output must
    // be untouched.
    Doubles packed, m = unset(9), expected = m;
    for (const Doubles &point : points) append(packed, point);
    if (!used.empty())
      mth_GetPlanePntMatrix(at(used[0]), at(used[1]), at(used[2]), expected.data());
    EXPECT_EQ(mth_GetRotMatrixFromPnts(countOf(packed, 3), packed.data(), m.data()),
              used.empty() ? MTH_COLINEARPLANEPNTS : 0);
    EXPECT_EQ(m, expected);
    EXPECT_EQ(takeErrors().size(), used.empty());
  }
}

TEST_F(Transforms, ASkewedFrameMapsThereAndBack) {
  const Doubles x{0, 2, 0}, y{3, 4, 0}, z{0, 0, -5}, origin{1, 2, 3};
  Doubles there = unset(13), back(16), vector{1, 5, 1};
  ASSERT_EQ(mth_MatrixLocalToGlobalSys(0, at(x), at(y), at(z), at(origin), there.data()), 0);
  // The axes are scaled to length 1 and stand in the columns, so y = (3, 4, 0) appears as 0.6,
  // 0.8, 0. The thirteenth element guards the end of the short form.
  EXPECT_THAT(there, ElementsAre(0, 0.6, 0, 1, 1, 0.8, 0, 2, 0, 0, -1, 3, kUnset));
  ASSERT_EQ(mth_MatrixGlobalToLocalSys(MTH_4X4, at(x), at(y), at(z), at(origin), back.data()), 0);
  EXPECT_THAT(Doubles(back.begin() + 12, back.end()), ElementsAre(0, 0, 0, 1));
  EXPECT_THAT(mapped(mapped(vector, there), back), IsNear(vector));
  // A vector takes the axes but not the origin: (1, 5, 1) becomes (0.6 * 5, 1 + 0.8 * 5, -1) = (3,
  // 5, -1), where a point would also be moved by (1, 2, 3).
  mth_TransformVector(0, vector.data(), there.data(), vector.data());
  EXPECT_THAT(vector, IsNear({3, 5, -1}));
}

TEST_F(Transforms, MotionsAboutALineAgreeWithTheRotationMatrix) {
  for (int round = 0; round < 100; ++round) {
    const Doubles centre = randoms(3), axis = randoms(3), arm = randoms(3);
    const double amount = random(-7, 7);
    Doubles point(3), expected(3), rotation(9), transform(12);
    mth_AddVector(3, at(centre), at(arm), point.data());

    ASSERT_EQ(mth_MatrixTranslateAlongAxis(0, at(centre), at(axis), amount, transform.data()), 0);
    mth_OffsetPointAlongAxis(0, at(point), amount, at(axis), expected.data());
    ASSERT_THAT(mapped(point, transform), IsNear(expected));

    ASSERT_EQ(mth_MatrixRotateAboutAxis(0, at(centre), at(axis), amount, transform.data()), 0);
    // The expected point is reached without the transform: turn the arm alone, then add the centre
    // back.
    mth_GetAxisMatrix(at(axis), amount, rotation.data());
    Doubles turned(3);
    mth_ApplyRotMatrixVector(0, at(rotation), at(arm), turned.data());
    mth_AddVector(3, at(centre), at(turned), expected.data());
    ASSERT_THAT(mapped(point, transform), IsNear(expected));
    // The transpose of a rotation is its inverse, so it must bring the turned arm back, here again
    // in place.
    mth_ApplyRotMatrixVector(MTH_TRANSPOSE, at(rotation), at(turned), turned.data());
    ASSERT_THAT(turned, IsNear(arm));
  }
}

TEST_F(Transforms, DegenerateAxesWriteNothing) {
  const Doubles null(3), x{1, 0, 0}, y{0, 1, 0};
  Doubles out = unset(12);
  EXPECT_EQ(mth_MatrixLocalToGlobalSys(0, at(x), at(y), at(null), at(x), out.data()),
            MTH_ZERO_VECTOR);
  EXPECT_EQ(mth_MatrixRotateAboutAxis(0, at(x), at(null), 1, out.data()), MTH_ZERO_VECTOR);
  EXPECT_EQ(mth_MatrixGlobalToLocalSys(0, at(x), at(y), at(x), at(x), out.data()),
            MTH_SINGULAR_MATRIX);
  EXPECT_EQ(out, unset(12));
  // This call comes after the check of `out`, so the test makes no claim about what it leaves
  // there. Of the four refusals, just the singular one records an error; a zero vector is reported
  // by the return code alone.
  EXPECT_EQ(mth_FindTwoPerpAxesToAxis(0, at(null), &out[0], &out[3]), MTH_ZERO_VECTOR);
  EXPECT_THAT(takeErrors(), ElementsAre(MTH_SINGULAR_MATRIX));
}

TEST_F(Transforms, OnlyTheFullFormBitChoosesTwelveOrSixteenDoubles) {
  using Builder = int (*)(int, double *);
  // Lambdas without captures convert to plain function pointers, which lets builders with
  // different arguments share one loop.
  const Builder builders[] = {
      [](int options, double *out) {
        return mth_MatrixLocalToGlobalSys(options, at({0, 2, 0}), at({3, 4, 0}), at({1, 1, -5}),
                                          at({1, 2, 3}), out);
      },
      [](int options, double *out) {
        return mth_MatrixGlobalToLocalSys(options, at({0, 2, 0}), at({3, 4, 0}), at({1, 1, -5}),
                                          at({1, 2, 3}), out);
      },
      [](int options, double *out) {
        return mth_MatrixRotateAboutAxis(options, at({1, 2, 3}), at({1, -2, 2}), 0.7, out);
      },
      [](int options, double *out) {
        return mth_MatrixTranslateAlongAxis(options, at({1, 2, 3}), at({1, -2, 2}), 6, out);
      }};
  for (const Builder build : builders) {
    // The seventeenth element guards the end of the full form. The short result also supplies the
    // expected full one, by setting its last four elements to 0, 0, 0, 1.
    Doubles short_form = unset(17);
    ASSERT_EQ(build(0, short_form.data()), 0);
    Doubles full = short_form;
    std::fill(full.begin() + 12, full.begin() + 16, 0);
    full[15] = 1;
    // Negative values and high bits show that bit 0 alone decides: -1 and 3 have it set and give
    // 16 doubles, while 0xFE, -2 and INT32_MIN do not and give 12.
    for (const int options : {0, 1, 2, 3, 0xFE, -1, -2, INT32_MIN}) {
      Doubles out = unset(17);
      ASSERT_EQ(build(options, out.data()), 0);
      EXPECT_EQ(out, options & 1 ? full : short_form) << options;
    }
  }
  // The translation by 6 along (1, -2, 2), of length 3, moves every point by (2, -4, 4).
  Doubles moved(3), shift(16);
  ASSERT_EQ(mth_MatrixTranslateAlongAxis(MTH_4X4, at({1, 2, 3}), at({1, -2, 2}), 6, shift.data()),
            0);
  mth_TransformPoint(0, at({7, 8, 9}), at(shift), moved.data());
  EXPECT_THAT(moved, IsNear({9, 4, 13}));
}

}  // namespace
}  // namespace vyx::testkit
