// Projections onto lines and planes, and where two lines meet.

#include <optional>

#include "mth/geometry.h"

namespace vyx::mth {
namespace {

template <typename Vec>
struct Line {
  Vec base;
  Vec direction;

  /// The line from `base` to a second point, or along a direction under MTH_DIRECTION.
  Line(int options, const double *start, const double *second)
      : base(Vec::at(start)),
        direction(options & MTH_DIRECTION ? Vec::at(second) : Vec::at(second) - base) {}

  Vec at(double t) const { return base + t * direction; }

  /// Finds the foot of a point. A line without direction gives its base and returns false. The
  /// direction is first scaled by a power of 2 to components of about 1: that changes no rounding
  /// of one of ordinary length, but keeps the squared length of a short one from underflowing, and
  /// so losing its digits, and that of a long one from overflowing.
  bool project(const double *point, double *foot, double *t) const {
    const bool degenerate = largestMagnitude(direction) == 0 && dot(direction, direction) == 0;
    double along = 0;
    if (!degenerate) {
      const int exponent = unitExponent(direction);
      const Vec unit_sized = scaled(direction, exponent);
      along = std::ldexp(dot(unit_sized, Vec::at(point) - base) / dot(unit_sized, unit_sized),
                         exponent);
    }
    at(along).copyTo(foot);
    *t = along;
    return !degenerate;
  }
};

/// A place on each of two lines.
struct Parameters {
  double first, second;
};

/// Where two lines of space come closest, unless they are parallel. Neither may be degenerate.
/// Lines that the tolerance lets pass are still parallel where the rounded determinant, which is
/// never negative in exact arithmetic, is not positive: it would give no parameters, or wrong ones.
std::optional<Parameters> closestApproach(const Line<Vec3> &first, const Line<Vec3> &second,
                                          double tolerance) {
  const double a = dot(first.direction, first.direction);
  const double b = dot(second.direction, second.direction);
  const double c = dot(first.direction, second.direction);
  if (std::abs(1 - c * c / (a * b)) <= tolerance) return std::nullopt;
  const double determinant = b - c * c / a;
  if (!(determinant > 0)) return std::nullopt;

  const Vec3 gap = second.base - first.base;
  const double s1 = dot(first.direction, gap);
  const double s2 = -dot(second.direction, gap);
  const double t2 = (s2 + c / a * s1) / determinant;
  return Parameters{(s1 + c * t2) / a, t2};
}

/// The parameter along a line from `base` to where it meets a line through `base + gap` along
/// `other`. It is not taken from the meeting point, whose offset from `base` may cancel to a few
/// digits; and the directions are scaled to components of at most 1, so that their products
/// neither underflow nor overflow. Nothing if the directions are parallel as far as the arithmetic
/// can tell, whatever the tolerance let pass.
std::optional<double> meetingAlong(Vec2 direction, Vec2 gap, Vec2 other) {
  const auto scaled = [](Vec2 v, double scale) { return Vec2{v.x / scale, v.y / scale}; };
  const double scale = std::max(std::abs(direction.x), std::abs(direction.y));
  const double other_scale = std::max(std::abs(other.x), std::abs(other.y));
  const Vec2 across = scaled(other, other_scale);
  const double turn = cross(scaled(direction, scale), across);
  if (!(std::abs(turn) > 0)) return std::nullopt;
  return cross(gap, across) / (scale * turn);
}

/// Where two lines of the plane meet, by eliminating the first one's parameter.
std::optional<Parameters> intersection(const Line<Vec2> &first, const Line<Vec2> &second,
                                       double tolerance) {
  const Vec2 d1 = first.direction, d2 = second.direction;
  const Vec2 gap = second.base - first.base;
  double t2;
  if (std::abs(d1.x) > kZero * std::abs(d1.y)) {
    const double slope = d1.y / d1.x;
    const double pivot = slope * d2.x - d2.y;
    if (std::abs(pivot) <= tolerance) return std::nullopt;
    t2 = (gap.y - slope * gap.x) / pivot;
  } else {
    // The first line is vertical.
    if (std::abs(d2.x) <= tolerance || std::abs(d1.y) <= tolerance) return std::nullopt;
    t2 = gap.x / -d2.x;
  }
  const auto t1 = meetingAlong(d1, gap, d2);
  if (!t1) return std::nullopt;
  return Parameters{*t1, t2};
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx::mth;

int mth_PointToLine(int options, const double base[3], const double second[3],
                    const double point[3], double foot[3], double *t) {
  if (!Line<Vec3>(options, base, second).project(point, foot, t)) return MTH_DEGENERATE_LINE;
  if (std::abs(*t) < kZero) *t = 0;
  if (options == 0 && std::abs(1 - *t) < kZero) *t = 1;
  return 0;
}

int mth_PointToLine2D(int options, const double base[2], const double second[2],
                      const double point[2], double foot[2], double *t) {
  Line<Vec2>(options, base, second).project(point, foot, t);
  return 0;
}

double mth_PointToLineDistProjParm(int options, int dim, const double *point, const double *base,
                                   const double *second, double *foot, double *t) {
  const Direction direction(
      dim, [&](int i) { return options == MTH_DIRECTION ? second[i] : second[i] - base[i]; });
  // A direction that is too short to scale to length 1 is no direction, even at the threshold.
  const bool degenerate = !direction.exists();
  const double along =
      degenerate ? 0 : sum(dim, [&](int i) { return direction[i] * (point[i] - base[i]); });

  double squared_distance = 0;
  for (int i = 0; i < dim; ++i) {
    const double coordinate = base[i] + along * direction[i];
    squared_distance += square(coordinate - point[i]);
    foot[i] = coordinate;
  }
  *t = degenerate ? 0 : along / direction.length();
  return std::sqrt(squared_distance);
}

void mth_GetVectorRadPoint(const double centre[3], const double axis[3], const double point[3],
                           double *distance, double foot[3]) {
  const Line<Vec3> line(MTH_DIRECTION, centre, axis);
  const Vec3 nearest = line.at(dot(line.direction, Vec3::at(point) - line.base));
  *distance = length(nearest - Vec3::at(point));
  nearest.copyTo(foot);
}

int mth_Get3DPointLineProj(const double p0[3], const double p1[3], const double point[3],
                           double foot[3], double *distance) {
  double axis[3];
  unit(Vec3::at(p1) - Vec3::at(p0)).copyTo(axis);
  mth_GetVectorRadPoint(p0, axis, point, distance, foot);
  return 0;
}

int mth_PointToPlane(int /*options*/, const double point[3], const double plane[4], double out[3]) {
  // The plane is scaled by a power of 2 to a normal with components of about 1 first, as a line's
  // direction is.
  const Vec3 p = Vec3::at(point);
  const int exponent = unitExponent(Vec3::at(plane));
  const Vec3 normal = scaled(Vec3::at(plane), exponent);
  const double distance = std::ldexp(plane[3], exponent);
  (p + (distance - dot(p, normal)) / dot(normal, normal) * normal).copyTo(out);
  return 0;
}

int mth_Intersect2DLines(int options, double tolerance, const double p1[2], const double d1[2],
                         const double p2[2], const double d2[2], double *t1, double *t2,
                         double point[2]) {
  const Line<Vec2> first(MTH_DIRECTION, p1, d1), second(MTH_DIRECTION, p2, d2);
  const auto meeting = intersection(first, second, tolerance);
  if (!meeting) return MTH_PARALLELLINES;

  if (options & MTH_GIVE_POINT) second.at(meeting->second).copyTo(point);
  if ((options & MTH_GIVE_PARAMETERS) || !(options & MTH_GIVE_POINT)) {
    *t2 = meeting->second;
    *t1 = meeting->first;
  }
  return 0;
}

int mth_Intersect3DLines(int options, double tolerance, const double p1[3], const double d1[3],
                         const double p2[3], const double d2[3], double *t1, double *t2,
                         double point[3]) {
  const Line<Vec3> first(MTH_DIRECTION, p1, d1), second(MTH_DIRECTION, p2, d2);
  const bool first_is_point = dot(first.direction, first.direction) <= tolerance;
  const bool second_is_point = dot(second.direction, second.direction) <= tolerance;
  if (first_is_point || second_is_point) {
    *t1 = *t2 = 0;
    if (!second_is_point) return mth_PointToLine(MTH_DIRECTION, p2, d2, p1, point, t2);
    if (!first_is_point) return mth_PointToLine(MTH_DIRECTION, p1, d1, p2, point, t1);
    ((first.base + second.base) / 2).copyTo(point);
    return MTH_DEGENERATE_LINE;
  }

  const auto closest = closestApproach(first, second, tolerance);
  if (!closest) return MTH_PARALLELLINES;
  if (options & MTH_GIVE_PARAMETERS) {
    *t1 = closest->first;
    *t2 = closest->second;
  }
  if (options & MTH_GIVE_POINT) {
    const Vec3 on_first = first.at(closest->first), on_second = second.at(closest->second);
    (options & MTH_ON_SECOND_LINE ? on_second : (on_first + on_second) / 2).copyTo(point);
  }
  return 0;
}

int mth_DistanceBetween3DLines(int /*options*/, double tolerance, const double p1[3],
                               const double d1[3], const double p2[3], const double d2[3],
                               double *t1, double *t2, double *distance) {
  const Line<Vec3> first(MTH_DIRECTION, p1, d1), second(MTH_DIRECTION, p2, d2);
  if (dot(first.direction, first.direction) > tolerance &&
      dot(second.direction, second.direction) > tolerance) {
    if (const auto closest = closestApproach(first, second, tolerance)) {
      *t1 = closest->first;
      *t2 = closest->second;
      *distance = length(first.at(closest->first) - second.at(closest->second));
      return 0;
    }
  }

  double foot[3];
  mth_PointToLine(MTH_DIRECTION, p2, d2, p1, foot, t2);
  *distance = mth_GetDistance(3, p1, foot);
  *t1 = 0;
  return MTH_PARALLELLINES;
}
