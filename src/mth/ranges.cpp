// Joining ranges that overlap, along an axis or round a circle.

#include "mth/geometry.h"
#include "mth/results.h"
#include "mth/turns.h"

namespace vyx::mth {
namespace {

/// Sorts pairs {start, end} by their starts and appends their unions to `joined`. A range joins
/// the one before it when it starts less than `slack` past that one's end.
bool joinRanges(int count, double *ranges, double slack, Vector<double> &joined) {
  mth_SortDoubleArrayByBubble(MTH_ASCENDING, count, 2, ranges, 0, nullptr);
  const Points sorted{ranges, count, 2};
  for (int i = 0; i < count; ++i) {
    const auto [start, end] = sorted.xy(i);
    if (i > 0 && start < joined.back() + slack) {
      joined.back() = std::max(joined.back(), end);
    } else if (!joined.append({sorted[i], 2})) {
      return false;
    }
  }
  return true;
}

/// Folds the first of several angle ranges into the last if that reaches it a turn later.
void joinAcrossSeam(Vector<double> &ranges, double slack) {
  if (ranges.size() <= 2) return;
  double &last_end = ranges.back();
  if (last_end > kTurn - kSameAngle && last_end + slack > ranges[0] + kTurn) {
    last_end = std::max(last_end, ranges[1] + kTurn);
    std::copy(ranges.begin() + 2, ranges.end(), ranges.begin());
    ranges.truncate(ranges.size() - 2);
  }
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

int mth_FindActiveRanges(int /*options*/, int count, const double *boxes, int axis,
                         int32_t *range_count, double **ranges) {
  if (count <= 0) return failFatally(MTH_INVALID_RANGE);
  if (axis < 0 || axis > 2) return fail(MTH_INVALID_OPT);

  const Points corners{boxes, count, 6};
  Vector<double> extents, joined;
  for (int i = 0; i < count; ++i) {
    const Vec3 min = Vec3::at(corners[i]), max = Vec3::at(corners[i] + 3);
    if (min.x > max.x || min.y > max.y || min.z > max.z) return fail(MTH_MINMAX);
    if (!extents.push(min[axis]) || !extents.push(max[axis])) return failFatally(MTH_NOMEMORY);
  }
  if (!joinRanges(count, extents.data(), 0, joined)) return failFatally(MTH_NOMEMORY);
  return handOut(joined, 2, range_count, ranges);
}

int mth_SweepAnglesMerge(int options, int count, double *ranges, int32_t *merged_count,
                         double **merged) {
  const double slack = options & MTH_JOIN_TOUCHING ? kSameAngle : -kSameAngle;
  Vector<double> joined;
  if (!joinRanges(count, ranges, slack, joined)) return failFatally(MTH_NOMEMORY);
  joinAcrossSeam(joined, slack);
  return handOut(joined, 2, merged_count, merged);
}
