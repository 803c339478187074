/*
 * Holds the mth angle functions to known values, to invariants and to plain trigonometry worked
 * out apart from them. The first tests cover polar angles, rotation and the folding of ranges and
 * parameters into one period. The sweep tests pass chains of points as flat coordinates and expect
 * pairs of low and high angles in radians, the low one brought into [0, 2 pi) by whole turns.
 * Where random chains are compared, sweep() or a direct call gives the answer and trueSweep() or
 * the generating angles give the truth. Those chains avoid steps of a half turn about the origin,
 * because such a step has no sense; fixed cases cover chains that do meet the origin.
 */
#include <numeric>

#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Angles = GeometryTest;

TEST_F(Angles, PolarAnglesAreNeverNegative) {
  const struct {
    double x, y, angle;
  } cases[] = {{2, 0, 0},    {1, 1, kPi / 4},       {0, 3, kPi / 2},          {-1, 1, 3 * kPi / 4},
               {-1, 0, kPi}, {-1, -1, 5 * kPi / 4}, {1e-14, -3, 3 * kPi / 2}, {1, -1, 7 * kPi / 4}};
  double angle;
  int32_t status;
  for (const auto &c : cases) {
    EXPECT_NEAR(mth_GetAtan2(c.y, c.x), c.angle, 1e-14);
    mth_GetAngle2DPoint(0, at({c.x, c.y}), &angle, &status);
    EXPECT_DOUBLE_EQ(angle, c.angle);
    EXPECT_EQ(status, MTH_ANGLE_FOUND);
  }

  // std::atan2(0, -0.0) is pi, so this fails if the sign of a zero x is let through: two zero
  // coordinates have to give 0.
  EXPECT_EQ(mth_GetAtan2(0, -0.0), 0);
  // The sentinel shows that the output is left alone when the point counts as the origin, which it
  // does here although neither coordinate is exactly 0.
  angle = kUnset;
  mth_GetAngle2DPoint(0, at({1e-14, -1e-14}), &angle, &status);
  EXPECT_EQ(angle, kUnset);
  EXPECT_EQ(status, MTH_ANGLE_AT_ORIGIN);
}

TEST_F(Angles, QuarterTurnsAreExact) {
  Doubles v{3, 4};
  // Input and output are the same array, so the rotation may not overwrite x before it has used it
  // for y. ElementsAre compares exactly: std::cos(kPi / 2) is about 6e-17, and a rotation built on
  // it directly would leave a residue.
  mth_RotateVector2D(kPi / 2, v.data(), v.data());
  EXPECT_THAT(v, ElementsAre(-4, 3));
  mth_RotateVector2D(kPi, v.data(), v.data());
  EXPECT_THAT(v, ElementsAre(4, -3));
  mth_GetAngleSinCos(3 * kPi / 2, &v[0], &v[1]);
  EXPECT_THAT(v, ElementsAre(-1, 0));

  Doubles point = unset(3);
  // The angle is taken in the xy plane and z is carried over: 2 cos(30 degrees) is sqrt(3) and 2
  // sin(30 degrees) is 1, so (1, 1, 7) goes to (1 + sqrt(3), 2, 7).
  mth_OffsetPoint(at({1, 1, 7}), kPi / 6, 2, point.data());
  EXPECT_THAT(point, IsNear({1 + std::sqrt(3), 2, 7}));
}

TEST_F(Angles, RangesMoveByWholeTurns) {
  // Equal ends stand for a full turn, not an empty range. The tolerance lets a start slightly
  // below 0 stay: -0.5 is kept at 0.6 but lifted at 1e-9. Each end moves by its own number of
  // turns: 7 drops one to 0.717, and 20 drops three to 1.150, because after two it would be 7.434,
  // still more than a turn above the start.
  const struct {
    Doubles in;
    double tolerance;
    Doubles out;
  } cases[] = {{{1, 1}, 1e-9, {1, 1 + 2 * kPi}},
               {{-0.5, 1}, 0.6, {-0.5, 1}},
               {{-0.5, 1}, 1e-9, {2 * kPi - 0.5, 2 * kPi + 1}},
               {{7, 20}, 1e-9, {7 - 2 * kPi, 20 - 6 * kPi}},
               {{2 * kPi, 2 * kPi}, 0, {0, 2 * kPi}},
               {{1 + 1000 * kPi, 2 - 1000 * kPi}, 1e-9, {1, 2}},
               {{1 + 2e6 * kPi, 2 - 2e6 * kPi}, 1e-9, {1, 2}},
               {{1 - 2e6 * kPi, 2 + 2e6 * kPi}, 1e-9, {1, 2}}};
  for (auto [range, tolerance, out] : cases) {
    EXPECT_EQ(mth_NormalizeAngles(0, &range[0], &range[1], tolerance), 0);
    EXPECT_THAT(range, IsNear(out, 1e-8));
  }

  // Neighbouring doubles of this size lie further apart than a turn, so taking off 2 pi once
  // changes nothing and no particular angle can be expected. What must still hold is a start in
  // [0, 2 pi) and an end above it by no more than a turn.
  double start = -1e300, end = 1e18;
  mth_NormalizeAngles(0, &start, &end, 0);
  EXPECT_TRUE(0 <= start && start < 2 * kPi && start < end && end <= start + 2 * kPi);
}

TEST_F(Angles, OptionsChooseTheClosedEndOfAPeriod) {
  // The range starts at 1 with period 4, so 1 and 5 are the same place. With no option or with
  // MTH_INCLUDE_START the result lies in [1, 5), with MTH_INCLUDE_END in (1, 5], where 1 becomes
  // 5. With both, a parameter already at 1 stays there.
  const struct {
    int options;
    double in, out;
  } cases[] = {{0, 5, 1},
               {0, -0.5, 3.5},
               {MTH_INCLUDE_END, 5, 5},
               {MTH_INCLUDE_END, 1, 5},
               {MTH_INCLUDE_END, 9, 5},
               {MTH_INCLUDE_START, 5, 1},
               {MTH_INCLUDE_START, 10, 2},
               {MTH_INCLUDE_START | MTH_INCLUDE_END, 1, 1}};
  for (auto [options, t, out] : cases) {
    EXPECT_EQ(mth_NormalizeParameterToRange(options, 1, 4, &t), 0);
    EXPECT_EQ(t, out);
  }

  // Parameters within a few units of rounding of a period's ends, and anywhere else.
  for (int round = 0; round < 20000; ++round) {
    const int options = round % 4;
    const double start = random(-10, 10), period = std::ldexp(random(1, 2), randomInt(-20, 4));
    const double end = start + period;
    double t = randomInt(0, 2) ? random(-100, 100) : start + randomInt(-3, 3) * period;
    // The sign of ulps gives the direction and its size the number of neighbouring doubles to
    // move, so -2 takes two steps down. The count runs towards 0 from either side.
    for (int ulps = randomInt(-3, 3); ulps != 0; ulps += ulps < 0 ? 1 : -1) {
      t = std::nextafter(t, ulps < 0 ? -kInfinity : kInfinity);
    }
    double out = t;
    ASSERT_EQ(mth_NormalizeParameterToRange(options, start, period, &out), 0);
    const auto trace = [&] {
      return testing::Message() << options << " " << std::hexfloat << start << " " << period << " "
                                << t << " gives " << out;
    };
    if (options & MTH_INCLUDE_END) {
      ASSERT_TRUE((start < out && out <= end) || (options & MTH_INCLUDE_START && out == start))
          << trace();
    } else {
      ASSERT_TRUE(start <= out && out < end) << trace();
    }
    // Lying in the period is not enough: the result must also differ from t by whole periods. The
    // allowance grows with the distance in periods, since the rounding error of a quotient does:
    // 1e8 periods away it is about 0.1.
    const double turns = (out - t) / period;
    ASSERT_NEAR(turns, std::round(turns), 1e-9 * (1 + std::abs(t - start) / period)) << trace();
  }

  // Whole periods below the start, whose remainder rounds to just short of a negative period.
  const struct {
    double start, period, t;
  } short_of_start[] = {{-0.99200479735173031, 0.0089452911398965503, -1.2871994049683164},
                        {-62.132607776642899, 5.6204081635851919, -95.855056758154049},
                        {-0.03099121103876519, 0.0010634624553378152, -0.041625835592143341}};
  // The first t lies 33 periods below its start, the second 6 and the third 10. Landing exactly on
  // the start is right for a period closed there, but with MTH_INCLUDE_END the same place must
  // come out as the end, since the start is then excluded.
  for (const auto [start, period, t] : short_of_start) {
    for (const int options : {0, MTH_INCLUDE_END, MTH_INCLUDE_START}) {
      double out = t;
      ASSERT_EQ(mth_NormalizeParameterToRange(options, start, period, &out), 0);
      EXPECT_EQ(out, options & MTH_INCLUDE_END ? start + period : start) << options << " " << t;
    }
  }

  // A period of 1e-17 is positive, yet it is refused like a zero one, and the parameter keeps its
  // value.
  double t = 3;
  EXPECT_EQ(mth_NormalizeParameterToRange(0, 0, 1e-17, &t), MTH_INVALID_RANGE);
  EXPECT_EQ(t, 3);
  EXPECT_THAT(takeErrorText(), HasSubstr("The given range is either negative or zero"));
}

using Sweeps = GeometryTest;

// Returns {low, high} for a chain of x, y pairs. A failed call is recorded as a test failure but
// does not stop the caller, which then compares whatever the range holds.
Doubles sweep(const Doubles &chain) {
  Doubles range = unset(2);
  EXPECT_EQ(
      mth__SweepAnglesContPoints(0, 2, countOf(chain, 2), chain.data(), 0, &range[0], &range[1]),
      0);
  return range;
}

TEST_F(Sweeps, CountWholeTurnsInEitherSense) {
  // The sense of travel is not kept, only the extremes: one turn either way gives {0, 2 pi}. Going
  // from (1, 1) to (1, -1) runs from pi/4 down to -pi/4, and since the low end must not be
  // negative both ends gain a turn, giving 7 pi/4 and 9 pi/4.
  const struct {
    Doubles chain, range;
  } cases[] = {{{0, 1}, {kPi / 2, kPi / 2}},
               {{1, 1, 2, 2}, {kPi / 4, kPi / 4}},
               {{1, 0, 1, 1, 0, 1}, {0, kPi / 2}},
               {{0, 1, 1, 1, 1, 0}, {0, kPi / 2}},
               {{1, 1, 1, -1}, {7 * kPi / 4, 9 * kPi / 4}},
               {{1, 0, 0, 1, -1, 0, 0, -1, 1, 0}, {0, 2 * kPi}},
               {{1, 0, 0, -1, -1, 0, 0, 1, 1, 0}, {0, 2 * kPi}},
               {{1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 2, 0}, {0, 2 * kPi}}};
  for (const auto &c : cases) EXPECT_THAT(sweep(c.chain), IsNear(c.range));
  // A near comparison cannot tell -0.0 from 0, so the sign of the low end is checked by itself.
  EXPECT_FALSE(std::signbit(sweep({0, 1, 1, 0}).at(0)));
}

TEST_F(Sweeps, RecoverTheAnglesThatMadeTheChain) {
  for (int round = 0; round < 500; ++round) {
    double angle = random(0, 2 * kPi), low = angle, high = angle;
    Doubles chain{std::cos(angle), std::sin(angle)};
    for (int run = randomInt(1, 4); run > 0; --run) {
      const double sense = randomInt(0, 1) ? 1 : -1;
      for (int step = randomInt(1, 30); step > 0; --step) {
        // Steps stay below pi, so the shorter way round is the way taken and the chain determines
        // its angles. The radius varies freely because it must not affect the range.
        angle += sense * random(0.05, 1.2);
        low = std::min(low, angle);
        high = std::max(high, angle);
        const double radius = random(0.5, 3);
        append(chain, {radius * std::cos(angle), radius * std::sin(angle)});
      }
    }
    // Both ends move by the same whole turns, which keeps the span: a low of -1 has floor -1, so
    // the shift is -2 pi and the low becomes 5.283.
    const double shift = 2 * kPi * std::floor(low / (2 * kPi));
    ASSERT_THAT(sweep(chain), IsNear({low - shift, high - shift}, 1e-9)) << round;
  }
}

/// The range that a chain sweeps, from the turn of each step as plain trigonometry gives it.
Doubles trueSweep(const Doubles &chain, int stride) {
  double angle = std::atan2(chain[1], chain[0]), low = angle, high = angle;
  for (size_t i = stride; i < chain.size(); i += stride) {
    const double x0 = chain[i - stride], y0 = chain[i - stride + 1], x1 = chain[i],
                 y1 = chain[i + 1];
    // The arguments are the cross and dot product of the two points, so atan2 gives the signed
    // turn between them whatever their radii. At exactly a half turn the sign means nothing, so
    // callers must keep such steps out.
    angle += std::atan2(x0 * y1 - x1 * y0, x0 * x1 + y0 * y1);
    low = std::min(low, angle);
    high = std::max(high, angle);
  }
  // The 1e-5 keeps a low end that rounding put just under 0, such as -1e-16, from being lifted by
  // a whole turn to about 2 pi.
  const double shift = 2 * kPi * std::floor((low + 1e-5) / (2 * kPi));
  return {low - shift, high - shift};
}

TEST_F(Sweeps, EndWhereTheLastPointIsWhateverItsLastStep) {
  // This chain turns by about 6.93 radians, a little over a full turn, so the last point's
  // direction alone does not tell the high end. Repeating the last point, or moving it out along
  // its ray from (2, -1) to (4, -2), adds no turn and must not change the range.
  const Doubles ccw{1, -2, 1, 1, -1, 1, -1, -1, 2, -1};
  const Doubles cw{2, -1, -1, -1, -1, 1, 1, 1, 1, -2};
  const Doubles range{std::atan2(-2, 1) + 2 * kPi, std::atan2(-1, 2) + 4 * kPi};
  Doubles repeated = ccw, radial = ccw, clockwise_repeated = cw;
  append(repeated, {2, -1});
  append(radial, {4, -2});
  append(clockwise_repeated, {1, -2, 1, -2});
  for (const Doubles &chain : {ccw, repeated, radial}) {
    EXPECT_THAT(sweep(chain), IsNear(range));
    int32_t count = 0;
    double *ranges = nullptr;
    ASSERT_EQ(mth_SweepAnglesContPoints(0, 2, countOf(chain, 2), at(chain), 1e-9, &count, &ranges),
              0);
    EXPECT_THAT(take(ranges, 2 * count), IsNear(range));
  }
  EXPECT_THAT(sweep(clockwise_repeated), IsNear(trueSweep(cw, 2)));
}

TEST_F(Sweeps, AgreeWithTrigonometryOnLatticeChains) {
  // Steps that go through the origin have no sense; every other one, repeats and radial steps too.
  const auto random_point = [&] {
    for (;;) {
      const Doubles p{1.0 * randomInt(-3, 3), 1.0 * randomInt(-3, 3)};
      if (p[0] != 0 || p[1] != 0) return p;
    }
  };
  for (int round = 0; round < 40000; ++round) {
    const int stride = 2 + round % 2, steps = randomInt(1, 9);
    Doubles chain = random_point();
    // The third coordinate differs between the first point and the rest, so a sweep that read it
    // would go wrong.
    if (stride == 3) chain.push_back(9);
    while (countOf(chain, stride) <= steps) {
      const double x = chain[chain.size() - stride], y = chain[chain.size() - stride + 1];
      Doubles next;
      switch (randomInt(0, 5)) {
        case 0: next = {x, y}; break;
        case 1: {
          // Dividing by the gcd gives the shortest lattice point on the same ray, and m picks a
          // multiple: (2, -2) becomes (1, -1), then (3, -3) for m = 3. No point is the origin, so
          // g is at least 1.
          const double g = std::gcd(std::lround(x), std::lround(y)), m = randomInt(1, 3);
          next = {x / g * m, y / g * m};
          break;
        }
        default: next = random_point();
      }
      // A zero cross product with a negative dot product means opposite directions, as from (1, 1)
      // to (-2, -2). The coordinates are small whole numbers, so the test for zero is exact. The
      // point is then drawn again.
      if (x * next[1] - next[0] * y == 0 && x * next[0] + y * next[1] < 0) continue;
      if (stride == 3) next.push_back(-9);
      append(chain, next);
    }
    Doubles range = unset(2);
    ASSERT_EQ(mth__SweepAnglesContPoints(0, stride, countOf(chain, stride), at(chain), 0, &range[0],
                                         &range[1]),
              0);
    const Doubles truth = trueSweep(chain, stride);
    ASSERT_THAT(range, IsNear(truth, 1e-9)) << testing::PrintToString(chain);

    int32_t count = 0;
    double *ranges = nullptr;
    ASSERT_EQ(mth_SweepAnglesContPoints(0, stride, countOf(chain, stride), at(chain), 1e-9, &count,
                                        &ranges),
              0);
    ASSERT_THAT(take(ranges, 2 * count), IsNear(truth, 1e-9)) << testing::PrintToString(chain);
  }
}

TEST_F(Sweeps, AgreeWithTrigonometryOnArcsThroughTheAxes) {
  // Points of circles at multiples of an eighth or a quarter turn, whose sines and cosines put
  // them a rounding off the axes, on either side.
  const auto chain_of = [](double radius, int parts, const std::vector<int> &steps) {
    Doubles chain;
    for (const int step : steps) {
      const double angle = 2 * kPi * step / parts;
      append(chain, {radius * std::cos(angle), radius * std::sin(angle)});
    }
    return chain;
  };
  // Goes back a quarter turn, then forward seven with one point repeated, so it ends more than a
  // full turn above its low end.
  std::vector<Doubles> chains{chain_of(1, 4, {7, 6, 7, 8, 9, 10, 11, 11, 12, 13})};
  for (int round = 0; round < 20000; ++round) {
    const int parts = randomInt(0, 1) ? 4 : 8;
    std::vector<int> steps{randomInt(-8, 8)};
    for (int i = randomInt(1, 9); i > 0; --i) {
      // At most parts / 2 - 1 units are taken at once, 90 degrees for 4 parts and 135 for 8, which
      // stays short of a half turn. A factor of 0 repeats the point.
      steps.push_back(steps.back() + randomInt(-1, 1) * randomInt(1, parts / 2 - 1));
    }
    chains.push_back(chain_of(std::ldexp(randomInt(2, 3), randomInt(-4, 2)), parts, steps));
  }
  for (const Doubles &chain : chains) {
    ASSERT_THAT(sweep(chain), IsNear(trueSweep(chain, 2), 1e-9)) << testing::PrintToString(chain);
  }
}

TEST_F(Sweeps, AgreeWithTrigonometryNearTheAxes) {
  // Coordinates at, or a little either side of, an axis; steps that turn by less than the zero.
  const double near_axis[] = {0, -0.0, 1e-14, -1e-14, 1e-300, 5e-14, 1, -1};
  std::vector<Doubles> chains{{2, 1e-300, 1, -1e-14, 0, 1, -1, 0},
                              {-1e-14, -1.5, 1e-14, -1.5, -1.5, 0, -1, 1, 0, 1, -1, 0.5}};
  for (int round = 0; round < 20000; ++round) {
    Doubles chain;
    for (int n = randomInt(2, 8); countOf(chain, 2) < n;) {
      Doubles p{random(-2, 2), random(-2, 2)};
      if (randomInt(0, 2) == 0) p[randomInt(0, 1)] = near_axis[randomInt(0, 7)];
      if (std::hypot(p[0], p[1]) < 0.1) continue;
      if (!chain.empty()) {
        // Each step keeps clear of the origin and turns by less than a half turn.
        const Doubles last(chain.end() - 2, chain.end());
        double foot[2], t;
        const double gap = mth_PointToLineDistProjParm(0, 2, at({0, 0}), at(last), at(p), foot, &t);
        // The first condition drops steps whose nearest approach to the origin is closer than 0.05
        // and falls on the segment or just past its ends; t runs from 0 at the last point to 1 at
        // the new one. The second drops turns above 3 radians, too near pi for a reliable sense.
        if ((gap < 0.05 && t > -0.1 && t < 1.1) ||
            std::abs(std::atan2(last[0] * p[1] - p[0] * last[1], last[0] * p[0] + last[1] * p[1])) >
                3) {
          continue;
        }
      }
      append(chain, p);
    }
    chains.push_back(chain);
  }
  for (const Doubles &chain : chains) {
    ASSERT_THAT(sweep(chain), IsNear(trueSweep(chain, 2), 1e-9)) << testing::PrintToString(chain);
  }
}

TEST_F(Sweeps, AreCutAtTheOrigin) {
  // Points within 1e-6 of the origin have no angle and end a range. In the second case (1e-7, 0)
  // and (0, 0) split the chain into {0, pi/4} and the lone direction pi/2. A chain wholly at the
  // origin gives no ranges, and the count starts at -1 to show that 0 is written.
  const struct {
    Doubles chain, ranges;
  } cases[] = {{{-1, 0, 1, 0, 1, 1}, {kPi, kPi, 0, kPi / 4}},
               {{0, 0, 1, 0, 1, 1, 1e-7, 0, 0, 0, 0, 2}, {0, kPi / 4, kPi / 2, kPi / 2}},
               {{2, 0, 1, 0, 1, 1}, {0, kPi / 4}},
               {{0, 0, 0, 1e-7}, {}}};
  for (const auto &c : cases) {
    int32_t count = -1;
    double *ranges = nullptr;
    ASSERT_EQ(
        mth_SweepAnglesContPoints(0, 2, countOf(c.chain, 2), c.chain.data(), 1e-6, &count, &ranges),
        0);
    EXPECT_THAT(take(ranges, 2 * count), IsNear(c.ranges));
  }

  // A step with the origin exactly between its ends is cut at any tolerance.
  for (const double tolerance : {0.0, 1e-20}) {
    const Doubles through{-1, -1, 1, 1, 1, 2, -1, 0, 1, 0};
    int32_t count = -1;
    double *ranges = nullptr;
    ASSERT_EQ(mth_SweepAnglesContPoints(0, 2, countOf(through, 2), at(through), tolerance, &count,
                                        &ranges),
              0);
    EXPECT_THAT(take(ranges, 2 * count), IsNear({5 * kPi / 4, 5 * kPi / 4, kPi / 4, kPi, 0, 0}))
        << tolerance;
  }

  // The variant that returns a single range cannot cut, so a point at the origin is an error,
  // whether it is the only one or the last. The results are not read, only the reported codes.
  double start, end;
  mth__SweepAnglesContPoints(0, 2, 1, at({0, 0}), 0, &start, &end);
  mth__SweepAnglesContPoints(0, 2, 3, at({1, 0, 0, 1, 0, 0}), 0, &start, &end);
  mth__SweepAnglesContPoints(0, 2, 0, at({}), 0, &start, &end);
  EXPECT_THAT(takeErrors(), ElementsAre(MTH_ORIGIN_POINT, MTH_ORIGIN_POINT, MTH_INVALID_RANGE));
}

TEST_F(Sweeps, MergeAlsoAcrossTheSeam) {
  // MTH_JOIN_TOUCHING bridges a gap of 5e-6; without it only overlapping ranges merge. 6.28318 is
  // that close to 2 pi, so {5, 6.28318} joins {0, 0.5} across the seam and the end passes 2 pi.
  // {5, 8} wraps to 1.717 and so already covers {0.2, 0.5}.
  const struct {
    int options;
    Doubles ranges, merged;
  } cases[] = {{MTH_JOIN_TOUCHING, {1.000005, 2, 0, 1}, {0, 2}},
               {0, {1.000005, 2, 0, 1}, {0, 1, 1.000005, 2}},
               {0, {0, 3, 1, 2, 2.5, 4}, {0, 4}},
               {MTH_JOIN_TOUCHING, {5, 6.28318, 2, 3, 0, 0.5}, {2, 3, 5, 0.5 + 2 * kPi}},
               {0, {5, 6.28318, 0, 0.5}, {0, 0.5, 5, 6.28318}},
               {0, {5, 8, 0.2, 0.5}, {5, 8}},
               {0, {0, 7}, {0, 7}}};
  for (auto [options, ranges, expected] : cases) {
    int32_t count;
    double *merged;
    ASSERT_EQ(mth_SweepAnglesMerge(options, countOf(ranges, 2), ranges.data(), &count, &merged), 0);
    EXPECT_EQ(take(merged, 2 * count), expected);
    // Some cases start with their ranges out of order, so this holds only if the call reorders the
    // caller's array.
    EXPECT_LE(ranges[0], ranges[ranges.size() - 2]);
  }
}

TEST_F(Sweeps, OfALoopDependOnWhereTheOriginLies) {
  const Doubles around{1, 0, 0, 1, -1, 0, -1, 0, 0, -1, 1, 0};
  // The chain lengths split the loop's points: {3, 3} gives an upper and a lower half, while {3,
  // 4} asks for more than the six points and is an error. In the fifth case the step from (-1, 0)
  // to (1, 0) crosses the origin, and the rest joins through the shared first and last point into
  // {0, pi}.
  const struct {
    Doubles loop;
    std::vector<int32_t> chains;
    Doubles ranges;
    int on_loop = 0, code = 0;
  } cases[] = {
      {around, {3, 3}, {0, kPi, kPi, 2 * kPi}},     {around, {3, 0}, {}},
      {around, {3, 4}, {}, 0, MTH_INVALID_RANGE},   {{1, 0, 2, 0, 2, 1, 1, 1}, {}, {0, kPi / 4}},
      {{0, 1, -1, 0, 1, 0, 0, 1}, {}, {0, kPi}, 1}, {{1, 0, 0, 0, 0, 1, 0, 0, -1, 0}, {}, {}, 1}};
  for (const auto &c : cases) {
    int32_t count = 0, on_loop = -1;
    double *ranges = nullptr;
    EXPECT_EQ(
        mth_SweepAnglesLoop(0, 2, static_cast<int>(c.chains.size()), c.chains.data(),
                            countOf(c.loop, 2), c.loop.data(), 1e-9, &count, &ranges, &on_loop),
        c.code);
    EXPECT_THAT(take(ranges, 2 * count), IsNear(c.ranges));
    EXPECT_EQ(on_loop, c.on_loop);
  }
}

}  // namespace
}  // namespace vyx::testkit
