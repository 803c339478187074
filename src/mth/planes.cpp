// Whether points lie in a plane, and in which.

#include "mth/geometry.h"

namespace vyx::mth {
namespace {

/// The points `p` with dot(normal, p) + offset = 0.
struct Plane {
  Vec3 normal;
  double offset;
};

/// The normal equations for one coordinate as a linear function of the other two. Their sums are
/// taken about a point of the set: about the origin, the distance from it would drown the spread.
class PlaneFit {
 public:
  explicit PlaneFit(Points points) : origin_(points.xyz(0)), count_(points.count) {
    for (int i = 0; i < points.count; ++i) {
      const Vec3 v = points.xyz(i) - origin_;
      sum_ = sum_ + v;
      squares_ = squares_ + Vec3{v.x * v.x, v.y * v.y, v.z * v.z};
      products_ = products_ + Vec3{v.x * v.y, v.y * v.z, v.z * v.x};
    }
    for (int axis = 1; axis < 3; ++axis) {
      if (std::abs(determinant(axis)) > std::abs(determinant(first_))) first_ = axis;
    }
  }

  bool solvable() const { return std::abs(determinant(first_)) > kZero; }

  /// Solves `p[b] = x * p[k] + y * p[a] + z` by Cramer's rule.
  Plane solve() const {
    const int k = first_, a = (k + 1) % 3, b = (k + 2) % 3;
    const Vec3 cofactor = cofactors(k);
    const double u = sum_[a] * sum_[b] - count_ * products_[a];
    const double v = sum_[a] * products_[a] - sum_[b] * squares_[a];
    const double w = sum_[b] * products_[k] - sum_[k] * products_[a];
    const auto [x, y, z] = Vec3{products_[b] * cofactor.x + products_[k] * u + sum_[k] * v,
                                -squares_[k] * u + products_[b] * cofactor.y + sum_[k] * w,
                                -squares_[k] * v - products_[k] * w + products_[b] * cofactor.z} /
                           determinant(k);

    Vec3 normal;
    normal[k] = x;
    normal[a] = y;
    normal[b] = -1;
    const double scale = std::sqrt(1 + x * x + y * y);
    return {normal / scale, (z - dot(normal, origin_)) / scale};
  }

 private:
  /// Of the first column of the equations whose free coordinates are `k` and the next.
  Vec3 cofactors(int k) const {
    const int a = (k + 1) % 3;
    return {count_ * squares_[a] - square(sum_[a]), sum_[k] * sum_[a] - count_ * products_[k],
            sum_[a] * products_[k] - sum_[k] * squares_[a]};
  }

  double determinant(int k) const {
    return dot(Vec3{squares_[k], products_[k], sum_[k]}, cofactors(k));
  }

  Vec3 origin_;
  double count_;
  Vec3 sum_;
  Vec3 squares_;
  Vec3 products_;  ///< Of each coordinate with the next, in a cycle.
  int first_ = 0;  ///< The first free coordinate of the best-conditioned equations.
};

bool holds(const Plane &plane, Points points, double tolerance) {
  for (int i = 0; i < points.count; ++i) {
    const bool near_enough = std::abs(dot(plane.normal, points.xyz(i)) + plane.offset) <= tolerance;
    if (!near_enough) return false;
  }
  return true;
}

/// Whether the path bends, in x and y, at inner point `i`. It looks past neighbours that repeat
/// the point for as long as they do so on both sides.
bool bendsAt(Points points, int i, double tolerance) {
  Vec2 ahead, back;
  for (int reach = 1; reach <= i && reach < points.count - i; ++reach) {
    ahead = points.xy(i + reach) - points.xy(i);
    back = points.xy(i - reach) - points.xy(i);
    if (length(ahead) >= kZero || length(back) >= kZero) break;
  }
  return std::abs(cross(ahead, back)) > tolerance;
}

bool bends(Points points, double tolerance) {
  for (int i = 1; i < points.count - 1; ++i) {
    if (bendsAt(points, i, tolerance)) return true;
  }
  return false;
}

Vec3 centroid(Points points) {
  // About a point of the set, so that the distance from the origin does not drown the spread.
  const Vec3 origin = points.xyz(0);
  Vec3 total;
  for (int i = 0; i < points.count; ++i) total = total + (points.xyz(i) - origin);
  return origin + total / points.count;
}

/// The plane with its normal snapped to an axis, or else with its tiny components cleared, if the
/// plane so snapped still holds the points; otherwise the plane as it is. A snapped normal has
/// length 1, and the snapped plane passes through the points' centroid.
Plane snapped(const Plane &plane, Points points, double tolerance) {
  Vec3 normal = plane.normal;
  if (snapToAxis(normal)) {
    for (int axis = 0; axis < 3; ++axis) {
      if (normal[axis] != 0) normal[axis] = signOf(normal[axis]);
    }
  } else {
    bool cleared = false;
    for (int axis = 0; axis < 3; ++axis) {
      if (normal[axis] != 0 && std::abs(normal[axis]) <= kZero) {
        normal[axis] = 0;
        cleared = true;
      }
    }
    if (!cleared) return plane;
    normal = normal / length(normal);
  }
  const Plane candidate{normal, -dot(normal, centroid(points))};
  return holds(candidate, points, tolerance) ? candidate : plane;
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx::mth;

int mth_PointIn3PtPlane(const double a[3], const double b[3], const double c[3],
                        const double point[3], double tolerance) {
  const Vec3 corner = Vec3::at(b);
  const Vec3 normal = cross(Vec3::at(a) - corner, Vec3::at(c) - corner);
  if (length(normal) <= tolerance) return MTH_PLANE_UNDEFINED;
  const double height = dot(unit(normal), Vec3::at(point) - corner);
  return std::abs(height) <= tolerance ? MTH_PLANE_FITS : MTH_PLANE_MISSES;
}

int mth_PointsInPlane(int options, const double *points, int count, double tolerance,
                      double normal[3], double *distance) {
  if (count < 1) return MTH_PLANE_UNDEFINED;
  const auto answer = [&](int verdict, Vec3 plane_normal, double plane_distance) {
    plane_normal.copyTo(normal);
    *distance = plane_distance;
    return verdict;
  };

  constexpr Vec3 kUp{0, 0, 1};
  const Points set{points, count, 3};
  const double height = set.xyz(0).z;
  const bool level = holds({kUp, -height}, set, tolerance);
  if (level && std::abs(height) <= tolerance) {
    return answer(bends(set, tolerance) ? MTH_PLANE_XY : MTH_PLANE_XY_COLLINEAR, kUp, 0);
  }
  if (count < 3) return MTH_PLANE_UNDEFINED;

  const PlaneFit fit(set);
  if (!fit.solvable()) return MTH_PLANE_UNDEFINED;
  if (level) return answer(MTH_PLANE_FITS, kUp, height);

  const Plane plane = fit.solve();
  const int verdict =
      count == 3 || holds(plane, set, tolerance) ? MTH_PLANE_FITS : MTH_PLANE_MISSES;
  if (verdict == MTH_PLANE_MISSES && !(options & MTH_BEST_PLANE)) return verdict;
  const Plane handed_out = snapped(plane, set, tolerance);
  return answer(verdict, handed_out.normal, -handed_out.offset);
}

double mth_GetPolygonArea(int count, const double *points) {
  const Points polygon{points, count, 3};
  double area = 0;
  for (int k = 2; k < count; ++k) {
    double foot[3], t;
    const double height =
        mth_PointToLineDistProjParm(0, 3, polygon[k - 1], polygon[k], polygon[0], foot, &t);
    area += mth_GetDistance(3, polygon[0], polygon[k]) * height / 2;
  }
  return area;
}
