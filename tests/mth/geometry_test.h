// What the geometry tests share: arrays of doubles, their matchers, and seeded random ones.
#pragma once

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {

using Doubles = std::vector<double>;

constexpr double kPi = std::numbers::pi;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Fills outputs, to show what was not written.
constexpr double kUnset = -777;

inline Doubles unset(size_t count) { return Doubles(count, kUnset); }

/// The address of a list of values, valid to the end of the statement.
inline const double *at(const Doubles &values) { return values.data(); }

/// The number of points in a packed array.
inline int countOf(const Doubles &points, int dim) { return static_cast<int>(points.size()) / dim; }

inline auto IsNear(const Doubles &expected, double tolerance = 1e-12) {
  return testing::Pointwise(testing::DoubleNear(tolerance), expected);
}

/// Frees an array that the library handed out and returns its copy.
inline Doubles take(double *array, int count) {
  Doubles copy(array, array + count);
  vyx_Free(0, array);
  return copy;
}

inline void append(Doubles &list, const Doubles &more) {
  for (const double value : more) list.push_back(value);
}

class GeometryTest : public LibraryTest {
 protected:
  int randomInt(int low, int high) { return low + static_cast<int>(engine_() % (high - low + 1)); }

  double random(double low = -1, double high = 1) {
    return low + (high - low) * (static_cast<double>(engine_()) / std::mt19937::max());
  }

  Doubles randoms(int count) {
    Doubles values(count);
    for (double &value : values) value = random();
    return values;
  }

 private:
  std::mt19937 engine_{1};
};

}  // namespace vyx::testkit
