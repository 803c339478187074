// The ranges of polar angle that chains of points sweep, seen from the origin.

#include <functional>

#include "mth/geometry.h"
#include "mth/results.h"
#include "mth/turns.h"

namespace vyx::mth {
namespace {

constexpr double kOrigin[2] = {0, 0};
constexpr int kQuartersPerTurn = 4;

int polarAngle(const double *point, double &angle) {
  int32_t status;
  mth_GetAngle2DPoint(0, point, &angle, &status);
  return status == MTH_ANGLE_AT_ORIGIN ? fail(MTH_ORIGIN_POINT) : 0;
}

/// How many axes a step crosses or arrives on. A coordinate below the zero puts a point on the
/// axis, as it does for its polar angle: a step that is too short a turn to count, but that strays
/// across an axis and back, then crosses none.
int axesReached(Vec2 from, Vec2 to) {
  const auto on_axes = [](Vec2 v) {
    return Vec2{std::abs(v.x) < kZero ? 0 : v.x, std::abs(v.y) < kZero ? 0 : v.y};
  };
  from = on_axes(from);
  to = on_axes(to);
  const bool arrives = (to.x == 0 && from.x != 0) || (to.y == 0 && from.y != 0);
  return int{arrives} + int{from.x * to.x < 0} + int{from.y * to.y < 0};
}

/// The angle at which a counter-clockwise run from `start` ends, given its end's polar angle and
/// the number of axes that it reached, which tells its whole turns.
double unwind(double start, double polar, int64_t quarters) {
  const auto is_turn_ahead = [](double a, double b) { return a - b > kTurn - kSameAngle; };
  double end = turnWhile(polar, std::less(), start - kSameAngle, kTurn);
  end = turnWhile(end, is_turn_ahead, start, -kTurn);

  const int64_t spare = quarters % kQuartersPerTurn;
  if (std::abs(end - start) <= kSameAngle && spare > 1) end += kTurn;
  // A whole number of turns' worth of axes leaves the end less than a quarter turn either side of
  // the start: past it, or short of it with the last turn unfinished. A half turn tells the two
  // apart with room to spare, where a start just after an axis would round three quarters away.
  if (spare == 0 && end - start > kHalfTurn) --quarters;
  const int64_t turns = quarters / kQuartersPerTurn;
  return end + static_cast<double>(turns) * kTurn;
}

/// Widens [min, max], which starts as the angle of the first point, by each run of steps that turn
/// the same way about the origin.
int sweepRuns(Points chain, double &min, double &max) {
  double angle = min;    // Where the run began, counting whole turns.
  double sense = 0;      // 1 counter-clockwise, -1 clockwise, 0 before the first run.
  double turning = 0;    // Of the step that leaves the point, or else of the last step.
  int64_t quarters = 0;  // Axes reached in the run, up to the point `counted`.
  int counted = 0;

  for (int i = 0; i < chain.count; ++i) {
    const bool last = i == chain.count - 1;
    if (!last) turning = cross(chain.xy(i), chain.xy(i + 1));
    const bool turns = std::abs(turning) > kZero;
    // A step without a turn stays on its ray, so its axes can wait for the next turn; but the run
    // ends at the last point whatever its last step does.
    if (turns || last) {
      quarters += axesReached(chain.xy(counted), chain.xy(i));
      counted = i;
    }
    if (!last && (!turns || signOf(turning) == sense)) continue;

    if (sense != 0) {
      double polar;
      if (const int error = polarAngle(chain[i], polar)) return error;
      // Clockwise is the mirror image. Adding 0 keeps the mirror from giving -0.
      angle = sense * unwind(sense * angle, sense * polar, quarters) + 0.0;
      quarters = 0;
      if (sense > 0) max = std::max(max, angle);
      if (sense < 0) min = std::min(min, angle);
    }
    sense = signOf(turning);
  }
  return 0;
}

/// Whether a step passes the origin between its ends. One that has the origin exactly between them
/// does at any tolerance, 0 included, though its distance from the origin may round above it.
bool passesOrigin(const double *from, const double *to, double tolerance) {
  const Vec2 a = Vec2::at(from), b = Vec2::at(to);
  if (cross(a, b) == 0 && dot(a, b) < 0) return true;
  double foot[2], t;
  return mth_PointToLineDistProjParm(0, 2, kOrigin, from, to, foot, &t) < tolerance && 0 < t &&
         t < 1;
}

/// Cuts a chain where it comes to the origin, and appends the range of each piece.
int sweepPieces(Points chain, double tolerance, Vector<double> &ranges) {
  const auto at_origin = [&](int i) { return length(chain.xy(i)) <= tolerance; };
  for (int first = 0, end = 0; first < chain.count; first = end) {
    end = first + 1;
    if (at_origin(first)) continue;
    while (end < chain.count && !at_origin(end) &&
           !passesOrigin(chain[end - 1], chain[end], tolerance)) {
      ++end;
    }

    double range[2];
    if (const int error = mth__SweepAnglesContPoints(0, chain.stride, end - first, chain[first],
                                                     tolerance, &range[0], &range[1])) {
      return error;
    }
    if (!ranges.append(range)) return failFatally(MTH_NOMEMORY);
  }
  return 0;
}

/// Finds one range for each of a loop's chains, or none at all if a chain is not one piece.
int sweepChains(Points loop, int chain_count, const int32_t *lengths, double tolerance,
                Vector<double> &ranges) {
  for (int k = 0, first = 0; k < chain_count; first += lengths[k++]) {
    if (lengths[k] > loop.count - first) return fail(MTH_INVALID_RANGE);
    const size_t before = ranges.size();
    if (const int error = sweepPieces(loop.slice(first, lengths[k]), tolerance, ranges)) {
      return error;
    }
    if (ranges.size() != before + 2) {
      ranges.clear();
      break;
    }
  }
  return 0;
}

/// Hands out ranges; when there are none, only the count is written.
int handOutRanges(const Vector<double> &found, int32_t *count, double **ranges) {
  double *unused;
  return handOut(found, 2, count, found.empty() ? &unused : ranges);
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

int mth__SweepAnglesContPoints(int /*options*/, int stride, int count, const double *points,
                               double /*tolerance*/, double *start, double *end) {
  if (count < 1) return fail(MTH_INVALID_RANGE);
  if (const int error = polarAngle(points, *start)) return error;
  *end = *start;
  if (count == 1) return 0;

  if (const int error = sweepRuns({points, count, stride}, *start, *end)) return error;
  // A chain winds less often than it has points, which bounds these loops.
  for (; *start < -kSameAngle; *start += kTurn) *end += kTurn;
  for (; *start >= kTurn - kSameAngle; *start -= kTurn) *end -= kTurn;
  return 0;
}

int mth_SweepAnglesContPoints(int /*options*/, int stride, int count, const double *points,
                              double tolerance, int32_t *range_count, double **ranges) {
  Vector<double> found;
  if (const int error = sweepPieces({points, count, stride}, tolerance, found)) return error;
  return handOutRanges(found, range_count, ranges);
}

int mth_SweepAnglesLoop(int /*options*/, int stride, int chain_count, const int32_t *chain_lengths,
                        int count, const double *points, double tolerance, int32_t *range_count,
                        double **ranges, int32_t *on_loop) {
  int32_t place;
  if (const int error = mth_PointInLoop(0, stride, kOrigin, count, points, tolerance, &place)) {
    return error;
  }
  *on_loop = place == MTH_POINT_ON_LOOP;

  const Points loop{points, count, stride};
  Vector<double> found;
  if (place == MTH_POINT_INSIDE) {
    const int error = sweepChains(loop, chain_count, chain_lengths, tolerance, found);
    return error ? error : handOutRanges(found, range_count, ranges);
  }

  if (const int error = sweepPieces(loop, tolerance, found)) return error;
  const size_t pieces = found.size() / 2;
  if (pieces == 2) {
    return mth_SweepAnglesMerge(MTH_JOIN_TOUCHING, 2, found.data(), range_count, ranges);
  }
  if (pieces > 2) found.clear();
  return handOutRanges(found, range_count, ranges);
}
