// Polar angles, turns in the plane, and periodic values.

#include <functional>

#include "mpm/report.h"
#include "mth/geometry.h"
#include "mth/turns.h"

using namespace vyx;
using namespace vyx::mth;

double mth_GetAtan2(double y, double x) {
  if (x == 0 && y == 0) return 0;
  const double angle = std::atan2(y, x);
  return angle < 0 ? angle + kTurn : angle;
}

int mth_GetAngle2DPoint(int /*options*/, const double point[2], double *angle, int32_t *status) {
  const auto [x, y] = Vec2::at(point);
  if (coincide({x, y}, {0, 0})) {
    *status = MTH_ANGLE_AT_ORIGIN;
    return 0;
  }

  *status = MTH_ANGLE_FOUND;
  if (std::abs(x) < kZero) {
    *angle = y > 0 ? kQuarterTurn : kThreeQuarterTurn;
  } else if (x > 0) {
    *angle = std::atan(y / x) + (y < 0 ? kTurn : 0);
  } else {
    *angle = std::atan(y / x) + kHalfTurn;
  }
  return 0;
}

void mth_GetAngleSinCos(double angle, double *sine, double *cosine) {
  Vec2 ray{std::cos(angle), std::sin(angle)};
  if (std::abs(ray.y) < kZero) {
    ray = {signOf(ray.x), 0};
  } else if (std::abs(ray.x) < kZero) {
    ray = {0, signOf(ray.y)};
  }
  *sine = ray.y;
  *cosine = ray.x;
}

void mth_RotateVector2D(double angle, const double vector[2], double out[2]) {
  double sine, cosine;
  mth_GetAngleSinCos(angle, &sine, &cosine);
  const auto [x, y] = Vec2::at(vector);
  Vec2{x * cosine - y * sine, x * sine + y * cosine}.copyTo(out);
}

int mth_OffsetPoint(const double point[3], double angle, double distance, double out[3]) {
  (Vec2::at(point) + distance * Vec2{std::cos(angle), std::sin(angle)}).copyTo(out);
  out[2] = point[2];
  return 0;
}

int mth_NormalizeAngles(int /*options*/, double *start, double *end, double tolerance) {
  *start = turnWhile(*start, std::less(), -tolerance, kTurn);
  *start = turnWhile(*start, std::greater_equal(), kTurn + tolerance, -kTurn);
  *end = turnWhile(*end, std::less_equal(), *start - tolerance, kTurn);
  *end = turnWhile(*end, std::greater(), *start + kTurn + tolerance, -kTurn);
  if (std::abs(*end - *start) < tolerance) *end += kTurn;
  return 0;
}

int mth_NormalizeParameterToRange(int options, double start, double period, double *parameter) {
  if (period < std::numeric_limits<double>::epsilon()) return fail(MTH_INVALID_RANGE);

  double &t = *parameter;
  const double end = start + period;
  if ((options & MTH_INCLUDE_END) && start < t && t <= end) return 0;
  if ((options & MTH_INCLUDE_START) && start <= t && t < end) return 0;

  t = std::fmod(t - start, period) + start;
  if (t < start) t += period;
  // A remainder within rounding of a whole period below the start may still fall short of it; it
  // is the start's own place.
  if (t < start) t = start;
  if (options & MTH_INCLUDE_END) {
    if (t == start) t += period;
  } else if (t >= end) {
    // A remainder within rounding of a whole period comes to the end, which this range leaves out;
    // its start is the same place.
    t = start;
  }
  return 0;
}
