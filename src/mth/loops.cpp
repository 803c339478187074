// Closed loops of the plane: their area, where lines cross them, and what they enclose.

#include <cstdio>

#include "mth/geometry.h"
#include "mth/results.h"

namespace vyx::mth {
namespace {

enum class Line { kHorizontal, kVertical };

/// Finds, in ascending order, where a loop meets the line at `level`. The loop adds an odd number
/// of positions where it passes through the line and an even number where it only touches it.
int findCrossings(Points loop, Line line, double level, Vector<double> &crossings) {
  const auto vertex = [&](int i) {
    return line == Line::kHorizontal ? loop.xy(i) : transposed(loop.xy(i));
  };
  bool complete = true;
  const auto add = [&](double x) { complete = complete && crossings.push(x); };

  // The side from which the loop last came onto the line.
  bool from_above = false;
  for (int i = loop.count; i > 0; --i) {
    from_above = vertex(i - 1).y > level;
    if (vertex(i - 1).y != level) break;
  }

  for (int i = 0; i < loop.count; ++i) {
    const Vec2 a = vertex(i), b = vertex(loop.next(i));
    if (a.y == level) {
      add(a.x);
      if (b.y == level) {
        add(b.x);
      } else if (from_above == (b.y > level)) {
        add(a.x);  // It turns back.
      }
    } else if (b.y == level) {
      from_above = a.y > level;
    } else if (std::min(a.y, b.y) < level && level < std::max(a.y, b.y)) {
      add(a.x + (level - a.y) * (b.x - a.x) / (b.y - a.y));
    }
  }
  if (!complete || crossings.size() > INT32_MAX) return failFatally(MTH_NOMEMORY);
  mth_SortDouble(MTH_ASCENDING, static_cast<int>(crossings.size()), crossings.data());
  return 0;
}

int handOutCrossings(Points loop, Line line, double level, int32_t *count, double **positions) {
  *count = 0;
  *positions = nullptr;
  Vector<double> crossings;
  if (const int error = findCrossings(loop, line, level, crossings)) return error;
  return handOut(crossings, 1, count, positions);
}

/// A walk along a line, past one loop's crossings.
class Walk {
 public:
  explicit Walk(const Vector<double> &crossings)
      : next_(crossings.begin()), end_(crossings.end()) {}

  bool done() const { return next_ == end_; }
  double next() const { return *next_; }

  struct Step {
    bool met;           ///< The loop has a crossing here.
    bool stays_inside;  ///< The line is inside the loop both before and after.
  };

  Step pass(double x) {
    const double *first = next_;
    const bool was_inside = inside_;
    for (; !done() && !(next() > x); ++next_) inside_ = !inside_;  // A NaN is passed too.
    return {next_ != first, was_inside && inside_};
  }

 private:
  const double *next_;
  const double *end_;
  bool inside_ = false;
};

/// The outer loop is the first that the line is inside when it meets the other. Crossings at one
/// position are passed together, so that loops which touch there get a verdict that does not
/// depend on which of them is named first.
int nestingAlongLine(Walk first, Walk second) {
  while (!first.done() && !second.done()) {
    const double x = std::min(first.next(), second.next());
    const Walk::Step one = first.pass(x), two = second.pass(x);
    if (one.stays_inside && two.met) return MTH_FIRST_ENCLOSES;
    if (two.stays_inside && one.met) return MTH_SECOND_ENCLOSES;
  }
  return MTH_NEITHER_ENCLOSES;
}

bool spansHeightOf(const Box &outer, const Box &inner) {
  return outer.min.y < inner.min.y + kZero && inner.max.y < outer.max.y + kZero;
}

bool areApart(const Box &a, const Box &b, double tolerance) {
  return a.max.x < b.min.x - tolerance || a.min.x > b.max.x + tolerance ||
         a.max.y < b.min.y - tolerance || a.min.y > b.max.y + tolerance;
}

/// Whether a point is within the tolerance of an edge and lies beside it, not beyond its ends.
/// Nothing is divided, so that a point exactly on a slanting edge is on it with a tolerance of 0.
bool isBesideEdge(Vec2 point, Vec2 a, Vec2 b, double tolerance) {
  const Vec2 edge = b - a, offset = point - a;
  const double squared = dot(edge, edge), span = std::sqrt(squared);
  if (span < kZero) return length(offset) <= tolerance;
  const double along = dot(edge, offset);  // The parameter along the edge, times `squared`.
  return std::abs(cross(edge, offset)) <= tolerance * span && -kZero * squared <= along &&
         along <= (1 + kZero) * squared;
}

/// Whether the origin is within the tolerance of a segment. Nothing is divided, so that a point
/// exactly on a slanting edge is found with a tolerance of 0.
bool touchesOrigin(Vec2 a, Vec2 b, double tolerance) {
  const Vec2 edge = b - a;
  if (dot(edge, a) >= 0) return length(a) <= tolerance;
  if (dot(edge, b) <= 0) return length(b) <= tolerance;
  return std::abs(cross(a, b)) <= tolerance * length(edge);
}

/// Places a point by the number of edges that pass above it. An edge owns its left end but not its
/// right, so a vertex right above the point counts once, or evenly if the loop turns back there.
int placeOf(Vec2 point, Points loop, double tolerance) {
  bool inside = false;
  for (int i = 0; i < loop.count; ++i) {
    const Vec2 a = loop.xy(i) - point, b = loop.xy(loop.next(i)) - point;
    if (touchesOrigin(a, b, tolerance)) return MTH_LOOP_TOUCHES;
    const bool rightward = b.x > 0;
    if ((a.x > 0) != rightward && (cross(a, b) < 0) == rightward) inside = !inside;
  }
  return inside ? MTH_LOOP_INSIDE : MTH_LOOP_OUTSIDE;
}

/// Whether two segments cross at a point inside both.
bool crossBetweenEnds(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  const auto apart = [](double one, double other) {
    return (one < 0 && other > 0) || (one > 0 && other < 0);
  };
  return apart(cross(b - a, c - a), cross(b - a, d - a)) &&
         apart(cross(d - c, a - c), cross(d - c, b - c));
}

/// Whether an edge of one loop crosses one of the other between their vertices, or a vertex of the
/// other lies within the tolerance of an edge of the one.
bool edgesMeet(Points one, Points other, double tolerance) {
  for (int i = 0; i < one.count; ++i) {
    const Vec2 a = one.xy(i), b = one.xy(one.next(i));
    for (int j = 0; j < other.count; ++j) {
      const Vec2 c = other.xy(j), d = other.xy(other.next(j));
      if (touchesOrigin(a - c, b - c, tolerance) || crossBetweenEnds(a, b, c, d)) return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

double mth_Get2DArea(int count, int stride, const double *points) {
  // Each sum is twice the area: one of trapezoids on the x axis, the other on the y axis.
  const Points loop{points, count, stride};
  double on_x = 0, on_y = 0;
  for (int i = 0; i < count; ++i) {
    const Vec2 a = loop.xy(i), b = loop.xy(loop.next(i));
    on_x -= (b.x - a.x) * (b.y + a.y);
    on_y += (b.y - a.y) * (b.x + a.x);
  }
  return (on_x + on_y) / 4;
}

int mth_HorizontalLineLoopIntersect(int /*options*/, double y, int stride, int count,
                                    const double *points, int32_t *crossing_count, double **xs) {
  return handOutCrossings({points, count, stride}, Line::kHorizontal, y, crossing_count, xs);
}

int mth_VerticalLineLoopIntersect(int /*options*/, double x, int stride, int count,
                                  const double *points, int32_t *crossing_count, double **ys) {
  return handOutCrossings({points, count, stride}, Line::kVertical, x, crossing_count, ys);
}

int mth_LoopInnerOuter(int /*options*/, int stride, int count1, const double *loop1, int count2,
                       const double *loop2, int32_t *result) {
  *result = MTH_NEITHER_ENCLOSES;
  if (count1 < 1 || count2 < 1) return 0;

  const Points first{loop1, count1, stride}, second{loop2, count2, stride};
  const Box box1(first), box2(second);
  if (!spansHeightOf(box1, box2) && !spansHeightOf(box2, box1)) return 0;
  if (coincide(box1.min, box2.min) && coincide(box1.max, box2.max)) {
    std::fputs("Error: mth_LoopInnerOuter sees the same bounding \n", stdout);
    return 0;
  }

  *result = 0;
  const double y = (std::max(box1.min.y, box2.min.y) + std::min(box1.max.y, box2.max.y)) / 2;
  Vector<double> crossings1, crossings2;
  if (const int error = findCrossings(first, Line::kHorizontal, y, crossings1)) return error;
  if (const int error = findCrossings(second, Line::kHorizontal, y, crossings2)) return error;
  *result = nestingAlongLine(Walk(crossings1), Walk(crossings2));
  return 0;
}

int mth_PointInLoop(int /*options*/, int stride, const double *point, int count, const double *loop,
                    double tolerance, int32_t *result) {
  const Points vertices{loop, count, stride};
  for (int i = 0; i < count; ++i) {
    if (isBesideEdge(Vec2::at(point), vertices.xy(vertices.previous(i)), vertices.xy(i),
                     tolerance)) {
      *result = MTH_POINT_ON_LOOP;
      return 0;
    }
  }

  int32_t nesting;
  if (const int error = mth_LoopInnerOuter(0, stride, 1, point, count, loop, &nesting)) {
    return error;
  }
  *result = nesting == MTH_SECOND_ENCLOSES ? MTH_POINT_INSIDE : MTH_POINT_OUTSIDE;
  return 0;
}

int mth_LoopInLoop(int /*options*/, int count1, const double *loop1, int count2,
                   const double *loop2, double tolerance) {
  const Points first{loop1, count1, 2}, second{loop2, count2, 2};
  if (count1 < 1 || areApart(Box(first), Box(second), tolerance)) return MTH_LOOP_OUTSIDE;

  const int place = placeOf(first.xy(0), second, tolerance);
  for (int i = 1; i < count1 && place != MTH_LOOP_TOUCHES; ++i) {
    if (placeOf(first.xy(i), second, tolerance) != place) return MTH_LOOP_TOUCHES;
  }
  // Loops whose vertices all lie on one side may still cross or touch between them.
  if (place != MTH_LOOP_TOUCHES && edgesMeet(first, second, tolerance)) return MTH_LOOP_TOUCHES;
  return place;
}
