/*
 * Checks how points and loops lie against a loop, where straight lines cross loops and line
 * strings, signed areas, and insertion into a point list. Small wrappers run the library calls and
 * hand back their verdict, so that it can be compared with fixed cases or with a second answer
 * worked out in integers. That second answer is exact because its polygons have small whole
 * coordinates. The inside and outside verdicts for a loop are the negated ones for a point, which
 * lets one integer routine serve both comparisons.
 */
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Loops = GeometryTest;

// Closed, with its first vertex repeated at the end, and counterclockwise. Its inside is |x| + |y|
// < 4.
const Doubles kDiamond{0, -4, 4, 0, 0, 4, -4, 0, 0, -4};

Doubles rectangle(double left, double bottom, double right, double top) {
  return {left, bottom, right, bottom, right, top, left, top, left, bottom};
}

int placePoint(const Doubles &point, const Doubles &loop, double tolerance) {
  int32_t place = 9;
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  EXPECT_EQ(mth_PointInLoop(0, 2, at(point), countOf(loop, 2), at(loop), tolerance, &place), 0);
  return place;
}

int placeLoop(const Doubles &first, const Doubles &second, double tolerance) {
  return mth_LoopInLoop(0, countOf(first, 2), at(first), countOf(second, 2), at(second), tolerance);
}

int nesting(const Doubles &first, const Doubles &second) {
  int32_t result = 9;
  EXPECT_EQ(mth_LoopInnerOuter(0, 2, countOf(first, 2), at(first), countOf(second, 2), at(second),
                               &result),
            0);
  return result;
}

/// Places a lattice point in integers, by a ray too shallow to meet any other lattice point.
int placeExactly(int x, int y, const Doubles &closed) {
  // The ray runs along (1000, 1) from the point, and side tells whether a vertex lies above its
  // line. Relative coordinates stay far below 1000, so the point itself is the one lattice point
  // on that line, and no vertex needs a special case.
  const auto side = [](int64_t px, int64_t py) { return 1000 * py - px > 0; };
  bool inside = false;
  // Walks the edges of a closed loop; without the repeated first vertex the last edge would be
  // missed.
  for (size_t i = 0; i + 2 < closed.size(); i += 2) {
    const int64_t ax = std::lround(closed[i]) - x, ay = std::lround(closed[i + 1]) - y;
    const int64_t bx = std::lround(closed[i + 2]) - x, by = std::lround(closed[i + 3]) - y;
    const int64_t turn = ax * by - ay * bx;
    // A zero turn puts the point on the line of the edge, and a dot product of at most 0 puts it
    // between the ends or on one. An edge of zero length passes only if it is the point itself.
    if (turn == 0 && ax * bx + ay * by <= 0) return MTH_POINT_ON_LOOP;
    // An edge that changes sides crosses the line, and the sign of turn tells whether it does so
    // ahead of the point. From (2, -1) to (2, 1) turn is 4 and the edge ends above, so it counts;
    // from (-2, -1) to (-2, 1) turn is -4, so it does not. An odd number of crossings means
    // inside, also for loops that cross themselves.
    if (side(ax, ay) != side(bx, by) && (turn > 0) == side(bx, by)) inside = !inside;
  }
  return inside ? MTH_POINT_INSIDE : MTH_POINT_OUTSIDE;
}

TEST_F(Loops, AgreeWithIntegerArithmeticOnLatticePolygons) {
  for (int round = 0; round < 300; ++round) {
    Doubles open;
    for (int i = 2 * randomInt(3, 9); i > 0; --i) open.push_back(randomInt(-4, 4));
    Doubles closed = open;
    append(closed, {open[0], open[1]});
    for (int x = -5; x <= 5; ++x) {
      for (int y = -5; y <= 5; ++y) {
        const Doubles point{1.0 * x, 1.0 * y};
        const int place = placeExactly(x, y, closed);
        // Both tolerances must agree with the integers: a lattice point off an edge is at least 1
        // / length away from it, here more than 0.08.
        for (const double tolerance : {1e-9, 0.0}) {
          ASSERT_EQ(placePoint(point, open, tolerance), place)
              << round << ": " << x << ", " << y << " within " << tolerance;
        }
        // A single point passed as the first loop must get the verdict of that point, negated.
        ASSERT_EQ(placeLoop(point, closed, 0), -place) << round << ": " << x << ", " << y;
      }
    }
  }
}

TEST_F(Loops, APointExactlyOnASlantingEdgeIsOnItWithoutTolerance) {
  const Doubles triangle{0, 0, 3, -3, 3, 0};
  EXPECT_EQ(placePoint({1, -1}, triangle, 0), MTH_POINT_ON_LOOP);
  EXPECT_EQ(placePoint({1, -1 + 1e-9}, triangle, 0), MTH_POINT_INSIDE);
  // This point is on the extended line of the slanting edge but 1.41 beyond its end, so a
  // tolerance of 0.5 does not reach it.
  EXPECT_EQ(placePoint({4, -4}, triangle, 0.5), MTH_POINT_OUTSIDE);
}

/// Whether two lattice segments have a point in common.
bool segmentsMeet(const double *a, const double *b, const double *c, const double *d) {
  // Gives only the sign of the cross product. The values are whole numbers, so rounding to an
  // integer loses nothing.
  const auto turn = [](const double *p, const double *q, const double *r) {
    const int64_t t = std::llround((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
    return (t > 0) - (t < 0);
  };
  const auto within = [&](const double *p, const double *q, const double *r) {
    return turn(p, q, r) == 0 && std::min(p[0], q[0]) <= r[0] && r[0] <= std::max(p[0], q[0]) &&
           std::min(p[1], q[1]) <= r[1] && r[1] <= std::max(p[1], q[1]);
  };
  // A proper crossing has the ends of each segment strictly on opposite sides of the other.
  // Touching ends, overlaps along one line and segments of zero length have a zero turn somewhere
  // and are left to the tests of single ends below.
  if (turn(a, b, c) * turn(a, b, d) < 0 && turn(c, d, a) * turn(c, d, b) < 0) return true;
  return within(a, b, c) || within(a, b, d) || within(c, d, a) || within(c, d, b);
}

/// How closed lattice loop 1 lies against loop 2, in integers.
int relateExactly(const Doubles &first, const Doubles &second) {
  for (size_t i = 0; i + 2 < first.size(); i += 2) {
    for (size_t j = 0; j + 2 < second.size(); j += 2) {
      if (segmentsMeet(&first[i], &first[i + 2], &second[j], &second[j + 2])) {
        return MTH_LOOP_TOUCHES;
      }
    }
  }
  // No edges meet, so loop 1 lies wholly on one side of loop 2 and its first vertex speaks for
  // all. A loop 1 that encloses loop 2 comes out as outside.
  return -placeExactly(std::lround(first[0]), std::lround(first[1]), second);
}

TEST_F(Loops, CrossingLoopsTouch) {
  // Two bars that form a cross: no vertex of one lies in the other, so only their edges can reveal
  // the contact.
  const Doubles across = rectangle(-3, -1, 3, 1), upright = rectangle(-1, -3, 1, 3);
  EXPECT_EQ(placeLoop(across, upright, 0), MTH_LOOP_TOUCHES);
  EXPECT_EQ(placeLoop(upright, across, 0), MTH_LOOP_TOUCHES);
  EXPECT_EQ(placeLoop({3, -2, -3, 0, 0, 2, 2, 3, 3, -2},
                      {2, -3, 5, 4, 1, -5, 1, 4, -1, -1, 0, 0, 1, 3, 2, -3}, 0),
            MTH_LOOP_TOUCHES);
  // A vertex of loop 2 on an edge of loop 1, between its vertices.
  EXPECT_EQ(placeLoop(rectangle(0, 0, 4, 4), {2, 0, 3, -2, 1, -2, 2, 0}, 0), MTH_LOOP_TOUCHES);
  EXPECT_EQ(placeLoop(rectangle(0, 0, 4, 4), {2, -0.5, 3, -2, 1, -2, 2, -0.5}, 0.25),
            MTH_LOOP_OUTSIDE);
  // The vertex (2, -0.5) lies exactly 0.5 below the edge, so a distance equal to the tolerance
  // still touches.
  EXPECT_EQ(placeLoop(rectangle(0, 0, 4, 4), {2, -0.5, 3, -2, 1, -2, 2, -0.5}, 0.5),
            MTH_LOOP_TOUCHES);
}

TEST_F(Loops, RelationsAgreeWithIntegerArithmeticOnLatticeLoops) {
  // Random polygons, which often cross themselves and each other; small ones that nest; ones that
  // share vertices and edges; and rectangles, which touch along whole edges.
  const auto polygon = [&](int count, int low, int high) {
    Doubles closed;
    for (int i = 0; i < count; ++i)
      append(closed, {1.0 * randomInt(low, high), 1.0 * randomInt(low, high)});
    // The braces build a temporary list, so the two values are copied before the vector grows and
    // may move its storage.
    append(closed, {closed[0], closed[1]});
    return closed;
  };
  const auto box = [&] {
    // Left and bottom stop at 3 and the other sides start one further, so a box always has a
    // positive width and height.
    const int left = randomInt(-5, 3), bottom = randomInt(-5, 3);
    return rectangle(left, bottom, randomInt(left + 1, 5), randomInt(bottom + 1, 5));
  };
  for (int round = 0; round < 30000; ++round) {
    Doubles second = round % 4 == 3 ? box() : polygon(randomInt(3, 7), -5, 5), first;
    switch (round % 4) {
      case 0: first = polygon(randomInt(3, 6), -5, 5); break;
      case 1: {
        const int dx = randomInt(-4, 3), dy = randomInt(-4, 3);
        first = polygon(randomInt(3, 5), 0, 2);
        for (size_t i = 0; i < first.size(); i += 2) first[i] += dx, first[i + 1] += dy;
        break;
      }
      case 2: {
        // Picks the start of a random edge of loop 2. A triangle has 4 stored points, so the index
        // runs from 0 to 2, and k + 3 is at most 7, the last element. Loop 1 then begins with that
        // edge and must touch.
        const size_t k = 2 * randomInt(0, countOf(second, 2) - 2);
        first = {second[k], second[k + 1], second[k + 2], second[k + 3]};
        for (int i = randomInt(1, 3); i > 0; --i)
          append(first, {1.0 * randomInt(-5, 5), 1.0 * randomInt(-5, 5)});
        append(first, {first[0], first[1]});
        break;
      }
      default: first = box();
    }
    ASSERT_EQ(placeLoop(first, second, 0), relateExactly(first, second))
        << testing::PrintToString(first) << " against " << testing::PrintToString(second);
  }
}

TEST_F(Loops, VerticesGiveACommonVerdictOrTouch) {
  const Doubles square = rectangle(0, 0, 4, 4);
  // The corner cases go by true distance: (4.3, 4.3) is 0.42 from (4, 4) and touches within 0.5,
  // while (4.4, 4.4) is 0.57 away and does not. In the diamond the corner (1, 1) is 2 / sqrt(2) =
  // 1.41 from the edge, more than the tolerance 1.25, so the square is inside.
  const struct {
    Doubles first, second;
    double tolerance;
    int verdict;
  } cases[] = {{rectangle(1, 1, 2, 2), square, 0.5, MTH_LOOP_INSIDE},
               {square, rectangle(1, 1, 2, 2), 0.5, MTH_LOOP_OUTSIDE},
               {rectangle(3, 1, 5, 2), square, 0.5, MTH_LOOP_TOUCHES},
               {rectangle(1, 1, 3.75, 2), square, 0.25, MTH_LOOP_TOUCHES},
               {rectangle(4.3, 4.3, 5, 5), square, 0.5, MTH_LOOP_TOUCHES},
               {rectangle(4.4, 4.4, 5, 5), square, 0.5, MTH_LOOP_OUTSIDE},
               {rectangle(-1, -1, 1, 1), kDiamond, 1.25, MTH_LOOP_INSIDE},
               {rectangle(-4, -3, -3, -2), kDiamond, 1e-9, MTH_LOOP_OUTSIDE}};
  for (const auto &c : cases) EXPECT_EQ(placeLoop(c.first, c.second, c.tolerance), c.verdict);

  // For a single point the tolerance does not reach round a corner: (4.25, 4) is level with the
  // end of the right edge and counts as on it, but (4.1, 4.1), only 0.14 from the corner, is
  // outside.
  EXPECT_EQ(placePoint({4.25, 4}, square, 0.25), MTH_POINT_ON_LOOP);
  EXPECT_EQ(placePoint({4.1, 4.1}, square, 0.25), MTH_POINT_OUTSIDE);
}

TEST_F(Loops, NestingDoesNotDependOnWhichIsNamedFirst) {
  const Doubles square = rectangle(0, 0, 4, 4);
  // The second and third rectangles share part of the border with the square and still count as
  // enclosed.
  for (const Doubles &inner :
       {rectangle(1, 1, 3, 3), rectangle(0, 1, 2, 3), rectangle(2, 0, 4, 4)}) {
    EXPECT_EQ(nesting(square, inner), MTH_FIRST_ENCLOSES);
    EXPECT_EQ(nesting(inner, square), MTH_SECOND_ENCLOSES);
  }
  for (const Doubles &other :
       {rectangle(5, 1, 6, 2), rectangle(4, 1, 6, 2), rectangle(1, 3, 2, 5), Doubles{}}) {
    EXPECT_EQ(nesting(square, other), MTH_NEITHER_ENCLOSES);
    EXPECT_EQ(nesting(other, square), MTH_NEITHER_ENCLOSES);
  }
  // The diamond lies within this square, but both have the same bounding box, so neither is named
  // as enclosing and a message is printed. Its text must match to the space before the line end.
  EXPECT_EQ(
      stdoutOf([] { EXPECT_EQ(nesting(kDiamond, rectangle(-4, -4, 4, 4)), MTH_NEITHER_ENCLOSES); }),
      "Error: mth_LoopInnerOuter sees the same bounding \n");
}

TEST_F(Loops, CrossingsRepeatWhereTheLoopTurnsBack) {
  const Doubles square{0, 0, 1, 0, 1, 1, 0, 1}, diamond(kDiamond.begin(), kDiamond.end() - 2);
  // Crossings come in ascending order and even in number. The tip of the diamond at level -4
  // counts twice, as the loop turns back there, while at level 0 the loop passes through (4, 0)
  // and (-4, 0), which count once each.
  const struct {
    Doubles loop;
    double level;
    Doubles crossings;
  } cases[] = {
      {square, 0.5, {0, 1}},     {square, 1, {0, 0, 0, 1}},
      {square, 0, {0, 1, 1, 1}}, {square, 2, {}},
      {diamond, -4, {0, 0}},     {diamond, 0, {-4, 4}},
      {diamond, 1, {-3, 3}},     {{0, 0, 1, 0, 1, 1, 3, 1, 3, -1, 0, -1}, 0, {0, 1, 1, 3}}};
  for (const auto &[loop, level, crossings] : cases) {
    // Exchanging x and y turns the horizontal line into a vertical one, so the crossings must be
    // the same. The 9 would spoil them if z were read as a coordinate.
    Doubles mirrored;  // With x and y exchanged, and a z.
    for (size_t i = 0; i < loop.size(); i += 2) append(mirrored, {loop[i + 1], loop[i], 9});
    int32_t count;
    double *found;
    ASSERT_EQ(
        mth_HorizontalLineLoopIntersect(0, level, 2, countOf(loop, 2), at(loop), &count, &found),
        0);
    EXPECT_EQ(found == nullptr, crossings.empty());
    // take also runs when found is null: the count is then 0 and the copy is empty.
    EXPECT_EQ(take(found, count), crossings);
    ASSERT_EQ(
        mth_VerticalLineLoopIntersect(0, level, 3, countOf(loop, 2), at(mirrored), &count, &found),
        0);
    EXPECT_EQ(take(found, count), crossings);
  }
}

TEST_F(Loops, AreaIsSigned) {
  EXPECT_EQ(mth_Get2DArea(4, 2, at(kDiamond)), 32);
  // Only x and y count: a right triangle with legs 2 and 3, run through clockwise, has area -3.
  EXPECT_EQ(mth_Get2DArea(3, 3, at({1, 1, 9, 1, 3, 8, 4, 1, 7})), -3);
}

using LineStrings = GeometryTest;

TEST_F(LineStrings, AVertexCountsOnceUnlessTheStringTurnsSharply) {
  // Hits are fractions of the segment from (0, 0) to (4, 0), in the order of the string: x = 3,
  // then x = 1, gives 0.75, 0.25. In the fifth case two separate strings end and begin at (2, 0),
  // and both count, with an empty string between them. A string along the segment gives no hit,
  // nor does one that passes beyond its end at x = 5.
  const struct {
    std::vector<int32_t> counts;
    Doubles points, hits;
  } cases[] = {{{4}, {3, -1, 3, 1, 1, 1, 1, -1}, {0.75, 0.25}},
               {{4}, {2, -1, 2, 0, 2, 1, 2, 2}, {0.5}},
               {{4}, {2, -1, 2, 0, 2, 1, 3, 0.5}, {0.5, 0.5}},
               {{5}, {2, 0, 2, 1, 6, 1, 2, -1, 2, 0}, {0.5, 1}},
               {{2, 0, 2}, {2, -1, 2, 0, 2, 0, 2, 1}, {0.5, 0.5}},
               {{2, 2}, {1, 0, 3, 0, 5, -1, 5, 1}, {}}};
  for (const auto &c : cases) {
    int32_t count;
    double *hits;
    ASSERT_EQ(mth_GetLineStringInter2D(at({0, 0, 4, 0}), static_cast<int>(c.counts.size()),
                                       c.counts.data(), at(c.points), &count, &hits),
              0);
    EXPECT_EQ(hits == nullptr, c.hits.empty());
    EXPECT_EQ(take(hits, count), c.hits);
  }
}

TEST_F(LineStrings, InsertionComparesOnlyWithThePointItDisplaces) {
  // Room for four points, of which count marks two as in use.
  Doubles points{1, 1, 2, 2, 3, 3, 0, 0};
  int32_t count = 2;
  EXPECT_EQ(mth_InsertPoint2D(at({2, 2 + 5e-14}), 1, &count, points.data()), MTH_SAMEPOINT);
  EXPECT_EQ(mth_InsertPoint2D(at({3, 3}), 3, &count, points.data()), MTH_INVALID_RANGE);
  // An index equal to count appends; one beyond it was refused just above.
  EXPECT_EQ(mth_InsertPoint2D(at({3, 3}), 2, &count, points.data()), 0);
  // The new point is itself an element of the array that shifts, so its value must survive the
  // move. It equals the point at index 1, but the one it displaces is (1, 1), so it is accepted.
  EXPECT_EQ(mth_InsertPoint2D(&points[2], 0, &count, points.data()), 0);
  EXPECT_EQ(count, 4);
  EXPECT_THAT(points, ElementsAre(2, 2, 1, 1, 2, 2, 3, 3));
  // MTH_SAMEPOINT is returned without being recorded as an error.
  EXPECT_THAT(takeErrors(), ElementsAre(MTH_INVALID_RANGE));
}

}  // namespace
}  // namespace vyx::testkit
