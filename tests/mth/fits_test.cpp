/*
 * Checks the functions that decide whether points lie on a line, circle or plane, or that fit one
 * to them. Random tests build points from a known shape and ask for it back, while tables fix the
 * verdicts at the edges: repeated points, too few points and misses just inside or outside the
 * tolerance. Planes are handled as a unit normal followed by a distance d, with normal . p = d for
 * points p on the plane, and largestMiss() relies on that layout. Outputs are filled with kUnset
 * beforehand, where a refusal must leave them untouched.
 */
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Fits = GeometryTest;

TEST_F(Fits, CollinearityByAreaOrByDirection) {
  // The base from a to b is 2 long, so the triangle's area equals its height. In two dimensions
  // that is 0.5, as the z of 3 must be ignored; in three it is sqrt(0.25 + 9), about 3.04, between
  // the tolerances 3 and 3.1. Dimension 4 gives 0 however generous the tolerance.
  const Doubles a{0, 0, 0, 0}, b{2, 0, 0, 0}, c{0, 0.5, 3, 0};
  EXPECT_EQ(mth_CheckColin(2, 0.5, at(a), at(c), at(b)), 1);
  EXPECT_EQ(mth_CheckColin(2, 0.4, at(a), at(c), at(b)), 0);
  EXPECT_EQ(mth_CheckColin(3, 3.1, at(a), at(b), at(c)), 1);
  EXPECT_EQ(mth_CheckColin(3, 3, at(a), at(b), at(c)), 0);
  EXPECT_EQ(mth_CheckColin(4, 9, at(a), at(b), at(c)), 0);

  // The tolerance is held against 1 - cos of the turn. From (1, 0) to (5, 3) the direction is (4,
  // 3) / 5 with cosine 0.8, so the turn measures 0.2 and passes at 0.21 but not at 0.19. Doubling
  // back measures 2 and fails at 1, and the leg of 1e-7 is too short to count as a bend.
  const struct {
    Doubles path;
    double tolerance;
    int straight;
  } cases[] = {{{0, 0, 5, 5}, 0, 1},
               {{0, 0, 1, 0, 1, 1e-7, 2, 1e-7}, 0, 1},
               {{0, 0, 1, 0, 2, 0, 1.5, 0}, 1, 0},
               {{0, 0, 1, 0, 5, 3}, 0.21, 1},
               {{0, 0, 1, 0, 5, 3}, 0.19, 0}};
  for (const auto &[path, tolerance, straight] : cases) {
    EXPECT_EQ(mth_PointsCollinear(at(path), countOf(path, 2), 2, 0, tolerance), straight);
  }
}

TEST_F(Fits, TheFarthestPairDefinesALine) {
  // The ends are indices of the farthest two points. In the first case indices 1 and 4 hold the
  // same point and the earlier one is reported. The others must lie within 0.15 of the line, so a
  // miss of 0.1 passes and 0.2 does not.
  const struct {
    int dim;
    Doubles points;
    std::vector<int32_t> ends;
  } cases[] = {{2, {1, 0.1, 4, 0, 2, 0, 0, 0, 4, 0}, {1, 3}},
               {2, {1, 0.2, 4, 0, 0, 0}, {-1, -1}},
               {3, {0, 0, 0, 1, 1, 1, 3, 3, 3}, {0, 2}},
               {3, {0, 0, 0, 1, 1, 2, 3, 3, 3}, {-1, -1}},
               {2, {1, 1, 1, 1}, {-1, -1}},
               {2, {1, 1}, {-1, -1}}};
  for (const auto &c : cases) {
    std::vector<int32_t> ends{-1, -1};
    EXPECT_EQ(mth_PointsDefineLine(at(c.points), countOf(c.points, c.dim), c.dim, 0, 0.15, &ends[0],
                                   &ends[1]),
              c.ends[0] >= 0);
    EXPECT_EQ(ends, c.ends);
  }
}

TEST_F(Fits, RecoverTheCircleThatMadeThePoints) {
  for (int round = 0; round < 100; ++round) {
    // At least four points are needed, because any three that are not on a line have a circle and
    // moving one could then not be noticed.
    const int dim = 2 + round % 2, count = randomInt(4, 8);
    const Doubles centre = randoms(dim), axis = dim == 3 ? randoms(3) : Doubles{0, 0, random()};
    const double radius = random(1, 5);
    Doubles frame(9), points;
    mth_GetRotMatrixFromPlaneNorm(at(axis), frame.data());
    for (int i = 0; i < count; ++i) {
      // Angles are at least 0.4 apart and end below 5.2, so the points are distinct and do not run
      // past a full turn.
      const double angle = 0.7 * i + random(0, 0.3);
      for (int k = 0; k < dim; ++k) {
        // The first two rows of the frame span the circle's plane, and the third is the normal
        // that the fit must return.
        points.push_back(centre[k] +
                         radius * (std::cos(angle) * frame[k] + std::sin(angle) * frame[3 + k]));
      }
    }

    Doubles found(dim), normal(3);
    double found_radius;
    const auto fit = [&](int n) {
      return mth_PointsDefineCircle(at(points), n, dim, 1e-12, 1e-9, found.data(), &found_radius,
                                    normal.data());
    };
    ASSERT_EQ(fit(count), 1);
    ASSERT_THAT(found, IsNear(centre, 1e-9));
    ASSERT_THAT(normal, IsNear({frame[6], frame[7], frame[8]}, 1e-9));
    ASSERT_NEAR(found_radius, radius, 1e-9);
    ASSERT_EQ(fit(2), 0);
    points[0] += 0.1;
    ASSERT_EQ(fit(count), 0);
    // Copying the second point over the first leaves only two distinct points among three, which
    // is not enough for a circle.
    std::copy_n(&points[dim], dim, &points[0]);
    ASSERT_EQ(fit(3), 0);
  }
}

TEST_F(Fits, RecoverThePlaneThatMadeThePointsHoweverFarOut) {
  for (int round = 0; round < 300; ++round) {
    const double reach = round % 3 == 0 ? 1 : round % 3 == 1 ? 1e3 : 1e6;
    const Doubles centre = randoms(3);
    Doubles frame(9), points, normal(3);
    mth_GetRotMatrixFromPlaneNorm(at(randoms(3)), frame.data());
    for (int i = 0; i < 10; ++i) {
      const double u = random(), v = random();
      for (int k = 0; k < 3; ++k)
        points.push_back(reach * centre[k] + u * frame[k] + v * frame[3 + k]);
    }

    double distance;
    ASSERT_EQ(mth_PointsInPlane(0, at(points), 10, 1e-8, normal.data(), &distance), MTH_PLANE_FITS);
    // The normal may come out with either sign, hence the absolute value. The next check ties the
    // distance to that sign by using the last of the ten points.
    ASSERT_NEAR(std::abs(mth_DotVector(3, at(normal), &frame[6])), 1, 1e-12);
    ASSERT_NEAR(mth_DotVector(3, at(normal), &points[27]), distance, 1e-8);
  }
}

/// The largest distance of points from a plane, which must have a unit normal.
double largestMiss(const Doubles &points, const Doubles &plane) {
  // The dot product below is a distance only for a unit normal, so a longer or shorter one would
  // falsify the miss.
  EXPECT_NEAR(mth_GetVectorMag(3, at(plane)), 1, 1e-15);
  double miss = 0;
  for (size_t i = 0; i < points.size(); i += 3) {
    miss = std::max(miss, std::abs(mth_DotVector(3, at(plane), &points[i]) - plane[3]));
  }
  return miss;
}

TEST_F(Fits, APlaneNearAnAxisSnapsOnlyIfItStillHoldsThePoints) {
  for (const double reach : {0.0, 1e3, 1e6}) {
    Doubles points;
    for (const double x : {0, 50, 100}) {
      // z rises by 1e-5 across the grid, so a level plane would miss by at least 5e-6 and break
      // the tolerance of 1e-6. The plane must therefore keep its tilt.
      for (const double y : {0, 50, 100}) append(points, {reach + x, y, 1e-7 * (reach + x)});
    }
    Doubles plane = unset(4);
    ASSERT_EQ(mth_PointsInPlane(0, at(points), 9, 1e-6, &plane[0], &plane[3]), MTH_PLANE_FITS);
    EXPECT_LE(largestMiss(points, plane), 1e-6) << reach;
    EXPECT_NE(plane[0], 0);

    // Flatter still, it snaps, through the middle of the points and not the first.
    for (size_t i = 2; i < points.size(); i += 3)
      points[i] = 1.5e-6 * (points[i - 2] - reach) / 100;
    ASSERT_EQ(mth_PointsInPlane(0, at(points), 9, 1e-6, &plane[0], &plane[3]), MTH_PLANE_FITS);
    EXPECT_THAT(plane, ElementsAre(0, 0, -1, testing::DoubleNear(-0.75e-6, 1e-12))) << reach;
  }
}

TEST_F(Fits, PlanesThatFitHoldTheirPoints) {
  // Tilted planes, planes all but along an axis and planes along one, near and far from the
  // origin, with points on them or off them by about the tolerance.
  int snapped = 0;
  for (int round = 0; round < 30000; ++round) {
    const double reach = std::pow(10.0, 3 * (round % 3)), spread = randomInt(0, 1) ? 1 : 100;
    const double tolerance = randomInt(0, 1) ? 1e-6 : 1e-8, noise = 0.5 * randomInt(0, 4);
    // Dividing round by 3 first makes kind change independently of reach, so all nine pairs come
    // up.
    const int count = randomInt(3, 10), kind = round / 3 % 3, axis = randomInt(0, 2);

    Doubles normal = randoms(3);
    if (kind > 0) {
      const double tilt = kind == 1 ? std::pow(10.0, -random(5, 13)) : 0;
      // Scaling every component and then setting one to 1 or -1 leaves a normal that leans off the
      // axis by about the tilt, or not at all when the tilt is 0.
      for (double &component : normal) component *= tilt;
      normal[axis] = randomInt(0, 1) ? 1 : -1;
    }
    mth_UnitizeVector(3, at(normal), normal.data());
    Doubles u(3), v(3), points;
    // The cross product with a random vector gives a direction in the plane, and a second one
    // completes the pair. Normal and u are unit vectors at right angles, so v needs no scaling.
    mth_CrossVector(at(normal), at(randoms(3)), u.data());
    mth_UnitizeVector(3, at(u), u.data());
    mth_CrossVector(at(normal), at(u), v.data());
    const Doubles centre = randoms(3);
    for (int i = 0; i < count; ++i) {
      const double s = spread * random(), t = spread * random(), off = noise * tolerance * random();
      for (int k = 0; k < 3; ++k) {
        points.push_back(reach * centre[k] + s * u[k] + t * v[k] + off * normal[k]);
      }
    }

    Doubles plane = unset(4);
    const int verdict = mth_PointsInPlane(0, at(points), count, tolerance, &plane[0], &plane[3]);
    const auto trace = [&] {
      return testing::Message() << "points " << testing::PrintToString(points) << " tolerance "
                                << tolerance;
    };
    if (noise == 0) {
      ASSERT_EQ(verdict, MTH_PLANE_FITS) << trace();
    }
    // Noisy points may be accepted or refused, but an accepted plane has to hold all of them.
    if (verdict != MTH_PLANE_FITS) continue;
    ASSERT_LE(largestMiss(points, plane), tolerance * (1 + 1e-6)) << trace();
    if (kind == 2 && noise == 0) {
      ASSERT_EQ(std::abs(plane[axis]), 1) << trace();
    }
    // Exactly two zero components mean a normal along an axis. The total is checked at the end so
    // that the test cannot pass without planes having snapped often.
    snapped += std::count(plane.begin(), plane.begin() + 3, 0.0) == 2;
  }
  EXPECT_GT(snapped, 5000);
}

TEST_F(Fits, PlanesGetTheirVerdicts) {
  const Doubles saddle{0, 0, 1.1, 4, 0, 0.9, 4, 4, 1.1, 0, 4, 0.9};
  // Points within the tolerance of z = 0 get the XY verdicts, even on one line or all alike, since
  // that plane can still be named. Elsewhere a line leaves the plane undefined and the output
  // untouched. The saddle misses its best plane, z = 1, by 0.1, and that plane is written only
  // with MTH_BEST_PLANE.
  const struct {
    Doubles points;
    int verdict;
    Doubles plane;
    int options = 0;
  } cases[] = {{{0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 1e-7}, MTH_PLANE_XY, {0, 0, 1, 0}},
               {{0, 0, 0, 1, 1, 0, 2, 2, 0}, MTH_PLANE_XY_COLLINEAR, {0, 0, 1, 0}},
               {{1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0}, MTH_PLANE_XY_COLLINEAR, {0, 0, 1, 0}},
               {{0, 0, 0}, MTH_PLANE_XY_COLLINEAR, {0, 0, 1, 0}},
               {{0, 0, 5, 1, 0, 5, 0, 1, 5}, MTH_PLANE_FITS, {0, 0, 1, 5}},
               {{2, 0, 0, 2, 1, 0, 2, 0, 1}, MTH_PLANE_FITS, {-1, 0, 0, -2}},
               {{0, 0, 1, 1, 1, 2, 2, 2, 3}, MTH_PLANE_UNDEFINED, unset(4)},
               {{0, 0, 1, 1, 1, 1}, MTH_PLANE_UNDEFINED, unset(4)},
               {{}, MTH_PLANE_UNDEFINED, unset(4)},
               {saddle, MTH_PLANE_MISSES, unset(4)},
               {saddle, MTH_PLANE_MISSES, {0, 0, -1, -1}, MTH_BEST_PLANE}};
  for (const auto &c : cases) {
    Doubles plane = unset(4);
    EXPECT_EQ(mth_PointsInPlane(c.options, at(c.points), countOf(c.points, 3), 1e-6, &plane[0],
                                &plane[3]),
              c.verdict);
    EXPECT_THAT(plane, IsNear(c.plane));
  }

  const Doubles a{0, 0, 1}, b{3, 0, 1}, c{0, 3, 1};
  // The tolerance is inclusive: z = 1.5 is exactly 0.5 off the plane z = 1 and fits, while 0.4 is
  // 0.6 off and misses.
  EXPECT_EQ(mth_PointIn3PtPlane(at(a), at(b), at(c), at({9, 9, 1.5}), 0.5), MTH_PLANE_FITS);
  EXPECT_EQ(mth_PointIn3PtPlane(at(a), at(b), at(c), at({9, 9, 0.4}), 0.5), MTH_PLANE_MISSES);
  EXPECT_EQ(mth_PointIn3PtPlane(at(a), at(b), at({6, 0, 1}), at(c), 0), MTH_PLANE_UNDEFINED);
}

TEST_F(Fits, LeastSquaresLinesSpanTheCoordinateThatVariesMore) {
  const double out = 1e9;
  // For the first case the means are 2 and 1 and the slope is 2 / 8, so the line runs from (0,
  // 0.5) to (4, 1.5) over the range of x. With MTH_DIRECTION the second pair is the end minus the
  // start. Points 1e-5 apart still count as one at 1e-9; the square of that gap is 1e-10.
  const struct {
    int options;
    Doubles points, segment;
  } cases[] = {
      {0, {4, 1, 0, 0, 2, 2}, {0, 0.5, 4, 1.5}},
      {MTH_DIRECTION, {1, 4, 0, 0, 2, 2}, {0.5, 0, 1, 4}},
      {0, {3, 2, 3, 0, 3, 1}, {3, 0, 3, 2}},
      {0, {out + 4, out + 1, out, out, out + 2, out + 2}, {out, out + 0.5, out + 4, out + 1.5}},
      {MTH_DIRECTION, {5, 5, 1, 2}, {5, 5, -4, -3}},
      {0, {5, 5, 5, 5}, unset(4)},
      {0, {5, 5, 5, 5, 5, 5 + 1e-5}, unset(4)},
      {0, {5, 5}, unset(4)}};
  for (const auto &c : cases) {
    Doubles segment = unset(4);
    // The return value is 1 when no line can be given, and the segment then keeps its kUnset
    // values.
    EXPECT_EQ(mth_LeastSquaresLine2D(c.options, at(c.points), countOf(c.points, 2), 2, 1e-9,
                                     &segment[0], &segment[2]),
              c.segment[0] == kUnset);
    EXPECT_THAT(segment, IsNear(c.segment));
  }
}

TEST_F(Fits, PolygonAreaIsAnUnsignedFan) {
  EXPECT_NEAR(mth_GetPolygonArea(4, at({0, 0, 0, 2, 0, 0, 2, 3, 4, 0, 3, 4})), 10, 1e-12);
  // The outline is concave and encloses 4, but the triangles fanned from its first point measure 4
  // and 8, and they are added without sign to 12.
  EXPECT_NEAR(mth_GetPolygonArea(4, at({4, 0, 0, 1, 1, 0, 0, 4, 0, 0, 0, 0})), 12, 1e-12);
  EXPECT_EQ(mth_GetPolygonArea(2, at({0.1, 0.2, 0.3, 1, 2, 7})), 0);
}

TEST_F(Fits, DirectionCollinearityAgreesWithTheAngleOfTheTurn) {
  // Along a line: going on is straight, turning back is not, and a leg of no length passes.
  for (int round = 0; round < 3000; ++round) {
    const int dim = randomInt(1, 3);
    const Doubles a = randoms(dim), d = randoms(3);
    const int s = randomInt(-2, 2), t = randomInt(-2, 2);
    Doubles b(dim), c(dim);
    for (int i = 0; i < dim; ++i) b[i] = a[i] + s * d[i], c[i] = b[i] + t * d[i];
    // Very short directions are skipped, since their legs could count as having no length and make
    // a reversal pass.
    if (mth_DotVector(dim, at(d), at(d)) < 1e-6) continue;
    const int straight = s == 0 || t == 0 || s * t > 0;
    ASSERT_EQ(mth_CheckDirColin(dim, 1e-9, at(a), at(b), at(c)), straight) << round;
    ASSERT_EQ(mth_CheckDirColin(dim, 1.9, at(a), at(b), at(c)), straight) << round;
    ASSERT_EQ(mth_CheckDirColin(dim, 2.001, at(a), at(b), at(c)), 1) << round;
  }
  // Anywhere: 1 - cos of the turn, computed apart, decides; near ties are left out.
  for (int round = 0; round < 3000; ++round) {
    const int dim = randomInt(1, 3);
    const Doubles a = randoms(dim), b = randoms(dim), c = randoms(dim);
    // The truth uses long double and its own sums, so that it does not share the rounding of the
    // function under test.
    long double uu = 0, vv = 0, uv = 0;
    for (int i = 0; i < dim; ++i) {
      const long double u = a[i] - b[i], v = b[i] - c[i];
      uu += u * u, vv += v * v, uv += u * v;
    }
    const double tolerance = random(0, 2);
    const long double turn = 1 - uv / std::sqrt(uu * vv);
    if (std::abs(turn - tolerance) < 1e-9) continue;
    ASSERT_EQ(mth_CheckDirColin(dim, tolerance, at(a), at(b), at(c)), turn <= tolerance) << round;
  }
  // A NaN tolerance must give not straight, even for points exactly on a line.
  const struct {
    Doubles a, b, c;
    double tolerance;
    int straight;
  } cases[] = {{{0, 0}, {3.1e-7, 0}, {0, 0}, 0.1, 1},  // a leg under 1e-13 squared
               {{0, 0}, {3.2e-7, 0}, {0, 0}, 0.1, 0},  // and one just over
               {{0, 0}, {1, 0}, {1, 1}, 1, 1},         // a right angle
               {{0, 0}, {1, 0}, {1, 1}, 0.99, 0},
               {{5, 5}, {5, 5}, {5, 5}, 0, 1},
               {{0, 0}, {1, 0}, {2, 0}, kNaN, 0},
               {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, 0, 1},
               {{0, 0, 0}, {1, 2, 3}, {2, 4, 6.001}, 1e-9, 0}};
  for (const auto &[a, b, c, tolerance, straight] : cases) {
    const int dim = static_cast<int>(a.size());
    EXPECT_EQ(mth_CheckDirColin(dim, tolerance, at(a), at(b), at(c)), straight)
        << testing::PrintToString(b);
  }
  // No coordinates give legs of no length.
  EXPECT_EQ(mth_CheckDirColin(0, 0, nullptr, nullptr, nullptr), 1);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
