// Arithmetic, measures and comparisons of vectors of any dimension.

#include "mth/geometry.h"

using namespace vyx::mth;

// These arrays are writable globals, so code that stores into one changes the axis for its other
// readers.
double mth__XNormal[3] = {1, 0, 0};
double mth__ZNormal[3] = {0, 0, 1};

// Each element is read before it is written, so `out` may be `a` or `b` itself.
void mth_AddVector(int dim, const double *a, const double *b, double *out) {
  for (int i = 0; i < dim; ++i) out[i] = a[i] + b[i];
}

void mth_SubtractVector(int dim, const double *a, const double *b, double *out) {
  for (int i = 0; i < dim; ++i) out[i] = a[i] - b[i];
}

// The arguments swap places because the subtraction takes its second vector from its first: from
// (1, 1) to (4, 5) gives (3, 4).
void mth_MakeVector(int dim, const double *from, const double *to, double *out) {
  mth_SubtractVector(dim, to, from, out);
}

void mth_MultiplyVector(int dim, const double *a, double factor, double *out) {
  for (int i = 0; i < dim; ++i) out[i] = factor * a[i];
}

// A divisor too close to zero is refused before `out` is touched.
int mth_DivideVector(int dim, const double *a, double divisor, double *out) {
  if (std::abs(divisor) < kZero) return MTH_ZERO_DIVISOR;
  for (int i = 0; i < dim; ++i) out[i] = a[i] / divisor;
  return 0;
}

void mth_CrossVector(const double a[3], const double b[3], double out[3]) {
  cross(Vec3::at(a), Vec3::at(b)).copyTo(out);
}

// `out` is written even when there is no direction, so callers must go by the returned code.
int mth_UnitizeVector(int dim, const double *a, double *out) {
  const Direction direction(dim, [a](int i) { return a[i]; });
  for (int i = 0; i < dim; ++i) out[i] = direction[i];
  return direction.exists() ? 0 : MTH_ZERO_VECTOR;
}

int mth_OffsetPointAlongAxis(int /*options*/, const double point[3], double distance,
                             const double axis[3], double out[3]) {
  double direction[3];
  // Unitizing first makes `distance` a true length however long the axis is. An axis without a
  // direction returns here, with `out` untouched.
  if (const int error = mth_UnitizeVector(3, axis, direction)) return error;
  (Vec3::at(point) + distance * Vec3::at(direction)).copyTo(out);
  return 0;
}

double mth_DotVector(int dim, const double *a, const double *b) {
  return sum(dim, [&](int i) { return a[i] * b[i]; });
}

double mth_GetVectorMag(int dim, const double *a) { return std::sqrt(mth_DotVector(dim, a, a)); }

double mth_GetSquaredDistance(int dim, const double *a, const double *b) {
  return sum(dim, [&](int i) { return square(b[i] - a[i]); });
}

double mth_GetDistance(int dim, const double *a, const double *b) {
  return std::sqrt(mth_GetSquaredDistance(dim, a, b));
}

// A vector of zero length gives 0, the same as a right angle. The clamp matters because rounding
// can carry the quotient just past 1, where std::acos() returns NaN.
double mth_CosineTwoVectors(const double *a, const double *b, int dim) {
  const double lengths = std::sqrt(mth_DotVector(dim, a, a) * mth_DotVector(dim, b, b));
  return lengths > 0 ? std::clamp(mth_DotVector(dim, a, b) / lengths, -1.0, 1.0) : 0;
}

// Any `n` below 2 gives 1. The last exact result is 12! = 479001600; 13! already comes back as
// 1932053504.
int mth_GetFactorial(int n) {
  uint32_t product = 1;  // Wraps round, and is 0 from 34! on.
  for (int factor = 2; factor <= n && product != 0; ++factor) product *= factor;
  return static_cast<int>(product);
}

// Each coordinate is held to the tolerance on its own, so points may lie further apart than kZero
// in a straight line and still coincide.
int mth_CheckCoinPoint(int dim, const double *a, const double *b) {
  int i = 0;
  while (i < dim && std::abs(a[i] - b[i]) <= kZero) ++i;
  return i >= dim;
}

// Returns the index of the first pair that differs, or -1 if none does. A result of 0 therefore
// means a difference at the very start.
int mth_CompareDouble(int count, const double *a, const double *b) {
  for (int i = 0; i < count; ++i) {
    if (std::abs(a[i] - b[i]) > kZero) return i;
  }
  return -1;
}

int mth_CompareLocation(int dim, const double *a, const double *b, double tolerance) {
  return mth_GetDistance(dim, a, b) <= tolerance;
}

int mth_CheckCoinPointsTol(int /*options*/, double tolerance, int dim, const double *a,
                           const double *b) {
  return mth_CompareLocation(dim, a, b, tolerance);
}

// The tolerance is relative to the longer vector: (100, 0) and (101, 0) differ by 1/101, which
// passes at 0.01. Two vectors that are both negligible count as equal, which also keeps zero out
// of the division.
int mth_CompareVector(int dim, const double *a, const double *b, double tolerance) {
  const double longer = std::max(mth_GetVectorMag(dim, b), mth_GetVectorMag(dim, a));
  if (longer <= tolerance || longer <= kZero) return 1;
  return mth_GetDistance(dim, a, b) / longer <= tolerance;
}

// The sum is divided by `count`, which must be above 0.
int mth_AveragePoints(int /*options*/, int dim, int count, const double *points, double *out) {
  const Points set{points, count, dim};
  for (int axis = 0; axis < dim; ++axis) {
    out[axis] = sum(count, [&](int i) { return set[i][axis]; }) / count;
  }
  return 0;
}

// With `accumulate` the bounds passed in are widened; without it they are replaced. A count of 0
// leaves them alone.
void mth_FindMinMaxCoord(int accumulate, int dim, int count, const double *points, double *min,
                         double *max) {
  // One comparison can settle a coordinate here because a value below the minimum cannot exceed
  // the maximum. That needs bounds with `min` no greater than `max` on entry.
  if (accumulate && count == 1) {
    for (int axis = 0; axis < dim; ++axis) {
      if (points[axis] < min[axis]) {
        min[axis] = points[axis];
      } else if (points[axis] > max[axis]) {
        max[axis] = points[axis];
      }
    }
    return;
  }

  const Points set{points, count, dim};
  // Ordering a pair first leaves one comparison with each bound: three for two points.
  for (int64_t first = 0; first < count; first += 2) {
    const double *a = set[static_cast<int>(first)];
    // With an odd count the last point is paired with itself: three points make the pairs (0, 1)
    // and (2, 2).
    const double *b = first + 1 < count ? a + dim : a;
    // The first pair sets the bounds without reading them, so they may be uninitialized unless
    // accumulating.
    const bool fresh = first == 0 && !accumulate;
    for (int axis = 0; axis < dim; ++axis) {
      const auto [low, high] = std::minmax(a[axis], b[axis]);
      if (fresh || low < min[axis]) min[axis] = low;
      if (fresh || high > max[axis]) max[axis] = high;
    }
  }
}
