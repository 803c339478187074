// Open chains of points of the plane: inserting a point, and where a segment meets them.

#include "mth/geometry.h"
#include "mth/results.h"

namespace vyx::mth {
namespace {

bool inUnitInterval(double t) { return 0 <= t && t <= 1; }

/// Whether a string turns by no more than a right angle at the end of its edge `k`. After the last
/// edge it is taken to go on to its second point, as a closed string does.
bool carriesOn(Points string, int k) {
  const Vec2 corner = string.xy(k + 1);
  const Vec2 after = string.xy(k + 2 < string.count ? k + 2 : 1);
  return dot(corner - string.xy(k), corner - after) <= 0;
}

/// Appends the parameters along a segment at which it meets one string.
bool appendHits(Vec2 start, Vec2 direction, Points string, Vector<double> &hits) {
  const size_t first_hit = hits.size();
  const auto is_known = [&](double u) {
    return std::any_of(hits.begin() + first_hit, hits.end(),
                       [u](double hit) { return std::abs(hit - u) <= kZero; });
  };

  for (int k = 0; k + 1 < string.count; ++k) {
    const Vec2 edge = string.xy(k + 1) - string.xy(k);
    const double determinant = cross(edge, direction);
    if (std::abs(determinant) <= kZero) continue;

    const Vec2 gap = string.xy(k) - start;
    const double on_segment = cross(edge, gap) / determinant;
    const double on_edge = cross(direction, gap) / determinant;
    if (!inUnitInterval(on_segment) || !inUnitInterval(on_edge)) continue;

    const bool at_vertex = on_edge <= kZero || 1 - on_edge <= kZero;
    if (at_vertex && carriesOn(string, k) && is_known(on_segment)) continue;
    if (!hits.push(on_segment)) return false;
  }
  return true;
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

int mth_InsertPoint2D(const double point[2], int index, int32_t *count, double *points) {
  if (index < 0 || index > *count || *count == INT32_MAX) return fail(MTH_INVALID_RANGE);

  const Vec2 inserted = Vec2::at(point);
  double *slot = points + 2 * ptrdiff_t{index};
  double *end = points + 2 * ptrdiff_t{*count};
  if (slot != end && coincide(Vec2::at(slot), inserted)) return MTH_SAMEPOINT;
  std::copy_backward(slot, end, end + 2);
  inserted.copyTo(slot);
  ++*count;
  return 0;
}

int mth_GetLineStringInter2D(const double segment[4], int string_count, const int32_t *counts,
                             const double *points, int32_t *hit_count, double **parameters) {
  const Vec2 start = Vec2::at(segment);
  const Vec2 direction = Vec2::at(segment + 2) - start;
  Vector<double> hits;
  for (int i = 0; i < string_count; ++i) {
    const Points string{points, std::max(counts[i], 0), 2};
    if (!appendHits(start, direction, string, hits)) return failFatally(MTH_NOMEMORY);
    points = string[string.count];
  }
  return handOut(hits, 1, hit_count, parameters);
}
