// Points and segments against a rectangle {umin, umax, vmin, vmax}.

#include "mth/geometry.h"

namespace vyx::mth {
namespace {

// Points are indexed by axis, so the same code serves u and v, and `1 - axis` is the other
// coordinate. Points are clamped, segments are matched to a side, or segments are trimmed one axis
// after the other, with the result written over the caller's points.
constexpr int kU = 0, kV = 1;

struct Interval {
  double min, max;
};

Interval extentAlong(int axis, const double bounds[4]) {
  return axis == kU ? Interval{bounds[0], bounds[1]} : Interval{bounds[2], bounds[3]};
}

/// If the segment crosses the line where coordinate `axis` is `limit`, moves `end` onto that line.
void cutAt(int axis, double limit, double *end, const double p[2], const double q[2]) {
  const bool crosses = std::min(p[axis], q[axis]) < limit && limit < std::max(p[axis], q[axis]);
  if (!crosses) return;

  const int other = 1 - axis;
  const double span = q[axis] - p[axis];
  if (std::abs(span) > kZero) {
    // Interpolates the other coordinate: from (-2, 0) to (2, 4) with u cut at 0 it is (0 * 2 + 4 *
    // 2) / 4 = 2. `end` is `p` or `q` itself, so its own coordinate along `axis` may change only
    // after this.
    end[other] = (p[other] * (q[axis] - limit) + q[other] * (limit - p[axis])) / span;
  }
  end[axis] = limit;
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx::mth;

int mth_PointForceInBounds2D(int /*options*/, double point[2], const double bounds[4]) {
  for (const int axis : {kU, kV}) {
    const auto [min, max] = extentAlong(axis, bounds);
    point[axis] = point[axis] < min ? min : std::min(point[axis], max);
  }
  return 0;
}

int mth_PointsOnBounds(int /*options*/, const double segment[6], const double bounds[4],
                       double tolerance, int32_t *side, int32_t *direction, int32_t *partial) {
  *side = MTH_SIDE_NONE;
  *direction = 0;
  *partial = 1;

  const auto meet = [tolerance](double a, double b) { return std::abs(a - b) < tolerance; };
  const double *p = segment, *q = segment + 3;
  const int fixed = meet(p[kU], q[kU]) ? kU : kV;
  // A segment that slants along both axes lies on no side.
  if (!meet(p[fixed], q[fixed])) return 0;

  const Interval across = extentAlong(fixed, bounds);
  if (meet(p[fixed], across.min)) {
    *side = fixed == kU ? MTH_SIDE_UMIN : MTH_SIDE_VMIN;
  } else if (meet(p[fixed], across.max)) {
    *side = fixed == kU ? MTH_SIDE_UMAX : MTH_SIDE_VMAX;
  } else {
    return 0;
  }

  const int running = 1 - fixed;
  const Interval edge = extentAlong(running, bounds);
  const auto [low, high] = std::minmax(p[running], q[running]);
  *direction = q[running] > p[running] ? MTH_ASCENDING : MTH_DESCENDING;
  *partial = !(meet(low, edge.min) && meet(high, edge.max));
  return 0;
}

int mth__2DLineTrimBounds(int /*options*/, double p[2], double q[2], const double bounds[4]) {
  for (const int axis : {kU, kV}) {
    const auto [min, max] = extentAlong(axis, bounds);
    const bool ascends = p[axis] < q[axis];
    // The lower end is cut at the minimum and the upper at the maximum. Each cut works on the
    // points the last one left, and a segment wholly outside crosses no limit and stays unchanged.
    cutAt(axis, min, ascends ? p : q, p, q);
    cutAt(axis, max, ascends ? q : p, p, q);
  }
  return 0;
}
