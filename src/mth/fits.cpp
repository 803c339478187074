// Whether points lie on a line or a circle, and on which.

#include <optional>
#include <utility>

#include "mth/geometry.h"

namespace vyx::mth {
namespace {

bool isPlaneOrSpace(int dim) { return dim == 2 || dim == 3; }

/// The indexes of the first pair of points that no other pair is farther apart than.
std::pair<int, int> farthestPair(Points points) {
  std::pair<int, int> pair{0, 1};
  double farthest = -1;
  for (int i = 0; i < points.count; ++i) {
    for (int j = i + 1; j < points.count; ++j) {
      const double apart = mth_GetSquaredDistance(points.stride, points[i], points[j]);
      if (apart > farthest) {
        farthest = apart;
        pair = {i, j};
      }
    }
  }
  return pair;
}

double squaredDistanceToLine(int dim, const double *a, const double *b, const double *point) {
  double foot[3], t;
  (dim == 2 ? mth_PointToLine2D : mth_PointToLine)(0, a, b, point, foot, &t);
  return mth_GetSquaredDistance(dim, point, foot);
}

/// The centre of a circle and the direction of its axis.
struct CircleAxis {
  Vec3 centre;
  Vec3 normal;
};

/// The circle through three points, from the perpendicular bisectors of its two chords.
std::optional<CircleAxis> circleThrough(int dim, Vec3 a, Vec3 b, Vec3 c, double zero_tolerance) {
  const Vec3 back = -unit(b - a);
  const Vec3 ahead = unit(c - b);
  const Vec3 normal = unit(cross(ahead, back));

  double p1[3], d1[3], p2[3], d2[3], t1, t2, centre[3] = {};
  ((a + b) / 2).copyTo(p1);
  cross(normal, back).copyTo(d1);
  ((b + c) / 2).copyTo(p2);
  cross(normal, ahead).copyTo(d2);
  const auto intersect = dim == 3 ? mth_Intersect3DLines : mth_Intersect2DLines;
  if (intersect(MTH_GIVE_POINT, zero_tolerance, p1, d1, p2, d2, &t1, &t2, centre)) {
    return std::nullopt;
  }
  return CircleAxis{Vec3::at(centre), normal};
}

/// The mean of the circles through each three consecutive points.
std::optional<CircleAxis> meanCircle(Points points, double zero_tolerance) {
  CircleAxis total;
  for (int i = 1; i < points.count - 1; ++i) {
    const auto circle = circleThrough(points.stride, points.xyz(i - 1), points.xyz(i),
                                      points.xyz(i + 1), zero_tolerance);
    if (!circle) return std::nullopt;
    const bool turns_back = dot(circle->normal, total.normal) < 0;
    total.centre = total.centre + circle->centre;
    total.normal = total.normal + (turns_back ? -circle->normal : circle->normal);
  }
  const double circles = points.count - 2;
  return CircleAxis{total.centre / circles, unit(total.normal / circles)};
}

/// The mean distance of the points from a centre, if their distances agree within the tolerance.
std::optional<double> commonRadius(Points points, const double *centre, double tolerance) {
  double least = kLargest, greatest = 0, total = 0;
  for (int i = 0; i < points.count; ++i) {
    const double radius = mth_GetDistance(points.stride, centre, points[i]);
    least = std::min(least, radius);
    greatest = std::max(greatest, radius);
    if (greatest - least > tolerance) return std::nullopt;
    total += radius;
  }
  return total / points.count;
}

/// The sums of a least-squares line. They are taken about a point of the set: about the origin,
/// the distance from it would drown the spread.
struct LineSums {
  Vec2 origin;
  double count;
  Vec2 first;        ///< Of x and of y.
  Vec2 second;       ///< Of their squares.
  double mixed = 0;  ///< Of their product.

  explicit LineSums(Points points) : origin(points.xy(0)), count(points.count) {
    for (int i = 0; i < points.count; ++i) {
      const Vec2 p = points.xy(i) - origin;
      first = first + p;
      second = second + Vec2{p.x * p.x, p.y * p.y};
      mixed += p.x * p.y;
    }
  }

  /// The variances of x and y, times the square of the count.
  Vec2 spread() const { return count * second - Vec2{square(first.x), square(first.y)}; }

  /// The point at `x` on the line that fits y to x.
  Vec2 pointAt(double x) const {
    const double slope = (count * mixed - first.x * first.y) / spread().x;
    const double intercept = (second.x * first.y - first.x * mixed) / spread().x;
    return {x, origin.y + (slope * (x - origin.x) + intercept)};
  }

  void exchangeAxes() {
    for (Vec2 *pair : {&origin, &first, &second}) *pair = transposed(*pair);
  }
};

struct Segment {
  Vec2 start, end;
};

std::optional<Segment> fitSegment(Points points, double tolerance) {
  if (points.count <= 1) return std::nullopt;
  if (points.count == 2) {
    if (length(points.xy(1) - points.xy(0)) <= tolerance) return std::nullopt;
    return Segment{points.xy(0), points.xy(1)};
  }

  LineSums sums(points);
  const Vec2 spread{std::abs(sums.spread().x), std::abs(sums.spread().y)};
  if (spread.x <= tolerance && spread.y <= tolerance) return std::nullopt;

  const Box box(points);
  if (spread.x > spread.y) return Segment{sums.pointAt(box.min.x), sums.pointAt(box.max.x)};
  sums.exchangeAxes();
  return Segment{transposed(sums.pointAt(box.min.y)), transposed(sums.pointAt(box.max.y))};
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx::mth;

int mth_CheckColin(int dim, double tolerance, const double *a, const double *b, const double *c) {
  if (!isPlaneOrSpace(dim)) return 0;
  const double twice_area =
      dim == 2 ? std::abs(cross(Vec2::at(b) - Vec2::at(a), Vec2::at(c) - Vec2::at(a)))
               : length(cross(Vec3::at(b) - Vec3::at(a), Vec3::at(c) - Vec3::at(a)));
  return twice_area / 2 <= tolerance;
}

int mth_CheckDirColin(int dim, double tolerance, const double *a, const double *b,
                      const double *c) {
  const double first_squared = mth_GetSquaredDistance(dim, a, b);
  const double second_squared = mth_GetSquaredDistance(dim, b, c);
  if (first_squared < kZero || second_squared < kZero) return 1;

  const double first = std::sqrt(first_squared), second = std::sqrt(second_squared);
  const double cosine =
      sum(dim, [&](int i) { return ((a[i] - b[i]) / first) * ((b[i] - c[i]) / second); });
  return 1 - cosine <= tolerance;
}

int mth_PointsCollinear(const double *points, int count, int dim, double /*zero_tolerance*/,
                        double tolerance) {
  const Points path{points, count, dim};
  for (int i = 2; i < count; ++i) {
    if (!mth_CheckDirColin(dim, tolerance, path[i - 2], path[i - 1], path[i])) return 0;
  }
  return 1;
}

int mth_PointsDefineLine(const double *points, int count, int dim, double zero_tolerance,
                         double tolerance, int32_t *first, int32_t *second) {
  if (count <= 1 || !isPlaneOrSpace(dim)) return 0;

  const Points set{points, count, dim};
  const auto [i, j] = farthestPair(set);
  if (zero_tolerance >= mth_GetDistance(dim, set[i], set[j])) return 0;
  for (int k = 0; k < count; ++k) {
    if (k == i || k == j) continue;
    if (squaredDistanceToLine(dim, set[i], set[j], set[k]) > square(tolerance)) return 0;
  }
  *first = i;
  *second = j;
  return 1;
}

int mth_PointsDefineCircle(const double *points, int count, int dim, double zero_tolerance,
                           double tolerance, double *centre, double *radius, double normal[3]) {
  if (count < 3 || !isPlaneOrSpace(dim)) return 0;

  const Points set{points, count, dim};
  const auto circle = meanCircle(set, zero_tolerance);
  const CircleAxis axis = circle.value_or(CircleAxis{});
  for (int i = 0; i < dim; ++i) centre[i] = axis.centre[i];
  axis.normal.copyTo(normal);
  if (!circle) return 0;

  const auto common = commonRadius(set, centre, tolerance);
  if (common) *radius = *common;
  return common.has_value();
}

int mth_LeastSquaresLine2D(int options, const double *points, int count, int stride,
                           double tolerance, double start[2], double end[2]) {
  const auto segment = fitSegment({points, count, stride}, tolerance);
  if (!segment) return 1;
  segment->start.copyTo(start);
  (options & MTH_DIRECTION ? segment->end - segment->start : segment->end).copyTo(end);
  return 0;
}
