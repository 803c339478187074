// The values that the geometry is written in: vectors, views of points, and the module's zero.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <vyx/mth.h>

namespace vyx::mth {

/// Lengths, components, divisors and determinants below this count as nothing.
constexpr double kZero = 1e-13;

constexpr double kLargest = std::numeric_limits<double>::max();

inline double square(double value) { return value * value; }

/// -1 for a negative value, otherwise 1.
inline double signOf(double value) { return value < 0 ? -1 : 1; }

/// The sum of `term(i)` from i = 0 upward. Callers see the rounding, so the order is fixed.
template <typename Term>
double sum(int count, Term term) {
  double total = 0;
  for (int i = 0; i < count; ++i) total += term(i);
  return total;
}

/// The direction of a vector of any dimension, whose components come from a function so that they
/// need no storage. A vector along an axis gives exactly that axis; one too short stays as it is.
template <typename Component>
class Direction {
 public:
  Direction(int dim, Component component)
      : component_(component), length_(lengthOf(dim)), axis_(exists() ? soleAxis(dim) : kNoAxis) {}

  double length() const { return length_; }
  bool exists() const { return length_ > kZero; }

  double operator[](int i) const {
    if (axis_ != kNoAxis) return i == axis_ ? signOf(component_(i)) : 0;
    return exists() ? component_(i) / length_ : component_(i);
  }

 private:
  static constexpr int kNoAxis = -1;

  /// The components are scaled by a power of 2 to a largest of about 1 first. That leaves the
  /// rounding of an ordinary vector as it was, but the squares of a long one cannot overflow.
  double lengthOf(int dim) const {
    double largest = 0;
    for (int i = 0; i < dim; ++i) largest = std::max(largest, std::abs(component_(i)));
    const int exponent = std::isfinite(largest) && largest > 0 ? -std::ilogb(largest) : 0;
    const double squares =
        sum(dim, [&](int i) { return square(std::ldexp(component_(i), exponent)); });
    return std::ldexp(std::sqrt(squares), -exponent);
  }

  int soleAxis(int dim) const {
    int axis = kNoAxis;
    for (int i = 0; i < dim; ++i) {
      if (std::abs(component_(i) / length_) < kZero) continue;
      if (axis != kNoAxis) return kNoAxis;
      axis = i;
    }
    return axis;
  }

  Component component_;
  double length_;
  int axis_;
};

/// A point or a vector of the plane.
struct Vec2 {
  double x = 0, y = 0;

  static Vec2 at(const double *p) { return {p[0], p[1]}; }
  void copyTo(double *p) const { p[0] = x, p[1] = y; }
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(double s, Vec2 v) { return {s * v.x, s * v.y}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double length(Vec2 v) { return std::sqrt(dot(v, v)); }
inline Vec2 transposed(Vec2 v) { return {v.y, v.x}; }

/// Positive when `b` points to the left of `a`.
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - b.x * a.y; }

inline bool coincide(Vec2 a, Vec2 b) {
  return std::abs(a.x - b.x) < kZero && std::abs(a.y - b.y) < kZero;
}

/// A point or a vector of space.
struct Vec3 {
  double x = 0, y = 0, z = 0;

  static Vec3 at(const double *p) { return {p[0], p[1], p[2]}; }
  void copyTo(double *p) const { p[0] = x, p[1] = y, p[2] = z; }

  double &operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 v) { return {-v.x, -v.y, -v.z}; }
inline Vec3 operator*(double s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
inline Vec3 operator/(Vec3 v, double s) { return {v.x / s, v.y / s, v.z / s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vec3 v) { return std::sqrt(dot(v, v)); }

inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}

/// The Direction of `v`.
inline Vec3 unit(Vec3 v) {
  const Direction direction(3, [v](int axis) { return v[axis]; });
  return {direction[0], direction[1], direction[2]};
}

/// If a unit vector all but lies along an axis, clears its other components and returns true.
inline bool snapToAxis(Vec3 &v) {
  for (int axis = 0; axis < 3; ++axis) {
    if (1 - std::abs(v[axis]) <= kZero) {
      v[(axis + 1) % 3] = v[(axis + 2) % 3] = 0;
      return true;
    }
  }
  return false;
}

inline double largestMagnitude(Vec2 v) { return std::max(std::abs(v.x), std::abs(v.y)); }
inline double largestMagnitude(Vec3 v) {
  return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
}

/// `v` times 2 to the power `exponent`, exactly unless that underflows or overflows.
inline Vec2 scaled(Vec2 v, int exponent) {
  return {std::ldexp(v.x, exponent), std::ldexp(v.y, exponent)};
}
inline Vec3 scaled(Vec3 v, int exponent) {
  return {std::ldexp(v.x, exponent), std::ldexp(v.y, exponent), std::ldexp(v.z, exponent)};
}

/// The power of 2 that scales a vector to a largest component in [1, 2), or 0 if none does. Sums of
/// products of the scaled components round as those of the vector itself would, but neither
/// underflow, losing their digits, nor overflow.
template <typename Vec>
int unitExponent(Vec v) {
  const double largest = largestMagnitude(v);
  return std::isfinite(largest) && largest > 0 ? -std::ilogb(largest) : 0;
}

/// A caller's array of `count` points, each `stride` doubles after the one before.
struct Points {
  const double *data;
  int count;
  int stride;

  const double *operator[](int i) const { return data + ptrdiff_t{i} * stride; }
  Vec2 xy(int i) const { return Vec2::at((*this)[i]); }

  /// Points of the plane get z = 0.
  Vec3 xyz(int i) const {
    const double *p = (*this)[i];
    return {p[0], p[1], stride > 2 ? p[2] : 0};
  }

  Points slice(int first, int size) const { return {(*this)[first], size, stride}; }

  /// The neighbours of a vertex, taking the points as a loop.
  int next(int i) const { return i + 1 < count ? i + 1 : 0; }
  int previous(int i) const { return i > 0 ? i - 1 : count - 1; }
};

/// The extent of points in x and y. That of no points has its minimum above its maximum.
struct Box {
  Vec2 min{kLargest, kLargest};
  Vec2 max{-kLargest, -kLargest};

  explicit Box(Points points) {
    for (int i = 0; i < points.count; ++i) {
      const Vec2 p = points.xy(i);
      min = {std::min(min.x, p.x), std::min(min.y, p.y)};
      max = {std::max(max.x, p.x), std::max(max.y, p.y)};
    }
  }
};

}  // namespace vyx::mth
