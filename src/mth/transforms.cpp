// Rotation matrices, frames and rigid transforms.

#include <array>

#include "mpm/report.h"
#include "mth/geometry.h"

namespace vyx::mth {
namespace {

using Transform = std::array<double, 16>;

/// The axes of a local system.
struct Frame {
  Vec3 x, y, z;

  // Component r of the three axes, which is row r of the matrix that has the axes as its columns.
  Vec3 row(int r) const { return {x[r], y[r], z[r]}; }

  void copyAsRows(double matrix[9]) const {
    x.copyTo(matrix);
    y.copyTo(matrix + 3);
    z.copyTo(matrix + 6);
  }

  void copyAsColumns(double matrix[9]) const { Frame{row(0), row(1), row(2)}.copyAsRows(matrix); }
};

/// The product of `v` with the first three columns of three rows, each `width` doubles long.
Vec3 multiply(const double *rows, int width, Vec3 v) {
  // The width is 3 for a rotation matrix and 4 for a transform, whose fourth column is then
  // stepped over.
  const Points row{rows, 3, width};
  return {dot(row.xyz(0), v), dot(row.xyz(1), v), dot(row.xyz(2), v)};
}

void copyTransform(int options, const Transform &transform, double *out) {
  // Without MTH_4X4 the last row, 0 0 0 1, is left out, and out needs room for 12 doubles instead
  // of 16.
  std::copy_n(transform.begin(), options & MTH_4X4 ? 16 : 12, out);
}

Transform product(const Transform &a, const Transform &b) {
  Transform result;
  mth_MatrixProduct(0, 4, 4, 4, a.data(), b.data(), result.data());
  return result;
}

/// Expresses in global terms a motion that is given in a frame whose Z axis is the given line.
int moveAboutLine(int options, const double point[3], const double axis[3], const Transform &motion,
                  double *out) {
  double x[3], y[3], z[3];
  Transform to_global, to_local;
  // An axis that cannot be unitized stops here, before mth_FindTwoPerpAxesToAxis() divides by its
  // largest component.
  if (const int error = mth_UnitizeVector(3, axis, z)) return error;
  if (const int error = mth_FindTwoPerpAxesToAxis(0, z, x, y)) return error;
  if (const int error = mth_MatrixLocalToGlobalSys(MTH_4X4, x, y, z, point, to_global.data())) {
    return error;
  }
  if (const int error = mth_MatrixInverse(0, 4, to_global.data(), to_local.data())) return error;
  // Matrices act on column vectors, so the rightmost comes first: into the line's frame, through
  // the motion, and back.
  copyTransform(options, product(product(to_global, motion), to_local), out);
  return 0;
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

int mth_ApplyRotMatrixVector(int options, const double matrix[9], const double vector[3],
                             double out[3]) {
  // Copied before out is written, so both may be the same array.
  const Vec3 v = Vec3::at(vector);
  const Points row{matrix, 3, 3};
  // Weighting the rows by the components of v and adding them gives the product with the transpose
  // without building it. For a rotation this is the inverse.
  if (options & MTH_TRANSPOSE) {
    (v.x * row.xyz(0) + v.y * row.xyz(1) + v.z * row.xyz(2)).copyTo(out);
  } else {
    multiply(matrix, 3, v).copyTo(out);
  }
  return 0;
}

int mth_TransformPoint(int /*options*/, const double point[3], const double *transform,
                       double out[3]) {
  // The fourth column of the first three rows. The last row is not read, so a transform of 12
  // doubles will do.
  const Vec3 translation{transform[3], transform[7], transform[11]};
  (multiply(transform, 4, Vec3::at(point)) + translation).copyTo(out);
  return 0;
}

int mth_TransformVector(int /*options*/, const double vector[3], const double *transform,
                        double out[3]) {
  // A direction has no position, so the translation is left out.
  multiply(transform, 4, Vec3::at(vector)).copyTo(out);
  return 0;
}

int mth_GetAxisMatrix(const double axis[3], double angle, double matrix[9]) {
  // Scaled first, so that the length of a short or long axis is not lost in its squares.
  const Vec3 sized = scaled(Vec3::at(axis), unitExponent(Vec3::at(axis)));
  // The length is a divisor, so the axis must not be zero.
  const auto [x, y, z] = sized / length(sized);
  double s = std::sin(angle);
  double c = std::cos(angle);
  // Unlike mth_GetAngleSinCos(), this snaps at the threshold itself.
  if (std::abs(c) <= kZero) {
    // Sine and cosine are snapped together, so that their squares still add up to 1 and the matrix
    // stays a rotation.
    c = 0;
    s = signOf(s);
  } else if (std::abs(s) <= kZero) {
    s = 0;
    c = signOf(c);
  }

  // Rodrigues' formula.
  const double t = 1 - c;
  // A quarter turn about {0, 0, 1} has s = 1, c = 0 and t = 1, which gives the rows {0, -1, 0},
  // {1, 0, 0} and {0, 0, 1}: X goes to Y.
  const Frame rows{{x * x + c * (1 - x * x), x * y * t - z * s, x * z * t + y * s},
                   {x * y * t + z * s, y * y + c * (1 - y * y), y * z * t - x * s},
                   {x * z * t - y * s, y * z * t + x * s, z * z + c * (1 - z * z)}};
  rows.copyAsRows(matrix);
  return 0;
}

int mth_GetRotMatrixFromPlaneNorm(const double normal[3], double matrix[9]) {
  Vec3 z = unit(Vec3::at(normal));
  snapToAxis(z);
  // The second vector must not be parallel to z, or the cross product would vanish, so a z along
  // the X axis takes mth__ZNormal instead. As rows, the resulting axes make a matrix that turns
  // the normal onto Z.
  const Vec3 y = cross(z, Vec3::at(1 - std::abs(z.x) > kZero ? mth__XNormal : mth__ZNormal));
  Frame{unit(cross(y, z)), unit(y), z}.copyAsRows(matrix);
  return 0;
}

void mth_GetPlanePntMatrix(const double p0[3], const double p1[3], const double p2[3],
                           double matrix[9]) {
  const Vec3 x = Vec3::at(p1) - Vec3::at(p0);
  // The three points must not be collinear, or z is zero. For (0, 0, 0), (1, 0, 0) and (0, 1, 0)
  // this is {1, 0, 0} x {1, -1, 0} = {0, 0, -1}: points that run counter-clockwise seen from above
  // give a z that points down.
  const Vec3 z = cross(x, Vec3::at(p1) - Vec3::at(p2));
  Frame{unit(x), unit(cross(z, x)), unit(z)}.copyAsColumns(matrix);
}

void mth_GetPntPlaneMatrix(int options, const double p0[3], const double p1[3], const double p2[3],
                           double matrix[9]) {
  // Whether the three points share this coordinate, so that their plane is parallel to a
  // coordinate plane. Options of 0 turn the fixed frames off.
  const auto is_fixed_across = [&](int axis) {
    return options != 0 && std::abs(p0[axis] - p1[axis]) < kZero &&
           std::abs(p0[axis] - p2[axis]) < kZero;
  };
  if (is_fixed_across(2)) {
    mth_GetIdentMatrix(3, 3, matrix);
  } else if (is_fixed_across(1)) {
    // The third axis points to the side of the origin on which the plane lies: {0, -1, 0} for y =
    // -2.
    Frame{{1, 0, 0}, {0, 0, 1}, {0, signOf(p0[1]), 0}}.copyAsColumns(matrix);
  } else if (is_fixed_across(0)) {
    Frame{{0, 0, 1}, {0, 1, 0}, {signOf(p0[0]), 0, 0}}.copyAsColumns(matrix);
  } else {
    mth_GetPlanePntMatrix(p0, p1, p2, matrix);
  }
}

int mth_GetRotMatrixFromPnts(int count, const double *points, double matrix[9]) {
  if (count < 3) return fail(MTH_COLINEARPLANEPNTS);

  const Points set{points, count, 3};
  const double *a = set[0], *b = set[1], *c = set[2];
  // Gives the address of the corner pointer to be replaced, or null when the three corners span a
  // plane.
  const auto unusable = [&]() -> const double ** {
    if (mth_CheckCoinPoint(3, a, b)) return &a;
    if (mth_CheckCoinPoint(3, b, c)) return &b;
    if (mth_CheckCoinPoint(3, c, a)) return &c;
    return mth_CheckColin(3, kZero, a, b, c) ? &a : nullptr;
  };
  // Each round puts the next unused point in place of one corner, so the loop ends after count - 3
  // replacements at the latest. Failing leaves matrix unwritten.
  for (int next = 3; const double **corner = unusable(); ++next) {
    if (next == count) return fail(MTH_COLINEARPLANEPNTS);
    *corner = set[next];
  }
  mth_GetPntPlaneMatrix(MTH_FIXED_FRAMES, a, b, c, matrix);
  return 0;
}

int mth_FindTwoPerpAxesToAxis(int /*options*/, const double axis[3], double perp1[3],
                              double perp2[3]) {
  const Vec3 v = Vec3::at(axis);
  int major = std::abs(v.y) > std::abs(v.x) ? 1 : 0;
  if (std::abs(v.z) > std::abs(v[major])) major = 2;
  // Differs from major in each case, so the two components below can cancel in the dot product
  // with v.
  const int minor = major == 1 ? 0 : 1;

  Vec3 first;
  // Dividing by the largest component keeps the quotient within 1. For {0, 3, 4}, major is 2 and
  // minor is 1: first[1] = 1 / sqrt(1 + 9 / 16) = 0.8 and first[2] = -0.8 * 3 / 4 = -0.6, a unit
  // vector at right angles to v. The cross product then gives perp2 = {-1, 0, 0}, and perp1, perp2
  // and the axis are right-handed in that order.
  first[minor] = 1 / std::sqrt(1 + square(v[minor]) / square(v[major]));
  first[major] = -first[minor] * v[minor] / v[major];
  first.copyTo(perp1);
  cross(v, first).copyTo(perp2);
  return mth_UnitizeVector(3, perp2, perp2);
}

int mth_MatrixLocalToGlobalSys(int options, const double x[3], const double y[3], const double z[3],
                               const double origin[3], double *out) {
  double u[3], v[3], w[3];
  if (mth_UnitizeVector(3, x, u) || mth_UnitizeVector(3, y, v) || mth_UnitizeVector(3, z, w)) {
    return MTH_ZERO_VECTOR;
  }
  // The unit axes are the columns and the origin is the fourth, so the local point (0, 0, 0) goes
  // to origin. The axes are not checked for being perpendicular.
  const Transform to_global{u[0], v[0], w[0], origin[0],  //
                            u[1], v[1], w[1], origin[1],  //
                            u[2], v[2], w[2], origin[2],  //
                            0,    0,    0,    1};
  copyTransform(options, to_global, out);
  return 0;
}

int mth_MatrixGlobalToLocalSys(int options, const double x[3], const double y[3], const double z[3],
                               const double origin[3], double *out) {
  Transform to_global, to_local;
  // Built as 4 by 4 whatever the options, since the inversion needs a square matrix; the options
  // decide only how much is handed out. A general inverse also serves axes that are not
  // perpendicular, where a transpose would not.
  if (const int error = mth_MatrixLocalToGlobalSys(MTH_4X4, x, y, z, origin, to_global.data())) {
    return error;
  }
  if (const int error = mth_MatrixInverse(0, 4, to_global.data(), to_local.data())) return error;
  copyTransform(options, to_local, out);
  return 0;
}

int mth_MatrixRotateAboutAxis(int options, const double point[3], const double axis[3],
                              double angle, double *out) {
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  // A turn about the local Z axis, counter-clockwise seen from the tip of the axis. A quarter turn
  // about the line through (1, 0, 0) along {0, 0, 1} takes (2, 0, 0) to (1, 1, 0).
  const Transform rotation{c, -s, 0, 0,  //
                           s, c,  0, 0,  //
                           0, 0,  1, 0,  //
                           0, 0,  0, 1};
  return moveAboutLine(options, point, axis, rotation, out);
}

int mth_MatrixTranslateAlongAxis(int options, const double point[3], const double axis[3],
                                 double distance, double *out) {
  // The axis is unitized later, so its length does not scale the distance: 3 along {0, 0, 10}
  // moves by 3.
  const Transform shift{1, 0, 0, 0,         //
                        0, 1, 0, 0,         //
                        0, 0, 1, distance,  //
                        0, 0, 0, 1};
  return moveAboutLine(options, point, axis, shift, out);
}
