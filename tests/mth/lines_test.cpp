/*
 * Checks the projection of points onto lines and planes, and where two lines meet or come closest,
 * in the plane and in space. Tables of worked cases pin exact results, and many outputs start as
 * kUnset, so that comparing the whole array also shows which values a call left alone. Seeded
 * random rounds then hold the results against exact fractions, or against bounds that a right
 * answer must keep. Much of the data sits at the edge of double arithmetic: lengths whose squares
 * underflow or overflow, and directions that are all but parallel.
 */
#include "exact.h"
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Lines = GeometryTest;

TEST_F(Lines, ProjectionSnapsTheParameterButNotTheFoot) {
  const double past = 1 + 5e-14;
  // With options 0 the line runs through two points, and a t within rounding of 0 or 1 is reported
  // as that number: x = 1 + 5e-14 gives t = 1, while the foot keeps 1 + 5e-14. With MTH_DIRECTION
  // the same point keeps t = 1 + 5e-14.
  const struct {
    int options;
    Doubles second, point, foot_and_t;
    int code = 0;
  } cases[] = {{0, {1, 1, 0}, {past, 4, 0}, {past, 1, 0, 1}},
               {0, {1, 1, 0}, {5e-14, 4, 0}, {5e-14, 1, 0, 0}},
               {MTH_DIRECTION, {1, 0, 0}, {past, 4, 0}, {past, 1, 0, past}},
               {MTH_DIRECTION, {0, 0, 2}, {5, 5, -1}, {0, 1, -1, -0.5}},
               {0, {0, 1, 0}, {5, 5, 5}, {0, 1, 0, 0}, MTH_DEGENERATE_LINE}};
  for (const auto &c : cases) {
    Doubles out = unset(4);
    EXPECT_EQ(
        mth_PointToLine(c.options, at({0, 1, 0}), at(c.second), at(c.point), &out[0], &out[3]),
        c.code);
    // Exact comparison is needed, as a tolerance of 1e-12 would hide the 5e-14 at stake. The last
    // case also shows that a degenerate line still gets its outputs: the base as foot, and t = 0.
    EXPECT_EQ(out, c.foot_and_t);
  }

  // In the plane t is not snapped, even with options 0, and a direction of zero length returns 0
  // rather than a code, with the base as foot.
  Doubles out = unset(3);
  mth_PointToLine2D(0, at({0, 1}), at({1, 1}), at({past, 4}), &out[0], &out[2]);
  EXPECT_THAT(out, ElementsAre(past, 1, past));
  EXPECT_EQ(mth_PointToLine2D(MTH_DIRECTION, at({0, 1}), at({0, 0}), at({3, 4}), &out[0], &out[2]),
            0);
  EXPECT_THAT(out, ElementsAre(0, 1, 0));
  EXPECT_THAT(takeErrors(), IsEmpty());

  // Directions whose squared length underflows, to a subnormal or to 0, or overflows. A tiny t
  // is reported as 0.
  for (const double length : {1e-160, 1e-300, 1e200}) {
    Doubles foot = unset(4);
    ASSERT_EQ(mth_PointToLine(MTH_DIRECTION, at({0, 1, 0}), at({0, 0, length}), at({5, 5, -1}),
                              &foot[0], &foot[3]),
              0)
        << length;
    // t is -1 / length, so multiplying by length gives -1 again. For 1e200 the tiny -1e-200 has
    // become 0 and stays 0, though the foot must still reach z = -1.
    foot[3] *= length;
    EXPECT_THAT(foot, IsNear({0, 1, -1, length < 1 ? -1.0 : 0.0}, 1e-15)) << length;
    ASSERT_EQ(mth_PointToLine2D(MTH_DIRECTION, at({0, 1}), at({length, 0}), at({-1, 5}), &foot[0],
                                &foot[2]),
              0);
    // The plane version keeps the tiny t, so -1e-200 * 1e200 gives -1 for this length too.
    foot[2] *= length;
    EXPECT_THAT(Doubles(foot.begin(), foot.begin() + 3), IsNear({-1, 1, -1}, 1e-15)) << length;
  }
}

TEST_F(Lines, DistancesInAnyDimension) {
  // In the third case the added 1 makes the second array a point again despite MTH_DIRECTION: t =
  // (2 - 1) / (3 - 1) = 0.5, where a direction (3, 0) would give 1/3. Lines of length 5e-14 and
  // 1e-13 count as a single point, so the distance from (3, 4) is 5 and not 4.
  const struct {
    int options;
    Doubles base, second, point, foot;
    double t, distance;
  } cases[] = {{0, {1, 0}, {3, 0}, {2, 1}, {2, 0}, 0.5, 1},
               {MTH_DIRECTION, {1, 0}, {4, 0}, {2, 1}, {2, 0}, 0.25, 1},
               {MTH_DIRECTION | 1, {1, 0}, {3, 0}, {2, 1}, {2, 0}, 0.5, 1},
               {0, {0, 0}, {5e-14, 0}, {3, 4}, {0, 0}, 0, 5},
               {0, {0, 0}, {1e-13, 0}, {3, 4}, {0, 0}, 0, 5},
               {0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 2}, {3, 0, 0, 4, 6}, {0, 0, 0, 0, 6}, 3, 5}};
  for (const auto &c : cases) {
    // A copy, because the call gets the same array as its input point and as the place for the
    // foot, and must cope with that overlap.
    Doubles point = c.point;
    double t;
    EXPECT_EQ(mth_PointToLineDistProjParm(c.options, countOf(point, 1), point.data(), at(c.base),
                                          at(c.second), point.data(), &t),
              c.distance);
    EXPECT_EQ(point, c.foot);
    EXPECT_EQ(t, c.t);
  }

  Doubles out = unset(4);
  mth_Get3DPointLineProj(at({1, 1, 1}), at({1, 1, 3}), at({4, 5, 9}), &out[0], &out[3]);
  EXPECT_THAT(out, ElementsAre(1, 1, 9, 5));
  mth_GetVectorRadPoint(at({1, 1, 1}), at({-1, 0, 0}), at({7, 4, 5}), &out[3], &out[0]);
  EXPECT_THAT(out, ElementsAre(7, 1, 1, 5));
  // The plane is 2x + 2y = 4, so (3, 3, 9) lands on (1, 1, 9). The 5 is left over from the call
  // before and shows that only three values are written.
  mth_PointToPlane(0, at({3, 3, 9}), at({2, 2, 0, 4}), out.data());
  EXPECT_THAT(out, ElementsAre(1, 1, 9, 5));
  // Normals whose squared length underflows, to a subnormal or to 0, or overflows.
  for (const double length : {1e-160, 1e-300, 1e200}) {
    // Scaling all four coefficients leaves the plane as it was, so the foot must not change.
    mth_PointToPlane(0, at({3, 3, 9}), at({2 * length, 2 * length, 0, 4 * length}), out.data());
    EXPECT_THAT(out, IsNear({1, 1, 9, 5}, 1e-15)) << length;
  }
}

TEST_F(Lines, MeetInThePlane) {
  // The lines start at (0, 0) and (3, -1). In the second case they meet at (3, 3), so t1 = 3 / 2
  // and t2 = 4 / 8. The parallel cases have a sine below the tolerance 1e-9, or a zero direction,
  // and must leave all four outputs unset.
  const struct {
    int options;
    Doubles d1, d2, parameters_and_point;
    int code = 0;
  } cases[] = {{3, {1, 0}, {0, 1}, {3, 1, 3, 0}},
               {0, {2, 2}, {0, 8}, {1.5, 0.5, kUnset, kUnset}},
               {MTH_GIVE_POINT, {2, 2}, {-1, 1}, {kUnset, kUnset, 1, 1}},
               {3, {0, 2}, {-1, 1}, {1, 3, 0, 2}},
               {3, {1, 2}, {2, 4 + 1e-10}, unset(4), MTH_PARALLELLINES},
               {3, {0, 1}, {1e-10, 1}, unset(4), MTH_PARALLELLINES},
               {3, {0, 0}, {1, 1}, unset(4), MTH_PARALLELLINES}};
  for (const auto &c : cases) {
    Doubles out = unset(4);
    EXPECT_EQ(mth_Intersect2DLines(c.options, 1e-9, at({0, 0}), at(c.d1), at({3, -1}), at(c.d2),
                                   &out[0], &out[1], &out[2]),
              c.code);
    EXPECT_EQ(out, c.parameters_and_point);
  }
}

TEST_F(Lines, ParametersInThePlaneComeFromTheLargerComponentOfTheirDirection) {
  // Line 1 runs all but vertically, and crosses y = 2 at t1 = 2.
  for (const double lean : {1e-10, 2e-13}) {
    // The exact answer is t2 = 1 + 2 * lean and the point (2 * lean, 2). Taking t1 from x would
    // divide the rounding of -1 + t2, about 1e-16, by a lean of 2e-13 and spoil t1 from the fourth
    // digit on; y has no such loss.
    Doubles out = unset(4);
    ASSERT_EQ(mth_Intersect2DLines(3, 1e-9, at({0, 0}), at({lean, 1}), at({-1, 2}), at({1, 0}),
                                   &out[0], &out[1], &out[2]),
              0);
    EXPECT_THAT(out, IsNear({2, 1 + 2 * lean, 2 * lean, 2}, 1e-15)) << lean;
  }

  // Line 1 is so short that its base lies 21 lengths from the meeting point.
  const double d1[2] = {std::ldexp(1, -31), -std::ldexp(3, -45)};
  const double d2[2] = {-6, -std::ldexp(3, -38)};
  double t1, t2;
  ASSERT_EQ(mth_Intersect2DLines(MTH_GIVE_PARAMETERS, 0, at({-2, 0}), d1, at({-3, 0}), d2, &t1, &t2,
                                 nullptr),
            0);
  // With the gap between the bases (-1, 0), t1 is the cross product of gap and d2, here -d2[1],
  // over that of d1 and d2. The term with -6 dominates turn, so t1 is about -128 / 6 = -21.3.
  const double turn = d1[0] * d2[1] - d1[1] * d2[0];
  EXPECT_NEAR(t1, -d2[1] / turn, 1e-14 * std::abs(t1));

  // Directions so short or so long that the products of their components leave the doubles.
  for (const double scale : {1e-170, 1e170}) {
    // The lines meet at (1, 1), so both parameters are 1 / scale. The tolerance is scaled alike to
    // stay relative to them.
    Doubles out = unset(4);
    ASSERT_EQ(mth_Intersect2DLines(3, 0, at({0, 0}), at({scale, scale}), at({2, 0}),
                                   at({-scale, scale}), &out[0], &out[1], &out[2]),
              0);
    EXPECT_THAT(out, IsNear({1 / scale, 1 / scale, 1, 1}, 1e-15 / scale)) << scale;
  }
}

TEST_F(Lines, MeetInThePlaneWhereExactArithmeticSays) {
  // Mixes zeros, tiny values down to 2^-45 and small integers, so that directions along an axis
  // and almost along one both come up often.
  const auto component = [&] {
    const int kind = randomInt(0, 5);
    if (kind == 0) return 0.0;
    if (kind == 1) return std::ldexp(randomInt(-7, 7), -randomInt(20, 45));
    return 1.0 * randomInt(-9, 9);
  };
  for (int round = 0; round < 30000; ++round) {
    const Doubles p1{1.0 * randomInt(-9, 9), 1.0 * randomInt(-9, 9)};
    const Doubles p2{1.0 * randomInt(-9, 9), 1.0 * randomInt(-9, 9)};
    const Doubles d1{component(), component()}, d2{component(), component()};
    const auto e = [](const Doubles &v) {
      return std::pair{Rational::of(v[0]), Rational::of(v[1])};
    };
    const auto [g_x, g_y] = std::pair{Rational::of(p2[0] - p1[0]), Rational::of(p2[1] - p1[1])};
    const auto [a_x, a_y] = e(d1);
    const auto [b_x, b_y] = e(d2);
    const Rational turn = a_x * b_y - a_y * b_x;
    const double sine =
        std::abs(turn.value()) / std::hypot(d1[0], d1[1]) / std::hypot(d2[0], d2[1]);
    // A zero direction makes turn zero and is skipped here, before its sine of 0 / 0 matters.
    // Nearly parallel lines are skipped as well, since rounding errors grow with 1 / sine.
    if (turn.isZero() || sine < 1e-6) continue;

    Doubles out = unset(4);
    ASSERT_EQ(mth_Intersect2DLines(3, 0, at(p1), at(d1), at(p2), at(d2), &out[0], &out[1], &out[2]),
              0);
    // From p1 + t1 * d1 = p2 + t2 * d2, the cross product with d2 leaves t1 and the one with d1
    // leaves t2. For a gap (3, -1), d1 = (2, 2) and d2 = (0, 8), turn is 16, t1 = 24 / 16 = 1.5
    // and t2 = 8 / 16 = 0.5.
    const double t1 = ((g_x * b_y - g_y * b_x) / turn).value();
    const double t2 = ((g_x * a_y - g_y * a_x) / turn).value();
    const auto trace = [&] {
      return testing::Message() << testing::PrintToString(p1) << " + t "
                                << testing::PrintToString(d1) << " and "
                                << testing::PrintToString(p2) << " + t "
                                << testing::PrintToString(d2);
    };
    ASSERT_NEAR(out[0], t1, 1e-12 * std::max(1.0, std::abs(t1)) / sine) << trace();
    // A line 1 within 1e-13 of vertical counts as vertical for t2, which may so move by that much
    // of the way along line 1, but no more.
    const double reach =
        1 + std::abs(g_x.value()) + std::abs(g_y.value()) + std::abs(t1) * std::hypot(d1[0], d1[1]);
    // reach is a length, so dividing by the length of d2 turns it into an error in t2.
    ASSERT_NEAR(out[1], t2, 1e-12 * reach / std::hypot(d2[0], d2[1]) / sine) << trace();
  }
}

TEST_F(Lines, ComeClosestInSpace) {
  const Doubles p1{0, 0, 0}, p2{4, 3, 2}, x{2, 0, 0}, slant{1, 1, 0}, null{0, 0, 0};
  const struct {
    int options;
    Doubles d1, d2, parameters_and_point;
    int code = 0;
  } cases[] = {{3, x, slant, {0.5, -3, 1, 0, 1}},
               {MTH_GIVE_PARAMETERS, x, slant, {0.5, -3, kUnset, kUnset, kUnset}},
               {MTH_GIVE_POINT | MTH_ON_SECOND_LINE, x, slant, {kUnset, kUnset, 1, 0, 2}},
               {0, null, x, {0, -2, 0, 3, 2}},
               {0, x, null, {2, 0, 4, 0, 0}},
               {0, null, null, {0, 0, 2, 1.5, 1}, MTH_DEGENERATE_LINE},
               {3, x, {-1, 1e-5, 0}, unset(5), MTH_PARALLELLINES}};
  for (const auto &c : cases) {
    Doubles out = unset(5);
    EXPECT_EQ(mth_Intersect3DLines(c.options, 1e-9, at(p1), at(c.d1), at(p2), at(c.d2), &out[0],
                                   &out[1], &out[2]),
              c.code);
    EXPECT_EQ(out, c.parameters_and_point);
  }

  Doubles out = unset(3);
  EXPECT_EQ(mth_DistanceBetween3DLines(0, 1e-9, at(p1), at(x), at(p2), at(slant), &out[0], &out[1],
                                       &out[2]),
            0);
  EXPECT_THAT(out, ElementsAre(0.5, -3, 2));
  for (const Doubles &d1 : {x, null}) {
    EXPECT_EQ(mth_DistanceBetween3DLines(0, 1e-9, at(p1), at(d1), at(p2), at(x), &out[0], &out[1],
                                         &out[2]),
              MTH_PARALLELLINES);
    EXPECT_THAT(out, IsNear({0, -2, std::sqrt(13)}));
  }
}

TEST_F(Lines, ThatRoundingMakesParallelAreParallelWhateverTheTolerance) {
  // The second direction is a multiple of the first but for its rounding, so the tolerance 0 lets
  // the lines through; their determinant may still round to nothing, or below it.
  int parallel = 0;
  for (int round = 0; round < 20000; ++round) {
    const double k = random(-3, 3);
    const Doubles p1 = randoms(3), p2 = randoms(3), d1 = randoms(3);
    const Doubles d2{k * d1[0], k * d1[1], k * d1[2]};
    const auto trace = [&] {
      return testing::Message() << "d1 " << testing::PrintToString(d1) << " k " << k;
    };

    Doubles out = unset(4);
    int code =
        mth_Intersect2DLines(3, 0, at(p1), at(d1), at(p2), at(d2), &out[0], &out[1], &out[2]);
    // Counted so that the check after the loop can prove that the parallel branch really ran.
    parallel += code != 0;
    if (code == 0) {
      ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }))
          << trace();
    } else {
      ASSERT_EQ(code, MTH_PARALLELLINES) << trace();
      // A refusal in the plane must leave the outputs alone; in space this round checks only the
      // code.
      ASSERT_EQ(out, unset(4));
    }

    out = unset(5);
    code = mth_Intersect3DLines(3, 0, at(p1), at(d1), at(p2), at(d2), &out[0], &out[1], &out[2]);
    if (code == 0) {
      ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }))
          << trace();
    } else {
      ASSERT_EQ(code, MTH_PARALLELLINES) << trace();
    }

    // No two points of the lines are farther apart than where they come closest.
    double t1, t2, closest, foot[3], along;
    code = mth_DistanceBetween3DLines(0, 0, at(p1), at(d1), at(p2), at(d2), &t1, &t2, &closest);
    ASSERT_TRUE(code == 0 || code == MTH_PARALLELLINES) << trace();
    ASSERT_TRUE(std::isfinite(t1) && std::isfinite(t2)) << trace();
    mth_PointToLine(MTH_DIRECTION, at(p2), at(d2), at(p1), foot, &along);
    ASSERT_LE(closest, mth_GetDistance(3, at(p1), foot) + 1e-9) << trace();
  }
  EXPECT_GT(parallel, 0);
}

}  // namespace
}  // namespace vyx::testkit
